#pragma once

#include "base/Encoding.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct luaL_Reg;

namespace solvane {

// What the Lua host needs of the engine that owns it: the text encoding, the gate and the sink of
// debug lines, and the functions of the engine object that scripts call.
class ILuaEngine {
public:
    virtual ~ILuaEngine() = default;
    virtual Encoding GetEncoding() const = 0;
    virtual std::int32_t GetDebugMode() const = 0;
    virtual std::int32_t GetDebugLevel() const = 0;
    // Debug lines are indented by two blanks for each entry of the script call stack.
    virtual std::size_t GetCallDepth() const = 0;
    virtual void WriteLog(const std::string& line) = 0;
    // The engine object's functions in registration order, closed by a null entry.
    virtual const luaL_Reg* GetLuaFunctions() const = 0;
};

}  // namespace solvane
