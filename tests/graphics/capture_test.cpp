// capture_test.cpp -- the four-sample thumbnail reduction, make_thumbnail's drawing, the save
// thumbnail the save files carry, and the layout of the captured BMP file.
#include "helpers.h"
#include "graphics/settings.h"
#include "platform/platform.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Capture : public GfxTest {
protected:
    void TearDown() override
    {
        gfx_save_thumbnail_clear();
        gfx_detach_front_buffer();
        GfxTest::TearDown();
    }
};

static uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST_F(Capture, ThumbnailSamplesFourPointsPerBlock)
{
    // 640 x 480 to 160 x 120: 4 x 4 blocks sampled at (0, 0), (2, 3), (3, 1) and (1, 2).
    // One pixel per offset lit in turn: it counts a quarter exactly when it is a sample.
    for (int oy = 0; oy < 4; ++oy)
        for (int ox = 0; ox < 4; ++ox) {
            Page* p = MakePage24(640, 480, [=](int x, int y) { return x % 4 == ox && y % 4 == oy ? 0xC8C8C8u : 0u; });
            std::vector<uint8_t> t(160 * 120 * 3);
            thumbnail_reduce(p, {0, 0, 640, 480}, 160, 120, t.data());
            bool sample = (ox == 0 && oy == 0) || (ox == 2 && oy == 3) || (ox == 3 && oy == 1) || (ox == 1 && oy == 2);
            EXPECT_EQ(t[3 * (7 * 160 + 9)], sample ? 200 / 4 : 0) << ox << "," << oy;
            page_release(p, true);
        }
}

TEST_F(Capture, ThumbnailBlocksAndEdges)
{
    Page* p = MakePage24(10, 10, [](int x, int y) { return uint32_t(x * 10 + y); });
    std::vector<uint8_t> t(4 * 3);
    // Larger than the rectangle: blocks of 0 pixels sample their top-left pixel four times.
    std::vector<uint8_t> big(20 * 20 * 3);
    thumbnail_reduce(p, {0, 0, 10, 10}, 20, 20, big.data());
    EXPECT_EQ(big[3 * (19 * 20 + 19)], 9 * 10 + 9);   // block (19, 19) starts at 19 * 10 / 20 = 9
    // A rectangle reaching beyond the page samples its edge, never outside.
    thumbnail_reduce(p, {5, 5, 100, 100}, 2, 2, t.data());
    EXPECT_EQ(t[3 * 3], 9 * 10 + 9);
    thumbnail_reduce(p, {-50, -50, 10, 10}, 1, 1, t.data());
    EXPECT_EQ(t[0], 0);
}

TEST_F(Capture, MakeThumbnailDrawsOpaqueWithoutReporting)
{
    Page* src = MakePage24(8, 8, [](int, int) { return 0x406080u; });
    Page* dst = page_create(6, 6, PAGE_24, false, true);
    dst->alpha_page = MakePage8(6, 6, [](int, int) { return 255; });
    dst->owns_alpha = 1;
    gfx_clear_change_log();
    thumbnail_make(src, {0, 0, 8, 8}, dst, 4, 4, 4, 4);   // clipped to the 2 x 2 left inside
    EXPECT_EQ(Px(dst, 4, 4), 0x406080u);
    EXPECT_EQ(Px(dst, 3, 3), 0u);
    EXPECT_EQ(page_row(dst->alpha_page, 5)[5], 0);
    EXPECT_EQ(page_row(dst->alpha_page, 3)[3], 255);
    EXPECT_TRUE(gfx_change_log().empty());
    EXPECT_FALSE(thumbnail_size_ok(0, 10));
    EXPECT_FALSE(thumbnail_size_ok(100000, 100000));
}

