// Slot saves of a full game state: 100 layers, 100 backlog pages and 2,000 variables. Goals:
// saving (state, compression and the file) under 20 ms; loading it (reboot with the scripts
// already parsed and the images in the surface cache, reading and checking the state, and the
// replay of every record) under 100 ms on one core. The counters give the file size.
#include "BenchGame.h"

#include "base/CSerializer.h"
#include "media/image/CPng.h"
#include "media/image/PngWriteBuffer.h"
#include "media/render/CSurface.h"
#include "save/CSaveData.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace solvane;
using bench::BenchGame;

constexpr int kLayers = 100;
constexpr int kPages = 100;
constexpr int kVariables = 2000;

std::string Image()
{
    auto surface = std::make_shared<CSurface>();
    surface->Create(64, 48, Argb32, 0);
    for (int y = 0; y < 48; ++y) {
        std::uint8_t* row = surface->GetRow(y);
        for (int x = 0; x < 64 * 4; ++x) {
            // Each byte of the 64x48 ARGB image is (x + y) truncated to 8 bits, where x is the
            // byte's position in the row, so byte 10 of row 2 holds 12; the image only has to be a
            // valid PNG for the scenario's layers to load.
            row[x] = static_cast<std::uint8_t>(x + y);
        }
    }
    PngWriteBuffer buffer;
    // The encoder writes into this preallocated 100 KiB vector, and the string returned below
    // takes only the first buffer.size bytes of it, not the whole vector.
    buffer.data.resize(102400);
    CPng().Save(surface, buffer, -1);
    return std::string(reinterpret_cast<const char*>(buffer.data.data()), static_cast<std::size_t>(buffer.size));
}

std::string Scenario()
{
    std::string script;
    for (int i = 0; i < kLayers; ++i) {
        const std::string id = "layer" + std::to_string(i);
        // Each layer gets one line: a lyc that creates it from image.png, then a lyprop that sets
        // its alpha and scale. For i = 2 this line reads "[lyc id=layer2 file=image.png left=6]".
        script += "[lyc id=" + id + " file=image.png left=" + std::to_string(i * 3) + "]";
        script += "[lyprop id=" + id + " alpha=200 xscale=1.5]\n";
    }
    for (int i = 0; i < kVariables; ++i) {
        script += "[var name=v" + std::to_string(i) + " data=" + std::to_string(i * 7) + "]\n";
    }
    for (int i = 0; i < kPages; ++i) {
        // Each of the 100 pages ends in [rp], so the backlog fills with pages before the closing
        // "Last page" line.
        script += "[font size=20]page " + std::to_string(i) + "[/font] of the story[rp]\n";
    }
    return script + "Last page\n[@]\n";
}

// game is declared before engine, so it is built first and destroyed last. The engine's scenario
// files and its folder therefore outlive the engine.
struct SavedGame {
    BenchGame game{"save"};
    std::shared_ptr<CSolvane> engine;

    // Returns true only if Boot reports no failure (a true result from Boot counts as failure
    // here) and one update at time 1000 leaves the engine in its click wait. Each benchmark that
    // saves or loads a state needs that point.
    bool Start()
    {
        game.Write("first.iet", Scenario());
        game.Write("image.png", Image());
        engine = BenchGame::MakeEngine();
        if (engine->Boot(false)) {
            return false;
        }
        engine->Update(1000);
        return engine->GetState() == State::ClickWait;
    }
};

void SaveFullState(benchmark::State& state)
{
    SavedGame saved;
    if (!saved.Start()) {
        state.SkipWithError("the game did not reach its click wait");
        return;
    }
    CSaveData& data = *saved.engine->GetSaveData();
    for (auto _ : state) {
        // Every iteration rewrites the same slot.dat in the save folder, so the counter below
        // measures the file left by the last round.
        data.Save(SaveRequest{true, false, "slot.dat"});
    }
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(std::filesystem::path("save") / "slot.dat"));
}
BENCHMARK(SaveFullState)->Unit(benchmark::kMillisecond);

// The state alone, without compression and the file: how the save's time divides.
void WriteStateOnly(benchmark::State& state)
{
    SavedGame saved;
    if (!saved.Start()) {
        state.SkipWithError("the game did not reach its click wait");
        return;
    }
    CSaveData& data = *saved.engine->GetSaveData();
    std::int32_t size = 0;
    for (auto _ : state) {
        // A fresh archive each round, presized by the slot capacity hint, keeps earlier rounds'
        // data out of the measurement. size keeps only the last round's finalized length.
        CSerializer archive(data.GetCapacityHint(SaveFileKind::Slot));
        data.WriteState(archive, true);
        size = archive.Finalize()->GetSize();
    }
    state.counters["archive_bytes"] = static_cast<double>(size);
}
BENCHMARK(WriteStateOnly)->Unit(benchmark::kMillisecond);

void LoadFullState(benchmark::State& state)
{
    SavedGame saved;
    if (!saved.Start()) {
        state.SkipWithError("the game did not reach its click wait");
        return;
    }
    CSaveData& data = *saved.engine->GetSaveData();
    // The file is saved and read into memory once, before timing. The loop then times only
    // LoadBytes on the same bytes, without any disk read, and a true result counts as failure.
    data.Save(SaveRequest{true, false, "slot.dat"});
    std::ifstream in(std::filesystem::path("save") / "slot.dat", std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    for (auto _ : state) {
        if (data.LoadBytes("slot.dat", file.data(), file.size())) {
            state.SkipWithError("the load failed");
            return;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(LoadFullState)->Unit(benchmark::kMillisecond);

}  // namespace
