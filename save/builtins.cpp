// builtins.cpp -- the save built-ins: save points, slots, comments and dates, thumbnails,
// the saving flags, name marks and the suspension of system requests.
#include "save/save.h"
#include "graphics/graphics.h"
#include "text/text.h"
#include "vm/frameloop.h"
#include "vm/general_text.h"
#include "vm/thread.h"
#include "services/services.h"
#include "platform/platform.h"
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

// Carries out the script's calls for saving and loading. Each built-in reads its arguments by
// position and pushes one result. A save point fills the snapshot, and the save calls later write
// that snapshot, not the state of the moment; a load is only requested here and happens after the
// thread has yielded. The calls share g_saveFlags with the system requests, so a flag changed by a
// script also changes what the menus can do. Paths are kept in Shift-JIS and go through Native
// just before a file call.
static std::string Native(const std::string& path) { return SjisToUtf8(path.c_str()); }
// The slots that bi_save_game holds back after a load, and whose writing does not clear
// justLoaded.
static bool IsLastSlot(int32_t slot) { return slot < 0 || slot == 10001; }

// The first bytes of a slot's file, when it has them and the save signature.
static bool ReadSlotHead(int32_t slot, uint8_t* head, size_t n)
{
    std::FILE* f = std::fopen(Native(SlotPath(slot)).c_str(), "rb");
    if (!f) return false;
    // A file shorter than n fails even with a good signature. n must be at least the size of the
    // signature, since memcmp reads that much of head.
    bool ok = std::fread(head, 1, n, f) == n && std::memcmp(head, kSaveSignature, sizeof kSaveSignature) == 0;
    std::fclose(f);
    return ok;
}

void bi_save_point(int argc)
{
    // The comment is set even when the flags below keep the snapshot from being taken.
    if (argc >= 1) SetSaveComment(BiStr(0));
    if (g_saveFlags.saving && g_saveFlags.savePoints) {
        ScriptThread* main = FindThread(0);
        // True only when the main thread itself makes this call. The test of main matters: without
        // it, two null pointers would compare equal.
        TakeSnapshot(main && g_thread == main);
    }
    // Pushed after the snapshot, so the copied stack does not hold the result of a call that is to
    // run again after a load.
    vm_push_int(0);
}

void bi_save_game(int)
{
    int32_t slot = BiInt(0);
    // After a load, a write to the last-save slot is skipped until another save succeeds. With
    // justLoaded set, slot 10001 does nothing, while slot 5 is written and clears the flag, and
    // then 10001 works again.
    if (g_saveFlags.saving && !(IsLastSlot(slot) && g_saveFlags.justLoaded)) {
        if (WriteSave(SlotPath(slot), "save_game") && !IsLastSlot(slot)) g_saveFlags.justLoaded = false;
    }
    vm_push_int(0);
}

// A load request from a script: the thread's turn ends and the frame loop returns 2.
static int32_t LoadFromScript(const std::string& path)
{
    std::string why;
    if (!RequestLoad(path, why)) {
        // A box appears only when the file is there but cannot be loaded; for an empty slot the
        // script just gets -1.
        if (plat_is_file(Native(path))) HostInfoBox("ロードに失敗しました");
        return -1;
    }
    // Set only once the request was accepted, so after a failure the script runs on.
    g_yield = YIELD_LOAD;
    return 0;
}

void bi_load_game(int)
{
    vm_push_int(LoadFromScript(SlotPath(BiInt(0))));
}

void bi_delete_save(int)
{
    char name[40];
    // Slot 7 gives "/velkin_0007.sav". The longest int takes 11 characters, which makes 23 with
    // the rest, so the buffer is large enough.
    std::snprintf(name, sizeof name, "/velkin_%04d.sav", BiInt(0));
    std::remove(Native(SaveDataFolder() + name).c_str());
    vm_push_int(-1);
}

// ---- what a slot's file tells ----------------------------------------------------------------------

std::string SlotComment(int64_t slot)
{
    uint8_t head[kSaveCommentOffset + kSaveCommentBytes];
    if (!ReadSlotHead(static_cast<int32_t>(slot), head, sizeof head)) return "";
    const char* c = reinterpret_cast<const char*>(head + kSaveCommentOffset);
    // The cap keeps the read inside head even when the file's comment has no closing null.
    return std::string(c, strnlen(c, kSaveCommentBytes - 1));
}

std::string SlotDate(int64_t slot)
{
    uint8_t head[16];
    struct stat st;
    if (!ReadSlotHead(static_cast<int32_t>(slot), head, sizeof head) || ::stat(Native(SlotPath(slot)).c_str(), &st) != 0) return "";
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    return DateText(tm) + " " + ClockText(tm);
}

bool SlotThumbnail(int64_t slot, int32_t* w, int32_t* h, std::vector<uint8_t>& pixels)
{
    std::FILE* f = std::fopen(Native(SlotPath(slot)).c_str(), "rb");
    bool ok = false;
    if (f) {
        uint8_t head[kSaveHeaderBytes];
        if (std::fread(head, 1, sizeof head, f) == sizeof head && HasSaveSignature(head, sizeof head)) {
            *w = GetI32(head + kSaveThumbWOffset);
            *h = GetI32(head + kSaveThumbHOffset);
            // The sizes come from the file, so they are checked before they are multiplied; a
            // negative one would become a huge size_t in the resize.
            if (thumbnail_size_ok(*w, *h)) {
                // Three bytes per pixel: 160 x 120 needs 57600. The pixels follow the header
                // directly, so the read simply goes on.
                pixels.resize(size_t(*w) * size_t(*h) * 3);
                ok = std::fread(pixels.data(), 1, pixels.size(), f) == pixels.size();
            }
        }
        std::fclose(f);
    }
    // Every failure ends with zero sizes and no pixels, which lets bi_load_thumbnail pass w and h
    // in unset.
    if (!ok) { *w = *h = 0; pixels.clear(); }
    return ok;
}

