#pragma once

#include <cstdint>
#include <string>

namespace solvane::platform {

enum class EventKind {
    None,
    Quit,  // the system asks the program to end (signal, session end)
    Close,  // the window's close button or the window manager's close
    Resized,  // client size changed: x, y hold the new size
    Minimized,
    Maximized,
    Restored,
    Exposed,  // the window's contents must be drawn again
    FocusGained,
    FocusLost,
    DisplayChanged,  // a display was added, removed or changed its mode
    KeyDown,  // virtualKey, repeat, alt, shift, ctrl
    KeyUp,
    TextInput,  // text: committed UTF-8 text
    TextEditing,  // text: the input method's composition (empty when it ends), x: its cursor
    MouseMove,  // x, y in client pixels
    MouseDown,  // button: virtual-key code of the button (1 left, 2 right, 4 middle)
    MouseUp,
    Wheel,  // wheelDelta: 120 per notch, positive away from the user
    FingerDown,  // fingerId, x, y in client pixels
    FingerMove,
    FingerUp,
    Posted,  // code: a message posted with PostEvent
};

struct Event {
    EventKind kind = EventKind::None;
    std::uint32_t windowId = 0;
    int virtualKey = 0;
    bool repeat = false;
    bool alt = false;
    bool shift = false;
    bool ctrl = false;
    int x = 0;
    int y = 0;
    int button = 0;
    int wheelDelta = 0;
    std::int64_t fingerId = 0;
    int code = 0;
    std::string text;
};

// Takes the next pending event; false when none is pending.
bool PollEvent(Event& event);

// Waits at most the given milliseconds for an event to be pending.
bool WaitForEvent(int milliseconds);

// Queues a Posted event with the code for the window; true on failure.
bool PostEvent(std::uint32_t windowId, int code);

// Queues the system's request to end the program (a Quit event) again, for the loop that
// reads it next; true on failure.
bool PostQuit();

// The system or the user asked the program to end (a quit request such as SIGTERM, a window's
// close button, or a Posted event with the code, the window's own end) and the request still
// waits in the queue. Looks without taking anything.
bool IsQuitPending(int postedCode);

// Drops everything pending (tests start from a clean queue).
void FlushEvents();

}  // namespace solvane::platform
