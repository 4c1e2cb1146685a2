#pragma once

#include "engine/CVariant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace solvane {

// Hashing that lets the table be searched with a string_view without building a string.
struct VariableNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

// Name to value. The table is node-based: a pointer to a variable stays valid while others are
// added or erased, which the expression evaluator relies on.
using VariableTable = std::unordered_map<std::string, CVariant, VariableNameHash, std::equal_to<>>;

// The basic variable store.
class CVariables {
public:
    CVariables() = default;
    virtual ~CVariables() = default;

    virtual CVariant* Find(const std::string& name);
    virtual std::int32_t GetInt(const std::string& name);
    virtual std::string GetString(const std::string& name);
    // Create the variable when absent and set it; false (no failure).
    virtual bool SetInt(const std::string& name, std::int32_t number);
    virtual bool SetString(const std::string& name, const std::string& text);
    // The variable of that name, else the whole group "name." ; an empty name erases everything.
    virtual void Erase(const std::string& name);

protected:
    VariableTable m_table;
};

}  // namespace solvane
