// overlay.cpp -- ImGui's draw lists through the SDL renderer.
#include "platform/overlay.h"
#include "platform/platform_internal.h"
#include <SDL2/SDL.h>
#include <imgui.h>
#include <vector>

// Draws ImGui's output over the picture with the window's SDL renderer and can keep a copy of the
// finished frame. PlatOverlayDraw calls the g_overlayDraw hook, which is expected to end in
// plat_overlay_render; that turns ImGui's draw commands into textured triangles. The textures
// those commands name come from plat_overlay_fonts and plat_overlay_image, so the font has to be
// made before text can appear. Textures belong to one renderer, and PlatOverlayRelease drops them
// together.
void (*g_overlayDraw)() = nullptr;
static bool g_keepFrames = false;
static SDL_Texture* g_fontTexture = nullptr;
static SDL_Renderer* g_fontRenderer = nullptr;   // the renderer the font texture belongs to
static std::vector<SDL_Texture*> g_images;
static bool g_covers = false;
// Calls of PlatOverlayWantsFull that still answer true whatever g_covers and g_keepFrames say.
static int g_fullFrames = 0;

void plat_overlay_set_covers(bool covers)
{
    if (covers != g_covers) g_fullFrames = 2;   // the frame after a menu closed draws everything too
    g_covers = covers;
}
// Asking has a side effect: each call uses up one forced full frame. After a menu closes the count
// is 2, so two calls return true and the third returns false unless frames are kept.
bool PlatOverlayWantsFull()
{
    if (g_fullFrames > 0) { --g_fullFrames; return true; }
    return g_covers || g_keepFrames;
}
static bool g_drawn = false;

bool plat_overlay_ready() { return PlatSdlRenderer() != nullptr; }
bool plat_overlay_drawn() { return g_drawn; }

static std::vector<uint8_t> g_frame;
static int g_frameW = 0, g_frameH = 0;

void plat_keep_window_frames(bool on) { g_keepFrames = on; }

// The pointer leads into g_frame itself, so it holds only until a later PlatOverlayDraw resizes,
// refills or clears the buffer.
bool plat_last_window_frame(const uint8_t** bgr, int* w, int* h)
{
    if (g_frame.empty()) return false;
    *bgr = g_frame.data(); *w = g_frameW; *h = g_frameH;
    return true;
}

void PlatOverlayDraw()
{
    // Only plat_overlay_render sets this again, so it stays false when the hook is null or renders
    // nothing.
    g_drawn = false;
    SDL_Renderer* r = PlatSdlRenderer();
    if (!r) return;
    if (g_fontTexture && g_fontRenderer != r) plat_overlay_fonts();
    if (g_overlayDraw) g_overlayDraw();
    if (!g_keepFrames) return;
    // Read back before the frame is shown: afterwards the buffer's content is undefined.
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(r, &w, &h) != 0 || w <= 0 || h <= 0) return;
    // Rows are packed without padding: 640 x 480 takes 640 * 480 * 3 = 921600 bytes, with a pitch
    // of 1920.
    g_frame.resize(static_cast<size_t>(w) * h * 3);
    if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_BGR24, g_frame.data(), w * 3) != 0) { g_frame.clear(); return; }
    g_frameW = w; g_frameH = h;
}

