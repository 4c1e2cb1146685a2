#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/render/ISurface.h"

namespace solvane::demo {

struct Colour {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
};

Colour Mix(const Colour& from, const Colour& to, float t);

// A float RGBA picture that shapes are painted onto with soft one-pixel edges, so the figures
// need no outside art. Shapes are signed distances: negative inside, positive outside.
class DemoCanvas {
public:
    DemoCanvas(int width, int height, const Colour& background);

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Paints every pixel whose colour the function gives (by pixel centre).
    void Shade(const std::function<Colour(float x, float y)>& colour);
    // Paints the area of distance below zero inside the box, anti-aliased over one pixel.
    void Paint(float left, float top, float right, float bottom, const Colour& colour,
               const std::function<float(float x, float y)>& distance);

    void Circle(float cx, float cy, float radius, const Colour& colour);
    void Ellipse(float cx, float cy, float rx, float ry, const Colour& colour);
    void RoundRect(float left, float top, float right, float bottom, float radius, const Colour& colour);
    // A thick line with round ends.
    void Capsule(float x0, float y0, float x1, float y1, float radius, const Colour& colour);
    // A convex polygon of x, y pairs in either winding.
    void Polygon(const std::vector<float>& points, const Colour& colour);

    // Opaque pictures become Xrgb32, the others Argb32 with straight alpha.
    std::shared_ptr<ISurface> ToSurface(bool withAlpha) const;

private:
    void Blend(int x, int y, const Colour& colour, float coverage);

    int m_width;
    int m_height;
    std::vector<float> m_pixels;  // premultiplied r, g, b, a
};

}  // namespace solvane::demo
