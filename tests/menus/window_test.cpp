// window_test.cpp -- the menu bar and a dialog in a real window: the velkin program under Xvfb
// opens the settings menu and the volume dialog with scripted clicks, and the window as shown
// is compared with a golden picture (looked at when it was made).
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/command.h"
#include "tests/support/game.h"
#include "tests/support/read_picture.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* kGame = R"(
// A plain picture for the menus to lie over.
$init() {}
entry $main() {
    var _p = page_create(640, 480);
    grp_boxfill(_p, 0, 0, 640, 480, 0x604020);
    grp_boxfill(_p, 40, 300, 560, 140, 0x2080C0);
    var _s = sprite_create(_p);
    sprite_move(_s, 0, 0);
    wait(-1);
}
)";

// The bar is 19 pixels high for a 480-pixel picture: its row is at game y -10. The settings
// menu is the third title; the volume dialog its second item.
const char* kClicks =
    "10 move 160 -10\n"
    "12 click left 160 -10\n"
    "20 move 175 24\n"
    "22 click left 175 24\n";


class MenuWindow : public ::testing::Test {
protected:
    std::string dir, game;
    void SetUp() override
    {
        if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
        dir = MakeTempFolder("menuwin");
        ASSERT_FALSE(dir.empty());
        game = dir + "/game";
        ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR menus\nREG_GLOBAL VelkinTests\nREG_LOCAL menus\nCLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n", kGame));
        ASSERT_NO_FATAL_FAILURE(WriteFile(dir + "/clicks.txt", kClicks));
    }
    void TearDown() override { if (!dir.empty() && !std::getenv("VELKIN_KEEP_SCENE")) plat_remove_tree(dir); }

    int Run(const char* display, int server, const std::string& shot, const char* input = "clicks.txt", int frames = 60)
    {
        std::string cmd = "XDG_CONFIG_HOME=" + dir + " XDG_RUNTIME_DIR=" + dir + " VELKIN_DISPLAY=" + display +
                          " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -n " + std::to_string(server) +
                          " -s '-screen 0 1024x768x24' " VELKIN_BINARY_DIR "/velkin --clock-step 16 --frames " + std::to_string(frames) + " --input " + dir +
                          "/" + input + " --window-screenshot " + shot + " " + game + " > " + dir + "/out.txt 2>&1";
        return RunCommand(cmd).code;
    }
};

TEST_F(MenuWindow, TheVolumeDialogOverThePictureMatchesTheGolden)
{
    int server = 170;
    // The window surface (no graphics processor) and a texture: each has its golden picture.
    for (const char* display : {"surface", "texture"}) {
        SCOPED_TRACE(display);
        const std::string golden = std::string(VELKIN_SOURCE_DIR "/tests/menus/golden/volume_dialog_") + display + ".png";
        std::string shot = dir + "/" + display + ".png";
        ASSERT_EQ(Run(display, server++, shot), 0);
        Picture got, want;
        if (!ReadGoldenPair(shot, golden, got, want)) continue;
        // The same picture, up to the smoothing of a few edges.
        int differing = 0;
        std::string where = Differences(got, want, 40, &differing);
        EXPECT_LT(differing, got.w * got.h / 200) << where;
    }
}


