#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace solvane::platform {
class TextRenderer;
}

namespace solvane {

// The editing of one line of text, as a native single-line edit box does it: a caret and a
// selection moved by keys and the mouse, erasing, the clipboard keys, the input method's
// composition shown at the caret, and a view that scrolls to keep the caret in sight. The text
// field over the game screen and the dialog's text box both edit through it; they draw the box
// around it and hand it their keys, text and mouse.
class CLineEdit {
public:
    // The characters the text may hold when nobody sets fewer (a native edit box's default).
    static constexpr int kDefaultLimit = 32767;

    // Replaces the text (kept whole, even past the limit); the caret goes to the end.
    void SetText(const std::string& utf8);
    std::string GetText() const;
    // The characters typing and pasting may fill the text to; 0 or less: kDefaultLimit.
    void SetLimit(int characters);
    int GetLimit() const { return m_limit; }

    // Positions are in UTF-16 units, between whole characters.
    std::size_t GetCaret() const { return m_caret; }
    std::size_t GetAnchor() const { return m_anchor; }
    bool HasSelection() const { return m_caret != m_anchor; }
    std::string GetSelectedText() const;
    void SelectAll();

    // The input method's composition (UTF-8), drawn at the caret; empty when none.
    void SetComposition(const std::string& utf8);
    const std::string& GetComposition() const { return m_composition; }
    bool IsComposing() const { return !m_composition.empty(); }

    // Typed text in place of the selection; the characters past the limit are dropped.
    void Insert(const std::string& utf8);
    // Outside text (the clipboard, any bytes): only its first line, undecodable bytes as '?',
    // control characters dropped, then as typed.
    void Paste(const std::string& bytes);

    // Left, Right, Home, End (with Shift they select), Backspace, Delete, and Ctrl with A (select
    // all), C (copy), X (cut) and V (paste) through the system clipboard; false for other keys.
    bool OnKey(int virtualKey, bool shift, bool ctrl);

    // The left mouse button, x in pixels from the left of the view as last drawn: a press puts
    // the caret there (extend: selects up to there), a drag selects up to the pointer.
    void Press(int x, bool extend);
    void Drag(int x);
    void Release() { m_dragging = false; }
    bool IsDragging() const { return m_dragging; }

    // The font the text is measured and drawn with, owned by the caller; null draws no text.
    void SetFont(platform::TextRenderer* font);
    // Draws the text into the view rectangle (x, y, width, height) of a B,G,R,A buffer, the
    // text's top at the view's top: scrolled so the caret is in sight, the selection highlighted
    // and the caret shown while focused.
    void Draw(std::uint8_t* pixels, int bufferWidth, int bufferHeight, int pitch, int x, int y, int width, int height,
              std::uint32_t textColour, bool focused);
    // The caret's distance in pixels from the view's left, as last drawn.
    int GetCaretX() const { return m_caretX; }

    // Fills a rectangle of a B,G,R,A buffer (clipped to it) with a colour 0xRRGGBB.
    static void FillRect(std::uint8_t* pixels, int bufferWidth, int bufferHeight, int pitch, int x, int y, int width,
                         int height, std::uint32_t rgb);

private:
    void Replace(std::size_t from, std::size_t to, const std::u16string& units);
    void EraseSelection();
    std::size_t Previous(std::size_t position) const;
    std::size_t Next(std::size_t position) const;
    // Measures the characters not measured yet; the pixel position of every unit boundary.
    std::vector<int> Positions();
    std::size_t PositionAt(int x);

    std::u16string m_text;
    std::size_t m_caret = 0;
    std::size_t m_anchor = 0;
    int m_limit = kDefaultLimit;
    std::string m_composition;
    bool m_dragging = false;
    platform::TextRenderer* m_font = nullptr;
    // The advance of each unit in pixels (a pair's second unit 0), -1 until measured: only new
    // characters are measured, which keeps long texts quick.
    std::vector<int> m_advances;
    int m_scroll = 0;
    int m_caretX = 0;
};

}  // namespace solvane
