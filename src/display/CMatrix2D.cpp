#include "display/CMatrix2D.h"

#include <cmath>
#include <initializer_list>

namespace solvane {

void CMatrix2D::Translate(float x, float y)
{
    tx_ += m00_ * x + m01_ * y;
    ty_ += m10_ * x + m11_ * y;
    SnapToZero();
}

void CMatrix2D::Scale(float sx, float sy)
{
    m00_ *= sx;
    m10_ *= sx;
    m01_ *= sy;
    m11_ *= sy;
    SnapToZero();
}

void CMatrix2D::Rotate(float degrees)
{
    const float theta = (degrees / 180.0f) * 3.1415927f;
    const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
    const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
    const float m00 = m00_ * c + m01_ * s;
    const float m01 = m01_ * c - m00_ * s;
    const float m10 = m10_ * c + m11_ * s;
    const float m11 = m11_ * c - m10_ * s;
    m00_ = m00;
    m01_ = m01;
    m10_ = m10;
    m11_ = m11;
    SnapToZero();
}

CMatrix2D CMatrix2D::Inverse() const
{
    CMatrix2D result(*this);
    const float det = m11_ * m00_ - m10_ * m01_;
    if (det == 0.0f) {
        return result;
    }
    const float inv = 1.0f / det;
    result.m00_ = m11_ * inv;
    result.m01_ = -m01_ * inv;
    result.m10_ = -m10_ * inv;
    result.m11_ = m00_ * inv;
    result.tx_ = (m01_ * ty_ - m11_ * tx_) * inv;
    result.ty_ = (m10_ * tx_ - m00_ * ty_) * inv;
    result.SnapToZero();
    return result;
}

void CMatrix2D::Transform(float x, float y, float& outX, float& outY) const
{
    outX = m00_ * x + m01_ * y + tx_;
    outY = m10_ * x + m11_ * y + ty_;
}

float CMatrix2D::Entry(int index) const
{
    switch (index) {
    case 0: return m00_;
    case 1: return m01_;
    case 2: return tx_;
    case 3: return m10_;
    case 4: return m11_;
    default: return ty_;
    }
}

bool CMatrix2D::operator==(const CMatrix2D& other) const
{
    return m00_ == other.m00_ && m01_ == other.m01_ && tx_ == other.tx_ && m10_ == other.m10_ &&
           m11_ == other.m11_ && ty_ == other.ty_;
}

void CMatrix2D::SnapToZero()
{
    for (float* entry : {&m00_, &m01_, &tx_, &m10_, &m11_, &ty_}) {
        if (std::fabs(*entry) < kSnapThreshold) {
            *entry = 0.0f;
        }
    }
}

OutlinePolygon RectOutline(const CMatrix2D& matrix, const TRect<float>& rect)
{
    const float corners[5][2] = {
        {rect.GetLeft(), rect.GetTop()},     {rect.GetRight(), rect.GetTop()}, {rect.GetRight(), rect.GetBottom()},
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
