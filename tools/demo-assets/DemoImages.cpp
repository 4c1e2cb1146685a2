/*
 * Draws every demo picture in code: the title and two park scenes, two character figures, a
 * message-window frame, a link highlight and a grey transition rule. Each is returned as a surface
 * under the relative path that WriteDemoAssets writes it to. The pictures are built on DemoCanvas
 * by layering shapes in call order, and RoundBoxDistance is shared by the hand-shaded window
 * outline and link highlight. Scenes are converted without alpha and figures and overlays with it,
 * while the rule is written straight into an 8-bit surface.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "demo-assets/DemoAssets.h"
#include "demo-assets/DemoCanvas.h"
#include "media/render/CSurface.h"

namespace solvane::demo {
namespace {

// Float copies of the screen size, used in shape coordinates.
constexpr float W = ScreenWidth;
constexpr float H = ScreenHeight;

// A small fixed generator, so that every build draws the same stars.
struct Random {
    std::uint32_t state;
    // A linear congruential step modulo 2^32. The top 24 bits divided by 2^24 give a value in [0,
    // 1), so seed 13 always yields the same sequence.
    float Next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

// The same rounded-box distance that DemoCanvas::RoundRect uses, as a free function so shading
// code can fill or outline a box.
float RoundBoxDistance(float x, float y, float left, float top, float right, float bottom, float radius)
{
    const float qx = std::abs(x - (left + right) / 2) - ((right - left) / 2 - radius);
    const float qy = std::abs(y - (top + bottom) / 2) - ((bottom - top) / 2 - radius);
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

void VerticalGradient(DemoCanvas& canvas, const Colour& top, const Colour& bottom)
{
    const float height = static_cast<float>(canvas.Height());
    // With pixel centres, t runs from 0.5 / height at the top row to just under 1 at the bottom,
    // so the bottom colour is only nearly reached.
    canvas.Shade([&](float, float y) { return Mix(top, bottom, y / height); });
}

std::shared_ptr<ISurface> DrawTitle()
{
    DemoCanvas canvas(ScreenWidth, ScreenHeight, {0, 0, 0, 1});
    VerticalGradient(canvas, {0.06f, 0.07f, 0.22f}, {0.86f, 0.52f, 0.58f});
    Random random{13};
    // Each star draws three numbers in a fixed order, so changing the count or the order moves
    // every later star. Stars fill the upper 55 percent of the screen, and their alpha fades from
    // 1 at the top to 0.4 at the band's lower edge.
    for (int i = 0; i < 140; ++i) {
        const float x = random.Next() * W;
        const float y = random.Next() * H * 0.55f;
        const float size = 0.8f + random.Next() * 1.6f;
        canvas.Circle(x, y, size, {1, 1, 0.9f, 0.4f + 0.6f * (1 - y / (H * 0.55f))});
    }
    // A large faint circle under a smaller solid one gives the moon a glow.
    canvas.Circle(980, 180, 90, {1.0f, 0.96f, 0.85f, 0.25f});
    canvas.Circle(980, 180, 70, {1.0f, 0.97f, 0.88f});
    // The hills reach past the bottom edge, and Paint clips them to the canvas.
    canvas.Ellipse(260, 760, 620, 200, {0.28f, 0.16f, 0.32f});
    canvas.Ellipse(1020, 780, 560, 220, {0.20f, 0.11f, 0.26f});
    canvas.Ellipse(640, 820, 900, 200, {0.12f, 0.07f, 0.17f});
    // A band behind the title text and the start link.
    canvas.RoundRect(340, 220, 940, 420, 28, {1, 1, 1, 0.12f});
    // The scene is opaque, so its alpha byte is written as 255.
    return canvas.ToSurface(false);
}

struct ParkPalette {
    Colour skyTop, skyBottom, hills, ground, path, leaves, trunk, wood, cloud;
};

std::shared_ptr<ISurface> DrawPark(const ParkPalette& p)
{
    DemoCanvas canvas(ScreenWidth, ScreenHeight, {0, 0, 0, 1});
    VerticalGradient(canvas, p.skyTop, p.skyBottom);
    // Each entry is {x, y, scale}, and each cloud is two ellipses: a wide base and a smaller puff
    // above it and to its right.
    for (const auto& c : {std::array<float, 3>{220, 120, 1.0f}, {700, 90, 0.8f}, {1100, 150, 1.2f}}) {
        canvas.Ellipse(c[0], c[1], 90 * c[2], 26 * c[2], p.cloud);
        canvas.Ellipse(c[0] + 50 * c[2], c[1] - 18 * c[2], 60 * c[2], 30 * c[2], p.cloud);
    }
    canvas.Ellipse(300, 520, 520, 130, p.hills);
    canvas.Ellipse(1000, 530, 480, 150, Mix(p.hills, p.ground, 0.3f));
    // The ground extends 20 pixels past the left, right and bottom edges, so its soft edge falls
    // off the canvas and only the horizon at 470 shows a ramp.
    canvas.RoundRect(-20, 470, W + 20, H + 20, 0, p.ground);
    // The path is a trapezoid, narrow at the horizon and wide at the bottom, drawn over the
    // ground.
    canvas.Polygon({560, 470, 720, 470, 1000, H, 300, H}, p.path);
    // Tree.
    canvas.RoundRect(170, 300, 215, 560, 10, p.trunk);
    // The leaves are drawn after the trunk, so they cover its top.
    canvas.Circle(190, 250, 110, p.leaves);
    canvas.Circle(110, 320, 80, Mix(p.leaves, {0, 0, 0}, 0.1f));
    canvas.Circle(280, 310, 85, Mix(p.leaves, {1, 1, 1}, 0.08f));
    // Bench.
    canvas.RoundRect(900, 520, 1160, 545, 6, p.wood);
    canvas.RoundRect(900, 480, 1160, 500, 6, p.wood);
    // The legs use the wood colour darkened by 30 percent.
    canvas.RoundRect(915, 545, 930, 600, 4, Mix(p.wood, {0, 0, 0}, 0.3f));
    canvas.RoundRect(1130, 545, 1145, 600, 4, Mix(p.wood, {0, 0, 0}, 0.3f));
    return canvas.ToSurface(false);
}

struct Figure {
    Colour skin, hair, clothes, accent, eyes;
    bool longHair;
};

std::shared_ptr<ISurface> DrawCharacter(const Figure& f)
{
    constexpr int width = 420;
    constexpr int height = 640;
    // The background is transparent because the figure is drawn over scenes.
    DemoCanvas canvas(width, height, {0, 0, 0, 0});
    const float cx = width / 2.0f;
    if (f.longHair) {
        // Long hair is drawn first, so the body and face are painted over it.
        canvas.RoundRect(cx - 110, 90, cx + 110, 360, 90, f.hair);
    }
    // Body: a dress flaring down to the bottom edge, arms at the sides.
    canvas.Polygon({cx, 200, cx - 170, height + 10, cx + 170, height + 10}, f.clothes);
    // The dress triangle drawn just before reaches 10 pixels below the canvas, so its hem has no
    // visible fringe. The torso and arms then cover its top.
    canvas.RoundRect(cx - 80, 230, cx + 80, 420, 40, f.clothes);
    canvas.Capsule(cx - 85, 260, cx - 120, 470, 22, f.clothes);
    canvas.Capsule(cx + 85, 260, cx + 120, 470, 22, f.clothes);
    // The hands sit at the lower ends of the arm capsules.
    canvas.Circle(cx - 121, 480, 18, f.skin);
    canvas.Circle(cx + 121, 480, 18, f.skin);
    canvas.Polygon({cx - 40, 235, cx + 40, 235, cx, 300}, f.accent);
    canvas.RoundRect(cx - 22, 180, cx + 22, 245, 10, f.skin);
    // Head.
    canvas.Ellipse(cx, 150, 88, 98, f.skin);
    // The hair cap and side locks are drawn over the face ellipse, and the eyes, highlights,
    // cheeks and mouth go on top of them.
    canvas.Ellipse(cx, 88, 100, 54, f.hair);
    canvas.Ellipse(cx - 70, 130, 30, 60, f.hair);
    canvas.Ellipse(cx + 70, 130, 30, 60, f.hair);
    canvas.Ellipse(cx - 32, 160, 11, 16, f.eyes);
    canvas.Ellipse(cx + 32, 160, 11, 16, f.eyes);
    canvas.Circle(cx - 28, 154, 4, {1, 1, 1});
    canvas.Circle(cx + 36, 154, 4, {1, 1, 1});
    // Cheeks use alpha 0.35, so the skin shows through.
    canvas.Ellipse(cx - 52, 190, 14, 7, {1.0f, 0.5f, 0.5f, 0.35f});
    canvas.Ellipse(cx + 52, 190, 14, 7, {1.0f, 0.5f, 0.5f, 0.35f});
    canvas.Capsule(cx - 12, 206, cx + 12, 206, 3, {0.6f, 0.25f, 0.25f});
    // Short-haired figures get the clip last, above the hair.
    if (!f.longHair) {
        canvas.Capsule(cx + 80, 70, cx + 130, 30, 12, f.accent);  // hair clip
    }
    return canvas.ToSurface(true);
}

std::shared_ptr<ISurface> DrawMessageWindow()
{
    constexpr float width = 1200;
    constexpr float height = 236;
    constexpr float boxTop = 36;  // the name plate stands above the box, clear of the text
    DemoCanvas canvas(static_cast<int>(width), static_cast<int>(height), {0, 0, 0, 0});
    // The panel starts at boxTop, which leaves the strip above free for the name plate.
    canvas.RoundRect(2, boxTop + 2, width - 2, height - 2, 22, {0.05f, 0.07f, 0.16f, 0.78f});
    // Taking abs of the distance to a box inset by 6 pixels, minus 1.5, gives a value that is
    // negative within 1.5 pixels on either side of that box's edge. The result is a 3-pixel
    // outline ring.
    canvas.Paint(0, boxTop, width, height, {1, 1, 1, 0.9f}, [=](float x, float y) {
        return std::abs(RoundBoxDistance(x, y, 6, boxTop + 6, width - 6, height - 6, 18)) - 1.5f;
    });
    // The name plate at the top left, across the box's upper edge.
    canvas.RoundRect(24, 2, 260, 48, 12, {0.35f, 0.45f, 0.75f, 0.92f});
    return canvas.ToSurface(true);
}

std::shared_ptr<ISurface> DrawLinkHighlight()
{
    constexpr float width = 480;
    constexpr float height = 56;
    DemoCanvas canvas(static_cast<int>(width), static_cast<int>(height), {0, 0, 0, 0});
    // Coverage follows Paint's rule of 0.5 minus distance. Radius 27 is half the inset height, so
    // the ends are semicircles. Alpha falls from 0.7 at the horizontal centre to 0.25 at the ends;
    // at x = 120, fade is 0.5 and alpha is 0.475.
    canvas.Shade([=](float x, float y) {
        const float inside = std::clamp(0.5f - RoundBoxDistance(x, y, 1, 1, width - 1, height - 1, 27), 0.0f, 1.0f);
        const float fade = 1.0f - std::abs(x - width / 2) / (width / 2);
        return Colour{1.0f, 0.95f, 0.75f, inside * (0.25f + 0.45f * fade)};
    });
    return canvas.ToSurface(true);
}

// Gray rule: dark pixels change first. A diagonal sweep broken into slanted blinds.
std::shared_ptr<ISurface> DrawRule()
{
    auto surface = std::make_shared<CSurface>();
    // Alpha8 stores one byte per pixel, written directly without a DemoCanvas. If Create fails, a
    // null surface is returned and reported by WriteDemoAssets.
    if (surface->Create(ScreenWidth, ScreenHeight, Alpha8, 0)) {
        return nullptr;
    }
    surface->Lock();
    for (int y = 0; y < ScreenHeight; ++y) {
        std::uint8_t* row = surface->GetRow(y);
        for (int x = 0; x < ScreenWidth; ++x) {
            // diagonal runs from 0 at the top-left to nearly 1 at the bottom-right along x + 0.6y,
            // and blind is a sawtooth of period 96 in the same direction. At x = 48, y = 0:
            // diagonal ≈ 0.028 and blind = 0.5, so value ≈ 0.0196 + 0.15 ≈ 0.17, stored as 43.
            const float diagonal = (x + 0.6f * y) / (W + 0.6f * H);
            const float blind = std::fmod(x + 0.6f * y, 96.0f) / 96.0f;
            const float value = std::clamp(0.7f * diagonal + 0.3f * blind, 0.0f, 1.0f);
            row[x] = static_cast<std::uint8_t>(std::lround(value * 255.0f));
        }
    }
    return surface;
}

}  // namespace

std::vector<DemoImage> DrawDemoImages()
{
    const ParkPalette day{{0.38f, 0.62f, 0.92f}, {0.80f, 0.90f, 0.98f}, {0.45f, 0.68f, 0.45f},
                          {0.52f, 0.76f, 0.42f}, {0.86f, 0.78f, 0.60f}, {0.25f, 0.55f, 0.30f},
                          {0.45f, 0.30f, 0.18f}, {0.62f, 0.42f, 0.25f}, {1, 1, 1, 0.9f}};
    const ParkPalette evening{{0.25f, 0.18f, 0.42f}, {0.98f, 0.62f, 0.38f}, {0.38f, 0.30f, 0.40f},
                              {0.36f, 0.40f, 0.30f}, {0.70f, 0.55f, 0.45f}, {0.20f, 0.32f, 0.25f},
                              {0.32f, 0.20f, 0.14f}, {0.48f, 0.30f, 0.20f}, {1.0f, 0.80f, 0.70f, 0.8f}};
    const Figure aoi{{1.0f, 0.87f, 0.76f}, {0.20f, 0.22f, 0.45f}, {0.35f, 0.55f, 0.85f},
                     {0.95f, 0.95f, 1.0f}, {0.15f, 0.20f, 0.45f}, true};
    const Figure ren{{0.98f, 0.84f, 0.72f}, {0.55f, 0.30f, 0.18f}, {0.85f, 0.45f, 0.40f},
                     {1.0f, 0.85f, 0.30f},  {0.30f, 0.18f, 0.10f}, false};
    // A null surface from any drawing function is passed on as it is, and WriteDemoAssets reports
    // it by name.
    return {
        {"image/title.png", DrawTitle()},
        {"image/bg_day.png", DrawPark(day)},
        {"image/bg_evening.png", DrawPark(evening)},
        {"image/chara_aoi.png", DrawCharacter(aoi)},
        {"image/chara_ren.png", DrawCharacter(ren)},
        {"image/window.png", DrawMessageWindow()},
        {"image/link_hover.png", DrawLinkHighlight()},
        {"image/rule_blinds.png", DrawRule()},
    };
}

}  // namespace solvane::demo
