// sdl.cpp -- the SDL2 back-end: window, display modes, events, presentation, message boxes,
// clipboard, cursor and game controllers. Without a window (headless runs, tests) the same
// functions keep a pretend window and report the screens set by plat_set_fake_screens.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include <SDL2/SDL.h>
#include <cstring>
#include <string>
#include <vector>

static bool g_videoUp = false;
static std::string g_lastError;
static SDL_Window* g_window = nullptr;
static SDL_Renderer* g_renderer = nullptr;
static SDL_Texture* g_texture = nullptr;
static int g_texW = 0, g_texH = 0;
static SDL_GameController* g_pads[2] = {nullptr, nullptr};

// The pretend window and screens.
static PlatRect g_fakePrimary = {0, 0, 1920, 1080};
static PlatRect g_fakeVirtual = {0, 0, 1920, 1080};
static std::vector<PlatDisplayMode> g_fakeModes = {
    {1920, 1080, 32, 60}, {1680, 1050, 32, 60}, {1600, 900, 32, 60}, {1440, 900, 32, 60}, {1280, 1024, 32, 60},
    {1280, 960, 32, 60}, {1280, 800, 32, 60}, {1280, 720, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 60}, {640, 480, 32, 60}};
static int g_fakeX = 0, g_fakeY = 0, g_fakeW = 640, g_fakeH = 480;
static bool g_fakeFull = false;
static bool g_cursorShown = true;
static int g_mouseX = 0, g_mouseY = 0;

const char* plat_last_error() { return g_lastError.c_str(); }
void* PlatSdlRenderer() { return g_renderer; }
bool plat_has_window() { return g_window != nullptr; }

bool plat_video_init()
{
    if (g_videoUp) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "0");
    // Closing the start-up progress window (the only window at that time) is not a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        g_lastError = SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to its window-less drivers; a player would see
    // nothing while the game runs, so that counts as no display unless asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && SDL_strcasecmp(asked, driver) == 0)) {
        g_lastError = "no X11 or Wayland display found";
        SDL_Quit();
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) { /* no controllers, still fine */ }
    SDL_StopTextInput();   // the input method stays off for the game window
    SDL_EventState(SDL_DROPFILE, SDL_DISABLE);   // until the scripts accept dropped files
    g_videoUp = true;
    return true;
}

void plat_video_quit()
{
    plat_progress_close();
    for (SDL_GameController*& p : g_pads) if (p) { SDL_GameControllerClose(p); p = nullptr; }
    PlatOverlayRendererGone();
    if (g_texture) SDL_DestroyTexture(g_texture);
    if (g_renderer) SDL_DestroyRenderer(g_renderer);
    if (g_window) SDL_DestroyWindow(g_window);
    g_texture = nullptr; g_renderer = nullptr; g_window = nullptr;
    g_texW = g_texH = 0;
    if (g_videoUp) SDL_Quit();
    g_videoUp = false;
}

bool plat_window_create(const char* title, int x, int y, int clientW, int clientH)
{
    g_fakeW = clientW; g_fakeH = clientH;
    g_fakeX = x == PLAT_POS_SYSTEM ? (g_fakePrimary.w - clientW) / 2 : x;
    g_fakeY = y == PLAT_POS_SYSTEM ? (g_fakePrimary.h - clientH) / 2 : y;
    if (!g_videoUp) return true;
    std::string t = SjisToUtf8(title ? title : "");
    int px = x == PLAT_POS_SYSTEM ? SDL_WINDOWPOS_UNDEFINED : x;
    int py = y == PLAT_POS_SYSTEM ? SDL_WINDOWPOS_UNDEFINED : y;
    g_window = SDL_CreateWindow(t.c_str(), px, py, clientW, clientH, SDL_WINDOW_HIDDEN);
    if (!g_window) { g_lastError = SDL_GetError(); return false; }
    PlatSetCapsLatch((SDL_GetModState() & KMOD_CAPS) != 0);   // Caps Lock as the keyboard has it now
    g_renderer = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_ACCELERATED);
    if (!g_renderer) g_renderer = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_SOFTWARE);
    if (!g_renderer) { g_lastError = SDL_GetError(); SDL_DestroyWindow(g_window); g_window = nullptr; return false; }
    return true;
}

