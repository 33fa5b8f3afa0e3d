// builtins.cpp -- the script sound functions: music, voice, the four sound slots, the voice
// and sound channels, waiting for a sound, and the voice settings lists.
#include "sound/slots.h"
#include "sound/sound.h"
#include "services/config.h"
#include "vm/frameloop.h"
#include "vm/thread.h"
#include "vm/vm.h"
#include <cstdio>

namespace {
// Turns script calls into operations on sound streams and keeps the shared state in g_slots in
// step with them. A function reads its arguments from the VM, finds the music, voice, slot or
// channel entry, passes that entry's stream id to the stream layer, and pushes one result. Volumes
// are held in script units and converted by StreamVolume only on the way to a stream. Stops and
// fadeouts must use the id before clearing it. Waits push nothing while they block: the function
// runs again later, with the frame's wakeTime carrying the state between passes.
constexpr int64_t kFarApart = 43200000;

const char* Str(int i) { return BiStr(i); }
int OptInt(int argc, int i, int def) { return argc > i ? BiInt(i) : def; }
bool SkipMode() { return g_soundSkip.skipMode(); }
int FadeTime(int t) { return SkipMode() ? 0 : t; }

// The clock may wrap: 4294967286 + 10 gives 0, which is stored as 1, so the thread wakes a
// millisecond late instead of appearing not to wait at all.
int32_t WakeValue(uint32_t t)
{
    int32_t w = static_cast<int32_t>(t);
    return w == 0 || w == -1 ? 1 : w;   // 0 and -1 are the wake time's special values
}

// Waiting for a sound: in skip mode the sound stops and the wait ends; while it plays the
// thread looks again in 10 ms; a looping sound that has reached its end counts as done.
void WaitOn(int32_t& id)
{
    // Termination alone ends the wait but leaves the sound playing with its id intact. Only skip
    // mode stops it and clears the caller's id, which is why the id comes in by reference.
    if (SkipMode() || g_thread->termination != 0) {
        if (SkipMode()) { stream_stop(id); id = 0; }
        g_frame->wakeTime = 0;
        vm_push_int(0);
        return;
    }
    if (stream_status(id) == 1) {
        // No result is pushed on this path; the pass that finally ends the wait pushes it.
        g_frame->wakeTime = WakeValue(g_frameTime + 10);
        BiBlock();
        return;
    }
    // A wakeTime of 0 means "no wait begun", so it must be restored before returning or the next
    // wait in this frame would take the old time for its own.
    g_frame->wakeTime = 0;
    vm_push_int(0);
}

void Done() { vm_push_int(0); }

// The volume of the playing sound (it becomes the one in effect), or of the next start.
void VolumeOrNext(int32_t id, int& current, int& next, int v, SoundKind kind)
{
    // Any nonzero status counts as a sound here, not just 1 (playing). When one exists, next is
    // left alone, so the change does not carry over to the following start.
    if (stream_status(id) != 0) { current = v; stream_set_volume(id, StreamVolume(v, kind)); }
    else next = v;
}
}  // namespace

// ---- music --------------------------------------------------------------------------------------------
void bi_music(int argc) { MusicStart(Str(0), "", OptInt(argc, 1, 1)); Done(); }
// The two-file form takes no loop argument and always passes 1.
void bi_music_pair(int) { MusicStart(Str(0), Str(1), 1); Done(); }

static void MusicReplace(const char* file, const char* loopFile, int loop)
{
    MusicSlot& m = g_slots.music;
    std::string first, second;
    // Both names are resolved before the slot is touched, so a missing file leaves the current
    // music and its record unchanged. An empty loopFile is not looked up and leaves second empty.
    if (!ResolveSoundName(file, first) || (*loopFile && !ResolveSoundName(loopFile, second))) {
        ReportMissing("music_replace", file);
        return;
    }
    m.name = first;
    m.name2 = second;
    m.loop = loop;
    // During an instant skip only the record changes, so a later remember or restore still sees
    // the music the script asked for.
    if (!g_soundSkip.instantSkip()) stream_replace(m.id, first.c_str(), second.c_str(), loop != 0);
}
void bi_music_replace(int argc) { MusicReplace(Str(0), "", OptInt(argc, 1, 1)); Done(); }
void bi_music_replace_pair(int) { MusicReplace(Str(0), Str(1), 1); Done(); }
void bi_music_stop(int) { MusicStop(); Done(); }

