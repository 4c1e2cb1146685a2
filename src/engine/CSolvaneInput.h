#pragma once

#include "engine/CSolvane.h"
#include "window/CInput.h"

#include <array>
#include <cstdint>

namespace solvane {

// The engine's input: Lua scripts can force the answers for a key code for one frame.
class CSolvane::CSolvaneInput : public CInput {
public:
    static constexpr int kOverrideCodes = 320;

    explicit CSolvaneInput(std::uint32_t windowId, std::shared_ptr<platform::InputDevices> devices = nullptr);

    // Polls, then drops every override: a script must set one again each frame.
    void Update(std::uint32_t now) override;

    bool IsPush(int code) override;
    bool IsDown(int code) override;
    bool IsDownEdge(int code) override;
    bool IsUpEdge(int code) override;
    bool IsDecide(int code) override;

    // Forces the answers of one code (0-319), or of all codes with -1: status bits 1 to 5 are
    // IsPush, IsDown, IsDownEdge, IsUpEdge and IsDecide; status -1 removes the override.
    // True for a code outside that range (nothing changes).
    bool OverrideKey(int code, std::int32_t status);

private:
    enum OverrideBit : std::uint32_t {
        kOverridden = 1u << 0,
        kPush = 1u << 1,
        kDown = 1u << 2,
        kDownEdge = 1u << 3,
        kUpEdge = 1u << 4,
        kDecide = 1u << 5,
    };
    // The override word of a code, 0 when it has none.
    std::uint32_t Override(int code) const;

    std::array<std::uint32_t, kOverrideCodes> m_keyOverride{};
};

}  // namespace solvane
