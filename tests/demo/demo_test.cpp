// demo_test.cpp -- the demo game (examples/demo, built into <build>/demo) played by the velkin
// program, headless on a stepped clock, with scripted input: the screens match the pictures
// kept in tests/demo/golden, a save and a load resume at the same page with the same music and
// backlog, the quick saves go round their ring, the second play-through skips what was read,
// and the eternal variables and name marks carry over from one run to the next.
//
// The input is anchored on the game's own log: "demo: page 5 at 15793: ..." says when the
// fifth page began to wait. A step's actions are placed after its anchor, found in a run with
// the input of the steps before it (every run repeats exactly), so the steps stay in place when
// the story or its timing changes.
//
// To make the pictures again (after a deliberate change; look at each one):
//   VELKIN_UPDATE_GOLDEN=1 build/debug/tests/test_demo
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/read_picture.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string U8(const char8_t* t) { return reinterpret_cast<const char*>(t); }

const int kPassMs = 40;   // --clock-step: 25 passes a second of the game's clock

// The player's preferences at the start of every run: auto-advance without a pause of its own,
// quick text.
const char* const kPreferences = "VELKIN REGISTRY 1\nAutoSpeed=0\nMojiSpeed=400\n";

// Places on the screen (examples/demo/start.vks and system.vks).
const char* const kNewGame = "click left 320 250";
const char* const kContinue = "click left 320 300";
const char* const kQuit = "click left 320 400";
const char* const kQuickSave = "click left 172 452";
const char* const kQuickLoad = "click left 232 452";
const char* const kSave = "click left 292 452";
const char* const kLoad = "click left 352 452";
const char* const kLog = "click left 412 452";
const char* const kAuto = "click left 472 452";
const char* const kSkip = "click left 532 452";
const char* const kSlot1 = "click left 160 120";
const char* const kBack = "click right 600 240";
const char* const kAway = "move 600 240";   // the pointer off every button

struct Outcome {
    int code = -1;
    std::string out;
};

// Input placed after the time of an anchor line: the first line of the log that starts with
// "demo: " and contains the anchor text (from the occurrence-th such line on), read as
// "... at T...".
struct Step {
    std::string anchor;
    int occurrence;
    std::vector<std::pair<int, std::string>> actions;   // milliseconds after the anchor, action
};

// The anchor's time in a log, -1 when it is not there.
long AnchorTime(const std::string& log, const std::string& anchor, int occurrence = 1)
{
    static const std::regex at(" at ([0-9]+)");
    size_t pos = 0;
    int seen = 0;
    while ((pos = log.find("demo: ", pos)) != std::string::npos) {
        size_t end = log.find('\n', pos);
        std::string line = log.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? log.size() : end;
        std::smatch m;
        if (line.find(anchor) == std::string::npos || !std::regex_search(line, m, at)) continue;
        if (++seen == occurrence) return std::stol(m[1]);
    }
    return -1;
}

// The lines of the log that start with "demo: ".
std::vector<std::string> GameLines(const std::string& log)
{
    std::vector<std::string> v;
    size_t pos = 0;
    while ((pos = log.find("demo: ", pos)) != std::string::npos) {
        size_t end = log.find('\n', pos);
        std::string line = log.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.back() == ' ') line.pop_back();   // debug_print ends each argument with one
        v.push_back(line);
        pos = end == std::string::npos ? log.size() : end;
    }
    return v;
}

// The text of the first line that starts with the prefix (from index from on), "" when none.
std::string LineWith(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0, size_t* index = nullptr)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) {
            if (index) *index = i;
            return lines[i];
        }
    return "";
}

// The part of a line after its first ": " following " at T".
std::string AfterTime(const std::string& line)
{
    static const std::regex at(" at [0-9]+: ");
    std::smatch m;
    return std::regex_search(line, m, at) ? m.suffix().str() : "";
}

// Return pressed every so often (the mahjong hand: the tile just drawn is thrown).
std::vector<std::pair<int, std::string>> Taps(int from, int to, int every)
{
    std::vector<std::pair<int, std::string>> v;
    for (int t = from; t < to; t += every) {
        v.push_back({t, "key down RETURN"});
        v.push_back({t + 60, "key up RETURN"});
    }
    return v;
}

