/*
 * Keeps one lazily created store in a file-level pointer, holding values that are each a bool, an
 * int32, a string or a string map. Setters overwrite whatever kind was stored under a name.
 * Getters go through Find, which tells an absent name (null) apart from a wrong kind
 * (std::bad_cast).
 */
#include "base/CDynamicVariables.h"

#include <memory>
#include <typeinfo>

namespace solvane {
namespace {

std::unique_ptr<CDynamicVariables> g_instance;

}  // namespace

CDynamicVariables& CDynamicVariables::Instance()
{
    if (!g_instance) {
        // Uses new because the constructor is private, and make_unique could not reach it.
        g_instance.reset(new CDynamicVariables());
    }
    return *g_instance;
}

void CDynamicVariables::DestroyInstance()
{
    g_instance.reset();
}

void CDynamicVariables::SetString(const std::string& name, const std::string& value)
{
    m_values[name] = value;
}

void CDynamicVariables::SetInt(const std::string& name, std::int32_t value)
{
    m_values[name] = value;
}

void CDynamicVariables::SetBool(const std::string& name, bool value)
{
    m_values[name] = value;
}

void CDynamicVariables::SetMap(const std::string& name, const Map& value)
{
    m_values[name] = value;
}

template <typename T>
const T* CDynamicVariables::Find(const std::string& name) const
{
    const auto found = m_values.find(name);
    if (found == m_values.end()) {
        return nullptr;
    }
    // get_if gives null when the kind does not match; that becomes bad_cast instead of being read
    // as absent.
    const T* value = std::get_if<T>(&found->second);
    if (value == nullptr) {
        throw std::bad_cast();
    }
    return value;
}

std::string CDynamicVariables::GetString(const std::string& name) const
{
    const std::string* value = Find<std::string>(name);
    return value != nullptr ? *value : std::string();
}

std::int32_t CDynamicVariables::GetInt(const std::string& name) const
{
    const std::int32_t* value = Find<std::int32_t>(name);
    return value != nullptr ? *value : 0;
}

bool CDynamicVariables::GetBool(const std::string& name) const
{
    const bool* value = Find<bool>(name);
    return value != nullptr && *value;
}

// Returns false once out holds the value; a name stored with another kind still throws.
bool CDynamicVariables::TryGetString(const std::string& name, std::string& out) const
{
    const std::string* value = Find<std::string>(name);
    if (value == nullptr) {
        return true;
    }
    out = *value;
    return false;
}

bool CDynamicVariables::TryGetMap(const std::string& name, Map& out) const
{
    const Map* value = Find<Map>(name);
    if (value == nullptr) {
        return true;
    }
    out = *value;
    return false;
}

}  // namespace solvane
