// Pre-rendered font files from outside: the input is an ".rft" file, opened as a face and asked
// for glyphs, and read through record windows.
#include "media/font/CRenderedFont.h"
#include "media/font/CRenderedFontFile.h"
#include "media/render/ISurface.h"

#include "NamedMemoryFiles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace solvane;

// Records as the font tests write them: "RAWG", width, height, surface format, pixels.
class RawLoader : public IImageLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override { extensions = {"raw"}; }
    bool Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override
    {
        std::uint8_t head[16] = {};
        if (file->Seek(0, 0) != 0 || file->Read(head, 16) != 16 || std::memcmp(head, "RAWG", 4) != 0) {
            return true;
        }
        const std::int32_t width = head[4] % 65;
        const std::int32_t height = head[8] % 65;
        if (surface->Create(width, height, head[12] % 4, 0)) {
            return true;
        }
        surface->Lock();
        const std::int32_t rowBytes = surface->GetWidth() * surface->GetBytesPerPixel();
        for (std::int32_t y = 0; y < height; ++y) {
            if (file->Read(surface->GetRow(y), rowBytes) != rowBytes) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input is the only file there is, "f_24.rft".
    auto files = std::make_shared<const fuzz::FileMap>(
        fuzz::FileMap{{"f_24.rft", std::string(reinterpret_cast<const char*>(data), size)}});
    auto factory = std::make_shared<fuzz::NamedMemoryFileFactory>(files);
    // Every input is a new file under the same name: forget what the last one said.
    RenderedFontCharsets.clear();

    CRenderedFont font(std::make_shared<RawLoader>(), factory);
    constexpr std::uint32_t kCodes[] = {0x20, 'A', 'B', 0xB1, 0x8140, 0x8141, 0x82A0, 0x3000, 0x3042, 0xFFFF, 0};
    if (!font.Open("f", 128, 24, false, false, false)) {
        for (const std::uint32_t code : kCodes) {
            const std::uint8_t* pixels = nullptr;
            std::int32_t cw = 0, ch = 0, left = 0, top = 0, width = 0, height = 0, bpp = 0, pitch = 0;
            if (!font.GetGlyph(code, pixels, cw, ch, left, top, width, height, bpp, pitch) && pixels != nullptr) {
                // Every byte handed out must be readable.
                volatile std::uint8_t sink = 0;
                for (std::int32_t y = 0; y < height; ++y) {
                    sink = sink + pixels[y * pitch + width * bpp - 1];
                }
            }
        }
    }

    RenderedFontCharsets.clear();
    CRenderedFontFile window(factory);
    for (const std::uint32_t code : kCodes) {
        if (window.OpenGlyph("f_24.rft", code)) {
            continue;
        }
        char buffer[64];
        const std::int32_t recordSize = window.GetSize();
        if (window.Read(buffer, sizeof buffer) > recordSize || window.Tell() > recordSize) {
            __builtin_trap();
        }
        window.Seek(-3, 1);
        window.Seek(5, 2);
        if (window.Read(buffer, sizeof buffer) != 0) {
            __builtin_trap();  // past the record's end nothing is read
        }
    }
    return 0;
}
