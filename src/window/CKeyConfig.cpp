/*
 * Answers role queries by asking the shared input object about each code bound to a role, with the
 * two wheel codes kept as per-role flags rather than as set members. The constructor takes
 * CurrentInput once, so a config built while it is null answers false to every query. Binding
 * clears a role and then adds each code through AddCode. Saving and loading pass only the code-set
 * map to the serializer.
 */
#include "window/CKeyConfig.h"

#include "base/CSerializer.h"
#include "window/CInputBase.h"
#include "window/VirtualKeyCodes.h"

namespace solvane {
// CurrentInput is read here only; a later change to it is not seen by this object.
CKeyConfig::CKeyConfig() : m_input(CurrentInput)
{
}

// find instead of operator[] keeps this const query from adding entries; a role never bound reads
// false.
bool CKeyConfig::HasWheelUp(std::int32_t role) const
{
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
    // operator[] adds an empty set for a role never bound, so the loop runs zero times and the
    // result is false; that empty entry is then part of what SaveRoles writes.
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
    // Each wheel query runs only when its flag is set; the key loop runs only when neither wheel
    // fired, and it stops at the first code that decided.
    const bool up = m_wheelUp[role] && m_input->IsDecide(InputKey::WheelUp);
    const bool down = m_wheelDown[role] && m_input->IsDecide(InputKey::WheelDown);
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
    if (codes.count(VirtualKey::Return) != 0 && m_input->IsDown(VirtualKey::Alt) &&
        m_input->IsDecide(VirtualKey::Return)) {
        return false;
    }
    return true;
}

void CKeyConfig::ClearRole(std::int32_t role)
{
    // The flags are set to false rather than erased, so the role keeps its entries in both maps.
    m_roles[role].clear();
    m_wheelUp[role] = false;
    m_wheelDown[role] = false;
}

void CKeyConfig::AddCode(std::int32_t role, std::int32_t code)
{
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
    archive.ReadKeySetMap(m_roles);
}

void CKeyConfig::SetDefaults()
{
    using namespace InputKey;
    using namespace VirtualKey;
    // Leaving hide mode, auto mode and command skip takes almost any input.
    const std::initializer_list<std::int32_t> anyInput = {
        LeftButton,     RightButton,      Return,    Shift,   Control,    Escape,    Space,     Up,      Down,     A,
        TwoFingerTouch, ThreeFingerTouch, LongPress, FlickUp, FlickRight, FlickDown, FlickLeft, WheelUp, WheelDown};
    // Shared by the three roles that back out of a screen.
    const std::initializer_list<std::int32_t> cancel = {RightButton, Escape, TwoFingerTouch};
    // StopAutoMode below is anyInput without LeftButton, Return and WheelDown, exactly the codes
    // bound here.
    SetRole(KeyRole::Decide, {LeftButton, Return, WheelDown});
    SetRole(KeyRole::Cancel, cancel);
    SetRole(KeyRole::LeaveRightClick, cancel);
    SetRole(KeyRole::EnterHide, {Space, FlickLeft});
    SetRole(KeyRole::LeaveHide, anyInput);
    SetRole(KeyRole::OpenBacklog, {Up, FlickUp, WheelUp});
    SetRole(KeyRole::LeaveBacklog, cancel);
    SetRole(KeyRole::BacklogBack, {Up, FlickUp, WheelUp});
    SetRole(KeyRole::BacklogForward, {Down, FlickDown, WheelDown});
    SetRole(KeyRole::StartAutoMode, {A, LongPress});
    SetRole(KeyRole::StopAutoModeOnClick, anyInput);
    SetRole(KeyRole::StopAutoMode, {RightButton, Shift, Control, Escape, Space, Up, Down, A, TwoFingerTouch,
                                    ThreeFingerTouch, LongPress, FlickUp, FlickRight, FlickDown, FlickLeft, WheelUp});
    SetRole(KeyRole::StartCommandSkip, {Shift, FlickRight});
    SetRole(KeyRole::StopCommandSkip, anyInput);
    SetRole(KeyRole::ControlSkip, {Control, ThreeFingerTouch});
    // An empty list leaves an empty set and both flags false, so these roles never fire until
    // rebound.
    SetRole(KeyRole::AvoidOn, {});
    SetRole(KeyRole::AvoidOff, {});
}

}  // namespace solvane
