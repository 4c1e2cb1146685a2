// The name table of an archive index.
#include "base/CPackFile.h"

#include <functional>

namespace solvane {
namespace {

// Slot tables start at 16 and only double, so their size is always a power of two and "& mask" can
// stand in for a modulo.
constexpr std::size_t kFirstCapacity = 16;

// The 32 bits of the name's hash that both choose its first slot and are kept in the slot, so
// growing never hashes a name again.
std::uint32_t NameHash(std::string_view name)
{
    const std::uint64_t hash = std::hash<std::string_view>{}(name);
    // Folding the high half into the low one lets all 64 bits of the library hash affect the 32
    // that are kept.
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

constexpr std::uint64_t SlotOf(std::uint32_t hash, std::size_t position)
{
    // Position is stored plus one so that a slot of value 0 always means empty: hash 0 at position
    // 0 gives 1, not 0.
    return static_cast<std::uint64_t>(hash) << 32 | static_cast<std::uint64_t>(position + 1);
}

constexpr std::uint32_t HashIn(std::uint64_t slot)
{
    return static_cast<std::uint32_t>(slot >> 32);
}

constexpr std::size_t PositionIn(std::uint64_t slot)
{
    return static_cast<std::size_t>(slot & 0xFFFFFFFFu) - 1;
}

}  // namespace

std::size_t CPackFile::CEntryTable::Probe(std::string_view name, std::uint32_t hash) const
{
    // Linear probing ends only at the slot holding this name or at an empty one; the half-full
    // rule of the callers keeps an empty slot in every non-empty table, and an empty table must
    // not reach here.
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint64_t held = m_slots[slot];
        if (held == 0 || (HashIn(held) == hash && m_entries[PositionIn(held)].first == name)) {
            return slot;
        }
    }
}

CPackFile::CEntryTable::const_iterator CPackFile::CEntryTable::find(std::string_view name) const
{
    // An empty table may have no slots yet, and Probe on it would build a mask of size_t max and
    // read past the vector.
    if (m_entries.empty()) {
        return end();
    }
    const std::uint64_t held = m_slots[Probe(name, NameHash(name))];
    return held != 0 ? begin() + static_cast<std::ptrdiff_t>(PositionIn(held)) : end();
}

void CPackFile::CEntryTable::reserve(std::size_t count)
{
    m_entries.reserve(count);
    std::size_t capacity = kFirstCapacity;
    // Slots are kept at least twice the entries: for 20 entries 16 and 32 fall short (8 and 16
    // under 20), so 64 is chosen.
    while (capacity / 2 < count) {
        capacity *= 2;
    }
    // A smaller request never shrinks the slot table.
    if (capacity > m_slots.size()) {
        Grow(capacity);
    }
}

void CPackFile::CEntryTable::Grow(std::size_t capacity)
{
    std::vector<std::uint64_t> slots(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (const std::uint64_t held : m_slots) {
        if (held != 0) {
            // The stored hash picks the new first slot, so no name is hashed again and entry
            // positions stay as they were.
            std::size_t slot = HashIn(held) & mask;
            while (slots[slot] != 0) {
                slot = (slot + 1) & mask;
            }
            slots[slot] = held;
        }
    }
    m_slots = std::move(slots);
}

void CPackFile::CEntryTable::Add(std::size_t slot, std::uint32_t hash, std::string&& name, CFileInfo&& info)
{
    m_slots[slot] = SlotOf(hash, m_entries.size());
    m_entries.emplace_back(std::move(name), std::move(info));
}

void CPackFile::CEntryTable::insert_or_assign(std::string name, CFileInfo info)
{
    // Growth comes before the insert, once entries reach half the slots: the 8th entry in 16 slots
    // doubles them to 32.
    if (m_slots.size() / 2 <= m_entries.size()) {  // at most half full, so probes stay short
        Grow(m_slots.empty() ? kFirstCapacity : m_slots.size() * 2);
    }
    const std::uint32_t hash = NameHash(name);
    const std::size_t slot = Probe(name, hash);
    // A name already present keeps its position and name; only its info is replaced.
    if (m_slots[slot] != 0) {
        m_entries[PositionIn(m_slots[slot])].second = std::move(info);
        return;
    }
    Add(slot, hash, std::move(name), std::move(info));
}

bool CPackFile::CEntryTable::emplace(std::string name, CFileInfo info)
{
    if (m_slots.size() / 2 <= m_entries.size()) {
        Grow(m_slots.empty() ? kFirstCapacity : m_slots.size() * 2);
    }
    const std::uint32_t hash = NameHash(name);
    const std::size_t slot = Probe(name, hash);
    if (m_slots[slot] != 0) {
        // Unlike insert_or_assign, the earlier entry stays untouched and false reports the clash.
        return false;
    }
    Add(slot, hash, std::move(name), std::move(info));
    return true;
}

// Rebuilds the table from a list in one pass, compacting entries in place: each name keeps the
// position of its first occurrence, and KeepLast only carries a later info into that position.
void CPackFile::CEntryTable::Assign(std::vector<value_type> listed, Duplicates keep)
{
    m_entries = std::move(listed);
    m_slots.clear();
    std::size_t capacity = kFirstCapacity;
    while (capacity / 2 < m_entries.size()) {
        capacity *= 2;
    }
    // Clearing first makes assign fill every slot with 0, so no stale slot from the old table
    // survives.
    m_slots.assign(capacity, 0);
    std::vector<std::uint32_t> hashes(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        hashes[i] = NameHash(m_entries[i].first);
    }
    // Slots of a large index lie far apart in memory: asking for those a few names ahead lets
    // their fetches overlap instead of waiting for each in turn.
    constexpr std::size_t kAhead = 8;
    const std::size_t mask = capacity - 1;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (i + kAhead < hashes.size()) {
            __builtin_prefetch(&m_slots[hashes[i + kAhead] & mask]);
        }
        const std::size_t slot = Probe(m_entries[i].first, hashes[i]);
        if (m_slots[slot] != 0) {
            if (keep == Duplicates::KeepLast) {
                m_entries[PositionIn(m_slots[slot])].second = std::move(m_entries[i].second);
            }
            continue;
        }
        // Probe compared names only below kept, so moving this one down is safe.
        if (kept != i) {
            m_entries[kept] = std::move(m_entries[i]);
        }
        m_slots[slot] = SlotOf(hashes[i], kept);
        ++kept;
    }
    // Entries from kept on are moved-from leftovers of duplicates and are dropped.
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(kept), m_entries.end());
}

}  // namespace solvane