void plat_window_set_title(const char* title)
{
    if (g_window) SDL_SetWindowTitle(g_window, SjisToUtf8(title ? title : "").c_str());
}

void plat_window_set_client_size(int w, int h)
{
    g_fakeW = w; g_fakeH = h;
    if (g_window) SDL_SetWindowSize(g_window, w, h);
}

void plat_window_client_size(int* w, int* h)
{
    if (g_window) SDL_GetWindowSize(g_window, w, h);
    else { *w = g_fakeW; *h = g_fakeH; }
}

void plat_window_border(int* left, int* top)
{
    *left = 0; *top = 0;
    if (g_window) {
        int t = 0, l = 0, b = 0, r = 0;
        if (SDL_GetWindowBordersSize(g_window, &t, &l, &b, &r) == 0) { *left = l; *top = t; }
    }
}

void plat_window_position(int* x, int* y)
{
    if (g_window) {
        int l, t;
        SDL_GetWindowPosition(g_window, x, y);
        plat_window_border(&l, &t);
        *x -= l; *y -= t;
    } else { *x = g_fakeX; *y = g_fakeY; }
}

void plat_window_set_position(int x, int y)
{
    g_fakeX = x; g_fakeY = y;
    if (g_window) {
        int l, t;
        plat_window_border(&l, &t);
        SDL_SetWindowPosition(g_window, x + l, y + t);
    }
}

void plat_window_show() { if (g_window) SDL_ShowWindow(g_window); }
void plat_window_raise() { if (g_window) SDL_RaiseWindow(g_window); }
void plat_window_set_topmost(bool on) { if (g_window) SDL_SetWindowAlwaysOnTop(g_window, on ? SDL_TRUE : SDL_FALSE); }
bool plat_window_minimised() { return g_window && (SDL_GetWindowFlags(g_window) & SDL_WINDOW_MINIMIZED); }
bool plat_window_focused() { return !g_window || (SDL_GetWindowFlags(g_window) & SDL_WINDOW_INPUT_FOCUS); }

bool plat_window_fullscreen(const PlatDisplayMode& mode)
{
    if (!g_window) {
        bool found = false;
        for (const PlatDisplayMode& m : g_fakeModes)
            if (m.w == mode.w && m.h == mode.h && (!mode.bits || m.bits == mode.bits) && (!mode.freq || m.freq == mode.freq)) found = true;
        if (found) g_fakeFull = true;
        return found;
    }
    int display = SDL_GetWindowDisplayIndex(g_window);
    if (display < 0) display = 0;
    int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
        int bits = static_cast<int>(SDL_BITSPERPIXEL(m.format));
        if (bits == 24 && SDL_BYTESPERPIXEL(m.format) == 4) bits = 32;
        if (m.w != mode.w || m.h != mode.h) continue;
        if (mode.bits && bits != mode.bits) continue;
        if (mode.freq && m.refresh_rate != mode.freq) continue;
        if (SDL_SetWindowDisplayMode(g_window, &m) != 0) continue;
        if (SDL_SetWindowFullscreen(g_window, SDL_WINDOW_FULLSCREEN) != 0) continue;
        return true;
    }
    return false;
}

void plat_window_windowed()
{
    g_fakeFull = false;
    if (g_window) SDL_SetWindowFullscreen(g_window, 0);
}

static PlatRect FromSdl(const SDL_Rect& r) { return {r.x, r.y, r.w, r.h}; }

PlatRect plat_primary_screen()
{
    SDL_Rect r;
    if (g_videoUp && SDL_GetDisplayBounds(0, &r) == 0) return FromSdl(r);
    return g_fakePrimary;
}

PlatRect plat_virtual_screen()
{
    if (!g_videoUp) return g_fakeVirtual;
    int n = SDL_GetNumVideoDisplays();
    SDL_Rect all = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) != 0) continue;
        if (all.w == 0) all = r; else SDL_UnionRect(&all, &r, &all);
    }
    return all.w ? FromSdl(all) : plat_primary_screen();
}

