// save_dialog.cpp -- the save-file dialog. Headless runs take the proposed path as chosen.
#include "platform/platform.h"

int (*g_saveDialogHook)(const char* title, const char* filter, const char* defaultExt, const char* proposed,
                        std::string& out) = nullptr;

int plat_save_dialog(const char* title, const char* filter, const char* defaultExt, const char* proposed,
                     std::string& out)
{
    if (g_saveDialogHook) return g_saveDialogHook(title, filter, defaultExt, proposed, out);
    out = proposed ? proposed : "";
    // The default extension is added to a name that has none, as the system dialog does.
    if (defaultExt && *defaultExt) {
        size_t slash = out.find_last_of("/\\");
        size_t dot = out.find_last_of('.');
        if (!out.empty() && (dot == std::string::npos || (slash != std::string::npos && dot < slash)))
            out += std::string(".") + defaultExt;
    }
    return 1;
}