void bi_music_vol(int)
{
    MusicSlot& m = g_slots.music;
    VolumeOrNext(m.id, m.current, m.next, BiInt(0), SOUND_MUSIC);
    Done();
}

void bi_music_fade(int)
{
    MusicSlot& m = g_slots.music;
    // The target is recorded at once, before the fade has reached it.
    m.current = BiInt(0);
    stream_fade(m.id, StreamVolume(m.current, SOUND_MUSIC), BiInt(1));
    Done();
}

static void MusicFadeout(int time)
{
    MusicSlot& m = g_slots.music;
    // The fade needs the id, so it comes before the slot is emptied. From then on the slot counts
    // as having no music, and the next start begins from volume 1000.
    stream_fadeout(m.id, 0, time);
    m.id = 0;
    m.current = 0;
    m.next = 1000;
    m.name.clear();
    m.name2.clear();
}
void bi_music_fadeout(int) { MusicFadeout(FadeTime(BiInt(0))); Done(); }

void bi_music_fadeout_wait(int)
{
    // The first pass starts the fade and sets the wake time. With time 500 at frame time 10000 it
    // stores 10500; a pass at 10400 finds 100 ms left and blocks again, and one at 10500 finds 0
    // and finishes. The clock is used because MusicFadeout has already dropped the stream id.
    if (g_frame->wakeTime == 0) {
        int time = BiInt(0);
        if (time > 0 && !SkipMode()) {
            MusicFadeout(time);
            g_frame->wakeTime = WakeValue(g_frameTime + static_cast<uint32_t>(time));
            BiBlock();
            return;
        }
        MusicFadeout(0);
        Done();
        return;
    }
    // Subtracting as unsigned and then reading the result as signed survives the clock wrapping:
    // wake time 5 seen at 4294967290 is 11 ms ahead.
    int64_t ahead = static_cast<int32_t>(static_cast<uint32_t>(g_frame->wakeTime) - g_frameTime);
    // A distance above kFarApart, 12 hours in milliseconds, is not treated as a real wait and ends
    // it, as does termination of the thread.
    if (ahead > 0 && ahead < kFarApart + 1 && g_thread->termination == 0) { BiBlock(); return; }
    g_frame->wakeTime = 0;
    Done();
}

void bi_music_stat(int) { vm_push_int(stream_status(g_slots.music.id)); }
void bi_music_wait(int) { WaitOn(g_slots.music.id); }
void bi_music_pause(int) { stream_pause(g_slots.music.id); Done(); }
void bi_music_resume(int) { stream_resume(g_slots.music.id); Done(); }
void bi_music_freq(int) { stream_set_frequency(g_slots.music.id, BiInt(0)); Done(); }
void bi_music_clear_ended(int) { stream_clear_ended(g_slots.music.id); Done(); }

// Saves the names and loop value, but neither volume nor position. A restore does not use the
// record up, so it can be restored repeatedly.
void bi_music_remember(int)
{
    MusicSlot& m = g_slots.music;
    m.rememberedName = m.name;
    m.rememberedName2 = m.name2;
    m.rememberedLoop = m.loop;
    Done();
}

void bi_music_restore(int)
{
    MusicSlot& m = g_slots.music;
    // Music that already matches in both names and loop value plays on without a restart.
    bool same = SameName(m.rememberedName, m.name) && SameName(m.rememberedName2, m.name2) && m.rememberedLoop == m.loop;
    if (!same) {
        // The copies keep the pointers given to MusicStart from pointing into the slot, whose
        // fields a start may rewrite.
        std::string a = m.rememberedName, b = m.rememberedName2;
        if (a.empty()) MusicStop();
        else MusicStart(a.c_str(), b.c_str(), m.rememberedLoop);
    }
    Done();
}

// ---- voice ---------------------------------------------------------------------------------------------
void bi_voice(int argc)
{
    const char* file = Str(0);
    // Recorded before the voice is requested, so voice_get_fn returns the name asked for whether
    // or not it plays.
    g_slots.voice.lastName = file;
    char command[300];
    // Any nonzero second argument becomes the digit 1: file "a01" with 7 gives "v1a01", and
    // without the argument "v0a01". A command over 299 bytes is cut to fit.
    std::snprintf(command, sizeof command, "v%01d%s", OptInt(argc, 1, 0) ? 1 : 0, file);
    g_voiceCommandHook(command);
    Done();
}

