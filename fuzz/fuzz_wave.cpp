// Any bytes given to the WAVE reader open cleanly or fail cleanly.
#include "MemoryFile.h"
#include "media/sound/CWave.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto file = std::make_shared<solvane::fuzz::MemoryFile>(data, size);
    solvane::CWave wave;
    if (!wave.Open(file)) {
        solvane::fuzz::Drain(wave);
    }
    return 0;
}