void bi_save_comment(int)
{
    std::string c = SlotComment(BiInt(0));
    // The length counts the closing null: "abc" is pushed with 4.
    vm_push_string(c.c_str(), static_cast<int32_t>(c.size()) + 1);
}

void bi_save_date(int) { vm_push_string(SlotDate(BiInt(0)).c_str()); }

void bi_capture_thumbnail(int argc)
{
    int32_t w = BiInt(0), h = BiInt(1);
    const Page* page = nullptr;   // the front page
    // With two arguments page stays null and means the front page; a third that names no page must
    // end in the error, not fall through to the front page.
    if (argc >= 3 && !(page = page_find(BiArg(2).payload))) {
        ScriptError("capture_thumbnail : ページが存在しません");
    } else if (!gfx_save_thumbnail_make(page, w, h)) {
        ScriptError("capture_thumbnail : サムネイルの大きさが正しくありません (%d x %d)", w, h);
    }
    vm_push_int(0);
}

// The page a thumbnail is drawn on; a missing one is the script's mistake, reported.
static Page* ThumbnailTarget(const char* builtin, int arg)
{
    Page* page = page_find(BiArg(arg).payload);
    if (!page) ScriptError("%s : ページが存在しません", builtin);
    return page;
}

void bi_load_thumbnail(int)
{
    int32_t w, h;
    std::vector<uint8_t> px;
    Page* page = ThumbnailTarget("load_thumbnail", 1);
    // The page was looked up first, so a missing one is reported and the slot's file is not read.
    vm_push_int(page && SlotThumbnail(BiInt(0), &w, &h, px) ? gfx_thumbnail_draw(px.data(), w, h, page, BiInt(2), BiInt(3)) : -1);
}

void bi_draw_thumbnail(int)
{
    int32_t w = 0, h = 0;
    const uint8_t* px = gfx_save_thumbnail(&w, &h);
    Page* page = ThumbnailTarget("draw_thumbnail", 0);
    vm_push_int(page ? gfx_thumbnail_draw(px, w, h, page, BiInt(1), BiInt(2)) : -1);
}

void bi_save_point_comment(int) { vm_push_string(g_snapshot.comment); }

void bi_now_string(int)
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[48];
    // Month first and year last, unlike SlotDate. tm_mon counts from 0, and tm_year counts from
    // 1900, so 124 prints as 24.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    vm_push_string(buf);
}

void bi_save_dialog(int)
{
    std::string path = PickSaveFile(true, g_snapshot.comment);
    // A cancelled dialog and a failed write look the same to the script: -1.
    if (path.empty() || !WriteSave(path, "save_dialog")) { vm_push_int(-1); return; }
    g_saveFlags.justLoaded = false;
    vm_push_int(0);
}

void bi_load_dialog(int)
{
    std::string path = PickSaveFile(false, "");
    vm_push_int(path.empty() ? -1 : LoadFromScript(path));
}

void bi_enable_save_points(int)
{
    g_saveFlags.savePoints = true;
    vm_push_int(0);
}

void bi_disable_save_points(int)
{
    // The old state is returned, so a script can put it back afterwards.
    bool was = g_saveFlags.savePoints;
    g_saveFlags.savePoints = false;
    vm_push_int(was ? 1 : 0);
}

static void SetSaving(bool on)
{
    // The flag changes before the menu is refreshed, because the menu follows it.
    g_saveFlags.saving = on;
    if (g_saveParts.refreshMenu) g_saveParts.refreshMenu();
}

void bi_enable_saving(int)
{
    SetSaving(true);
    vm_push_int(0);
}

void bi_disable_saving(int)
{
    bool was = g_saveFlags.saving;
    SetSaving(false);
    vm_push_int(was ? 1 : 0);
}

void bi_is_saving_disabled(int) { vm_push_int(g_saveFlags.saving ? 0 : 1); }

void bi_mark_name(int) { vm_push_int(MarkName(BiStr(0))); }

void bi_is_name_marked(int) { vm_push_int(IsNameMarked(BiStr(0)) ? 1 : 0); }

void bi_suspend_system_requests(int)
{
    // Remembers which request led to the script's menu. After request 91, another 91 is dropped
    // quietly in RunSystemRequest, while 92 raises the suspended event. 9999 stands in when there
    // was none, since 0 would mean not suspended.
    g_saveFlags.suspension = g_saveFlags.lastRequest ? g_saveFlags.lastRequest : 9999;
    g_saveFlags.lastRequest = 0;
    if (g_saveParts.hideMovie) g_saveParts.hideMovie();
    text_set_records_aside();
    vm_push_int(0);
}

void bi_resume_system_requests(int)
{
    g_saveFlags.suspension = 0;
    if (g_saveParts.showMovie) g_saveParts.showMovie();
    // Undoes text_set_records_aside from the suspension, so the two calls belong in pairs.
    text_restore_records();
    vm_push_int(0);
}
