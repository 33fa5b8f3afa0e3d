// sdl.cpp -- the SDL2 back-end: window, display modes, events, presentation, message boxes,
// clipboard, cursor and game controllers. Without a window (headless runs, tests) the same
// functions keep a pretend window and report the screens set by plat_set_fake_screens.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/overlay.h"
#include <SDL2/SDL.h>
#include <cstring>
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif
#include <string>
#include <vector>

// Set once plat_video_init has gone all the way through, and cleared again by plat_video_quit. It
// is a separate test from g_window: video can be up while no game window exists, for instance when
// only the progress window is open. Screens, events and the clipboard go by this flag, the window
// functions by g_window.
static bool g_videoUp = false;
static std::string g_lastError;
// Owned here: made by plat_window_create and destroyed by plat_video_quit, after everything that
// draws into it is gone. Null also stands for the pretend window.
static SDL_Window* g_window = nullptr;
static SDL_Renderer* g_renderer = nullptr;
static SDL_Texture* g_texture = nullptr;
// Size of the game picture in its own pixels, whether it lives in g_texture or g_picture. Both are
// 0 while there is no picture, so the bounds test in plat_display_upload then refuses every
// rectangle.
static int g_texW = 0, g_texH = 0;
// Two controller slots; the slot number is the index given to plat_joystick_read. An empty slot is
// null and is filled by the next controller that arrives.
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

static bool ChooseDisplay();
static void DisplayQuit();

// The pointer leads into g_lastError, so it holds good only until the next failure stores another
// message. A success does not clear the text.
const char* plat_last_error() { return g_lastError.c_str(); }
bool plat_has_window() { return g_window != nullptr; }

// Calling it again after success does nothing. A failure leaves g_videoUp false, so the other
// functions go on serving the pretend window and a later call can try again.
bool plat_video_init()
{
    if (g_videoUp) return true;
    // SDL would otherwise catch the interrupt and termination signals and turn them into quit
    // events. The hints are set ahead of SDL_Init because this one is read while SDL starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A fullscreen window stays on the screen when another window takes the focus, instead of
    // being minimised.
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
    // Example: with SDL_VIDEODRIVER unset and the driver "dummy", start-up fails here; with
    // SDL_VIDEODRIVER=dummy the same driver is accepted. The comparison with the requested name
    // ignores case.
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

#if defined(__SANITIZE_ADDRESS__)
// The display libraries that SDL and the GL loader open are closed again at exit; what they
// keep for the process's life then comes from an unknown module, which LeakSanitizer cannot
// match against its suppressions (tests/lsan.supp). A sanitizer build keeps them loaded.
static void KeepLibrariesLoaded()
{
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
    }, nullptr);
}
#else
static void KeepLibrariesLoaded() {}
#endif

// The order matters. Controllers are closed while SDL still runs, the renderer and surfaces go
// before the window they belong to, and SDL_Quit comes last. Pointers are set to null on the way,
// so a second call finds nothing left to free.
void plat_video_quit()
{
    KeepLibrariesLoaded();
    plat_progress_close();
    for (SDL_GameController*& p : g_pads) if (p) { SDL_GameControllerClose(p); p = nullptr; }
    DisplayQuit();
    if (g_window) SDL_DestroyWindow(g_window);
    g_window = nullptr;
    if (g_videoUp) SDL_Quit();
    g_videoUp = false;
}

