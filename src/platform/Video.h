#pragma once

namespace solvane::platform {

class Window;

// Starts the video subsystem once; true when no video is available. Later calls answer the
// first result.
bool InitVideo();

// Stops video and the joystick again (program end).
void ShutdownVideo();

// True after a successful InitVideo.
bool IsVideoAvailable();

// Size in pixels of the desktop the windows open on; true on failure.
bool DesktopSize(int& width, int& height);

// Rectangle of the display that holds most of the window (the screen, not the usable area).
bool DisplayBoundsOfWindow(const Window& window, int& x, int& y, int& width, int& height);

// Windows reach a person's screen: false without video and for the stand-in drivers that show
// nothing (dummy, offscreen), where a window waiting for an answer would wait for ever.
bool HasScreen();

// A touch screen is attached.
bool HasTouchDevice();

// The mouse cursor over our windows.
void SetCursorVisible(bool visible);
bool IsCursorVisible();

}  // namespace solvane::platform
