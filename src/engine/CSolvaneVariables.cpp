#include "engine/CSolvaneVariables.h"

namespace solvane {

namespace {

bool IsSaveGroup(const std::string& name, char group)
{
    return name.size() >= 2 && name[0] == group && name[1] == '.';
}

}  // namespace

CVariant* CSolvaneVariables::Find(const std::string& name)
{
    if (!m_LocalScopes.empty())
        if (CVariant* local = m_LocalScopes.back()->CVariables::Find(name))
            return local;
    return CVariables::Find(name);
}

std::int32_t CSolvaneVariables::GetInt(const std::string& name)
{
    CVariant* v = Find(name);
    return v ? v->ToInt() : 0;
}

std::string CSolvaneVariables::GetString(const std::string& name)
{
    CVariant* v = Find(name);
    return v ? v->ToString() : std::string();
}

bool CSolvaneVariables::SetInt(const std::string& name, std::int32_t number)
{
    if (CVariant* current = CVariables::Find(name); current && current->EqualsInt(number))
        return false;
    if (IsSaveGroup(name, 'g'))
        m_GlobalsChanged = true;
    m_Table[name].SetInt(number);
    return false;
}

bool CSolvaneVariables::SetString(const std::string& name, const std::string& text)
{
    if (CVariant* current = CVariables::Find(name); current && current->ToString() == text)
        return false;
    if (IsSaveGroup(name, 'g'))
        m_GlobalsChanged = true;
    m_Table[name].SetString(text);
    return false;
}

void CSolvaneVariables::EraseNonSystem(const std::string& name)
{
    if (!name.empty())
    {
        CVariables::Erase(name);
        return;
    }
    std::erase_if(m_Table, [](const auto& entry) { return !IsSaveGroup(entry.first, 's'); });
}

void CSolvaneVariables::EraseGameVariables()
{
    std::erase_if(m_Table, [](const auto& entry) {
        return !IsSaveGroup(entry.first, 'g') && !IsSaveGroup(entry.first, 's');
    });
}

CSolvaneVariables* CSolvaneVariables::GetLocalScope()
{
    return m_LocalScopes.empty() ? nullptr : m_LocalScopes.back().get();
}

CSolvaneVariables* CSolvaneVariables::PushLocalScope()
{
    m_LocalScopes.push_back(std::make_unique<CSolvaneVariables>());
    return m_LocalScopes.back().get();
}

void CSolvaneVariables::PopLocalScope()
{
    if (!m_LocalScopes.empty())
        m_LocalScopes.pop_back();
}

void CSolvaneVariables::GetAllAsStrings(std::map<std::string, std::string>& out)
{
    for (auto& [name, value] : m_Table)
        out[name] = value.ToString();
}

}  // namespace solvane
