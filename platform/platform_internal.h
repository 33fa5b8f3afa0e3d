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
void PlatBoxWaiting(bool waiting);   // a box waits for the person: a termination signal ends at once
// The overlay of the menus (overlay.cpp) draws with the window's renderer.
struct SDL_Renderer;
SDL_Renderer* PlatSdlRenderer();    // null without a window
void PlatOverlayDraw();             // between the picture and showing the frame
void PlatOverlayRelease();          // before the renderer goes (its textures with it)
bool PlatOverlayWantsFull();        // the overlay covers the picture: no partial presents
// The clock's worker sleepers (clock_sleep.cpp): a tick wakes those whose time has come and
// waits until they sleep again; a change of the clock step wakes all of them.
void PlatClockTicked();
void PlatClockModeChanged();
