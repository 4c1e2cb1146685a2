// Pastes arbitrary bytes (the clipboard holds whatever another program put there) into a line
// edit that already holds text and a selection. The first byte picks the limit and where the
// caret and selection stand; the rest is the pasted text. The line must stay one line of valid
// text within its limit, with the caret and the selection on character boundaries.
#include "base/TextConversion.h"
#include "window/CLineEdit.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

constexpr int kKeyLeft = 0x25;
constexpr int kKeyBack = 0x08;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    if (size == 0) {
        return 0;
    }
    const int limit = data[0] & 0x0F;  // 0: the edit box's own limit
    const int left = (data[0] >> 4) & 0x07;
    const bool select = (data[0] & 0x80) != 0;
    const std::string pasted(reinterpret_cast<const char*>(data + 1), size - 1);

    CLineEdit edit;
    edit.SetText("a\xE5\xB1\xB1\xF0\x9F\x98\x80z");  // a, a BMP character, a pair, z
    edit.SetLimit(limit);
    for (int i = 0; i < left; ++i) {
        edit.OnKey(kKeyLeft, select, false);
    }
    edit.Paste(pasted);

    const std::string text = edit.GetText();
    Check(text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    // Valid UTF-8: a round trip through UTF-16 changes nothing.
    Check(WideToUtf8(Utf8ToWide(text)) == text);
    const std::u16string units = Utf8ToWide(text);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        characters += units[i] >= 0xDC00 && units[i] <= 0xDFFF ? 0 : 1;
    }
    // Four characters were there before; the paste only adds up to the limit.
    Check(characters <=
          std::max<std::size_t>(4, static_cast<std::size_t>(limit > 0 ? limit : CLineEdit::kDefaultLimit)));
    Check(edit.GetCaret() <= units.size() && edit.GetAnchor() <= units.size());
    const auto onBoundary = [&units](std::size_t at) {
        return at == units.size() || units[at] < 0xDC00 || units[at] > 0xDFFF;
    };
    Check(onBoundary(edit.GetCaret()) && onBoundary(edit.GetAnchor()));
    // Editing goes on from there.
    edit.OnKey(kKeyBack, false, false);
    Check(WideToUtf8(Utf8ToWide(edit.GetText())) == edit.GetText());
    return 0;
}
