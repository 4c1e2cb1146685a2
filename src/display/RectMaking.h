#pragma once

#include "base/TRect.h"

#include <cstdint>

namespace solvane {

// A rectangle from its left, top, width and height (right and bottom follow).
template <typename T>
TRect<T> MakeRect(T left, T top, T width, T height)
{
    TRect<T> r;
    r.SetLeftKeep(left, true);
    r.SetTopKeep(top, true);
    r.SetWidth(width);
    r.SetHeight(height);
    return r;
}

// Rectangles compare by their edges and size.
template <typename T>
bool SameRect(const TRect<T>& a, const TRect<T>& b)
{
    return a.GetLeft() == b.GetLeft() && a.GetTop() == b.GetTop() && a.GetWidth() == b.GetWidth() &&
           a.GetHeight() == b.GetHeight() && a.GetRight() == b.GetRight() && a.GetBottom() == b.GetBottom();
}

}  // namespace solvane
