#pragma once

#include <cstdint>

namespace solvane {

// A time-based change of a value, advanced once per frame with the frame's millisecond clock.
class ITween {
public:
    virtual ~ITween() = default;

    // Advances to the clock value now; true when the tween has finished and may be deleted.
    virtual bool Update(std::uint32_t now) = 0;

    // Ends the tween where it is: nothing written, no callback.
    virtual void Stop() = 0;

    // Jumps to the end value and runs the finish callback.
    virtual void Finish() = 0;
};

}  // namespace solvane
