// Loads arbitrary bytes as a save file of any kind into one engine, then forgets what was loaded.
// Bytes that do not begin with the file's magic are taken as the archive of an uncompressed slot
// file, so that mutations reach the game state's reader instead of the stream's checksum.
#include "engine/CSolvane.h"
#include "engine/CSolvaneVariables.h"
#include "save/CSaveData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto engine = std::make_shared<solvane::CSolvane>();
    if (size >= 3 && std::memcmp(data, "BOW", 3) == 0) {
        engine->GetSaveData()->LoadBytes("fuzz.dat", data, size);
    } else {
        // "BOW", kind 'S', version 1001: the archive follows as it is.
        std::vector<std::uint8_t> file = {'B', 'O', 'W', 'S', 0xE9, 0x03, 0, 0};
        file.insert(file.end(), data, data + size);
        engine->GetSaveData()->LoadBytes("fuzz.dat", file.data(), file.size());
    }
    engine->GetVariables().CVariables::Erase("");
    engine->GetAlreadyReadRecord().clear();
    return 0;
}
