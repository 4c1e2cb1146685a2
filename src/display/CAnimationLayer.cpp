/*
 * Plays a timed sequence of display objects keyed by milliseconds since the animation started: key
 * 0 is the first frame, and a null entry marks the loop point. Advance is called from the
 * change-flag query, update and draw. It moves m_current to the last frame whose time has passed
 * and restarts at key 0 when it meets the marker, counting m_loop down while it is positive.
 * Update and draw are then forwarded to the single current frame, and the size queries report the
 * first frame.
 */
#include "display/CAnimationLayer.h"

#include "base/SystemFunctions.h"

namespace solvane {

std::shared_ptr<IDisplayObject> CAnimationLayer::Clone(bool copyState) const
{
    return copyState ? std::make_shared<CAnimationLayer>(*this) : std::make_shared<CAnimationLayer>();
}

IDisplayObject* CAnimationLayer::FirstFrame() const
{
    // Size queries always use key 0, whichever frame is showing; with no first frame, the size is
    // zero at the layer's own position.
    const auto it = m_frames.find(0);
    return it != m_frames.end() ? it->second.get() : nullptr;
}

float CAnimationLayer::GetWidth() const
{
    const IDisplayObject* first = FirstFrame();
    return first ? first->GetWidth() : 0.0f;
}

float CAnimationLayer::GetHeight() const
{
    const IDisplayObject* first = FirstFrame();
    return first ? first->GetHeight() : 0.0f;
}

float CAnimationLayer::GetRight() const
{
    const IDisplayObject* first = FirstFrame();
    return first ? first->GetRight() : GetLeft();
}

float CAnimationLayer::GetBottom() const
{
    const IDisplayObject* first = FirstFrame();
    return first ? first->GetBottom() : GetTop();
}

std::uint32_t CAnimationLayer::GetChangeFlags() const
{
    // Advanced only when no appearance change is pending yet; a pending one already forces a
    // redraw.
    if (!(GetPendingFlags() & ChangeAppearance)) {
        // Asking moves the animation on; the object itself is never const where it is drawn.
        const_cast<CAnimationLayer*>(this)->Advance();
    }
    return GetPendingFlags();
}

void CAnimationLayer::ClearHandledChanges()
{
    CDisplayObject::ClearHandledChanges();
    // The frames' own bits would otherwise stay pending and make them rebuild on every draw.
    for (const auto& [time, frame] : m_frames) {
        if (frame) {
            frame->ClearHandledChanges();
        }
    }
}

void CAnimationLayer::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t)
{
    Advance();
    // Held: a frame may be replaced while it runs.
    const auto it = m_frames.find(m_current);
    if (it != m_frames.end() && it->second) {
        const std::shared_ptr<IDisplayObject> frame = it->second;
        frame->Update(world, alpha);
    }
}

void CAnimationLayer::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t)
{
    // Draw advances too, so the frame drawn matches the clock even when no Update came first.
    Advance();
    const auto it = m_frames.find(m_current);
    if (it != m_frames.end() && it->second) {
        const std::shared_ptr<IDisplayObject> frame = it->second;
        frame->Draw(world, alpha);
    }
}

void CAnimationLayer::SetSingleFrame(std::shared_ptr<IDisplayObject> frame)
{
    // Drops every frame and marker. m_startTime 0 makes the next Advance start the clock again,
    // and m_loop -1 never counts down, so a marker would loop without end.
    m_frames.clear();
    m_frames.emplace(0, std::move(frame));
    AddChangeFlags(ChangeAppearance);
    m_startTime = 0;
    m_current = 0;
    m_loop = -1;
}

void CAnimationLayer::AddFrame(std::shared_ptr<IDisplayObject> frame, std::uint32_t time)
{
    // Key 0 is set only through SetSingleFrame. A frame at a time already used replaces the old
    // one, and a null frame adds a loop marker.
    if (time == 0) {
        return;
    }
    m_frames.insert_or_assign(time, std::move(frame));
}

bool CAnimationLayer::HasNextFrame() const
{
    auto it = m_frames.find(m_current);
    if (it == m_frames.end()) {
        return false;
    }
    ++it;
    // False both at the last entry and when the next entry is the loop marker.
    return it != m_frames.end() && it->second != nullptr;
}

void CAnimationLayer::Advance()
{
    // 0 means not started; the clock starts on the first Advance after construction or
    // SetSingleFrame.
    if (m_startTime == 0) {
        m_startTime = GetMilliseconds();
    }
    for (;;) {
        auto it = m_frames.find(m_current);
        if (it == m_frames.end()) {
            return;
        }
        // Unsigned difference: a wrap of the clock does no harm.
        const std::uint32_t elapsed = GetMilliseconds() - m_startTime;
        bool restarted = false;
        // Worked: with frames at 0, 100 and 200, a marker at 300, m_loop 1 and 350 ms elapsed,
        // current becomes 100 and then 200. The marker lowers m_loop to 0 and moves the start on
        // by 300 ms, and the next pass finds 50 ms, under 100, so frame 0 shows. When the marker
        // is reached again with m_loop 0, frame 200 stays.
        for (++it; it != m_frames.end(); ++it) {
            if (elapsed < it->first) {
                return;
            }
            if (!it->second) {
                if (m_loop == 0) {
                    return;
                }
                if (m_loop > 0) {
                    --m_loop;
                }
                // Time is measured again from the first frame, keeping what lies past the marker.
                m_startTime += it->first;
                AddChangeFlags(ChangeAppearance);
                m_current = 0;
                restarted = true;
                break;
            }
            AddChangeFlags(ChangeAppearance);
            m_current = it->first;
        }
        // After a restart the elapsed time is measured again from the new start; otherwise the
        // walk has already stopped at the last entry.
        if (!restarted) {
            return;
        }
    }
}

}  // namespace solvane
