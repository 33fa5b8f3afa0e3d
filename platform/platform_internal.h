// platform_internal.h -- what the platform back-ends share among themselves.
#pragma once
#include "platform/platform.h"
#include <vector>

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
// The movie picture (movie_picture.cpp): drawn by each present over the game picture, under
// the menus' overlay, with the renderer or into the window surface; forgotten before they go.
struct SDL_Surface;
struct SDL_Rect;
struct SDL_Window;
SDL_Window* PlatSdlWindow();
bool PlatSurfaceMode();
void PlatMovieRender(SDL_Renderer* r, const PlatFrame& f);
// Surface mode: sent (the partial present's rectangles; null for a whole present) gains the
// movie's rectangle when the picture changed or a sent rectangle drew over it.
void PlatMovieBlit(SDL_Surface* ws, const PlatFrame& f, std::vector<SDL_Rect>* sent);
void PlatMovieDisplayGone();
