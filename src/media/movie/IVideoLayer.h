#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace solvane {

class CFile;
class ISurface;

// A movie that writes the frame due now into a target surface each frame; the players are made
// by the video tag and attached to a movie layer.
class IVideoLayer {
public:
    virtual ~IVideoLayer() = default;

    // Starts playing the file into the target; true on failure.
    virtual bool Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) = 0;
    // Shows the frame due now in the target.
    virtual void Update() = 0;
    virtual bool IsPlaying() const = 0;
    // Lateness in milliseconds past which frames are skipped; -1 never skips.
    virtual void SetDelayMargin(std::int32_t milliseconds) = 0;
    virtual void SetFinishCallback(std::function<void()> callback) = 0;
    // Holds the movie on its current frame, or lets it go on from there.
    virtual void SetPaused(bool paused) = 0;
};

// The players' pause: the start time moves by the paused span, so the movie goes on from the frame
// it held. A player that has not started yet (start time 0) keeps it.
inline void PauseMovieClock(bool paused, std::uint32_t now, bool& isPaused, std::uint32_t& pausedAt,
                            std::uint32_t& startTime)
{
    if (paused == isPaused) {
        return;
    }
    isPaused = paused;
    if (paused) {
        pausedAt = now;
    } else if (startTime != 0) {
        startTime += now - pausedAt;
    }
}

}  // namespace solvane
