#pragma once

#include <cstdint>

namespace solvane {

// The UTF-16 unit of a Shift_JIS (code page 932) or EUC-JP character code (lead byte x 256 +
// trail byte, or a single byte). Codes the character set does not hold give '?'. Glyphs are
// asked for one code at a time, so the codes are converted once per process, in bulk.
std::uint32_t ShiftJisCodeToUnicode(std::uint32_t code);
std::uint32_t EucJpCodeToUnicode(std::uint32_t code);

}  // namespace solvane
