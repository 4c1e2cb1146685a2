/*
 * Draws a one-line edit box into a pixel buffer and shows it as an overlay on the main window. It
 * feeds the box from that window's events through a handler keyed by the field's address. Create
 * registers the handler and starts text input once; later calls only move, resize and rebuild the
 * font. Each handled event edits m_edit and redraws. The destructor removes the handler and
 * overlay if the host is still on WindowStack, and stops text input only if this field started it.
 */
#include "window/CTextField.h"

#include "base/SystemFunctions.h"
#include "platform/TextInput.h"
#include "platform/TextRenderer.h"
#include "window/CWindow.h"
#include "window/VirtualKeyCodes.h"

#include <algorithm>

namespace solvane {
namespace {

constexpr std::uint32_t kFieldBackground = 0xFFFFFFu;
constexpr std::uint32_t kFieldFrame = 0x7A7A7Au;
constexpr std::uint32_t kFieldText = 0x000000u;
// The face the game's own text boxes use.
constexpr const char* kFieldFace = "ＭＳ ゴシック";

// The text's view inside the frame.
constexpr int kTextLeft = 2;

// The field's address is its handler key, so Create and the destructor add and remove the same
// entry.
std::uintptr_t HandlerKey(const CTextField* field)
{
    return reinterpret_cast<std::uintptr_t>(field);
}

}  // namespace

CTextField::CTextField() = default;

CTextField::~CTextField()
{
    if (!m_created) {
        return;
    }
    // The host may be gone already when the game ends.
    if (std::find(WindowStack.begin(), WindowStack.end(), m_host) != WindowStack.end()) {
        m_host->RemoveMessageHandler(HandlerKey(this));
        if (platform::Window* handle = m_host->GetHandle()) {
            handle->ClearOverlay();
        }
    }
    // Text input that was already active before Create stays on.
    if (m_stopTextInputOnClose) {
        platform::StopTextInput();
    }
}

bool CTextField::Create(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                        const std::string& text)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    // The handler, the start time and text input are set up only on the first successful call; a
    // call that fails leaves the field uncreated.
    if (!m_created) {
        CWindow* host = GetMainWindow();
        if (host == nullptr || host->GetHandle() == nullptr) {
            return true;
        }
        m_host = host;
        m_createdTime = GetMilliseconds();
        host->AddMessageHandler(HandlerKey(this), [this](CWindow& window, const platform::Event& message) {
            return OnHostMessage(window, message);
        });
        m_stopTextInputOnClose = !platform::IsTextInputActive();
        platform::StartTextInput();
        m_created = true;
    }
    // The font is as tall as the field.
    m_font = platform::TextRenderer::Create(kFieldFace, std::max(height, 1));
    m_edit.SetFont(m_font.get());
    // Empty text keeps the current text, so moving the field does not clear it.
    if (!text.empty()) {
        m_edit.SetText(text);
    }
    Redraw();
    return false;
}

void CTextField::ReportChange()
{
    if (m_changeCallback) {
        m_changeCallback(m_edit.GetText());
    }
}

bool CTextField::OnHostMessage(CWindow& window, const platform::Event& message)
{
    using platform::EventKind;
    switch (message.kind) {
    case EventKind::TextInput:
        // The callback runs before the insert, so it sees the old text. The composition is cleared
        // because the committed text replaces it.
        ReportChange();
        m_edit.SetComposition(std::string());
        m_edit.Insert(message.text);
        Redraw();
        return false;
    case EventKind::TextEditing:
        m_edit.SetComposition(message.text);
        Redraw();
        return false;
    case EventKind::KeyDown: return OnKey(window, message);
    case EventKind::MouseDown:
    case EventKind::MouseMove:
    case EventKind::MouseUp: return OnMouse(message);
    default: return true;
    }
}

