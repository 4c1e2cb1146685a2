#include "app/CTweenQueue.h"

#include <utility>

namespace solvane {

void CTweenQueue::Push(std::unique_ptr<ITween> tween)
{
    if (tween) {
        queue_.push_back(std::move(tween));
    }
}

bool CTweenQueue::Update(std::uint32_t now)
{
    // Tweens that end in the same frame all pass in it; the next one starts with the same clock.
    while (!queue_.empty()) {
        if (!queue_.front()->Update(now)) {
            return false;
        }
        queue_.pop_front();
    }
    return true;
}

void CTweenQueue::Stop()
{
    while (!queue_.empty()) {
        std::unique_ptr<ITween> front = std::move(queue_.front());
        queue_.pop_front();
        front->Stop();
    }
}

void CTweenQueue::Finish()
{
    while (!queue_.empty()) {
        std::unique_ptr<ITween> front = std::move(queue_.front());
        queue_.pop_front();
        front->Finish();
    }
}

}  // namespace solvane
