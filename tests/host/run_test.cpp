// run_test.cpp -- the velkin program itself: a refused second instance, a game folder without
// settings file, and the registry a normal headless run leaves behind.
#include "tests/support/command.h"
#include "services/config.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "tests/support/game.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <csignal>
#include <new>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using RunResult = CommandResult;

// Runs velkin with the given arguments (stderr joined to stdout) in its own folders.
RunResult RunVelkin(const std::string& env, const std::string& args)
{
    return RunCommand(env + " " VELKIN_BINARY_DIR "/velkin " + args + " 2>&1");
}

class RunTest : public ::testing::Test {
protected:
    std::string dir, env, hello;
    void SetUp() override
    {
        dir = MakeTempFolder("run");
        ASSERT_FALSE(dir.empty());
        env = "XDG_CONFIG_HOME=" + dir + " XDG_RUNTIME_DIR=" + dir + " DISPLAY= WAYLAND_DISPLAY=";
        // A copy of the sample game, so that its save folder lives here.
        hello = dir + "/hello";
        ASSERT_NO_FATAL_FAILURE(CopySampleGame(hello));
    }
    void TearDown() override { plat_remove_tree(dir); }
};

// Expected texts are UTF-8 as the headless boxes print them.
std::string U8(const char8_t* t) { return reinterpret_cast<const char*>(t); }


TEST_F(RunTest, HeadlessRunEndsNormally)
{
    RunResult r = RunVelkin(env, "--headless --frames 20 --clock-step 16 --log-stdout " + hello);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("shutdown done"), std::string::npos) << r.output;
    std::string reg;
    ASSERT_TRUE(plat_read_file(dir + "/velkin/Software/VelkinSamples/Hello.reg", reg, 1 << 20));
    EXPECT_NE(reg.find("AbnormalTerminateFlg=0\n"), std::string::npos) << reg;
    EXPECT_NE(reg.find("WinStat=0\n"), std::string::npos) << reg;
}

// A reader of the log that goes away early (velkin --log-stdout | head -c 1) does not end the
// run in the middle: it goes on to its normal shutdown and exit code.
TEST_F(RunTest, ALogReaderThatGoesAwayDoesNotEndTheRun)
{
    std::string game = dir + "/piped";
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, "REG_GLOBAL VelkinTests\nREG_LOCAL piped\n",
                                     "$init() {}\nentry $main() {\n    wait(300);\n    exit_program();\n}\n"));
    const std::string code = dir + "/code.txt";
    RunCommand("(" + env + " " VELKIN_BINARY_DIR "/velkin --headless --log-stdout " + game + " 2>/dev/null; echo $? > " + code +
               ") | head -c 1 > /dev/null");
    std::string status;
    ASSERT_TRUE(plat_read_file(code, status, 100));
    EXPECT_EQ(status, "0\n");
    std::string reg;
    ASSERT_TRUE(plat_read_file(dir + "/velkin/Software/VelkinTests/piped.reg", reg, 1 << 20));
    EXPECT_NE(reg.find("AbnormalTerminateFlg=0\n"), std::string::npos) << reg;
}

TEST_F(RunTest, MemorySamplesComeEveryNPasses)
{
    RunResult r = RunVelkin(env, "--headless --frames 30 --clock-step 16 --memory-every 10 " + hello);
    EXPECT_EQ(r.code, 0) << r.output;
    std::vector<long> passes;
    for (size_t at = r.output.find("velkin: pass "); at != std::string::npos; at = r.output.find("velkin: pass ", at + 1)) {
        long pass = 0, kb = 0;
        ASSERT_EQ(std::sscanf(r.output.c_str() + at, "velkin: pass %ld resident %ld kB", &pass, &kb), 2) << r.output;
        EXPECT_GT(kb, 1000) << r.output;
        passes.push_back(pass);
    }
    EXPECT_EQ(passes, (std::vector<long>{10, 20, 30})) << r.output;
}

TEST_F(RunTest, AFileOfTheGameNamesItsFolder)
{
    // As a file manager hands over a chosen velkin.env.
    RunResult r = RunVelkin(env, "--headless --frames 5 --log-stdout " + hello + "/velkin.env");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("start-up of Velkin Hello"), std::string::npos) << r.output;
}