// Starts the voice without going through g_voiceCommandHook.
void bi_voice_direct(int argc)
{
    g_slots.voice.lastName = Str(0);
    sound_voice_start(Str(0), OptInt(argc, 1, 0) != 0, true, false, false);
    Done();
}

void bi_voice_stop(int)
{
    VoiceSlot& v = g_slots.voice;
    stream_stop(v.id);
    v.id = 0;
    v.next = 1000;
    Done();
}

void bi_voice_vol(int)
{
    VoiceSlot& v = g_slots.voice;
    VolumeOrNext(v.id, v.current, v.next, BiInt(0), SOUND_VOICE);
    Done();
}

void bi_voice_pan(int)
{
    VoiceSlot& v = g_slots.voice;
    // A sounding voice takes the pan directly and nothing is stored. Otherwise it is kept, with
    // panSet telling a stored 0 from no pan at all.
    if (stream_status(v.id) != 0) stream_set_pan(v.id, BiInt(0));
    else { v.pan = BiInt(0); v.panSet = true; }
    Done();
}

void bi_voice_fade(int) { stream_fade(g_slots.voice.id, StreamVolume(BiInt(0), SOUND_VOICE), BiInt(1)); Done(); }

void bi_voice_fadeout(int)
{
    VoiceSlot& v = g_slots.voice;
    stream_fadeout(v.id, 0, FadeTime(BiInt(0)));
    v.id = 0;
    v.current = 0;
    v.next = 1000;
    Done();
}

void bi_voice_stat(int) { vm_push_int(stream_status(g_slots.voice.id)); }
void bi_voice_wait(int) { WaitOn(g_slots.voice.id); }
void bi_voice_get_fn(int) { vm_push_string(g_slots.voice.lastName.c_str()); }
void bi_voice_male_next(int) { g_slots.voice.male = true; Done(); }
void bi_voice_skip_next(int) { g_slots.voice.skip = true; Done(); }

// ---- the four sound slots ----------------------------------------------------------------------------------
namespace {
void SlotVol(int i, int v)
{
    SoundSlot& s = g_slots.sound[i];
    if (i == 0) {
        // The first slot's volume always becomes the next one and goes to the playing sound too.
        s.next = v;
        stream_set_volume(s.id, StreamVolume(v, SOUND_EFFECT));
        return;
    }
    VolumeOrNext(s.id, s.current, s.next, v, SOUND_EFFECT);
}

// Unlike the voice pan, this is stored even while a sound plays, so it remains in the slot
// afterwards.
void SlotPan(int i, int pan)
{
    SoundSlot& s = g_slots.sound[i];
    s.pan = pan;
    s.panSet = true;
    stream_set_pan(s.id, pan);
}

void SlotFade(int i, int v, int time)
{
    SoundSlot& s = g_slots.sound[i];
    // The fade target also becomes the next volume: after a fade to 300, next is 300 until
    // something else sets it.
    s.next = v;
    stream_fade(s.id, StreamVolume(v, SOUND_EFFECT), time);
}

void SlotFadeout(int i, int time)
{
    SoundSlot& s = g_slots.sound[i];
    // FadeTime is applied here, so callers pass the script's time unchanged; in skip mode it
    // becomes 0.
    stream_fadeout(s.id, 0, FadeTime(time));
    s.id = 0;
    s.next = 1000;
}

void SlotStop(int i)
{
    SoundSlot& s = g_slots.sound[i];
    stream_stop(s.id);
    s.id = 0;
    s.next = 1000;
}

void SlotFileName(int i)
{
    const SoundSlot& s = g_slots.sound[i];
    // Only a playing sound (status 1) yields its name; SlotLoop below accepts any nonzero status.
    vm_push_string(stream_status(s.id) == 1 ? s.name.c_str() : "");
}

void SlotLoop(int i)
{
    const SoundSlot& s = g_slots.sound[i];
    vm_push_int(stream_status(s.id) != 0 ? s.loop : 0);
}
}  // namespace

