#include "base/CTweenQueue.h"

#include <utility>

namespace solvane {

void CTweenQueue::Push(std::unique_ptr<ITween> tween)
{
    if (tween) {
        m_queue.push_back(std::move(tween));
    }
}

bool CTweenQueue::Update(std::uint32_t now)
{
    // Tweens that end in the same frame all pass in it; the next one starts with the same clock.
    while (!m_queue.empty()) {
        if (!m_queue.front()->Update(now)) {
            return false;
        }
        m_queue.pop_front();
    }
    return true;
}

void CTweenQueue::Stop()
{
    while (!m_queue.empty()) {
        std::unique_ptr<ITween> front = std::move(m_queue.front());
        m_queue.pop_front();
        front->Stop();
    }
}

void CTweenQueue::Finish()
{
    while (!m_queue.empty()) {
        std::unique_ptr<ITween> front = std::move(m_queue.front());
        m_queue.pop_front();
        front->Finish();
    }
}

}  // namespace solvane
