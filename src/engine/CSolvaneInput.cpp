/*
 * Lets scripts force what the input queries answer for a key code. Each query reads the code's
 * override word and uses CInput only when that word is 0, and Update clears every word after
 * polling.
 */
#include "engine/CSolvaneInput.h"

namespace solvane {

CSolvane::CSolvaneInput::CSolvaneInput(std::uint32_t windowId, std::shared_ptr<platform::InputDevices> devices)
    : CInput(windowId, std::move(devices))
{
}

void CSolvane::CSolvaneInput::Update(std::uint32_t now)
{
    CInput::Update(now);
    m_keyOverride.fill(0);
}

std::uint32_t CSolvane::CSolvaneInput::Override(int code) const
{
    // Codes outside 0 to 319 have no slot and read as 0, so they always use the base input.
    return code >= 0 && code < kOverrideCodes ? m_keyOverride[static_cast<std::size_t>(code)] : 0;
}

bool CSolvane::CSolvaneInput::IsPush(int code)
{
    const std::uint32_t word = Override(code);
    return word != 0 ? (word & kPush) != 0 : CInput::IsPush(code);
}

bool CSolvane::CSolvaneInput::IsDown(int code)
{
    const std::uint32_t word = Override(code);
    return word != 0 ? (word & kDown) != 0 : CInput::IsDown(code);
}

bool CSolvane::CSolvaneInput::IsDownEdge(int code)
{
    const std::uint32_t word = Override(code);
    return word != 0 ? (word & kDownEdge) != 0 : CInput::IsDownEdge(code);
}

bool CSolvane::CSolvaneInput::IsUpEdge(int code)
{
    const std::uint32_t word = Override(code);
    return word != 0 ? (word & kUpEdge) != 0 : CInput::IsUpEdge(code);
}

bool CSolvane::CSolvaneInput::IsDecide(int code)
{
    const std::uint32_t word = Override(code);
    return word != 0 ? (word & kDecide) != 0 : CInput::IsDecide(code);
}

bool CSolvane::CSolvaneInput::OverrideKey(int code, std::int32_t status)
{
    if (code < -1 || code >= kOverrideCodes) {
        return true;
    }
    // Status keeps bits 1 to 5 (mask 0x3E) and always gains bit 0. So status 0 still overrides,
    // answering false to every query, and status 6 gives 0x07, true for IsPush and IsDown only.
    const std::uint32_t word = status == -1 ? 0u : ((static_cast<std::uint32_t>(status) & 0x3Eu) | kOverridden);
    if (code == -1) {
        m_keyOverride.fill(word);
    } else {
        m_keyOverride[static_cast<std::size_t>(code)] = word;
    }
    return false;
}

}  // namespace solvane
