/*
 * Sorts a script's layer id into the root marker or a message-layer name; anything else leaves
 * both unset.
 */
#include "display/ScriptLayerId.h"

namespace solvane {

ScriptLayerId ParseScriptLayerId(std::string_view id)
{
    ScriptLayerId parsed;
    if (id == "!") {
        parsed.root = true;
    } else if (!id.empty() && id.front() == '~') {
        parsed.messageLayer = std::string(id.substr(1));
    }
    return parsed;
}

}  // namespace solvane
