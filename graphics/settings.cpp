// settings.cpp -- the settings, registry values and run mode the graphics subsystem reads.
#include "graphics/settings.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/platform.h"
#include "vm/frameloop.h"
#include <cstdlib>
#include <unistd.h>

// Reads the graphics settings from the settings file, the registry and the run mode, replacing
// unusable sizes with defaults. The frame rate alone is cached, in g_maxFps, where 0 means not
// read yet; gfx_settings_forget puts it back to 0.
static int g_maxFps = 0;

int gfx_setting_client_width()
{
    int w = setting_int("CLIENT_WIDTH", 640);
    return w < 1 || w > 16384 ? 640 : w;
}

int gfx_setting_client_height()
{
    int h = setting_int("CLIENT_HEIGHT", 480);
    return h < 1 || h > 16384 ? 480 : h;
}

int gfx_setting_max_fps()
{
    if (!g_maxFps) {
        int f = setting_int("MAX_FPS", 1000);
        // The default of 1000 comes out as 80. The lower bound of 1 also keeps the cached value
        // from being 0, which would mean unread.
        g_maxFps = f < 1 ? 1 : f > 80 ? 80 : f;
    }
    return g_maxFps;
}

bool gfx_setting_ignore_screen_mode() { return setting_int("IGNORESCREENMODE", 0) != 0; }

std::string gfx_setting_capture_base()
{
    if (IsProductMode()) {
        char name[260];
        setting_text("CAPTURE_NAME", name, sizeof name, "Capture_");
        return name;
    }
    return g_frameHooks.windowTitle();
}

std::string gfx_setting_capture_folder()
{
    std::string def = ".";
    // getcwd allocates the buffer when given null, so it is freed here; if it fails the default
    // stays "./savedata".
    if (char* cwd = getcwd(nullptr, 0)) { def = Utf8ToSjis(cwd); std::free(cwd); }
    def += "/savedata";
    char folder[1024];
    reg_read_text("CapFolder", def.c_str(), folder, sizeof folder);
    return folder;
}

void gfx_setting_set_capture_folder(const char* folder) { reg_write_text("CapFolder", folder); }

void gfx_setting_box(const char* text)
{
    plat_message_box(text, g_frameHooks.windowTitle(), PLAT_BOX_OK, PLAT_ICON_WARNING);
}

void gfx_settings_forget() { g_maxFps = 0; }
