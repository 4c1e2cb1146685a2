/*
 * Keeps a line as UTF-16 units with a parallel per-unit cache of pixel advances, and every edit
 * goes through Replace, which splices text and cache together and collapses the selection after
 * the new units. Positions turns the cache into cumulative pixel offsets, measuring only entries
 * still at -1, and hit-testing and drawing both build on it. Previous and Next step over surrogate
 * pairs, so caret and anchor stay between whole characters. Draw updates the scroll offset and
 * caret x that mouse input and GetCaretX read afterwards.
 */
#include "window/CLineEdit.h"

#include "base/TextConversion.h"
#include "platform/Clipboard.h"
#include "platform/TextRenderer.h"
#include "window/VirtualKeyCodes.h"

#include <algorithm>

namespace solvane {
namespace {

// The selection's background and the text drawn over it, as 0xRRGGBB for FillRect and the font.
constexpr std::uint32_t kHighlight = 0x0078D7u;
constexpr std::uint32_t kHighlightText = 0xFFFFFFu;

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// A low surrogate right after a high one is not counted, so a pair counts once and a lone
// surrogate counts as one. Example: "a" plus a pair is 3 units, 2 characters.
std::size_t CountCharacters(std::u16string_view units)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!(IsLowSurrogate(units[i]) && i > 0 && IsHighSurrogate(units[i - 1]))) {
            ++count;
        }
    }
    return count;
}

// The units of the first `characters` characters; a pair is never cut.
std::size_t UnitsOfCharacters(std::u16string_view units, std::size_t characters)
{
    // Each step takes one character, two units for a whole pair. Example: units a, D83D, DE00, b
    // with 2 characters gives 1 then 3; 0 characters gives 0.
    std::size_t i = 0;
    for (; i < units.size() && characters > 0; --characters) {
        i += IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1]) ? 2 : 1;
    }
    return i;
}

// The text as UTF-16 without the control characters, which no key can type into a line.
std::u16string ToLineUnits(const std::string& utf8)
{
    std::u16string units = Utf8ToWide(utf8);
    // Tab, CR and LF are below 0x20, so they are removed too.
    std::erase_if(units, [](char16_t unit) { return unit < 0x20 || unit == 0x7F; });
    return units;
}

}  // namespace

void CLineEdit::SetText(const std::string& utf8)
{
    // Unlike Insert, no control characters are removed here; every advance is reset to -1 so the
    // next Positions measures the whole text.
    m_text = Utf8ToWide(utf8);
    m_advances.assign(m_text.size(), -1);
    m_caret = m_anchor = m_text.size();
    m_scroll = 0;
}

std::string CLineEdit::GetText() const
{
    return WideToUtf8(m_text);
}

void CLineEdit::SetLimit(int characters)
{
    // Example: 40000 becomes 32767, and 0 or -5 become 32767 too.
    m_limit = characters > 0 ? std::min(characters, kDefaultLimit) : kDefaultLimit;
}

std::string CLineEdit::GetSelectedText() const
{
    const std::size_t from = std::min(m_caret, m_anchor);
    return WideToUtf8(std::u16string_view(m_text).substr(from, std::max(m_caret, m_anchor) - from));
}

void CLineEdit::SelectAll()
{
    m_anchor = 0;
    m_caret = m_text.size();
}

void CLineEdit::SetComposition(const std::string& utf8)
{
    m_composition = utf8;
}

void CLineEdit::Insert(const std::string& utf8)
{
    std::u16string units = ToLineUnits(utf8);
    const std::size_t from = std::min(m_caret, m_anchor);
    const std::size_t to = std::max(m_caret, m_anchor);
    // Characters left once the selection is replaced. Example: limit 10, 8 characters with 3
    // selected gives kept 5 and room 5; a text already past the limit through SetText gives room
    // 0.
    const std::size_t kept =
        CountCharacters(m_text) - CountCharacters(std::u16string_view(m_text).substr(from, to - from));
    const std::size_t room = kept < static_cast<std::size_t>(m_limit) ? static_cast<std::size_t>(m_limit) - kept : 0;
    units.resize(UnitsOfCharacters(units, room));
    // Nothing that fits leaves everything as it was, the selection too.
    if (!units.empty()) {
        Replace(from, to, units);
    }
}

void CLineEdit::Paste(const std::string& bytes)
{
    // With no CR or LF, find_first_of gives npos and substr takes the whole string.
    Insert(bytes.substr(0, bytes.find_first_of("\r\n")));
}

void CLineEdit::Replace(std::size_t from, std::size_t to, const std::u16string& units)
{
    m_text.replace(from, to - from, units);
    // The cache is spliced like the text so it stays index-aligned; only the new units start at -1
    // and get measured.
    m_advances.erase(m_advances.begin() + static_cast<std::ptrdiff_t>(from),
                     m_advances.begin() + static_cast<std::ptrdiff_t>(to));
    m_advances.insert(m_advances.begin() + static_cast<std::ptrdiff_t>(from), units.size(), -1);
    m_caret = m_anchor = from + units.size();
}

