// Theora movies in layers: a 1280x720 movie decoded and converted frame by frame, counted in the
// CPU time of every thread (the goal is 60 frames a second or more), and the conversion to the
// surface format alone, by the reference tables, by the vectorised rows and by libswscale.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include "base/CFile.h"
#include "media/movie/CTheora.h"
#include "media/movie/YuvConversion.h"
#include "media/render/CSurface.h"
#include "platform/Clock.h"
#include "support/MovieFixtures.h"

namespace {

using namespace solvane;

constexpr int Width = 1280;
constexpr int Height = 720;
constexpr int Frames = 30;

// Moving gradients with some noise, so that the codec has real work; key frames every 15.
test::YuvPicture Picture(int frame)
{
    test::YuvPicture picture = test::YuvPicture::Flat(Width, Height, 0);
    std::mt19937 random(static_cast<unsigned>(frame));
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            picture.y[static_cast<std::size_t>(y * Width + x)] =
                static_cast<std::uint8_t>((x + y + 8 * frame) / 8 + (random() & 7));
        }
    }
    for (std::size_t i = 0; i < picture.cb.size(); ++i) {
        picture.cb[i] = static_cast<std::uint8_t>(96 + (i + static_cast<std::size_t>(frame)) % 64);
        picture.cr[i] = static_cast<std::uint8_t>(160 - i % 48);
    }
    return picture;
}

// The movie, written once to a temporary file that goes again at exit.
struct MovieFile {
    std::string path;
    MovieFile()
    {
        test::TheoraSettings settings;
        settings.width = Width;
        settings.height = Height;
        settings.fpsNumerator = 30;
        settings.keyFrameInterval = 15;
        const std::string bytes = test::EncodeTheora(settings, Frames, Picture);
        path =
            (std::filesystem::temp_directory_path() / ("solvane-bench-theora-" + std::to_string(::getpid()) + ".ogv"))
                .string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~MovieFile() { std::filesystem::remove(path); }
};

const std::string& MoviePath()
{
    static const MovieFile file;
    return file.path;
}

// Every frame of the movie shown in turn: one iteration is one frame decoded and converted.
void DecodeAndConvert720p(benchmark::State& state)
{
    std::atomic<std::uint32_t> now{1000};
    platform::SetMillisecondsSource([&now] { return now.load(); });
    auto target = std::make_shared<CSurface>();
    auto movie = std::make_unique<CTheora>();
    auto file = CreateDiskFile();
    if (file->Open(MoviePath()) || movie->Open(target, file, true)) {
        state.SkipWithError("the movie does not open");
        return;
    }
    for (auto _ : state) {
        movie->Update();
        now += 34;  // one frame of 30 a second later
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    movie.reset();
    platform::SetMillisecondsSource({});
}
BENCHMARK(DecodeAndConvert720p)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

struct Planes {
    std::vector<std::uint8_t> y, cb, cr;
    std::vector<std::uint32_t> out;
    Planes()
    {
        const test::YuvPicture picture = Picture(3);
        y = picture.y;
        cb = picture.cb;
        cr = picture.cr;
        out.resize(static_cast<std::size_t>(Width * Height));
    }
};

template <void (*Row)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                      std::uint32_t*, std::int32_t, int)>
void ConvertFrame(benchmark::State& state)
{
    Planes planes;
    for (auto _ : state) {
        for (int y = 0; y < Height; ++y) {
            const std::size_t chroma = static_cast<std::size_t>(y / 2) * (Width / 2);
            Row(&planes.y[static_cast<std::size_t>(y * Width)], &planes.cb[chroma], &planes.cr[chroma], nullptr,
                &planes.out[static_cast<std::size_t>(y * Width)], Width, 1);
        }
        benchmark::DoNotOptimize(planes.out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ConvertFrame<ConvertYuvRowReference>)->Name("Convert720p/tables")->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertFrame<ConvertYuvRow>)->Name("Convert720p/vectorised")->Unit(benchmark::kMillisecond);

// The same conversion by libswscale, full-range BT.601 in and out, as the movies use it.
void ConvertWithSwscale(benchmark::State& state)
{
    Planes planes;
    SwsContext* context = sws_getContext(Width, Height, AV_PIX_FMT_YUV420P, Width, Height, AV_PIX_FMT_BGRA,
                                         SWS_POINT | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(context, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    const std::uint8_t* source[3] = {planes.y.data(), planes.cb.data(), planes.cr.data()};
    const int sourcePitch[3] = {Width, Width / 2, Width / 2};
    std::uint8_t* target[1] = {reinterpret_cast<std::uint8_t*>(planes.out.data())};
    const int targetPitch[1] = {Width * 4};
    for (auto _ : state) {
        sws_scale(context, source, sourcePitch, 0, Height, target, targetPitch);
        benchmark::DoNotOptimize(planes.out.data());
    }
    sws_freeContext(context);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ConvertWithSwscale)->Name("Convert720p/swscale")->Unit(benchmark::kMillisecond);

}  // namespace
