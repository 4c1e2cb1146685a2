#include "window/CKeyConfig.h"

#include "base/CSerializer.h"
#include "window/CInputBase.h"

namespace solvane {
namespace {

constexpr int kEnter = 13;
constexpr int kShift = 16;
constexpr int kControl = 17;
constexpr int kAlt = 18;
constexpr int kEscape = 27;
constexpr int kSpace = 32;
constexpr int kUp = 38;
constexpr int kDown = 40;
constexpr int kKeyA = 65;

}  // namespace

CKeyConfig::CKeyConfig() : m_input(CurrentInput)
{
}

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
    // Leaving hide mode, auto mode and command skip takes almost any input.
    const std::initializer_list<std::int32_t> anyInput = {
        LeftButton, RightButton, kEnter,    kShift,         kControl,         kEscape,   kSpace,
        kUp,        kDown,       kKeyA,     TwoFingerTouch, ThreeFingerTouch, LongPress, FlickUp,
        FlickRight, FlickDown,   FlickLeft, WheelUp,        WheelDown};
    const std::initializer_list<std::int32_t> cancel = {RightButton, kEscape, TwoFingerTouch};
    SetRole(KeyRole::Decide, {LeftButton, kEnter, WheelDown});
    SetRole(KeyRole::Cancel, cancel);
    SetRole(KeyRole::LeaveRightClick, cancel);
    SetRole(KeyRole::EnterHide, {kSpace, FlickLeft});
    SetRole(KeyRole::LeaveHide, anyInput);
    SetRole(KeyRole::OpenBacklog, {kUp, FlickUp, WheelUp});
    SetRole(KeyRole::LeaveBacklog, cancel);
    SetRole(KeyRole::BacklogBack, {kUp, FlickUp, WheelUp});
    SetRole(KeyRole::BacklogForward, {kDown, FlickDown, WheelDown});
    SetRole(KeyRole::StartAutoMode, {kKeyA, LongPress});
    SetRole(KeyRole::StopAutoModeOnClick, anyInput);
    SetRole(KeyRole::StopAutoMode, {RightButton, kShift, kControl, kEscape, kSpace, kUp, kDown, kKeyA, TwoFingerTouch,
                                    ThreeFingerTouch, LongPress, FlickUp, FlickRight, FlickDown, FlickLeft, WheelUp});
    SetRole(KeyRole::StartCommandSkip, {kShift, FlickRight});
    SetRole(KeyRole::StopCommandSkip, anyInput);
    SetRole(KeyRole::ControlSkip, {kControl, ThreeFingerTouch});
    SetRole(KeyRole::AvoidOn, {});
    SetRole(KeyRole::AvoidOff, {});
}

}  // namespace solvane