// The pretend position and size are recorded even when a real window follows. Without video that
// is all that happens, and it counts as success. A real window starts hidden until
// plat_window_show, and if no way of drawing can be found for it, it is destroyed again and the
// call fails.
bool plat_window_create(const char* title, int x, int y, int clientW, int clientH)
{
    g_fakeW = clientW; g_fakeH = clientH;
    // A position left to the system centres the pretend window: 640 by 480 on the 1920 by 1080
    // screen gives (1920 - 640) / 2 = 640 and (1080 - 480) / 2 = 300. The screen's own x and y are
    // not added.
    g_fakeX = x == PLAT_POS_SYSTEM ? (g_fakePrimary.w - clientW) / 2 : x;
    g_fakeY = y == PLAT_POS_SYSTEM ? (g_fakePrimary.h - clientH) / 2 : y;
    if (!g_videoUp) return true;
    std::string t = SjisToUtf8(title ? title : "");
    int px = x == PLAT_POS_SYSTEM ? SDL_WINDOWPOS_UNDEFINED : x;
    int py = y == PLAT_POS_SYSTEM ? SDL_WINDOWPOS_UNDEFINED : y;
    g_window = SDL_CreateWindow(t.c_str(), px, py, clientW, clientH, SDL_WINDOW_HIDDEN);
    if (!g_window) { g_lastError = SDL_GetError(); return false; }
    PlatSetCapsLatch((SDL_GetModState() & KMOD_CAPS) != 0);   // Caps Lock as the keyboard has it now
    if (!ChooseDisplay()) { SDL_DestroyWindow(g_window); g_window = nullptr; return false; }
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

// Width of the frame at the left and top edges. Both stay 0 without a window or when SDL cannot
// tell the border sizes, so callers can add or subtract them without a test.
void plat_window_border(int* left, int* top)
{
    *left = 0; *top = 0;
    if (g_window) {
        int t = 0, l = 0, b = 0, r = 0;
        if (SDL_GetWindowBordersSize(g_window, &t, &l, &b, &r) == 0) { *left = l; *top = t; }
    }
}

// SDL gives the position of the client area, while callers here work with the outer corner of the
// frame. With a border of 5 and a title bar of 30, a client area at 105, 130 is reported as 100,
// 100. plat_window_set_position adds the same border back, so a position that was read can be set
// again without the window creeping.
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
// The pretend window always counts as focused, so headless runs behave as if the player were at
// the game. By the same reasoning plat_window_minimised is false without a window.
bool plat_window_focused() { return !g_window || (SDL_GetWindowFlags(g_window) & SDL_WINDOW_INPUT_FOCUS); }

// Width and height must match exactly; a depth or frequency of 0 in the request accepts any. The
// real window looks on the display it currently stands on, and a mode that matches but cannot be
// set is passed over for the next match. False means that no mode took effect.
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
        // A format with 8 bits per colour and an unused fourth byte reports 24 bits in 4 bytes. It
        // is counted as 32 so that a request for a 32-bit mode finds it; a packed 3-byte format
        // stays 24. plat_display_modes counts the same way, so a listed mode can be asked for
        // again.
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

// Bounding rectangle of all displays. A 1920 by 1080 screen at 0, 0 with a 1280 by 1024 screen to
// its right at 1920, 0 gives 0, 0, 3200, 1080. Corners that no screen covers are included too.
PlatRect plat_virtual_screen()
{
    if (!g_videoUp) return g_fakeVirtual;
    int n = SDL_GetNumVideoDisplays();
    SDL_Rect all = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) != 0) continue;
        // A width of 0 means that no display has been taken yet, so the first one is copied rather
        // than joined with the empty start value. If it is still 0 after the loop, the primary
        // screen is the answer.
        if (all.w == 0) all = r; else SDL_UnionRect(&all, &r, &all);
    }
    return all.w ? FromSdl(all) : plat_primary_screen();
}

// The part of the first display that panels and docks leave free. Without video the pretend
// primary screen is reported whole.
PlatRect plat_work_area()
{
    SDL_Rect r;
    if (g_videoUp && SDL_GetDisplayUsableBounds(0, &r) == 0) return FromSdl(r);
    return g_fakePrimary;
}

// Fills at most max entries and returns how many were written, not how many exist. The modes are
// those of the first display, whereas plat_window_fullscreen searches the display that holds the
// window.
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

// The mode list is copied, so the caller's array may go afterwards. A null modes keeps the former
// list and ignores count.
void plat_set_fake_screens(const PlatRect& primary, const PlatRect& virt, const PlatDisplayMode* modes, int count)
{
    g_fakePrimary = primary;
    g_fakeVirtual = virt;
    if (modes) g_fakeModes.assign(modes, modes + count);
}

