// audio_internal.h -- what the mixer (audio.cpp) and the SDL device (audio_sdl.cpp) share.
#pragma once
#include "platform/platform.h"
#include <string>

// Opens the SDL audio device (paused) in the first output format it accepts; false with the
// reason when none. Start unpauses it once the mixer is ready; Close stops and closes it.
bool PlatAudioSdlOpen(PlatAudioFormat* got, std::string& why);
void PlatAudioSdlStart();
void PlatAudioSdlClose();
int PlatAudioSdlPeriod();   // output frames per device callback
