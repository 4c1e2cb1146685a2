/*
 * Turns the tracker's gesture hooks into key states and the mouse point of the input object taken
 * at construction. Every hook does nothing while suspended or when there was no input object. One
 * finger acts as the left button and moves the mouse point. Two or three fingers set their own
 * keys. Long press and flicks pulse keys once.
 */
#include "window/CSolvaneTouch.h"

#include "window/CInputBase.h"

namespace solvane {

// CurrentInput is read only here; a later input object is not picked up.
CSolvaneTouch::CSolvaneTouch(CWindow& window) : CMultiTouch(window), m_input(CurrentInput)
{
}

void CSolvaneTouch::OnGestureBegin(int count)
{
    if (m_suspended || m_input == nullptr) {
        return;
    }
    const bool one = count == 1;
    const bool two = count == 2;
    const bool three = count == 3;
    // Exactly one of the three keys is set and the other two are released. A second finger that
    // joins in time therefore turns the left button into the two-finger key.
    if (one) {
        m_input->SetKey(InputKey::LeftButton, true);
    } else {
        m_input->ReleaseKey(InputKey::LeftButton);
    }
    if (two) {
        m_input->SetKey(InputKey::TwoFingerTouch, true);
    } else {
        m_input->ReleaseKey(InputKey::TwoFingerTouch);
    }
    if (three) {
        m_input->SetKey(InputKey::ThreeFingerTouch, true);
    } else {
        m_input->ReleaseKey(InputKey::ThreeFingerTouch);
    }
    m_input->SetMousePoint(one ? GetGesturePoint() : TPoint<std::int32_t>(-1, -1));
}

void CSolvaneTouch::OnLongPress()
{
    if (m_suspended || m_input == nullptr) {
        return;
    }
    m_input->ReleaseKey(InputKey::LeftButton);
    m_input->PulseKey(InputKey::LongPress);
}

void CSolvaneTouch::OnGestureMove()
{
    if (!m_suspended && m_input != nullptr) {
        m_input->SetMousePoint(GetGesturePoint());
    }
}

void CSolvaneTouch::OnGestureEnd(int count)
{
    if (m_suspended || m_input == nullptr) {
        return;
    }
    if (count == 1) {
        m_input->SetKey(InputKey::LeftButton, false);
    } else if (count == 2) {
        m_input->SetKey(InputKey::TwoFingerTouch, false);
    } else if (count == 3) {
        m_input->SetKey(InputKey::ThreeFingerTouch, false);
    }
}

void CSolvaneTouch::OnFlick(int direction, const TPoint<std::int32_t>&)
{
    if (m_suspended || m_input == nullptr) {
        return;
    }
    // Direction 0 to 3 picks one of four consecutive codes from FlickUp. The keys are released
    // here because the base calls no OnGestureEnd after a flick.
    m_input->PulseKey(InputKey::FlickUp + direction);
    m_input->ReleaseKey(InputKey::LeftButton);
    m_input->ReleaseKey(InputKey::TwoFingerTouch);
}

}  // namespace solvane
