// movie.cpp -- the movie built-ins and the state around the one movie: the players, the crash
// flag, the rectangle and the hide counter, the volume for the next movie, the file search,
// the stop and the wait.
#include "sound/movie.h"
#include "sound/movie_player.h"
#include "sound/sound.h"
#include "services/config.h"
#include "storage/storage.h"
#include "platform/platform.h"
#include "vm/frameloop.h"
#include "vm/thread.h"
#include "vm/vm.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
void NoPump() {}
void NoActive(bool) {}
void NoAfterWait() {}

constexpr const char* kCrashFlag = "AbnormalMovieTerminateFlg";

struct MovieState {
    int method = 2;
    MoviePlayer* player = nullptr;  // the movie, at most one
    int madeBy = 0;                 // the player that made it (1 or 2)
    std::string where;              // where it was found
    int x = 0, y = 0, w = 0, h = 0; // the rectangle, game pixels
    int hide = 0;                   // nested hide requests
    int volume = 1000;              // for the next movie
    bool flagHeld = false;          // this run's playback has set the crash flag
} g_mv;

enum Variant { PLAY, PLAY_LOOP, PLAY_RANGE };
const char* const kNames[] = {"movie_play", "movie_play_loop", "movie_play_range"};

// The crash flag brackets every playback: set before a movie starts, cleared when no movie
// plays any more. A flag this run did not set comes from a run that ended inside a movie.
bool FlagFromElsewhere() { return !g_mv.flagHeld && reg_read_int(kCrashFlag, 0) != 0; }
void SetFlag()
{
    if (g_mv.flagHeld) return;
    reg_write_text_flushed(kCrashFlag, "1");
    g_mv.flagHeld = true;
}
void ClearFlag()
{
    if (!g_mv.flagHeld) return;
    reg_write_text_flushed(kCrashFlag, "0");
    g_mv.flagHeld = false;
}

void Place()
{
    if (!g_mv.player) return;
    plat_movie_place({g_mv.x, g_mv.y, g_mv.w, g_mv.h}, g_mv.hide == 0);
}

// Every way out of the program (a fatal report's exit included) ends the decoder thread first.
// A run that ends through exit did not crash inside the movie: the crash flag goes too (a
// crash or a kill never gets here, and leaves it set).
void HaltAtExit()
{
    if (g_mv.player) MoviePlayerHalt(g_mv.player);
    ClearFlag();
}

void CloseMovie()
{
    if (!g_mv.player) return;
    MoviePlayerClose(g_mv.player);
    g_mv.player = nullptr;
    g_mv.madeBy = 0;
    g_mv.where.clear();
}

// The name as given (relative to the working folder), then in the "movie" folder, then through
// the resource search (folders and archives); the stream is positioned at the movie's first byte.
bool FindMovie(const char* name, MovieSource& out)
{
    if (!name || !*name) return false;
    std::string inFolder = std::string("movie\\") + name;
    for (const std::string& path : {std::string(name), inFolder}) {
        FILE* f = StorageFopenPath(path.c_str(), "rb");
        if (!f) continue;
        long long size = -1;
        if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
        if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) { std::fclose(f); continue; }
        out.file = f;
        out.size = static_cast<unsigned long long>(size);
        out.where = path;
        return true;
    }
    if (FILE* f = res_open(name, "rb")) {
        out.file = f;
        out.size = res_size(name);
        std::string path;
        out.where = res_path(name, path) ? path + ":" + name : name;
        return true;
    }
    return false;
}

