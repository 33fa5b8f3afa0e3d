// dialogs.cpp -- the settings dialogs as models: which registry value each control shows, its
// range and default, the reset button, what OK writes and applies; the headless answers.
#include "host/dialogs.h"
#include "host/fonts.h"
#include "host/hostmain.h"
#include "host/input.h"
#include "host/menu.h"
#include "host/ui.h"
#include "host/window.h"
#include "resources/dialogs.h"
#include "text/text.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/platform.h"
#include "vm/frameloop.h"
#include "vm/thread.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#define U8(s) reinterpret_cast<const char*>(u8##s)

// ---- the registry values behind the controls ------------------------------------------------------

enum BindFlags { B_SLIDER = 1, B_CHECK = 2, B_OFF = 4, B_TEXT = 8, B_KEEP = 16 };
// B_OFF: checked means the value is 0. B_KEEP: a checked box keeps a non-zero value it had
// (the value counts more than on and off) and writes 1 only when it was 0.
struct Bind {
    int id;
    const char* reg;
    const char* setting;   // the settings key that supplies the default, or null
    int def;               // the built-in default
    int lo, hi;
    int flags;
};
struct RadioBind {
    const char* reg;
    const char* setting;
    int def;
    int ids[8];
    int values[8];
    int count;
};

static const Bind kVolumeBinds[] = {
    {1001, "MusicVolume", "MUSICVOL", 650, 0, 1000, B_SLIDER}, {1002, "VoiceVolume", "VOICEVOL", 1000, 0, 1000, B_SLIDER},
    {1003, "SoundVolume", "SOUNDVOL", 650, 0, 1000, B_SLIDER},
    {1004, "TalkMale", "ISTALKMALE", 1, 0, 1, B_CHECK | B_OFF}, {1005, "TalkFemale", "ISTALKFEMALE", 1, 0, 1, B_CHECK | B_OFF},
    {1006, "PlayMusic", "ISPLAYMUSIC", 1, 0, 1, B_CHECK | B_OFF}, {1008, "PlaySound", "ISPLAYSOUND", 1, 0, 1, B_CHECK | B_OFF},
    {0, nullptr, nullptr, 0, 0, 0, 0}};
static const Bind kSubVolumeBinds[] = {
    {1015, "VoiceContinue", "ISVOICECONTINUE", 0, 0, 1, B_CHECK | B_OFF}, {1014, "VoicePanning", "ISVOICEPANNING", 0, 0, 1, B_CHECK},
    {1016, "VoiceMusicdown", nullptr, 0, 0, 1, B_CHECK}, {1062, "VoiceMusicdownVol", nullptr, 500, 0, 1000, B_SLIDER},
    {0, nullptr, nullptr, 0, 0, 0, 0}};
static const Bind kSpeedBinds[] = {
    {1001, "EffectSpeed", "EFFECTSPEED", 1000, 0, 5000, B_SLIDER}, {1002, "MojiSpeed", "MOJISPEED", 1000, 0, 5000, B_SLIDER},
    {1003, "AutoSpeed", "AUTOSPEED", 1000, 0, 5000, B_SLIDER}, {1004, "FastModeFlg_AR", nullptr, 0, 0, 1, B_CHECK},
    {0, nullptr, nullptr, 0, 0, 0, 0}};
static const Bind kSubSpeedBinds[] = {
    {1005, "KEEPFASTSKIP", nullptr, 0, 0, 1, B_CHECK},
    {1006, "QuickloadFailsafe", "QUICKLOAD_FAILSAFE", 2, 0, 1, B_CHECK | B_KEEP},
    {1008, "QuicksaveFailsafe", "QUICKSAVE_FAILSAFE", 0, 0, 1, B_CHECK | B_KEEP}, {0, nullptr, nullptr, 0, 0, 0, 0}};
static const Bind kScreenBinds[] = {
    {1005, "TOPMOST", nullptr, 0, 0, 1, B_CHECK}, {1006, "FullScreenFit", nullptr, 0, 0, 1, B_CHECK | B_KEEP},
    {0, nullptr, nullptr, 0, 0, 0, 0}};
static const Bind kSubScreenBinds[] = {
    {1005, "TOPMOST", nullptr, 0, 0, 1, B_CHECK}, {1006, "SaveScreenpos", nullptr, 1, 0, 1, B_CHECK},
    {0, nullptr, nullptr, 0, 0, 0, 0}};
static const Bind kSubFontBinds[] = {
    {1004, "FontAnti", nullptr, 1, 0, 1, B_CHECK}, {1005, "FontShadow", nullptr, 1, 0, 1, B_CHECK},
    {1006, "Fuchidori", nullptr, 1, 0, 1, B_CHECK}, {1008, "FontBold", nullptr, 0, 0, 1, B_CHECK}, {0, nullptr, nullptr, 0, 0, 0, 0}};
