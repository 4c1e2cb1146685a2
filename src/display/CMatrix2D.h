#pragma once

#include "base/TRect.h"
#include "display/OutlinePolygon.h"

namespace solvane {

// 2D affine transform (m00, m01, tx; m10, m11, ty) in single precision. Composing operations
// post-multiply, so the last one applied is the first a point passes through; each ends by
// snapping entries below the single-precision epsilon to exactly zero.
class CMatrix2D {
public:
    static constexpr float kSnapThreshold = 1.1920929e-7f;

    CMatrix2D() = default;
    CMatrix2D(float m00, float m01, float tx, float m10, float m11, float ty)
        : m_m00(m00), m_m01(m01), m_tx(tx), m_m10(m10), m_m11(m11), m_ty(ty)
    {
    }
    CMatrix2D(const CMatrix2D&) = default;
    CMatrix2D& operator=(const CMatrix2D&) = default;
    virtual ~CMatrix2D() = default;

    void Translate(float x, float y);
    void Scale(float sx, float sy);
    void Rotate(float degrees);

    // The inverse; a singular matrix is its own inverse.
    CMatrix2D Inverse() const;

    // Maps the point (x, y); no snapping.
    void Transform(float x, float y, float& outX, float& outY) const;

    float M00() const { return m_m00; }
    float M01() const { return m_m01; }
    float Tx() const { return m_tx; }
    float M10() const { return m_m10; }
    float M11() const { return m_m11; }
    float Ty() const { return m_ty; }

    // The six entries in the order m00, m01, tx, m10, m11, ty.
    float Entry(int index) const;

    bool operator==(const CMatrix2D& other) const;

private:
    void SnapToZero();

    float m_m00 = 1.0f;
    float m_m01 = 0.0f;
    float m_tx = 0.0f;
    float m_m10 = 0.0f;
    float m_m11 = 1.0f;
    float m_ty = 0.0f;
};

// The outline of rect under the matrix: the corners (left, top), (right, top), (right, bottom),
// (left, bottom) and (left, top) again, each transformed. Right and bottom are inclusive, so an
// outline w pixels wide spans w - 1 units.
OutlinePolygon RectOutline(const CMatrix2D& matrix, const TRect<float>& rect);

}  // namespace solvane
