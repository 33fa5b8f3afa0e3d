// movie.h -- movies played over the game screen.
//
// A movie file is opened with FFmpeg; a decoder thread reads it, keeps a few decoded pictures
// in a small queue and writes its sound ahead into a ring buffer of the sound device. The
// main thread shows each picture when the sound clock reaches its time (over the game
// picture, in the window's movie rectangle) and notices the end. At most one movie exists.
//
// Two players are offered, as the user setting "MoviePlayMethod" chooses: 1 plays
// movie_play (a movie that exists is played again), movie_play_loop and movie_play_range;
// 2 plays movie_play only (each start replaces the movie); 0 plays nothing. While the crash
// flag "AbnormalMovieTerminateFlg" is set by a run that ended inside a movie, nothing plays;
// start-up then steps down to the other player (host).
#pragma once
#include <cstdint>
#include <string>

// What the window layer does for movies; the host fills it at start-up. Defaults do nothing.
struct MovieHostHooks {
    void (*pumpMessages)();        // process pending window messages
    void (*setActive)(bool on);    // the window's movie-active state
    void (*afterWait)();           // movie_wait's end: page keys' recent presses cleared, input flushed twice
};
extern MovieHostHooks g_movieHost;
void movie_reset_host_hooks();

void movie_set_method(int method);   // 0 no movies, 1 the first player, 2 the second
int movie_method();

// ---- the main thread's part of playing ----------------------------------------------------
// Every pass of the frame loop, before the screen is presented: the picture whose time has
// come is shown, the end noticed.
void movie_frame_step();
// After the presentation: the window shows the new picture even when nothing else changed.
void movie_after_present();
// A movie is playing and wants its pictures presented (the idle frame loop keeps passing).
bool movie_wants_frames();

// ---- operations other subsystems use --------------------------------------------------------
// Stops and forgets the movie (movie_stop, a load, the return to the title, the end of the
// script run, shutdown); the decoder thread has ended when it returns.
void movie_stop();
// At shutdown: the movie goes (its thread ends, the crash flag is cleared) without any window
// work, so the window keeps what it showed last.
void movie_release();
bool movie_playing();                // the playing test of movie_stat
void movie_hide();                   // nests; the picture leaves the window while above 0
void movie_show();
int movie_hide_count();

// ---- inspection (tests, benchmarks) ---------------------------------------------------------
struct MovieInfo {
    bool exists = false;       // a movie is open
    bool playing = false;
    int width = 0, height = 0; // picture size (0 for a movie without pictures)
    bool sound = false;        // plays sound
    int x = 0, y = 0, w = 0, h = 0;   // the rectangle, game pixels
    int shownFrames = 0;       // pictures shown so far
    int droppedFrames = 0;     // pictures whose time had passed before they were shown
    double clock = 0;          // seconds of the movie's time line now
    double shownTime = 0;      // time of the picture shown last
    int volume = 1000;         // the volume the next movie starts with
    int ringBuffer = 0;        // the device buffer of its sound (0 none)
    double soundLead = 0;      // seconds of sound written ahead of the play cursor
    double soundWritten = 0;   // time line at the end of the decoded sound written so far
    bool decoded = false;      // the decoder has read everything it will
    std::string file;          // where it was found (a path, or "archive:<name>")
};
MovieInfo movie_info();
// The longest wait of the main thread for the decoder under a clock step (reproducible runs
// wait until the picture due is decoded); 0 never waits.
void movie_set_stepped_wait(int ms);