TEST_F(RunTest, SecondInstanceIsRefused)
{
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ASSERT_EQ(plat_instance_lock("Velkin Hello"), 1);
    RunResult r = RunVelkin(env, "--headless --frames 20 " + hello);
    plat_instance_unlock();
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find(U8(u8"既に起動中です")), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Velkin Hello"), std::string::npos) << r.output;   // the caption is the title
    EXPECT_EQ(r.output.find("shutdown done"), std::string::npos) << r.output;
}

TEST_F(RunTest, MissingSettingsFileIsFatal)
{
    RunResult r = RunVelkin(env, "--headless " + dir);
    EXPECT_EQ(r.code, 255) << r.output;
    EXPECT_NE(r.output.find(U8(u8"起動に必要なファイルが不足しています。")), std::string::npos) << r.output;
    // The person at the terminal reads what is wrong and where, in English.
    EXPECT_NE(r.output.find("velkin: no velkin.env in " + dir + " "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("is this a game folder?"), std::string::npos) << r.output;
}

TEST_F(RunTest, DamagedStartDataIsNamedInEnglish)
{
    // Beside the loader's Japanese box, one English line names the file and the fault.
    std::string obj;
    ASSERT_TRUE(plat_read_file(hello + "/start.vko", obj, 1 << 24));
    struct { const char* what; const char* file; std::string data; std::string says; } cases[] = {
        {"no object", nullptr, "", "velkin: the script object start.vko is missing: it is neither in " + hello},
        {"not an object", "start.vko", std::string(64, 'x'), "/START.VKO is damaged: wrong signature"},
        {"cut short", "start.vko", obj.substr(0, obj.size() / 2), "/START.VKO is damaged: truncated"},
        {"header only", "start.vko", obj.substr(0, 20), "/START.VKO is damaged: truncated"},
        {"damaged archive", "data.arc", "VELKIN? not an archive", "velkin: the archive " + hello + "/data.arc is damaged ("},
    };
    for (const auto& c : cases) {
        std::remove((hello + "/start.vko").c_str());
        std::remove((hello + "/data.arc").c_str());
        if (c.file) { ASSERT_TRUE(plat_write_file_atomic(hello + "/" + c.file, c.data.data(), c.data.size(), false)); }
        RunResult r = RunVelkin(env, "--headless --answer=cancel " + hello);
        EXPECT_EQ(r.code, 255) << c.what << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\n" << r.output;
    }
}

TEST_F(RunTest, NoDisplayWithoutHeadlessSaysSo)
{
    // Forced to X11, and left to choose: SDL's window-less fallback driver is no display
    // either (a player would see nothing while the game runs on). The timeout keeps a
    // regression from hanging the suite.
    for (const char* driver : {"SDL_VIDEODRIVER=x11", "SDL_VIDEODRIVER="}) {
        RunResult r = RunVelkin(env + " " + driver + " timeout 30", hello);
        EXPECT_EQ(r.code, 1) << driver;
        EXPECT_NE(r.output.find("velkin: no display available"), std::string::npos) << driver << r.output;
        EXPECT_NE(r.output.find("--headless"), std::string::npos) << driver << r.output;
    }
}

TEST_F(RunTest, CloseQuestion)
{
    std::string in = dir + "/close.txt";
    std::string script = "3 close\n";
    ASSERT_TRUE(plat_write_file_atomic(in, script.data(), script.size(), false));
    struct { const char* answer; bool endsAtClose; } cases[] = {{"", true}, {"--answer=yes", true}, {"--answer=no", false}};
    // Outside the assertion macros: they quote their expression as a Shift-JIS literal.
    const std::string question = "[box] Velkin Hello: " + U8(u8"确定退出吗？");
    for (const auto& c : cases) {
        RunResult r = RunVelkin(env, std::string("--headless --frames 40 --log-stdout --input ") + in + " " + c.answer + " " + hello);
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find(question), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("40 frames done") == std::string::npos, c.endsAtClose) << c.answer << r.output;
        EXPECT_NE(r.output.find("shutdown done"), std::string::npos) << r.output;
    }
}

