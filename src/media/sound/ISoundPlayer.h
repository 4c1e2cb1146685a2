#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/sound/ISound.h"

namespace solvane {

// Plays one sound: streamed through a buffer of two halves or held whole, polled once per frame.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // bufferMs -1: one buffer holding the whole sound; below 1: halves of two seconds; else halves
    // of bufferMs. True on failure.
    virtual bool Open(std::shared_ptr<ISound> sound, int bufferMs) = 0;
    virtual void Close() = 0;
    virtual void Update() = 0;
    virtual bool Play(bool loop) = 0;
    virtual void Stop() = 0;
    // 0 stopped, 1 playing once, 2 looping.
    virtual std::int32_t GetState() = 0;
    virtual std::uint32_t GetStartTime() = 0;
    virtual std::int32_t GetVolume() = 0;
    virtual std::int32_t GetPan() = 0;
    virtual std::function<void()> GetFinishCallback() = 0;
    virtual void SetVolume(std::int32_t volume) = 0;
    virtual void SetPan(std::int32_t pan) = 0;
    virtual void SetFinishCallback(std::function<void()> callback) = 0;
    virtual void ClearFinishCallback() = 0;
};

}  // namespace solvane
