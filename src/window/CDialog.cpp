/*
 * A small message or input dialog drawn in software over a parent window. Open sizes it from the
 * text, creates the window over the parent's client area and shows its contents. From then on,
 * each event goes through OnMessage to OnKey or OnMouse, and each change repaints the whole client
 * area into m_pixels and presents it. m_focus picks which of the text box, OK and Cancel takes
 * keys and is drawn highlighted. Confirm, reached from Return, Escape, Space or a button click,
 * hands the callback the result and the text, then closes the dialog.
 */
#include "window/CDialog.h"

#include "base/SystemFunctions.h"
#include "platform/TextInput.h"
#include "platform/TextRenderer.h"
#include "window/VirtualKeyCodes.h"

#include <algorithm>

namespace solvane {
namespace {

// The same style goes to FrameSize and to Create, so the frame that is measured is the frame that
// is made.
constexpr std::uint32_t kCaptionStyle = 0x00C00000u;
constexpr std::uint32_t kButtonFace = 0xF0F0F0u;
constexpr std::uint32_t kWindowText = 0x000000u;
// Both the font size and the spacing between text rows.
constexpr int kLineHeight = 20;
// The text box's text starts this far inside its frame.
constexpr int kTextIndent = 3;

// Always gives at least one line: "" gives one empty line, and "a\n" gives "a" and an empty line,
// which adds a row of height.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

}  // namespace

CDialog::CDialog() = default;

CDialog::~CDialog()
{
    // Qualified, so the text box, font and window are released by this class's own teardown.
    CDialog::Destroy();
}

bool CDialog::Open(CWindow* parent, const std::string& caption, const std::string& text, bool withCancel,
                   bool inputMode, Callback callback)
{
    // Returns true on failure; a dialog that is already open cannot be opened again.
    if (m_open || parent == nullptr || parent->GetHandle() == nullptr) {
        return true;
    }
    int width = 0;
    int height = 0;
    PrepareContents(text, withCancel, inputMode, std::move(callback), width, height);

    platform::Window* handle = parent->GetHandle();
    // A minimised parent has no client area; it is restored once and checked again.
    if (handle->ClientWidth() <= 0 || handle->ClientHeight() <= 0) {
        if (!handle->IsMinimized()) {
            return true;
        }
        handle->Restore();
        if (handle->ClientWidth() <= 0 || handle->ClientHeight() <= 0) {
            return true;
        }
    }
    // A parent smaller than the dialog gives its size; the text is then clipped.
    width = std::min(width, handle->ClientWidth());
    height = std::min(height, handle->ClientHeight());
    // A failed creation drops the callback and font set by PrepareContents.
    if (CreateWindowOver(*parent, caption, width, height)) {
        m_callback = nullptr;
        m_font.reset();
        return true;
    }
    ShowContents(text, width, height);
    return false;
}

void CDialog::PrepareContents(const std::string& text, bool withCancel, bool inputMode, Callback callback, int& width,
                              int& height)
{
    m_inputMode = inputMode;
    m_withCancel = withCancel;
    m_callback = std::move(callback);
    m_openedAt = GetMilliseconds();
    m_lines = SplitLines(text);
    m_font = platform::TextRenderer::Create("Tahoma", kLineHeight);

    // The dialog is at least 240 wide. In input mode the width does not follow the text, since the
    // user edits it.
    width = 240;
    if (!inputMode && m_font) {
        for (const std::string& line : m_lines) {
            // Room for the text box's margins, so that the widest line is not cut.
            width = std::max(width, m_font->MeasureWidth(line) + 20);
        }
    }
    // Example: three lines give 3 * 20 + 60 = 120. The 60 holds the text box margins and the
    // button row that Layout places.
    height = static_cast<int>(m_lines.size()) * kLineHeight + 60;
}

void CDialog::ShowContents(const std::string& text, int width, int height)
{
    m_text.clear();
    // The text box holds the text only in input mode; otherwise the lines are joined with CRLF
    // into m_text.
    m_edit.SetText(m_inputMode ? text : std::string());
    m_edit.SetLimit(m_textLimit);
    m_edit.SetFont(m_font.get());
    if (!m_inputMode) {
        for (const std::string& line : m_lines) {
            m_text += line + "\r\n";
        }
    }
    m_open = true;
    Layout(width, height);
    // An input dialog starts with the caret in its text box; a message starts on OK.
    m_focus = m_inputMode ? kTextBox : kOkButton;
    Redraw();
}

bool CDialog::CreateWindowOver(CWindow& parent, const std::string& caption, int width, int height)
{
    int parentX = 0;
    int parentY = 0;
    platform::Window* handle = parent.GetHandle();
    handle->Position(parentX, parentY);
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    FrameSize(kCaptionStyle, frameWidth, frameHeight);
    // Centre the client areas on each other, then place the frame around the client.
    int x = parentX + (handle->ClientWidth() - width) / 2 - frameWidth / 2;
    int y = parentY + (handle->ClientHeight() - height) / 2 - (frameHeight - frameWidth / 2);
    // Create returns false when the window was made, and that ends the work.
    if (!CWindow::Create(x, y, width, height, "CDialog", caption, kCaptionStyle, 1, &parent)) {
        return false;
    }
    // The retry below needs the screen size; without it the dialog fails.
    if (GetScreenWidth() <= 0) {
        return true;
    }
    // Too wide for the screen: the window moves to the left edge and loses the frame's width, then
    // is created once more.
    if (width + frameWidth > GetScreenWidth()) {
        x = 0;
        width -= frameWidth;
    }
    if (height + frameHeight > GetScreenHeight()) {
        y = 0;
        height -= frameHeight;
    }
    // A size that shrinks to nothing fails without another try.
    return width <= 0 || height <= 0 ||
           CWindow::Create(x, y, width, height, "CDialog", caption, kCaptionStyle, 1, &parent);
}

void CDialog::Layout(int width, int height)
{
    m_clientWidth = width;
    m_clientHeight = height;
    // The text box ends 50 above the bottom, which leaves a 10-pixel gap over the 30-pixel
    // buttons, themselves 10 above the bottom.
    m_textBox = Box{10, 10, width - 20, height - 60};
    const int buttonY = height - 40;
    if (m_withCancel) {
        // With Cancel, each button is centred in its half. Example: width 300 gives OK at 25 and
        // Cancel at 175.
        const int okX = (width / 2 - 100) / 2;
        m_okButton = Box{okX, buttonY, 100, 30};
        m_cancelButton = Box{okX + width / 2, buttonY, 100, 30};
    } else {
        m_okButton = Box{(width - 100) / 2, buttonY, 100, 30};
        m_cancelButton = Box{};
    }
}

void CDialog::Destroy()
{
    // m_open goes first, so Redraw does nothing during teardown.
    m_open = false;
    // The font is taken from the text box before m_font is reset, so the box never holds a freed
    // font.
    m_edit.SetFont(nullptr);
    m_edit.SetComposition(std::string());
    m_edit.Release();
    m_font.reset();
    m_lines.clear();
    m_pixels.clear();
    m_focus = 0;
    CWindow::Destroy();
}

void CDialog::Confirm(int ok)
{
    // The input that opened the dialog must not close it at once.
    if (GetMilliseconds() - m_openedAt < ConfirmDelay()) {
        return;
    }
    // Both the callback and the text are copied before the call. The callback runs while the
    // dialog is still open, and Destroy then clears the text box.
    const Callback callback = m_callback;
    const std::string text = GetText();
    if (callback) {
        callback(ok, text);
    }
    Destroy();
}

void CDialog::OnKey(const platform::Event& message)
{
    // In input mode the text box takes keys first; a key it uses goes no further.
    if (m_inputMode && m_focus == kTextBox) {
        // While composing, the keys are the input method's.
        if (m_edit.IsComposing()) {
            return;
        }
        if (m_edit.OnKey(message.virtualKey, message.shift, message.ctrl)) {
            Redraw();
            return;
        }
    }
    switch (message.virtualKey) {
    // Focus cycles from the text box to OK, then to Cancel when there is one, and back to the text
    // box.
    case VirtualKey::Tab:
        if (m_focus == kTextBox) {
            m_focus = kOkButton;
        } else if (m_focus == kOkButton && m_withCancel) {
            m_focus = kCancelButton;
        } else {
            m_focus = kTextBox;
        }
        Redraw();
        return;
    // Return confirms and Escape cancels whatever has focus, even without a Cancel button.
    case VirtualKey::Return: Confirm(1); return;
    case VirtualKey::Escape: Confirm(0); return;
    case VirtualKey::Space:
        if (m_focus == kOkButton || m_focus == kCancelButton) {
            Confirm(m_focus == kOkButton ? 1 : 0);
        }
        return;
    default: return;
    }
}

bool CDialog::OnMessage(const platform::Event& message)
{
    // Returns false when the event was used, and true to pass it on; a closed dialog passes
    // everything.
    if (!m_open) {
        return true;
    }
    using platform::EventKind;
    switch (message.kind) {
    case EventKind::Close: return false;  // the caption cannot close it
    case EventKind::Exposed: Redraw(); return false;
    case EventKind::KeyDown: OnKey(message); return false;
    case EventKind::TextInput:
        if (m_inputMode && m_focus == kTextBox) {
            // Committed text clears the composition first, so the preedit is not shown next to it.
            m_edit.SetComposition(std::string());
            m_edit.Insert(message.text);
            Redraw();
        }
        return false;
    case EventKind::TextEditing:
        if (m_inputMode && m_focus == kTextBox) {
            m_edit.SetComposition(message.text);
            Redraw();
        }
        return false;
    case EventKind::MouseDown: OnMouse(message); return false;
    case EventKind::MouseMove:
    // A move or release is used only when OnMouse was dragging.
    case EventKind::MouseUp: return !OnMouse(message);
    default: return true;
    }
}

bool CDialog::OnMouse(const platform::Event& message)
{
    using platform::EventKind;
    // Relative to where the text starts inside the box, as the text box expects.
    const int x = message.x - (m_textBox.x + kTextIndent);
    if (message.kind != EventKind::MouseDown) {
        // A drag that began in the text box selects up to the pointer.
        if (!m_edit.IsDragging() || (message.kind == EventKind::MouseUp && message.button != 1)) {
            return false;
        }
        m_edit.Drag(x);
        if (message.kind == EventKind::MouseUp) {
            m_edit.Release();
        }
        Redraw();
        return true;
    }
    // A non-left press is used up, and nothing happens.
    if (message.button != 1) {
        return true;
    }
    // Checked in the order OK, Cancel, text box; the Cancel box is empty without a Cancel button.
    if (m_okButton.Contains(message.x, message.y)) {
        Confirm(1);
    } else if (m_withCancel && m_cancelButton.Contains(message.x, message.y)) {
        Confirm(0);
    } else if (m_textBox.Contains(message.x, message.y)) {
        m_focus = kTextBox;
        if (m_inputMode) {
            // A press places the caret only in input mode; focus still moves to the box either
            // way.
            m_edit.Press(x, false);
        }
        Redraw();
    }
    return true;
}

void CDialog::FillBox(const Box& box, std::uint32_t colour)
{
    // Clipped to the client area, so a box reaching past an edge or negative is safe to pass.
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, m_clientHeight); ++y) {
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.width, m_clientWidth); ++x) {
            std::uint8_t* p = &m_pixels[static_cast<std::size_t>((y * m_clientWidth + x) * 4)];
            // A 0xRRGGBB colour is stored as B, G, R, then an opaque alpha. Example: 0x0078D7
            // becomes D7 78 00 FF.
            p[0] = static_cast<std::uint8_t>(colour & 0xFF);
            p[1] = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
            p[2] = static_cast<std::uint8_t>((colour >> 16) & 0xFF);
            p[3] = 255;
        }
    }
}

