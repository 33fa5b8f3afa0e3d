// overlay.cpp -- the movie picture laid over the presented picture.
//
// With a window the picture is a streaming texture of planar 4:2:0 pixels that every present
// draws after the game picture, stretched onto the movie rectangle as the window scales the
// game area; the caller converts each frame straight into the locked texture. Without a
// window the same planes are kept in memory, so that headless runs and tests still write and
// probe the picture.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>     // Required for: lrint
#include <cstring>   // Required for: memset
#include <vector>

namespace {
struct Overlay {
    bool open = false;
    int w = 0, h = 0;
    int matrix = PLAT_YUV_BT601;
    SDL_Texture* texture = nullptr;   // with a renderer
    std::vector<uint8_t> memory;      // without one
    bool locked = false;
    PlatRect rect = {0, 0, 0, 0};
    bool shown = false;
    bool changed = false;             // not presented since the last unlock or placement
    bool haveFrame = false;
    PlatFrame last{};                 // the last present's placement
} g_ov;

constexpr int kMaxSide = 8192;

int ChromaW() { return (g_ov.w + 1) / 2; }
int ChromaH() { return (g_ov.h + 1) / 2; }

// Black in every matrix: luma at the bottom of its range, chroma neutral.
void FillBlack(uint8_t* y, int pitchY, uint8_t* u, uint8_t* v, int pitchC)
{
    uint8_t black = g_ov.matrix == PLAT_YUV_FULL ? 0 : 16;
    for (int r = 0; r < g_ov.h; ++r) std::memset(y + static_cast<size_t>(r) * pitchY, black, static_cast<size_t>(g_ov.w));
    for (int r = 0; r < ChromaH(); ++r) {
        std::memset(u + static_cast<size_t>(r) * pitchC, 128, static_cast<size_t>(ChromaW()));
        std::memset(v + static_cast<size_t>(r) * pitchC, 128, static_cast<size_t>(ChromaW()));
    }
}

// The planes of a locked texture or of the memory copy.
void Planes(uint8_t* base, int pitchY, uint8_t* planes[3], int pitches[3])
{
    int pitchC = (pitchY + 1) / 2;
    planes[0] = base;
    planes[1] = base + static_cast<size_t>(pitchY) * g_ov.h;
    planes[2] = planes[1] + static_cast<size_t>(pitchC) * ChromaH();
    pitches[0] = pitchY;
    pitches[1] = pitches[2] = pitchC;
}

SDL_YUV_CONVERSION_MODE SdlMode(int matrix)
{
    switch (matrix) {
    case PLAT_YUV_BT709: return SDL_YUV_CONVERSION_BT709;
    case PLAT_YUV_FULL: return SDL_YUV_CONVERSION_JPEG;
    default: return SDL_YUV_CONVERSION_BT601;
    }
}
}  // namespace

bool plat_overlay_open(int w, int h, int matrix)
{
    plat_overlay_close();
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
    g_ov.w = w;
    g_ov.h = h;
    g_ov.matrix = matrix;
    uint8_t* planes[3];
    int pitches[3];
    if (auto* r = static_cast<SDL_Renderer*>(PlatSdlRenderer())) {
        SDL_SetYUVConversionMode(SdlMode(matrix));
        g_ov.texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!g_ov.texture) return false;
        SDL_SetTextureScaleMode(g_ov.texture, SDL_ScaleModeLinear);
        void* px;
        int pitch;
        if (SDL_LockTexture(g_ov.texture, nullptr, &px, &pitch) != 0) {
            SDL_DestroyTexture(g_ov.texture);
            g_ov.texture = nullptr;
            return false;
        }
        Planes(static_cast<uint8_t*>(px), pitch, planes, pitches);
        FillBlack(planes[0], pitches[0], planes[1], planes[2], pitches[1]);
        SDL_UnlockTexture(g_ov.texture);
    } else {
        g_ov.memory.assign(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(ChromaW()) * ChromaH(), 0);
        Planes(g_ov.memory.data(), w, planes, pitches);
        FillBlack(planes[0], pitches[0], planes[1], planes[2], pitches[1]);
    }
    g_ov.open = true;
    g_ov.shown = false;
    g_ov.changed = true;
    return true;
}

