// badinput_test.cpp -- damaged and hostile movie files: each is reported by the built-in that
// asked for it, or plays what it can and ends by itself; nothing crashes or hangs, and the
// game goes on to play a good movie afterwards.
#include "fixture.h"
#include <random>

namespace {
// A raw 4:2:0 stream: the header as given, then `frames` grey pictures of w x h and `extra`
// bytes of one more.
std::string Y4m(const std::string& header, int w, int h, int frames, size_t extra)
{
    std::string s = header + "\n";
    size_t picture = size_t(w) * size_t(h) * 3 / 2;
    for (int i = 0; i < frames; ++i) s += "FRAME\n" + std::string(picture, '\x80');
    if (extra) s += "FRAME\n" + std::string(extra, '\x80');
    return s;
}

std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

std::string Head(const std::string& s, size_t n) { return s.substr(0, std::min(n, s.size())); }

// A file of the source tree.
std::string Source(const char* path)
{
    std::string s;
    EXPECT_TRUE(plat_read_file(std::string(VELKIN_SOURCE_DIR "/") + path, s, 1 << 20)) << path;
    return s;
}
}  // namespace

TEST_F(MovieTest, DamagedMoviesAreReportedOrEndByThemselves)
{
    const std::string mp4 = Fixture("h264_aac.mp4");
    const std::string mpg = Fixture("mpeg1_mp3.mpg");
    const std::string webm = Fixture("vp8_vorbis.webm");
    struct Case {
        const char* what;
        std::string bytes;
        const char* report;   // part of the report, or null: it plays and ends by itself
    };
    const Case cases[] = {
        {"empty file", "", "を再生できません"},
        {"random bytes", RandomBytes(200000, 7), "を再生できません"},
        {"random bytes after a movie's first kilobyte", Head(mp4, 1024) + RandomBytes(100000, 8), "を再生できません"},
        {"the first half of an mp4 (its index at the end is missing)", Head(mp4, mp4.size() / 2), "を再生できません"},
        {"unknown picture codec", Fixture("unknown_codec.avi"), "映像の形式"},
        {"0 x 0 pictures", Y4m("YUV4MPEG2 W0 H0 F25:1 Ip A1:1 C420jpeg", 0, 0, 3, 0), "を再生できません"},
        {"100000 x 100000 pictures", Y4m("YUV4MPEG2 W100000 H100000 F25:1 Ip A1:1 C420jpeg", 16, 16, 3, 0), "を再生できません"},
        {"9000 x 16 pictures", Y4m("YUV4MPEG2 W9000 H16 F25:1 Ip A1:1 C420jpeg", 9000, 16, 2, 0), "映像の大きさ"},
        {"the first half of an mpeg file", Head(mpg, mpg.size() / 2), nullptr},
        {"a webm cut in the middle of a picture", Head(webm, webm.size() * 2 / 3), nullptr},
        {"raw pictures ending in the middle of one", Y4m("YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg", 64, 48, 5, 1000), nullptr},
        {"an mpeg file with its middle overwritten", Head(mpg, 12000) + RandomBytes(8000, 9) + mpg.substr(20000), nullptr},
        // Found by fuzzing: its pictures name colour matrix 39, a number FFmpeg passes on
        // though no such matrix exists.
        {"a colour matrix out of range", Source("tests/movie/fuzzed/colour_matrix_39.avi"), nullptr},
    };
    for (const Case& c : cases) {
        g_lastScriptError.clear();
        WriteFile("bad.mpg", c.bytes);
        Int("movie_play", {std::string("bad.mpg")});
        movie_frame_step();
        if (c.report) {
            EXPECT_FALSE(movie_playing()) << c.what;
            EXPECT_NE(g_lastScriptError.find("movie_play : ムービーファイル[bad.mpg]"), std::string::npos) << c.what << ": " << g_lastScriptError;
            EXPECT_NE(g_lastScriptError.find(c.report), std::string::npos) << c.what << ": " << g_lastScriptError;
        } else {
            EXPECT_GE(RunUntilEnd(4000), 0) << c.what << " ends by itself";
        }
        EXPECT_EQ(CrashFlag(), 0) << c.what;
        Int("movie_stop");
    }
    // The game goes on: a good movie plays.
    PlayFixture("h264_aac.mp4");
    RunMs(300);
    EXPECT_EQ(ShownStretch(), 1);
}

TEST_F(MovieTest, AMovieNeverOpensOtherFiles)
{
    // A playlist that names a file beside it: the movie is the playlist alone.
    WriteFile("secret.mp4", Fixture("h264_aac.mp4"));
    WriteFile("list.mpg", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nsecret.mp4\n#EXT-X-ENDLIST\n");
    WriteFile("concat.mpg", "ffconcat version 1.0\nfile secret.mp4\n");
    for (const char* name : {"list.mpg", "concat.mpg"}) {
        g_lastScriptError.clear();
        Int("movie_play", {std::string(name)});
        movie_frame_step();
        EXPECT_FALSE(movie_playing()) << name;
        EXPECT_NE(g_lastScriptError.find("を再生できません"), std::string::npos) << name << ": " << g_lastScriptError;
        Int("movie_stop");
    }
}
