/*
 * A name-to-value store. Readers return 0 or an empty text for an absent name, setters create the
 * variable on first use, and Erase removes everything, one variable, or a dotted group.
 */
#include "engine/CVariables.h"

namespace solvane {

CVariant* CVariables::Find(const std::string& name)
{
    const auto it = m_table.find(name);
    return it == m_table.end() ? nullptr : &it->second;
}

std::int32_t CVariables::GetInt(const std::string& name)
{
    CVariant* v = CVariables::Find(name);
    return v ? v->ToInt() : 0;
}

std::string CVariables::GetString(const std::string& name)
{
    CVariant* v = CVariables::Find(name);
    return v ? v->ToString() : std::string();
}

bool CVariables::SetInt(const std::string& name, std::int32_t number)
{
    m_table[name].SetInt(number);
    return false;
}

bool CVariables::SetString(const std::string& name, const std::string& text)
{
    m_table[name].SetString(text);
    return false;
}

void CVariables::Erase(const std::string& name)
{
    if (name.empty()) {
        m_table.clear();
        return;
    }
    // An exact match wins: with "a" and "a.b" present, erasing "a" keeps "a.b".
    if (m_table.erase(name) > 0)
        return;
    // The dot keeps "ab" out of the group "a".
    const std::string group = name + ".";
    std::erase_if(m_table, [&](const auto& entry) { return entry.first.starts_with(group); });
}

}  // namespace solvane
