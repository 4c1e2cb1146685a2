// Any bytes given to the Ogg Vorbis reader open cleanly or fail cleanly, from the file and from
// memory.
#include "MemoryFile.h"
#include "media/sound/CVorbis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto file = std::make_shared<solvane::fuzz::MemoryFile>(data, size);
    solvane::CVorbis vorbis;
    if (!vorbis.Open(file)) {
        solvane::fuzz::Drain(vorbis);
        vorbis.LoadIntoMemory();
        solvane::fuzz::Drain(vorbis);
    }
    return 0;
}
