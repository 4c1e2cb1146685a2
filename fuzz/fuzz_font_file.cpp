#include "NamedMemoryFiles.h"

#include "base/Encoding.h"
#include "media/font/CFreeTypeFont.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A font file that a game ships, opened by name through FreeType and drawn: the first byte picks
// the size and the style, the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    if (size < 1) {
        return 0;
    }
    auto files = std::make_shared<fuzz::FileMap>();
    (*files)["game.ttf"] = std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    auto factory = std::make_shared<fuzz::NamedMemoryFileFactory>(files);

    CFreeTypeFont font(factory);
    font.SetEncoding(Encoding::Utf8);
    const std::int32_t fontSize = 1 + (data[0] & 0x3F);
    if (font.Open("game.ttf", 128, fontSize, (data[0] & 0x40) != 0, (data[0] & 0x80) != 0, false)) {
        return 0;
    }
    for (const std::uint32_t code : {0x41u, 0x67u, 0x20u, 0x3042u, 0xFFFDu, 0u}) {
        const std::uint8_t* pixels = nullptr;
        std::int32_t cellWidth = 0, cellHeight = 0, left = 0, top = 0, width = 0, height = 0, bytes = 0, pitch = 0;
        if (!font.GetGlyph(code, pixels, cellWidth, cellHeight, left, top, width, height, bytes, pitch) &&
            pixels != nullptr && width > 0 && height > 0) {
            // Every row of the glyph lies in the buffer it handed out.
            volatile std::uint8_t last = pixels[static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(pitch) +
                                                static_cast<std::size_t>(width * bytes - 1)];
            (void)last;
        }
    }
    return 0;
}
