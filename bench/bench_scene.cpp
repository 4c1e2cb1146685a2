// A running scene through the whole engine with the software renderer at 1280 x 720: a
// background and 49 sprites with alpha, 50 tweens started by lytween tags and looping without
// end (moves and fades; or with every fifth sprite scaling and every fifth turning, which
// resamples those sprites in every frame), one engine update and one draw per frame. Goal: under
// 4 ms a frame on one core. The resampled part alone (twenty sprites scaled or turned anew in each
// frame, drawn onto the background) is measured beside pixman's bilinear OVER of the same sprites.
#include "BenchGame.h"

#include "display/CLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "media/render/CGdiRenderer.h"
#include "media/render/CSurface.h"
#include "media/render/IGraphicsRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<pixman.h>)
#include <pixman.h>
#endif

namespace {

using namespace solvane;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSprites = 49;
constexpr int kSpriteSize = 160;

// The game's clock, read through the lambda given to BenchGame. It starts at 1000 and each
// measured frame adds 16. Nothing resets it between benchmarks, so the second TweenedScene starts
// where the first left off.
std::uint32_t g_now = 1000;

// A game of one stop at the benchmark's screen size; the scene is built from C++ and by tags.
class SceneGame {
public:
    // The screen size is written to the dynamic variables here, before Boot is called.
    SceneGame() : m_game("scene", [] { return g_now; })
    {
        m_game.Write("first.iet", "[stop]\n");
        CDynamicVariables::Instance().SetInt("ini.Width", kWidth);
        CDynamicVariables::Instance().SetInt("ini.Height", kHeight);
    }
    // Members are destroyed in reverse order, which would destroy m_game before engine. Resetting
    // engine first makes the engine go while its game folder still exists.
    ~SceneGame() { engine.reset(); }
    SceneGame(const SceneGame&) = delete;
    SceneGame& operator=(const SceneGame&) = delete;

    // Returns Boot's result unchanged. Callers treat true as failure.
    bool Boot()
    {
        engine = bench::BenchGame::MakeEngine();
        return engine->Boot(false);
    }

    // Fills a new surface from the pixel callback, pads its edges, and puts it in a content layer
    // anchored at its centre (80, 80 for a 160-pixel sprite). That layer is wrapped in a
    // CSolvaneLayer and set on the stage's root layer under id.
    std::shared_ptr<CSolvaneLayer> AddLayer(const std::string& id, int width, int height, std::int32_t format,
                                            std::uint32_t (*pixel)(int, int))
    {
        CStage& stage = *engine->GetStage();
        auto surface = std::make_shared<CSurface>();
        surface->Create(width, height, format, 0);
        surface->Lock();
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(surface->GetRow(y));
            for (int x = 0; x < width; ++x) {
                row[x] = pixel(x, y);
            }
        }
        surface->PadEdges();
        auto content = stage.GetRenderer()->CreateLayer();
        content->SetSurface(surface);
        content->SetAnchorX(width * 0.5f);
        content->SetAnchorY(height * 0.5f);
        auto layer = std::make_shared<CSolvaneLayer>(stage.GetRenderer(), content, nullptr);
        stage.GetRootLayer()->SetLayer(id, layer);
        return layer;
    }

    // Runs a tag from C++ as if a script line had issued it: a CScriptBlock carrying the name and
    // attributes goes straight to DispatchTag, with no scenario file involved.
    void Tag(const std::string& name, const AttributeMap& attributes)
    {
        CScriptBlock block(name);
        block.attributes = attributes;
        engine->DispatchTag(block, false);
    }

    std::shared_ptr<CSolvane> engine;

private:
    bench::BenchGame m_game;
};

// Always opaque, with red (x + y), green y and blue x, each taken mod 256. At (300, 10) the pixel
// is red 54, green 10, blue 44.
std::uint32_t BackgroundPixel(int x, int y)
{
    return 0xFF000000u | static_cast<std::uint32_t>((x + y) & 255) << 16 | static_cast<std::uint32_t>(y & 255) << 8 |
           static_cast<std::uint32_t>(x & 255);
}