// ---- the presented picture ------------------------------------------------------------------
// Two ways to the screen. With a graphics processor: one streaming texture of the picture,
// updated by the changed rectangles and drawn whole (scaled by the renderer) at each present.
// Without one (a software OpenGL such as llvmpipe, or no renderer): the window's own surface,
// into which the changed rectangles are copied and only those sent to the display, so that a
// moving sprite costs what it changes. VELKIN_DISPLAY=texture or =surface picks one by hand.
static bool g_surfaceMode = false;
static SDL_Surface* g_picture = nullptr;     // surface mode: the picture in 32-bit pixels
static SDL_Surface* g_stretched = nullptr;   // surface mode: the picture filtered to the window's scale
static std::vector<SDL_Rect> g_changed;      // surface mode: rectangles uploaded since the last present
static bool g_fullNext = true;               // the next present draws everything
// Kept for two uses: plat_repaint shows it again, and PresentSurface compares the next frame with
// it to decide whether sending the changed rectangles is enough.
static PlatFrame g_lastFrame = {};
static bool g_lastFrameSet = false;
static bool g_damaged = false;

// True when the renderer draws with a software OpenGL: drawing the whole window each frame
// would then cost the processor more than the game does.
static bool SoftwareOpenGl(SDL_Renderer* r)
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0) return (info.flags & SDL_RENDERER_ACCELERATED) == 0;
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = get ? reinterpret_cast<const char*>(get(0x1F01 /* GL_RENDERER */)) : nullptr;
    if (!name) return false;
    return std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "Software") ||
           std::strstr(name, "swrast");
}

// Called once the window exists: the renderer, or the window surface without a processor.
static bool ChooseDisplay()
{
    const char* forced = SDL_getenv("VELKIN_DISPLAY");
    bool surface = forced && SDL_strcasecmp(forced, "surface") == 0;
    bool texture = forced && SDL_strcasecmp(forced, "texture") == 0;
    if (!surface) {
        g_renderer = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_ACCELERATED);
        if (g_renderer && !texture && SoftwareOpenGl(g_renderer)) {
            // The rejected renderer has to go before the window surface is asked for, since SDL
            // does not allow a window to be drawn both through a renderer and through its surface.
            SDL_DestroyRenderer(g_renderer);
            g_renderer = nullptr;
        }
        if (!g_renderer && texture) g_renderer = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (g_renderer) return true;
    // The window's own framebuffer (shared memory with the X server), not one made of a texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    g_surfaceMode = SDL_GetWindowSurface(g_window) != nullptr;
    if (!g_surfaceMode) g_lastError = SDL_GetError();
    return g_surfaceMode;
}

// Surface mode: the menus draw into the window surface through a software renderer of their
// own, made again when the window's surface changes (its textures go with it).
static SDL_Renderer* g_overlayRenderer = nullptr;
static SDL_Surface* g_overlaySurface = nullptr;

// In surface mode the result can change between calls, because SDL makes a new window surface
// after a size change. Users should ask again for each drawing and not keep the pointer. The
// overlay gives up its textures before the old renderer is destroyed, since they belong to it.
SDL_Renderer* PlatSdlRenderer()
{
    if (!g_surfaceMode) return g_renderer;
    SDL_Surface* ws = g_window ? SDL_GetWindowSurface(g_window) : nullptr;
    if (!ws) return nullptr;
    if (ws != g_overlaySurface || !g_overlayRenderer) {
        PlatOverlayRelease();
        if (g_overlayRenderer) SDL_DestroyRenderer(g_overlayRenderer);
        g_overlayRenderer = SDL_CreateSoftwareRenderer(ws);
        g_overlaySurface = ws;
    }
    return g_overlayRenderer;
}

SDL_Window* PlatSdlWindow() { return g_window; }
bool PlatSurfaceMode() { return g_surfaceMode; }

