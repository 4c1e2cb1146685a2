#include "display/CAnimationLayer.h"

#include "app/SystemFunctions.h"

namespace solvane {

std::shared_ptr<IDisplayObject> CAnimationLayer::Clone(bool copyState) const
{
    return copyState ? std::make_shared<CAnimationLayer>(*this) : std::make_shared<CAnimationLayer>();
}

IDisplayObject* CAnimationLayer::FirstFrame() const
{
    const auto it = frames_.find(0);
    return it != frames_.end() ? it->second.get() : nullptr;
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
    for (const auto& [time, frame] : frames_) {
        if (frame) {
            frame->ClearHandledChanges();
        }
    }
}

void CAnimationLayer::OnUpdate(const CMatrix2D& world, float alpha, std::uint32_t)
{
    Advance();
    // Held: a frame may be replaced while it runs.
    const auto it = frames_.find(current_);
    if (it != frames_.end() && it->second) {
        const std::shared_ptr<IDisplayObject> frame = it->second;
        frame->Update(world, alpha);
    }
}

void CAnimationLayer::OnDraw(const CMatrix2D& world, float alpha, std::uint32_t)
{
    Advance();
    const auto it = frames_.find(current_);
    if (it != frames_.end() && it->second) {
        const std::shared_ptr<IDisplayObject> frame = it->second;
        frame->Draw(world, alpha);
    }
}

void CAnimationLayer::SetSingleFrame(std::shared_ptr<IDisplayObject> frame)
{
    frames_.clear();
    frames_.emplace(0, std::move(frame));
    AddChangeFlags(ChangeAppearance);
    startTime_ = 0;
    current_ = 0;
    loop_ = -1;
}

void CAnimationLayer::AddFrame(std::shared_ptr<IDisplayObject> frame, std::uint32_t time)
{
    if (time == 0) {
        return;
    }
    frames_.insert_or_assign(time, std::move(frame));
}

bool CAnimationLayer::HasNextFrame() const
{
    auto it = frames_.find(current_);
    if (it == frames_.end()) {
        return false;
    }
    ++it;
    return it != frames_.end() && it->second != nullptr;
}

void CAnimationLayer::Advance()
{
    if (startTime_ == 0) {
        startTime_ = GetMilliseconds();
    }
    for (;;) {
        auto it = frames_.find(current_);
        if (it == frames_.end()) {
            return;
        }
        // Unsigned difference: a wrap of the clock does no harm.
        const std::uint32_t elapsed = GetMilliseconds() - startTime_;
        bool restarted = false;
        for (++it; it != frames_.end(); ++it) {
            if (elapsed < it->first) {
                return;
            }
            if (!it->second) {
                if (loop_ == 0) {
                    return;
                }
                if (loop_ > 0) {
                    --loop_;
                }
                // Time is measured again from the first frame, keeping what lies past the marker.
                startTime_ += it->first;
                AddChangeFlags(ChangeAppearance);
                current_ = 0;
                restarted = true;
                break;
            }
            AddChangeFlags(ChangeAppearance);
            current_ = it->first;
        }
        if (!restarted) {
            return;
        }
    }
}

}  // namespace solvane
