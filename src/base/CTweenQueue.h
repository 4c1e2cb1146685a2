#pragma once

#include "base/ITween.h"

#include <deque>
#include <memory>

namespace solvane {

// Runs its tweens one after another; each starts in the frame in which the one before it ends.
class CTweenQueue : public ITween {
public:
    void Push(std::unique_ptr<ITween> tween);

    bool Update(std::uint32_t now) override;
    void Stop() override;
    void Finish() override;

    bool IsEmpty() const { return m_queue.empty(); }

private:
    std::deque<std::unique_ptr<ITween>> m_queue;
};

}  // namespace solvane
