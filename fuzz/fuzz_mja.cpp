// MJA movies of hostile bytes: the index walk, then each frame the clock reaches.
#include <cstdint>
#include <memory>

#include "MemoryFile.h"
#include "media/movie/CMja.h"
#include "media/render/CSurface.h"
#include "platform/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    static std::uint32_t now = 1000;
    platform::SetMillisecondsSource([] { return now; });
    auto file = std::make_shared<fuzz::MemoryFile>(data, size);
    CMja movie;
    if (!movie.Open(std::make_shared<CSurface>(), file, false)) {
        for (int update = 0; update < 8 && movie.IsPlaying(); ++update) {
            now += 70;
            movie.Update();
        }
    }
    return 0;
}
