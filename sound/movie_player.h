// movie_player.h -- one movie file being played: the FFmpeg side of the movies (movie.cpp
// holds the script-level state around it).
#pragma once
#include <cstdio>
#include <string>

struct MoviePlayer;

// Where a movie's bytes are: a file, or an archive entry (the stream is positioned at the
// entry's first byte and `size` bytes belong to it). The player owns and closes the stream.
struct MovieSource {
    FILE* file = nullptr;
    unsigned long long size = 0;
    std::string where;   // for reports and inspection
};

// What went wrong, for the script error (Shift-JIS) and for stderr (English).
struct MovieProblem {
    std::string sjis, english;
};

// Opens the container and its decoders; null with the problem when the movie cannot play.
MoviePlayer* MoviePlayerOpen(MovieSource source, MovieProblem& why);
// Plays from `fromMs` to `toMs` (-1: the end), looping at the end when `loop`; the picture lands
// in the window's movie picture, the sound in a new device buffer at `volume` (0..1000).
bool MoviePlayerStart(MoviePlayer* p, long long fromMs, long long toMs, bool loop, int volume, MovieProblem& why);
// Ends the decoder thread and frees everything.
void MoviePlayerClose(MoviePlayer* p);
// Main thread, every pass: shows the picture due; true while the movie plays.
bool MoviePlayerStep(MoviePlayer* p);
bool MoviePlayerPlaying(MoviePlayer* p);
// Ends the decoder thread only (the program is ending).
void MoviePlayerHalt(MoviePlayer* p);
// The sound buffer went with the device (another movie's stop-sound): a new one takes over.
void MoviePlayerEnsureSound(MoviePlayer* p, int volume);

struct MovieInfo;
// The movie's own part of movie_info (picture, sound, counts, clock).
void MoviePlayerInspect(MoviePlayer* p, MovieInfo& out);
extern int g_movieSteppedWaitMs;
