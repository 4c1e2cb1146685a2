// JPEG decoding of hostile bytes, alone and with an alpha image: an input holding the marker
// "ALPHA" is split there into the colour and the alpha JPEG.
#include <cstring>
#include <memory>
#include <string_view>

#include "media/image/CJpg.h"
#include "media/render/CSurface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find("ALPHA");
    CJpg jpg;
    auto surface = std::make_shared<CSurface>();
    if (split == std::string_view::npos) {
        jpg.DecodeWithAlpha(surface, data, static_cast<std::int32_t>(size), nullptr, 0);
    } else {
        jpg.DecodeWithAlpha(surface, data, static_cast<std::int32_t>(split), data + split + 5,
                            static_cast<std::int32_t>(size - split - 5));
    }
    return 0;
}
