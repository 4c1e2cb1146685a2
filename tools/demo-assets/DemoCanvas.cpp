/*
 * Rasterises soft-edged shapes into a float buffer of premultiplied RGBA and converts the result
 * to a CSurface. Each shape method builds a signed-distance function and hands it, with a bounding
 * box, to Paint. Paint turns distance into pixel coverage and calls Blend, while Shade blends a
 * colour computed at each pixel centre across the whole canvas. Blend composites straight-alpha
 * input over the premultiplied pixels, and ToSurface undoes the premultiplication when it writes
 * bytes. Shapes drawn later cover earlier ones, so the order of calls sets the layering.
 */
#include "demo-assets/DemoCanvas.h"

#include <algorithm>
#include <cmath>

#include "media/render/CSurface.h"

namespace solvane::demo {

// t is clamped, so 0 gives from, 1 gives to, and values beyond either end stay there. All four
// channels, alpha included, are mixed linearly.
Colour Mix(const Colour& from, const Colour& to, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
            from.a + (to.a - from.a) * t};
}

DemoCanvas::DemoCanvas(int width, int height, const Colour& background)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height * 4)
{
    // The background is stored premultiplied: {1, 0, 0, 0.5} becomes 0.5, 0, 0, 0.5.
    for (std::size_t i = 0; i < m_pixels.size(); i += 4) {
        m_pixels[i] = background.r * background.a;
        m_pixels[i + 1] = background.g * background.a;
        m_pixels[i + 2] = background.b * background.a;
        m_pixels[i + 3] = background.a;
    }
}

// Composites one pixel with the over operator in premultiplied form. The incoming colour is
// straight, so its rgb is scaled by a = alpha times coverage and the pixel keeps 1 - a of its old
// value. Zero coverage returns early and leaves the pixel unchanged. There is no bounds check, so
// callers keep x and y inside the canvas, as Shade and Paint do through their loop limits.
void DemoCanvas::Blend(int x, int y, const Colour& colour, float coverage)
{
    const float a = std::clamp(colour.a * coverage, 0.0f, 1.0f);
    if (a <= 0.0f) {
        return;
    }
    float* p = &m_pixels[(static_cast<std::size_t>(y) * m_width + x) * 4];
    p[0] = colour.r * a + p[0] * (1 - a);
    p[1] = colour.g * a + p[1] * (1 - a);
    p[2] = colour.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
}

void DemoCanvas::Shade(const std::function<Colour(float x, float y)>& colour)
{
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            Blend(x, y, colour(x + 0.5f, y + 0.5f), 1.0f);
        }
    }
}

void DemoCanvas::Paint(float left, float top, float right, float bottom, const Colour& colour,
                       const std::function<float(float x, float y)>& distance)
{
    // The box is widened by one pixel on each side so the soft fringe is not cut, then clamped to
    // the canvas. A shape that lies partly off the canvas is drawn only where it overlaps it.
    const int x0 = std::max(0, static_cast<int>(std::floor(left)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(top)) - 1);
    const int x1 = std::min(m_width, static_cast<int>(std::ceil(right)) + 1);
    const int y1 = std::min(m_height, static_cast<int>(std::ceil(bottom)) + 1);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float d = distance(x + 0.5f, y + 0.5f);
            // Coverage is 0.5 minus the distance at the pixel centre. A distance of -0.5 or less
            // gives full cover, 0 (on the edge) gives half, and 0.5 or more gives none, which
            // makes a one-pixel ramp.
            Blend(x, y, colour, std::clamp(0.5f - d, 0.0f, 1.0f));
        }
    }
}

void DemoCanvas::Circle(float cx, float cy, float radius, const Colour& colour)
{
    Paint(cx - radius, cy - radius, cx + radius, cy + radius, colour,
          [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; });
}

void DemoCanvas::Ellipse(float cx, float cy, float rx, float ry, const Colour& colour)
{
    // Scaled circle distance: close enough to the true one for soft edges.
    const float scale = std::min(rx, ry);
    // Dividing by the radii turns the ellipse into a unit circle, and multiplying by the smaller
    // radius returns to pixels. The result is exact along the shorter axis; along the longer axis
    // the edge ramp is stretched by the ratio of the radii.
    Paint(cx - rx, cy - ry, cx + rx, cy + ry, colour,
          [=](float x, float y) { return (std::hypot((x - cx) / rx, (y - cy) / ry) - 1.0f) * scale; });
}