#define VELKIN_SOUND_SLOT(P, I)                                                                     \
    void bi_##P(int argc) { SoundStart(I, Str(0), "", OptInt(argc, 1, 0)); Done(); }                 \
    void bi_##P##_pair(int) { SoundStart(I, Str(0), Str(1), 1); Done(); }                            \
    void bi_##P##_stop(int) { SlotStop(I); Done(); }                                                 \
    void bi_##P##_vol(int) { SlotVol(I, BiInt(0)); Done(); }                                         \
    void bi_##P##_pan(int) { SlotPan(I, BiInt(0)); Done(); }                                         \
    void bi_##P##_fade(int) { SlotFade(I, BiInt(0), BiInt(1)); Done(); }                             \
    void bi_##P##_fadeout(int) { SlotFadeout(I, BiInt(0)); Done(); }                                 \
    void bi_##P##_stat(int) { vm_push_int(stream_status(g_slots.sound[I].id)); }                     \
    void bi_##P##_wait(int) { WaitOn(g_slots.sound[I].id); }                                         \
    void bi_##P##_get_fn(int) { SlotFileName(I); }                                                   \
    void bi_##P##_loop(int) { SlotLoop(I); }
// Script numbering is one ahead of the index: sound2 uses entry 1. Index 0 gets the separate
// volume rule in SlotVol.
VELKIN_SOUND_SLOT(sound, 0)
VELKIN_SOUND_SLOT(sound2, 1)
VELKIN_SOUND_SLOT(sound3, 2)
VELKIN_SOUND_SLOT(sound4, 3)
#undef VELKIN_SOUND_SLOT

// ---- channels ------------------------------------------------------------------------------------------------
namespace {
// Returns a reference, so changes made through it reach g_slots.
ChannelGroup& Group(bool voice) { return voice ? g_slots.voiceCh : g_slots.soundCh; }
SoundKind Kind(bool voice) { return voice ? SOUND_VOICE : SOUND_EFFECT; }

void ChStop(bool voice, const char* who)
{
    int ch = BiInt(0);
    // ChannelOk must pass before ch is used as an index. A refused channel changes nothing, and
    // the script still gets its 0.
    if (ChannelOk(who, ch)) {
        ChannelGroup& g = Group(voice);
        stream_stop(g.ch[ch].id);
        g.ch[ch].id = 0;
        // The next volume belongs to the whole group, so stopping one channel resets it for the
        // others' next starts as well.
        g.next = 1000;
    }
    Done();
}

void ChVol(bool voice, const char* who)
{
    int ch = BiInt(0);
    if (ChannelOk(who, ch)) {
        ChannelGroup& g = Group(voice);
        // Stored for the group even while this channel plays: sound_ch_vol with channel 2 and 400
        // makes 400 the group's next volume and also sends it to channel 2.
        g.next = BiInt(1);
        stream_set_volume(g.ch[ch].id, StreamVolume(BiInt(1), Kind(voice)));
    }
    Done();
}

void ChFade(bool voice, const char* who)
{
    int ch = BiInt(0);
    if (ChannelOk(who, ch)) stream_fade(Group(voice).ch[ch].id, StreamVolume(BiInt(1), Kind(voice)), BiInt(2));
    Done();
}

void ChFadeout(bool voice, const char* who)
{
    int ch = BiInt(0);
    if (ChannelOk(who, ch)) {
        ChannelGroup& g = Group(voice);
        stream_fadeout(g.ch[ch].id, 0, FadeTime(BiInt(1)));
        g.ch[ch].id = 0;
        g.next = 1000;
    }
    Done();
}

void ChStat(bool voice, const char* who)
{
    int ch = BiInt(0);
    // A refused channel reads the same as one with no sound.
    vm_push_int(ChannelOk(who, ch) ? stream_status(Group(voice).ch[ch].id) : 0);
}

void ChWait(bool voice, const char* who)
{
    int ch = BiInt(0);
    if (!ChannelOk(who, ch)) { Done(); return; }
    // WaitOn pushes the result or blocks, so a Done() here would push a second value.
    WaitOn(Group(voice).ch[ch].id);
}

void ChFileName(bool voice, const char* who)
{
    int ch = BiInt(0);
    // The name is returned whatever the stream status, unlike SlotFileName.
    vm_push_string(ChannelOk(who, ch) ? Group(voice).ch[ch].name.c_str() : "");
}
}  // namespace

