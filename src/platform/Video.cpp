#include "platform/Video.h"

#include "platform/Window.h"

#include <SDL.h>

namespace solvane::platform {
namespace {

enum class VideoState { Unknown, Available, Missing };
VideoState g_video = VideoState::Unknown;

}  // namespace

bool InitVideo()
{
    if (g_video == VideoState::Unknown) {
        // Touches come to us as fingers only; the engine makes its own mouse from them.
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        // Closing the last window is the engine's decision, not SDL's.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // The screen saver may start, also while a full-window movie plays: the player holds it
        // off no more than the desktop would, and stops the movie when it starts.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // Long compositions arrive whole rather than cut at 32 bytes.
        SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
        g_video =
            SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0 ? VideoState::Available : VideoState::Missing;
        // X11 takes our software frame straight through shared memory. Left to itself SDL would
        // present it through a GL texture, which loads the whole GL driver (tens of MiB and most of
        // the start-up time on Mesa) to copy one image. Other drivers may have no window surface
        // of their own and keep SDL's choice; SDL_FRAMEBUFFER_ACCELERATION still overrides both.
        const char* driver = g_video == VideoState::Available ? SDL_GetCurrentVideoDriver() : nullptr;
        if (driver != nullptr && SDL_strcmp(driver, "x11") == 0) {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        }
    }
    return g_video != VideoState::Available;
}

void ShutdownVideo()
{
    if (g_video == VideoState::Available) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    SDL_Quit();
    g_video = VideoState::Unknown;
}

bool IsVideoAvailable()
{
    return g_video == VideoState::Available;
}

bool DesktopSize(int& width, int& height)
{
    if (g_video != VideoState::Available) {
        return true;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        return true;
    }
    width = mode.w;
    height = mode.h;
    return false;
}

bool DisplayBoundsOfWindow(const Window& window, int& x, int& y, int& width, int& height)
{
    SDL_Window* sdl = SDL_GetWindowFromID(window.Id());
    const int index = sdl != nullptr ? SDL_GetWindowDisplayIndex(sdl) : 0;
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) != 0) {
        return true;
    }
    x = bounds.x;
    y = bounds.y;
    width = bounds.w;
    height = bounds.h;
    return false;
}

bool HasScreen()
{
    const char* driver = g_video == VideoState::Available ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver != nullptr && SDL_strcmp(driver, "dummy") != 0 && SDL_strcmp(driver, "offscreen") != 0;
}

bool HasTouchDevice()
{
    return g_video == VideoState::Available && SDL_GetNumTouchDevices() > 0;
}

void SetCursorVisible(bool visible)
{
    if (g_video == VideoState::Available) {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
}

bool IsCursorVisible()
{
    return g_video != VideoState::Available || SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

}  // namespace solvane::platform
