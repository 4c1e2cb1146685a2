#pragma once

#include "base/TRect.h"

#include <cstdint>
#include <string>

namespace solvane {

// Where CIme shows the text being typed: a text layer of the game, which the engine wraps.
class IImeView {
public:
    virtual ~IImeView() = default;

    virtual void Clear() = 0;
    // Appends UTF-8 text; the input method's composition is drawn underlined.
    virtual void AddString(const std::string& utf8, bool underline) = 0;
    // The text area in client pixels of the main window; the input method puts its candidate
    // list beside it.
    virtual TRect<std::int32_t> GetInputRect() const = 0;
};

}  // namespace solvane
