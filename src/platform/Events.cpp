/*
 * Adapts SDL's event queue to the engine's Event records. PollEvent drains SDL events until one
 * translates, latching key and button presses on the way. The posting functions push events back
 * into the same queue. A custom SDL event type, registered on first use, carries posted codes.
 * IsQuitPending peeks at quit, close and posted events without removing them. Every entry point
 * first checks that SDL's events subsystem is running; if it is not, it does nothing or reports
 * failure.
 */
#include "platform/Events.h"

#include "platform/PressLatch.h"
#include "platform/VirtualKeys.h"

#include <SDL.h>

#include <cmath>

namespace solvane::platform {
namespace {

Uint32 PostedType()
{
    // The type is registered on the first call and kept for the life of the process. SDL answers
    // (Uint32)-1 when no event numbers are left, and PostEvent and IsQuitPending test for that
    // value.
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

void FingerPoint(const SDL_TouchFingerEvent& finger, Event& out)
{
    out.windowId = finger.windowID;
    int w = 0;
    int h = 0;
    if (SDL_Window* window = SDL_GetWindowFromID(finger.windowID)) {
        SDL_GetWindowSize(window, &w, &h);
    }
    // Finger coordinates come normalised to 0..1 of the window, then are scaled by its size and
    // floored. For example, 0.5 on an 800-wide window gives x 400. If no window is found, w and h
    // stay 0 and the point becomes 0, 0.
    out.x = static_cast<int>(std::floor(finger.x * static_cast<float>(w)));
    out.y = static_cast<int>(std::floor(finger.y * static_cast<float>(h)));
    out.fingerId = static_cast<std::int64_t>(finger.fingerId);
}

int ButtonKey(Uint8 button)
{
    // Maps SDL buttons to the engine's virtual-key codes listed with MouseDown. Any other button
    // gives 0, which still produces a MouseDown with button 0.
    switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    case SDL_BUTTON_X1: return 5;
    case SDL_BUTTON_X2: return 6;
    default: return 0;
    }
}

// Turns one SDL event into ours; false for events the engine has no use for.
bool Translate(const SDL_Event& in, Event& out)
{
    // Resets every field so that nothing from the previous event leaks into this one.
    out = Event{};
    switch (in.type) {
    case SDL_QUIT: out.kind = EventKind::Quit; return true;
    case SDL_WINDOWEVENT:
        out.windowId = in.window.windowID;
        switch (in.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out.kind = EventKind::Close; return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.kind = EventKind::Resized;
            out.x = in.window.data1;
            out.y = in.window.data2;
            return true;
        case SDL_WINDOWEVENT_MINIMIZED: out.kind = EventKind::Minimized; return true;
        case SDL_WINDOWEVENT_MAXIMIZED: out.kind = EventKind::Maximized; return true;
        case SDL_WINDOWEVENT_RESTORED: out.kind = EventKind::Restored; return true;
        case SDL_WINDOWEVENT_EXPOSED: out.kind = EventKind::Exposed; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.kind = EventKind::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.kind = EventKind::FocusLost; return true;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: out.kind = EventKind::DisplayChanged; return true;
        default: return false;
        }
    case SDL_DISPLAYEVENT: out.kind = EventKind::DisplayChanged; return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out.kind = in.type == SDL_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp;
        out.windowId = in.key.windowID;
        out.virtualKey = VirtualKeyOfScancode(in.key.keysym.scancode, true);
        out.repeat = in.key.repeat != 0;
        out.alt = (in.key.keysym.mod & KMOD_ALT) != 0;
        out.shift = (in.key.keysym.mod & KMOD_SHIFT) != 0;
        out.ctrl = (in.key.keysym.mod & KMOD_CTRL) != 0;
        // Keys that map to code 0 are dropped rather than reported.
        return out.virtualKey != 0;
    case SDL_TEXTINPUT:
        out.kind = EventKind::TextInput;
        out.windowId = in.text.windowID;
        out.text = in.text.text;
        return true;
    case SDL_TEXTEDITING:
        out.kind = EventKind::TextEditing;
        out.windowId = in.edit.windowID;
        out.text = in.edit.text;
        out.x = in.edit.start;
        return true;
    case SDL_TEXTEDITING_EXT:
        // Compositions longer than the fixed event's buffer come in an allocated text.
        out.kind = EventKind::TextEditing;
        out.windowId = in.editExt.windowID;
        out.text = in.editExt.text != nullptr ? in.editExt.text : "";
        out.x = in.editExt.start;
        // SDL hands this text to whoever reads the event. It is copied into out.text first and
        // then freed.
        SDL_free(in.editExt.text);
        return true;
    case SDL_MOUSEMOTION:
        // Touches also arrive as synthetic mouse events tagged SDL_TOUCH_MOUSEID. Dropping them
        // keeps one touch from counting twice, since the Finger events already report it. The same
        // holds for button and wheel events.
        if (in.motion.which == SDL_TOUCH_MOUSEID) {
            return false;
        }
        out.kind = EventKind::MouseMove;
        out.windowId = in.motion.windowID;
        out.x = in.motion.x;
        out.y = in.motion.y;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (in.button.which == SDL_TOUCH_MOUSEID) {
            return false;
        }
        out.kind = in.type == SDL_MOUSEBUTTONDOWN ? EventKind::MouseDown : EventKind::MouseUp;
        out.windowId = in.button.windowID;
        out.button = ButtonKey(in.button.button);
        out.x = in.button.x;
        out.y = in.button.y;
        return true;
    case SDL_MOUSEWHEEL: {
        if (in.wheel.which == SDL_TOUCH_MOUSEID) {
            return false;
        }
        out.kind = EventKind::Wheel;
        out.windowId = in.wheel.windowID;
        // Precise values keep the fractions of touchpads; 120 units make one notch.
        float notches = in.wheel.preciseY;
        if (in.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
            notches = -notches;
        }
        // For example, a touchpad stroke of 0.25 gives lround(30.0f) = 30. A flipped wheel
        // reverses the sign, so positive still means away from the user. A stroke that rounds to
        // 0, such as 0.004, is dropped.
        out.wheelDelta = static_cast<int>(std::lround(notches * 120.0f));
        return out.wheelDelta != 0;
    }
    case SDL_FINGERDOWN:
        out.kind = EventKind::FingerDown;
        FingerPoint(in.tfinger, out);
        return true;
    case SDL_FINGERMOTION:
        out.kind = EventKind::FingerMove;
        FingerPoint(in.tfinger, out);
        return true;
    case SDL_FINGERUP:
        out.kind = EventKind::FingerUp;
        FingerPoint(in.tfinger, out);
        return true;
    default:
        // Types from SDL_RegisterEvents lie above the fixed ones, so they reach this default
        // branch and are compared here.
        if (in.type == PostedType()) {
            out.kind = EventKind::Posted;
            out.windowId = in.user.windowID;
            out.code = in.user.code;
            return true;
        }
        return false;
    }
}

}  // namespace

bool PollEvent(Event& event)
{
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
        return false;
    }
    SDL_Event in;
    // Events that do not translate are consumed and discarded, so one call may drain many SDL
    // events before it returns one.
    while (SDL_PollEvent(&in) != 0) {
        if (Translate(in, event)) {
            if (event.kind == EventKind::KeyDown) {
                // A key press latches the code VirtualKeyOfScancode gives for each setting of its
                // flag. Repeats latch as well, since event.repeat is not checked.
                LatchPress(VirtualKeyOfScancode(in.key.keysym.scancode, false));
                LatchPress(event.virtualKey);
            } else if (event.kind == EventKind::MouseDown) {
                LatchPress(event.button);
            }
            return true;
        }
    }
    return false;
}

