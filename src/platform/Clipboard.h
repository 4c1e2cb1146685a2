#pragma once

#include <string>

namespace solvane::platform {

// Puts UTF-8 text on the system clipboard (starting video when needed); true on failure, with
// the reason in error.
bool SetClipboardText(const std::string& utf8, std::string& error);

// The clipboard's text as UTF-8; empty when it holds none or cannot be read.
std::string GetClipboardText();

}  // namespace solvane::platform
