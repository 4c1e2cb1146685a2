// One typical frame of the layer tree through the software renderer: a 1280x720 background,
// three 600x700 sprites with per-pixel alpha and a 1200x250 half-transparent message window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "base/TPoint.h"
#include "display/CLayerSet.h"
#include "display/CMatrix2D.h"
#include "media/render/CGdiRenderer.h"
#include "media/render/ISurface.h"

namespace solvane {
namespace {

std::shared_ptr<ISurface> Gradient(IGraphicsRenderer& renderer, int width, int height, std::int32_t format)
{
    auto surface = renderer.CreateSurface();
    surface->Create(width, height, format, 0);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(surface->GetRow(y));
        for (int x = 0; x < width; ++x) {
            // Alpha varies across the sprite so every blend branch is taken.
            const std::uint32_t alpha = static_cast<std::uint32_t>((x * 255) / (width - 1));
            row[x] = (alpha << 24) | (static_cast<std::uint32_t>(y & 0xFF) << 16) |
                     (static_cast<std::uint32_t>(x & 0xFF) << 8) | 0x40u;
        }
    }
    return surface;
}

std::shared_ptr<CLayerSet> ImageNode(const std::shared_ptr<CGdiRenderer>& renderer, std::shared_ptr<ISurface> surface,
                                     float left, float top)
{
    auto node = std::make_shared<CLayerSet>(renderer, renderer->CreateLayer());
    node->SetSurface(std::move(surface));
    node->SetLeft(left);
    node->SetTop(top);
    return node;
}

void BM_TypicalSceneFrame(benchmark::State& state)
{
    auto renderer = std::make_shared<CGdiRenderer>();
    renderer->Create(1280, 720, Xrgb32, 0);
    auto root = std::make_shared<CLayerSet>(renderer);
    root->SetLayer("0", ImageNode(renderer, Gradient(*renderer, 1280, 720, Xrgb32), 0, 0));
    for (int i = 0; i < 3; ++i) {
        root->SetLayer("1." + std::to_string(i),
                       ImageNode(renderer, Gradient(*renderer, 600, 700, Argb32), 40.0f + 320.0f * i, 10.0f));
    }
    auto window = ImageNode(renderer, Gradient(*renderer, 1200, 250, Xrgb32), 40, 460);
    window->SetAlpha(0.5f);
    root->SetLayer("2", window);
    root->Flip();

    for (auto _ : state) {
        renderer->BeginFrame();
        renderer->Clear();
        root->Update(CMatrix2D(), 1.0f);
        root->Draw(CMatrix2D(), 1.0f);
        root->ClearHandledChanges();
        renderer->EndFrame();
        benchmark::ClobberMemory();
    }
    // A sprite pixel must differ from the background under it, or nothing was drawn.
    auto background = Gradient(*renderer, 1280, 720, Xrgb32);
    const TPoint<std::int32_t> probe{600, 300};
    if (renderer->GetPixel(probe).value_or(0) == background->GetPixel(probe).value_or(0)) {
        state.SkipWithError("the sprites were not drawn");
    }
}
BENCHMARK(BM_TypicalSceneFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvane
