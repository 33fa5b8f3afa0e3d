// platform_internal.h -- what the platform back-ends share among themselves.
#pragma once
#include "platform/platform.h"

bool PlatQueuePop(PlatEvent* ev);     // next queued event (keyboard state updated)
void PlatQueueClear();
size_t PlatQueueSize();
void PlatSetCapsLatch(bool on);
// Both take UTF-8 text and caption.
int plat_headless_box(const char* text, const char* caption, int buttons, int icon);
int plat_sdl_box(const char* text, const char* caption, int buttons, int icon);  // -1: no SDL box
// The clock's worker sleepers (clock_sleep.cpp): a tick wakes those whose time has come and
// waits until they sleep again; a change of the clock step wakes all of them.
void PlatClockTicked();
void PlatClockModeChanged();
// The movie picture (overlay.cpp): drawn by each present over the game picture (renderer is
// the SDL_Renderer), forgotten before the renderer goes.
void* PlatSdlRenderer();
void PlatOverlayRender(void* renderer, const PlatFrame& f);
void PlatOverlayRendererGone();
