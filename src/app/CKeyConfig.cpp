/*
 * Keeps, for each numbered role, a set of key codes and two wheel flags. It asks the input
 * captured at construction whether any of them is down or decided. Wheel codes never enter the
 * sets: AddCode turns them into flags, and only the sets are saved and loaded.
 */
#include "app/CKeyConfig.h"

#include "app/CInputBase.h"
#include "app/CSerializer.h"

namespace solvane {
namespace {

constexpr int kEnter = 13;
constexpr int kAlt = 18;

}  // namespace

// CurrentInput is taken once here; when it is null, every role query answers false.
CKeyConfig::CKeyConfig() : m_input(CurrentInput) {}

bool CKeyConfig::HasWheelUp(std::int32_t role) const
{
    // Uses find, so asking about an unknown role adds no entry, unlike the role queries, whose
    // operator[] adds empty entries.
    const auto found = m_wheelUp.find(role);
    return found != m_wheelUp.end() && found->second;
}

bool CKeyConfig::HasWheelDown(std::int32_t role) const
{
    const auto found = m_wheelDown.find(role);
    return found != m_wheelDown.end() && found->second;
}

bool CKeyConfig::IsRoleDown(std::int32_t role)
{
    if (m_input == nullptr) {
        return false;
    }
    // Both wheel queries run, so both pending notches are taken.
    const bool up = m_wheelUp[role] && m_input->IsDown(InputKey::WheelUp);
    const bool down = m_wheelDown[role] && m_input->IsDown(InputKey::WheelDown);
    if (up || down) {
        return true;
    }
    for (std::int32_t code : m_roles[role]) {
        if (m_input->IsDown(code)) {
            return true;
        }
    }
    return false;
}

bool CKeyConfig::IsRoleDecided(std::int32_t role)
{
    if (m_input == nullptr) {
        return false;
    }
    const bool up = m_wheelUp[role] && m_input->IsDecide(InputKey::WheelUp);
    const bool down = m_wheelDown[role] && m_input->IsDecide(InputKey::WheelDown);
    // Taken through operator[], so an unknown role gets an empty set and can fire only by wheel.
    const std::set<std::int32_t>& codes = m_roles[role];
    if (!up && !down) {
        bool fired = false;
        for (std::int32_t code : codes) {
            if (m_input->IsDecide(code)) {
                fired = true;
                break;
            }
        }
        if (!fired) {
            return false;
        }
    }
    // Alt+Enter belongs to the window's full-screen switch.
    if (codes.count(kEnter) != 0 && m_input->IsDown(kAlt) && m_input->IsDecide(kEnter)) {
        return false;
    }
    return true;
}

void CKeyConfig::ClearRole(std::int32_t role)
{
    m_roles[role].clear();
    m_wheelUp[role] = false;
    m_wheelDown[role] = false;
}

void CKeyConfig::AddCode(std::int32_t role, std::int32_t code)
{
    // Example: AddCode(3, InputKey::WheelDown) sets only the flag, so role 3's set and what
    // SaveRoles writes stay unchanged.
    if (code == InputKey::WheelUp) {
        m_wheelUp[role] = true;
    } else if (code == InputKey::WheelDown) {
        m_wheelDown[role] = true;
    } else {
        m_roles[role].insert(code);
    }
}

void CKeyConfig::SetRole(std::int32_t role, std::initializer_list<std::int32_t> codes)
{
    SetRoleCodes(role, codes);
}

void CKeyConfig::SaveRoles(CSerializer& archive) const
{
    archive.WriteKeySetMap(m_roles);
}

void CKeyConfig::LoadRoles(CSerializer& archive)
{
    // Only the sets are replaced; the wheel flags keep what they held before the load.
    archive.ReadKeySetMap(m_roles);
}

void CKeyConfig::SetDefaults()
{
    // Roles 4, 10 and 13 leave hide mode, auto mode and command skip on almost any input.
    const std::initializer_list<std::int32_t> anyInput = {1,   2,   13,  16,  17,  27,  32,  38,  40,  65,
                                                          139, 140, 143, 151, 152, 153, 154, 136, 137};
    // Roles 1, 2 and 6 share one list, as do roles 5 and 7; roles 15 and 16 start with no codes.
    SetRole(0, {1, 13, 137});
    SetRole(1, {2, 27, 139});
    SetRole(2, {2, 27, 139});
    SetRole(3, {32, 154});
    SetRole(4, anyInput);
    SetRole(5, {38, 151, 136});
    SetRole(6, {2, 27, 139});
    SetRole(7, {38, 151, 136});
    SetRole(8, {40, 153, 137});
    SetRole(9, {65, 143});
    SetRole(10, anyInput);
    SetRole(11, {2, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154, 136});
    SetRole(12, {16, 152});
    SetRole(13, anyInput);
    SetRole(14, {17, 140});
    SetRole(15, {});
    SetRole(16, {});
}

}  // namespace solvane