void CDialog::FrameBox(const Box& box, std::uint32_t colour, int thickness)
{
    // Four strips of the given thickness along the inside of the box's edges.
    FillBox(Box{box.x, box.y, box.width, thickness}, colour);
    FillBox(Box{box.x, box.y + box.height - thickness, box.width, thickness}, colour);
    FillBox(Box{box.x, box.y, thickness, box.height}, colour);
    FillBox(Box{box.x + box.width - thickness, box.y, thickness, box.height}, colour);
}

void CDialog::DrawButton(const Box& box, const char* label, bool focused)
{
    FillBox(box, 0xE1E1E1u);
    FrameBox(box, focused ? 0x0078D7u : 0xADADADu, focused ? 2 : 1);
    if (m_font) {
        // The label is centred on both axes, using the line height for its vertical size.
        const int textX = box.x + (box.width - m_font->MeasureWidth(label)) / 2;
        m_font->Draw(label, m_pixels.data(), m_clientWidth, m_clientHeight, m_clientWidth * 4, textX,
                     box.y + (box.height - kLineHeight) / 2, kWindowText);
    }
}

void CDialog::Redraw()
{
    platform::Window* handle = GetHandle();
    if (!m_open || handle == nullptr || m_clientWidth <= 0 || m_clientHeight <= 0) {
        return;
    }
    // The buffer is rebuilt at the current client size each time, 4 bytes a pixel, and the rows
    // are width * 4 apart.
    m_pixels.assign(static_cast<std::size_t>(m_clientWidth) * static_cast<std::size_t>(m_clientHeight) * 4u, 0);
    FillBox(Box{0, 0, m_clientWidth, m_clientHeight}, kButtonFace);
    if (m_inputMode) {
        FillBox(m_textBox, 0xFFFFFFu);
        FrameBox(m_textBox, m_focus == kTextBox ? 0x0078D7u : 0x7A7A7Au, 1);
        const bool focused = m_focus == kTextBox;
        m_edit.Draw(m_pixels.data(), m_clientWidth, m_clientHeight, m_clientWidth * 4, m_textBox.x + kTextIndent,
                    m_textBox.y, m_textBox.width - 2 * kTextIndent, m_textBox.height, kWindowText, focused);
        if (focused) {
            // The input method puts its candidate list by the caret.
            const int caretX = m_textBox.x + kTextIndent + m_edit.GetCaretX();
            // At least 1 wide, even when the caret sits at or past the box's right edge.
            platform::SetTextInputRect(caretX, m_textBox.y, std::max(m_textBox.x + m_textBox.width - caretX, 1),
                                       m_textBox.height);
        }
    } else if (m_font) {
        // Message lines start at the box's corner without the indent, one every kLineHeight.
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            m_font->Draw(m_lines[i], m_pixels.data(), m_clientWidth, m_clientHeight, m_clientWidth * 4, m_textBox.x,
                         m_textBox.y + static_cast<int>(i) * kLineHeight, kWindowText);
        }
    }
    DrawButton(m_okButton, "OK", m_focus == kOkButton);
    if (m_withCancel) {
        DrawButton(m_cancelButton, "Cancel", m_focus == kCancelButton);
    }
    handle->Present(m_pixels.data(), m_clientWidth, m_clientHeight, m_clientWidth * 4);
}

}  // namespace solvane