class Demo : public ::testing::Test {
protected:
    std::string dir, game, config;
    std::vector<std::string> dialogs;   // the --dialog answers of every run, in the order the dialogs open
    void SetUp() override
    {
        if (!plat_is_file(VELKIN_BINARY_DIR "/demo/start.vko")) GTEST_SKIP() << "the demo game is not built";
        dir = MakeTempFolder("demo");
        ASSERT_FALSE(dir.empty());
        game = dir + "/demo";
        config = dir + "/config";
        std::error_code ec;
        std::filesystem::copy(VELKIN_BINARY_DIR "/demo", game, std::filesystem::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
        std::filesystem::remove_all(game + "/savedata", ec);
        // a debug run: the game's log lines reach stdout
        ASSERT_TRUE(plat_make_dirs(game + "/update"));
        WriteFile(game + "/update/note.txt", "debug run\n");
        ASSERT_TRUE(plat_make_dirs(config + "/velkin/Software/VelkinSamples"));
    }
    void TearDown() override
    {
        if (!dir.empty() && !std::getenv("VELKIN_KEEP_DEMO")) plat_remove_tree(dir);
    }

    // One run of the game with the input lines ("1500ms click left 10 20", ...) for the given
    // number of passes, and the screen at its end when o.shot is given. Each run starts with the
    // first preferences and the save folder o.from (a copy of one kept by Keep), or none; with
    // o.stopAt the run is ended (as the terminal's Ctrl-C would) once that anchor is in the log.
    struct RunOptions {
        std::string shot;
        std::string from;
        std::string stopAt;
        int occurrence = 1;
        int xServer = 0;   // non-zero: in a real window on that virtual X server; shot is then the window
    };
    Outcome Run(const std::vector<std::string>& input, long passes, const RunOptions& o)
    {
        std::string in = dir + "/input.txt", text;
        for (const std::string& l : input) text += l + "\n";
        WriteFile(in, text);
        plat_remove_tree(game + "/savedata");
        if (!o.from.empty()) std::filesystem::copy(o.from, game + "/savedata", std::filesystem::copy_options::recursive);
        WriteFile(config + "/velkin/Software/VelkinSamples/Demo.reg", kPreferences);
        std::vector<std::string> args = {VELKIN_BINARY_DIR "/velkin", "--headless", "--clock-step", std::to_string(kPassMs),
                                         "--seed", "5", "--log-stdout", "--frames", std::to_string(passes), "--input", in};
        if (o.xServer) {
            args.erase(args.begin() + 1);
            args.insert(args.begin(), {XvfbRun(), "-a", "-n", std::to_string(o.xServer), "-s", "-screen 0 1024x768x24"});
        }
        if (!o.shot.empty()) { args.push_back(o.xServer ? "--window-screenshot" : "--screenshot"); args.push_back(o.shot); }
        for (const std::string& d : dialogs) { args.push_back("--dialog"); args.push_back(d); }
        args.push_back(game);
        // this process's environment without a display, with the run's own folders
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config, "XDG_RUNTIME_DIR=" + dir, "SDL_AUDIODRIVER=dummy"};
        if (o.xServer) env.push_back("ASAN_OPTIONS=detect_leaks=0");   // the display libraries keep some memory to the end
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            bool ours = false;
            for (const char* name : {"XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=", "ASAN_OPTIONS="})
                ours |= v.rfind(name, 0) == 0;
            if (!ours) env.push_back(v);
        }
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        for (std::string& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        Outcome r;
        int fds[2];
        if (pipe(fds) != 0) return r;
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);   // a group of its own: a stop reaches xvfb-run's server too
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(fds[1]);
        bool stopped = false;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) {
            r.out.append(buf, size_t(n));
            if (!o.stopAt.empty() && !stopped && AnchorTime(r.out.substr(0, r.out.rfind('\n') + 1), o.stopAt, o.occurrence) >= 0) {
                kill(-pid, SIGTERM);
                stopped = true;
            }
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    Outcome Run(const std::vector<std::string>& input, long passes) { return Run(input, passes, RunOptions{}); }

    // A copy of the save folder as the last run left it, for the runs that follow it.
    std::string Keep(const std::string& name)
    {
        std::string to = dir + "/" + name;
        plat_remove_tree(to);
        std::filesystem::copy(game + "/savedata", to, std::filesystem::copy_options::recursive);
        return to;
    }

    // The input of the steps, each placed after its anchor in a run of the steps before it;
    // budget is how far (in milliseconds) past the last anchor each run looks for the next.
    // *last is the time of the last anchor.
    std::vector<std::string> Place(const std::vector<Step>& steps, long* last = nullptr, const std::string& from = "",
                                   long budget = 200000, int xServer = 0)
    {
        std::vector<std::string> input;
        long t = 0;
        for (const Step& s : steps) {
            RunOptions o;
            o.stopAt = s.anchor;
            o.occurrence = s.occurrence;
            o.from = from;
            o.xServer = xServer;
            Outcome r = Run(input, (t + budget) / kPassMs, o);
            t = AnchorTime(r.out, s.anchor, s.occurrence);
            if (t < 0) {
                ADD_FAILURE() << "no anchor \"" << s.anchor << "\" (" << s.occurrence << ") in\n" << r.out;
                break;
            }
            for (const auto& [dt, action] : s.actions) input.push_back(std::to_string(t + dt) + "ms " + action);
        }
        if (last) *last = t;
        return input;
    }

    // A run's screen against its picture in tests/demo/golden; with VELKIN_UPDATE_GOLDEN the
    // picture is made again instead (look at it).
    static void Golden(const std::string& name, const std::string& shot, const std::string& log)
    {
        std::string golden = std::string(VELKIN_SOURCE_DIR "/tests/demo/golden/") + name + ".png";
        ASSERT_TRUE(plat_is_file(shot)) << log;
        Picture got, want;
        if (ReadGoldenPair(shot, golden, got, want)) { EXPECT_EQ(Differences(got, want), ""); }
    }

    // xvfb-run's path, "" when it is not installed.
    static std::string XvfbRun()
    {
        for (const char* d : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
            if (access((std::string(d) + "xvfb-run").c_str(), X_OK) == 0) return std::string(d) + "xvfb-run";
        return "";
    }

    // The passes a run needs to reach a time.
    static long PassesTo(long ms) { return ms / kPassMs + 2; }
};

// The first minutes of a play-through with auto-advance: the new game, the window's buttons,
// the backlog, the choice (the mahjong evening), the mahjong table and the ending.
std::vector<Step> PlayThrough(int choice)
{
    return {
        {"title at", 1, {{1000, kNewGame}}},
        {"page 1 at", 1, {{100, "move 472 452"}, {200, kAuto}, {400, kAway}}},
        {"page 11 at", 1, {{100, "move 412 452"}, {200, kLog}, {400, kAway}}},
        // a click on the first ♪ plays that line's voice again
        {"backlog at", 1, {{400, "move 20 92"}, {500, "click left 20 92"}, {700, kAway}, {900, kBack},
                           {1200, "move 472 452"}, {1300, kAuto}, {1500, kAway}}},
        {"choice at", 1, {{300, "key down " + std::to_string(48 + choice)}, {400, "key up " + std::to_string(48 + choice)}}},
        {"mahjong at", 1, Taps(1000, 120000, 500)},
    };
}

TEST_F(Demo, ScreensMatchTheGoldenPictures)
{
    long last = 0;
    std::vector<std::string> input = Place(PlayThrough(2), &last);
    RunOptions to_the_end;
    to_the_end.stopAt = U8(u8"― おわり ―");
    Outcome full = Run(input, PassesTo(last + 200000), to_the_end);
    EXPECT_NE(full.out.find("demo: backlog voice v_ren_01 (1)"), std::string::npos) << full.out;
    struct Shot { const char* name; std::string anchor; int after; } shots[] = {
        {"title", "title at", 800},                       // the title after its fade
        {"page4", "page 4 at", 300},                      // a speaker, her name and her line, the wait mark
        {"page7", "page 7 at", 300},                      // three lines broken by the rules
        {"backlog", "backlog at", 300},                 // four pages of the history with voice marks
        {"choice", "choice at", 300},
        {"mahjong", "mahjong at", 6000},                  // the table some turns in
        {"effects", U8(u8"でも、きっとそれだけじゃない。"), 300},   // a new line in another colour and size
        {"ending", U8(u8"― おわり ―"), 100},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        long t = AnchorTime(full.out, s.anchor);
        ASSERT_GE(t, 0) << full.out;
        std::string shot = dir + "/" + s.name + ".png";
        RunOptions o;
        o.shot = shot;
        Outcome r = Run(input, PassesTo(t + s.after), o);
        ASSERT_EQ(r.code, 0) << r.out;
        Golden(s.name, shot, r.out);
    }
}

// In a real window (a virtual X server, a stepped clock): the title with the menu bar and the
// system menu open on its quick save and quick load; the save screen with the engine's slot
// dialog over it.
TEST_F(Demo, TheWindowShowsTheMenuBarAndTheEnginesSlotDialog)
{
    if (XvfbRun().empty()) GTEST_SKIP() << "xvfb-run is not installed";
    // the bar is 19 pixels high over the 480-line picture: its titles lie at game y -10
    struct Shot { const char* name; std::vector<Step> steps; long after; int server; } shots[] = {
        {"window_menu", {{"title at", 1, {{700, "move 45 -10"}, {800, "click left 45 -10"}, {1000, "move 80 40"}}}}, 1400, 161},
        {"window_slots", {{"title at", 1, {{1000, kNewGame}}},
                          {"page 1 at", 1, {{300, "key down F2"}, {400, "key up F2"}}},
                          {"save screen at", 1, {{300, "move 348 25"}, {400, "click left 348 25"}}}}, 1200, 162},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        long last = 0;
        std::vector<std::string> input = Place(s.steps, &last);   // headless: the same clock, the same times
        RunOptions o;
        o.xServer = s.server;
        o.shot = dir + "/" + s.name + ".png";
        Outcome r = Run(input, PassesTo(last + s.after), o);
        ASSERT_EQ(r.code, 0) << r.out;
        Golden(s.name, o.shot, r.out);
    }
}

// The system menu's choice commands, in a real window (the menu bar is drawn there): 次の選択に飛ぶ
// on the first page skips to the choice with no other input, and 前の選択肢に戻る after the
// choice goes back to the page before it, where the choice comes again.
TEST_F(Demo, TheMenusChoiceCommandsSkipToTheChoiceAndGoBackToIt)
{
    if (XvfbRun().empty()) GTEST_SKIP() << "xvfb-run is not installed";
    // the system menu is the bar's first title (game y -10); in it 前の選択肢に戻る lies at game
    // y 86 and 次の選択に飛ぶ at y 104
    auto menu = [](int y) {
        return std::vector<std::pair<int, std::string>>{{300, "move 45 -10"}, {400, "click left 45 -10"}, {700, "move 70 " + std::to_string(y)},
                                                        {800, "click left 70 " + std::to_string(y)}, {1000, kAway}};
    };
    const std::vector<Step> steps = {
        {"title at", 1, {{1000, kNewGame}}},
        {"page 1 at", 1, menu(104)},
        {"choice at", 1, {{300, "key down 1"}, {400, "key up 1"}}},
        {"page 14 at", 1, menu(86)},
        {"loaded at", 1, {{500, "key down RETURN"}, {600, "key up RETURN"}}},
        {"choice at", 2, {}},
    };
    const int server = 190;
    long last = 0;
    std::vector<std::string> input = Place(steps, &last, "", 30000, server);
    ASSERT_FALSE(HasFailure());
    RunOptions o;
    o.xServer = server;
    Outcome r = Run(input, PassesTo(last + 500), o);
    ASSERT_EQ(r.code, 0) << r.out;
    std::vector<std::string> lines = GameLines(r.out);
    size_t skip = 0, first = 0, back = 0, loaded = 0, again = 0;
    ASSERT_NE(LineWith(lines, "demo: the menu skips ahead at", 0, &skip), "") << r.out;
    ASSERT_NE(LineWith(lines, "demo: choice at", skip, &first), "") << r.out;
    EXPECT_EQ(LineWith(lines, "demo: chose", first), "demo: chose 1");
    ASSERT_NE(LineWith(lines, "demo: the menu goes back at", first, &back), "") << r.out;
    std::string load = LineWith(lines, "demo: loaded at", back, &loaded);
    EXPECT_NE(load.find("page 13 of"), std::string::npos) << load;
    EXPECT_NE(LineWith(lines, "demo: choice at", loaded, &again), "") << r.out;
    // the skip needed no click: from the menu's command to the choice in a few seconds of play
    EXPECT_LT(AnchorTime(r.out, "choice at") - AnchorTime(r.out, "the menu skips ahead at"), 5000);
}

// A whole play-through logs what the player went through, in order, without a single box or
// script error; the second play-through skips the pages already read up to the choice, takes
// the other way and stops skipping at its first unread page; the eternal variables and the
// name marks of the first run are there in the second.
TEST_F(Demo, SecondPlayThroughSkipsWhatWasReadAndKeepsTheEternalVariables)
{
    std::vector<Step> steps = PlayThrough(2);
    steps.push_back({"title at", 2, {{700, "move 320 400"}, {800, kQuit}}});
    std::vector<std::string> input = Place(steps);
    Outcome first = Run(input, PassesTo(400000));   // it ends at the title's 終了
    ASSERT_EQ(first.code, 0) << first.out;
    std::string played = Keep("played");
    EXPECT_EQ(first.out.find("[box]"), std::string::npos) << first.out;
    std::vector<std::string> lines = GameLines(first.out);
    const std::vector<std::string> expected = {
        "demo: start-up 1, endings 0",
        "demo: title at",
        "demo: new game",
        U8(u8"demo: chapter 第一話　春の朝"),
        U8(u8"demo: page 1 at"),
        "demo: auto-advance 1",
        U8(u8"demo: page 13 at"),
        U8(u8"demo: choice at"),
        "demo: chose 2",
        U8(u8"demo: chapter 第二話　最後の夜"),
        "demo: mahjong at",
        "demo: mahjong: result",
        U8(u8"demo: chapter 終章　春の駅"),
        "demo: ending B, endings 1",
        "demo: the story ended with ending 2",
        "demo: title at",
        "demo: goodbye",
    };
    size_t at = 0;
    for (const std::string& e : expected) {
        size_t i = 0;
        EXPECT_NE(LineWith(lines, e, at, &i), "") << "no \"" << e << "\" after line " << at << " of\n" << first.out;
        at = i;
    }
    // every page of the first play showed its text
    for (int page = 1; page <= 13; ++page) {
        std::string l = LineWith(lines, "demo: page " + std::to_string(page) + " at");
        EXPECT_NE(AfterTime(l), "") << l;
    }

    // The second run: read-text skip from the first page on.
    long last = 0;
    input = Place({{"title at", 1, {{1000, kNewGame}}},
                   {"page 1 at", 1, {{100, "move 532 452"}, {200, kSkip}, {400, kAway}}},
                   {"choice at", 1, {{300, "key down 49"}, {400, "key up 49"}}},
                   {"page 14 at", 1, {{500, "move 472 452"}, {600, kAuto}, {800, kAway}}}}, &last, played);
    RunOptions o;
    o.from = played;
    o.stopAt = "title at";   // after the station's ending
    o.occurrence = 2;
    Outcome second = Run(input, PassesTo(last + 200000), o);
    ASSERT_EQ(second.code, 143) << second.out;   // the normal shutdown, asked for by the signal
    long skipped = AnchorTime(second.out, "page 1 at") + 200;
    lines = GameLines(second.out);
    EXPECT_NE(LineWith(lines, "demo: start-up 2, endings 1"), "") << second.out;
    EXPECT_NE(second.out.find(": start-up 2, endings 1 (A 0, B 1)"), std::string::npos) << second.out;
    for (int page = 2; page <= 13; ++page) {
        std::string l = LineWith(lines, "demo: page " + std::to_string(page) + " at");
        EXPECT_EQ(AfterTime(l), "") << "page " << page << " was not skipped: " << l;
    }
    long choice = AnchorTime(second.out, "choice at");
    EXPECT_LT(choice - skipped, 1500) << second.out;   // twelve pages in a moment
    // The station was never read: its first page shows and waits for the player (until the
    // Auto button).
    std::string station = LineWith(lines, "demo: page 14 at");
    EXPECT_EQ(AfterTime(station), U8(u8"夕方の駅のホームは、帰りの人で少しだけにぎわってい")) << second.out;
    EXPECT_GE(AnchorTime(second.out, "page 15 at") - AnchorTime(second.out, "page 14 at"), 500) << second.out;
    // The train's movie plays through (3.9 seconds), and the second ending joins the first.
    long movie = AnchorTime(second.out, "movie at"), over = AnchorTime(second.out, "movie over at");
    EXPECT_GT(movie, 0) << second.out;
    EXPECT_GE(over - movie, 3500) << second.out;
    EXPECT_LE(over - movie, 4600) << second.out;
    EXPECT_NE(LineWith(lines, "demo: ending A, endings 2"), "") << second.out;
    EXPECT_NE(second.out.find(": start-up 2, endings 2 (A 1, B 1)"), std::string::npos) << second.out;
}

// A save on the fifth page and a load from the ninth: the game is back on the fifth page, with
// the music and the backlog it had; the same save loaded by a new run from the title too.
TEST_F(Demo, SaveAndLoadResumeAtTheSamePageWithTheSameMusicAndBacklog)
{
    std::vector<Step> steps = {
        {"title at", 1, {{1000, kNewGame}}},
        {"page 1 at", 1, {{100, "move 472 452"}, {200, kAuto}, {400, kAway}}},
        // on page 5: the backlog, then the save screen and slot 1
        {"page 5 at", 1, {{100, "move 412 452"}, {200, kLog}, {400, kAway}}},
        {"backlog at", 1, {{500, kBack}, {800, "move 292 452"}, {900, kSave}}},
        {"save screen at", 1, {{300, "move 160 120"}, {400, kSlot1}, {900, kBack}, {1200, "move 472 452"}, {1300, kAuto}, {1500, kAway}}},
        // on page 9: the load screen and slot 1
        {"page 9 at", 1, {{100, "move 352 452"}, {200, kLoad}}},
        {"load screen at", 1, {{300, "move 160 120"}, {400, kSlot1}, {600, kAway}}},
        // back on page 5: the backlog again, then on
        {"loaded at", 1, {{100, "move 412 452"}, {200, kLog}, {400, kAway}}},
        {"backlog at", 2, {{500, kBack}, {800, "move 472 452"}, {900, kAuto}, {1100, kAway}}},
    };
    long last = 0;
    std::vector<std::string> input = Place(steps, &last);
    Outcome r = Run(input, PassesTo(last + 12000));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("[box]"), std::string::npos) << r.out;
    std::string saved_folder = Keep("saved");
    // the save keeps a thumbnail of the game as it was (not of the save screen): 128 x 86
    // pixels, mostly the room's light wall
    std::string sav;
    ASSERT_TRUE(plat_read_file(game + "/savedata/velkin_0101.sav", sav, 1 << 24));
    ASSERT_GT(sav.size(), 41952u + 128u * 86u * 3u);
    auto u32 = [&](size_t at) { return uint32_t(uint8_t(sav[at])) | uint32_t(uint8_t(sav[at + 1])) << 8 | uint32_t(uint8_t(sav[at + 2])) << 16 | uint32_t(uint8_t(sav[at + 3])) << 24; };
    EXPECT_EQ(u32(148), 128u);
    EXPECT_EQ(u32(152), 86u);
    int light = 0;
    for (size_t i = 41952; i < 41952 + 128 * 86 * 3; i += 3) light += uint8_t(sav[i]) + uint8_t(sav[i + 1]) + uint8_t(sav[i + 2]) > 500;
    EXPECT_GT(light, 128 * 86 / 4);
    std::vector<std::string> lines = GameLines(r.out);
    size_t saved_at = 0, loaded_at = 0;
    std::string saved = LineWith(lines, "demo: saved slot 101 at page 5; ", 0, &saved_at);
    std::string loaded = LineWith(lines, "demo: loaded at ", 0, &loaded_at);
    EXPECT_NE(loaded.find(": page 5 of "), std::string::npos) << loaded;
    ASSERT_NE(saved, "") << r.out;
    ASSERT_NE(loaded, "") << r.out;
    // the music and the history of the save point, the music playing again
    std::smatch ms, ml;
    std::regex state("music ([^ ]+) \\(([-0-9]+)\\); history ([0-9]+) pages");
    ASSERT_TRUE(std::regex_search(saved, ms, state)) << saved;
    ASSERT_TRUE(std::regex_search(loaded, ml, state)) << loaded;
    EXPECT_EQ(ml[1], ms[1]);
    EXPECT_EQ(ml[2], "1");
    EXPECT_EQ(ml[3], ms[3]);
    EXPECT_EQ(ms[1], "bgm_day_a+bgm_day_b");
    // the same page again, and the story goes on from it
    std::string page5 = AfterTime(LineWith(lines, "demo: page 5 at"));
    size_t again_at = 0, next_at = 0;
    std::string again = LineWith(lines, "demo: page ", loaded_at, &again_at);
    EXPECT_EQ(again.substr(0, 12), "demo: page 5") << r.out;
    EXPECT_EQ(AfterTime(again), page5);
    EXPECT_NE(LineWith(lines, "demo: page 6 at", again_at, &next_at), "") << r.out;

    // What the player sees: the page and the backlog as they were before the save.
    struct Pair { const char* name; std::string before; int occurrence; std::string after; int after_occurrence; int delay; } pairs[] = {
        {"page", "page 5 at", 1, "loaded at", 1, 500},
        {"backlog", "backlog at", 1, "backlog at", 2, 300},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        long t0 = AnchorTime(r.out, p.before, p.occurrence), t1 = AnchorTime(r.out, p.after, p.after_occurrence);
        ASSERT_GE(t0, 0);
        ASSERT_GE(t1, 0);
        Picture a, b;
        RunOptions oa, ob;
        oa.shot = dir + "/a.png";
        ob.shot = dir + "/b.png";
        ASSERT_EQ(Run(input, PassesTo(t0 + p.delay), oa).code, 0);
        ASSERT_EQ(Run(input, PassesTo(t1 + p.delay), ob).code, 0);
        ASSERT_TRUE(ReadPicture(dir + "/a.png", a));
        ASSERT_TRUE(ReadPicture(dir + "/b.png", b));
        int n = 0;
        std::string diff = Differences(a, b, 0, &n);
        // only the wait mark, which turns on its own clock, may stand otherwise
        EXPECT_LE(n, 16 * 16) << diff;
    }

    // A new run loads the save from the title.
    input = Place({{"title at", 1, {{900, "move 320 300"}, {1000, kContinue}}},
                   {"load screen at", 1, {{300, "move 160 120"}, {400, kSlot1}, {600, kAway}}}},
                  &last, saved_folder);
    RunOptions o;
    o.from = saved_folder;
    Outcome later = Run(input, PassesTo(last + 3000), o);
    ASSERT_EQ(later.code, 0) << later.out;
    std::string reloaded = LineWith(GameLines(later.out), "demo: loaded at ");
    EXPECT_NE(reloaded.find(": page 5 of "), std::string::npos) << later.out;
    ASSERT_TRUE(std::regex_search(reloaded, ml, state)) << later.out;
    EXPECT_EQ(ml[1], ms[1]);
    EXPECT_EQ(ml[2], "1");
    EXPECT_EQ(ml[3], ms[3]);
}