PlatRect plat_work_area()
{
    SDL_Rect r;
    if (g_videoUp && SDL_GetDisplayUsableBounds(0, &r) == 0) return FromSdl(r);
    return g_fakePrimary;
}

int plat_display_modes(PlatDisplayMode* out, int max)
{
    int count = 0;
    if (!g_videoUp) {
        for (const PlatDisplayMode& m : g_fakeModes) if (count < max) out[count++] = m;
        return count;
    }
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n && count < max; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        int bits = static_cast<int>(SDL_BITSPERPIXEL(m.format));
        if (bits == 24 && SDL_BYTESPERPIXEL(m.format) == 4) bits = 32;
        out[count++] = {m.w, m.h, bits, m.refresh_rate};
    }
    return count;
}

void plat_set_fake_screens(const PlatRect& primary, const PlatRect& virt, const PlatDisplayMode* modes, int count)
{
    g_fakePrimary = primary;
    g_fakeVirtual = virt;
    if (modes) g_fakeModes.assign(modes, modes + count);
}

bool plat_display_resize(int w, int h)
{
    if (!g_renderer || w <= 0 || h <= 0) return false;
    if (g_texture && g_texW == w && g_texH == h) return false;
    if (g_texture) SDL_DestroyTexture(g_texture);
    g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, w, h);
    g_texW = g_texture ? w : 0;
    g_texH = g_texture ? h : 0;
    return g_texture != nullptr;
}

void plat_display_upload(const uint8_t* bgr, int stride, const PlatRect& r)
{
    if (!g_texture || !bgr || r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x + r.w > g_texW || r.y + r.h > g_texH) return;
    SDL_Rect rect = {r.x, r.y, r.w, r.h};
    SDL_UpdateTexture(g_texture, &rect, bgr, stride);
}

static bool g_damaged = false;
bool plat_display_damaged()
{
    bool d = g_damaged;
    g_damaged = false;
    return d;
}

void plat_display_present(const PlatFrame& f)
{
    if (!g_renderer) return;
    SDL_RenderSetClipRect(g_renderer, nullptr);
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_renderer);
    auto Scale = [](int v, int s) { return static_cast<int>(static_cast<int64_t>(v) * s / 1000); };
    SDL_Rect area = {f.originX, f.originY, Scale(f.canvasW, f.scaleX), Scale(f.canvasH, f.scaleY)};
    SDL_RenderSetClipRect(g_renderer, &area);
    SDL_SetRenderDrawColor(g_renderer, Uint8(f.background >> 16), Uint8(f.background >> 8), Uint8(f.background), 255);
    SDL_RenderFillRect(g_renderer, &area);
    if (!f.noPicture && g_texture) {
        bool whole = f.scaleX % 1000 == 0 && f.scaleY % 1000 == 0;
        SDL_SetTextureScaleMode(g_texture, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        SDL_Rect dst = {f.originX + Scale(f.imageX, f.scaleX), f.originY + Scale(f.imageY, f.scaleY), Scale(g_texW, f.scaleX),
                        Scale(g_texH, f.scaleY)};
        SDL_RenderCopy(g_renderer, g_texture, nullptr, &dst);
    }
    PlatOverlayRender(g_renderer, f);
    SDL_RenderPresent(g_renderer);
}

void plat_wait_event(int ms)
{
    if (plat_clock_stepped() || ms == 0) return;
    if (!g_videoUp || !g_window) { plat_sleep_ms(ms < 0 ? 50 : ms); return; }
    if (PlatQueueSize() > 0) return;
    SDL_WaitEventTimeout(nullptr, ms < 0 ? 1000 : ms);
}

// ---- events ------------------------------------------------------------------------------

static bool g_dropOn = false;
static std::vector<std::string> g_dropped;

void plat_drop_enable(bool on)
{
    g_dropOn = on;
    if (!on) g_dropped.clear();
    if (g_videoUp) SDL_EventState(SDL_DROPFILE, on ? SDL_ENABLE : SDL_DISABLE);
}

