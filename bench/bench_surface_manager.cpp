// Preloading through the surface manager's loader thread while the main thread keeps binding
// images that are already cached: a cached image must never cost the main thread a frame.
#include "base/CFileFactory.h"
#include "media/image/CImageLoaders.h"
#include "media/image/CPng.h"
#include "media/image/StageImageLoaders.h"
#include "media/render/CGdiRenderer.h"
#include "media/render/CSurface.h"
#include "media/render/CSurfaceManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each iteration requests all of these scenes, and the side decoder decodes the same ones;
// images_per_s also counts this many images per iteration, so 5 iterations give 100 images.
constexpr int kPreloads = 20;
// These sprites are loaded once before timing and held in sprites, so every bind in the timed loop
// finds its image cached; the binds cycle through them with i % kCached.
constexpr int kCached = 8;

// Twenty 1280 x 720 scenery PNGs and a few small sprites, written once into a temporary folder.
class ImageFolder {
public:
    ImageFolder()
    {
        // The process id in the folder name keeps concurrent runs from sharing or deleting each
        // other's files.
        m_path = fs::temp_directory_path() / ("solvane-bench-surfaces-" + std::to_string(::getpid()));
        fs::create_directories(m_path);
        for (int i = 0; i < kPreloads; ++i) {
            Write("scene" + std::to_string(i) + ".png", 1280, 720, i);
        }
        for (int i = 0; i < kCached; ++i) {
            Write("sprite" + std::to_string(i) + ".png", 256, 256, 100 + i);
        }
    }
    ~ImageFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    std::string Name(const std::string& stem) const { return (m_path / (stem + ".png")).string(); }

private:
    // Gradients with noise: compresses like a painted background rather than a flat colour.
    void Write(const std::string& file, int width, int height, int seed)
    {
        auto surface = std::make_shared<solvane::CSurface>();
        surface->Create(width, height, solvane::Argb32, 0);
        // The seed offsets an xorshift generator, so each image gets its own noise sequence and a
        // fixed seed always writes the same image.
        std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(seed);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = surface->GetRow(y);
            for (int x = 0; x < width; ++x) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // The casts wrap each channel modulo 256, and the noise adds at most 7 per
                // channel, so the gradients stay smooth enough to compress like painted artwork.
                row[x * 4 + 0] = static_cast<std::uint8_t>(x / 5 + seed * 7 + (noise & 7));
                row[x * 4 + 1] = static_cast<std::uint8_t>(y / 3 + (noise >> 8 & 7));
                row[x * 4 + 2] = static_cast<std::uint8_t>((x + y) / 8 + (noise >> 16 & 7));
                // Alpha falls from 255 to 192 along each diagonal and repeats every 64 pixels,
                // e.g. (x + y) = 70 gives 255 - 6 = 249.
                row[x * 4 + 3] = static_cast<std::uint8_t>(255 - (x + y) % 64);
            }
        }
        solvane::PngWriteBuffer buffer;
        // The file is written with buffer.size bytes rather than the full length of data, so only
        // what Save reports as written reaches the disk.
        buffer.data.resize(102400);
        solvane::CPng().Save(surface, buffer, -1);
        std::ofstream(m_path / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(buffer.data.data()), buffer.size);
    }

    fs::path m_path;
};

