#include "window/CMessageBox.h"

#include "platform/PressLatch.h"
#include "platform/Video.h"
#include "window/VirtualKeyCodes.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace solvane {
namespace {

// Short enough that a quit request of a signal is seen well within a second.
constexpr int kEventWaitMilliseconds = 100;

// What the player does to a window; the box takes it while it is up, the others do not get it.
bool IsPlayerInput(platform::EventKind kind)
{
    using platform::EventKind;
    switch (kind) {
    case EventKind::Close:
    case EventKind::KeyDown:
    case EventKind::KeyUp:
    case EventKind::TextInput:
    case EventKind::TextEditing:
    case EventKind::MouseMove:
    case EventKind::MouseDown:
    case EventKind::MouseUp:
    case EventKind::Wheel:
    case EventKind::FingerDown:
    case EventKind::FingerMove:
    case EventKind::FingerUp: return true;
    default: return false;
    }
}

}  // namespace

void CMessageBox::Show(const std::string& caption, const std::string& text, CWindow* owner)
{
    // The terminal always hears it: a box may be behind other windows, or there may be no screen.
    if (!caption.empty()) {
        std::fprintf(stderr, "%s\n", caption.c_str());
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (platform::InitVideo() || !platform::HasScreen()) {
        return;
    }
    CMessageBox box;
    if (!box.OpenBox(owner, caption, text)) {
        box.RunModal();
    }
}

bool CMessageBox::OpenBox(CWindow* owner, const std::string& caption, const std::string& text)
{
    int screenWidth = 0;
    int screenHeight = 0;
    if (IsOpen() || platform::InitVideo() || platform::DesktopSize(screenWidth, screenHeight)) {
        return true;
    }
    int width = 0;
    int height = 0;
    PrepareContents(text, false, false, nullptr, width, height);
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    FrameSize(WindowStyle::Caption, frameWidth, frameHeight);
    // A text larger than the desktop is cut rather than the box refused.
    width = std::min(width, screenWidth - frameWidth);
    height = std::min(height, screenHeight - frameHeight);

    platform::Window* ownerHandle = owner != nullptr ? owner->GetHandle() : nullptr;
    std::int32_t x = kCentred;
    std::int32_t y = kCentred;
    if (ownerHandle != nullptr) {
        int ownerX = 0;
        int ownerY = 0;
        ownerHandle->Position(ownerX, ownerY);
        // The client areas centred on each other, the frame around the box's client, and the
        // whole box kept on the desktop.
        x = ownerX + (ownerHandle->ClientWidth() - width) / 2 - frameWidth / 2;
        y = ownerY + (ownerHandle->ClientHeight() - height) / 2 - (frameHeight - frameWidth / 2);
        x = std::clamp(x, 0, std::max(0, screenWidth - width - frameWidth));
        y = std::clamp(y, 0, std::max(0, screenHeight - height - frameHeight));
    }
    if (width <= 0 || height <= 0 ||
        CWindow::Create(x, y, width, height, "CMessageBox", caption, WindowStyle::Caption, 1,
                        ownerHandle != nullptr ? owner : nullptr)) {
        Destroy();
        return true;
    }
    GetHandle()->Raise();
    ShowContents(text, width, height);
    return false;
}

bool CMessageBox::RunModal()
{
    bool answered = true;
    while (IsOpen()) {
        platform::Event event;
        if (!platform::PollEvent(event)) {
            platform::WaitForEvent(kEventWaitMilliseconds);
            continue;
        }
        if (event.kind == platform::EventKind::Quit) {
            // The loop that reads the queue next ends the program, as it would have without the box.
            Destroy();
            platform::PostQuit();
            answered = false;
            break;
        }
        CWindow* window = event.windowId != 0 ? CWindow::FromEvent(event) : nullptr;
        if (window == this) {
            WindowProc(event);
        } else if (window != nullptr && !IsPlayerInput(event.kind)) {
            // The other windows still draw and get their own messages; input waits for the answer.
            window->WindowProc(event);
        }
    }
    // The key or click that answered the box is not a press for the game.
    std::array<bool, 256> pressed{};
    platform::TakeLatchedPresses(pressed);
    return answered;
}

bool CMessageBox::OnMessage(const platform::Event& message)
{
    if (!IsOpen()) {
        return true;
    }
    using platform::EventKind;
    switch (message.kind) {
    case EventKind::Close: Confirm(1); return false;  // as OK: the box has no other answer
    case EventKind::KeyDown:
        // A key held since before the box opened repeats; only a new press answers.
        if (!message.repeat && (message.virtualKey == VirtualKey::Return || message.virtualKey == VirtualKey::Escape ||
                                message.virtualKey == VirtualKey::Space)) {
            Confirm(1);
        }
        return false;
    case EventKind::MouseDown:
        if (message.button == 1 && OkButtonBox().Contains(message.x, message.y)) {
            Confirm(1);
        }
        return false;
    default: return CDialog::OnMessage(message);
    }
}

}  // namespace solvane