bool plat_take_dropped_file(std::string& sjisPath)
{
    if (g_dropped.empty()) return false;
    sjisPath = g_dropped.front();
    g_dropped.erase(g_dropped.begin());
    return true;
}

static void OpenPad(int device)
{
    for (SDL_GameController*& p : g_pads)
        if (!p) { p = SDL_GameControllerOpen(device); return; }
}

// ---- the start-up progress window --------------------------------------------------------
// A small centred window shown while folders are indexed. Its caption carries the text (we
// draw no text of our own here) and its body a bar that moves as files are indexed. Any
// command to it (close button, key, click) closes it.
static SDL_Window* g_progress = nullptr;
static std::string g_progressTitle;
static int g_progressTick = 0;

static void PaintProgress()
{
    SDL_Surface* s = g_progress ? SDL_GetWindowSurface(g_progress) : nullptr;
    if (!s) return;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0xD4, 0xD0, 0xC8));
    SDL_Rect track = {12, s->h / 2 - 6, s->w - 24, 12};
    SDL_FillRect(s, &track, SDL_MapRGB(s->format, 0xFF, 0xFF, 0xFF));
    int span = track.w / 5;
    SDL_Rect block = {track.x + (g_progressTick * 8) % (track.w - span + 1), track.y + 2, span, track.h - 4};
    SDL_FillRect(s, &block, SDL_MapRGB(s->format, 0x00, 0x33, 0x99));
    SDL_UpdateWindowSurface(g_progress);
}

void plat_progress_close()
{
    if (g_progress) SDL_DestroyWindow(g_progress);
    g_progress = nullptr;
}

bool plat_progress_open(const char* caption, const char* text)
{
    plat_progress_close();   // opening it again first closes the old one
    if (!g_videoUp) return false;
    g_progressTitle = SjisToUtf8(caption) + "  " + SjisToUtf8(text);
    g_progressTick = 0;
    g_progress = SDL_CreateWindow(g_progressTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 326, 62,
                                  SDL_WINDOW_SHOWN | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_UTILITY);
    if (!g_progress) { g_lastError = SDL_GetError(); return false; }
    PaintProgress();
    return true;
}

void plat_progress_step(int files)
{
    if (!g_progress) return;
    ++g_progressTick;
    if (files % 100 == 0) PaintProgress();
}

static bool ToProgressWindow(const SDL_Event& e)
{
    if (!g_progress) return false;
    Uint32 id = SDL_GetWindowID(g_progress), target = 0;
    switch (e.type) {
    case SDL_WINDOWEVENT: target = e.window.windowID; break;
    case SDL_KEYDOWN: target = e.key.windowID; break;
    case SDL_MOUSEBUTTONDOWN: target = e.button.windowID; break;
    case SDL_KEYUP: return e.key.windowID == id;
    case SDL_MOUSEBUTTONUP: return e.button.windowID == id;
    case SDL_MOUSEMOTION: return e.motion.windowID == id;
    default: return false;
    }
    if (target != id) return false;
    if (e.type != SDL_WINDOWEVENT || e.window.event == SDL_WINDOWEVENT_CLOSE) plat_progress_close();
    else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) PaintProgress();
    return true;
}