void BM_PreloadWhileBindingCached(benchmark::State& state)
{
    // A function-local static writes the images once for all three arguments, and its destructor
    // removes the folder at program exit.
    static ImageFolder folder;
    auto manager = std::make_unique<solvane::CSurfaceManager>(
        std::make_shared<solvane::CGdiRenderer>(),
        solvane::CreateStageImageLoaders(std::make_shared<solvane::CFileFactory>()), 1 << 30);
    // These references stay held until the end of the function, which keeps the sprites in the
    // manager's cache for every iteration.
    std::vector<std::shared_ptr<solvane::ISurface>> sprites;
    for (int i = 0; i < kCached; ++i) {
        sprites.push_back(manager->GetSurface(folder.Name("sprite" + std::to_string(i))));
        if (!sprites.back()) {
            state.SkipWithError("sprite did not load");
            return;
        }
    }

    // 1: preload through the manager; 2: decode the same files on a plain thread of our own, to
    // tell the manager's cost from the machine's; 0: bind alone.
    const bool preload = state.range(0) == 1;
    const bool sideDecode = state.range(0) == 2;
    // The accumulators span all iterations, so worst is the largest wait across the whole run.
    double worst = 0.0;
    double waitSum = 0.0;
    std::int64_t binds = 0;
    std::int64_t slow = 0;
    for (auto _ : state) {
        for (int i = 0; preload && i < kPreloads; ++i) {
            manager->RequestSurface(folder.Name("scene" + std::to_string(i)), true);
        }
        // The main thread binds and releases cached sprites until the queue is done (without
        // preloads, for as long as the preloads take, to show what the machine itself costs).
        const auto until = Clock::now() + std::chrono::milliseconds(1300);
        // The flag is atomic because the decoder thread clears it while the main loop reads it.
        std::atomic<bool> decoding = sideDecode;
        std::thread decoder;
        if (sideDecode) {
            decoder = std::thread([&] {
                const auto loaders = solvane::CreateStageImageLoaders(std::make_shared<solvane::CFileFactory>());
                for (int i = 0; i < kPreloads; ++i) {
                    loaders->LoadFile(std::make_shared<solvane::CSurface>(), folder.Name("scene" + std::to_string(i)));
                }
                decoding = false;
            });
        }
        // The loop condition chooses the mode: with argument 1 it runs while the manager is
        // loading, with 2 while the side decoder runs, and with 0 for a fixed 1300 ms.
        for (int i = 0; preload ? manager->IsLoading() : sideDecode ? decoding.load() : Clock::now() < until; ++i) {
            const std::string name = folder.Name("sprite" + std::to_string(i % kCached));
            const auto start = Clock::now();
            const auto surface = manager->GetSurface(name);
            // Each GetSurface is paired with a Release, so the loop does not pile up references to
            // the sprites.
            manager->Release(surface.get());
            const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            worst = std::max(worst, waited);
            // A wait of 1.4 ms counts as slow, while 0.9 ms does not.
            slow += waited > 1.0 ? 1 : 0;
            waitSum += waited;
            ++binds;
        }
        if (decoder.joinable()) {
            decoder.join();
        }
        // Checking and unbinding the scenes is kept out of the timing and undoes this iteration's
        // preloads before the next one starts.
        state.PauseTiming();
        for (int i = 0; preload && i < kPreloads; ++i) {
            const std::string name = folder.Name("scene" + std::to_string(i));
            // A scene missing from the loaded cache means the loop ended before it finished; the
            // error is set, but unbinding still goes on.
            if (!manager->GetLoadedCache().count(name)) {
                state.SkipWithError("a scene did not load");
            }
            manager->Unbind(name);
        }
        manager->ClearKept();
        state.ResumeTiming();
    }
    state.counters["worst_cached_wait_ms"] = worst;
    // waitSum is in milliseconds, so it is scaled to microseconds, e.g. 50 ms over 100000 binds
    // gives 0.5 us.
    state.counters["mean_cached_wait_us"] = binds ? 1000.0 * waitSum / static_cast<double>(binds) : 0.0;
    state.counters["cached_binds"] = static_cast<double>(binds);
    state.counters["binds_over_1ms"] = static_cast<double>(slow);
    if (preload || sideDecode) {
        state.counters["images_per_s"] = benchmark::Counter(
            static_cast<double>(kPreloads) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    for (const auto& sprite : sprites) {
        manager->Release(sprite.get());
    }
}
// The order is 1, 2, 0, with a fixed 5 iterations, and real time is used because the decoding runs
// on other threads.
BENCHMARK(BM_PreloadWhileBindingCached)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
