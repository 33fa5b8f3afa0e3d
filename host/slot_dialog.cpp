// slot_dialog.cpp -- the slot dialog: ten pages of ten numbered slots and, when loading, the
// page of the automatic and quick saves; the 20 ms tick that follows the selection.
#include "host/dialogs.h"
#include "host/ui.h"
#include "resources/dialogs.h"
#include "save/save.h"
#include "services/config.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "vm/frameloop.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the state and rules for choosing a save slot, apart from the drawing. SlotDialogRun opens
// the dialog and hands it to the ImGui loop or, without a UI, to a scripted answer. Both change
// only the row or the page; SlotDialogTick then works out the texts, thumbnail, okEnabled and
// result, so a tick must come between a change of row and closing with OK. SlotDialogClose settles
// the result: a slot number, or -1 for none.
static const char kChapterMark[] = "∵";   // Shift-JIS

// Only the first marker splits, so a later one stays in rest. Without a marker the title is empty
// and rest gets the whole comment.
void SplitSaveComment(const std::string& comment, std::string& title, std::string& rest)
{
    // The marker is searched character by character, so a trail byte never matches half of it.
    for (size_t i = 0; i < comment.size();) {
        if (comment.compare(i, sizeof kChapterMark - 1, kChapterMark) == 0) {
            title = comment.substr(0, i);
            rest = comment.substr(i + sizeof kChapterMark - 1);
            return;
        }
        // A lead byte that ends a cut-off comment has no trail byte and counts as one.
        i += SjisLead(static_cast<unsigned char>(comment[i])) && i + 1 < comment.size() ? 2 : 1;
    }
    title.clear();
    rest = comment;
}

void SlotDialogOpen(SlotDialog& d, bool load, int newSlot)
{
    d = SlotDialog{};
    d.load = load;
    d.newSlot = newSlot;
    int base = reg_read_int("LOADSAVEDLG_NumBase", 101);
    // Only the bases of the pages: anything else starts on page 1.
    if (base < 101 || (base - 1) % 100 != 0 || base > (load ? 1101 : 1001)) base = 101;
    d.base = base;
    // Base 301 gives tab 2; 1101, accepted only when loading, gives tab 10.
    d.tab = base / 100 - 1;
    SlotDialogFill(d);
}

int SlotDialogTabCount(const SlotDialog& d) { return d.load ? 11 : 10; }

void SlotDialogSelectTab(SlotDialog& d, int tab)
{
    if (tab < 0 || tab >= SlotDialogTabCount(d)) return;
    d.tab = tab;
    d.base = tab * 100 + 101;
    // The same row on the new page is another slot, so the selection is dropped; result keeps the
    // old slot until the next tick.
    d.selectedRow = -1;
    SlotDialogFill(d);
}

static void FillRow(SlotRow& r, int slot)
{
    r.slot = slot;
    SplitSaveComment(SlotComment(slot), r.title, r.comment);
    r.date = SlotDate(slot);
}

void SlotDialogFill(SlotDialog& d)
{
    d.rows.assign(10, SlotRow{});
    char no[16];
    if (d.base == 1101) {
        FillRow(d.rows[0], 10001);
        d.rows[0].no = "Auto";
        d.rows[0].isNew = true;
        // Row 1 gets no texts, and its empty date keeps OK disabled.
        d.rows[1].slot = 1102;
        for (int i = 2; i < 10; ++i) {
            // Rows 2 to 9 hold slots 10003 to 10010, labelled Q 01 to Q 08.
            FillRow(d.rows[i], 10001 + i);
            std::snprintf(no, sizeof no, "Q %02d", i - 1);
            d.rows[i].no = no;
        }
        d.rows[2].isNew = !d.rows[2].date.empty();
        return;
    }
    for (int i = 0; i < 10; ++i) {
        FillRow(d.rows[i], d.base + i);
        // Slot 205 has base 201 and i 4: 20 + 4 - 9 shows 15.
        std::snprintf(no, sizeof no, "%3d", d.base / 10 + i - 9);
        d.rows[i].no = no;
        d.rows[i].isNew = d.base + i == d.newSlot;
    }
}

// Must agree with the slots SlotDialogFill puts in the rows: on base 1101, row 2 is 1103 here and
// becomes 10003.
static int SlotOfRow(const SlotDialog& d, int row)
{
    int slot = d.base + row;
    if (d.base == 1101) {
        if (slot == 1101) return 10001;
        if (slot >= 1103 && slot <= 1110) return slot - 1103 + 10003;
    }
    return slot;
}

