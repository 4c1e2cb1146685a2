/*
 * Collects typed and composed text while open by installing a handler on the main window, keyed by
 * the object's address. Close removes that handler and restores the text-input state found at
 * Open. Each change is reported through the change callback and redrawn into the view. Enter
 * reports the text, calls the enter callback and marks the input finished. After that, messages
 * pass through untouched until Close or the next Open.
 */
#include "window/CIme.h"

#include "base/MultibyteText.h"
#include "platform/TextInput.h"
#include "window/CWindow.h"
#include "window/VirtualKeyCodes.h"

namespace solvane {
namespace {

std::uintptr_t HandlerKey(const CIme* ime)
{
    return reinterpret_cast<std::uintptr_t>(ime);
}

}  // namespace

CIme::~CIme()
{
    // The call is qualified, so CIme's own Close runs here even for a derived object.
    CIme::Close();
}

bool CIme::Open(std::shared_ptr<IImeView> owner, const std::string& text)
{
    // Closing first removes any handler and text left by an earlier Open, so only one handler is
    // ever installed per object.
    Close();
    if (CWindow* window = GetMainWindow()) {
        window->AddMessageHandler(HandlerKey(this),
                                  [this](CWindow& w, const platform::Event& message) { return OnMessage(w, message); });
    }
    m_owner = std::move(owner);
    m_text = text;
    m_open = true;
    m_stopTextInputOnClose = !platform::IsTextInputActive();
    platform::StartTextInput();
    Refresh();
    return false;
}

bool CIme::OnMessage(CWindow&, const platform::Event& message)
{
    // Returning true leaves the message to other handlers. No owner or a finished input takes
    // nothing.
    if (!m_owner || m_finished) {
        return true;
    }
    using platform::EventKind;
    switch (message.kind) {
    case EventKind::KeyDown:
        // While composing, Backspace and Enter belong to the input method.
        if (!m_composition.empty() ||
            (message.virtualKey != VirtualKey::Back && message.virtualKey != VirtualKey::Return)) {
            return true;
        }
        if (message.virtualKey == VirtualKey::Back) {
            EraseLastUtf8Character(m_text);
            Refresh();
            return false;
        }
        // Enter reports the final text and ends the input without a Refresh. The view keeps its
        // last drawing.
        if (m_changeCallback) {
            m_changeCallback(m_text);
        }
        if (m_enterCallback) {
            m_enterCallback();
        }
        m_finished = true;
        return false;
    case EventKind::TextInput:
        // Committed text arrives whole, as UTF-8 characters.
        m_text += message.text;
        m_composition.clear();
        Refresh();
        return false;
    case EventKind::TextEditing:
        // Each editing event replaces the whole composition, and TextInput clears it once
        // committed.
        m_composition = message.text;
        Refresh();
        return false;
    default: return true;
    }
}

void CIme::Refresh()
{
    if (!m_owner || m_finished) {
        return;
    }
    if (m_changeCallback) {
        m_changeCallback(m_text);
    }
    m_owner->Clear();
    m_owner->AddString(m_text, false);
    if (!m_composition.empty()) {
        m_owner->AddString(m_composition, true);
    }
    m_owner->AddString("_", false);
    // The input method's candidate list is placed next to the rectangle the view reports after the
    // redraw.
    const TRect<std::int32_t> rect = m_owner->GetInputRect();
    platform::SetTextInputRect(rect.GetLeft(), rect.GetTop(), rect.GetWidth(), rect.GetHeight());
}

void CIme::Close()
{
    // Text, composition and the finished mark are reset even when the object is not open. Only the
    // platform state and the handler depend on Open having run.
    m_text.clear();
    m_composition.clear();
    m_finished = false;
    if (m_open) {
        m_open = false;
        if (m_stopTextInputOnClose) {
            platform::StopTextInput();
        }
        if (CWindow* window = GetMainWindow()) {
            window->RemoveMessageHandler(HandlerKey(this));
        }
    }
}

}  // namespace solvane
