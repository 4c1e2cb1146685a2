#pragma once

#include "window/CLineEdit.h"
#include "window/CWindow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace solvane::platform {
class TextRenderer;
}

namespace solvane {

// The engine's one native dialog: a message with OK (and Cancel), or a one-line text box, in a
// small window of its own over the main window; hands OK or Cancel and the text to a callback.
class CDialog : public CWindow {
public:
    using Callback = std::function<void(int ok, const std::string& text)>;

    // The widgets, by their control numbers.
    static constexpr int kTextBox = 100;
    static constexpr int kOkButton = 101;
    static constexpr int kCancelButton = 102;

    CDialog();
    ~CDialog() override;

    // A dialog is only made through Open.
    bool Create(std::int32_t, std::int32_t, std::int32_t, std::int32_t, const std::string&, const std::string&,
                std::uint32_t, std::int32_t, CWindow*) override
    {
        return true;
    }
    void Destroy() override;
    bool OnMessage(const platform::Event& message) override;

    // Opens over the parent's client area; true on failure (a dialog is already open, the parent
    // has no client area, or the window cannot be made even smaller).
    virtual bool Open(CWindow* parent, const std::string& caption, const std::string& text, bool withCancel,
                      bool inputMode, Callback callback);
    virtual bool IsOpen() const { return m_open; }
    // The characters the text box takes from typing and pasting at the next Open; 0 or less:
    // the text box's own limit.
    void SetTextLimit(int characters) { m_textLimit = characters; }

    int GetFocus() const { return m_focus; }
    // The text box's contents.
    std::string GetText() const { return m_inputMode ? m_edit.GetText() : m_text; }

protected:
    struct Box {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    };

    // Takes the text and the choices and works out the client size they ask for.
    void PrepareContents(const std::string& text, bool withCancel, bool inputMode, Callback callback, int& width,
                         int& height);
    // Lays the widgets out in the window just made and draws them.
    void ShowContents(const std::string& text, int width, int height);
    // Hands the answer to the callback and closes, unless the dialog opened too recently.
    void Confirm(int ok);
    // How long after opening an answer is ignored: the input that opened the dialog must not
    // close it at once.
    virtual std::uint32_t ConfirmDelay() const { return 500; }
    const Box& OkButtonBox() const { return m_okButton; }

private:
    bool CreateWindowOver(CWindow& parent, const std::string& caption, int width, int height);
    void Layout(int width, int height);
    void OnKey(const platform::Event& message);
    // True when the message was the dialog's.
    bool OnMouse(const platform::Event& message);
    void Redraw();
    void FillBox(const Box& box, std::uint32_t colour);
    void FrameBox(const Box& box, std::uint32_t colour, int thickness);
    void DrawButton(const Box& box, const char* label, bool focused);

    bool m_open = false;
    bool m_inputMode = false;
    bool m_withCancel = false;
    Callback m_callback;
    std::vector<std::string> m_lines;
    // The message text; in input mode the text box's editing holds the text.
    std::string m_text;
    CLineEdit m_edit;
    int m_textLimit = 0;
    int m_focus = 0;
    std::uint32_t m_openedAt = 0;
    std::unique_ptr<platform::TextRenderer> m_font;
    Box m_textBox;
    Box m_okButton;
    Box m_cancelButton;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    std::vector<std::uint8_t> m_pixels;
};

}  // namespace solvane
