// slots.cpp -- the named slots the script sound functions play in: one music slot, one voice
// slot, four sound slots, 20 voice channels and 20 sound channels.
//
// Each slot remembers its stream id, its file names and its script volume: the *next* volume
// serves the next start (then returns to 1000), the *current* one is the volume in effect,
// re-applied when the user changes a setting. A stream's volume is always the script volume
// times the user's volume of its kind / 1000. Files are named by base name: ".wav" is tried
// first, then ".ogg".
#include "sound/slots.h"
#include "sound/sound.h"
#include "sound/stream_internal.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/base.h"
#include "storage/storage.h"
#include "vm/frameloop.h"
#include "vm/vm.h"
#include <cstdio>
#include <cstring>
#include <strings.h>   // Required for: strcasecmp

// Turns script requests for music, voices and effects into audio streams, and keeps enough state
// in g_slots to re-level, restart, save and restore them. A start resolves the file name, weighs
// the user's settings and the skip hooks, stores the new stream id and uses up the pending volume.
// Id 0 means no stream; the stream calls ignore it, so it is passed on untested. Preferences must
// be loaded before sound_startup, because the voice options take their default from them.
// Restoring a save feeds the stored values back through the ordinary start functions.
SoundPrefs g_soundPrefs;
SoundSlots g_slots;

// The disabled flag outranks everything. Skipping all or without drawing counts everywhere, while
// the held key and the read-text skip count only when g_alreadyRead is nonzero.
static bool DefaultSkipMode()
{
    if (g_skip.disabled) return false;
    if (g_skip.all || g_skip.withoutDrawing) return true;
    return (g_frameHooks.skipKeyHeld() || g_skip.readText) && g_alreadyRead != 0;
}
static bool DefaultInstantSkip() { return g_skip.withoutDrawing && !g_skip.disabled; }
// Voices are held back by skipMode, music and effects only by instantSkip, so an ordinary skip
// drops speech while the rest still starts.
SoundSkipHooks g_soundSkip = {DefaultSkipMode, DefaultInstantSkip};

// Without a console the "v" command plays the voice as the console would.
static void DirectVoiceCommand(const char* command)
{
    // "v0abc" plays abc once and "v1abc" loops it; any digit but 0 means loop. A malformed command
    // returns before the one-shot options are taken, so they remain for the next voice.
    if (!command || command[0] != 'v' || command[1] < '0' || command[1] > '9') return;
    bool male, skip;
    sound_take_voice_options(&male, &skip);
    sound_voice_start(command + 2, command[1] != '0', false, male, skip);
}
void (*g_voiceCommandHook)(const char* command) = DirectVoiceCommand;

// ---- helpers --------------------------------------------------------------------------------------
int UserVolume(SoundKind kind)
{
    switch (kind) {
    // Switched-off music gets volume 0 instead of being refused a stream, so sound_prefs_changed
    // can make it audible again where it is.
    case SOUND_MUSIC: return g_soundPrefs.playMusic ? g_soundPrefs.musicVolume : 0;
    case SOUND_VOICE: return g_soundPrefs.voiceVolume;
    default: return g_soundPrefs.soundVolume;
    }
}

// The product is formed in 64 bits so that a large script volume cannot overflow. Script volume
// 800 with a user volume of 650 gives 520; fractions are cut off.
int StreamVolume(int v, SoundKind kind) { return static_cast<int>(static_cast<int64_t>(v) * UserVolume(kind) / 1000); }

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The folder and the extension asked for are both dropped: "bgm\a.b.ogg" becomes "a.b", then
// "a.b.wav" is tried before "a.b.ogg". On failure, which includes a null or empty name, out is
// left empty.
bool ResolveSoundName(const char* file, std::string& out)
{
    out.clear();
    std::string s = file ? file : "";
    // the base name: after the last folder separator (a '\' inside a two-byte character is none)
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // In Shift-JIS the second byte of a character can equal '\', so the pair is stepped over
        // whole; otherwise the name would be cut in the middle of a character.
        if (SjisLead(c) && i + 1 < s.size()) { ++i; continue; }
        if (c == '\\' || c == '/' || c == ':') start = i + 1;
    }
    std::string base = s.substr(start);
    size_t dot = std::string::npos;
    for (size_t i = 0; i < base.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(base[i]);
        if (SjisLead(c) && i + 1 < base.size()) { ++i; continue; }
        // Overwritten at each dot, so only the last one starts the extension.
        if (c == '.') dot = i;
    }
    if (dot != std::string::npos) base.resize(dot);
    if (base.empty()) return false;
    // With the four-byte extension this makes at most 254 bytes, which fits a 256-byte music name
    // field of the save state including its terminator.
    if (base.size() > 250) base.resize(250);
    for (const char* ext : {".wav", ".ogg"}) {
        std::string name = base + ext;
        if (res_exists(name.c_str())) { out = name; return true; }
    }
    return false;
}