const char* plat_present_path()
{
    if (!g_window) return "no window";
    if (!g_surfaceMode) return "a renderer";
    // A window surface made of a texture has a renderer of the display library's own.
    return SDL_GetRenderer(g_window) ? "the window surface through a renderer" : "the window's own framebuffer";
}

// Things go in order of dependence: the movie and the overlay first drop what they made with the
// renderers, then the picture goes, then the renderer. Destroying a renderer also frees its
// textures, so g_texture must not be destroyed after it. The window surface belongs to SDL and is
// not freed here.
static void DisplayQuit()
{
    PlatMovieDisplayGone();
    PlatOverlayRelease();
    if (g_overlayRenderer) SDL_DestroyRenderer(g_overlayRenderer);
    g_overlayRenderer = nullptr;
    g_overlaySurface = nullptr;
    if (g_texture) SDL_DestroyTexture(g_texture);
    if (g_picture) SDL_FreeSurface(g_picture);
    if (g_stretched) SDL_FreeSurface(g_stretched);
    if (g_renderer) SDL_DestroyRenderer(g_renderer);
    g_texture = nullptr; g_picture = nullptr; g_stretched = nullptr; g_renderer = nullptr;
    g_texW = g_texH = 0;
    g_surfaceMode = false;
    g_changed.clear();
    g_fullNext = true;
}

// True means that a new picture was made and its former content is gone, so the whole picture must
// be uploaded again. False covers both an unchanged size and a failure. After a failure the size
// is 0, so the next call with the same size tries again.
bool plat_display_resize(int w, int h)
{
    if (w <= 0 || h <= 0 || (!g_renderer && !g_surfaceMode)) return false;
    if (g_texW == w && g_texH == h && (g_texture || g_picture)) return false;
    if (g_texture) SDL_DestroyTexture(g_texture);
    if (g_picture) SDL_FreeSurface(g_picture);
    g_texture = nullptr;
    g_picture = nullptr;
    // 32-bit pixels, the format of renderers and windows: drawing needs no conversion, the
    // uploads convert the changed rectangles once.
    if (g_surfaceMode) g_picture = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_XRGB8888);
    else g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    bool made = g_texture || g_picture;
    g_texW = made ? w : 0;
    g_texH = made ? h : 0;
    // Rectangles noted for the old picture may lie outside the new one, so they are dropped and
    // the next present draws everything.
    g_changed.clear();
    g_fullNext = true;
    return made;
}

// Turns rows of 3-byte pixels, blue first, into 32-bit pixels. The bytes 0x10, 0x20, 0x30 become
// 0xFF302010. Stride and pitch are row lengths in bytes, each for its own side, and may include
// padding.
static void ToXrgb(const uint8_t* bgr, int stride, int w, int h, uint8_t* pixels, int pitch)
{
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = bgr + static_cast<size_t>(y) * stride;
        uint32_t* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * pitch);
        for (int x = 0; x < w; ++x, in += 3) out[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
    }
}

// bgr points at the first pixel of the rectangle, not of the whole picture; r only says where it
// lands. A rectangle that sticks out by even one pixel is refused whole rather than clipped: in a
// picture 640 wide, x 600 with width 41 is ignored.
void plat_display_upload(const uint8_t* bgr, int stride, const PlatRect& r)
{
    if (!bgr || r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x + r.w > g_texW || r.y + r.h > g_texH) return;
    if (g_picture) {
        uint8_t* at = static_cast<uint8_t*>(g_picture->pixels) + static_cast<size_t>(r.y) * g_picture->pitch + 4 * static_cast<size_t>(r.x);
        ToXrgb(bgr, stride, r.w, r.h, at, g_picture->pitch);
        // Noted for the next present, which copies just these parts into the window. Overlapping
        // rectangles are kept as they come; they merely get copied twice.
        g_changed.push_back({r.x, r.y, r.w, r.h});
        return;
    }
    if (!g_texture) return;
    SDL_Rect rect = {r.x, r.y, r.w, r.h};
    void* pixels;
    int pitch;
    if (SDL_LockTexture(g_texture, &rect, &pixels, &pitch) != 0) return;
    ToXrgb(bgr, stride, r.w, r.h, static_cast<uint8_t*>(pixels), pitch);
    SDL_UnlockTexture(g_texture);
}

