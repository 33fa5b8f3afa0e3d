// scene_test.cpp -- a sprite scene run by the velkin program on a stepped clock: a background,
// an alpha sprite moving across, a card turning and a panel fading out. The screenshot after a
// fixed number of passes must match the picture kept in tests/scene/golden.
//
// To make the pictures again (after a deliberate change; look at each one):
//   VELKIN_UPDATE_GOLDEN=1 build/debug/tests/test_scene
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/command.h"
#include "tests/support/game.h"
#include "tests/support/read_picture.h"
#include <gtest/gtest.h>
#include <png.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// RGBA rows to a PNG file.
bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) { png_destroy_write_struct(&png, &info); std::fclose(f); return false; }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<uint8_t*>(&rgba[size_t(y) * size_t(w) * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

template <class F>
std::vector<uint8_t> Rgba(int w, int h, F f)   // f(x, y) -> 0xAARRGGBB
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = f(x, y);
            uint8_t* q = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            q[0] = uint8_t(c >> 16); q[1] = uint8_t(c >> 8); q[2] = uint8_t(c); q[3] = uint8_t(c >> 24);
        }
    return px;
}

const char* kScene = R"(
// The sprite scene of the golden-picture test.
$init() {}
entry $main() {
    var _bg = sprite_create_file("bg");
    sprite_move(_bg, 0, 0);
    var _panel = sprite_create_file("panel");
    sprite_move(_panel, 400, 40);
    sprite_alfa_set(_panel, 255, 1600);
    var _card = sprite_create_file_transformed("card");
    sprite_move(_card, 200, 200);
    sprite_rotate(_card, 360, 2000, 1);
    var _ball = sprite_create_file("ball");
    sprite_move(_ball, 20, 330);
    sprite_move(_ball, 560, 330, 1600 | 0x20000000);
    wait(-1);
}
)";

class Scene : public ::testing::Test {
protected:
    std::string dir, game;
    void SetUp() override
    {
        dir = MakeTempFolder("scene");
        ASSERT_FALSE(dir.empty());
        game = dir + "/scene";
        ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR scene\nREG_GLOBAL VelkinTests\nREG_LOCAL scene\nCLIENT_WIDTH 640\nCLIENT_HEIGHT 480\nMAX_FPS 60\n", kScene));
        // the background: a sky gradient over a striped floor
        ASSERT_TRUE(WritePng(game + "/bg.png", 640, 480, Rgba(640, 480, [](int x, int y) {
            if (y >= 380) return 0xFF000000u | uint32_t(((x / 32) % 2 ? 0x604830 : 0x503820));
            return 0xFF000000u | uint32_t(40 + y / 4) << 16 | uint32_t(60 + y / 4) << 8 | uint32_t(120 + y / 4);
        })));
        // a ball with a soft edge (alpha from the distance to its centre)
        ASSERT_TRUE(WritePng(game + "/ball.png", 64, 64, Rgba(64, 64, [](int x, int y) {
            double d = std::sqrt((x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5));
            int a = d < 24 ? 255 : d > 32 ? 0 : int(255 * (32 - d) / 8);
            return uint32_t(a) << 24 | 0xF0C020u;
        })));
        // a card with a frame and a corner mark, so that its turn shows
        ASSERT_TRUE(WritePng(game + "/card.png", 120, 80, Rgba(120, 80, [](int x, int y) {
            if (x < 4 || y < 4 || x >= 116 || y >= 76) return 0xFF202020u;
            if (x < 30 && y < 24) return 0xFFD02020u;
            return 0xFFF0F0E0u;
        })));
        ASSERT_TRUE(WritePng(game + "/panel.png", 200, 100, Rgba(200, 100, [](int x, int y) {
            return 0xFF000000u | uint32_t(x + 40) << 8 | uint32_t(y + 100);
        })));
    }
    void TearDown() override { if (!std::getenv("VELKIN_KEEP_SCENE")) plat_remove_tree(dir); }

    int Run(int passes, const std::string& shot, const std::string& more = "")
    {
        std::string cmd = "XDG_CONFIG_HOME=" + dir + " XDG_RUNTIME_DIR=" + dir + " DISPLAY= WAYLAND_DISPLAY= " VELKIN_BINARY_DIR
                          "/velkin --headless --clock-step 16 --frames " + std::to_string(passes) + " --screenshot " + shot + " " + more + " " + game +
                          " > " + dir + "/out.txt 2>&1";
        return RunCommand(cmd).code;
    }
};


TEST_F(Scene, ScreenshotsMatchTheGoldenPictures)
{
    // 16 ms passes: 0.16 s (everything starting), 0.8 s (half way), 1.6 s (the ball and the
    // fade at their ends), 2.4 s (the card on its second turn).
    for (int passes : {10, 50, 100, 150}) {
        SCOPED_TRACE(passes);
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.png", passes);
        std::string shot = dir + "/" + name;
        std::string golden = std::string(VELKIN_SOURCE_DIR "/tests/scene/golden/") + name;
        ASSERT_EQ(Run(passes, shot), 0);
        Picture got, want;
        if (!ReadGoldenPair(shot, golden, got, want)) continue;
        EXPECT_EQ(Differences(got, want), "");
    }
}

TEST_F(Scene, TheCaptureHoldsWhatTheWindowShowsBottomUp)
{
    std::string shot = dir + "/shot.png", bmp = dir + "/capture.bmp";
    ASSERT_EQ(Run(30, shot, "--capture " + bmp), 0);
    Picture front;
    ASSERT_TRUE(ReadPicture(shot, front));
    std::string file;
    ASSERT_TRUE(plat_read_file(bmp, file, 64u << 20));
    const size_t row = 640 * 3;   // 640 pixels: no padding
    ASSERT_EQ(file.size(), 56 + 480 * row);
    EXPECT_EQ(file.substr(0, 2), "BM");
    for (int y = 0; y < 480; ++y)
        ASSERT_EQ(std::memcmp(file.data() + 54 + size_t(479 - y) * row, &front.bgr[size_t(y) * row], row), 0) << "row " << y;
}

}  // namespace
