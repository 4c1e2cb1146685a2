#pragma once

#include <cstdint>
#include <string>

namespace solvane {

// The GLSL of the GPU renderer's layers: one vertex stage shared by every effect, and the built-in
// effect's fragment stage for a pass, pass = 24 x slot + 8 x mask + 4 x negative + 2 x gray +
// multiply, where slots 0..2 let the blend unit compose (normal, screen, multiply) and slots 3..6
// compose with a copy of the target (normal, add, screen, multiply).
const char* LayerVertexSource();
std::string BuiltInEffectSource(std::int32_t pass);

}  // namespace solvane
