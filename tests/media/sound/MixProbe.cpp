/*
 * Test helpers that render a mixer in chunks into 16-bit sample lists, polling before each chunk,
 * and convert forward slashes to the engine's backslashes.
 */
#include "media/sound/MixProbe.h"

#include <algorithm>
#include <cmath>

namespace solvane::test {

Rendered RenderPolled(CMixer& mixer, int frames, const std::function<void()>& poll, int chunk)
{
    Rendered result;
    std::vector<float> out(static_cast<std::size_t>(chunk) * 2);
    for (int done = 0; done < frames; done += chunk) {
        if (poll) {
            poll();
        }
        mixer.Render(out.data(), chunk);
        // The last chunk may run past frames; for 1000 frames in chunks of 160, the seventh chunk
        // keeps only 40.
        for (int i = 0; i < chunk && done + i < frames; ++i) {
            // Scales by 32768 and rounds, so 0.5 becomes 16384.
            result.left.push_back(static_cast<int>(std::lround(out[2 * i] * 32768.0f)));
            result.right.push_back(static_cast<int>(std::lround(out[2 * i + 1] * 32768.0f)));
        }
    }
    return result;
}

std::string EnginePath(const std::string& osPath)
{
    std::string path = osPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace solvane::test
