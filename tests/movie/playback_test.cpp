// playback_test.cpp -- the test movies play: their pictures appear at their times in every
// common format, the movie ends by itself, loops and ranges run on the first player.
#include "fixture.h"

namespace {

// Probes the middle of every stretch: 100 ms, 300 ms, ... after the start.
void ExpectStretchesInOrder(const char* what, int count = 10)
{
    int at = 0;
    for (int k = 0; k < count; ++k) {
        int due = 100 + 200 * k;
        RunMs(due - at);
        at = due;
        EXPECT_EQ(ShownStretch(), k) << what << " at " << due << " ms";
    }
}
}  // namespace

struct FormatCase {
    const char* file;
    bool sound;
};

class FormatTest : public MovieTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, PicturesAppearAtTheirTimesAndTheSoundIsDecoded)
{
    const FormatCase& c = GetParam();
    PlayFixture(c.file);
    ASSERT_TRUE(movie_playing()) << g_lastScriptError;
    MovieInfo info = movie_info();
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.sound, c.sound);
    ExpectStretchesInOrder(c.file);
    if (c.sound) {
        EXPECT_GT(movie_info().soundWritten, 1.5) << "the sound reached the device buffer";
    }
    EXPECT_GE(RunUntilEnd(1000), 0) << "ends by itself";
    EXPECT_EQ(ShownStretch(), 9) << "the last picture stays until movie_stop";
    EXPECT_TRUE(g_lastScriptError.empty()) << g_lastScriptError;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest,
                         ::testing::Values(FormatCase{"h264_aac.mp4", true}, FormatCase{"mpeg1_mp3.mpg", true},
                                           FormatCase{"mpeg2_pcm.avi", true}, FormatCase{"vp8_vorbis.webm", true},
                                           FormatCase{"vp9_vorbis.webm", true}, FormatCase{"theora_vorbis.ogv", true},
                                           FormatCase{"silent.mp4", false}),
                         [](const ::testing::TestParamInfo<FormatCase>& i) {
                             std::string n = i.param.file;
                             for (char& ch : n) if (ch == '.') ch = '_';
                             return n;
                         });