void ReportMissing(const char* who, const char* file)
{
    if (g_soundPrefs.reportMissing) ScriptError("%s : ファイル[%s]が存在しません", who, file ? file : "");
    else if (g_soundPrefs.logMissing) DebugLog("%s : ファイル[%s]が存在しません", who, file ? file : "");
}

// ---- preferences ------------------------------------------------------------------------------------
void sound_load_prefs()
{
    SoundPrefs& p = g_soundPrefs;
    p.musicVolume = pref_int("MusicVolume", "MUSICVOL", 650);
    p.voiceVolume = pref_int("VoiceVolume", "VOICEVOL", 1000);
    p.soundVolume = pref_int("SoundVolume", "SOUNDVOL", 650);
    p.talkMale = pref_int("TalkMale", "ISTALKMALE", 1) != 0;
    p.talkFemale = pref_int("TalkFemale", "ISTALKFEMALE", 1) != 0;
    p.playMusic = pref_int("PlayMusic", "ISPLAYMUSIC", 1) != 0;
    p.playSound = pref_int("PlaySound", "ISPLAYSOUND", 1) != 0;
    // Outside debug mode all three debug options are forced to false, whatever the registry holds.
    bool debug = IsDebugMode();
    p.fastVoice = debug && reg_read_int("FastVoicePlay", 0) != 0;
    p.reportMissing = debug && reg_read_int("ReprotNoVoice", 0) != 0;
    p.logMissing = debug && reg_read_int("LogNoVoice", 1) != 0;
    p.voiceSkipDefault = setting_int("VOICESKIPDEF", 0);
}

// Channels are left out because they store no current volume to scale again; a playing channel
// keeps the level it started with.
void sound_prefs_changed()
{
    SoundSlots& s = g_slots;
    stream_set_volume(s.music.id, StreamVolume(s.music.current, SOUND_MUSIC));
    for (SoundSlot& slot : s.sound) stream_set_volume(slot.id, StreamVolume(slot.current, SOUND_EFFECT));
    stream_set_volume(s.voice.id, StreamVolume(s.voice.current, SOUND_VOICE));
}

static bool SoundGate() { return g_soundPrefs.playSound && g_soundPrefs.soundVolume != 0; }

void sound_after_settings_dialog()
{
    SoundSlots& s = g_slots;
    // Status 0 covers music whose start was suppressed by instant skip, since its name is kept.
    // Music that reached its own end reports -1 and is not restarted.
    if (stream_status(s.music.id) == 0 && !s.music.name.empty()) {
        // MusicStart takes its volume from next, so without this line the music would come back at
        // the pending volume, usually 1000.
        s.music.next = s.music.current;
        std::string a = s.music.name, b = s.music.name2;
        MusicStart(a.c_str(), b.c_str(), s.music.loop);
    }
    if (!SoundGate())
        for (SoundSlot& slot : s.sound) { stream_stop(slot.id); slot.id = 0; }
}

// ---- music ------------------------------------------------------------------------------------------
void MusicStop()
{
    // The remembered names, the loop flag and the current volume are left alone; only the playing
    // names and the pending volume are cleared.
    MusicSlot& m = g_slots.music;
    stream_stop(m.id);
    m.id = 0;
    m.next = 1000;
    m.name.clear();
    m.name2.clear();
}

