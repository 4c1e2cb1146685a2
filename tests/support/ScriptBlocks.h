#pragma once

#include "base/CScriptBlock.h"

#include <string>
#include <utility>
#include <vector>

namespace solvane::test {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// A block as the script cursor runs it from line 1 of "first.iet" (a later value of a repeated
// key wins).
inline CScriptBlock Block(const std::string& name, const Attributes& attributes = {})
{
    CScriptBlock block(name, 1);
    block.file = "first.iet";
    for (const auto& [key, value] : attributes) {
        block.attributes[key] = value;
    }
    return block;
}

}  // namespace solvane::test
