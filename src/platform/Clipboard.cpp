#include "platform/Clipboard.h"

#include "platform/Video.h"

#include <SDL.h>

namespace solvane::platform {

bool SetClipboardText(const std::string& utf8, std::string& error)
{
    if (InitVideo()) {
        error = "no video subsystem for the clipboard";
        return true;
    }
    // The clipboard takes a zero-terminated text: it ends at the first zero byte.
    if (SDL_SetClipboardText(utf8.c_str()) != 0) {
        error = SDL_GetError();
        return true;
    }
    return false;
}

std::string GetClipboardText()
{
    if (InitVideo()) {
        return std::string();
    }
    char* text = SDL_GetClipboardText();
    std::string result = text != nullptr ? text : "";
    SDL_free(text);
    return result;
}

}  // namespace solvane::platform
