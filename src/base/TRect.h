/*
 * A rectangle template that stores left, top, width and height together with the derived right and
 * bottom edges. Every setter updates the field that depends on the one it sets, which keeps the
 * edge relation of the class comment. Integer arithmetic goes through unsigned helpers, so
 * out-of-range sizes wrap instead of causing undefined behaviour. The int32 and float forms are
 * declared extern and instantiated once.
 */
#pragma once

#include <cstdint>
#include <type_traits>

namespace solvane {

// Rectangle with inclusive right and bottom edges kept in step with the size:
// right = left + width - 1, bottom = top + height - 1 (also for float).
template <typename T>
class TRect {
public:
    TRect() = default;
    TRect(const TRect&) = default;
    TRect& operator=(const TRect&) = default;
    virtual ~TRect() = default;

    virtual T GetLeft() const { return m_left; }
    virtual T GetTop() const { return m_top; }
    virtual T GetWidth() const { return m_width; }
    virtual T GetHeight() const { return m_height; }
    virtual T GetRight() const { return m_right; }
    virtual T GetBottom() const { return m_bottom; }
    // For integers the product wraps like the edges; a negative width gives a negative area, e.g.
    // width -2 and height 3 give -6.
    virtual T GetArea() const { return Mul(m_width, m_height); }

    // keepWidth true moves the rectangle; false resizes it and holds the opposite edge.
    virtual void SetLeftKeep(T x, bool keepWidth)
    {
        m_left = x;
        if (keepWidth) {
            // Moving: left 10 with width 5 gives right 10 + 5 - 1 = 14.
            m_right = Sub(Add(x, m_width), T(1));
        } else {
            // Resizing: with right held at 14, moving left to 12 gives width 14 - 12 + 1 = 3. A
            // left past the right edge gives a zero or negative width, because nothing clamps.
            m_width = Add(Sub(m_right, x), T(1));
        }
    }
    virtual void SetLeft(T x) { SetLeftKeep(x, false); }

    virtual void SetTopKeep(T y, bool keepHeight)
    {
        m_top = y;
        if (keepHeight) {
            m_bottom = Sub(Add(y, m_height), T(1));
        } else {
            m_height = Add(Sub(m_bottom, y), T(1));
        }
    }
    virtual void SetTop(T y) { SetTopKeep(y, false); }

    virtual void SetRightKeep(T x, bool keepWidth)
    {
        m_right = x;
        if (keepWidth) {
            // Moving: right 20 with width 5 gives left 20 - 5 + 1 = 16.
            m_left = Add(Sub(x, m_width), T(1));
        } else {
            m_width = Add(Sub(x, m_left), T(1));
        }
    }
    virtual void SetRight(T x) { SetRightKeep(x, false); }

    virtual void SetBottomKeep(T y, bool keepHeight)
    {
        m_bottom = y;
        if (keepHeight) {
            m_top = Add(Sub(y, m_height), T(1));
        } else {
            m_height = Add(Sub(y, m_top), T(1));
        }
    }
    virtual void SetBottom(T y) { SetBottomKeep(y, false); }

    virtual void SetWidth(T w)
    {
        m_width = w;
        // Only the right edge follows the new width; left stays where it is.
        m_right = Sub(Add(m_left, w), T(1));
    }
    virtual void SetHeight(T h)
    {
        m_height = h;
        m_bottom = Sub(Add(m_top, h), T(1));
    }

private:
    // Integer rectangles wrap in two's complement instead of overflowing: nothing clamps,
    // and hostile sizes from scripts must not be undefined behaviour.
    static T Add(T a, T b)
    {
        if constexpr (std::is_integral_v<T>) {
            using U = std::make_unsigned_t<T>;
            // Unsigned addition is defined modulo 2^N, and converting back to the signed type
            // yields the two's-complement wrapped value.
            return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
        } else {
            return a + b;
        }
    }
    static T Sub(T a, T b)
    {
        if constexpr (std::is_integral_v<T>) {
            using U = std::make_unsigned_t<T>;
            return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
        } else {
            return a - b;
        }
    }
    static T Mul(T a, T b)
    {
        if constexpr (std::is_integral_v<T>) {
            using U = std::make_unsigned_t<T>;
            return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
        } else {
            return a * b;
        }
    }

    // All six fields start at zero, so a default rectangle reports right and bottom as 0, not left
    // + width - 1. The relation for an edge holds once a setter has touched it.
    T m_left{};
    T m_top{};
    T m_width{};
    T m_height{};
    T m_right{};
    T m_bottom{};
};

extern template class TRect<std::int32_t>;
extern template class TRect<float>;

}  // namespace solvane
