/*
 * Keeps the engine's variables in a main table plus a stack of local scopes, and persists them
 * through CSerializer. Reads look in the innermost scope's own table, then the main table, while
 * writes and erases always target the main table. A write that changes a "g." value raises
 * m_globalsChanged. Popped scopes that pass PopLocalScope's checks are reset and parked in
 * m_spareScopes, up to eight, for PushLocalScope to reuse. Load erases the slot and "t." variables
 * but keeps "g." and "s.", which travel separately through SaveWithPrefix and LoadWithPrefix.
 */
#include "engine/CSolvaneVariables.h"

#include "base/CSerializer.h"

namespace solvane {

namespace {

// True only for names of at least two characters beginning "<group>.", so "g.x" is in group 'g'
// while "g" and "gx" are not.
bool IsSaveGroup(const std::string& name, char group)
{
    return name.size() >= 2 && name[0] == group && name[1] == '.';
}

}  // namespace

CVariant* CSolvaneVariables::Find(const std::string& name)
{
    // Only the innermost scope is searched, and outer scopes are never consulted; the qualified
    // base call looks in that scope's own table without descending into its nested scopes.
    if (!m_localScopes.empty())
        if (CVariant* local = m_localScopes.back()->CVariables::Find(name))
            return local;
    return CVariables::Find(name);
}

std::int32_t CSolvaneVariables::GetInt(const std::string& name)
{
    CVariant* v = Find(name);
    // A missing variable reads as 0, and GetString reads it as the empty text.
    return v ? v->ToInt() : 0;
}

std::string CSolvaneVariables::GetString(const std::string& name)
{
    CVariant* v = Find(name);
    return v ? v->ToString() : std::string();
}

bool CSolvaneVariables::SetInt(const std::string& name, std::int32_t number)
{
    // Looks in the main table only, so a local of the same name is neither compared nor written.
    CVariant* current = CVariables::Find(name);
    if (current && current->EqualsInt(number))
        return false;
    // The flag is raised only for "g." names and only when the value actually changes;
    // m_table[name] creates the entry when it is missing.
    if (IsSaveGroup(name, 'g'))
        m_globalsChanged = true;
    (current ? *current : m_table[name]).SetInt(number);
    return false;
}

bool CSolvaneVariables::SetString(const std::string& name, const std::string& text)
{
    CVariant* current = CVariables::Find(name);
    // Compared through ToString, so a value whose text already equals text is left as it is,
    // whatever its type.
    if (current && current->ToString() == text)
        return false;
    if (IsSaveGroup(name, 'g'))
        m_globalsChanged = true;
    (current ? *current : m_table[name]).SetString(text);
    return false;
}

void CSolvaneVariables::EraseNonSystem(const std::string& name)
{
    if (!name.empty()) {
        CVariables::Erase(name);
        return;
    }
    // With an empty name only "s." entries survive, so "g.", "t." and slot variables all go.
    std::erase_if(m_table, [](const auto& entry) { return !IsSaveGroup(entry.first, 's'); });
}

void CSolvaneVariables::EraseGameVariables()
{
    // "t." variables are erased here too, along with the slot variables.
    std::erase_if(m_table,
                  [](const auto& entry) { return !IsSaveGroup(entry.first, 'g') && !IsSaveGroup(entry.first, 's'); });
}

CSolvaneVariables* CSolvaneVariables::GetLocalScope()
{
    return m_localScopes.empty() ? nullptr : m_localScopes.back().get();
}

namespace {

constexpr std::size_t kSpareScopes = 8;
constexpr std::size_t kSpareScopeSize = 64;

}  // namespace

CSolvaneVariables* CSolvaneVariables::PushLocalScope()
{
    // Reuses a parked scope when one exists; PopLocalScope left it with an empty table and cleared
    // flags.
    if (m_spareScopes.empty()) {
        m_localScopes.push_back(std::make_unique<CSolvaneVariables>());
    } else {
        m_localScopes.push_back(std::move(m_spareScopes.back()));
        m_spareScopes.pop_back();
    }
    return m_localScopes.back().get();
}

void CSolvaneVariables::PopLocalScope()
{
    if (m_localScopes.empty())
        return;
    std::unique_ptr<CSolvaneVariables> scope = std::move(m_localScopes.back());
    m_localScopes.pop_back();
    // Kept only when emptying it gives back what a new one is, and small.
    if (m_spareScopes.size() < kSpareScopes && scope->m_localScopes.empty() &&
        scope->m_table.size() <= kSpareScopeSize && scope->GetReadingSettings() == scope->m_freshSettings) {
        // Resets what PopLocalScope's checks did not already prove to be as new, so a reused scope
        // behaves like a freshly made one.
        scope->m_table.clear();
        scope->m_globalsChanged = false;
        scope->m_evaluationFailed = false;
        scope->ReleaseTemporaries();
        m_spareScopes.push_back(std::move(scope));
    }
}

void CSolvaneVariables::GetAllAsStrings(std::map<std::string, std::string>& out)
{
    // Merges into out: entries under other names stay, and entries under the same names are
    // overwritten. Only the main table is listed.
    for (auto& [name, value] : m_table)
        out[name] = value.ToString();
}

void CSolvaneVariables::Save(CSerializer& archive) const
{
    archive.WriteCharSet(GetQuoteChars());
    CSerializer::StringMap slot;
    for (const auto& [name, value] : m_table)
        if (!IsSaveGroup(name, 'g') && !IsSaveGroup(name, 's') && !IsSaveGroup(name, 't'))
            slot.emplace(name, value.ToString());
    archive.WriteStringMap(slot, 2);
    archive.Write32(static_cast<std::int32_t>(m_localScopes.size()), 3);
    // Each scope is written as an object of its own, outermost first.
    for (const auto& scope : m_localScopes)
        archive.WriteObject(*scope);
}

void CSolvaneVariables::Load(CSerializer& archive)
{
    std::set<char> quotes = GetQuoteChars();
    archive.ReadCharSet(quotes);
    SetQuoteChars(quotes);
    // Clears the slot and "t." variables first so the loaded map replaces them, while "g." and
    // "s." stay.
    EraseGameVariables();
    CSerializer::StringMap slot;
    archive.ReadStringMap(slot, 2);
    // Every loaded value is set as text, whatever type it had when saved.
    for (auto& [name, value] : slot)
        m_table[name].SetString(std::move(value));
    // Open scopes are dropped, not parked as spares, before the saved ones are read.
    m_localScopes.clear();
    std::int32_t count = 0;
    archive.Read32(count, 3);
    // The stored count is not trusted: reading stops at the first scope that is not there.
    for (std::int32_t i = 0; i < count; ++i) {
        auto scope = std::make_unique<CSolvaneVariables>();
        if (archive.ReadObject(*scope))
            break;
        m_localScopes.push_back(std::move(scope));
    }
}

void CSolvaneVariables::TakeGameState(CSolvaneVariables& from)
{
    SetQuoteChars(from.GetQuoteChars());
    EraseGameVariables();
    for (auto& [name, value] : from.m_table)
        m_table[name].SetString(value.ToString());
    m_localScopes = std::move(from.m_localScopes);
    // A moved-from deque is valid but unspecified, so it is cleared to leave from with no scopes.
    from.m_localScopes.clear();
}

void CSolvaneVariables::SaveWithPrefix(CSerializer& archive, std::uint32_t tag, const std::string& prefix) const
{
    CSerializer::StringMap group;
    // An empty prefix selects every variable.
    for (const auto& [name, value] : m_table)
        if (name.starts_with(prefix))
            group.emplace(name, value.ToString());
    archive.WriteStringMap(group, tag);
}

void CSolvaneVariables::LoadWithPrefix(CSerializer& archive, std::uint32_t tag)
{
    CSerializer::StringMap group;
    archive.ReadStringMap(group, tag);
    // Merges without erasing anything, and each loaded value is stored as text.
    for (auto& [name, value] : group)
        m_table[name].SetString(std::move(value));
}

}  // namespace solvane