bool CTextField::OnKey(CWindow& window, const platform::Event& message)
{
    if (message.alt) {
        // Alt+F4 ends the game; other Alt keys stay with the field.
        if (message.virtualKey == VirtualKey::F4) {
            window.PostMessage(WindowMessage::Destroy);
        }
        return false;
    }
    // During a composition keys are not handled here and go on to the other handlers.
    if (m_edit.IsComposing()) {
        return true;
    }
    const int key = message.virtualKey;
    const bool typesControlCharacter =
        key == VirtualKey::Back || key == VirtualKey::Return || key == VirtualKey::Escape ||
        (message.ctrl &&
         (key == VirtualKey::A || key == VirtualKey::C || key == VirtualKey::V || key == VirtualKey::X));
    if (typesControlCharacter) {
        ReportChange();
    }
    // Enter is always consumed. For a field made at 5000 ms, Enter at 5800 does nothing (800 is
    // not more than 1000); at 6100 it calls the callback.
    if (key == VirtualKey::Return) {
        if (m_enterCallback && GetMilliseconds() - m_createdTime > kEnterDelay) {
            m_enterCallback();
        }
        return false;
    }
    if (m_edit.OnKey(key, message.shift, message.ctrl)) {
        Redraw();
        return false;
    }
    // Control keys that the edit did not handle are consumed; other unhandled keys go on.
    return !typesControlCharacter;
}

bool CTextField::OnMouse(const platform::Event& message)
{
    using platform::EventKind;
    // x is measured from the text's left edge inside the frame.
    const int x = message.x - m_x - kTextLeft;
    if (message.kind == EventKind::MouseDown) {
        const bool inside =
            message.x >= m_x && message.y >= m_y && message.x < m_x + m_width && message.y < m_y + m_height;
        if (message.button != 1 || !inside) {
            return true;
        }
        m_edit.Press(x, false);
    } else if (!m_edit.IsDragging() || (message.kind == EventKind::MouseUp && message.button != 1)) {
        return true;
    } else {
        m_edit.Drag(x);
        if (message.kind == EventKind::MouseUp) {
            m_edit.Release();
        }
    }
    Redraw();
    return false;
}

void CTextField::Redraw()
{
    if (!m_created || m_width <= 0 || m_height <= 0) {
        return;
    }
    // Four bytes per pixel, zeroed each time: a 200x24 field makes 19200 bytes.
    m_pixels.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4u, 0);
    std::uint8_t* pixels = m_pixels.data();
    const int pitch = m_width * 4;
    CLineEdit::FillRect(pixels, m_width, m_height, pitch, 0, 0, m_width, m_height, kFieldBackground);
    // The text sits inside a 2-pixel margin on each side, so it gets the width minus 4.
    m_edit.Draw(pixels, m_width, m_height, pitch, kTextLeft, 0, m_width - 2 * kTextLeft, m_height, kFieldText, true);
    // The one-pixel frame is drawn after the text, so it covers anything the text draws at the
    // edges.
    CLineEdit::FillRect(pixels, m_width, m_height, pitch, 0, 0, m_width, 1, kFieldFrame);
    CLineEdit::FillRect(pixels, m_width, m_height, pitch, 0, m_height - 1, m_width, 1, kFieldFrame);
    CLineEdit::FillRect(pixels, m_width, m_height, pitch, 0, 0, 1, m_height, kFieldFrame);
    CLineEdit::FillRect(pixels, m_width, m_height, pitch, m_width - 1, 0, 1, m_height, kFieldFrame);
    if (platform::Window* handle = m_host->GetHandle()) {
        handle->SetOverlay(m_x, m_y, m_width, m_height, m_pixels);
    }
    // The input method puts its candidate list by the caret.
    const int caretX = kTextLeft + m_edit.GetCaretX();
    // The input method gets the span from the caret to the field's right edge, at least 1 pixel
    // wide.
    platform::SetTextInputRect(m_x + caretX, m_y, std::max(m_width - caretX, 1), m_height);
}

}  // namespace solvane