// A game that deletes its key at exit: the close question answered No goes on with the key as
// it was (only a Yes ends the run and deletes it).
TEST_F(RunTest, AnsweringNoToTheCloseQuestionKeepsTheKeyDeletedAtExit)
{
    std::string game = dir + "/del";
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR del\nREG_GLOBAL VelkinTests\nREG_LOCAL del\nDELETEREGISTORYATEXIST 1\n", R"(
$init() {}
entry $main() {
    reg_write_int("Mine", 7);
    wait(300);
    debug_print("after the close: " + int_to_string(reg_read_int("Mine", -1)));
    exit_program();
}
)", true));
    std::string in = dir + "/close.txt";
    ASSERT_TRUE(plat_write_file_atomic(in, "3 close\n", 8, false));
    const std::string question = U8(u8"确定退出吗？");   // outside the macros: they quote it as a Shift-JIS literal
    struct { const char* answer; bool goesOn; } cases[] = {{"no", true}, {"yes", false}};
    for (const auto& c : cases) {
        RunResult r = RunVelkin(env, std::string("--headless --clock-step 10 --log-stdout --answer=") + c.answer + " --input " + in + " " + game);
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find(question), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("after the close: 7") != std::string::npos, c.goesOn) << c.answer << r.output;
        EXPECT_EQ(r.output.find("after the close: -1"), std::string::npos) << c.answer << r.output;
        EXPECT_FALSE(plat_is_file(dir + "/velkin/Software/VelkinTests/del.reg")) << c.answer << ": deleted at the exit";
    }
}

TEST_F(RunTest, GameWithoutScripts)
{
    // A settings file but no start object: the loader's retry box.
    std::string game = dir + "/game";
    ASSERT_TRUE(plat_make_dirs(game));
    std::string env_text = "TITLEBAR NoScripts\nREG_GLOBAL T\nREG_LOCAL NoScripts\n";
    ASSERT_TRUE(plat_write_file_atomic(game + "/velkin.env", env_text.data(), env_text.size(), false));
    std::string reg = dir + "/velkin/Software/T/NoScripts.reg";
    struct { const char* answer; int code; const char* says; const char* flag; } cases[] = {
        {"", 3, "20 times in a row", "AbnormalTerminateFlg=1\n"},            // Retry forever: the headless limit
        {"--answer=cancel", 255, "[box]", "AbnormalTerminateFlg=0\n"},       // Cancel: the emergency shutdown
    };
    for (const auto& c : cases) {
        RunResult r = RunVelkin(env, std::string("--headless ") + c.answer + " " + game);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        std::string text;
        ASSERT_TRUE(plat_read_file(reg, text, 1 << 20));
        EXPECT_NE(text.find(c.flag), std::string::npos) << c.answer << text;
    }
}

TEST_F(RunTest, SettingsFileInsideUpdateArchive)
{
    // The settings file is searched like any resource: update.arc carries it here.
    std::string src = dir + "/src", game = dir + "/game";
    ASSERT_TRUE(plat_make_dirs(src));
    ASSERT_TRUE(plat_make_dirs(game));
    std::string env_text = "TITLEBAR Arc|Game\nREG_GLOBAL T\nREG_LOCAL Arc\n";
    ASSERT_TRUE(plat_write_file_atomic(src + "/velkin.env", env_text.data(), env_text.size(), false));
    std::string obj;
    ASSERT_TRUE(plat_read_file(hello + "/start.vko", obj, 1 << 24));
    ASSERT_TRUE(plat_write_file_atomic(src + "/start.vko", obj.data(), obj.size(), false));
    std::string pack = VELKIN_BINARY_DIR "/tools/arc/velkin-arc pack " + game + "/update.arc " + src + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    RunResult r = RunVelkin(env, "--headless --frames 5 --log-stdout " + game);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("start-up of Arc Game (product mode)"), std::string::npos) << r.output;
}

