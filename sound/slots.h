// slots.h -- the state of the script sound functions (shared by slots.cpp, the built-ins and
// the tests).
#pragma once
#include <cstdint>
#include <string>

constexpr int kSoundSlots = 4;
constexpr int kSoundChannels = 20;
constexpr int kVoiceSetupNames = 30;
constexpr int kVoiceSetupLabels = 15;
constexpr size_t kNameBytes = 260;

enum SoundKind { SOUND_MUSIC, SOUND_VOICE, SOUND_EFFECT };

struct MusicSlot {
    int32_t id = 0;
    std::string name, name2;          // resolved first and loop file
    int loop = 1;
    int next = 1000, current = 1000;
    std::string rememberedName, rememberedName2;   // music_remember's copy
    int rememberedLoop = 1;
};

struct VoiceSlot {
    int32_t id = 0;
    std::string lastName;             // the last voice asked for
    int next = 1000, current = 1000;
    bool panSet = false;              // a pending pan for the next voice
    int pan = 0;
    bool male = false, skip = false;  // the console's one-shot options
};

struct SoundSlot {
    int32_t id = 0;
    std::string name, name2;
    int loop = 0;
    int next = 1000, current = 1000;
    bool panSet = false;
    int pan = 0;
};

struct Channel {
    int32_t id = 0;
    std::string name;                 // the file name as requested
    int pan = 0;                      // voice channels: pending pan
};

struct ChannelGroup {
    Channel ch[kSoundChannels];
    int next = 1000;                  // shared next volume
    int sharedPan = 0;                // sound channels: one pending pan for all
};

struct SoundSlots {
    MusicSlot music;
    VoiceSlot voice;
    SoundSlot sound[kSoundSlots];
    ChannelGroup voiceCh, soundCh;
    bool keepOnce = false;
    std::string setupNames[kVoiceSetupNames];
    std::string setupLabels[kVoiceSetupLabels];
};
extern SoundSlots g_slots;

int UserVolume(SoundKind kind);
int StreamVolume(int v, SoundKind kind);          // v x the user volume / 1000
bool SameName(const std::string& a, const std::string& b);   // without regard to case
// Base name + ".wav", else + ".ogg", whichever the resource search finds.
bool ResolveSoundName(const char* file, std::string& out);
void ReportMissing(const char* who, const char* file);
bool ChannelOk(const char* who, int ch);          // reports "who : chは0～19です"

void MusicStart(const char* file, const char* loopFile, int loop);
void MusicStop();
void SoundStart(int slot, const char* file, const char* loopFile, int loop);
const char* SoundSlotName(int slot);              // "sound", "sound2", ...
void ChannelStart(bool voice, int ch, const char* file, int loop);