// Opens the movie found and starts it; reports what keeps it from playing.
bool OpenAndStart(const char* who, const char* name, MovieSource& src, long long from, long long to, bool loop)
{
    MovieProblem why;
    std::string where = src.where;
    MoviePlayer* p = MoviePlayerOpen(src, why);
    if (p && !MoviePlayerStart(p, from, to, loop, g_mv.volume, why)) {
        MoviePlayerClose(p);
        p = nullptr;
    }
    if (!p) {
        std::fprintf(stderr, "velkin: movie %s cannot be played: %s\n", SjisToUtf8(where.c_str()).c_str(), why.english.c_str());
        ScriptError("%s : ムービーファイル[%s]を再生できません（%s）", who, name, why.sjis.c_str());
        return false;
    }
    static bool exitHandler = false;
    if (!exitHandler) { exitHandler = true; std::atexit(HaltAtExit); }
    g_mv.player = p;
    g_mv.where = where;
    Place();
    return true;
}

// The calling thread has a left-click clause armed, which a skip would take.
bool SkipDestinationArmed()
{
    if (!g_thread) return false;
    for (int k = 0; k <= g_thread->depth; ++k) {
        const CallFrame& f = g_thread->frames[k];
        if (f.pc && f.leftTarget && f.leftTarget > f.pc) return true;
    }
    return false;
}

int ArgInt(int argc, int i, int def) { return argc > i ? BiInt(i) : def; }

void PumpTwice()
{
    g_movieHost.pumpMessages();
    g_movieHost.pumpMessages();
}

// Starting a movie (all three variants).
void StartMovie(Variant v, int argc)
{
    std::string nameText = BiStr(0);
    const char* name = nameText.c_str();
    int a = v == PLAY_RANGE ? 3 : 1;
    long long from = v == PLAY_RANGE ? std::max(0, BiInt(1)) : 0;
    long long to = v == PLAY_RANGE ? std::max(0, BiInt(2)) : -1;
    int stopsound = ArgInt(argc, a, 1);
    int x = ArgInt(argc, a + 1, 0), y = ArgInt(argc, a + 2, 0);
    int w = ArgInt(argc, a + 3, setting_int("CLIENT_WIDTH", 640)), h = ArgInt(argc, a + 4, setting_int("CLIENT_HEIGHT", 480));
    // 1.-2. the crash flag
    if (FlagFromElsewhere()) return;
    SetFlag();
    // 3. skipping past a clause that a click would take: no movie
    bool skipped = v != PLAY_RANGE && g_soundSkip.skipMode() && SkipDestinationArmed();
    MovieSource src;
    if (!skipped) {
        // 4. the file
        if (!FindMovie(name, src)) {
            ScriptError("movie_play : ムービーファイル[%s]が存在しません", name);
        } else {
            // 5. the sound makes way
            if (stopsound) {
                sound_reset();
                audio_release_device();
            }
            // 6. the window knows a movie plays
            g_movieHost.setActive(true);
            PumpTwice();
            // 7. the player
            bool replaceAlways = v == PLAY_LOOP || g_mv.method == 2;
            // A movie the other player made (the player was changed meanwhile) is not one the
            // first player can play again.
            bool ownMovie = g_mv.player && g_mv.madeBy == g_mv.method;
            if (g_mv.method == 1 || (g_mv.method == 2 && v == PLAY)) {
                if (replaceAlways || !ownMovie) {
                    CloseMovie();
                    g_mv.x = x; g_mv.y = y; g_mv.w = w; g_mv.h = h;
                    OpenAndStart(kNames[v], name, src, from, to, v == PLAY_LOOP);
                    src.file = nullptr;   // the player took it
                    g_mv.madeBy = g_mv.method;
                } else if (v == PLAY_RANGE || !MoviePlayerPlaying(g_mv.player)) {
                    // The open movie plays again (from its start, or the range); the file asked
                    // for now is not opened.
                    MovieProblem why;
                    if (!MoviePlayerStart(g_mv.player, from, to, false, -1, why)) {
                        std::fprintf(stderr, "velkin: movie %s cannot be played again: %s\n", SjisToUtf8(g_mv.where.c_str()).c_str(), why.english.c_str());
                        CloseMovie();
                    }
                } else {
                    MoviePlayerEnsureSound(g_mv.player, -1);   // plays on, at its own volume
                }
            }
            g_mv.volume = 1000;
            PumpTwice();
        }
    }
    if (src.file) std::fclose(src.file);
    // 8. the flag stays set only while a movie plays
    if (!g_mv.player || !MoviePlayerPlaying(g_mv.player)) ClearFlag();
}
}  // namespace