TEST_F(RunTest, DebugModeAsksAfterAnAbnormalEnd)
{
    // An "update" folder makes the run a debug run; a previous run that did not end normally
    // is asked about (product mode does not ask).
    ASSERT_TRUE(plat_make_dirs(hello + "/update"));
    ASSERT_TRUE(plat_write_file_atomic(hello + "/update/note.txt", "x", 1, false));
    std::string cfgDir = dir + "/velkin/Software/VelkinSamples";
    ASSERT_TRUE(plat_make_dirs(cfgDir));
    const std::string question = U8(u8"[box] 異常終了の検出: 前回のプログラム実行時に異常終了が確認されました。");
    const std::string welcome = U8(u8"hello: the game is running (ようこそ)");
    struct { const char* flag; bool asks; } cases[] = {{"1", true}, {"0", false}};
    for (const auto& c : cases) {
        std::string text = std::string("VELKIN REGISTRY 1\nAbnormalTerminateFlg=") + c.flag + "\n";
        ASSERT_TRUE(plat_write_file_atomic(cfgDir + "/Hello.reg", text.data(), text.size(), false));
        RunResult r = RunVelkin(env, "--headless --frames 5 --log-stdout " + hello);
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find("(debug mode)"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(welcome), std::string::npos) << r.output;   // the log echo is UTF-8
        EXPECT_EQ(r.output.find(question) != std::string::npos, c.asks) << c.flag << r.output;
    }
}

TEST_F(RunTest, DeleteRegistryAtExit)
{
    std::string env_text;
    ASSERT_TRUE(plat_read_file(hello + "/velkin.env", env_text, 1 << 20));
    env_text = "DELETEREGISTORYATEXIST 1\n" + env_text;
    ASSERT_TRUE(plat_write_file_atomic(hello + "/velkin.env", env_text.data(), env_text.size(), false));
    RunResult r = RunVelkin(env, "--headless --frames 5 " + hello);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(plat_is_file(dir + "/velkin/Software/VelkinSamples/Hello.reg"));
    EXPECT_FALSE(plat_is_dir(dir + "/velkin/Software/VelkinSamples"));
}

TEST_F(RunTest, AbnormalEndIsSeenByTheNextRun)
{
    // A run cut short leaves the running flag set; a normal run clears it again.
    std::string cfgDir = dir + "/velkin/Software/VelkinSamples";
    ASSERT_TRUE(plat_make_dirs(cfgDir));
    std::string text = "VELKIN REGISTRY 1\nAbnormalTerminateFlg=1\nWinStat=1\nWinPosX=-30000\nWinPosY=5\n";
    ASSERT_TRUE(plat_write_file_atomic(cfgDir + "/Hello.reg", text.data(), text.size(), false));
    RunResult r = RunVelkin(env, "--headless --frames 5 " + hello);
    EXPECT_EQ(r.code, 0) << r.output;
    std::string reg;
    ASSERT_TRUE(plat_read_file(cfgDir + "/Hello.reg", reg, 1 << 20));
    EXPECT_NE(reg.find("AbnormalTerminateFlg=0\n"), std::string::npos) << reg;
    EXPECT_NE(reg.find("WinStat=0\n"), std::string::npos) << reg;
}

// Starts velkin with its output on a pipe, waits for a line containing `ready`, sends `sig`
// and collects the rest; the exit status is 128 + n for an exit, -n for death by signal n.
RunResult SignalVelkin(const std::string& dir, const std::vector<std::string>& args, const char* ready, int sig)
{
    RunResult r{-1000, ""};
    int fds[2];
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1); dup2(fds[1], 2);
        close(fds[0]); close(fds[1]);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        std::vector<char*> argv;
        std::string exe = VELKIN_BINARY_DIR "/velkin";
        argv.push_back(exe.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    bool sent = false;
    for (int waited = 0; waited < 30000;) {
        pollfd p{fds[0], POLLIN, 0};
        int n = poll(&p, 1, 100);
        if (n == 0) { waited += 100; continue; }
        char buf[4096];
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got <= 0) break;
        r.output.append(buf, static_cast<size_t>(got));
        if (!sent && r.output.find(ready) != std::string::npos) { kill(pid, sig); sent = true; }
    }
    if (!sent) kill(pid, SIGKILL);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return r;
}