// Reading clears the flag, so each damage is reported once however many expose or resize events
// caused it. Translate sets it.
bool plat_display_damaged()
{
    bool d = g_damaged;
    g_damaged = false;
    return d;
}

// Scales are in thousandths: 640 at 1500 gives 960, and 333 at 1500 gives 499 because the fraction
// is cut off. The product is formed in 64 bits so that large values do not overflow.
static int Scaled(int v, int s) { return static_cast<int>(static_cast<int64_t>(v) * s / 1000); }
// Compares the raw bytes, padding included. A difference that means nothing can at worst cause a
// whole present where a partial one would have done; it never hides a real change.
static bool SameFrame(const PlatFrame& a, const PlatFrame& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Has a short path that sends only changed rectangles and a long one that rebuilds the whole
// window. The short path relies on the window surface still holding the previous present, so
// whatever disturbs that content has to set g_fullNext.
static void PresentSurface(const PlatFrame& f)
{
    SDL_Surface* ws = SDL_GetWindowSurface(g_window);
    if (!ws) return;
    SDL_Rect area = {f.originX, f.originY, Scaled(f.canvasW, f.scaleX), Scaled(f.canvasH, f.scaleY)};
    // Where the whole picture lands in the window. With origin 100, image offset 20, scale 1500
    // and a picture 640 wide, it starts at 100 + 30 = 130 and is 960 wide.
    SDL_Rect dst = {f.originX + Scaled(f.imageX, f.scaleX), f.originY + Scaled(f.imageY, f.scaleY), Scaled(g_texW, f.scaleX),
                    Scaled(g_texH, f.scaleY)};
    const bool plain = f.scaleX == 1000 && f.scaleY == 1000;
    // The short path needs a scale of exactly 1, where a changed rectangle maps to the window by
    // adding an offset. g_fullNext starts out true, so a whole present has filled g_lastFrame
    // before the comparison matters. The overlay is not drawn on this path, hence the question to
    // PlatOverlayWantsFull.
    if (plain && !g_fullNext && !PlatOverlayWantsFull() && SameFrame(f, g_lastFrame) && g_picture && !f.noPicture) {
        // only what changed, and only that to the display
        std::vector<SDL_Rect> sent;
        // The clip keeps the picture inside the canvas area. It is taken off again below because
        // the movie and later presents use the same surface.
        SDL_SetClipRect(ws, &area);
        for (SDL_Rect c : g_changed) {
            SDL_Rect to = {dst.x + c.x, dst.y + c.y, c.w, c.h};
            SDL_BlitSurface(g_picture, &c, ws, &to);   // to becomes the clipped rectangle drawn
            if (to.w > 0 && to.h > 0) sent.push_back(to);
        }
        SDL_SetClipRect(ws, nullptr);
        g_changed.clear();
        PlatMovieBlit(ws, f, &sent);
        if (!sent.empty()) SDL_UpdateWindowSurfaceRects(g_window, sent.data(), static_cast<int>(sent.size()));
        return;
    }
    SDL_SetClipRect(ws, nullptr);
    // Black goes over the whole window first and leaves the bars around the canvas; the canvas
    // then gets its background colour, whose parts are taken from 0xRRGGBB.
    SDL_FillRect(ws, nullptr, SDL_MapRGB(ws->format, 0, 0, 0));
    SDL_FillRect(ws, &area, SDL_MapRGB(ws->format, Uint8(f.background >> 16), Uint8(f.background >> 8), Uint8(f.background)));
    if (!f.noPicture && g_picture) {
        SDL_SetClipRect(ws, &area);
        if (plain) {
            SDL_BlitSurface(g_picture, nullptr, ws, &dst);
        } else {
            // repeat pixels at whole factors, filter otherwise (through a surface of the window's
            // format, as the linear stretch wants one format and no clipping)
            bool whole = f.scaleX % 1000 == 0 && f.scaleY % 1000 == 0;
            if (whole) {
                SDL_BlitScaled(g_picture, nullptr, ws, &dst);
            } else if (dst.w > 0 && dst.h > 0) {
                // The stretched copy is kept from one present to the next and made again only when
                // its size on the screen changes.
                if (g_stretched && (g_stretched->w != dst.w || g_stretched->h != dst.h)) { SDL_FreeSurface(g_stretched); g_stretched = nullptr; }
                if (!g_stretched) g_stretched = SDL_CreateRGBSurfaceWithFormat(0, dst.w, dst.h, 32, SDL_PIXELFORMAT_XRGB8888);
                if (g_stretched) {
                    SDL_SoftStretchLinear(g_picture, nullptr, g_stretched, nullptr);
                    SDL_Rect at = dst;
                    SDL_BlitSurface(g_stretched, nullptr, ws, &at);
                }
            }
        }
        SDL_SetClipRect(ws, nullptr);
    }
    // The whole picture has just been drawn, so the noted rectangles hold nothing new. From here
    // the next present may take the short path if its frame is the same.
    g_changed.clear();
    g_fullNext = false;
    g_lastFrame = f;
    g_lastFrameSet = true;
    PlatMovieBlit(ws, f, nullptr);
    PlatOverlayDraw();
    SDL_UpdateWindowSurface(g_window);
}

// With a renderer every present draws the window anew from the texture, so no changed rectangles
// are tracked. The layers go from back to front: black, canvas background, picture, movie,
// overlay. The movie is drawn while the canvas clip is still set; the overlay comes after it is
// lifted and may use the whole window.
void plat_display_present(const PlatFrame& f)
{
    if (g_surfaceMode) { PresentSurface(f); return; }
    if (!g_renderer) return;
    g_lastFrame = f;
    g_lastFrameSet = true;
    SDL_RenderSetClipRect(g_renderer, nullptr);
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_renderer);
    SDL_Rect area = {f.originX, f.originY, Scaled(f.canvasW, f.scaleX), Scaled(f.canvasH, f.scaleY)};
    SDL_RenderSetClipRect(g_renderer, &area);
    SDL_SetRenderDrawColor(g_renderer, Uint8(f.background >> 16), Uint8(f.background >> 8), Uint8(f.background), 255);
    SDL_RenderFillRect(g_renderer, &area);
    if (!f.noPicture && g_texture) {
        bool whole = f.scaleX % 1000 == 0 && f.scaleY % 1000 == 0;
        // Whole factors such as 2000 repeat pixels and stay sharp. A factor such as 1500 would
        // make some pixels wider than others, so it is filtered instead.
        SDL_SetTextureScaleMode(g_texture, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        SDL_Rect dst = {f.originX + Scaled(f.imageX, f.scaleX), f.originY + Scaled(f.imageY, f.scaleY), Scaled(g_texW, f.scaleX),
                        Scaled(g_texH, f.scaleY)};
        SDL_RenderCopy(g_renderer, g_texture, nullptr, &dst);
    }
    PlatMovieRender(g_renderer, f);
    SDL_RenderSetClipRect(g_renderer, nullptr);
    PlatOverlayDraw();
    SDL_RenderPresent(g_renderer);
}

// The last frame again (the menus changed): the picture as last presented, then the overlay.
void plat_repaint()
{
    g_fullNext = true;
    if (g_lastFrameSet) plat_display_present(g_lastFrame);
    else if (g_renderer) {
        SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
        SDL_RenderClear(g_renderer);
        PlatOverlayDraw();
        SDL_RenderPresent(g_renderer);
    }
}

// Waits until an event may be ready or the time is over. It returns at once with a stepped clock
// or with events already in our own queue, which SDL knows nothing of. A negative time does not
// wait for ever: at most 1000 ms with a window, 50 ms without, so the caller must be ready to call
// again.
void plat_wait_event(int ms)
{
    if (plat_clock_stepped() || ms == 0) return;
    if (!g_videoUp || !g_window) { plat_sleep_ms(ms < 0 ? 50 : ms); return; }
    if (PlatQueueSize() > 0) return;
    // With a null event SDL leaves the event in its queue, where plat_poll_event finds it.
    SDL_WaitEventTimeout(nullptr, ms < 0 ? 1000 : ms);
}

// ---- events ------------------------------------------------------------------------------

static bool g_dropOn = false;
// Paths that wait to be fetched, oldest first. PE_DROP_FILE carries no path itself; each accepted
// path queues one event, and plat_take_dropped_file hands the paths out in the same order.
static std::vector<std::string> g_dropped;

// Switching it off also forgets paths not yet fetched. Their events may still be queued, so a
// reader must expect plat_take_dropped_file to return false.
void plat_drop_enable(bool on)
{
    g_dropOn = on;
    if (!on) g_dropped.clear();
    if (g_videoUp) SDL_EventState(SDL_DROPFILE, on ? SDL_ENABLE : SDL_DISABLE);
}

void plat_drop_file(const std::string& sjisPath)
{
    // At most 64 paths wait at a time; further ones are ignored without an event, which keeps
    // paths and events in step.
    if (!g_dropOn || g_dropped.size() >= 64) return;
    g_dropped.push_back(sjisPath);
    PlatEvent ev{};
    ev.type = PE_DROP_FILE;
    plat_push_event(ev);
}

bool plat_take_dropped_file(std::string& sjisPath)
{
    if (g_dropped.empty()) return false;
    sjisPath = g_dropped.front();
    g_dropped.erase(g_dropped.begin());
    return true;
}

// Takes the first free slot; with both in use, a further controller is ignored. If opening fails,
// the slot stays null and remains free. A controller that is unplugged gives up its slot in
// plat_joystick_read.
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
    // The bar is a fifth of the track and starts again at the left after reaching the right end.
    // In a window 326 wide the track is 302 and the bar 60, so the offset runs from 0 to 242: at
    // tick 100 it is 800 % 243 = 71.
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
    // Its surface is the window's own framebuffer. Were it made of a texture, the display
    // library would make every later window surface of one too: the game window's surface
    // mode would then draw every present through a (software) OpenGL renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    g_progress = SDL_CreateWindow(g_progressTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 326, 62,
                                  SDL_WINDOW_SHOWN | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_UTILITY);
    if (!g_progress) { g_lastError = SDL_GetError(); return false; }
    PaintProgress();
    return true;
}

