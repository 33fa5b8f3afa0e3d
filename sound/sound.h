// sound.h -- music, voices and sound effects: audio streams fed by the service thread, and
// the slots and channels the script sound functions play them in.
//
// A stream is one playing file (or a first file and a loop file): the script side creates
// it and posts requests by stream id (volume, fade, pan, pause, stop, follow-up files); the
// audio service thread opens it, decodes it piece by piece into its own device buffer and
// applies the requests on its next pass. WAV (PCM, Microsoft ADPCM) and Ogg Vorbis files are
// read straight from the file that holds them (a loose file or an archive entry).
//
// Volumes are 0..1000 (1000 = full). Ids are > 0 and never reused; every operation ignores
// id 0 and ids of streams that are gone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// ---- start and stop (the host) -------------------------------------------------------------
// The device the next audio_init opens: PLAT_AUDIO_SDL, PLAT_AUDIO_NULL (play cursors follow
// the engine clock) or PLAT_AUDIO_MANUAL (tests). Default: SDL; null when headless or under a
// clock step (a real device cannot follow a clock that runs apart from real time).
void sound_set_device(int device);
// Start-up: opens the device and runs the sound reset, which starts the service thread.
void sound_startup();
// Shutdown: every stream stops, the service thread ends, the device closes.
void sound_shutdown();

// ---- audio streams (script thread) ---------------------------------------------------------
// Opens the device once; later calls return at once. When no device opens, the warning box
// is shown once per run and sound goes on through the null device: nothing is heard but
// statuses, ends and fades follow the clock.
void audio_init();
// Releases every buffer and the device (before a movie); the next stream request opens it again.
void audio_release_device();
bool audio_ready();

int32_t stream_start(const char* file, int volume, bool loop);
// file plays once, then loopFile (when given) plays; loop repeats the last file played.
int32_t stream_start_pair(const char* file, const char* loopFile, int volume, bool loop);
// Queues follow-up files that take over when the current file (or loop file) ends.
void stream_replace(int32_t id, const char* file, const char* loopFile, bool loop);
void stream_set_volume(int32_t id, int volume);
void stream_fade(int32_t id, int target, int timeMs);
void stream_fadeout(int32_t id, int target, int timeMs);   // ends the stream when done
void stream_stop(int32_t id);
int stream_status(int32_t id);        // 0 absent or stopping, -1 reached its end, 1 playing
void stream_clear_ended(int32_t id);
void stream_pause(int32_t id);
void stream_resume(int32_t id);
void stream_set_pan(int32_t id, int pan);                  // -10000 .. 10000
void stream_set_frequency(int32_t id, int hertz);          // 0 = the file's own rate
void next_stream_fast();              // the next stream created plays at double speed (mono voices)
void next_stream_pan(int pan);        // the next stream created starts with this pan
// Stops every stream and waits until they are gone; starts the service thread first.
void stream_stop_all();

// Volume 0..reference in hundredths of a decibel (-10000 .. 0).
int32_t VolumeToDb(int volume, int reference);

// The service thread shows "file not found" reports through the main thread: the stream
// operations show pending ones; the host's message pump may call this too.
void sound_show_pending_reports();

// ---- the script side: slots, channels, settings ------------------------------------------------
// The user's sound preferences (the volume and voice settings). The host loads them at
// start-up (sound_load_prefs reads the registry values with their settings-file defaults) and
// calls sound_prefs_changed after a settings dialog changed them.
struct SoundPrefs {
    int musicVolume = 650, voiceVolume = 1000, soundVolume = 650;
    bool playMusic = true, playSound = true;
    bool talkMale = true, talkFemale = true;
    bool fastVoice = false;           // debug option: voices at double speed
    bool reportMissing = false;       // debug option: missing sounds as script errors
    bool logMissing = true;           // debug option: missing sounds in the debug log
    int voiceSkipDefault = 0;         // VOICESKIPDEF
};
extern SoundPrefs g_soundPrefs;
void sound_load_prefs();
// Re-applies the user volumes to the music, the voice and the four sound slots.
void sound_prefs_changed();
// After the voice, volume and settings dialogs: restarts music that has a name but no stream,
// and stops the sound slots when sound is now off.
void sound_after_settings_dialog();

// The skip state as the sound functions see it. Defaults come from the frame loop: skip mode
// while skipping is on (not auto-advance), instant skip while skipping without drawing.
struct SoundSkipHooks {
    bool (*skipMode)();
    bool (*instantSkip)();
};
extern SoundSkipHooks g_soundSkip;

// The "v" console command: the voice built-in hands "v<loop digit><file>" to the message
// console, which records it in the history and plays it with its one-shot voice options.
// Default (no console): the voice starts at once as that command would start it.
extern void (*g_voiceCommandHook)(const char* command);

// Voice start as the console's "v" command runs it. direct: from a control instruction or
// voice_direct (the user's male/female switches do not apply).
void sound_voice_start(const char* file, bool loop, bool direct, bool male, bool skip);
// The console's one-shot voice options: read them, then they are reset (male to 0, skip to
// VOICESKIPDEF).
void sound_take_voice_options(bool* male, bool* skip);
void sound_reset_voice_options();

// Sound reset: stops every stream and forgets every slot, unless keep-once was set (then only
// that is cleared). Runs at start-up, when the script system stops or restarts, before movies.
void sound_reset();
void sound_keep_once();

// The sound built-ins' rows in the dispatcher's table (host start-up, tests).
void sound_install_builtins();

// ---- save and load -------------------------------------------------------------------------
// The sound part of a save file: 1776 bytes (music names 256 + 256, four looping sound
// slots 128 + 128 each, then the volumes and the music loop flag at their offsets).
constexpr size_t kSoundStateSize = 1776;
void sound_save_state(uint8_t* out);          // fills kSoundStateSize bytes
void sound_restore_state(const uint8_t* in);  // restarts the saved music and looping sounds

// The voice settings dialog's lists (registered by the scripts).
const std::string& sound_voice_setup_name(int index);    // 0..29
const std::string& sound_voice_setup_label(int index);   // 0..14
