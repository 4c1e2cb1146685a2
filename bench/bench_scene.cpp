// A running scene through the whole engine with the software renderer at 1280 x 720: a
// background and 49 sprites with alpha, 50 tweens started by lytween tags and looping without
// end (moves and fades; or with every fifth sprite scaling and every fifth turning, which
// resamples those sprites in every frame), one engine update and one draw per frame. Goal: under
// 4 ms a frame on one core.
#include "BenchGame.h"

#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "media/CSurface.h"
#include "media/IGraphicsRenderer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace solvane;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSprites = 49;
constexpr int kSpriteSize = 160;

std::uint32_t g_now = 1000;

// A game of one stop at the benchmark's screen size; the scene is built from C++ and by tags.
class SceneGame {
public:
    SceneGame() : m_game("scene", [] { return g_now; })
    {
        m_game.Write("first.iet", "[stop]\n");
        CDynamicVariables::Instance().SetInt("ini.Width", kWidth);
        CDynamicVariables::Instance().SetInt("ini.Height", kHeight);
    }
    ~SceneGame() { engine.reset(); }
    SceneGame(const SceneGame&) = delete;
    SceneGame& operator=(const SceneGame&) = delete;

    bool Boot()
    {
        engine = bench::BenchGame::MakeEngine();
        return engine->Boot(false);
    }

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
        const std::string id = "s" + std::to_string(i % kSprites);
        const std::string param = i < kSprites ? params[static_cast<std::size_t>(i) % params.size()] : "top";
        const int column = (i % 10) * 120;
        const int row = (i / 10) * 130;
        AttributeMap tween{{"id", id}, {"param", param}, {"time", std::to_string(1500 + 37 * i)}, {"yoyo", "-1"}};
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
    game.engine->Update(g_now);
    game.engine->Render();
    std::size_t tweened = 0;
    for (const auto& [name, layer] : game.engine->GetStage()->GetRootLayer()->GetForeChildren()) {
        if (const auto sprite = std::dynamic_pointer_cast<CSolvaneLayer>(layer)) {
            tweened += sprite->GetTweenIds().size();
        }
    }
    if (tweened != 50) {
        state.SkipWithError("the tweens did not start");
        return;
    }

    for (auto _ : state) {
        g_now += 16;
        game.engine->Update(g_now);
        game.engine->Render();
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(TweenedScene, MovesAndFades, kMovesAndFades)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TweenedScene, WithScalesAndTurns, kWithScalesAndTurns)->Unit(benchmark::kMillisecond);

}  // namespace
