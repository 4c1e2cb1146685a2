#pragma once

#include "platform/Events.h"
#include "platform/Window.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace solvane {

// Window style bits as the configuration and the windows speak of them.
namespace WindowStyle {
constexpr std::uint32_t Popup = 0x80000000u;
constexpr std::uint32_t Caption = 0x00C00000u;
constexpr std::uint32_t SysMenu = 0x00080000u;
constexpr std::uint32_t ThickFrame = 0x00040000u;
constexpr std::uint32_t MinimizeBox = 0x00020000u;
constexpr std::uint32_t MaximizeBox = 0x00010000u;
constexpr std::uint32_t ClipChildren = 0x02000000u;
}  // namespace WindowStyle

// Codes of the messages a window posts to itself (they come back as Posted events).
namespace WindowMessage {
constexpr int Destroy = 2;
}  // namespace WindowMessage

// One top-level window with an ordered chain of message handlers that other objects (touch,
// text field, movie, the main window) hang on it.
class CWindow {
public:
    static constexpr std::int32_t kCentred = 0x7FFFFFFF;

    // Answers false when it has consumed the message.
    using MessageHandler = std::function<bool(CWindow& window, const platform::Event& message)>;

    CWindow() = default;
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;
    virtual ~CWindow();

    // x or y equal to kCentred centre the outer window on the screen. A client width or height
    // of 0 makes the window as large as the screen. True on failure.
    virtual bool Create(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                        const std::string& className, const std::string& title, std::uint32_t style,
                        std::int32_t showCommand, CWindow* parent);
    // Moves and sizes the window for the given client size and style; the stored position, size
    // and style stay. Non-zero on success.
    virtual int Resize(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t style);
    virtual void Destroy();
    virtual std::int32_t GetX() const { return m_x; }
    virtual std::int32_t GetY() const { return m_y; }
    virtual std::int32_t GetWidth() const { return m_width; }
    virtual std::int32_t GetHeight() const { return m_height; }
    virtual float GetAspectRatio() const { return m_aspectRatio; }
    virtual std::string GetClassName() const { return m_className; }
    virtual std::uint32_t GetStyle() const { return m_style; }
    virtual std::int32_t GetShowCommand() const { return m_showCommand; }
    virtual CWindow* GetParent() const { return m_parent; }
    virtual std::int32_t GetScreenWidth() const { return m_screenWidth; }
    virtual std::int32_t GetScreenHeight() const { return m_screenHeight; }
    virtual platform::Window* GetHandle() const { return m_handle.get(); }
    virtual void AddMessageHandler(std::uintptr_t key, MessageHandler handler);
    virtual void RemoveMessageHandler(std::uintptr_t key);
    // The class's own filter after the handlers; true lets the message go on.
    virtual bool OnMessage(const platform::Event& message);

    // Whether the next Create makes a window an OpenGL context can draw into (off by default).
    void SetForOpenGl(bool on) { m_forOpenGl = on; }
    std::int32_t GetFrameWidth() const { return m_frameWidth; }
    std::int32_t GetFrameHeight() const { return m_frameHeight; }

    // Runs the handlers in key order, then OnMessage; false when the message was consumed.
    bool WindowProc(const platform::Event& message);

    // Queues a message for this window; it arrives through the message loop.
    void PostMessage(int code);

    // The window an event belongs to (its window id), or null.
    static CWindow* FromEvent(const platform::Event& message);

    // Outer size minus client size for a style: captions and borders as the desktop draws them.
    static void FrameSize(std::uint32_t style, std::int32_t& frameWidth, std::int32_t& frameHeight);

protected:
    void SetClientSize(std::int32_t width, std::int32_t height);

private:
    void RefreshScreenSize();

    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    float m_aspectRatio = 1.0f;
    std::string m_className;
    std::uint32_t m_style = 0;
    std::int32_t m_showCommand = 0;
    CWindow* m_parent = nullptr;
    std::int32_t m_screenWidth = 0;
    std::int32_t m_screenHeight = 0;
    std::int32_t m_frameWidth = 0;
    bool m_forOpenGl = false;
    std::int32_t m_frameHeight = 0;
    std::unique_ptr<platform::Window> m_handle;
    std::map<std::uintptr_t, MessageHandler> m_handlers;
};

// Every top-level window, the main window first.
extern std::deque<CWindow*> WindowStack;

// The front of WindowStack; null when it is empty.
CWindow* GetMainWindow();

}  // namespace solvane