// Both names are resolved before anything is changed, so a missing file leaves the old music
// playing. An empty or null name is a stop request.
void MusicStart(const char* file, const char* loopFile, int loop)
{
    MusicSlot& m = g_slots.music;
    if (!file || !*file) { MusicStop(); return; }
    std::string first, second;
    if (!ResolveSoundName(file, first)) { ReportMissing("music", file); return; }
    if (loopFile && *loopFile && !ResolveSoundName(loopFile, second)) { ReportMissing("music", file); return; }
    if (stream_status(m.id) != 0 && SameName(first, m.name) && SameName(second, m.name2)) return;   // plays on
    m.name = first;
    m.name2 = second;
    m.loop = loop;
    stream_stop(m.id);
    m.id = 0;
    // Under instant skip no stream is made, but the names and volume are still recorded, so a save
    // or sound_after_settings_dialog can bring this music back.
    if (!g_soundSkip.instantSkip())
        m.id = stream_start_pair(first.c_str(), second.c_str(), StreamVolume(m.next, SOUND_MUSIC), loop != 0);
    m.current = m.next;
    m.next = 1000;
}

// ---- voice ------------------------------------------------------------------------------------------
void sound_voice_start(const char* file, bool loop, bool direct, bool male, bool skip)
{
    VoiceSlot& v = g_slots.voice;
    const SoundPrefs& p = g_soundPrefs;
    // direct bypasses the male/female switches and the zero-volume test, but skip still wins over
    // it.
    bool playable = !skip && (direct || ((male ? p.talkMale : p.talkFemale) && p.voiceVolume != 0));
    // Must come before the stop below, or the running voice would be cut off. Pending volume and
    // pan also stay for the next real voice.
    if (file && strcasecmp(file, "##nw##") == 0) return;   // the playing voice continues
    stream_stop(v.id);
    v.id = 0;
    std::string name;
    // The old voice is already stopped here, but the pending volume and pan are not used up.
    if (!ResolveSoundName(file, name)) { ReportMissing("voice", file); return; }
    // A looping voice starts even in skip mode; a voice that plays once is dropped.
    if (playable && (loop || !g_soundSkip.skipMode())) {
        // The next_stream calls act on the next stream created, so they must stand directly before
        // stream_start and inside this branch, or they would affect an unrelated stream.
        if (p.fastVoice) next_stream_fast();
        if (v.panSet) next_stream_pan(v.pan);
        v.id = stream_start(name.c_str(), StreamVolume(v.next, SOUND_VOICE), loop);
        if (v.panSet) stream_set_pan(v.id, v.pan);
    }
    v.panSet = false;
    v.pan = 0;
    v.current = v.next;
    v.next = 1000;
}

// The values are copied out before the reset, so each option serves one voice. Either pointer may
// be null.
void sound_take_voice_options(bool* male, bool* skip)
{
    VoiceSlot& v = g_slots.voice;
    if (male) *male = v.male;
    if (skip) *skip = v.skip;
    sound_reset_voice_options();
}

void sound_reset_voice_options()
{
    g_slots.voice.male = false;
    g_slots.voice.skip = g_soundPrefs.voiceSkipDefault != 0;
}

// ---- sound slots --------------------------------------------------------------------------------------
void SoundStart(int slot, const char* file, const char* loopFile, int loop)
{
    // slot must be 0..3, as it is not checked here. file and loopFile must not point into this
    // slot's own names, which are cleared before they are resolved.
    SoundSlot& s = g_slots.sound[slot];
    stream_stop(s.id);
    s.id = 0;
    s.loop = loop;
    s.name.clear();
    s.name2.clear();
    std::string first, second;
    if (!ResolveSoundName(file, first) || (loopFile && *loopFile && !ResolveSoundName(loopFile, second))) {
        ReportMissing(SoundSlotName(slot), file);
        return;
    }
    // Names are stored even when the gate or instant skip prevents the stream; the pending volume
    // and pan are used up in that case too.
    s.name = first;
    s.name2 = second;
    if (SoundGate() && !g_soundSkip.instantSkip()) {
        s.id = stream_start_pair(first.c_str(), second.c_str(), StreamVolume(s.next, SOUND_EFFECT), loop != 0);
        if (s.panSet) stream_set_pan(s.id, s.pan);
    }
    s.current = s.next;
    s.next = 1000;
    s.panSet = false;
    s.pan = 0;
}

