#include "base/CIni.h"
#include "engine/CSolvaneParser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A game's own "tag.ini" and a script of line tags that it names: the first byte picks the
// encoding, then the tag table, a NUL, and the script.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    if (size == 0) {
        return 0;
    }
    const auto encoding = static_cast<Encoding>(data[0] % 3);
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = input.find('\0');
    const std::string tagIni = input.substr(0, split);
    const std::string script = split == std::string::npos ? std::string() : input.substr(split + 1);

    auto tags = std::make_shared<CIni>(encoding);
    tags->Parse(tagIni);
    CSolvaneParser parser(tags);
    parser.SetEncoding(encoding);
    parser.Begin(script.c_str());
    parser.Parse();
    for (const auto& block : parser.GetBlocks()) {
        if (block->name.empty()) {
            __builtin_trap();  // a line tag always has its name
        }
    }
    return 0;
}
