// Reads arbitrary bytes as a saved backlog: whatever is recovered keeps its three page queues in
// step and writes out again.
#include "base/CMemory.h"
#include "base/CSerializer.h"
#include "display/CBackLog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto memory = std::make_shared<solvane::CMemory>(static_cast<std::int32_t>(size));
    if (size > 0) {
        std::memcpy(memory->GetData(), data, size);
    }
    solvane::CSerializer reader;
    reader.Open(memory);
    const auto backlog = std::make_shared<solvane::CBackLog>(nullptr);
    backlog->Load(reader);
    if (backlog->fontStacks.size() != backlog->pages.size() || backlog->pageBlocks.size() != backlog->pages.size()) {
        std::abort();
    }
    solvane::CSerializer writer;
    backlog->Save(writer);
    writer.Finalize();
    return 0;
}
