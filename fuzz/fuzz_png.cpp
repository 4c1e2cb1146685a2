// PNG decoding and text-chunk reading of hostile bytes.
#include <map>
#include <memory>

#include "MemoryFile.h"
#include "media/image/CPng.h"
#include "media/render/CSurface.h"

namespace {

// Refuses large images, so that a short input claiming a huge size costs no real memory and the
// fuzzer spends its time in the decoder.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    CPng png;
    auto file = std::make_shared<fuzz::MemoryFile>(data, size);
    png.Load(std::make_shared<SmallSurface>(), file);
    file->Seek(0, 0);
    std::map<std::string, std::string> comments;
    png.ReadComments(file, comments);
    return 0;
}