// Does nothing once the window is closed, so indexing can go on calling it. Each call advances the
// bar's position, but it is repainted only when files is a multiple of 100, to keep the drawing
// cheap.
void plat_progress_step(int files)
{
    if (!g_progress) return;
    ++g_progressTick;
    if (files % 100 == 0) PaintProgress();
}

// True means that the event belonged to the progress window and must not reach the game. Key
// releases, button releases and mouse movement there are swallowed without effect, while a key
// press or click closes the window. Events with another window's number go on to Translate.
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

// Turns one SDL event into at most one PlatEvent at the end of the queue. The early returns are
// events that the game does not get in this form: keys without a virtual key code, extra mouse
// buttons, sideways wheel movement.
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
        // SDL counts quick presses in a row. Three of them arrive as down, double, down, since
        // only a count of exactly 2 makes a double click; the double event takes the place of the
        // second down.
        ev.type = e.type == SDL_MOUSEBUTTONUP ? PE_BUTTON_UP : (e.button.clicks == 2 ? PE_BUTTON_DOUBLE : PE_BUTTON_DOWN);
        ev.x = e.button.x; ev.y = e.button.y;
        break;
    case SDL_MOUSEWHEEL:
        if (e.wheel.y == 0) return;
        // Only the direction is kept: a fast turn reported as 3 steps still gives a single event
        // with 1.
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
        case SDL_WINDOWEVENT_EXPOSED: g_damaged = g_fullNext = true; ev.type = PE_EXPOSED; break;
        // A new size usually brings a new window surface without the old content, so partial
        // presents must stop until everything has been drawn once. The game sees it as an
        // exposure.
        case SDL_WINDOWEVENT_SIZE_CHANGED: g_damaged = g_fullNext = true; ev.type = PE_EXPOSED; break;
        default: return;
        }
        break;
    case SDL_DISPLAYEVENT: ev.type = PE_DISPLAY_CHANGED; break;
    case SDL_TEXTINPUT:
        ev.type = PE_TEXT;
        SDL_strlcpy(ev.text, e.text.text, sizeof ev.text);
        break;
    case SDL_CONTROLLERDEVICEADDED: OpenPad(e.cdevice.which); return;
    case SDL_DROPFILE:
        if (e.drop.file) {
            // SDL hands over the path as UTF-8 and leaves the string to us to free.
            plat_drop_file(Utf8ToSjis(e.drop.file));
            SDL_free(e.drop.file);
        }
        return;
    default: return;
    }
    plat_push_event(ev);
}