const char* SoundSlotName(int slot)
{
    static const char* const names[4] = {"sound", "sound2", "sound3", "sound4"};
    // The mask keeps the index inside the table: 5 wraps to 1 and yields "sound2".
    return names[slot & 3];
}

// ---- channels -------------------------------------------------------------------------------------------
bool ChannelOk(const char* who, int ch)
{
    if (ch >= 0 && ch < kSoundChannels) return true;
    ScriptError("%s : chは0～%dです", who, kSoundChannels - 1);
    return false;
}

// ch must already have passed ChannelOk. The next volume belongs to the whole group, so a start on
// any channel uses it up, while a missing file leaves it pending.
void ChannelStart(bool voice, int ch, const char* file, int loop)
{
    ChannelGroup& g = voice ? g_slots.voiceCh : g_slots.soundCh;
    Channel& c = g.ch[ch];
    stream_stop(c.id);
    c.id = 0;
    c.name = file ? file : "";
    if (c.name.size() > kNameBytes - 1) c.name.resize(kNameBytes - 1);
    std::string name;
    if (!ResolveSoundName(file, name)) { ReportMissing(voice ? "voice_ch" : "sound_ch", file); return; }
    const SoundPrefs& p = g_soundPrefs;
    if (voice) {
        // Voice channels carry no male/female option and follow the talkFemale switch alone.
        if (p.talkFemale && p.voiceVolume != 0 && (!g_soundSkip.skipMode() || loop)) {
            next_stream_pan(c.pan);
            c.id = stream_start(name.c_str(), StreamVolume(g.next, SOUND_VOICE), loop != 0);
            stream_set_pan(c.id, c.pan);
        }
        c.pan = 0;
    } else {
        if (SoundGate() && !g_soundSkip.instantSkip()) {
            c.id = stream_start(name.c_str(), StreamVolume(g.next, SOUND_EFFECT), loop != 0);
            stream_set_pan(c.id, g.sharedPan);
        }
        g.sharedPan = 0;
    }
    g.next = 1000;
}

// ---- reset, save and load ---------------------------------------------------------------------------------
void sound_keep_once() { g_slots.keepOnce = true; }

// A set keepOnce turns exactly one reset into a no-op. Otherwise the streams are stopped first,
// while the slots still hold their ids, and then the slots return to defaults; the setup names and
// labels are not touched.
void sound_reset()
{
    if (g_slots.keepOnce) { g_slots.keepOnce = false; return; }
    stream_stop_all();
    SoundSlots& s = g_slots;
    MusicSlot remembered = s.music;   // music_remember's copy survives
    s.music = MusicSlot{};
    s.music.rememberedName = remembered.rememberedName;
    s.music.rememberedName2 = remembered.rememberedName2;
    s.music.rememberedLoop = remembered.rememberedLoop;
    // The one-shot options and the last voice name outlive the reset; sound_startup relies on
    // this, as it sets the options before resetting.
    bool male = s.voice.male, skip = s.voice.skip;
    std::string last = s.voice.lastName;
    s.voice = VoiceSlot{};
    s.voice.male = male;
    s.voice.skip = skip;
    s.voice.lastName = last;
    for (SoundSlot& slot : s.sound) slot = SoundSlot{};
    s.voiceCh = ChannelGroup{};
    s.soundCh = ChannelGroup{};
}

