#include "base/CIni.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The first byte picks the encoding (including values no encoding has); the rest is INI text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    using namespace solvane;
    CIni ini(static_cast<Encoding>(data[0] % 4));
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    ini.Parse(text);
    for (const auto& [section, keys] : ini.GetSections()) {
        for (const auto& [key, value] : keys) {
            ini.GetInt(section, key, 1);
            ini.GetBool(section, key, true);
            if (ini.Trim(value) != value) {
                __builtin_trap();  // stored values are trimmed already
            }
        }
    }
    ini.IsFontColor32();
    return 0;
}
