// movie_picture.cpp -- the movie picture laid over the presented picture.
//
// Three homes for the picture, chosen when a movie opens:
// - with a renderer (a graphics processor): a streaming texture of planar 4:2:0 pixels at the
//   movie's size, drawn by every present after the game picture, stretched onto the movie
//   rectangle as the window scales the game area;
// - in the window-surface mode: 32-bit pixels at the size the rectangle has in the window,
//   copied into the window surface after the game picture; a new picture alone is sent to the
//   display as its rectangle;
// - without a window: 4:2:0 planes in memory, so that headless runs and tests still write and
//   probe the picture.
// The caller converts each frame straight into the target it locks.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/overlay.h"
#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>     // Required for: lrint
#include <cstring>   // Required for: memset
#include <vector>

namespace {
enum Home { NONE, TEXTURE, SURFACE, MEMORY };

struct MoviePicture {
    Home home = NONE;
    int w = 0, h = 0;                 // the movie's size
    int matrix = PLAT_YUV_BT601;
    SDL_Texture* texture = nullptr;   // TEXTURE
    SDL_Surface* surface = nullptr;   // SURFACE: at the size of the rectangle in the window
    std::vector<uint8_t> memory;      // MEMORY: Y, U, V
    bool locked = false;
    PlatRect rect = {0, 0, 0, 0};
    bool shown = false;
    bool changed = false;             // a new picture not presented yet
    bool uncovered = false;           // the game picture must be drawn again where it was
    bool haveFrame = false;
    PlatFrame last{};                 // the last present's placement
} g_mp;

constexpr int kMaxSide = 8192;

int ChromaW() { return (g_mp.w + 1) / 2; }
int ChromaH() { return (g_mp.h + 1) / 2; }

void YuvPlanes(uint8_t* base, int pitchY, PlatMovieTarget* t)
{
    int pitchC = (pitchY + 1) / 2;
    t->format = PLAT_MOVIE_YUV420;
    t->w = g_mp.w;
    t->h = g_mp.h;
    t->planes[0] = base;
    t->planes[1] = base + static_cast<size_t>(pitchY) * g_mp.h;
    t->planes[2] = t->planes[1] + static_cast<size_t>(pitchC) * ChromaH();
    t->pitches[0] = pitchY;
    t->pitches[1] = t->pitches[2] = pitchC;
}

void FillBlack(const PlatMovieTarget& t)
{
    if (t.format == PLAT_MOVIE_XRGB) {
        for (int r = 0; r < t.h; ++r) std::memset(t.planes[0] + static_cast<size_t>(r) * t.pitches[0], 0, static_cast<size_t>(t.w) * 4);
        return;
    }
    for (int r = 0; r < t.h; ++r) std::memset(t.planes[0] + static_cast<size_t>(r) * t.pitches[0], 16, static_cast<size_t>(t.w));
    for (int r = 0; r < ChromaH(); ++r) {
        std::memset(t.planes[1] + static_cast<size_t>(r) * t.pitches[1], 128, static_cast<size_t>(ChromaW()));
        std::memset(t.planes[2] + static_cast<size_t>(r) * t.pitches[2], 128, static_cast<size_t>(ChromaW()));
    }
}

int Scaled(int v, int s) { return static_cast<int>(static_cast<int64_t>(v) * s / 1000); }
SDL_Rect Area(const PlatFrame& f) { return {f.originX, f.originY, Scaled(f.canvasW, f.scaleX), Scaled(f.canvasH, f.scaleY)}; }
SDL_Rect Dst(const PlatFrame& f)
{
    return {f.originX + Scaled(g_mp.rect.x, f.scaleX), f.originY + Scaled(g_mp.rect.y, f.scaleY), Scaled(g_mp.rect.w, f.scaleX),
            Scaled(g_mp.rect.h, f.scaleY)};
}

// Surface mode: the size the picture has in the window now (the movie's own before any present).
void WantedSurfaceSize(int* w, int* h)
{
    SDL_Rect d = g_mp.haveFrame ? Dst(g_mp.last) : SDL_Rect{0, 0, 0, 0};
    *w = d.w > 0 ? std::min(d.w, kMaxSide) : g_mp.w;
    *h = d.h > 0 ? std::min(d.h, kMaxSide) : g_mp.h;
}

bool MakeSurface(int w, int h)
{
    if (g_mp.surface && g_mp.surface->w == w && g_mp.surface->h == h) return true;
    if (g_mp.surface) SDL_FreeSurface(g_mp.surface);
    g_mp.surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_XRGB8888);
    if (!g_mp.surface) return false;
    SDL_FillRect(g_mp.surface, nullptr, 0);
    return true;
}

