#pragma once

#include <string>

namespace solvane::platform {

class Window;

// Starts the video subsystem once; true when no video is available (message boxes then go to
// standard error). Later calls answer the first result.
bool InitVideo();

// Stops video and the joystick again (program end).
void ShutdownVideo();

// True after a successful InitVideo.
bool IsVideoAvailable();

// Size in pixels of the desktop the windows open on; true on failure.
bool DesktopSize(int& width, int& height);

// Rectangle of the display that holds most of the window (the screen, not the usable area).
bool DisplayBoundsOfWindow(const Window& window, int& x, int& y, int& width, int& height);

// A modal box with one OK button; the text on standard error when no box can be shown.
void ShowMessageBox(const std::string& caption, const std::string& text, bool error, const Window* owner);

// A touch screen is attached.
bool HasTouchDevice();

// The mouse cursor over our windows.
void SetCursorVisible(bool visible);
bool IsCursorVisible();

}  // namespace solvane::platform
