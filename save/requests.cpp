// requests.cpp -- system requests from the menus (run once per frame-loop pass), the
// save-file dialog they use, and this subsystem's part of the VM reset and of shutdown.
#include "save/save.h"
#include "graphics/graphics.h"
#include "vm/frameloop.h"
#include "vm/thread.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/platform.h"
#include <cstring>

// Keeps one request from the menus and runs it at the next frame-loop pass. Only the newest code
// is held, so a second one stored before that pass replaces the first. RunSystemRequest takes the
// code, carries out loads and saves itself through the picker and the quick-save ring, and turns
// the other known codes into script events. While a script has suspended requests, nothing is
// carried out and the script is at most told of it. The VM reset clears these codes along with the
// saving flags.
void StoreSystemRequest(int code) { g_saveFlags.pendingRequest = code; }

uint32_t SystemRequestEvent(int code)
{
    switch (code) {
    case 1: return 0xAAF02220u;
    case 3: return 0x7CE76169u;
    case 91: return 0x5399D3AFu;
    case 92: return 0x57B19BF8u;
    case 93: return 0xAD050BFFu;
    case 94: return 0xEDF9F4F1u;
    case 95: return 0x4A6BF175u;
    case 96: return 0x5CF65741u;
    case 97: return 0x2BF167D7u;
    case 98: return 0xCA908215u;
    case 99: return 0x24B05F59u;
    // 0 means no event, and RunSystemRequest then raises nothing.
    default: return 0;
    }
}

// Raises an engine event into every registered thread. An argument is pushed on the main
// thread's stack (the event takes it from the current stack).
static void RaiseFixedEvent(uint32_t hash, bool withArgument, int32_t argument)
{
    ScriptThread* caller = g_thread;
    ScriptThread* main = FindThread(0);
    if (withArgument) {
        // Without a main thread there is no stack for the argument, so the event is dropped.
        if (!main) return;
        // vm_push_int works on the current thread, so the main thread has to be current before the
        // push.
        MakeCurrent(main);
        vm_push_int(argument);
        RaiseEvent(hash, 1, false);
    } else {
        if (caller && !ThreadExists(caller)) MakeCurrent(nullptr);
        RaiseEvent(hash, 0, false);
    }
    // Threads may have ended during the event, so the caller is made current again only if it
    // still exists.
    MakeCurrent(caller && ThreadExists(caller) ? caller : nullptr);
}

static int QuickLoad()
{
    // A setting of 0 skips the question; otherwise a No ends here with nothing loaded.
    if (pref_int("QuickloadFailsafe", "QUICKLOAD_FAILSAFE", 2) != 0 && !HostQuestionBox("クイックロードします。よろしいですか？"))
        return 0;
    std::string path = QuickPath(QuickNum());
    // Checked apart from RequestLoad so that an empty ring gets its own message instead of a load
    // failure.
    if (!plat_is_file(SjisToUtf8(path.c_str()))) {
        HostInfoBox("クイックセーブされていません");
        return 0;
    }
    std::string why;
    if (!RequestLoad(path, why)) {
        HostInfoBox("ロードに失敗しました");
        return 0;
    }
    return YIELD_LOAD;
}

static void QuickSave()
{
    if (pref_int("QuicksaveFailsafe", "QUICKSAVE_FAILSAFE", 0) != 0 && !HostQuestionBox("クイックセーブします。よろしいですか？"))
        return;
    // The eight files are used in turn: after 6 comes 7, and after 7 comes (7 + 1) % 8 = 0, which
    // overwrites the oldest.
    int next = (QuickNum() + 1) % 8;
    if (!WriteSave(QuickPath(next), "quick save")) return;
    g_saveFlags.justLoaded = false;
    // Stored only after the write succeeded, so a failed save leaves QuickNum on the last good
    // file.
    reg_write_int("QuickNum", next);
    HostInfoBox("クイックセーブしました");
}