static const Bind kExtraBinds[] = {
    {1004, "HOnseiMale", nullptr, 0, 0, 1, B_CHECK}, {1005, "HOnseiFemale", nullptr, 0, 0, 1, B_CHECK}, {0, nullptr, nullptr, 0, 0, 0, 0}};
static const Bind kAboutDebugBinds[] = {
    {1004, "ReprotNoVoice", nullptr, 0, 0, 1, B_CHECK}, {1013, "LogNoVoice", nullptr, 1, 0, 1, B_CHECK},
    {1005, "ReprotNoPic", nullptr, 0, 0, 1, B_CHECK}, {1014, "LogNoPic", nullptr, 1, 0, 1, B_CHECK},
    {1008, "FastVoicePlay", nullptr, 0, 0, 1, B_CHECK}, {1006, "AutoOpenErrorLine", nullptr, 1, 0, 1, B_CHECK},
    {1011, "WatchList", nullptr, 0, 0, 0, B_TEXT}, {1010, "Editor", nullptr, 0, 0, 0, B_TEXT}, {0, nullptr, nullptr, 0, 0, 0, 0}};
static const Bind kVoiceSetupBinds[] = {{1039, "IsTalkFemale", nullptr, 1, 0, 1, B_CHECK | B_OFF}, {0, nullptr, nullptr, 0, 0, 0, 0}};