void SlotDialogTick(SlotDialog& d)
{
    int row = d.selectedRow >= 0 && d.selectedRow < static_cast<int>(d.rows.size()) ? d.selectedRow : -1;
    int slot = row < 0 ? -1 : SlotOfRow(d, row);
    // Comparing slots keeps the thumbnail from being read again on each tick.
    if (slot == d.selectedSlot) return;
    d.selectedSlot = slot;
    d.thumb.clear();
    d.thumbW = d.thumbH = 0;
    d.okEnabled = false;
    if (row < 0) {
        d.text1049.clear();
        d.text1050.clear();
        d.result = -1;
        return;
    }
    const SlotRow& r = d.rows[static_cast<size_t>(row)];
    d.text1057 = r.title;
    d.text1050 = r.comment;
    d.text1049 = r.date;
    // Saving may use an empty slot; loading needs one with a date.
    if (!d.load || !r.date.empty()) {
        d.okEnabled = true;
        int32_t w, h;
        // Without a thumbnail the size stays 0 and OK still works.
        if (SlotThumbnail(slot, &w, &h, d.thumb)) { d.thumbW = w; d.thumbH = h; }
        d.result = slot;
    } else {
        d.result = -1;
    }
}

bool SlotDialogActivate(SlotDialog& d)
{
    // The row may have changed since the last tick, and result must belong to it.
    SlotDialogTick(d);
    if (d.result < 0) return false;
    SlotDialogClose(d, true);
    return true;
}

void SlotDialogClose(SlotDialog& d, bool ok)
{
    // The first close decides; later calls change nothing.
    if (d.closed) return;
    d.closed = true;
    if (!ok || !d.okEnabled) d.result = -1;
    d.thumb.clear();
    // Written on cancel too, so the next dialog opens on this page.
    reg_write_int("LOADSAVEDLG_NumBase", d.base);
}

// Headless: "page=N" (1-11) and "slot=N" choose, "ok" and "cancel" close.
static void AnswerSlotDialog(SlotDialog& d, const std::string& entry)
{
    size_t start = 0;
    while (start <= entry.size()) {
        size_t comma = entry.find(',', start);
        std::string a = entry.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? entry.size() + 1 : comma + 1;
        if (a == "cancel") { SlotDialogClose(d, false); return; }
        // After "page=2" the old slot is still in result; the tick clears it before OK counts.
        if (a == "ok") { SlotDialogTick(d); SlotDialogClose(d, true); return; }
        if (a.rfind("page=", 0) == 0) { SlotDialogSelectTab(d, std::atoi(a.c_str() + 5) - 1); continue; }
        if (a.rfind("slot=", 0) == 0) {
            int slot = std::atoi(a.c_str() + 5);
            // The page that shows the slot, then its row.
            int tab = slot >= 10001 ? 10 : slot / 100 - 1;
            // Slot 305 gives tab 2. A tab the dialog lacks is refused, so the search runs over the
            // current page and finds no row.
            if (tab != d.tab) SlotDialogSelectTab(d, tab);
            d.selectedRow = -1;
            for (size_t i = 0; i < d.rows.size(); ++i)
                if (SlotOfRow(d, static_cast<int>(i)) == slot) d.selectedRow = static_cast<int>(i);
            if (d.selectedRow < 0) std::fprintf(stderr, "velkin: --dialog: slot %d is on none of the dialog's pages\n", slot);
            SlotDialogTick(d);
            continue;
        }
        if (!a.empty()) std::fprintf(stderr, "velkin: --dialog: the slot dialog has no action \"%s\"\n", a.c_str());
    }
    // The entry ended without "ok" or "cancel", so the default answer closes the dialog.
    SlotDialogTick(d);
    SlotDialogClose(d, DialogDefaultOk());
}

int SlotDialogRun(bool load, int newSlot)
{
    g_frameHooks.beforeDialog();
    SlotDialog d;
    SlotDialogOpen(d, load, newSlot);
    if (!UiAvailable()) {
        std::string entry;
        if (!DialogTakeAnswer(entry)) entry.clear();
        AnswerSlotDialog(d, entry);
        std::fprintf(stderr, "[dialog] %s: %d\n", load ? dlgtext::kSlotLoadCaption : dlgtext::kSlotSaveCaption, d.result);
        return d.result;
    }
    UiRunSlotDialog(d);
    if (!d.closed) SlotDialogClose(d, false);
    return d.result;
}