// Keyboard alone: Alt to the bar, the arrows to the settings menu and its volume item, Enter;
// in the dialog the arrows to the first box, Space, Enter for OK. The choice reaches the registry.
TEST_F(MenuWindow, TheKeyboardAloneChangesAVolumeSetting)
{
    const char* const keys[] = {"ALT", "RIGHT", "RIGHT", "DOWN", "DOWN", "RETURN", "DOWN", "DOWN", "DOWN", "SPACE", "RETURN"};
    std::string script;
    int frame = 10;
    for (const char* k : keys) {
        script += std::to_string(frame) + " key down " + k + "\n" + std::to_string(frame + 1) + " key up " + k + "\n";
        frame += 4;
    }
    ASSERT_TRUE(plat_write_file_atomic(dir + "/keys.txt", script.data(), script.size(), false));
    ASSERT_EQ(Run("surface", 175, dir + "/keys.png", "keys.txt", frame + 20), 0);
    std::string reg;
    ASSERT_TRUE(plat_read_file(dir + "/velkin/Software/VelkinTests/menus.reg", reg, 1u << 20));
    EXPECT_NE(reg.find("\nTalkMale=0\n"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\nMusicVolume=650\n"), std::string::npos) << reg;
}

// A tabbed dialog opens on its page (asked for, or stored from the last time), however long the
// game has run before: the bar's first frames are the dialog's own, not the window's. Closing
// the dialog keeps that page, or the page the player clicked, even with a click where the
// pointer had not been before (scripted input has no moves in between). (The slot dialog's
// case then opens the settings dialog, whose stored page shows that the script went on.)
TEST_F(MenuWindow, ATabbedDialogOpenedLateInTheRunKeepsItsPage)
{
    struct Case {
        const char* calls;
        const char* input;
        const char* stored;   // the registry before
        const char* want;     // lines of the registry after
    };
    const Case cases[] = {
        {"config_dialog(2);", "90 key down RETURN\n92 key up RETURN\n", "CONFIG_LASTPAGE=0\n", "CONFIG_LASTPAGE=2\n"},
        // The settings dialog's second tab, サウンド, lies at (270, 134) of the game.
        {"config_dialog(0);", "80 click left 270 134\n90 key down RETURN\n92 key up RETURN\n", "CONFIG_LASTPAGE=0\n", "CONFIG_LASTPAGE=1\n"},
        {"save_load_dialog(1, -1); config_dialog(3);",
         "90 key down ESCAPE\n92 key up ESCAPE\n110 key down RETURN\n112 key up RETURN\n",
         "LOADSAVEDLG_NumBase=301\nCONFIG_LASTPAGE=0\n", "LOADSAVEDLG_NumBase=301\nCONFIG_LASTPAGE=3\n"},
    };
    int server = 176;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        std::string source = std::string("$init() {}\nentry $main() {\n"
                                         "    var _p = page_create(640, 480);\n"
                                         "    grp_boxfill(_p, 0, 0, 640, 480, 0x604020);\n"
                                         "    var _s = sprite_create(_p);\n"
                                         "    sprite_move(_s, 0, 0);\n"
                                         "    wait(800);\n    ") + c.calls + "\n    wait(-1);\n}\n";
        ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR menus\nREG_GLOBAL VelkinTests\nREG_LOCAL menus\nCLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n", source));
        const std::string regFile = dir + "/velkin/Software/VelkinTests/menus.reg";
        ASSERT_TRUE(plat_make_dirs(dir + "/velkin/Software/VelkinTests"));
        ASSERT_NO_FATAL_FAILURE(WriteFile(regFile, std::string("VELKIN REGISTRY 1\n") + c.stored));
        ASSERT_NO_FATAL_FAILURE(WriteFile(dir + "/close.txt", c.input));
        ASSERT_EQ(Run("surface", server++, dir + "/late.png", "close.txt", 130), 0);
        std::string reg;
        ASSERT_TRUE(plat_read_file(regFile, reg, 1u << 20));
        std::string want = c.want;
        for (size_t at = 0, end; (end = want.find('\n', at)) != std::string::npos; at = end + 1)
            EXPECT_NE(reg.find(std::string("\n") + want.substr(at, end + 1 - at)), std::string::npos) << want.substr(at, end - at) << "\n" << reg;
    }
}

// The slot dialog with its eleven tabs fits a 640-pixel window: the window's outer columns still
// show the picture beside it, so that its right border and the last column are on the screen.
TEST_F(MenuWindow, TheLoadDialogFitsA640PixelWindow)
{
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR menus\nREG_GLOBAL VelkinTests\nREG_LOCAL menus\nCLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n",
                                     "$init() {}\nentry $main() {\n"
                                     "    var _p = page_create(640, 480);\n"
                                     "    grp_boxfill(_p, 0, 0, 640, 480, 0x604020);\n"
                                     "    sprite_move(sprite_create(_p), 0, 0);\n"
                                     "    wait(100);\n"
                                     "    save_load_dialog(1, -1);\n}\n"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(dir + "/none.txt", "# nothing\n"));
    const std::string shot = dir + "/slots.png";
    ASSERT_EQ(Run("surface", 180, shot, "none.txt", 40), 0);
    Picture got;
    ASSERT_TRUE(ReadPicture(shot, got)) << shot;
    ASSERT_EQ(got.w, 640);
    // The picture's colour (blue 0x60, green 0x40, red 0x20) down both edges, below the menu bar.
    int wrong = 0;
    for (int y = 30; y < got.h; ++y)
        for (int x : {0, 1, 2, got.w - 3, got.w - 2, got.w - 1}) {
            const uint8_t* px = &got.bgr[(static_cast<size_t>(y) * got.w + x) * 3];
            if (px[0] != 0x60 || px[1] != 0x40 || px[2] != 0x20) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "the dialog covers the window's edge";
}

// --answer answers the boxes of a window run as well, without showing them: an unattended run
// never waits for a box nobody can click (here the game ends on a No).
TEST_F(MenuWindow, AnswerGivenOnTheCommandLineAnswersTheBoxesOfAWindowRun)
{
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR menus\nREG_GLOBAL VelkinTests\nREG_LOCAL menus\n",
                                     "$init() {}\nentry $main() {\n"
                                     "    wait(200);\n"
                                     "    if (message_box_yesno(\"続けますか？\") == 0) exit_program();\n"
                                     "    wait(-1);\n}\n"));
    std::string cmd = "XDG_CONFIG_HOME=" + dir + " XDG_RUNTIME_DIR=" + dir + " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                      "timeout 20 xvfb-run -a -n 181 -s '-screen 0 1024x768x24' " VELKIN_BINARY_DIR "/velkin --clock-step 16 --answer=no " +
                      "--frames 100000 " + game + " 2>&1";
    CommandResult r = RunCommand(cmd);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("[box]"), std::string::npos) << r.output;
}

// A debug run shows the start-up progress window while it indexes its update folder; the
// game window after it still presents through its own framebuffer when there is no graphics
// processor, not through a software OpenGL renderer the progress window would have left the
// display library using (a static page then cost a third of a core).
TEST_F(MenuWindow, ADebugRunPresentsThroughTheWindowsOwnFramebuffer)
{
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR menus\nREG_GLOBAL VelkinTests\nREG_LOCAL menus\n",
                                     "$init() {}\nentry $main() { wait(-1); }\n", true));
    std::string cmd = "XDG_CONFIG_HOME=" + dir + " XDG_RUNTIME_DIR=" + dir + " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                      "xvfb-run -a -n 182 -s '-screen 0 1024x768x24' " VELKIN_BINARY_DIR "/velkin --clock-step 16 --frames 20 --log-stdout " +
                      game + " 2>&1";
    CommandResult r = RunCommand(cmd);
    ASSERT_EQ(r.code, 0) << r.output;
    size_t at = r.output.find("velkin: the picture reaches the screen by ");
    ASSERT_NE(at, std::string::npos) << r.output;
    std::string path = r.output.substr(at, r.output.find('\n', at) - at);
    if (path.find("a renderer") != std::string::npos && path.find("through") == std::string::npos) GTEST_SKIP() << "a graphics processor: " << path;
    EXPECT_NE(path.find("the window's own framebuffer"), std::string::npos) << path;
}

}  // namespace