bool WaitForEvent(int milliseconds)
{
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
        return false;
    }
    // Passing no event leaves the pending one in the queue for PollEvent. SDL returns 0 both on
    // timeout and on error.
    return SDL_WaitEventTimeout(nullptr, milliseconds) != 0;
}

bool PostEvent(std::uint32_t windowId, int code)
{
    // Reports failure when events are not running or when no custom type could be registered.
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0 || PostedType() == static_cast<Uint32>(-1)) {
        return true;
    }
    SDL_Event event{};
    event.type = PostedType();
    event.user.windowID = windowId;
    event.user.code = code;
    // Only a negative result from SDL_PushEvent counts as failure.
    return SDL_PushEvent(&event) < 0;
}

bool PostQuit()
{
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
        return true;
    }
    SDL_Event event{};
    event.type = SDL_QUIT;
    return SDL_PushEvent(&event) < 0;
}

bool IsQuitPending(int postedCode)
{
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
        return false;
    }
    // Pumping first moves events from the system into SDL's queue, so a request that has just
    // arrived is seen. SDL_PEEKEVENT leaves every event queued.
    SDL_PumpEvents();
    SDL_Event events[64];
    if (SDL_PeepEvents(events, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) {
        return true;
    }
    // Only the first 64 queued window events are examined.
    int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i) {
        if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) {
            return true;
        }
    }
    const Uint32 posted = PostedType();
    if (posted != static_cast<Uint32>(-1)) {
        count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, posted, posted);
        for (int i = 0; i < count; ++i) {
            // A posted event matches on its code alone, whichever window it names.
            if (events[i].user.code == postedCode) {
                return true;
            }
        }
    }
    return false;
}

void FlushEvents()
{
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        // Pumping before flushing also drops events the system had not yet handed to SDL.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

}  // namespace solvane::platform
