#pragma once

#include "platform/Events.h"
#include "window/CLineEdit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace solvane::platform {
class TextRenderer;
}

namespace solvane {

class CWindow;

// A one-line text box over the game screen at a rectangle of the main window's client area: the
// player types and edits in it as in a native edit box (caret, selection, clipboard; the input
// method's composition shows underlined at the caret, its candidate list next to it), and Enter
// ends the input.
class CTextField {
public:
    using ChangeCallback = std::function<void(const std::string& utf8)>;
    using EnterCallback = std::function<void()>;

    // Enter ends the input only this long after the field was made, so the key that opened the
    // field cannot also close it.
    static constexpr std::uint32_t kEnterDelay = 1000;

    CTextField();
    CTextField(const CTextField&) = delete;
    CTextField& operator=(const CTextField&) = delete;
    virtual ~CTextField();

    // Shows the field with the initial UTF-8 text, or moves and resizes a shown one (the text
    // stays). True on failure (no main window).
    virtual bool Create(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                        const std::string& text);
    virtual std::int32_t GetX() const { return m_x; }
    virtual std::int32_t GetY() const { return m_y; }
    virtual std::int32_t GetWidth() const { return m_width; }
    virtual std::int32_t GetHeight() const { return m_height; }
    virtual std::string GetText() const { return m_created ? m_edit.GetText() : std::string(); }
    virtual void SetChangeCallback(ChangeCallback callback) { m_changeCallback = std::move(callback); }
    virtual void SetEnterCallback(EnterCallback callback) { m_enterCallback = std::move(callback); }
    // The main window's handler while the field is shown; false when the message was consumed.
    virtual bool OnHostMessage(CWindow& window, const platform::Event& message);

    const std::string& GetComposition() const { return m_edit.GetComposition(); }
    // The field's pixels as last drawn (B,G,R,A rows of width*4 bytes).
    const std::vector<std::uint8_t>& GetPixels() const { return m_pixels; }

private:
    // The change callback sees the text from before each key that types a character (a control
    // character too: Backspace, Enter, Escape, Ctrl with a letter), as the player's keys reach it.
    void ReportChange();
    bool OnKey(CWindow& window, const platform::Event& message);
    bool OnMouse(const platform::Event& message);
    void Redraw();

    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    ChangeCallback m_changeCallback;
    EnterCallback m_enterCallback;
    std::uint32_t m_createdTime = 0;
    CWindow* m_host = nullptr;
    bool m_created = false;
    bool m_stopTextInputOnClose = false;
    std::unique_ptr<platform::TextRenderer> m_font;
    CLineEdit m_edit;
    std::vector<std::uint8_t> m_pixels;
};

}  // namespace solvane
