#pragma once

#include <set>
#include <string>

namespace solvane::platform {

// Adds the family names (UTF-8) of the installed fonts that pass every enabled filter:
// TrueType outlines only, fixed pitch only (dual-width CJK faces count), Japanese coverage only.
// Every name a font carries is added (fontconfig lists localised names beside the English one).
void ListFontFamilies(std::set<std::string>& names, bool trueTypeOnly, bool fixedPitchOnly, bool japaneseOnly);

}  // namespace solvane::platform
