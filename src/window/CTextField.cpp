#include "window/CTextField.h"

#include "base/MultibyteText.h"
#include "base/SystemFunctions.h"
#include "platform/TextInput.h"
#include "platform/TextRenderer.h"
#include "window/CWindow.h"

#include <algorithm>

namespace solvane {
namespace {

constexpr int kKeyBack = 0x08;
constexpr int kKeyReturn = 0x0D;
constexpr int kKeyEscape = 0x1B;
constexpr int kKeyF4 = 0x73;

constexpr std::uint32_t kFieldBackground = 0xFFFFFFu;
constexpr std::uint32_t kFieldFrame = 0x7A7A7Au;
constexpr std::uint32_t kFieldText = 0x000000u;
// The face the game's own text boxes use.
constexpr const char* kFieldFace = "ＭＳ ゴシック";

std::uintptr_t HandlerKey(const CTextField* field)
{
    return reinterpret_cast<std::uintptr_t>(field);
}

void Fill(std::vector<std::uint8_t>& pixels, int width, int height, int x, int y, int w, int h, std::uint32_t rgb)
{
    for (int row = std::max(y, 0); row < std::min(y + h, height); ++row) {
        for (int column = std::max(x, 0); column < std::min(x + w, width); ++column) {
            std::uint8_t* p = &pixels[static_cast<std::size_t>((row * width + column) * 4)];
            p[0] = static_cast<std::uint8_t>(rgb & 0xFFu);
            p[1] = static_cast<std::uint8_t>((rgb >> 8) & 0xFFu);
            p[2] = static_cast<std::uint8_t>((rgb >> 16) & 0xFFu);
            p[3] = 0xFF;
        }
    }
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
    if (!text.empty()) {
        m_text = text;
    }
    platform::SetTextInputRect(x, y, width, height);
    Redraw();
    return false;
}

void CTextField::ReportChange()
{
    if (m_changeCallback) {
        m_changeCallback(m_text);
    }
}

bool CTextField::OnHostMessage(CWindow& window, const platform::Event& message)
{
    using platform::EventKind;
    switch (message.kind) {
    case EventKind::TextInput:
        ReportChange();
        m_text += message.text;
        m_composition.clear();
        Redraw();
        return false;
    case EventKind::TextEditing:
        m_composition = message.text;
        Redraw();
        return false;
    case EventKind::KeyDown:
        if (message.alt) {
            // Alt+F4 ends the game; other Alt keys stay with the field.
            if (message.virtualKey == kKeyF4) {
                window.PostMessage(WindowMessage::Destroy);
            }
            return false;
        }
        if (!m_composition.empty()) {
            return true;
        }
        switch (message.virtualKey) {
        case kKeyBack:
            ReportChange();
            EraseLastUtf8Character(m_text);
            Redraw();
            return false;
        case kKeyReturn:
            ReportChange();
            if (m_enterCallback && GetMilliseconds() - m_createdTime > kEnterDelay) {
                m_enterCallback();
            }
            return false;
        case kKeyEscape: ReportChange(); return false;
        default: return true;
        }
    default: return true;
    }
}

void CTextField::Redraw()
{
    if (!m_created || m_width <= 0 || m_height <= 0) {
        return;
    }
    m_pixels.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4u, 0);
    Fill(m_pixels, m_width, m_height, 0, 0, m_width, m_height, kFieldBackground);
    if (m_font) {
        const int pitch = m_width * 4;
        const int textWidth = m_font->MeasureWidth(m_text);
        const int compositionWidth = m_font->MeasureWidth(m_composition);
        // Scrolls left so that the end of the text, where typing goes, stays in view.
        const int x = 2 - std::max(0, textWidth + compositionWidth + 3 - m_width);
        m_font->Draw(m_text, m_pixels.data(), m_width, m_height, pitch, x, 0, kFieldText);
        if (!m_composition.empty()) {
            m_font->Draw(m_composition, m_pixels.data(), m_width, m_height, pitch, x + textWidth, 0, kFieldText);
            Fill(m_pixels, m_width, m_height, x + textWidth, m_height - 2, compositionWidth, 1, kFieldText);
        }
        Fill(m_pixels, m_width, m_height, x + textWidth + compositionWidth, 1, 1, m_height - 2, kFieldText);
    }
    Fill(m_pixels, m_width, m_height, 0, 0, m_width, 1, kFieldFrame);
    Fill(m_pixels, m_width, m_height, 0, m_height - 1, m_width, 1, kFieldFrame);
    Fill(m_pixels, m_width, m_height, 0, 0, 1, m_height, kFieldFrame);
    Fill(m_pixels, m_width, m_height, m_width - 1, 0, 1, m_height, kFieldFrame);
    if (platform::Window* handle = m_host->GetHandle()) {
        handle->SetOverlay(m_x, m_y, m_width, m_height, m_pixels);
    }
}

}  // namespace solvane