TEST_F(RunTest, TerminationSignalsRunTheNormalShutdown)
{
    // The flag a run sets at start-up is cleared only by the shutdown: a signal that cut the
    // run short would leave it set (and skip the preferences and read marks).
    std::string reg = dir + "/velkin/Software/VelkinSamples/Hello.reg";
    struct { int sig; int code; } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& c : cases) {
        std::remove(reg.c_str());
        RunResult r = SignalVelkin(dir, {"--headless", "--log-stdout", hello}, "start-up of", c.sig);
        EXPECT_EQ(r.code, c.code) << c.sig << r.output;
        EXPECT_NE(r.output.find("shutdown done"), std::string::npos) << c.sig << r.output;
        std::string text;
        ASSERT_TRUE(plat_read_file(reg, text, 1 << 20)) << c.sig;
        EXPECT_NE(text.find("AbnormalTerminateFlg=0\n"), std::string::npos) << c.sig << text;
        EXPECT_NE(text.find("NANIDO=1\n"), std::string::npos) << c.sig << text;   // the preferences too
    }
}

TEST(Signals, EndAtOnceWhenTheShutdownCannotRun)
{
    // The first signal waits for the pump; a second Ctrl-C, and any signal behind a box that
    // waits for its answer, end the process at once with the signal's status.
    struct { bool box; int first, second; int code; } cases[] = {
        {false, SIGTERM, SIGINT, 130}, {false, SIGINT, SIGINT, 130}, {true, SIGTERM, 0, 143}, {true, SIGHUP, 0, 129}};
    for (const auto& c : cases) {
        pid_t pid = fork();
        if (pid == 0) {
            plat_catch_termination_signals();
            PlatBoxWaiting(c.box);
            raise(c.first);
            if (plat_take_termination_signal() != c.first) _exit(1);
            if (c.second) raise(c.second);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.first;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.first;
    }
}

TEST(Signals, ARunThatNeverGetsToItsShutdownStillEnds)
{
    // Nothing takes the request (a hung pump): the grace time ends the run with the status.
    pid_t pid = fork();
    if (pid == 0) {
        plat_catch_termination_signals(1);
        raise(SIGTERM);
        for (int i = 0; i < 100; ++i) usleep(100000);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
}

TEST(OutOfMemory, ARefusedNewEndsTheProgramAsARefusedMallocDoes)
{
    // The standard containers allocate through operator new: when it is refused, the player
    // gets the out-of-memory box and the English line, and the program ends with -1, instead
    // of an uncaught exception.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        close(fds[0]);
        plat_set_headless(true);
        vk_install_new_handler();
        std::new_handler refused = std::get_new_handler();
        if (refused) refused();
        _exit(0);
    }
    close(fds[1]);
    std::string err;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 255) << err;
    EXPECT_NE(err.find("velkin: out of memory: an allocation was refused"), std::string::npos) << err;
    EXPECT_NE(err.find(U8(u8"メモリ容量が不足しています。処理を中断します。")), std::string::npos) << err;
}

TEST(Signals, ABoxWindowForkedFromTheEngineDoesNotOutliveIt)
{
    // The display library shows boxes in a forked process; it must go with the engine.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        plat_catch_termination_signals();
        if (fork() == 0) { close(fds[0]); pause(); _exit(0); }   // holds the pipe open
        _exit(0);
    }
    close(fds[1]);
    waitpid(pid, nullptr, 0);
    pollfd p{fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "the forked child is still alive";
    char b;
    EXPECT_EQ(read(fds[0], &b, 1), 0);   // end of file: every writer has gone
    close(fds[0]);
}

} // namespace

TEST_F(RunTest, RelativeScreenshotPathIsTheCallers)
{
    // The run moves into the game folder; the picture still lands beside the caller.
    RunResult r = RunVelkin("cd " + dir + " && " + env, "--headless --frames 3 --screenshot shot.png hello");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(plat_is_file(dir + "/shot.png")) << r.output;
    EXPECT_FALSE(plat_is_file(hello + "/shot.png"));
}