MovieHostHooks g_movieHost = {NoPump, NoActive, NoAfterWait};
void movie_reset_host_hooks() { g_movieHost = {NoPump, NoActive, NoAfterWait}; }

void movie_set_method(int method) { g_mv.method = method; }
int movie_method() { return g_mv.method; }

void movie_frame_step()
{
    if (!g_mv.player) return;
    bool was = MoviePlayerPlaying(g_mv.player);
    bool now = MoviePlayerStep(g_mv.player);
    if (was && !now) ClearFlag();   // the movie has ended; its last picture stays until movie_stop
}

void movie_after_present() { plat_movie_present_pending(); }

bool movie_wants_frames() { return g_mv.player && MoviePlayerPlaying(g_mv.player); }

void movie_stop()
{
    CloseMovie();
    ClearFlag();
    g_movieHost.pumpMessages();
    g_movieHost.setActive(false);
    movie_after_present();   // the game picture shows where the movie was
}

void movie_release()
{
    CloseMovie();
    ClearFlag();
}

bool movie_playing() { return g_mv.player && MoviePlayerPlaying(g_mv.player); }

void movie_hide()
{
    ++g_mv.hide;
    Place();
}

void movie_show()
{
    if (g_mv.hide == 0) return;
    --g_mv.hide;
    Place();
}

int movie_hide_count() { return g_mv.hide; }

MovieInfo movie_info()
{
    MovieInfo i;
    i.volume = g_mv.volume;
    i.x = g_mv.x; i.y = g_mv.y; i.w = g_mv.w; i.h = g_mv.h;
    if (!g_mv.player) return i;
    i.exists = true;
    MoviePlayerInspect(g_mv.player, i);
    i.file = g_mv.where;
    return i;
}

void movie_set_stepped_wait(int ms) { g_movieSteppedWaitMs = ms; }

// ---- the built-ins -------------------------------------------------------------------------------------
void bi_movie_play(int argc) { StartMovie(PLAY, argc); vm_push_int(0); }
void bi_movie_play_loop(int argc) { StartMovie(PLAY_LOOP, argc); vm_push_int(0); }
void bi_movie_play_range(int argc) { StartMovie(PLAY_RANGE, argc); vm_push_int(0); }

void bi_movie_stop(int)
{
    movie_stop();
    vm_push_int(0);
}

void bi_movie_stat(int)
{
    movie_frame_step();   // the end may have come since the last pass
    vm_push_int(movie_playing() ? 1 : 0);
}

void bi_movie_vol(int)
{
    g_mv.volume = std::clamp(BiInt(0), 0, 1000);
    vm_push_int(0);
}

// While the movie plays the thread looks again in 10 ms; a skippable wait also ends on a click
// the thread has not used yet (the click is used up by it).
void bi_movie_wait(int argc)
{
    bool skippable = ArgInt(argc, 0, 1) != 0;
    ScriptThread* t = g_thread;
    bool clicked = t && (t->leftClick || t->rightClick || t->middleClick);
    bool ending = !t || t->termination != 0;
    movie_frame_step();
    if (movie_playing() && !ending && !(skippable && clicked)) {
        uint32_t wake = g_frameTime + 10;
        g_frame->wakeTime = static_cast<int32_t>(wake) == 0 || static_cast<int32_t>(wake) == -1 ? 1 : static_cast<int32_t>(wake);
        BiBlock();
        return;
    }
    if (skippable && clicked) t->leftClick = t->rightClick = t->middleClick = 0;
    g_movieHost.afterWait();
    g_frame->wakeTime = 0;
    vm_push_int(0);
}
