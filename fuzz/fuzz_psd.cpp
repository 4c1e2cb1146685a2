// Photoshop merged-image and layer decoding of hostile bytes.
#include <memory>
#include <utility>
#include <vector>

#include "MemoryFile.h"
#include "media/image/CPsdLoader.h"
#include "media/render/CGdiRenderer.h"
#include "media/render/CSurface.h"

namespace {

// Refuses large images, so that the fuzzer spends its time in the decoder, not in memset.
class SmallSurface : public solvane::CSurface {
public:
    bool Create(std::int32_t width, std::int32_t height, std::int32_t format, std::int32_t flags) override
    {
        if (std::int64_t{width} * height > (1 << 20)) {
            return true;
        }
        return CSurface::Create(width, height, format, flags);
    }
};

class Renderer : public solvane::CGdiRenderer {
public:
    std::shared_ptr<solvane::ISurface> CreateSurface() override { return std::make_shared<SmallSurface>(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    auto file = std::make_shared<fuzz::MemoryFile>(data, size);
    CPsdLoader(true).Load(std::make_shared<SmallSurface>(), file);
    std::vector<PsdLayer> layers;
    std::int32_t width = 0;
    std::int32_t height = 0;
    CPsdLoader(false).LoadLayers(layers, width, height, file, std::make_shared<Renderer>());
    return 0;
}
