// One frame of a typical scene through the whole stage: a 1280 x 720 background, three 600 x 700
// sprites with alpha, a 1200 x 250 half-transparent message window and a few lines of text; drawn
// by the software renderer and by the GPU renderer (OpenGL on a window-less EGL context, Mesa's
// llvmpipe here) in the same run. The GPU run counts the texture bytes uploaded and the shaders
// compiled per frame of the unchanged scene: both must stay 0.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/CDynamicVariables.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "media/font/CFontRenderer.h"
#include "media/render/CGpuRenderer.h"
#include "media/render/CSurface.h"
#include "media/render/IGraphicsRenderer.h"
#include "platform/Window.h"
#include "window/CWindow.h"

namespace {

using namespace solvane;

// A client area that takes frames and shows them nowhere.
class NullWindow : public platform::Window {
public:
    std::uint32_t Id() const override { return 0; }
    void SetOwner(void*) override {}
    int ClientWidth() const override { return 1280; }
    int ClientHeight() const override { return 720; }
    void SetClientSize(int, int) override {}
    void Position(int& x, int& y) const override { x = y = 0; }
    void SetPosition(int, int) override {}
    void SetTitle(const std::string&) override {}
    void SetStyle(bool, bool) override {}
    void SetFullScreen(bool) override {}
    bool IsFullScreen() const override { return false; }
    bool IsMinimized() const override { return false; }
    bool IsMaximized() const override { return false; }
    void Restore() override {}
    void Minimize() override {}
    void Show() override {}
    void Hide() override {}
    void Raise() override {}
    bool Present(const std::uint8_t*, int, int, int) override { return false; }
    bool ReadPresentedFrame(std::vector<std::uint8_t>&, int&, int&) const override { return true; }
};

class BenchWindow : public CWindow {
public:
    platform::Window* GetHandle() const override { return &window; }
    mutable NullWindow window;
};

template <typename Pixel>
std::shared_ptr<ISurface> MakeImage(IGraphicsRenderer& renderer, int width, int height, std::int32_t format,
                                    Pixel pixel)
{
    auto surface = renderer.CreateSurface();
    surface->Create(width, height, format, 0);
    surface->Lock();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(surface->GetRow(y));
        for (int x = 0; x < width; ++x) {
            row[x] = pixel(x, y);
        }
    }
    return surface;
}

// A figure: opaque inside an ellipse, clear outside, with an eight-pixel soft edge.
std::uint32_t SpritePixel(int x, int y)
{
    const float dx = (static_cast<float>(x) - 300.0f) / 280.0f;
    const float dy = (static_cast<float>(y) - 350.0f) / 340.0f;
    const float d = (1.0f - (dx * dx + dy * dy)) * 35.0f;
    const std::uint32_t alpha = d <= 0.0f ? 0u : d >= 1.0f ? 255u : static_cast<std::uint32_t>(d * 255.0f);
    return alpha << 24 | static_cast<std::uint32_t>(x & 255) << 16 | static_cast<std::uint32_t>(y & 255) << 8 | 0x80u;
}

std::shared_ptr<CSolvaneLayer> AddImage(CStage& stage, const std::string& name, std::shared_ptr<ISurface> surface,
                                        float left, float top)
{
    auto layer = std::make_shared<CSolvaneLayer>(stage.GetRenderer(), stage.GetRenderer()->CreateLayer(), nullptr);
    layer->SetSurface(std::move(surface));
    layer->SetLeft(left);
    layer->SetTop(top);
    stage.GetRootLayer()->SetLayer(name, layer);
    return layer;
}

void StageFrame(benchmark::State& state, bool gpu)
{
    // The glyph atlases are the process's and hold the first renderer's surfaces; each run starts
    // afresh, as a game does with its one renderer.
    GlyphTable.clear();
    AtlasTable.clear();
    CDynamicVariables& values = CDynamicVariables::Instance();
    values.SetInt("ini.Width", 1280);
    values.SetInt("ini.Height", 720);
    BenchWindow window;
    // The null window carries no OpenGL: the GPU renderer draws off screen at the same size.
    CStage stage(gpu ? nullptr : &window, gpu);
    if (gpu == stage.IsSoftwareRendering()) {
        state.SkipWithError("no OpenGL 3.3 context");
        CDynamicVariables::DestroyInstance();
        return;
    }
    IGraphicsRenderer& renderer = *stage.GetRenderer();
    const auto gpuRenderer = std::dynamic_pointer_cast<CGpuRenderer>(stage.GetRenderer());

    AddImage(stage, "0",
             MakeImage(renderer, 1280, 720, Xrgb32,
                       [](int x, int y) {
                           return 0xFF000000u | static_cast<std::uint32_t>((x + y) & 255) << 16 |
                                  static_cast<std::uint32_t>(y & 255) << 8 | static_cast<std::uint32_t>(x & 255);
                       }),
             0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) {
        AddImage(stage, std::to_string(10 + i), MakeImage(renderer, 600, 700, Argb32, SpritePixel),
                 -100.0f + 390.0f * i, 20.0f);
    }
    AddImage(stage, "20", MakeImage(renderer, 1200, 250, Argb32, [](int, int) { return 0x80202040u; }), 40.0f, 460.0f);
    stage.Flip();

    const std::string ipa = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
    const bool text = std::filesystem::exists(ipa);
    if (text) {
        auto message = stage.GetCurrentMessageLayer();
        message->SetEncoding(Encoding::Utf8);
        auto& v = message->GetValues();
        v.face = v.rubyface = ipa;
        v.size = 28;
        v.rubysize = 14;
        v.width = 1120;
        message->SetLeft(80.0f);
        message->SetTop(490.0f);
        message->AddString("吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
                           "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。"
                           "吾輩はここで始めて人間というものを見た。");
    }
    state.SetLabel(text ? "with text" : "without text (fonts-ipafont-gothic missing)");

    // The scene is really drawn: the first sprite's centre shows its own colour (44, 94, 128).
    stage.Update();
    stage.Render();
    auto frame = std::make_shared<CSurface>();
    stage.GetRenderer()->Capture(frame);
    const std::uint32_t centre = frame->GetPixel({200, 370}).value_or(0);
    if (((centre >> 16) & 255) < 42 || ((centre >> 16) & 255) > 44 || ((centre >> 8) & 255) < 92 ||
        ((centre >> 8) & 255) > 94) {
        state.SkipWithError("the scene did not draw");
    }

    CGpuRenderer::Statistics before;
    if (gpuRenderer) {
        before = gpuRenderer->GetStatistics();
    }
    for (auto _ : state) {
        stage.Update();
        stage.Render();
        if (gpuRenderer) {
            // The frame is done when the GPU is, not when its commands are queued.
            gpuRenderer->Finish();
        }
        benchmark::ClobberMemory();
    }
    if (gpuRenderer) {
        const CGpuRenderer::Statistics& after = gpuRenderer->GetStatistics();
        const auto frames = static_cast<double>(state.iterations());
        state.counters["uploadBytesPerFrame"] =
            static_cast<double>(after.uploadedBytes - before.uploadedBytes) / frames;
        state.counters["compilesPerFrame"] = static_cast<double>(after.shaderCompiles - before.shaderCompiles) / frames;
        state.counters["drawsPerFrame"] = static_cast<double>(after.drawCalls - before.drawCalls) / frames;
    }
    CDynamicVariables::DestroyInstance();
}
BENCHMARK_CAPTURE(StageFrame, software, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StageFrame, gpu, true)->Unit(benchmark::kMillisecond);

}  // namespace