int RunSystemRequest()
{
    int code = g_saveFlags.pendingRequest;
    if (!code) return 0;
    // Cleared before the work starts, so the request runs once and a code stored meanwhile waits
    // for the next pass.
    g_saveFlags.pendingRequest = 0;
    if (g_saveFlags.suspension) {
        // The script's own menu is open: it hears that the player asked for something else.
        if (code != g_saveFlags.suspension) RaiseFixedEvent(kRequestWhileSuspendedEvent, false, 0);
        return 0;
    }
    // Recorded before the event is raised, because bi_suspend_system_requests reads it to learn
    // which request opened the script's menu.
    g_saveFlags.lastRequest = code;
    switch (code) {
    case 2: {
        std::string path = PickSaveFile(false, "");
        if (path.empty()) return 0;
        std::string why;
        if (RequestLoad(path, why)) return YIELD_LOAD;
        HostInfoBox("ロードに失敗しました");
        return 0;
    }
    case 4: {
        std::string path = PickSaveFile(true, g_snapshot.comment);
        if (!path.empty() && WriteSave(path, "save as")) g_saveFlags.justLoaded = false;
        return 0;
    }
    case 5: return QuickLoad();
    case 6: QuickSave(); return 0;
    // Kept out of the default case because this event takes an argument, the stored WideMode
    // value.
    case 94: RaiseFixedEvent(SystemRequestEvent(94), true, reg_read_int("WideMode", 0)); return 0;
    default:
        if (uint32_t hash = SystemRequestEvent(code)) RaiseFixedEvent(hash, false, 0);
        return 0;
    }
}

// ---- the save-file dialog ---------------------------------------------------------------------------

std::string (*g_pickSaveFile)(bool forSaving, const char* comment) = nullptr;

std::string PickSaveFile(bool forSaving, const char* comment)
{
    // A host picker replaces everything below, including the beforeDialog hook and the length
    // check.
    if (g_pickSaveFile) return g_pickSaveFile(forSaving, comment);
    g_frameHooks.beforeDialog();
    // Until the in-window picker exists: the platform's dialog with a name in "savedata".
    std::string proposed;
    // A null or empty comment proposes "save.sav" in the save folder; for loading the proposal
    // stays empty.
    if (forSaving) proposed = SaveDataFolder() + "/" + (comment && *comment ? comment : "save") + ".sav";
    std::string out;
    int r = plat_save_dialog(forSaving ? "データに名前を指定してセーブ" : "データの名前を指定してロード", "ゲームデータ (*.sav)", "sav",
                             proposed.c_str(), out);
    if (r != 1) return "";
    // Counted in bytes: 191 is the longest path accepted.
    if (out.size() >= 192) {
        HostFatalBox("ファイル名が長すぎます");
        return "";
    }
    return out;
}

// ---- reset and shutdown -------------------------------------------------------------------------------

static bool g_firstReset = true;

void SaveResetVm()
{
    g_saveFlags.pendingRequest = g_saveFlags.lastRequest = g_saveFlags.suspension = 0;
    g_saveFlags.saving = g_saveFlags.savePoints = false;
    // Runs once per program run. Later resets, such as the one before a load, keep the comment and
    // do not read the system file again.
    if (g_firstReset) {
        g_firstReset = false;
        LoadSystemFile();
        std::memset(g_snapshot.comment, 0, sizeof g_snapshot.comment);
    }
    ReleaseSnapshot();
    // Comes after saving was switched off, so the menu shows the new state.
    if (g_saveParts.refreshMenu) g_saveParts.refreshMenu();
}

void SaveResetForTests()
{
    ReleaseSnapshot();
    gfx_save_thumbnail_clear();
    g_saveFlags = SaveFlags{};
    g_nameMarks.clear();
    g_systemFileKeptAside.clear();
    std::memset(g_snapshot.comment, 0, sizeof g_snapshot.comment);
    // Makes the next SaveResetVm read the system file again, as at a fresh start.
    g_firstReset = true;
    g_pickSaveFile = nullptr;
    // Taking the path clears it; the result is dropped on purpose.
    TakeLoadRequest();
    ResetSaveParts();
}