void CLineEdit::EraseSelection()
{
    Replace(std::min(m_caret, m_anchor), std::max(m_caret, m_anchor), std::u16string());
}

std::size_t CLineEdit::Previous(std::size_t position) const
{
    if (position == 0) {
        return 0;
    }
    --position;
    // Stepping back from just after a pair lands before its high unit, never between the two.
    return position > 0 && IsLowSurrogate(m_text[position]) && IsHighSurrogate(m_text[position - 1]) ? position - 1
                                                                                                     : position;
}

std::size_t CLineEdit::Next(std::size_t position) const
{
    if (position >= m_text.size()) {
        return m_text.size();
    }
    // A high surrogate with no low one after it is stepped over alone.
    return IsHighSurrogate(m_text[position]) && position + 1 < m_text.size() && IsLowSurrogate(m_text[position + 1])
               ? position + 2
               : position + 1;
}

bool CLineEdit::OnKey(int virtualKey, bool shift, bool ctrl)
{
    switch (virtualKey) {
    case VirtualKey::Left:
    case VirtualKey::Right: {
        const bool left = virtualKey == VirtualKey::Left;
        if (HasSelection() && !shift) {
            // An arrow ends a selection at its own side.
            m_caret = left ? std::min(m_caret, m_anchor) : std::max(m_caret, m_anchor);
        } else {
            m_caret = left ? Previous(m_caret) : Next(m_caret);
        }
        break;
    }
    case VirtualKey::Home: m_caret = 0; break;
    case VirtualKey::End: m_caret = m_text.size(); break;
    case VirtualKey::Back:
    case VirtualKey::Delete:
        if (!HasSelection()) {
            // With no selection the anchor is set one character away so EraseSelection removes it;
            // at either end anchor equals caret and nothing is removed. Returning here skips the
            // anchor update at the end.
            m_anchor = virtualKey == VirtualKey::Back ? Previous(m_caret) : Next(m_caret);
        }
        EraseSelection();
        return true;
    case VirtualKey::A:
        // Without Ctrl these letters return false, as unhandled.
        if (!ctrl) {
            return false;
        }
        SelectAll();
        return true;
    case VirtualKey::C:
    case VirtualKey::X:
        if (!ctrl) {
            return false;
        }
        if (HasSelection()) {
            std::string error;
            // A clipboard that takes nothing leaves the text as it is, also for a cut.
            if (!platform::SetClipboardText(GetSelectedText(), error) && virtualKey == VirtualKey::X) {
                EraseSelection();
            }
        }
        return true;
    case VirtualKey::V:
        if (!ctrl) {
            return false;
        }
        // Through Paste and Insert, so the first-line cut, the control-character filter and the
        // limit all apply.
        Paste(platform::GetClipboardText());
        return true;
    default: return false;
    }
    // Only the movement keys reach here: without Shift the anchor follows the caret and the
    // selection collapses, with Shift the anchor stays and the selection grows.
    if (!shift) {
        m_anchor = m_caret;
    }
    return true;
}

void CLineEdit::SetFont(platform::TextRenderer* font)
{
    m_font = font;
    // A new font makes every cached width stale.
    m_advances.assign(m_text.size(), -1);
}

std::vector<int> CLineEdit::Positions()
{
    // One entry per unit boundary: positions[0] is 0 and positions[k + 1] is positions[k] plus
    // advances[k].
    std::vector<int> positions(m_text.size() + 1, 0);
    for (std::size_t i = 0; i < m_text.size();) {
        const std::size_t next = Next(i);
        if (m_advances[i] < 0) {
            // A character is measured whole at its first unit and a pair's second unit gets 0, so
            // its width counts once; with no font every width is 0.
            m_advances[i] = m_font != nullptr ? m_font->MeasureWidth(WideToUtf8(m_text.substr(i, next - i))) : 0;
            std::fill(m_advances.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      m_advances.begin() + static_cast<std::ptrdiff_t>(next), 0);
        }
        for (std::size_t k = i; k < next; ++k) {
            positions[k + 1] = positions[k] + m_advances[k];
        }
        i = next;
    }
    return positions;
}

std::size_t CLineEdit::PositionAt(int x)
{
    const std::vector<int> positions = Positions();
    const int target = x + m_scroll;
    std::size_t i = 0;
    // The nearer side of the character under the pointer.
    while (i < m_text.size()) {
        const std::size_t next = Next(i);
        // The midpoint rounds up: a character spanning 10 to 20 has midpoint 15, so a target of 14
        // stays before it and 15 goes after it. The scroll is added because x is view-relative.
        if (target < (positions[i] + positions[next] + 1) / 2) {
            break;
        }
        i = next;
    }
    return i;
}