void DemoCanvas::RoundRect(float left, float top, float right, float bottom, float radius, const Colour& colour)
{
    const float cx = (left + right) / 2;
    const float cy = (top + bottom) / 2;
    // hx and hy are the half sizes of the inner rectangle whose corners are the centres of the
    // rounding arcs. The distance to that rectangle minus radius gives the rounded box.
    const float hx = (right - left) / 2 - radius;
    const float hy = (bottom - top) / 2 - radius;
    Paint(left, top, right, bottom, colour, [=](float x, float y) {
        const float qx = std::abs(x - cx) - hx;
        const float qy = std::abs(y - cy) - hy;
        // Outside the inner rectangle, the distance to its nearest point counts. Inside, the
        // larger of qx and qy is negative and gives the distance to the nearest side. For example,
        // at the centre of a 100 by 60 box with radius 10, qx = -40 and qy = -20, so the distance
        // is -20 - 10 = -30.
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return outside + std::min(std::max(qx, qy), 0.0f) - radius;
    });
}

void DemoCanvas::Capsule(float x0, float y0, float x1, float y1, float radius, const Colour& colour)
{
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    // The floor keeps the projection from dividing by zero when both ends coincide, which turns
    // the capsule into a circle of the given radius.
    const float length2 = std::max(dx * dx + dy * dy, 1e-6f);
    Paint(std::min(x0, x1) - radius, std::min(y0, y1) - radius, std::max(x0, x1) + radius, std::max(y0, y1) + radius,
          colour, [=](float x, float y) {
              // t projects the pixel onto the segment and is clamped to its ends. Beyond an end,
              // the distance is measured to that end point, which gives the round caps.
              const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0f, 1.0f);
              return std::hypot(x - x0 - dx * t, y - y0 - dy * t) - radius;
          });
}

void DemoCanvas::Polygon(const std::vector<float>& points, const Colour& colour)
{
    // Fewer than three whole x, y pairs draw nothing, and an odd trailing value is ignored.
    const std::size_t count = points.size() / 2;
    if (count < 3) {
        return;
    }
    float area = 0;
    float left = points[0], right = points[0], top = points[1], bottom = points[1];
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = (i + 1) % count;
        // The shoelace sum gives twice the signed area, whose sign records the winding direction.
        area += points[i * 2] * points[j * 2 + 1] - points[j * 2] * points[i * 2 + 1];
        left = std::min(left, points[i * 2]);
        right = std::max(right, points[i * 2]);
        top = std::min(top, points[i * 2 + 1]);
        bottom = std::max(bottom, points[i * 2 + 1]);
    }
    // sign makes each edge distance negative on the inner side, whichever way the points wind.
    const float sign = area < 0 ? -1.0f : 1.0f;
    // Inside a convex polygon the distance is the largest signed distance to its edge lines.
    Paint(left, top, right, bottom, colour, [&points, count, sign](float x, float y) {
        // Points is captured by reference; that holds because Paint calls the function before
        // Polygon returns.
        float distance = -1e9f;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t j = (i + 1) % count;
            const float ax = points[i * 2], ay = points[i * 2 + 1];
            const float bx = points[j * 2], by = points[j * 2 + 1];
            // The length floor guards against a repeated point, whose zero-length edge would
            // otherwise divide by zero.
            const float length = std::max(std::hypot(bx - ax, by - ay), 1e-6f);
            distance = std::max(distance, -sign * ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / length);
        }
        return distance;
    });
}

// A failed Create returns null. Each pixel is written as four bytes in the order b, g, r, alpha,
// from unpremultiplied values, with alpha 255 when withAlpha is false. For example, a stored
// {0.25, 0.1, 0, 0.5} gives r 0.5 → 128 and g 0.2 → 51.
std::shared_ptr<ISurface> DemoCanvas::ToSurface(bool withAlpha) const
{
    auto surface = std::make_shared<CSurface>();
    if (surface->Create(m_width, m_height, withAlpha ? Argb32 : Xrgb32, 0)) {
        return nullptr;
    }
    surface->Lock();
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* row = surface->GetRow(y);
        for (int x = 0; x < m_width; ++x) {
            const float* p = &m_pixels[(static_cast<std::size_t>(y) * m_width + x) * 4];
            const float a = withAlpha ? p[3] : 1.0f;
            // A fully transparent pixel has no colour to recover, so its colour bytes are written
            // as zero.
            const float unpremultiply = p[3] > 0 ? 1.0f / p[3] : 0.0f;
            row[x * 4] = byte(p[2] * unpremultiply);
            row[x * 4 + 1] = byte(p[1] * unpremultiply);
            row[x * 4 + 2] = byte(p[0] * unpremultiply);
            row[x * 4 + 3] = byte(a);
        }
    }
    return surface;
}

}  // namespace solvane::demo