static const RadioBind kHalfHdRadios[] = {{"RegSyukusyou", nullptr, 0, {1054, 1055, 1075}, {0, 1, 2}, 3}};
static const RadioBind kExtraRadios[] = {
    {"WindowColor", nullptr, 0, {1054, 1055, 1075, 1076, 1077, 1078, 1079, 1089}, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
    {"KokkaWait", nullptr, 1, {1081, 1082}, {1, 0}, 2},
    {"SpkCont", nullptr, 0, {1090, 1091}, {0, 1}, 2}};
// The hidden groups keep their values: OK writes back what it read.
static const char* const kExtraHidden[] = {"HSceneNormal", "HSceneYuri"};

struct PageBinds {
    const Bind* a;
    const Bind* b;
    const RadioBind* radios;
    int radioCount;
};

static PageBinds BindsOf(int resource)
{
    switch (resource) {
    case DLG_VOLUMECONFIG: return {kVolumeBinds, nullptr, nullptr, 0};
    case DLG_SUB_VOLUMECONFIG: return {kVolumeBinds, kSubVolumeBinds, nullptr, 0};
    case DLG_SPEEDCONFIG: return {kSpeedBinds, nullptr, nullptr, 0};
    case DLG_SUB_SPEEDCONFIG: return {kSpeedBinds, kSubSpeedBinds, nullptr, 0};
    case DLG_SCREENOPTION: return {kScreenBinds, nullptr, nullptr, 0};
    case DLG_SCREENOPTION_HALFHD: return {kScreenBinds, nullptr, kHalfHdRadios, 1};
    case DLG_SUB_SCREENOPTION: return {kSubScreenBinds, nullptr, nullptr, 0};
    case DLG_SUB_SELFONT: return {kSubFontBinds, nullptr, nullptr, 0};
    case DLG_EXTRASETUP: return {kExtraBinds, nullptr, kExtraRadios, 3};
    case DLG_ABOUTDIALOG_DEBUG: return {kAboutDebugBinds, nullptr, nullptr, 0};
    case DLG_VOICE_SETUP: return {kVoiceSetupBinds, nullptr, nullptr, 0};
    default: return {nullptr, nullptr, nullptr, 0};
    }
}

static const Bind* FindBind(const PageBinds& pb, int id)
{
    for (const Bind* list : {pb.a, pb.b})
        for (const Bind* b = list; b && b->id; ++b)
            if (b->id == id) return b;
    return nullptr;
}

static const RadioBind* FindRadio(const PageBinds& pb, int id, int* value)
{
    for (int g = 0; g < pb.radioCount; ++g)
        for (int k = 0; k < pb.radios[g].count; ++k)
            if (pb.radios[g].ids[k] == id) { *value = pb.radios[g].values[k]; return &pb.radios[g]; }
    return nullptr;
}

static int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The settings-file default of a value (the reset button), and the value the registry holds.
static int DefaultOf(const Bind& b)
{
    if (std::strcmp(b.reg, "FastModeFlg_AR") == 0) return g_fastModeFlag ? 1 : 0;
    if (std::strcmp(b.reg, "FullScreenFit") == 0) return setting_int("FITTOSCREEN", 0) == 2 ? 1 : 0;
    return b.setting ? setting_int(b.setting, b.def) : b.def;
}
static int StoredOf(const Bind& b) { return reg_read_int(b.reg, DefaultOf(b)); }

// The player's preference named by its registry value, as the dialogs show it: the stored value
// (else the settings key, else the built-in default), sliders kept in their range. Names the
// dialogs do not edit give the stored value or 0.
int PreferenceValue(const char* reg)
{
    static const Bind* const kTables[] = {kVolumeBinds, kSubVolumeBinds, kSpeedBinds, kSubSpeedBinds, kScreenBinds,
                                          kSubScreenBinds, kSubFontBinds, kExtraBinds, kAboutDebugBinds, kVoiceSetupBinds};
    for (const Bind* t : kTables)
        for (const Bind* b = t; b->reg; ++b)
            if (!(b->flags & B_TEXT) && std::strcmp(b->reg, reg) == 0) {
                int v = StoredOf(*b);
                return (b->flags & B_SLIDER) ? ClampInt(v, b->lo, b->hi) : v;
            }
    for (const RadioBind& r : kExtraRadios)
        if (std::strcmp(r.reg, reg) == 0) return reg_read_int(r.reg, r.def);
    for (const RadioBind& r : kHalfHdRadios)
        if (std::strcmp(r.reg, reg) == 0) return reg_read_int(r.reg, r.def);
    return reg_read_int(reg, 0);
}

// A box's or slider's position for a stored value: sliders clamp, boxes show on or off.
static int PositionOf(const Bind& b, int stored)
{
    if (b.flags & B_SLIDER) return ClampInt(stored, b.lo, b.hi);
    bool on = stored != 0;
    return (b.flags & B_OFF) ? !on : on;
}

// ---- building a dialog from its resource ------------------------------------------------------------

DlgControl* DialogControl(Dialog& d, int id, int page)
{
    for (DlgControl& c : d.controls)
        if (c.id == id && (page < 0 || c.page < 0 || c.page == page)) return &c;
    return nullptr;
}
const DlgControl* DialogControl(const Dialog& d, int id, int page) { return DialogControl(const_cast<Dialog&>(d), id, page); }

void DialogChooseRadio(Dialog& d, int id, int page)
{
    DlgControl* c = DialogControl(d, id, page);
    if (!c || c->kind != DC_RADIO) return;
    for (DlgControl& o : d.controls)
        if (o.kind == DC_RADIO && o.group == c->group && o.page == c->page) o.value = &o == c;
}

static int CurrentPage(const Dialog& d)
{
    if (!d.subPages) return -1;
    const DlgControl* tab = DialogControl(d, 1048);
    return tab ? tab->value : 0;
}

static int PageResource(const Dialog& d, int page)
{
    if (!d.subPages) return d.resource;
    static const int pages[4] = {DLG_SUB_SPEEDCONFIG, DLG_SUB_VOLUMECONFIG, DLG_SUB_SCREENOPTION, DLG_SUB_SELFONT};
    return pages[ClampInt(page, 0, 3)];
}

// Adds the resource's controls; radio buttons in one run (no heading or other control between)
// form a group.
static void AddControls(Dialog& d, int resource, int page)
{
    const DialogDef& def = DialogResourceDef(resource);
    static int groupCounter = 0;
    int group = ++groupCounter;
    bool lastRadio = false;
    for (const DialogControlDef* c = def.controls; c->kind != DC_END; ++c) {
        DlgControl k;
        k.id = c->id;
        k.kind = c->kind;
        k.page = page;
        k.label = c->text ? c->text : "";
        if (c->kind == DC_RADIO) {
            if (!lastRadio) group = ++groupCounter;
            k.group = group;
        }
        lastRadio = c->kind == DC_RADIO;
        if (c->kind == DC_SLIDER) { k.lo = 0; k.hi = 1000; }
        d.controls.push_back(k);
    }
}

// The registry values of one page's controls.
static void LoadPage(Dialog& d, int page, bool defaults)
{
    int resource = PageResource(d, page);
    PageBinds pb = BindsOf(resource);
    for (DlgControl& c : d.controls) {
        if (d.subPages && c.page != page) continue;
        if (const Bind* b = FindBind(pb, c.id)) {
            c.reg = b->reg;
            if (b->flags & B_TEXT) {
                char buf[512];
                const char* def = std::strcmp(b->reg, "Editor") == 0 ? "none" : "";
                if (defaults) std::snprintf(buf, sizeof buf, "%s", def);
                else reg_read_text(b->reg, def, buf, sizeof buf);
                c.text = buf;
            } else {
                c.lo = b->lo;
                c.hi = b->hi;
                c.value = PositionOf(*b, defaults ? DefaultOf(*b) : StoredOf(*b));
            }
            continue;
        }
        int value;
        if (const RadioBind* r = FindRadio(pb, c.id, &value)) {
            c.reg = r->reg;
            c.radioValue = value;
            int stored = defaults ? r->def : reg_read_int(r->reg, r->def);
            bool known = false;
            for (int k = 0; k < r->count; ++k) known |= r->values[k] == stored;
            if (!known) stored = r->def;   // a value no button stands for: the default
            c.value = value == stored;
        }
    }
}

// ---- the combo boxes ------------------------------------------------------------------------------------

static bool WideGame()
{
    int w = setting_int("CLIENT_WIDTH", 640), h = setting_int("CLIENT_HEIGHT", 480);
    return h > 0 && static_cast<long long>(w) * 100 / h > 135;
}

static void FillScreenCombo(Dialog& d, DlgControl& c, bool defaults)
{
    c.items.clear();
    d.modeW.clear(); d.modeH.clear(); d.modeBits.clear(); d.modeFreq.clear();
    int mc = ClampInt(g_screen.monitorClass, 0, 2);
    c.items.push_back(dlgtext::kScreenAuto[mc]);
    if (WideGame()) { c.items.push_back(dlgtext::kScreenWide[0]); c.items.push_back(dlgtext::kScreenWide[1]); }
    d.autoChoices = static_cast<int>(c.items.size());
    PlatDisplayMode modes[256];
    int n = plat_display_modes(modes, 256);
    for (int i = 0; i < n; ++i) {
        char t[64];
        if (modes[i].freq) std::snprintf(t, sizeof t, "%dx%d %dBit %dHz", modes[i].w, modes[i].h, modes[i].bits, modes[i].freq);
        else std::snprintf(t, sizeof t, "%dx%d %dBit", modes[i].w, modes[i].h, modes[i].bits);
        c.items.push_back(t);
        d.modeW.push_back(modes[i].w); d.modeH.push_back(modes[i].h);
        d.modeBits.push_back(modes[i].bits); d.modeFreq.push_back(modes[i].freq);
    }
    c.value = 0;
    if (defaults) return;
    int w = reg_read_int("RegWidth3", 0), h = reg_read_int("RegHeight3", 0);
    int bits = reg_read_int("FullScBits", 0), freq = reg_read_int("FullScFreq", 0);
    if (w && h) {
        for (size_t i = 0; i < d.modeW.size(); ++i)
            if (d.modeW[i] == w && d.modeH[i] == h && (!bits || d.modeBits[i] == bits) && (!freq || d.modeFreq[i] == freq)) {
                c.value = d.autoChoices + static_cast<int>(i);
                return;
            }
    }
    int wide = reg_read_int("FullScWide5", 0);
    c.value = wide >= 0 && wide < d.autoChoices ? wide : 0;   // past the list: the first choice
}

// The face the player chose in the font dialog, false when none is stored. Face names are at
// most 31 bytes; a longer stored one is not a face.
static bool ChosenFontFace(std::string& face)
{
    char stored[512];
    if (reg_read_text("FontName", "", stored, sizeof stored) != 0 || !stored[0] || std::strlen(stored) > 31) return false;
    face = stored;
    return true;
}

static std::string StoredFontFace()
{
    std::string face;
    if (ChosenFontFace(face)) return face;
    char def[64];
    setting_text("FC_NAME", def, sizeof def, "");
    if (!def[0]) std::snprintf(def, sizeof def, "%s", "ＭＳ ゴシック");
    return def;
}

// The message font: the console's face, unless the parts say otherwise.
static void ApplyFont(const char* face) { (g_menuParts.applyFont ? g_menuParts.applyFont : text_console_set_face)(face); }

void DialogApplyStoredFont()
{
    std::string face;
    if (ChosenFontFace(face)) ApplyFont(face.c_str());
}

static void FillFontCombo(Dialog& d, DlgControl& c, bool defaults)
{
    d.fontFaces = FontFamilies();
    std::string current = StoredFontFace();
    if (defaults) {
        char def[64];
        setting_text("FC_NAME", def, sizeof def, "ＭＳ ゴシック");
        current = def[0] ? def : "ＭＳ ゴシック";
    }
    auto at = std::find(d.fontFaces.begin(), d.fontFaces.end(), current);
    if (at == d.fontFaces.end()) { d.fontFaces.insert(d.fontFaces.begin(), current); at = d.fontFaces.begin(); }
    c.items.clear();
    for (const std::string& f : d.fontFaces) c.items.push_back(SjisToUtf8(f.c_str()));
    c.value = static_cast<int>(at - d.fontFaces.begin());
}

static void FillCombos(Dialog& d, int page, bool defaults)
{
    int resource = PageResource(d, page);
    DlgControl* c = DialogControl(d, 1009, d.subPages ? page : -1);
    if (!c) return;
    if (resource == DLG_SELFONT || resource == DLG_SUB_SELFONT) FillFontCombo(d, *c, defaults);
    else FillScreenCombo(d, *c, defaults);
}

// ---- opening ---------------------------------------------------------------------------------------------

static std::string SettingUtf8(const char* key, const char* def)
{
    char buf[512];
    setting_text(key, buf, sizeof buf, def);
    return SjisToUtf8(buf);
}

std::string AboutText(bool debug)
{
    std::string rights = SettingUtf8("COPYRIGHT", "Copyright (C) Velkin developers");
    if (!debug)
        return SettingUtf8("APPNAME", "ＶＥＬＫＩＮ　スクリプトエンジン") + "\n" +
               SettingUtf8("VERSION", "Build Wed Aug 18 01:43:14 2010") + "\n\n" + rights;
    int sprites = 0, pages = 0, extra = 0, mb = 0, pct = 0;
    if (g_menuParts.debugCounts) g_menuParts.debugCounts(&sprites, &pages, &extra, &mb, &pct);
    int threads = 0;
    for (ScriptThread* t = g_threadList; t && threads < 1000000; t = t->next) ++threads;
    char counts[160];
    std::snprintf(counts, sizeof counts, "\nSPR(%d) PAGE(%d) EXTPAGE(%d) CACHE(%dM/%d%%)\nThread(%d)", sprites, pages, extra, mb, pct, threads);
    return std::string("\n") + U8("ＶＥＬＫＩＮ　スクリプトエンジン") + "\nBuild Wed Aug 18 01:43:14 2010\n" + rights + counts;
}

static void OpenVoiceSetup(Dialog& d)
{
    for (int i = 0; i < 30; ++i) {
        DlgControl* c = DialogControl(d, 1001 + i);
        const char* name = g_menuParts.voiceName ? g_menuParts.voiceName(i) : nullptr;
        if (!c) continue;
        if (!name || !*name) { c->visible = false; continue; }
        c->label = SjisToUtf8(name);
        char reg[32];
        std::snprintf(reg, sizeof reg, "VoiceSetupLvl%d", i);
        c->value = reg_read_int(reg, 1000) == 0;   // checked: that voice is off
    }
    // The scripts' further captions, after the boxes.
    for (int i = 0; i < 15 && g_menuParts.voiceLabel; ++i) {
        const char* label = g_menuParts.voiceLabel(i);
        if (!label || !*label) continue;
        DlgControl t;
        t.id = 1040 + i;
        t.kind = DC_TEXT;
        t.label = SjisToUtf8(label);
        d.controls.push_back(t);
    }
}

static void ApplyVisibility(Dialog& d)
{
    for (DlgControl& c : d.controls) {
        int resource = PageResource(d, c.page);
        bool volume = resource == DLG_VOLUMECONFIG || resource == DLG_SUB_VOLUMECONFIG;
        bool speed = resource == DLG_SPEEDCONFIG || resource == DLG_SUB_SPEEDCONFIG;
        bool screen = resource == DLG_SCREENOPTION || resource == DLG_SCREENOPTION_HALFHD;
        char alt[128];
        setting_text("ALTGENDER", alt, sizeof alt, "-");
        if (volume && setting_int("GENDERFREE", 0)) {
            if (c.id == 1004) c.visible = false;
            if (c.id == 1005) c.label = dlgtext::kAltVoiceOff;
        } else if (volume && std::strcmp(alt, "-") != 0) {
            if (c.id == 1004) c.label = SjisToUtf8(alt);
            if (c.id == 1005) c.label = dlgtext::kAltVoiceOff;
        }
        // The Ctrl option only where Ctrl has the read-text mode to offer.
        if (speed && resource == DLG_SPEEDCONFIG && c.id == 1004 && !setting_int("CTRLKEYDEF", 0)) c.visible = false;
        if (screen && c.id == 1006 && !setting_int("FITTOSCREEN", 0)) c.visible = false;
    }
}

static void FillPage(Dialog& d, int page, bool defaults)
{
    LoadPage(d, page, defaults);
    int resource = PageResource(d, page);
    if (resource == DLG_SELFONT || resource == DLG_SUB_SELFONT || resource == DLG_SCREENOPTION ||
        resource == DLG_SCREENOPTION_HALFHD || resource == DLG_SUB_SCREENOPTION)
        FillCombos(d, page, defaults);
    if (resource == DLG_SUB_SCREENOPTION) {
        int mode = defaults ? 0 : HostScreenMode();
        if (DlgControl* w = DialogControl(d, 1054, page)) w->value = mode == 0;
        if (DlgControl* f = DialogControl(d, 1055, page)) f->value = mode == 1;
    }
}

Dialog DialogOpen(int resource, int tabPage)
{
    Dialog d;
    d.resource = resource;
    d.caption = DialogResourceDef(resource).caption;
    if (resource == DLG_CONFIG_ALL) {
        d.subPages = true;
        AddControls(d, DLG_CONFIG_ALL, -1);
        for (int p = 0; p < 4; ++p) AddControls(d, PageResource(d, p), p);
        int last = tabPage >= 0 ? tabPage : reg_read_int("CONFIG_LASTPAGE", 0);
        DialogControl(d, 1048)->value = last >= 0 && last <= 3 ? last : 0;
        for (int p = 0; p < 4; ++p) FillPage(d, p, false);
    } else {
        AddControls(d, resource, -1);
        FillPage(d, -1, false);
    }
    if (resource == DLG_VOICE_SETUP) OpenVoiceSetup(d);
    if (resource == DLG_ABOUTDIALOG || resource == DLG_ABOUTDIALOG_DEBUG) {
        if (DlgControl* t = DialogControl(d, 1007)) t->label = AboutText(resource == DLG_ABOUTDIALOG_DEBUG);
        if (DlgControl* l = DialogControl(d, 1012)) {
            char url[512];
            setting_text("URL", url, sizeof url, "");
            l->text = url;
            l->visible = url[0] != 0;
        }
    }
    if (resource == DLG_USERSUPPORT) {
        char url[512], str[512];
        setting_text("SUPPORTURL", url, sizeof url, "");
        setting_text("SUPPORTSTR", str, sizeof str, "");
        if (DlgControl* l = DialogControl(d, 1012)) l->text = url;
        if (DlgControl* t = DialogControl(d, 1060)) t->label = SjisToUtf8(str);
    }
    ApplyVisibility(d);
    const DlgControl* music = DialogControl(d, 1001, d.subPages ? 1 : -1);
    if (music && music->reg && std::strcmp(music->reg, "MusicVolume") == 0) d.initialMusic = music->value;
    const DlgControl* fit = DialogControl(d, 1006);
    d.fitAtOpen = fit && fit->reg && std::strcmp(fit->reg, "FullScreenFit") == 0 ? reg_read_int("FullScreenFit", DefaultOf(kScreenBinds[1])) : 0;
    return d;
}

void DialogReset(Dialog& d)
{
    if (d.subPages) {
        FillPage(d, CurrentPage(d), true);
    } else {
        FillPage(d, -1, true);
        if (d.resource == DLG_VOICE_SETUP)
            for (int i = 0; i < 30; ++i) if (DlgControl* c = DialogControl(d, 1001 + i)) c->value = 0;
    }
    ApplyVisibility(d);
    if (const DlgControl* music = DialogControl(d, 1001, d.subPages ? 1 : -1))
        if (music->reg && std::strcmp(music->reg, "MusicVolume") == 0 && g_menuParts.musicVolumeNow) g_menuParts.musicVolumeNow(music->value);
}

void DialogChanged(Dialog& d, DlgControl& c)
{
    if (c.kind == DC_SLIDER) c.value = ClampInt(c.value, c.lo, c.hi);
    if (c.kind == DC_RADIO && c.value) DialogChooseRadio(d, c.id, c.page);
    if (c.reg && std::strcmp(c.reg, "MusicVolume") == 0 && g_menuParts.musicVolumeNow) g_menuParts.musicVolumeNow(c.value);
}

// ---- OK ------------------------------------------------------------------------------------------------

static void WriteBound(const Dialog& d, int page)
{
    PageBinds pb = BindsOf(PageResource(d, page));
    std::vector<const char*> radiosDone;
    for (const DlgControl& c : d.controls) {
        if (d.subPages && c.page != page) continue;
        if (const Bind* b = FindBind(pb, c.id)) {
            if (!c.visible && c.kind != DC_EDIT) continue;   // a removed control writes nothing
            if (b->flags & B_TEXT) { reg_write_text(b->reg, c.text.c_str()); continue; }
            int v = c.value;
            if (b->flags & B_CHECK) {
                bool on = (b->flags & B_OFF) ? !c.value : c.value != 0;
                int old = StoredOf(*b);
                v = on ? ((b->flags & B_KEEP) && old != 0 ? old : 1) : 0;
            }
            reg_write_int(b->reg, v);
            continue;
        }
        if (c.kind == DC_RADIO && c.reg && c.value) reg_write_int(c.reg, c.radioValue);
    }
}

static void ApplyScreenCombo(const Dialog& d, int page)
{
    const DlgControl* c = DialogControl(d, 1009, d.subPages ? page : -1);
    if (!c) return;
    int i = c->value;
    if (i < d.autoChoices) {
        reg_write_int("FullScWide5", i);
        reg_write_int("RegWidth3", 0);
        reg_write_int("RegHeight3", 0);
        g_prefs.fullScBits = g_prefs.fullScFreq = 0;
    } else {
        size_t m = static_cast<size_t>(i - d.autoChoices);
        if (m >= d.modeW.size()) return;
        reg_write_int("RegWidth3", d.modeW[m]);
        reg_write_int("RegHeight3", d.modeH[m]);
        g_prefs.fullScBits = d.modeBits[m];
        g_prefs.fullScFreq = d.modeFreq[m];
    }
    reg_write_int("FullScBits", g_prefs.fullScBits);
    reg_write_int("FullScFreq", g_prefs.fullScFreq);
    g_screen.fullBits = g_prefs.fullScBits;
    g_screen.fullFreq = g_prefs.fullScFreq;
    g_screen.fullChosen = false;   // chosen again at the next switch
}

static void ApplyTopmost()
{
    g_prefs.topmost = reg_read_int("TOPMOST", 0) != 0;
    g_screen.topmost = g_prefs.topmost != 0;
    plat_window_set_topmost(HostScreenMode() == 1 || g_screen.topmost);
}

// The window size after a new reduction level.
static void ApplyWindowSize()
{
    PlatRect primary = plat_primary_screen();
    int level = ReductionLevel(g_screen.gameW, reg_read_int("RegSyukusyou", 0), primary.w);
    if (level == g_screen.reduction) return;
    g_screen.reduction = level;
    if (HostScreenMode() != 0) return;
    g_screen.scaleX = g_screen.scaleY = ReductionScale(level);
    HostFitClientArea(g_screen.gameW, g_screen.gameH);
}

static void ApplyPage(Dialog& d, int page, int* switchMode)
{
    int resource = PageResource(d, page);
    WriteBound(d, page);
    switch (resource) {
    case DLG_VOLUMECONFIG: case DLG_SUB_VOLUMECONFIG: case DLG_VOICE_SETUP:
        if (g_menuParts.applySound) g_menuParts.applySound();
        break;
    case DLG_SPEEDCONFIG: case DLG_SUB_SPEEDCONFIG:
        ReadSpeedPrefs();
        if (const DlgControl* c = DialogControl(d, 1004, page); c && c->visible) g_fastModeFlag = c->value != 0;
        break;
    case DLG_SCREENOPTION: case DLG_SCREENOPTION_HALFHD: case DLG_SUB_SCREENOPTION: {
        ApplyScreenCombo(d, page);
        ApplyTopmost();
        if (resource == DLG_SUB_SCREENOPTION) {
            g_prefs.saveScreenpos = reg_read_int("SaveScreenpos", 1);
            const DlgControl* full = DialogControl(d, 1055, page);
            if (full && (full->value ? 1 : 0) != HostScreenMode()) *switchMode = full->value ? 1 : 0;
        } else {
            int fit = reg_read_int("FullScreenFit", 0);
            g_prefs.fullScreenFit = fit;
            g_screen.fitMode = ClampInt(fit, 0, 4);
            if (fit != d.fitAtOpen && HostScreenMode() == 1) *switchMode = 0;
            ApplyWindowSize();
        }
        break;
    }
    case DLG_SELFONT: case DLG_SUB_SELFONT: {
        const DlgControl* c = DialogControl(d, 1009, d.subPages ? page : -1);
        if (c && c->value >= 0 && static_cast<size_t>(c->value) < d.fontFaces.size()) {
            const std::string& face = d.fontFaces[static_cast<size_t>(c->value)];
            reg_write_text("FontName", face.c_str());
            ApplyFont(face.c_str());
        }
        if (resource == DLG_SUB_SELFONT && g_menuParts.applyTextOptions) g_menuParts.applyTextOptions();
        break;
    }
    case DLG_EXTRASETUP:
        for (const char* name : kExtraHidden) reg_write_int(name, reg_read_int(name, 0));
        break;
    case DLG_ABOUTDIALOG_DEBUG: {
        char watch[512];
        reg_read_text("WatchList", "", watch, sizeof watch);
        if (!watch[0] && g_frameHooks.statusText) g_frameHooks.statusText("");
        break;
    }
    default: break;
    }
    if (resource == DLG_VOICE_SETUP) {
        for (int i = 0; i < 30; ++i) {
            const DlgControl* c = DialogControl(d, 1001 + i);
            if (!c || !c->visible) continue;
            char reg[32];
            std::snprintf(reg, sizeof reg, "VoiceSetupLvl%d", i);
            reg_write_int(reg, c->value ? 0 : 1000);
        }
        if (g_menuParts.applySound) g_menuParts.applySound();
    }
}

void DialogClose(Dialog& d, bool ok)
{
    if (d.closed) return;
    d.closed = true;
    d.ok = ok;
    if (!ok) {
        // The music slider played its position at once: back to what it was.
        if (d.initialMusic >= 0 && g_menuParts.musicVolumeNow) g_menuParts.musicVolumeNow(d.initialMusic);
        return;
    }
    int switchMode = -1;
    if (d.subPages) {
        for (int p = 0; p < 4; ++p) ApplyPage(d, p, &switchMode);
        reg_write_int("CONFIG_LASTPAGE", CurrentPage(d));
    } else {
        ApplyPage(d, -1, &switchMode);
    }
    if (switchMode >= 0) HostScreenModeRequest(switchMode);
}

// ---- headless answers ---------------------------------------------------------------------------------

static std::deque<std::string> g_answers;

void DialogQueueAnswer(const std::string& entry) { g_answers.push_back(entry); }
bool DialogTakeAnswer(std::string& entry)
{
    if (g_answers.empty()) return false;
    entry = g_answers.front();
    g_answers.pop_front();
    return true;
}
void DialogClearAnswers() { g_answers.clear(); }

static int g_boxAnswerForDialogs = 0;
bool DialogDefaultOk() { return g_boxAnswerForDialogs != PLAT_ID_CANCEL && g_boxAnswerForDialogs != PLAT_ID_NO; }
void DialogSetDefaultAnswer(int answer) { g_boxAnswerForDialogs = answer; }

static std::vector<std::string> SplitList(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

static bool SetByName(Dialog& d, const std::string& name, const std::string& value)
{
    int page = CurrentPage(d);
    char* end = nullptr;
    long id = std::strtol(name.c_str(), &end, 10);
    long v = std::strtol(value.c_str(), nullptr, 10);
    for (int pass = 0; pass < 2; ++pass) {
        for (DlgControl& c : d.controls) {
            if (pass == 0 && d.subPages && c.page >= 0 && c.page != page) continue;   // the shown page first
            bool byId = end && *end == 0 && c.id == id;
            bool byReg = c.reg && name == c.reg;
            if (!byId && !byReg) continue;
            if (c.kind == DC_RADIO) {
                if (byId ? v == 0 : c.radioValue != v) continue;
                DialogChooseRadio(d, c.id, c.page);
            } else if (c.kind == DC_EDIT) {
                c.text = value;
            } else if (c.kind == DC_COMBO) {
                c.value = ClampInt(static_cast<int>(v), 0, std::max(0, static_cast<int>(c.items.size()) - 1));
            } else if (c.kind == DC_TAB) {
                c.value = ClampInt(static_cast<int>(v), 0, 3);
            } else {
                c.value = static_cast<int>(v);
                DialogChanged(d, c);
            }
            return true;
        }
    }
    return false;
}

bool DialogAnswer(Dialog& d, const std::string& entry)
{
    for (const std::string& raw : SplitList(entry, ',')) {
        std::string a = raw;
        while (!a.empty() && a.front() == ' ') a.erase(a.begin());
        while (!a.empty() && a.back() == ' ') a.pop_back();
        if (a.empty()) continue;
        if (a == "ok") { DialogClose(d, true); return true; }
        if (a == "cancel") { DialogClose(d, false); return false; }
        if (a == "reset") { DialogReset(d); continue; }
        size_t eq = a.find('=');
        std::string name = eq == std::string::npos ? a : a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (name == "page" && d.subPages) { SetByName(d, "1048", value); continue; }
        if (eq == std::string::npos || !SetByName(d, name, value))
            std::fprintf(stderr, "velkin: --dialog: %s has no control \"%s\"\n", DialogResourceDef(d.resource).name, name.c_str());
    }
    bool ok = DialogDefaultOk();
    DialogClose(d, ok);
    return ok;
}

// ---- running a dialog -----------------------------------------------------------------------------------

bool DialogRun(int resource, int tabPage)
{
    Dialog d = DialogOpen(resource, tabPage);
    if (!UiAvailable()) {
        std::string entry;
        bool ok = DialogTakeAnswer(entry) ? DialogAnswer(d, entry) : (DialogClose(d, DialogDefaultOk()), d.ok);
        std::fprintf(stderr, "[dialog] %s: %s\n", d.caption.c_str(), ok ? "OK" : "Cancel");
        return ok;
    }
    UiRunDialog(d);
    if (!d.closed) DialogClose(d, false);
    return d.ok;
}

bool EnterStringRun(const char* title, const char* prompt, const char* initial, std::string& out)
{
    out = initial ? initial : "";
    if (UiAvailable()) return UiRunEnterString(title, prompt, out);
    std::string entry;
    bool ok = DialogDefaultOk();
    if (DialogTakeAnswer(entry)) {
        for (const std::string& a : SplitList(entry, ',')) {
            if (a.rfind("text=", 0) == 0) out = Utf8ToSjis(a.c_str() + 5);
            else if (a == "ok") ok = true;
            else if (a == "cancel") ok = false;
            else if (!a.empty()) std::fprintf(stderr, "velkin: --dialog: the text entry has no action \"%s\"\n", a.c_str());
        }
    }
    std::fprintf(stderr, "[dialog] %s: %s\n", SjisToUtf8(prompt ? prompt : "").c_str(), ok ? SjisToUtf8(out.c_str()).c_str() : "Cancel");
    return ok;
}

void VolumeDialog() { DialogRun(DLG_VOLUMECONFIG); }
void SpeedDialog() { DialogRun(DLG_SPEEDCONFIG); }

void DialogsResetForTests()
{
    g_answers.clear();
    g_boxAnswerForDialogs = 0;
    g_rememberedSaveFolder.clear();
}