static void Translate(const SDL_Event& e)
{
    if (ToProgressWindow(e)) return;
    PlatEvent ev{};
    switch (e.type) {
    case SDL_QUIT:
        // With a window its close event has already asked; one click asks once.
        if (g_window) return;
        ev.type = PE_CLOSE;
        break;
    case SDL_KEYDOWN: case SDL_KEYUP:
        ev.type = e.type == SDL_KEYDOWN ? PE_KEY_DOWN : PE_KEY_UP;
        ev.vk = plat_vk_from_scancode(e.key.keysym.scancode);
        ev.repeat = e.key.repeat != 0;
        if (!ev.vk) return;
        break;
    case SDL_MOUSEMOTION:
        ev.type = PE_MOUSE_MOVE; ev.x = e.motion.x; ev.y = e.motion.y;
        g_mouseX = ev.x; g_mouseY = ev.y;
        break;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) ev.button = PLAT_BUTTON_LEFT;
        else if (e.button.button == SDL_BUTTON_RIGHT) ev.button = PLAT_BUTTON_RIGHT;
        else if (e.button.button == SDL_BUTTON_MIDDLE) ev.button = PLAT_BUTTON_MIDDLE;
        else return;
        ev.type = e.type == SDL_MOUSEBUTTONUP ? PE_BUTTON_UP : (e.button.clicks == 2 ? PE_BUTTON_DOUBLE : PE_BUTTON_DOWN);
        ev.x = e.button.x; ev.y = e.button.y;
        break;
    case SDL_MOUSEWHEEL:
        if (e.wheel.y == 0) return;
        ev.type = PE_WHEEL; ev.wheel = e.wheel.y > 0 ? 1 : -1;
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: ev.type = PE_FOCUS_GAINED; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: ev.type = PE_FOCUS_LOST; break;
        case SDL_WINDOWEVENT_LEAVE: ev.type = PE_MOUSE_LEAVE; break;
        case SDL_WINDOWEVENT_CLOSE: ev.type = PE_CLOSE; break;
        case SDL_WINDOWEVENT_MINIMIZED: ev.type = PE_MINIMISED; break;
        case SDL_WINDOWEVENT_RESTORED: ev.type = PE_RESTORED; break;
        case SDL_WINDOWEVENT_MAXIMIZED: ev.type = PE_MAXIMISED; break;
        case SDL_WINDOWEVENT_EXPOSED: g_damaged = true; ev.type = PE_EXPOSED; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: g_damaged = true; ev.type = PE_EXPOSED; break;
        default: return;
        }
        break;
    case SDL_DISPLAYEVENT: ev.type = PE_DISPLAY_CHANGED; break;
    case SDL_CONTROLLERDEVICEADDED: OpenPad(e.cdevice.which); return;
    case SDL_DROPFILE:
        if (e.drop.file) {
            if (g_dropOn && g_dropped.size() < 64) g_dropped.push_back(Utf8ToSjis(e.drop.file));
            SDL_free(e.drop.file);
        }
        if (!g_dropOn) return;
        ev.type = PE_DROP_FILE;
        break;
    default: return;
    }
    plat_push_event(ev);
}

bool plat_poll_event(PlatEvent* ev)
{
    if (g_videoUp) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) Translate(e);
    }
    if (!PlatQueuePop(ev)) return false;
    if (ev->type == PE_MOUSE_MOVE || ev->type == PE_BUTTON_DOWN || ev->type == PE_BUTTON_UP || ev->type == PE_BUTTON_DOUBLE) {
        g_mouseX = ev->x; g_mouseY = ev->y;
    }
    return true;
}

// ---- cursor ------------------------------------------------------------------------------
void plat_cursor_show(bool shown)
{
    g_cursorShown = shown;
    if (g_videoUp) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}
bool plat_cursor_shown() { return g_cursorShown; }
void plat_cursor_position(int* x, int* y) { *x = g_mouseX; *y = g_mouseY; }
void plat_cursor_warp(int x, int y)
{
    g_mouseX = x; g_mouseY = y;
    if (g_window) SDL_WarpMouseInWindow(g_window, x, y);
}
void plat_mouse_capture(bool on) { if (g_window) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }
void plat_cursor_confine(const PlatRect* rect)
{
    if (!g_window) return;
    if (!rect) { SDL_SetWindowMouseRect(g_window, nullptr); return; }
    SDL_Rect r = {rect->x, rect->y, rect->w, rect->h};
    SDL_SetWindowMouseRect(g_window, &r);
}

// ---- clipboard ---------------------------------------------------------------------------
static std::string g_fakeClipboard;

std::string plat_clipboard_text()
{
    if (!g_videoUp) return g_fakeClipboard;
    char* t = SDL_GetClipboardText();
    std::string out = t ? Utf8ToSjis(t) : std::string();
    SDL_free(t);
    return out;
}

bool plat_clipboard_set_text(const char* sjis)
{
    if (!g_videoUp) { g_fakeClipboard = sjis ? sjis : ""; return true; }
    return SDL_SetClipboardText(SjisToUtf8(sjis ? sjis : "").c_str()) == 0;
}

