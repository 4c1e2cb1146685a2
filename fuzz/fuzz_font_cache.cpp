// Glyph-cache indexes from outside: the input is "index.dat" beside one 64 x 64 page.
#include "media/font/CFontRenderer.h"
#include "media/font/FontCache.h"
#include "media/render/CGdiRenderer.h"

#include "NamedMemoryFiles.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace solvane;

// Any page file decodes to a 64 x 64 surface.
class PageLoader : public IImageLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override { extensions = {"png"}; }
    bool Load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>&) override
    {
        return surface->Create(64, 64, Argb32, 0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto files = std::make_shared<const fuzz::FileMap>(
        fuzz::FileMap{{"c/0.png", ""}, {"c/index.dat", std::string(reinterpret_cast<const char*>(data), size)}});
    GlyphTable.clear();
    LoadFontCache(std::make_shared<fuzz::NamedMemoryFile>(files), std::make_shared<CGdiRenderer>(),
                  std::make_shared<PageLoader>(), "c/");
    for (const auto& [key, cell] : GlyphTable) {
        const auto& rect = cell.GetRect();
        if (!cell.GetSurface() || rect.GetLeft() < 0 || rect.GetTop() < 0 || rect.GetRight() > 63 ||
            rect.GetBottom() > 63) {
            __builtin_trap();  // every entry lies on its page
        }
    }
    GlyphTable.clear();
    return 0;
}