// Empties SDL's queue into our own first and then gives out a single event, so events pushed by
// plat_push_event and those from SDL share one order. False means that nothing is queued, and no
// cursor position is changed then.
bool plat_poll_event(PlatEvent* ev)
{
    if (g_videoUp) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) Translate(e);
    }
    if (!PlatQueuePop(ev)) return false;
    // Translate has already moved the position to the newest movement. Setting it again from the
    // event handed out makes plat_cursor_position agree with the event being handled, and covers
    // pushed events that never went through SDL.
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
    // Recorded at once, so plat_cursor_position gives the new place before SDL's movement event
    // arrives, and also without a window.
    g_mouseX = x; g_mouseY = y;
    if (g_window) SDL_WarpMouseInWindow(g_window, x, y);
}
void plat_mouse_capture(bool on) { if (g_window) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }
// The rectangle is in window coordinates; null lets the cursor go free again.
void plat_cursor_confine(const PlatRect* rect)
{
    if (!g_window) return;
    if (!rect) { SDL_SetWindowMouseRect(g_window, nullptr); return; }
    SDL_Rect r = {rect->x, rect->y, rect->w, rect->h};
    SDL_SetWindowMouseRect(g_window, &r);
}

// ---- clipboard ---------------------------------------------------------------------------
static std::string g_fakeClipboard;