namespace {
// Offsets inside the sound state of a save file.
constexpr size_t kMusicName = 0, kMusicName2 = 256, kSlotNames = 512, kSlotNameBytes = 128;
// Sound slot i has its two names at 512 + 256 * i, so slot 3 ends at 1536, where the music volume
// begins. These offsets are the save format; moving one makes existing saves unreadable.
constexpr size_t kMusicVolume = 1536, kMusicLoop = 1544, kVoiceVolume = 1568, kSlotVolumes = 1672;

// Writes no terminator: the buffer must be zeroed beforehand, and at least the last byte of the
// field stays zero.
void PutText(uint8_t* out, size_t width, const std::string& s)
{
    size_t n = std::min(s.size(), width - 1);
    std::memcpy(out, s.data(), n);
}
// A field with no zero byte is cut to width - 1, so damaged data cannot make the read run past the
// field.
std::string GetText(const uint8_t* in, size_t width)
{
    size_t n = 0;
    while (n < width && in[n]) ++n;
    return std::string(reinterpret_cast<const char*>(in), n == width ? width - 1 : n);
}
// memcpy allows any alignment; the bytes are in the machine's own order.
void PutInt(uint8_t* out, int32_t v) { std::memcpy(out, &v, 4); }
int32_t GetInt(const uint8_t* in) { int32_t v; std::memcpy(&v, in, 4); return v; }
}  // namespace

void sound_save_state(uint8_t* out)
{
    std::memset(out, 0, kSoundStateSize);
    const SoundSlots& s = g_slots;
    if (!s.music.name.empty()) {
        PutText(out + kMusicName, 256, s.music.name);
        PutText(out + kMusicName2, 256, s.music.name2);
    }
    for (int i = 0; i < kSoundSlots; ++i) {
        const SoundSlot& slot = s.sound[i];
        // Only looping sounds with a live stream are saved. Music needs just a name, so it is
        // saved even when instant skip left it silent.
        if (!slot.loop || stream_status(slot.id) == 0) continue;
        PutText(out + kSlotNames + 2 * kSlotNameBytes * i, kSlotNameBytes, slot.name);
        PutText(out + kSlotNames + 2 * kSlotNameBytes * i + kSlotNameBytes, kSlotNameBytes, slot.name2);
    }
    PutInt(out + kMusicVolume, s.music.current);
    PutInt(out + kMusicLoop, s.music.loop);
    PutInt(out + kVoiceVolume, s.voice.current);
    for (int i = 0; i < kSoundSlots; ++i) PutInt(out + kSlotVolumes + 4 * i, s.sound[i].current);
}

// Each next volume is set before its start call, which moves it into current. The voice gets only
// its volume back; nothing is played for it.
void sound_restore_state(const uint8_t* in)
{
    SoundSlots& s = g_slots;
    s.music.next = GetInt(in + kMusicVolume);
    std::string name = GetText(in + kMusicName, 256), name2 = GetText(in + kMusicName2, 256);
    // An empty saved name makes this call stop the music.
    MusicStart(name.c_str(), name2.c_str(), GetInt(in + kMusicLoop));
    s.voice.current = GetInt(in + kVoiceVolume);
    for (int i = 0; i < kSoundSlots; ++i) {
        std::string a = GetText(in + kSlotNames + 2 * kSlotNameBytes * i, kSlotNameBytes);
        // An empty field means no looping sound was saved, and the slot is left as it is.
        if (a.empty()) continue;
        std::string b = GetText(in + kSlotNames + 2 * kSlotNameBytes * i + kSlotNameBytes, kSlotNameBytes);
        s.sound[i].next = GetInt(in + kSlotVolumes + 4 * i);
        s.sound[i].loop = 1;
        SoundStart(i, a.c_str(), b.c_str(), 1);
    }
}

// ---- start and stop ----------------------------------------------------------------------------------------
void sound_startup()
{
    audio_init();
    // A leftover flag would make the reset below return early, and the service thread would not be
    // started by it.
    g_slots.keepOnce = false;
    sound_reset_voice_options();
    sound_reset();
}

void sound_shutdown()
{
    // Cleared so that the reset really stops the streams. They must be gone before the service
    // thread ends, and the thread before its device is released.
    g_slots.keepOnce = false;
    sound_reset();
    StopServiceThread();
    audio_release_device();
}

// ---- voice settings lists ------------------------------------------------------------------------------------
const std::string& sound_voice_setup_name(int index)
{
    // The result is a reference, so an index out of range needs a string that outlives the call.
    static const std::string empty;
    return index >= 0 && index < kVoiceSetupNames ? g_slots.setupNames[index] : empty;
}

const std::string& sound_voice_setup_label(int index)
{
    static const std::string empty;
    return index >= 0 && index < kVoiceSetupLabels ? g_slots.setupLabels[index] : empty;
}