// ---- controllers -------------------------------------------------------------------------
static PlatJoy g_fakeJoy[2];
static bool g_fakeJoyOn[2];
void plat_set_fake_joystick(int index, const PlatJoy* state)
{
    if (index < 0 || index > 1) return;
    g_fakeJoyOn[index] = state != nullptr;
    if (state) g_fakeJoy[index] = *state;
}

bool plat_joystick_read(int index, PlatJoy* out)
{
    if (index < 0 || index > 1) return false;
    if (g_fakeJoyOn[index]) { *out = g_fakeJoy[index]; return true; }
    if (!g_pads[index]) return false;
    SDL_GameController* p = g_pads[index];
    if (!SDL_GameControllerGetAttached(p)) { SDL_GameControllerClose(p); g_pads[index] = nullptr; return false; }
    int ax = SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_LEFTX) + 32768;
    int ay = SDL_GameControllerGetAxis(p, SDL_CONTROLLER_AXIS_LEFTY) + 32768;
    if (SDL_GameControllerGetButton(p, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) ax = 0;
    if (SDL_GameControllerGetButton(p, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) ax = 65535;
    if (SDL_GameControllerGetButton(p, SDL_CONTROLLER_BUTTON_DPAD_UP)) ay = 0;
    if (SDL_GameControllerGetButton(p, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) ay = 65535;
    out->x = static_cast<uint32_t>(ax);
    out->y = static_cast<uint32_t>(ay);
    // Button 1 = east (B), 2 = south (A), 3 = west (X), 4 = north (Y): cancel on 1 and 3,
    // decide on 2 and 4 as the joystick reads them.
    out->buttons = (SDL_GameControllerGetButton(p, SDL_CONTROLLER_BUTTON_B) ? 1u : 0u) |
                   (SDL_GameControllerGetButton(p, SDL_CONTROLLER_BUTTON_A) ? 2u : 0u) |
                   (SDL_GameControllerGetButton(p, SDL_CONTROLLER_BUTTON_X) ? 4u : 0u) |
                   (SDL_GameControllerGetButton(p, SDL_CONTROLLER_BUTTON_Y) ? 8u : 0u);
    return true;
}

// ---- message boxes -----------------------------------------------------------------------
int plat_sdl_box(const char* text, const char* caption, int buttons, int icon)
{
    if (!g_videoUp) return -1;
    std::string t = text ? text : "", c = caption ? caption : "";
    std::vector<SDL_MessageBoxButtonData> b;
    auto add = [&](int id, const char* label, uint32_t flags) { b.push_back({flags, id, label}); };
    const uint32_t ret = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, esc = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    switch (buttons) {
    case PLAT_BOX_OKCANCEL: add(PLAT_ID_OK, "OK", ret); add(PLAT_ID_CANCEL, "Cancel", esc); break;
    case PLAT_BOX_YESNO: add(PLAT_ID_YES, "Yes", ret); add(PLAT_ID_NO, "No", esc); break;
    case PLAT_BOX_RETRYCANCEL: add(PLAT_ID_RETRY, "Retry", ret); add(PLAT_ID_CANCEL, "Cancel", esc); break;
    case PLAT_BOX_YESNOCANCEL: add(PLAT_ID_YES, "Yes", ret); add(PLAT_ID_NO, "No", 0); add(PLAT_ID_CANCEL, "Cancel", esc); break;
    default: add(PLAT_ID_OK, "OK", ret | esc); break;
    }
    uint32_t flags = icon == PLAT_ICON_ERROR ? SDL_MESSAGEBOX_ERROR : icon == PLAT_ICON_WARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    SDL_MessageBoxData data = {flags, g_window, c.c_str(), t.c_str(), static_cast<int>(b.size()), b.data(), nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
    if (pressed < 0) pressed = buttons == PLAT_BOX_OK ? PLAT_ID_OK : buttons == PLAT_BOX_YESNO ? PLAT_ID_NO : PLAT_ID_CANCEL;
    return pressed;
}
