// Ogg Theora movies of hostile bytes: open, then a few updates with the clock jumping ahead, so
// headers, packets, skipping and the conversion all meet the input; the first byte picks loop.
#include <cstdint>
#include <memory>

#include "MemoryFile.h"
#include "media/movie/CTheora.h"
#include "media/render/CSurface.h"
#include "platform/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    if (size == 0) {
        return 0;
    }
    static std::uint32_t now = 1000;
    platform::SetMillisecondsSource([] { return now; });
    auto file = std::make_shared<fuzz::MemoryFile>(data + 1, size - 1);
    auto target = std::make_shared<CSurface>();
    CTheora movie;
    movie.SetDelayMargin(data[0] & 0x7F);
    if (!movie.Open(target, file, (data[0] & 0x80) != 0)) {
        for (int update = 0; update < 12 && movie.IsPlaying(); ++update) {
            now += 40 + 300 * (update % 3);
            movie.Update();
        }
    }
    return 0;
}
