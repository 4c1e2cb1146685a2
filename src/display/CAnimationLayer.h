#pragma once

#include "display/CDisplayObject.h"

#include <cstdint>
#include <map>
#include <memory>

namespace solvane {

// Shows one of several frame objects, chosen by the time since the animation first needed a
// frame. Frames are keyed by their start time in milliseconds; an entry without an object is a
// loop marker where the animation returns to its first frame or, with no repetitions left, stops.
class CAnimationLayer : public CDisplayObject {
public:
    using FrameMap = std::map<std::uint32_t, std::shared_ptr<IDisplayObject>>;

    CAnimationLayer() = default;
    CAnimationLayer(const CAnimationLayer&) = default;
    CAnimationLayer& operator=(const CAnimationLayer&) = delete;
    ~CAnimationLayer() override = default;

    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    float GetRight() const override;
    float GetBottom() const override;
    float GetWidth() const override;
    float GetHeight() const override;
    // Moves the animation on first (unless a redraw is pending already), so that a power-saving
    // stage sees frame changes.
    std::uint32_t GetChangeFlags() const override;
    void ClearHandledChanges() override;

    void OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;
    void OnDraw(const CMatrix2D& world, float alpha, std::uint32_t changeFlags) override;

    // The frames become exactly {0: frame}; not started, unlimited repetitions.
    virtual void SetSingleFrame(std::shared_ptr<IDisplayObject> frame);
    // Ignored for time 0; an empty frame makes a loop marker.
    virtual void AddFrame(std::shared_ptr<IDisplayObject> frame, std::uint32_t time);
    // The entry after the current one exists and holds an object.
    virtual bool HasNextFrame() const;
    // Repetitions still allowed at a marker: -1 without limit, 0 stop.
    virtual void SetLoop(std::int32_t loop) { m_loop = loop; }
    virtual FrameMap& GetFrames() { return m_frames; }
    virtual void Advance();

    std::uint32_t GetStartTime() const { return m_startTime; }
    std::uint32_t GetCurrent() const { return m_current; }
    std::int32_t GetLoop() const { return m_loop; }

private:
    IDisplayObject* FirstFrame() const;

    FrameMap m_frames;
    std::uint32_t m_startTime = 0;  // 0: not started
    std::uint32_t m_current = 0;
    std::int32_t m_loop = -1;
};

}  // namespace solvane
