#pragma once

namespace solvane {

// The Windows virtual-key codes the engine's own widgets and input read (the codes scripts see).
namespace VirtualKey {
constexpr int Back = 0x08;
constexpr int Tab = 0x09;
constexpr int Return = 0x0D;
constexpr int Shift = 0x10;
constexpr int Control = 0x11;
constexpr int Alt = 0x12;
constexpr int Escape = 0x1B;
constexpr int Space = 0x20;
constexpr int End = 0x23;
constexpr int Home = 0x24;
constexpr int Left = 0x25;
constexpr int Up = 0x26;
constexpr int Right = 0x27;
constexpr int Down = 0x28;
constexpr int Delete = 0x2E;
constexpr int A = 0x41;
constexpr int C = 0x43;
constexpr int V = 0x56;
constexpr int X = 0x58;
constexpr int F4 = 0x73;
}  // namespace VirtualKey

}  // namespace solvane
