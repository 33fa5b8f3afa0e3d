// settings.h -- what the graphics subsystem reads from the settings file, the registry and the
// run mode, in one place (graphics-internal).
#pragma once
#include <string>

int gfx_setting_client_width();     // CLIENT_WIDTH (640)
int gfx_setting_client_height();    // CLIENT_HEIGHT (480)
int gfx_setting_max_fps();          // MAX_FPS (1000), clamped to 1..80, read once
bool gfx_setting_ignore_screen_mode();
// The capture's base name: CAPTURE_NAME ("Capture_") in product mode, the window title in debug mode.
std::string gfx_setting_capture_base();
// The registry value "CapFolder", by default the "savedata" folder under the current folder.
std::string gfx_setting_capture_folder();
void gfx_setting_set_capture_folder(const char* folder);
void gfx_setting_box(const char* text);   // an OK box with the window title as caption
void gfx_settings_forget();               // tests: read the cached values again
