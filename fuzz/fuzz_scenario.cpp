#include "base/CIni.h"
#include "base/CMemory.h"
#include "engine/CSolvaneParser.h"
#include "engine/CompiledScenario.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// The first byte picks the encoding and whether "tag.ini" exists; the rest is a scenario file,
// parsed as text and read as a compiled scenario.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    if (size == 0)
        return 0;
    const auto encoding = static_cast<Encoding>(data[0] % 3);
    std::shared_ptr<CIni> tags;
    if (data[0] & 4) {
        tags = std::make_shared<CIni>(encoding);
        tags->Parse("[bg]\n0=storage\n1=time\n[if]\n0=exp\n[lua]\n0=x\n");
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    CSolvaneParser parser(tags);
    parser.SetEncoding(encoding);
    parser.Begin(text.c_str());
    parser.Parse();
    const auto count = static_cast<std::int32_t>(parser.GetBlocks().size());
    // Every jump the parser makes stays inside the file (a script that writes the byte 0x0B
    // itself can write any target).
    for (const auto& block : parser.GetBlocks()) {
        const auto target = block->attributes.find("\vindex");
        if (target == block->attributes.end() || text.find('\v') != std::string::npos)
            continue;
        const long index = std::strtol(target->second.c_str(), nullptr, 10);
        if (target->second.empty() || index < 0 || index > count)
            __builtin_trap();
    }
    for (const auto& [label, index] : parser.GetLabels())
        if (index < 0 || index > count)
            __builtin_trap();

    if (size < 6)
        return 0;
    auto memory = std::make_shared<CMemory>(static_cast<std::int32_t>(size - 1));
    std::memcpy(memory->GetData(), data + 1, size - 1);
    BlockList blocks;
    LabelTable labels;
    if (IsCompiledScenario(*memory))
        ReadCompiledScenario(*memory, blocks, labels);
    return 0;
}
