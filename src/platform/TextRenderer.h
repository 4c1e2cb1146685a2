#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace solvane::platform {

// Draws one line of UTF-8 text with an installed font face into 32-bit B,G,R,A pixels. The
// face is found by family name (the nearest installed one when it is missing).
class TextRenderer {
public:
    // cellHeight: ascent plus descent in pixels. Null when no font can be loaded.
    static std::unique_ptr<TextRenderer> Create(const std::string& family, int cellHeight);

    virtual ~TextRenderer() = default;

    // Width in pixels of the text's advances.
    virtual int MeasureWidth(const std::string& utf8) = 0;
    // Pixels from the top of a line to its baseline.
    virtual int Ascent() const = 0;
    // Draws the text with its line's top at y, clipped to the buffer; colour as 0xRRGGBB.
    virtual void Draw(const std::string& utf8, std::uint8_t* pixels, int width, int height, int pitch, int x, int y,
                      std::uint32_t colour) = 0;
};

}  // namespace solvane::platform
