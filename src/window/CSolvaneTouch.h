#pragma once

#include "window/CMultiTouch.h"

namespace solvane {

class CInputBase;

// The engine's touch object: gestures become key codes and the mouse point of the input object
// (one finger the left button, two 139, three 140, long press 143, flicks 151-154).
class CSolvaneTouch : public CMultiTouch {
public:
    explicit CSolvaneTouch(CWindow& window);

    // Set while the text-input dialog is open: touches are tracked but drive no keys.
    void SetSuspended(bool suspended) { m_suspended = suspended; }
    bool IsSuspended() const { return m_suspended; }

protected:
    void OnGestureBegin(int count) override;
    void OnLongPress() override;
    void OnGestureMove() override;
    void OnGestureEnd(int count) override;
    void OnFlick(int direction, const TPoint<std::int32_t>& from) override;

private:
    CInputBase* m_input;
    bool m_suspended = false;
};

}  // namespace solvane
