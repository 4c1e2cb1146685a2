#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <variant>

namespace solvane {

// The process-wide store of typed values by name: the "ini." configuration, the command-line
// options and the three folders of the program. Written at start-up, read afterwards; never saved.
class CDynamicVariables {
public:
    using Map = std::map<std::string, std::string>;

    // The one store; created empty on first use.
    static CDynamicVariables& Instance();
    // Deletes the store; a later Instance makes a new, empty one.
    static void DestroyInstance();

    virtual ~CDynamicVariables() = default;
    CDynamicVariables(const CDynamicVariables&) = delete;
    CDynamicVariables& operator=(const CDynamicVariables&) = delete;

    void SetString(const std::string& name, const std::string& value);
    void SetInt(const std::string& name, std::int32_t value);
    void SetBool(const std::string& name, bool value);
    void SetMap(const std::string& name, const Map& value);

    // Absent names read as "", 0 and false. A name stored with another kind throws std::bad_cast:
    // that is a caller's mistake, and converting would hide it.
    std::string GetString(const std::string& name) const;
    std::int32_t GetInt(const std::string& name) const;
    bool GetBool(const std::string& name) const;

    // True when the name is absent (out unchanged); else out takes a copy of the value.
    bool TryGetString(const std::string& name, std::string& out) const;
    bool TryGetMap(const std::string& name, Map& out) const;

private:
    CDynamicVariables() = default;

    using Value = std::variant<bool, std::int32_t, std::string, Map>;
    template <typename T>
    const T* Find(const std::string& name) const;

    std::unordered_map<std::string, Value> m_values;
};

}  // namespace solvane