void plat_overlay_close()
{
    if (g_ov.texture) {
        if (g_ov.locked) SDL_UnlockTexture(g_ov.texture);
        SDL_DestroyTexture(g_ov.texture);
    }
    bool wasShown = g_ov.open && g_ov.shown;
    PlatFrame last = g_ov.last;
    bool haveFrame = g_ov.haveFrame;
    g_ov = Overlay{};
    g_ov.last = last;
    g_ov.haveFrame = haveFrame;
    g_ov.changed = wasShown;   // the game picture shows there again
}

bool plat_overlay_active() { return g_ov.open; }

bool plat_overlay_lock(uint8_t* planes[3], int pitches[3])
{
    if (!g_ov.open || g_ov.locked) return false;
    if (g_ov.texture) {
        void* px;
        int pitch;
        if (SDL_LockTexture(g_ov.texture, nullptr, &px, &pitch) != 0) return false;
        Planes(static_cast<uint8_t*>(px), pitch, planes, pitches);
    } else {
        Planes(g_ov.memory.data(), g_ov.w, planes, pitches);
    }
    g_ov.locked = true;
    return true;
}

void plat_overlay_unlock()
{
    if (!g_ov.locked) return;
    if (g_ov.texture) SDL_UnlockTexture(g_ov.texture);
    g_ov.locked = false;
    g_ov.changed = true;
}

void plat_overlay_place(const PlatRect& gameRect, bool shown)
{
    if (!g_ov.open) return;
    bool same = shown == g_ov.shown && gameRect.x == g_ov.rect.x && gameRect.y == g_ov.rect.y && gameRect.w == g_ov.rect.w &&
                gameRect.h == g_ov.rect.h;
    if (same) return;
    g_ov.rect = gameRect;
    g_ov.shown = shown;
    g_ov.changed = true;
}

bool plat_overlay_shown() { return g_ov.open && g_ov.shown; }

bool plat_overlay_present_pending()
{
    if (!g_ov.changed) return false;
    g_ov.changed = false;
    if (!PlatSdlRenderer() || !g_ov.haveFrame) return false;
    plat_display_present(g_ov.last);
    return true;
}

void PlatOverlayRender(void* renderer, const PlatFrame& f)
{
    g_ov.last = f;
    g_ov.haveFrame = true;
    g_ov.changed = false;
    if (!g_ov.open || !g_ov.shown || !g_ov.texture || g_ov.locked || g_ov.rect.w <= 0 || g_ov.rect.h <= 0) return;
    auto Scale = [](int v, int s) { return static_cast<int>(static_cast<int64_t>(v) * s / 1000); };
    SDL_Rect dst = {f.originX + Scale(g_ov.rect.x, f.scaleX), f.originY + Scale(g_ov.rect.y, f.scaleY),
                    Scale(g_ov.rect.w, f.scaleX), Scale(g_ov.rect.h, f.scaleY)};
    SDL_RenderCopy(static_cast<SDL_Renderer*>(renderer), g_ov.texture, nullptr, &dst);
}

void PlatOverlayRendererGone()
{
    // The renderer frees its textures itself.
    g_ov.texture = nullptr;
    g_ov.locked = false;
    g_ov.open = false;
    g_ov.haveFrame = false;
}

uint32_t plat_overlay_probe(int x, int y)
{
    if (!g_ov.open || g_ov.texture || x < 0 || y < 0 || x >= g_ov.w || y >= g_ov.h) return 0;
    uint8_t* planes[3];
    int pitches[3];
    Planes(g_ov.memory.data(), g_ov.w, planes, pitches);
    double Y = planes[0][static_cast<size_t>(y) * pitches[0] + x];
    double U = planes[1][static_cast<size_t>(y / 2) * pitches[1] + x / 2] - 128.0;
    double V = planes[2][static_cast<size_t>(y / 2) * pitches[2] + x / 2] - 128.0;
    double r, g, b;
    if (g_ov.matrix == PLAT_YUV_FULL) {
        r = Y + 1.402 * V;
        g = Y - 0.344136 * U - 0.714136 * V;
        b = Y + 1.772 * U;
    } else {
        double l = 1.164383 * (Y - 16);
        bool hd = g_ov.matrix == PLAT_YUV_BT709;
        r = l + (hd ? 1.792741 : 1.596027) * V;
        g = l - (hd ? 0.213249 : 0.391762) * U - (hd ? 0.532909 : 0.812968) * V;
        b = l + (hd ? 2.112402 : 2.017232) * U;
    }
    auto C = [](double c) { return static_cast<uint32_t>(std::clamp(std::lrint(c), 0L, 255L)); };
    return C(r) << 16 | C(g) << 8 | C(b);
}
