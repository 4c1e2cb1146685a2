#pragma once

#include <functional>
#include <string>
#include <vector>

#include "media/sound/CMixer.h"

namespace solvane::test {

// Renders frames in chunks, calling poll before each chunk as the frame thread would, and
// answers the left and right samples of each frame back in 16-bit units.
struct Rendered {
    std::vector<int> left;
    std::vector<int> right;
};
Rendered RenderPolled(CMixer& mixer, int frames, const std::function<void()>& poll, int chunk = 160);

// A path in the engine's form ('\' between folders).
std::string EnginePath(const std::string& osPath);

}  // namespace solvane::test
