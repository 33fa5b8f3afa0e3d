// movie_picture.cpp -- the movie picture laid over the presented picture.
//
// Three homes for the picture, chosen when a movie opens:
// - with a renderer (a graphics processor): a streaming texture of planar 4:2:0 pixels at the
//   movie's size, drawn by every present after the game picture, stretched onto the movie
//   rectangle as the window scales the game area;
// - in the window-surface mode: nothing kept here; each present that shows the picture has the
//   movie convert its last picture straight into the window surface at the size the rectangle
//   has there (after the game picture), and a new picture alone is sent to the display as its
//   rectangle;
// - without a window: 4:2:0 planes in memory, so that headless runs and tests still write and
//   probe the picture.
// Either way each picture is converted once, from the decoded picture to the pixels shown.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/overlay.h"
#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>     // Required for: lrint
#include <cstring>   // Required for: memset
#include <vector>

bool (*g_platMovieConvert)(const PlatMovieTarget& t) = nullptr;

namespace {
enum Home { NONE, TEXTURE, SURFACE, MEMORY };

struct MoviePicture {
    Home home = NONE;
    int w = 0, h = 0;                 // the movie's size
    int matrix = PLAT_YUV_BT601;
    SDL_Texture* texture = nullptr;   // TEXTURE
    SDL_Surface* surface = nullptr;   // SURFACE: scratch for a rectangle partly outside the window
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
constexpr int kFar = 1 << 20;   // game pixels: further than any screen, well inside the int range once scaled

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
    case SURFACE: return false;   // converted at the present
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

void plat_movie_place(const PlatRect& asked, bool shown)
{
    if (g_mp.home == NONE) return;
    // A script may give any rectangle: far beyond every screen it stays as far, without the
    // window arithmetic running past the int range.
    auto clampFar = [](int v) { return std::clamp(v, -kFar, kFar); };
    const PlatRect gameRect{clampFar(asked.x), clampFar(asked.y), clampFar(asked.w), clampFar(asked.h)};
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

// The hook's target: XRGB pixels of a w x h rectangle starting at `at` with the pitch given.
bool Convert(uint8_t* at, int pitch, int w, int h)
{
    if (!g_platMovieConvert) return false;
    PlatMovieTarget t{};
    t.format = PLAT_MOVIE_XRGB;
    t.w = w;
    t.h = h;
    t.planes[0] = at;
    t.pitches[0] = pitch;
    return g_platMovieConvert(t);
}

void PlatMovieBlit(SDL_Surface* ws, const PlatFrame& f, std::vector<SDL_Rect>* sent)
{
    g_mp.last = f;
    g_mp.haveFrame = true;
    if (!sent) g_mp.uncovered = false;
    if (g_mp.home != SURFACE || !g_mp.shown || g_mp.rect.w <= 0 || g_mp.rect.h <= 0) {
        g_mp.changed = false;
        return;
    }
    SDL_Rect area = Area(f), dst = Dst(f), window = {0, 0, ws->w, ws->h}, visible, shown;
    if (dst.w > kMaxSide || dst.h > kMaxSide || !SDL_IntersectRect(&area, &window, &visible) ||
        !SDL_IntersectRect(&visible, &dst, &shown)) {
        g_mp.changed = false;
        return;
    }
    bool draw = !sent || g_mp.changed;
    if (sent)
        for (const SDL_Rect& r : *sent) draw = draw || SDL_HasIntersection(&r, &shown);
    if (!draw) return;
    const uint32_t fmt = ws->format->format;
    bool direct = SDL_RectEquals(&shown, &dst) && (fmt == SDL_PIXELFORMAT_XRGB8888 || fmt == SDL_PIXELFORMAT_ARGB8888);
    if (direct) {
        if (SDL_MUSTLOCK(ws) && SDL_LockSurface(ws) != 0) return;
        uint8_t* at = static_cast<uint8_t*>(ws->pixels) + static_cast<size_t>(dst.y) * ws->pitch + 4 * static_cast<size_t>(dst.x);
        Convert(at, ws->pitch, dst.w, dst.h);
        if (SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
    } else if (MakeSurface(dst.w, dst.h) && Convert(static_cast<uint8_t*>(g_mp.surface->pixels), g_mp.surface->pitch, dst.w, dst.h)) {
        // partly outside the window, or a window of another pixel format: through the scratch
        SDL_SetClipRect(ws, &visible);
        SDL_Rect to = dst;
        SDL_BlitSurface(g_mp.surface, nullptr, ws, &to);
        SDL_SetClipRect(ws, nullptr);
    }
    if (sent) sent->push_back(shown);
    g_mp.changed = false;
}

bool plat_movie_converts_at_present() { return g_mp.home == SURFACE; }
void plat_movie_changed() { if (g_mp.home != NONE) g_mp.changed = true; }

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
