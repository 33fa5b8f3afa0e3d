// fonts.cpp -- font families and files through fontconfig.
#include "host/fonts.h"
#include "platform/platform.h"
#include <fontconfig/fontconfig.h>
#include <algorithm>
#include <cstdlib>

// fontconfig's configuration, loaded once and released when the process ends.
static bool FontconfigUp()
{
    static int up = -1;
    if (up < 0) {
        up = FcInit() ? 1 : 0;
        if (up) std::atexit(FcFini);
    }
    return up == 1;
}

static bool CoversLang(FcPattern* p, const char* lang)
{
    FcLangSet* has = nullptr;
    return FcPatternGetLangSet(p, FC_LANG, 0, &has) == FcResultMatch &&
           FcLangSetHasLang(has, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual;
}

std::vector<std::string> FontFamilies()
{
    std::vector<std::string> out;
    if (!FontconfigUp()) return out;
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_LANG, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    for (int i = 0; fs && i < fs->nfont; ++i) {
        // Only faces that can show the game's Japanese text: a Latin face has none of its
        // characters and would show IPAGothic's.
        if (!CoversLang(fs->fonts[i], "ja")) continue;
        // A family may carry names in several languages: the Japanese one when there is one.
        FcChar8* name = nullptr;
        FcChar8* chosen = nullptr;
        for (int k = 0; FcPatternGetString(fs->fonts[i], FC_FAMILY, k, &name) == FcResultMatch; ++k) {
            FcChar8* lang = nullptr;
            if (!chosen) chosen = name;
            if (FcPatternGetString(fs->fonts[i], FC_FAMILYLANG, k, &lang) == FcResultMatch &&
                std::string(reinterpret_cast<char*>(lang)) == "ja")
                chosen = name;
        }
        if (!chosen) continue;
        bool ok = true;
        std::string sjis = Utf8ToSjis(reinterpret_cast<const char*>(chosen), &ok);
        if (ok && !sjis.empty() && sjis.size() <= 31) out.push_back(sjis);
    }
    if (fs) FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string FontFileFor(const char* family, const char* lang)
{
    if (!FontconfigUp()) return "";
    std::string path;
    // The family's best match, when it really covers the language.
    FcPattern* pat = FcPatternCreate();
    if (family && *family) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcLangSet* ls = FcLangSetCreate();
    FcLangSetAdd(ls, reinterpret_cast<const FcChar8*>(lang));
    FcPatternAddLangSet(pat, FC_LANG, ls);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    FcChar8* file = nullptr;
    if (match && CoversLang(match, lang) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<char*>(file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
    // Else any installed face that covers it (the first by file name, so that runs agree).
    if (path.empty()) {
        FcPattern* any = FcPatternCreate();
        FcPatternAddLangSet(any, FC_LANG, ls);
        FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_LANG, nullptr);
        FcFontSet* fs = FcFontList(nullptr, any, os);
        for (int i = 0; fs && i < fs->nfont; ++i) {
            if (!CoversLang(fs->fonts[i], lang) || FcPatternGetString(fs->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            std::string f = reinterpret_cast<char*>(file);
            if (path.empty() || f < path) path = f;
        }
        if (fs) FcFontSetDestroy(fs);
        FcObjectSetDestroy(os);
        FcPatternDestroy(any);
    }
    FcLangSetDestroy(ls);
    return path;
}

std::string FontFileCovering(const std::vector<uint32_t>& chars)
{
    if (chars.empty() || !FontconfigUp()) return "";
    FcCharSet* cs = FcCharSetCreate();
    for (uint32_t c : chars) FcCharSetAddChar(cs, c);
    FcPattern* pat = FcPatternCreate();
    FcPatternAddCharSet(pat, FC_CHARSET, cs);
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    std::string path;
    FcChar8* file = nullptr;
    for (int i = 0; fs && i < fs->nfont; ++i) {
        if (FcPatternGetString(fs->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        std::string f = reinterpret_cast<char*>(file);
        if (path.empty() || f < path) path = f;   // the first by file name, so that runs agree
    }
    if (fs) FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    FcCharSetDestroy(cs);
    return path;
}
