// Loads arbitrary bytes as a save file of any kind into one engine, then forgets what was loaded.
#include "engine/CSolvane.h"
#include "engine/CSolvaneVariables.h"
#include "save/CSaveData.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto engine = std::make_shared<solvane::CSolvane>();
    engine->GetSaveData()->LoadBytes("fuzz.dat", data, size);
    engine->GetVariables().CVariables::Erase("");
    engine->GetAlreadyReadRecord().clear();
    return 0;
}