// A disc, opaque inside with a soft edge, clear outside.
std::uint32_t SpritePixel(int x, int y)
{
    const float r = kSpriteSize * 0.5f;
    const float dx = (static_cast<float>(x) - r) / r;
    const float dy = (static_cast<float>(y) - r) / r;
    const float d = (1.0f - (dx * dx + dy * dy)) * 8.0f;
    const std::uint32_t alpha = d <= 0.0f ? 0u : d >= 1.0f ? 255u : static_cast<std::uint32_t>(d * 255.0f);
    return alpha << 24 | static_cast<std::uint32_t>(x & 255) << 16 | 0x4000u | static_cast<std::uint32_t>(y & 255);
}

// The tweened properties, one per tween in turn.
const std::vector<std::string> kMovesAndFades = {"left", "top", "alpha"};
// Tween i animates params[i % size], so with these five names sprites 3, 8, 13 and so on get
// xscale, and sprites 4, 9, 14 and so on get rotate.
const std::vector<std::string> kWithScalesAndTurns = {"left", "top", "alpha", "xscale", "rotate"};

void TweenedScene(benchmark::State& state, const std::vector<std::string>& params)
{
    SceneGame game;
    if (game.Boot()) {
        state.SkipWithError("boot failed");
        return;
    }
    game.AddLayer("bg", kWidth, kHeight, Xrgb32, BackgroundPixel);
    for (int i = 0; i < kSprites; ++i) {
        auto sprite = game.AddLayer("s" + std::to_string(i), kSpriteSize, kSpriteSize, Argb32, SpritePixel);
        sprite->SetLeft(static_cast<float>((i % 10) * 120));
        sprite->SetTop(static_cast<float>((i / 10) * 130));
    }
    game.Tag("flip", {});

    // Every tween runs for ever.
    for (int i = 0; i < 50; ++i) {
        // There are 50 tweens but only 49 sprites. Tween 49 wraps round to s0 and always animates
        // top, so s0 carries two tweens.
        const std::string id = "s" + std::to_string(i % kSprites);
        const std::string param = i < kSprites ? params[static_cast<std::size_t>(i) % params.size()] : "top";
        const int column = (i % 10) * 120;
        const int row = (i / 10) * 130;
        // Durations differ by 37 ms per tween (1500 for i = 0, 3313 for i = 49), so no two tweens
        // turn at the same frame.
        AttributeMap tween{{"id", id}, {"param", param}, {"time", std::to_string(1500 + 37 * i)}, {"yoyo", "-1"}};
        // left moves 200 pixels right from the sprite's column and top moves 150 down from its
        // row. alpha fades from 255 to 40, xscale goes from 100 to 60, and rotate goes through a
        // whole turn.
        if (param == "left") {
            tween["from"] = std::to_string(column);
            tween["to"] = std::to_string(column + 200);
        } else if (param == "top") {
            tween["from"] = std::to_string(row);
            tween["to"] = std::to_string(row + 150);
        } else if (param == "alpha") {
            tween["from"] = "255";
            tween["to"] = "40";
        } else if (param == "xscale") {
            tween["from"] = "100";
            tween["to"] = "60";
        } else {
            tween["from"] = "0";
            tween["to"] = "360";
        }
        game.Tag("lytween", tween);
    }
    // One update and render before the check let the tags take effect. The count then sums
    // GetTweenIds over every CSolvaneLayer among the root's fore children; children of other types
    // add nothing.
    game.engine->Update(g_now);
    game.engine->Render();
    std::size_t tweened = 0;
    for (const auto& [name, layer] : game.engine->GetStage()->GetRootLayer()->GetForeChildren()) {
        if (const auto sprite = std::dynamic_pointer_cast<CSolvaneLayer>(layer)) {
            tweened += sprite->GetTweenIds().size();
        }
    }
    // All 50 must be registered, s0's two included, or the frames below would measure a still
    // scene.
    if (tweened != 50) {
        state.SkipWithError("the tweens did not start");
        return;
    }

    for (auto _ : state) {
        // Each frame advances the clock 16 ms before its single engine update and draw.
        g_now += 16;
        game.engine->Update(g_now);
        game.engine->Render();
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(TweenedScene, MovesAndFades, kMovesAndFades)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TweenedScene, WithScalesAndTurns, kWithScalesAndTurns)->Unit(benchmark::kMillisecond);

// Twenty sprites, every other one turned (one degree more each frame) and the others scaled across
// (from 0.6 to 1.0 and back), placed over the 1280 x 720 screen.
constexpr int kResampled = 20;

struct SpritePose {
    float left, top, degrees, xscale;
};

// The sprites sit in a 5-wide grid: columns 250 apart starting at 20, rows 170 apart starting at
// 10. Even sprites turn to (frame + 17 * sprite) mod 360 degrees at scale 1. Odd sprites stay
// unturned, with xscale 0.6 + 0.4 |sin(0.05 (frame + sprite))|, which lies in 0.6..1.0. Sprite 3
// at frame 1 sits at (770, 10) with xscale 0.6 + 0.4 * sin 0.2, about 0.68.
SpritePose PoseOf(int sprite, int frame)
{
    const float left = static_cast<float>((sprite % 5) * 250 + 20);
    const float top = static_cast<float>((sprite / 5) * 170 + 10);
    if (sprite % 2 == 0) {
        return {left, top, static_cast<float>((frame + sprite * 17) % 360), 1.0f};
    }
    return {left, top, 0.0f, 0.6f + 0.4f * std::fabs(std::sin(0.05f * static_cast<float>(frame + sprite)))};
}

// Fills a surface the same way AddLayer does, but returns it alone, with no stage or engine.
std::shared_ptr<CSurface> MakeSurface(int width, int height, std::int32_t format, std::uint32_t (*pixel)(int, int))
{
    auto surface = std::make_shared<CSurface>();
    surface->Create(width, height, format, 0);
    surface->Lock();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(surface->GetRow(y));
        for (int x = 0; x < width; ++x) {
            row[x] = pixel(x, y);
        }
    }
    surface->PadEdges();
    return surface;
}

