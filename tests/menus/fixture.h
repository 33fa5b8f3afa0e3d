// fixture.h -- a fresh configuration folder, save folder and menu for every test.
#pragma once
#include "host/dialogs.h"
#include "host/hostmain.h"
#include "host/input.h"
#include "host/menu.h"
#include "host/window.h"
#include "save/save.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

class MenusTest : public ::testing::Test {
protected:
    WorkingFolder folder;
    std::string dir;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(folder.Enter("menus"));
        dir = folder.path;
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        SetSaveFolder(dir.c_str());
        config_reset();
        settings_load_text("", 0);
        MenuResetForTests();
        SaveResetForTests();
        DialogsResetForTests();
        InputReset();
        g_runMode = 1;
        g_menuVariant = 0;
        g_prefs = HostPrefs{};
        g_screen.mode = 0;
        g_screen.topmost = false;
        g_systemRequestHook = StoreSystemRequest;
        plat_set_box_answer(0);
        PlatEvent ev;
        while (plat_poll_event(&ev)) {}
    }
    void TearDown() override
    {
        folder.Leave();
        config_reset();
        SetSaveFolder(".");
        g_systemRequestHook = nullptr;
    }
    // The settings file, with the menu variant the start-up takes from it, then the menu.
    void Settings(const std::string& text)
    {
        settings_load_text(text.data(), text.size());
        g_menuVariant = setting_int("MENU_VARIANT1", 0) ? 1 : setting_int("MENU_VARIANT2", 0) ? 2 : setting_int("MENU_VARIANT3", 0) ? 3 : 0;
        MenuCreate();
    }
    // A key as the window sends it; with alt the Alt key is held meanwhile.
    void Key(int vk, bool alt = false)
    {
        if (alt) Hold(18, true);
        MenuKeyHandler(nullptr, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<uintptr_t>(vk), 0);
        if (alt) Hold(18, false);
    }
    void Hold(int vk, bool down)
    {
        PlatEvent ev{};
        ev.type = down ? PE_KEY_DOWN : PE_KEY_UP;
        ev.vk = vk;
        plat_push_event(ev);
        PlatEvent got;
        while (plat_poll_event(&got)) {}
    }
    // The pending request, taken.
    int TakeRequest()
    {
        int r = g_saveFlags.pendingRequest;
        g_saveFlags.pendingRequest = 0;
        return r;
    }
    std::string Path(const std::string& name) { return dir + "/" + name; }
};
