/*
 * Holds a 2D affine transform as a 2x2 linear part plus a translation. Translate, Scale and Rotate
 * each apply their step in the matrix's local space, before the existing transform. Every
 * operation then snaps near-zero entries to exactly 0. RectOutline turns a rectangle into a closed
 * polygon through such a matrix.
 */
#include "display/CMatrix2D.h"

#include <cmath>
#include <initializer_list>

namespace solvane {

void CMatrix2D::Translate(float x, float y)
{
    // The offset goes through the linear part, so it is in local units: after Scale(2,2),
    // Translate(3,0) moves tx by 6.
    m_tx += m_m00 * x + m_m01 * y;
    m_ty += m_m10 * x + m_m11 * y;
    SnapToZero();
}

void CMatrix2D::Scale(float sx, float sy)
{
    m_m00 *= sx;
    m_m10 *= sx;
    m_m01 *= sy;
    m_m11 *= sy;
    SnapToZero();
}

void CMatrix2D::Rotate(float degrees)
{
    // Degrees are converted to radians; cos and sin are taken in double precision.
    const float theta = (degrees / 180.0f) * 3.1415927f;
    const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
    const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
    const float m00 = m_m00 * c + m_m01 * s;
    const float m01 = m_m01 * c - m_m00 * s;
    const float m10 = m_m10 * c + m_m11 * s;
    const float m11 = m_m11 * c - m_m10 * s;
    m_m00 = m00;
    m_m01 = m01;
    m_m10 = m10;
    m_m11 = m11;
    SnapToZero();
}

CMatrix2D CMatrix2D::Inverse() const
{
    CMatrix2D result(*this);
    const float det = m_m11 * m_m00 - m_m10 * m_m01;
    // A singular matrix has no inverse and is returned unchanged.
    if (det == 0.0f) {
        return result;
    }
    const float inv = 1.0f / det;
    result.m_m00 = m_m11 * inv;
    result.m_m01 = -m_m01 * inv;
    result.m_m10 = -m_m10 * inv;
    result.m_m11 = m_m00 * inv;
    // Example: m00=2, m11=1, tx=4 gives det 2 and result tx (0 - 1*4)*0.5 = -2, so x' = 2x+4
    // inverts to x = 0.5x' - 2.
    result.m_tx = (m_m01 * m_ty - m_m11 * m_tx) * inv;
    result.m_ty = (m_m10 * m_tx - m_m00 * m_ty) * inv;
    result.SnapToZero();
    return result;
}

void CMatrix2D::Transform(float x, float y, float& outX, float& outY) const
{
    outX = m_m00 * x + m_m01 * y + m_tx;
    outY = m_m10 * x + m_m11 * y + m_ty;
}

float CMatrix2D::Entry(int index) const
{
    // The order is row by row: m00, m01, tx, m10, m11, ty. Any index other than 0 to 4 returns ty.
    switch (index) {
    case 0: return m_m00;
    case 1: return m_m01;
    case 2: return m_tx;
    case 3: return m_m10;
    case 4: return m_m11;
    default: return m_ty;
    }
}

bool CMatrix2D::operator==(const CMatrix2D& other) const
{
    // Compares exactly, with no tolerance beyond what SnapToZero has already done.
    return m_m00 == other.m_m00 && m_m01 == other.m_m01 && m_tx == other.m_tx && m_m10 == other.m_m10 &&
           m_m11 == other.m_m11 && m_ty == other.m_ty;
}

void CMatrix2D::SnapToZero()
{
    for (float* entry : {&m_m00, &m_m01, &m_tx, &m_m10, &m_m11, &m_ty}) {
        if (std::fabs(*entry) < kSnapThreshold) {
            *entry = 0.0f;
        }
    }
}

OutlinePolygon RectOutline(const CMatrix2D& matrix, const TRect<float>& rect)
{
    // The first corner is repeated at the end so that the outline is closed.
    const float corners[5][2] = {
        {rect.GetLeft(), rect.GetTop()},    {rect.GetRight(), rect.GetTop()}, {rect.GetRight(), rect.GetBottom()},
        {rect.GetLeft(), rect.GetBottom()}, {rect.GetLeft(), rect.GetTop()},
    };
    OutlinePolygon polygon;
    for (const auto& corner : corners) {
        float x = 0.0f;
        float y = 0.0f;
        matrix.Transform(corner[0], corner[1], x, y);
        polygon.outer().push_back(TPoint<float>(x, y));
    }
    return polygon;
}

}  // namespace solvane