// The renderer draws straight onto the background surface and never clears it, so each frame
// composites over what earlier frames left. All twenty layers share the one sprite surface.
void BM_ResampledSprites(benchmark::State& state)
{
    auto renderer = std::make_shared<CGdiRenderer>();
    auto target = MakeSurface(kWidth, kHeight, Xrgb32, BackgroundPixel);
    renderer->SetRenderTarget(target);
    const auto sprite = MakeSurface(kSpriteSize, kSpriteSize, Argb32, SpritePixel);
    std::vector<std::shared_ptr<CLayer>> layers;
    for (int i = 0; i < kResampled; ++i) {
        auto layer = std::make_shared<CLayer>(renderer);
        layer->SetSurface(sprite);
        layer->SetAnchorX(kSpriteSize * 0.5f);
        layer->SetAnchorY(kSpriteSize * 0.5f);
        layers.push_back(layer);
    }
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < kResampled; ++i) {
            const SpritePose pose = PoseOf(i, frame);
            CLayer& layer = *layers[static_cast<std::size_t>(i)];
            layer.SetLeft(pose.left);
            layer.SetTop(pose.top);
            layer.SetRotate(pose.degrees);
            layer.SetXScale(pose.xscale);
            // Each layer is drawn as soon as its pose is set, with the identity matrix and full
            // opacity. Its handled changes are then cleared so the next pose counts as a new
            // change.
            layer.Draw(CMatrix2D(), 1.0f);
            layer.ClearHandledChanges();
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ResampledSprites)->Unit(benchmark::kMillisecond);

