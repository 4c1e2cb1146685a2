#pragma once

#include <functional>
#include <memory>

namespace solvane::platform {

// The one sound output of the process on SDL2. It pulls interleaved stereo float frames from a
// render function on SDL's audio thread; the function must take its own lock.
class AudioDevice {
public:
    // Fills frames * 2 floats (left, right) in [-1, 1]; anything outside is clipped.
    using RenderFunction = std::function<void(float* out, int frames)>;

    // Opens the default output at the given rate and starts it; null when no device can be opened.
    static std::unique_ptr<AudioDevice> Open(int rate, RenderFunction render);

    virtual ~AudioDevice() = default;

    // The rate the render function is asked for (the requested one; SDL converts if it must).
    virtual int Rate() const = 0;
};

}  // namespace solvane::platform
