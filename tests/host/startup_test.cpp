// startup_test.cpp -- the settings-file search with its retry pass, the single-instance lock,
// the headless retry limit and the screenshot writer.
#include "services/services.h"
#include "host/hostmain.h"
#include "platform/platform.h"
#include "storage/storage.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Puts the working folder back however a test ends, since a failed ASSERT leaves the body early.
// The folder belongs to the whole process, so a changed one would reach every later test; the
// storage base goes back to "./" with it.
class CwdGuard {
public:
    // getcwd gives null when the path does not fit the buffer; "/" is then kept instead of unset
    // bytes.
    CwdGuard() { char b[4096]; saved_ = getcwd(b, sizeof b) ? b : "/"; }
    ~CwdGuard() { plat_set_current_folder(saved_); StorageSetBaseFolder("./"); }
private:
    std::string saved_;
};

TEST(Startup, MissingSettingsFileIsFoundInTheExecutableFolder)
{
    CwdGuard guard;
    std::string wrong = MakeTempFolder("wrong"), game = MakeTempFolder("game");
    WriteFile(game + "/velkin.env", "TITLEBAR Found\n");
    ASSERT_TRUE(plat_set_current_folder(wrong));
    EXPECT_TRUE(FindSettingsFile("velkin.env", game));
    char b[4096];
    ASSERT_TRUE(getcwd(b, sizeof b));
    // Finding the file must also move the process into its folder. getcwd reports a path with
    // symbolic links resolved, so this comparison needs MakeTempFolder to return one in that form.
    EXPECT_EQ(std::string(b), game);
    plat_remove_tree(wrong);
    plat_remove_tree(game);
}

TEST(Startup, SettingsFileMissingEverywhere)
{
    CwdGuard guard;
    std::string a = MakeTempFolder("a"), b = MakeTempFolder("b");
    ASSERT_TRUE(plat_set_current_folder(a));
    EXPECT_FALSE(FindSettingsFile("velkin.env", b));
    plat_remove_tree(a);
    plat_remove_tree(b);
}

TEST(Startup, SingleInstanceLock)
{
    std::string run = MakeTempFolder("run");
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    std::string name = "velkin test instance " + std::to_string(getpid());
    ASSERT_EQ(plat_instance_lock(name.c_str()), 1);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child asks for the name its parent still holds, where 1 means granted and 0 refused, and
    // reports through its exit status. _exit skips stream flushing and exit handlers, so the child
    // does not repeat the parent's buffered test output.
    if (child == 0) _exit(plat_instance_lock(name.c_str()) == 0 ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second process must be refused";
    // A game with another title runs beside it.
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) _exit(plat_instance_lock((name + " 2").c_str()) == 1 ? 0 : 1);
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    plat_instance_unlock();
    unsetenv("XDG_RUNTIME_DIR");
    plat_remove_tree(run);
}

TEST(Startup, LongTitlesKeepDistinctLocks)
{
    // 127-byte Shift-JIS titles that differ only in their last character.
    std::string common;
    while (common.size() < 124) common += "\x83\x51";   // a two-byte character, escaped three times over
    const std::string a = common + "A", b = common + "B";
    EXPECT_NE(plat_lock_path(a.c_str()), plat_lock_path(b.c_str()));
    EXPECT_EQ(plat_lock_path(a.c_str()), plat_lock_path(a.c_str()));
    for (const std::string& t : {a, b}) {
        std::string path = plat_lock_path(t.c_str());
        // Counts the bytes after the last slash: "/run/abc" gives 8 - 4 - 1 = 3.
        EXPECT_LE(path.size() - path.rfind('/') - 1, 255u) << "a file name fits the file system";
    }
}

TEST(Startup, HeadlessRetryLoopEndsWithExitCodeThree)
{
    // HostRetryBox ends the process itself at the limit, so it runs in a child and the test reads
    // the exit code.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat_set_headless(true);
        plat_set_box_answer(PLAT_ID_RETRY);
        std::freopen("/dev/null", "w", stderr);
        // The 100 rounds are only an upper bound: if the limit did not act, the loop would finish
        // and the exit code 0 would fail the check instead of hanging the run.
        for (int i = 0; i < 100; ++i) HostRetryBox("missing %s", "file.png");
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(Startup, DifferentRetryTextsDoNotCount)
{
    plat_set_headless(true);
    plat_set_box_answer(PLAT_ID_RETRY);
    std::FILE* saved = stderr;
    stderr = std::fopen("/dev/null", "w");
    // This runs in the test process itself: if boxes were counted whatever their text, the 40
    // calls would end the whole test run here.
    for (int i = 0; i < 40; ++i) HostRetryBox("file %d", i % 2);   // alternating: never 20 in a row
    std::fclose(stderr);
    stderr = saved;
    plat_set_box_answer(0);
    SUCCEED();
}

TEST(Startup, ScreenshotIsAPng)
{
    std::string dir = MakeTempFolder("shot");
    std::string path = dir + "/shot.png";
    std::vector<uint8_t> px(4 * 3 * 3, 0);
    px[0] = 255;   // blue of the first pixel
    ASSERT_TRUE(WritePngFile(path.c_str(), px.data(), 4, 3));
    std::string data;
    ASSERT_TRUE(plat_read_file(path, data, 1 << 20));
    ASSERT_GE(data.size(), 8u);
    // A PNG signature has 8 bytes with the letters at positions 1 to 3. The size check before it
    // also keeps substr from throwing on an empty file.
    EXPECT_EQ(data.substr(1, 3), "PNG");
    EXPECT_FALSE(WritePngFile((dir + "/no/such/folder.png").c_str(), px.data(), 4, 3));
    plat_remove_tree(dir);
}

} // namespace