#if __has_include(<pixman.h>)
// The same sprites through pixman: premultiplied source, the inverse map as its transform,
// bilinear filter, OVER onto the background.
void BM_PixmanResampledSprites(benchmark::State& state)
{
    std::vector<std::uint32_t> background(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            background[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = BackgroundPixel(x, y);
        }
    }
    std::vector<std::uint32_t> sprite(static_cast<std::size_t>(kSpriteSize) * kSpriteSize);
    for (int y = 0; y < kSpriteSize; ++y) {
        for (int x = 0; x < kSpriteSize; ++x) {
            const std::uint32_t w = SpritePixel(x, y);
            // Premultiplies each colour by alpha with rounding, to match the a8r8g8b8 source
            // pixman expects. For c = 200 and a = 128, (25600 + 127) / 255 gives 100.
            const std::uint32_t a = w >> 24;
            const auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            sprite[static_cast<std::size_t>(y) * kSpriteSize + static_cast<std::size_t>(x)] =
                a << 24 | premultiply(w >> 16 & 255) << 16 | premultiply(w >> 8 & 255) << 8 | premultiply(w & 255);
        }
    }
    // Both images wrap the vectors' own pixels, with the row stride in bytes (width * 4). The
    // vectors must therefore outlive the images, which are released after the loop.
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kSpriteSize, kSpriteSize, sprite.data(), kSpriteSize * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, background.data(), kWidth * 4);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    const double anchor = kSpriteSize * 0.5;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = 0; i < kResampled; ++i) {
            const SpritePose pose = PoseOf(i, frame);
            const double radians = pose.degrees * 3.14159265358979 / 180.0;
            const double c = std::cos(radians);
            const double s = std::sin(radians);
            const double px = pose.left + anchor;
            const double py = pose.top + anchor;
            // source = S(1 / xscale) R(-angle) (destination - centre) + anchor
            const double a00 = c / pose.xscale;
            const double a01 = s / pose.xscale;
            const double a10 = -s;
            const double a11 = c;
            pixman_f_transform inverse{};
            inverse.m[0][0] = a00;
            inverse.m[0][1] = a01;
            inverse.m[0][2] = anchor - a00 * px - a01 * py;
            inverse.m[1][0] = a10;
            inverse.m[1][1] = a11;
            inverse.m[1][2] = anchor - a10 * px - a11 * py;
            inverse.m[2][2] = 1.0;
            pixman_transform fixed{};
            pixman_transform_from_pixman_f_transform(&fixed, &inverse);
            pixman_image_set_transform(src, &fixed);
            // reach is half the sprite's diagonal (80 * sqrt 2, about 113) times the larger of 1
            // and xscale. The square within reach of the centre, clipped to the screen, holds any
            // turn of the sprite.
            const double reach = anchor * std::sqrt(2.0) * std::max(1.0, static_cast<double>(pose.xscale));
            const int x0 = std::max(0, static_cast<int>(px - reach));
            const int y0 = std::max(0, static_cast<int>(py - reach));
            const int x1 = std::min(kWidth, static_cast<int>(px + reach) + 1);
            const int y1 = std::min(kHeight, static_cast<int>(py + reach) + 1);
            const bool turned = pose.degrees != 0.0f;
            // Unturned sprites get their exact box instead: anchor * xscale on each side of px,
            // and 160 rows from the top. Sprite 3 at xscale 0.68 has px = 850, so its box spans x
            // 795 to 905.
            const int bx0 = turned ? x0 : std::max(0, static_cast<int>(px - anchor * pose.xscale));
            const int bx1 = turned ? x1 : std::min(kWidth, static_cast<int>(px + anchor * pose.xscale) + 1);
            const int by0 = turned ? y0 : static_cast<int>(pose.top);
            const int by1 = turned ? y1 : std::min(kHeight, static_cast<int>(pose.top) + kSpriteSize);
            // The source origin is passed as the destination box's corner, so pixman runs
            // destination coordinates through the inverse transform.
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, bx0, by0, 0, 0, bx0, by0, bx1 - bx0, by1 - by0);
        }
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanResampledSprites)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
