#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace solvane {

// What a layer id of a script names besides a layer of the tree (which is looked up first):
// "!" the root layer, "~name" the message layer "name".
struct ScriptLayerId {
    bool root = false;
    std::optional<std::string> messageLayer;
};

ScriptLayerId ParseScriptLayerId(std::string_view id);

}  // namespace solvane
