#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>

namespace solvane {

class CInputBase;
class CSerializer;

// The roles the engine asks for; scripts may bind further numbers with the keyconfig tag.
namespace KeyRole {
enum : std::int32_t {
    Decide = 0,  // end a click wait, cut waits and transitions short
    Cancel = 1,  // open the right-click script
    LeaveRightClick = 2,
    EnterHide = 3,
    LeaveHide = 4,
    OpenBacklog = 5,
    LeaveBacklog = 6,
    BacklogBack = 7,
    BacklogForward = 8,
    StartAutoMode = 9,
    StopAutoModeOnClick = 10,  // when auto mode stops on a click
    StopAutoMode = 11,  // otherwise
    StartCommandSkip = 12,
    StopCommandSkip = 13,
    ControlSkip = 14,  // held, not decided
    AvoidOn = 15,
    AvoidOff = 16,
};
}  // namespace KeyRole

// Numbered roles (decide, cancel, backlog, auto mode, ...) bound to sets of key codes plus two
// wheel flags; the engine asks for roles instead of keys.
class CKeyConfig {
public:
    using RoleMap = std::map<std::int32_t, std::set<std::int32_t>>;

    // Reads the process-wide input object.
    CKeyConfig();
    virtual ~CKeyConfig() = default;

    // The role is held this frame.
    bool IsRoleDown(std::int32_t role);
    // The role fired this frame.
    bool IsRoleDecided(std::int32_t role);

    // Rebinds a role as the keyconfig tag does: 136 and 137 set the wheel flags, other codes
    // form the key set.
    void SetRole(std::int32_t role, std::initializer_list<std::int32_t> codes);
    template <typename Codes>
    void SetRoleCodes(std::int32_t role, const Codes& codes)
    {
        ClearRole(role);
        for (std::int32_t code : codes) {
            AddCode(role, code);
        }
    }

    // The engine's default bindings of its roles.
    void SetDefaults();

    // The engine's key configuration saves with the system data: the roles map under member
    // tag 1 of its record (the wheel flags are not saved). Loading replaces every role when the
    // tag is there and keeps the current bindings when it is not; the wheel flags stay.
    void SaveRoles(CSerializer& archive) const;
    void LoadRoles(CSerializer& archive);

    const RoleMap& GetRoles() const { return m_roles; }
    void SetRoles(const RoleMap& roles) { m_roles = roles; }
    bool HasWheelUp(std::int32_t role) const;
    bool HasWheelDown(std::int32_t role) const;

private:
    void ClearRole(std::int32_t role);
    void AddCode(std::int32_t role, std::int32_t code);

    CInputBase* m_input;
    RoleMap m_roles;
    std::map<std::int32_t, bool> m_wheelUp;
    std::map<std::int32_t, bool> m_wheelDown;
};

}  // namespace solvane
