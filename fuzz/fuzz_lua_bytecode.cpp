#include "lua/LuaChunkLines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes read as a dump of a loaded chunk (seeds: luac5.1 output of small sources). What is read
// must hold together: a refusal says why, and each function's line starts ascend and are found
// again by their lines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    std::vector<FunctionLines> functions;
    std::string error;
    if (ReadChunkLines(reinterpret_cast<const char*>(data), size, functions, error)) {
        if (error.empty() || !functions.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    for (const FunctionLines& function : functions) {
        for (std::size_t i = 0; i < function.starts.size(); ++i) {
            const LineStart& start = function.starts[i];
            if ((i > 0 && start.line <= function.starts[i - 1].line) || start.index < 0 ||
                FindLineStart(function, start.line) != &start) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
