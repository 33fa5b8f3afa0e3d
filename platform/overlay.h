// overlay.h -- menus and dialogs drawn over the picture: Dear ImGui's draw lists rendered by
// the SDL renderer of the window, after the picture and before the frame is shown. The
// drawing context itself belongs to the caller (the host's menus).
#pragma once
#include <cstdint>

// Set by the menus: called by every present between the picture and showing the frame. It
// builds the overlay's frame and renders it with plat_overlay_render.
extern void (*g_overlayDraw)();
// True when there is a window whose renderer can draw the overlay.
bool plat_overlay_ready();
// Renders ImGui's current draw data into the window.
void plat_overlay_render();
// Makes the font texture from the current ImGui font atlas (again after the atlas changed).
bool plat_overlay_fonts();
// A texture of a 24-bit picture (blue, green, red) for ImGui::Image; null without a window.
void* plat_overlay_image(const uint8_t* bgr, int w, int h, int stride);
void plat_overlay_image_free(void* texture);
// False once the renderer it was made for is gone (the window's surface changed): make it again.
bool plat_overlay_image_alive(void* texture);
// The overlay covers part of the picture (a menu or dialog is open): every present then draws
// the whole window, so nothing of the picture is drawn over it afterwards.
void plat_overlay_set_covers(bool covers);
// Shows the last presented picture again, with the overlay.
void plat_repaint();
// Text typed into an edit field arrives as PE_TEXT events while on.
void plat_text_input(bool on);
// Keeps a copy of every frame the window shows (picture and overlay), for screenshots of the
// whole window; the last one as packed blue, green, red rows.
void plat_keep_window_frames(bool on);
bool plat_last_window_frame(const uint8_t** bgr, int* w, int* h);
// Whether the overlay was drawn into the frame that was last shown (tests).
bool plat_overlay_drawn();
