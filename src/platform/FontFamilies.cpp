/*
 * Lists installed font family names through fontconfig, filtered by format, spacing and Japanese
 * coverage, then adds each alias whose target family survived the filters. ListFontFamilies makes
 * sure the configuration exists and asks fontconfig for every font, carrying only the four
 * properties the filters read. It runs each font through Passes and gathers all of its family
 * names. Aliases are matched against that gathered set only, never against names already in the
 * caller's set.
 */
#include "platform/FontFamilies.h"

#include "platform/SystemFonts.h"

#include <fontconfig/fontconfig.h>

namespace solvane::platform {
namespace {

// A font that lacks the property an enabled filter reads fails that filter; a disabled filter
// passes every font.
bool Passes(FcPattern* font, bool trueTypeOnly, bool fixedPitchOnly, bool japaneseOnly)
{
    if (trueTypeOnly) {
        FcChar8* format = nullptr;
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
            FcStrCmp(format, reinterpret_cast<const FcChar8*>("TrueType")) != 0) {
            return false;
        }
    }
    if (fixedPitchOnly) {
        int spacing = FC_PROPORTIONAL;
        if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch ||
            (spacing != FC_MONO && spacing != FC_DUAL && spacing != FC_CHARCELL)) {
            return false;
        }
    }
    if (japaneseOnly) {
        FcLangSet* languages = nullptr;
        if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) != FcResultMatch ||
            FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) == FcLangDifferentLang) {
            return false;
        }
    }
    return true;
}

}  // namespace

void ListFontFamilies(std::set<std::string>& names, bool trueTypeOnly, bool fixedPitchOnly, bool japaneseOnly)
{
    // The configuration that holds the alias table of the Windows faces games name.
    if (EnsureFontConfiguration()) {
        return;
    }
    std::set<std::string> passing;
    // An empty pattern matches every installed font.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_SPACING, FC_LANG, nullptr);
    // A failed pattern or object set skips the listing, yet the alias step and the cleanup still
    // run.
    FcFontSet* fonts = (pattern && objects) ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (fonts != nullptr) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            if (!Passes(font, trueTypeOnly, fixedPitchOnly, japaneseOnly)) {
                continue;
            }
            FcChar8* family = nullptr;
            // Index n walks every family name the font carries until fontconfig reports no more.
            for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
                passing.insert(reinterpret_cast<const char*>(family));
            }
        }
        FcFontSetDestroy(fonts);
    }
    // An alias is listed like the family it stands for, so a game's default face is installed.
    for (const auto& [alias, family] : FontAliases()) {
        if (passing.count(family) != 0) {
            passing.insert(alias);
        }
    }
    names.insert(passing.begin(), passing.end());
    if (objects != nullptr) {
        FcObjectSetDestroy(objects);
    }
    if (pattern != nullptr) {
        FcPatternDestroy(pattern);
    }
}

}  // namespace solvane::platform