// Nine quick saves on nine pages go round the ring of eight: the ninth replaces the first, the
// registry names the newest, and the quick load brings back the page of the ninth.
TEST_F(Demo, QuickSavesGoRoundTheRing)
{
    std::vector<Step> steps = {{"title at", 1, {{1000, kNewGame}}},
                               {"page 1 at", 1, {{100, "move 472 452"}, {200, kAuto}, {400, kAway}}}};
    for (int page = 2; page <= 10; ++page)
        steps.push_back({"page " + std::to_string(page) + " at", 1,
                         {{100, "move 172 452"}, {200, kQuickSave}, {400, "move 472 452"}, {500, kAuto}, {700, kAway}}});
    steps.push_back({"page 12 at", 1, {{100, "move 232 452"}, {200, kQuickLoad}, {400, kAway}}});
    long last = 0;
    std::vector<std::string> input = Place(steps, &last);
    Outcome r = Run(input, PassesTo(last + 3000));
    ASSERT_EQ(r.code, 0) << r.out;
    std::vector<std::string> lines = GameLines(r.out);
    // save n (1..9) on page n + 1 writes ring index n mod 8
    std::vector<std::string> comments(8);
    size_t at = 0;
    for (int n = 1; n <= 9; ++n) {
        size_t i = 0;
        std::string l = LineWith(lines, "demo: quick save " + std::to_string(n % 8) + ": ", at, &i);
        ASSERT_NE(l, "") << "quick save " << n << " in\n" << r.out;
        comments[n % 8] = l.substr(l.find(": ", 12) + 2);
        EXPECT_NE(comments[n % 8].find(AfterTime(LineWith(lines, "demo: page " + std::to_string(n + 1) + " at"))), std::string::npos)
            << l;
        at = i + 1;
    }
    for (int k = 0; k < 8; ++k) {
        std::string data;
        ASSERT_TRUE(plat_read_file(game + "/savedata/velkin_quick" + std::to_string(k) + ".sav", data, 1 << 24)) << k;
        ASSERT_GT(data.size(), 144u);
        EXPECT_EQ(SjisToUtf8(data.c_str() + 16), comments[k]) << "ring index " << k;
    }
    std::string reg;
    ASSERT_TRUE(plat_read_file(config + "/velkin/Software/VelkinSamples/Demo.reg", reg, 1 << 20));
    EXPECT_NE(reg.find("QuickNum=1\n"), std::string::npos) << reg;
    // the engine's own messages: nine saves reported, the load asked about first (the box's
    // caption, the window title, shows the script's place in a debug run)
    size_t saved = 0, asked = 0;
    for (size_t p = 0; (p = r.out.find("[box] ", p)) != std::string::npos; ++p) {
        std::string line = r.out.substr(p, r.out.find('\n', p) - p);
        saved += line.find(U8(u8": クイックセーブしました")) != std::string::npos;
        asked += line.find(U8(u8": クイックロードします。よろしいですか？")) != std::string::npos;
    }
    EXPECT_EQ(saved, 9u) << r.out;
    EXPECT_EQ(asked, 1u) << r.out;
    EXPECT_NE(LineWith(lines, "demo: quick load 1"), "") << r.out;
    EXPECT_NE(LineWith(lines, "demo: loaded at ").find(": page 10 of "), std::string::npos) << r.out;
}