void bi_voice_ch(int argc)
{
    int ch = BiInt(0);
    if (ChannelOk("voice_ch", ch)) ChannelStart(true, ch, Str(1), OptInt(argc, 2, 0));
    Done();
}
void bi_voice_ch_stop(int) { ChStop(true, "voice_ch_stop"); }
void bi_voice_ch_vol(int) { ChVol(true, "voice_ch_vol"); }
void bi_voice_ch_pan(int)
{
    int ch = BiInt(0);
    if (ChannelOk("voice_ch_pan", ch)) {
        Channel& c = g_slots.voiceCh.ch[ch];
        // A voice channel keeps its own pan, and only when it has no sound to apply it to.
        if (stream_status(c.id) != 0) stream_set_pan(c.id, BiInt(1));
        else c.pan = BiInt(1);
    }
    Done();
}
void bi_voice_ch_fade(int) { ChFade(true, "voice_ch_fade"); }
void bi_voice_ch_fadeout(int) { ChFadeout(true, "voice_ch_fadeout"); }
void bi_voice_ch_stat(int) { ChStat(true, "voice_ch_stat"); }
void bi_voice_ch_wait(int) { ChWait(true, "voice_ch_wait"); }
void bi_voice_ch_get_fn(int) { ChFileName(true, "voice_ch_get_fn"); }

void bi_sound_ch(int argc)
{
    int ch = BiInt(0);
    if (ChannelOk("sound_ch", ch)) ChannelStart(false, ch, Str(1), OptInt(argc, 2, 0));
    Done();
}
void bi_sound_ch_stop(int) { ChStop(false, "sound_ch_stop"); }
void bi_sound_ch_vol(int) { ChVol(false, "sound_ch_vol"); }
void bi_sound_ch_pan(int)
{
    int ch = BiInt(0);
    if (ChannelOk("sound_ch_pan", ch)) {
        // Sound channels share one pan: setting it for one channel changes the stored value for
        // the group, though only that channel's stream is adjusted now.
        g_slots.soundCh.sharedPan = BiInt(1);
        stream_set_pan(g_slots.soundCh.ch[ch].id, BiInt(1));
    }
    Done();
}
void bi_sound_ch_fade(int) { ChFade(false, "sound_ch_fade"); }
void bi_sound_ch_fadeout(int) { ChFadeout(false, "sound_ch_fadeout"); }
void bi_sound_ch_stat(int) { ChStat(false, "sound_ch_stat"); }
void bi_sound_ch_wait(int) { ChWait(false, "sound_ch_wait"); }
void bi_sound_ch_get_fn(int) { ChFileName(false, "sound_ch_get_fn"); }

// ---- other ---------------------------------------------------------------------------------------------------
void bi_sound_keep_once(int) { sound_keep_once(); Done(); }

// Every argument that is a string adds one entry, a string array adds each element.
static void StoreList(int argc, std::string* list, int max)
{
    // Clearing everything first keeps entries of a longer, earlier list from surviving a shorter
    // one.
    for (int i = 0; i < max; ++i) list[i].clear();
    int n = 0;
    auto add = [&](const char* text) {
        if (n >= max) return;
        list[n] = text;
        if (list[n].size() > 127) list[n].resize(127);   // 128 bytes each
        ++n;
    };
    for (int i = 0; i < argc; ++i) {
        // Arguments of other types are passed over without using up a place in the list.
        const Value& v = BiArg(i);
        if (v.type == VT_STRING) add(StrText(v.payload));
        else if (v.type == VT_STRING_ARRAY && v.payload) {
            const ArrayBlock* a = ArrBlock(v.payload);
            // The element count is the product of three dimensions, for example 2 x 3 x 1 = 6,
            // widened to 64 bits before multiplying so that it does not overflow an int.
            int64_t count = static_cast<int64_t>(a->a) * a->b * a->c;
            for (int64_t k = 0; k < count && n < max; ++k) add(StrText(a->elem[k]));
        }
    }
}
void bi_voice_setup_names(int argc) { StoreList(argc, g_slots.setupNames, kVoiceSetupNames); Done(); }
void bi_voice_setup_labels(int argc) { StoreList(argc, g_slots.setupLabels, kVoiceSetupLabels); Done(); }

void bi_voice_setup_level(int)
{
    int index = BiInt(0);
    // The index is held within 0 to 29, so 35 reads "VoiceSetupLvl29" and -3 reads
    // "VoiceSetupLvl0".
    index = index < 0 ? 0 : index > 29 ? 29 : index;
    // With talkFemale off the level is 0 and the registry is not read; otherwise a missing value
    // gives 1000.
    if (!g_soundPrefs.talkFemale) { vm_push_int(0); return; }
    char key[32];
    std::snprintf(key, sizeof key, "VoiceSetupLvl%d", index);
    vm_push_int(reg_read_int(key, 1000));
}