SDL_YUV_CONVERSION_MODE SdlMode(int matrix) { return matrix == PLAT_YUV_BT709 ? SDL_YUV_CONVERSION_BT709 : SDL_YUV_CONVERSION_BT601; }

void Forget()
{
    if (g_mp.texture) SDL_DestroyTexture(g_mp.texture);
    if (g_mp.surface) SDL_FreeSurface(g_mp.surface);
    bool wasShown = g_mp.home != NONE && g_mp.shown;
    PlatFrame last = g_mp.last;
    bool haveFrame = g_mp.haveFrame;
    g_mp = MoviePicture{};
    g_mp.last = last;
    g_mp.haveFrame = haveFrame;
    g_mp.uncovered = wasShown;
}
}  // namespace

bool plat_movie_open(int w, int h, int matrix)
{
    Forget();
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
    g_mp.w = w;
    g_mp.h = h;
    g_mp.matrix = matrix;
    PlatMovieTarget t{};
    if (PlatSurfaceMode()) {
        g_mp.home = SURFACE;
        int sw, sh;
        WantedSurfaceSize(&sw, &sh);
        if (!MakeSurface(sw, sh)) { Forget(); return false; }
    } else if (SDL_Renderer* r = PlatSdlRenderer()) {
        g_mp.home = TEXTURE;
        SDL_SetYUVConversionMode(SdlMode(matrix));
        g_mp.texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!g_mp.texture) { Forget(); return false; }
        SDL_SetTextureScaleMode(g_mp.texture, SDL_ScaleModeLinear);
        void* px;
        int pitch;
        if (SDL_LockTexture(g_mp.texture, nullptr, &px, &pitch) != 0) { Forget(); return false; }
        YuvPlanes(static_cast<uint8_t*>(px), pitch, &t);
        FillBlack(t);
        SDL_UnlockTexture(g_mp.texture);
    } else {
        g_mp.home = MEMORY;
        g_mp.memory.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(ChromaW()) * ChromaH());
        YuvPlanes(g_mp.memory.data(), w, &t);
        FillBlack(t);
    }
    g_mp.changed = true;
    return true;
}

void plat_movie_close() { Forget(); }

bool plat_movie_active() { return g_mp.home != NONE; }

bool plat_movie_lock(PlatMovieTarget* t)
{
    if (g_mp.home == NONE || g_mp.locked) return false;
    switch (g_mp.home) {
    case TEXTURE: {
        void* px;
        int pitch;
        if (SDL_LockTexture(g_mp.texture, nullptr, &px, &pitch) != 0) return false;
        YuvPlanes(static_cast<uint8_t*>(px), pitch, t);
        break;
    }
    case SURFACE: {
        int sw, sh;
        WantedSurfaceSize(&sw, &sh);
        if (!MakeSurface(sw, sh)) return false;
        *t = PlatMovieTarget{};
        t->format = PLAT_MOVIE_XRGB;
        t->w = sw;
        t->h = sh;
        t->planes[0] = static_cast<uint8_t*>(g_mp.surface->pixels);
        t->pitches[0] = g_mp.surface->pitch;
        break;
    }
    default: YuvPlanes(g_mp.memory.data(), g_mp.w, t); break;
    }
    g_mp.locked = true;
    return true;
}

void plat_movie_unlock()
{
    if (!g_mp.locked) return;
    if (g_mp.texture) SDL_UnlockTexture(g_mp.texture);
    g_mp.locked = false;
    g_mp.changed = true;
}

void plat_movie_place(const PlatRect& gameRect, bool shown)
{
    if (g_mp.home == NONE) return;
    const PlatRect& r = g_mp.rect;
    if (shown == g_mp.shown && gameRect.x == r.x && gameRect.y == r.y && gameRect.w == r.w && gameRect.h == r.h) return;
    if (g_mp.shown) g_mp.uncovered = true;   // where it was, the game picture shows again
    g_mp.rect = gameRect;
    g_mp.shown = shown;
    g_mp.changed = true;
}

bool plat_movie_shown() { return g_mp.home != NONE && g_mp.shown; }