// The function keys and the engine's dialogs reach the game: F2 opens the game's save screen,
// whose list button saves through the engine's slot dialog; F9 the settings screen, whose
// buttons open the volume, speed and configuration dialogs (what they set is kept in the
// preferences); F3 the load screen and the slot dialog loads; F6 turns the pages by itself.
TEST_F(Demo, FunctionKeysAndTheEnginesDialogsReachTheGame)
{
    dialogs = {"slot=305,ok", "MusicVolume=300,ok", "MojiSpeed=0,AutoSpeed=250,ok", "ok", "slot=305,ok"};
    auto key = [](const char* k) {
        return std::vector<std::pair<int, std::string>>{{300, std::string("key down ") + k}, {400, std::string("key up ") + k}};
    };
    std::vector<Step> steps = {
        {"title at", 1, {{1000, kNewGame}}},
        {"page 1 at", 1, key("F2")},
        {"save screen at", 1, {{300, "move 348 25"}, {400, "click left 348 25"}, {900, kBack},
                               {1500, "key down F9"}, {1600, "key up F9"}}},
        {"settings screen at", 1, {{300, "move 320 140"}, {400, "click left 320 140"}, {900, "move 320 200"},
                                   {1000, "click left 320 200"}, {1500, "move 320 260"}, {1600, "click left 320 260"},
                                   {2100, kBack}, {2700, "key down F3"}, {2800, "key up F3"}}},
        {"load screen at", 1, {{300, "move 348 25"}, {400, "click left 348 25"}, {600, kAway}}},
        {"loaded at", 1, key("F6")},
    };
    long last = 0;
    std::vector<std::string> input = Place(steps, &last);
    RunOptions o;
    o.stopAt = "page 4 at";   // three pages turned without a click
    Outcome r = Run(input, PassesTo(last + 60000), o);
    EXPECT_EQ(r.code, 143) << r.out;
    std::vector<std::string> lines = GameLines(r.out);
    EXPECT_NE(r.out.find(U8(u8"[dialog] データのセーブ: 305")), std::string::npos) << r.out;
    EXPECT_NE(LineWith(lines, "demo: saved slot 305 at page 1;"), "") << r.out;
    // the volume dialog, then the speed dialog (the preferences start at text speed 400, auto 0)
    size_t at = 0;
    EXPECT_NE(LineWith(lines, "demo: settings: text speed 400, auto 0, music volume 300", 0, &at), "") << r.out;
    EXPECT_NE(LineWith(lines, "demo: settings: text speed 0, auto 250, music volume 300", at), "") << r.out;
    EXPECT_NE(r.out.find(U8(u8"[dialog] データのロード: 305")), std::string::npos) << r.out;
    std::string loaded = LineWith(lines, "demo: loaded at ");
    EXPECT_NE(loaded.find(": page 1 of "), std::string::npos) << r.out;
    EXPECT_NE(LineWith(lines, "demo: page 4 at"), "") << r.out;
    std::string reg;
    ASSERT_TRUE(plat_read_file(config + "/velkin/Software/VelkinSamples/Demo.reg", reg, 1 << 20));
    for (const char* v : {"MojiSpeed=0\n", "AutoSpeed=250\n", "MusicVolume=300\n"}) EXPECT_NE(reg.find(v), std::string::npos) << v << reg;
}

}  // namespace
