/*
 * A two-coordinate point template whose accessors are virtual. Its int32 and float forms are
 * declared extern here, so other translation units use the single instantiation instead of
 * generating their own.
 */
#pragma once

#include <cstdint>

namespace solvane {

template <typename T>
class TPoint {
public:
    TPoint() = default;
    TPoint(T x, T y) : m_x(x), m_y(y) {}
    TPoint(const TPoint&) = default;
    TPoint& operator=(const TPoint&) = default;
    virtual ~TPoint() = default;

    virtual T GetX() const { return m_x; }
    virtual T GetY() const { return m_y; }
    virtual void SetX(T x) { m_x = x; }
    virtual void SetY(T y) { m_y = y; }

private:
    // Both coordinates are value-initialised, so a default-constructed point is (0, 0).
    T m_x{};
    T m_y{};
};

extern template class TPoint<std::int32_t>;
extern template class TPoint<float>;

}  // namespace solvane