void PlatMovieRender(SDL_Renderer* r, const PlatFrame& f)
{
    g_mp.last = f;
    g_mp.haveFrame = true;
    g_mp.changed = g_mp.uncovered = false;
    if (g_mp.home != TEXTURE || !g_mp.shown || g_mp.locked || g_mp.rect.w <= 0 || g_mp.rect.h <= 0) return;
    SDL_Rect dst = Dst(f);
    SDL_RenderCopy(r, g_mp.texture, nullptr, &dst);
}

void PlatMovieBlit(SDL_Surface* ws, const PlatFrame& f, std::vector<SDL_Rect>* sent)
{
    g_mp.last = f;
    g_mp.haveFrame = true;
    if (!sent) g_mp.uncovered = false;
    if (g_mp.home != SURFACE || !g_mp.shown || !g_mp.surface || g_mp.rect.w <= 0 || g_mp.rect.h <= 0) {
        g_mp.changed = false;
        return;
    }
    SDL_Rect area = Area(f), dst = Dst(f), shown;
    if (!SDL_IntersectRect(&area, &dst, &shown)) { g_mp.changed = false; return; }
    bool draw = !sent || g_mp.changed;
    if (sent)
        for (const SDL_Rect& s : *sent) draw = draw || SDL_HasIntersection(&s, &shown);
    if (!draw) return;
    SDL_SetClipRect(ws, &area);
    SDL_Rect to = dst;
    if (g_mp.surface->w == dst.w && g_mp.surface->h == dst.h) SDL_BlitSurface(g_mp.surface, nullptr, ws, &to);
    else SDL_BlitScaled(g_mp.surface, nullptr, ws, &to);   // the window was resized since the last picture
    SDL_SetClipRect(ws, nullptr);
    if (sent) sent->push_back(shown);
    g_mp.changed = false;
}

void PlatMovieDisplayGone()
{
    if (g_mp.home == TEXTURE || g_mp.home == SURFACE) Forget();
    g_mp.haveFrame = false;
    g_mp.uncovered = false;
}

bool plat_movie_present_pending()
{
    if (!g_mp.changed && !g_mp.uncovered) return false;
    SDL_Window* window = PlatSdlWindow();
    if (!window || !g_mp.haveFrame) {
        g_mp.changed = g_mp.uncovered = false;
        return false;
    }
    if (g_mp.home == SURFACE && !g_mp.uncovered && !PlatOverlayWantsFull()) {
        // Only the picture, and only its rectangle to the display.
        SDL_Surface* ws = SDL_GetWindowSurface(window);
        if (!ws) return false;
        std::vector<SDL_Rect> sent;
        PlatMovieBlit(ws, g_mp.last, &sent);
        if (!sent.empty()) SDL_UpdateWindowSurfaceRects(window, sent.data(), static_cast<int>(sent.size()));
        return true;
    }
    plat_repaint();
    g_mp.changed = g_mp.uncovered = false;
    return true;
}

uint32_t plat_movie_probe(int x, int y)
{
    if (x < 0 || y < 0 || x >= g_mp.w || y >= g_mp.h) return 0;
    if (g_mp.home == SURFACE && g_mp.surface) {
        int sx = static_cast<int>(static_cast<int64_t>(x) * g_mp.surface->w / g_mp.w);
        int sy = static_cast<int>(static_cast<int64_t>(y) * g_mp.surface->h / g_mp.h);
        uint32_t px;
        std::memcpy(&px, static_cast<uint8_t*>(g_mp.surface->pixels) + static_cast<size_t>(sy) * g_mp.surface->pitch + 4 * static_cast<size_t>(sx), 4);
        return px & 0xFFFFFF;
    }
    if (g_mp.home != MEMORY) return 0;
    PlatMovieTarget t{};
    YuvPlanes(g_mp.memory.data(), g_mp.w, &t);
    double Y = t.planes[0][static_cast<size_t>(y) * t.pitches[0] + x];
    double U = t.planes[1][static_cast<size_t>(y / 2) * t.pitches[1] + x / 2] - 128.0;
    double V = t.planes[2][static_cast<size_t>(y / 2) * t.pitches[2] + x / 2] - 128.0;
    double l = 1.164383 * (Y - 16);
    bool hd = g_mp.matrix == PLAT_YUV_BT709;
    double r = l + (hd ? 1.792741 : 1.596027) * V;
    double g = l - (hd ? 0.213249 : 0.391762) * U - (hd ? 0.532909 : 0.812968) * V;
    double b = l + (hd ? 2.112402 : 2.017232) * U;
    auto C = [](double c) { return static_cast<uint32_t>(std::clamp(std::lrint(c), 0L, 255L)); };
    return C(r) << 16 | C(g) << 8 | C(b);
}
