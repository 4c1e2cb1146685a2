#pragma once

#include "base/CScriptBlock.h"
#include "engine/CSolvane.h"
#include "engine/CompiledExpression.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace solvane {

class CSolvaneVariables;

// What the dispatcher works out from a block once: each '$' attribute as it was when read with
// its expression (after its dollars), and the handler its name found in a tag table
// (none for a macro or an unknown name, which are looked for again each time).
struct CScriptBlockCache {
    struct Expression {
        std::string key;
        std::string value;
        std::shared_ptr<const CompiledExpression> compiled;
    };
    std::vector<Expression> expressions;  // the '$' attributes, in attribute order
    std::uint64_t settings = 0;  // the variable store's reading settings they were read under
    std::string name;
    const void* table = nullptr;
    CSolvane::TagHandler handler = nullptr;
    // Where the block's last jump or call led: the script and label asked for, the script's name
    // as filed and the label's index, under the loaded scripts of that generation.
    struct Target {
        std::string file;
        std::string label;
        std::string name;
        std::int32_t index = 0;
        std::uint64_t scripts = 0;
        bool known = false;
    };
    Target target;
    // The block's own copy for handlers that only read it: between uses it differs from the block
    // only in its '$' values, which are put back before each use. Never shared with the block.
    std::unique_ptr<CScriptBlock> copy;
    bool copyInUse = false;
};

// The block's cache, read anew when the block no longer matches it. Called on a stored block
// before it is copied for dispatch, the copies share it.
CScriptBlockCache& CacheOf(const CScriptBlock& block, CSolvaneVariables& variables);

}  // namespace solvane