void CLineEdit::Press(int x, bool extend)
{
    // Before any Draw the scroll is 0, so x counts from the text's start.
    m_caret = PositionAt(x);
    if (!extend) {
        m_anchor = m_caret;
    }
    m_dragging = true;
}

void CLineEdit::Drag(int x)
{
    if (m_dragging) {
        m_caret = PositionAt(x);
    }
}

void CLineEdit::FillRect(std::uint8_t* pixels, int bufferWidth, int bufferHeight, int pitch, int x, int y, int width,
                         int height, std::uint32_t rgb)
{
    // Rows and columns are clipped to the buffer; a width or height of 0 or less draws nothing.
    for (int row = std::max(y, 0); row < std::min(y + height, bufferHeight); ++row) {
        for (int column = std::max(x, 0); column < std::min(x + width, bufferWidth); ++column) {
            std::uint8_t* p =
                pixels + static_cast<std::ptrdiff_t>(row) * pitch + static_cast<std::ptrdiff_t>(column) * 4;
            // Bytes go B, G, R, and alpha is always opaque.
            p[0] = static_cast<std::uint8_t>(rgb & 0xFFu);
            p[1] = static_cast<std::uint8_t>((rgb >> 8) & 0xFFu);
            p[2] = static_cast<std::uint8_t>((rgb >> 16) & 0xFFu);
            p[3] = 0xFF;
        }
    }
}

void CLineEdit::Draw(std::uint8_t* pixels, int bufferWidth, int bufferHeight, int pitch, int x, int y, int width,
                     int height, std::uint32_t textColour, bool focused)
{
    // The view, clipped to the buffer; everything below draws into it alone.
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    // width and height become the clipped view's size; when y is negative textTop is negative and
    // the text starts above the view.
    width = std::min(x + width, bufferWidth) - left;
    height = std::min(y + height, bufferHeight) - top;
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return;
    }
    std::uint8_t* view = pixels + static_cast<std::ptrdiff_t>(top) * pitch + static_cast<std::ptrdiff_t>(left) * 4;
    const int textTop = y - top;

    const std::vector<int> positions = Positions();
    // The composition takes space at the caret, so both the caret and the total width include it.
    const int composition = m_font != nullptr && IsComposing() ? m_font->MeasureWidth(m_composition) : 0;
    const int caret = positions[m_caret] + composition;
    const int total = positions.back() + composition;
    // Scroll as little as keeps the caret in sight, and never past the end of the text.
    const int room = std::max(width - 1, 0);
    if (caret - m_scroll > room) {
        m_scroll = caret - room;
    }
    // Example: room 100, caret 250, scroll 0 first gives 150; if the text then shrinks to total
    // 180 with the caret at 30, min(150, 30, 80) gives 30.
    m_scroll = std::max(std::min({m_scroll, caret, total - room}), 0);
    m_caretX = caret - m_scroll;

    const std::size_t from = std::min(m_caret, m_anchor);
    const std::size_t to = std::max(m_caret, m_anchor);
    // The selection is hidden while unfocused or composing.
    const bool selection = focused && !IsComposing() && from != to;
    if (selection) {
        FillRect(view, width, height, pitch, positions[from] - m_scroll, 1, positions[to] - positions[from], height - 2,
                 kHighlight);
    }
    if (m_font != nullptr) {
        for (std::size_t i = 0; i < m_text.size();) {
            const std::size_t next = Next(i);
            // Characters at or after the caret move right by the composition's width to make room
            // for it.
            const int at = positions[i] - m_scroll + (i >= m_caret ? composition : 0);
            // Later characters start further right, so the first one past the right edge ends the
            // loop.
            if (at >= width) {
                break;
            }
            // A character whose right edge is at or left of the view's left is skipped.
            if (at + positions[next] - positions[i] > 0) {
                const bool selected = selection && i >= from && i < to;
                m_font->Draw(WideToUtf8(m_text.substr(i, next - i)), view, width, height, pitch, at, textTop,
                             selected ? kHighlightText : textColour);
            }
            i = next;
        }
        if (IsComposing()) {
            // The composition starts at the caret's position without it and is underlined one
            // pixel high, across its full width, two rows above the bottom.
            const int at = positions[m_caret] - m_scroll;
            m_font->Draw(m_composition, view, width, height, pitch, at, textTop, textColour);
            FillRect(view, width, height, pitch, at, height - 2, composition, 1, textColour);
        }
    }
    if (focused) {
        // A one-pixel caret, inset one row at top and bottom like the highlight.
        FillRect(view, width, height, pitch, m_caretX, 1, 1, height - 2, textColour);
    }
}

}  // namespace solvane