// Text is Shift-JIS on our side and UTF-8 on SDL's. SDL's copy is ours to free. Without video, a
// string in the process stands in for the clipboard.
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
// A pretend state takes precedence over a real controller in the same slot. Null removes it, and
// the real one is read again.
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
    // The loss of a controller is noticed here, when it is read. Closing it and emptying the slot
    // lets OpenPad use the slot again.
    if (!SDL_GameControllerGetAttached(p)) { SDL_GameControllerClose(p); g_pads[index] = nullptr; return false; }
    // SDL's axes run from -32768 to 32767; adding 32768 gives 0 to 65535 with the centre at 32768.
    // A pressed direction pad overrides the stick with the full value. With left and right held
    // together right wins, and down wins over up, because they are tested later.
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
    // Labels are kept as pointers, which works because they are literals. The button array is
    // handed to SDL only after the last one has been added, since adding may move it.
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
    // The box was closed without a button. The answer is the one that refuses: No for yes/no,
    // Cancel where there is such a button, and OK for a box that has nothing else. It never stays
    // -1, which would read as a box that could not be shown.
    if (pressed < 0) pressed = buttons == PLAT_BOX_OK ? PLAT_ID_OK : buttons == PLAT_BOX_YESNO ? PLAT_ID_NO : PLAT_ID_CANCEL;
    return pressed;
}