bool plat_overlay_fonts()
{
    SDL_Renderer* r = PlatSdlRenderer();
    if (!r || !ImGui::GetCurrentContext()) return false;
    if (g_fontTexture) SDL_DestroyTexture(g_fontTexture);
    g_fontTexture = nullptr;
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    g_fontTexture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    g_fontRenderer = r;
    if (!g_fontTexture) return false;
    SDL_UpdateTexture(g_fontTexture, nullptr, px, w * 4);
    SDL_SetTextureBlendMode(g_fontTexture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(g_fontTexture, SDL_ScaleModeLinear);
    // The atlas hands this id to the draw commands that use the font, and plat_overlay_render gets
    // it back through GetTexID.
    io.Fonts->SetTexID(static_cast<ImTextureID>(g_fontTexture));
    return true;
}

// Must run while the renderer still exists, because destroying a renderer frees its textures too.
// Afterwards PlatOverlayDraw does not remake the font, since its check needs a non-null
// g_fontTexture; plat_overlay_fonts has to be called again.
void PlatOverlayRelease()
{
    if (g_fontTexture) SDL_DestroyTexture(g_fontTexture);
    g_fontTexture = nullptr;
    g_fontRenderer = nullptr;
    for (SDL_Texture* t : g_images) SDL_DestroyTexture(t);
    g_images.clear();
}

void plat_overlay_render()
{
    SDL_Renderer* r = PlatSdlRenderer();
    ImDrawData* dd = ImGui::GetCurrentContext() ? ImGui::GetDrawData() : nullptr;
    if (!r || !dd) return;
    SDL_Rect oldClip;
    SDL_RenderGetClipRect(r, &oldClip);
    bool hadClip = SDL_RenderIsClipEnabled(r);
    for (int n = 0; n < dd->CmdListsCount; ++n) {
        const ImDrawList* list = dd->CmdLists[n];
        const ImDrawVert* vtx = list->VtxBuffer.Data;
        const ImDrawIdx* idx = list->IdxBuffer.Data;
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback) { cmd.UserCallback(list, &cmd); continue; }
            ImVec2 o = dd->DisplayPos;
            // ClipRect holds left, top, right and bottom edges, while SDL wants a size: with
            // DisplayPos at 0, (10, 20, 110, 70) becomes x 10, y 20, w 100, h 50.
            SDL_Rect clip = {static_cast<int>(cmd.ClipRect.x - o.x), static_cast<int>(cmd.ClipRect.y - o.y),
                             static_cast<int>(cmd.ClipRect.z - cmd.ClipRect.x), static_cast<int>(cmd.ClipRect.w - cmd.ClipRect.y)};
            if (clip.w <= 0 || clip.h <= 0) continue;
            SDL_RenderSetClipRect(r, &clip);
            // The command's indices count from VtxOffset, so the vertex count passed below is what
            // remains after it: 1000 vertices with an offset of 600 leave 400.
            const ImDrawVert* v = vtx + cmd.VtxOffset;
            SDL_RenderGeometryRaw(r, static_cast<SDL_Texture*>(cmd.GetTexID()),
                                  reinterpret_cast<const float*>(&v->pos), sizeof(ImDrawVert),
                                  reinterpret_cast<const SDL_Color*>(&v->col), sizeof(ImDrawVert),
                                  reinterpret_cast<const float*>(&v->uv), sizeof(ImDrawVert),
                                  list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset), idx + cmd.IdxOffset,
                                  static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
        }
    }
    // Null switches clipping off, which differs from restoring an empty rectangle.
    SDL_RenderSetClipRect(r, hadClip ? &oldClip : nullptr);
    g_drawn = true;
}

// The texture stays owned by g_images until plat_overlay_image_free or PlatOverlayRelease destroys
// it; callers must not destroy it themselves.
void* plat_overlay_image(const uint8_t* bgr, int w, int h, int stride)
{
    SDL_Renderer* r = PlatSdlRenderer();
    if (!r || !bgr || w <= 0 || h <= 0) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STATIC, w, h);
    if (t) { SDL_UpdateTexture(t, nullptr, bgr, stride); g_images.push_back(t); }
    return t;
}

bool plat_overlay_image_alive(void* texture)
{
    // Only the pointer is compared, never followed, so a handle already destroyed may be asked
    // about.
    for (SDL_Texture* t : g_images) if (t == texture) return true;
    return false;
}

// A pointer not in the list is ignored, so freeing an image after PlatOverlayRelease does nothing.
void plat_overlay_image_free(void* texture)
{
    for (size_t i = 0; i < g_images.size(); ++i)
        if (g_images[i] == texture) {
            SDL_DestroyTexture(g_images[i]);
            g_images.erase(g_images.begin() + static_cast<long>(i));
            return;
        }
}

void plat_text_input(bool on)
{
    if (!PlatSdlRenderer()) return;
    if (on) SDL_StartTextInput(); else SDL_StopTextInput();
}