TEST_F(Capture, SaveThumbnailOfTheFrontBuffer)
{
    Page* front = MakePage24(64, 48, [](int x, int) { return x < 32 ? 0x0000FFu : 0xFF0000u; });
    gfx_set_main_screen(front);
    int32_t w, h;
    EXPECT_EQ(gfx_save_thumbnail(&w, &h), nullptr);
    ASSERT_TRUE(gfx_save_thumbnail_make(nullptr, 16, 12));
    const uint8_t* px = gfx_save_thumbnail(&w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(px[0], 0xFF);                    // left half blue (blue, green, red bytes)
    EXPECT_EQ(px[2], 0x00);
    EXPECT_EQ(px[3 * 15 + 2], 0xFF);           // right half red
    // drawn with a plain copy and reported; -1 when nothing lands on the page
    Page* shown = page_create(20, 20, PAGE_24, false, true);
    gfx_clear_change_log();
    EXPECT_EQ(gfx_thumbnail_draw(px, w, h, shown, 2, 3), 0);
    EXPECT_EQ(Px(shown, 2, 3), 0x0000FFu);
    ASSERT_EQ(gfx_change_log().size(), 1u);
    EXPECT_EQ(gfx_change_log()[0].rect.w, 16);
    EXPECT_EQ(gfx_thumbnail_draw(px, w, h, shown, 50, 50), -1);
    EXPECT_EQ(gfx_thumbnail_draw(nullptr, 0, 0, shown, 0, 0), -1);
    // what a loaded save carried replaces it; 0 x 0 removes it
    std::vector<uint8_t> loaded(2 * 2 * 3, 7);
    ASSERT_TRUE(gfx_save_thumbnail_set(loaded.data(), 2, 2));
    EXPECT_EQ(gfx_save_thumbnail(&w, &h)[0], 7);
    EXPECT_FALSE(gfx_save_thumbnail_set(loaded.data(), -2, 2));
    EXPECT_TRUE(gfx_save_thumbnail_make(nullptr, 0, 0));
    EXPECT_EQ(gfx_save_thumbnail(&w, &h), nullptr);
    EXPECT_FALSE(gfx_save_thumbnail_make(nullptr, 5, -1));
}

TEST_F(Capture, BmpRowsArePaddedToFourBytes)
{
    struct Case { int width; size_t row; };
    const Case cases[] = {{640, 1920}, {641, 1924}, {1, 4}, {3, 12}};
    for (const Case& c : cases) {
        Page* front = MakePage24(c.width, 3, [](int x, int y) { return uint32_t(x + 1) | uint32_t(y) << 8; });
        gfx_set_main_screen(front);
        std::vector<uint8_t> b;
        ASSERT_TRUE(gfx_capture_bmp(b));
        ASSERT_EQ(b.size(), 56 + 3 * c.row) << c.width;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(Le32(b, 2), b.size());
        EXPECT_EQ(Le32(b, 10), 54u);
        EXPECT_EQ(Le32(b, 14), 40u);
        EXPECT_EQ(Le32(b, 18), uint32_t(c.width));
        EXPECT_EQ(Le32(b, 22), 3u);                        // positive: bottom-up
        EXPECT_EQ(b[28] | b[29] << 8, 24);
        EXPECT_EQ(b[54 + 1], 2);                           // the first row stored is the bottom one
        EXPECT_EQ(b[54 + 2 * c.row + 1], 0);               // the top row last
        EXPECT_EQ(b[54], 1);
        if (c.row > size_t(c.width) * 3) {
            EXPECT_EQ(b[54 + c.row - 1], 0);   // padding
        }
        EXPECT_EQ(b[b.size() - 1], 0);
        EXPECT_EQ(b[b.size() - 2], 0);
        gfx_detach_front_buffer();
        page_release(front, true);
    }
    // An 8-bit front buffer is not captured.
    Page* p8 = page_create(4, 4, PAGE_8, false, true);
    gfx_set_main_screen(p8);
    std::vector<uint8_t> b;
    EXPECT_FALSE(gfx_capture_bmp(b));
}

TEST_F(Capture, CaptureRectangleFollowsTheView)
{
    Page* front = MakePage24(100, 80, [](int x, int) { return uint32_t(x); });
    gfx_set_main_screen(front);
    ASSERT_TRUE(gfx_set_view(30, 10, 100, 80, -1, -1));
    std::vector<uint8_t> b;
    ASSERT_TRUE(gfx_capture_bmp(b));
    EXPECT_EQ(Le32(b, 18), 70u);
    EXPECT_EQ(Le32(b, 22), 70u);
    EXPECT_EQ(b[54], 30);   // the first pixel is column 30
}

TEST_F(Capture, FileNamesKeepSeparatorsOut)
{
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(gfx_capture_file_name("Capture_", t), "Capture_(24年03月05日 07時08分09秒).bmp");
    EXPECT_EQ(gfx_capture_file_name("../a/b", t).find('/'), std::string::npos);
}

TEST_F(Capture, CaptureWritesTheFile)
{
    Page* front = MakePage24(5, 2, [](int, int) { return 0x010203u; });
    gfx_set_main_screen(front);
    std::string dir = MakeTempFolder("cap");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/shot.bmp";
    ASSERT_TRUE(gfx_capture_write(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> b;
    ASSERT_TRUE(gfx_capture_bmp(b));
    EXPECT_EQ(file, b);
    EXPECT_FALSE(gfx_capture_write((dir + "/missing/shot.bmp").c_str()));
    plat_remove_tree(dir);
}

TEST_F(Capture, TheCommandSavesIntoTheCaptureFolder)
{
    Page* front = MakePage24(8, 4, [](int, int) { return 0x112233u; });
    gfx_set_main_screen(front);
    WorkingFolder folder;
    ASSERT_NO_FATAL_FAILURE(folder.Enter("capcmd"));
    setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
    EXPECT_EQ(gfx_capture_command(), 0);   // headless: the proposed name in "savedata"
    std::string names = RunCommand("ls savedata").output;
    EXPECT_NE(names.find(".bmp"), std::string::npos) << names;
    EXPECT_NE(names.find("("), std::string::npos) << names;
    // The folder is remembered ("CapFolder"): from a deep folder the capture still goes there.
    std::string deep = folder.path + "/" + std::string(150, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    EXPECT_EQ(gfx_capture_command(), 0);
    // Without it, the proposed path in the deep folder has 192 characters or more: refused.
    std::string fresh = folder.path + "/fresh";
    ASSERT_EQ(mkdir(fresh.c_str(), 0755), 0);
    setenv("XDG_CONFIG_HOME", fresh.c_str(), 1);
    EXPECT_EQ(gfx_capture_command(), -1);
    struct stat st;
    EXPECT_NE(stat((deep + "/savedata").c_str(), &st), 0);
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(folder.Leave());
}

// The dialog cancelled (0) or failed (-1): nothing is written and the remembered folder stays.
TEST_F(Capture, ACancelledOrFailedDialogWritesNothing)
{
    Page* front = MakePage24(8, 4, [](int, int) { return 0x112233u; });
    gfx_set_main_screen(front);
    WorkingFolder folder;
    ASSERT_NO_FATAL_FAILURE(folder.Enter("capcancel"));
    setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
    gfx_setting_set_capture_folder("/nowhere/kept");
    static int answer;
    static std::string proposedSeen;
    g_saveDialogHook = [](const char*, const char*, const char*, const char* proposed, std::string& out) {
        proposedSeen = proposed;
        out = std::string(proposed) + ".chosen";
        return answer;
    };
    for (int a : {0, -1}) {
        SCOPED_TRACE(a);
        answer = a;
        proposedSeen.clear();
        EXPECT_EQ(gfx_capture_command(), -1);
        EXPECT_EQ(proposedSeen.rfind("/nowhere/kept/", 0), 0u) << proposedSeen;   // proposed in CapFolder
        struct stat st;
        EXPECT_NE(stat((proposedSeen + ".chosen").c_str(), &st), 0);
        EXPECT_NE(stat("savedata", &st), 0);
        EXPECT_EQ(gfx_setting_capture_folder(), "/nowhere/kept");
    }
    g_saveDialogHook = nullptr;
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(folder.Leave());
}

}  // namespace
