#pragma once

#include "platform/Events.h"
#include "window/CMultiTouchBase.h"

namespace solvane {

class CWindow;

// Feeds the gesture recognition from the finger events of one window.
class CMultiTouch : public CMultiTouchBase {
public:
    explicit CMultiTouch(CWindow& window);
    ~CMultiTouch() override;

    // The system has a touch screen, so touches can arrive.
    virtual bool IsAvailable() const { return m_registered; }

private:
    bool OnTouchMessage(const platform::Event& message);

    CWindow& m_window;
    bool m_registered = false;
};

}  // namespace solvane
