/*
 * Passes the engine's text-input calls straight to SDL; the rectangle is copied into an SDL_Rect
 * for the call.
 */
#include "platform/TextInput.h"

#include <SDL.h>

namespace solvane::platform {

void StartTextInput()
{
    SDL_StartTextInput();
}

void StopTextInput()
{
    SDL_StopTextInput();
}

bool IsTextInputActive()
{
    return SDL_IsTextInputActive() == SDL_TRUE;
}

void SetTextInputRect(int x, int y, int width, int height)
{
    SDL_Rect rect{x, y, width, height};
    SDL_SetTextInputRect(&rect);
}

}  // namespace solvane::platform
