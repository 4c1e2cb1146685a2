// Mixing cost of the sound output and decoding speed of Ogg Vorbis.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "base/CFile.h"
#include "media/sound/CMixer.h"
#include "media/sound/CVorbis.h"
#include "media/sound/VorbisEncoder.h"

namespace {

using solvane::CMixer;

// 32 looping voices of decoded 16-bit stereo at rates around 44.1 kHz, each with its own volume
// and pan, mixed into one second of 48 kHz stereo in device-sized chunks: the time of one
// iteration is the cost of one second of audio, and the goal is under 20 ms.
void MixThirtyTwoVoices(benchmark::State& state)
{
    auto mixer = std::make_shared<CMixer>(48000);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    const int rates[] = {44100, 22050, 32000, 48000, 11025, 44100, 24000, 16000};
    std::vector<std::shared_ptr<CMixer::CVoice>> voices;
    for (int v = 0; v < 32; ++v) {
        const int rate = rates[v % 8];
        std::vector<std::uint8_t> pcm(static_cast<std::size_t>(rate) * 4 * 2);
        for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
            const int s = sample(random);
            pcm[i] = static_cast<std::uint8_t>(s & 0xFF);
            pcm[i + 1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
        }
        auto voice = mixer->CreateVoice({rate, 16, 2}, 0);
        voice->Assign(std::move(pcm));
        voice->SetVolume(-v * 100);
        voice->SetPan((v % 5 - 2) * 1000);
        voice->Play(true);
        voices.push_back(std::move(voice));
    }
    std::vector<float> out(1024 * 2);
    for (auto _ : state) {
        for (int frames = 0; frames < 48000; frames += 1024) {
            mixer->Render(out.data(), 1024);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(MixThirtyTwoVoices)->Unit(benchmark::kMillisecond);

// Decoding one 44.1 kHz stereo stream; the goal is "realtime_factor" of at least 50.
void DecodeVorbis(benchmark::State& state)
{
    constexpr int Seconds = 10;
    const auto path = std::filesystem::temp_directory_path() / "solvane-bench-sound.ogg";
    {
        const std::string bytes =
            solvane::test::EncodeVorbis(2, 44100, solvane::test::Tone(2, 44100, 44100 * Seconds, 330.0));
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::uint8_t> buffer(65536);
    for (auto _ : state) {
        state.PauseTiming();
        auto file = solvane::CreateDiskFile();
        auto vorbis = std::make_shared<solvane::CVorbis>();
        if (file->Open(path.string()) || vorbis->Open(file)) {
            state.SkipWithError("cannot open the stream");
            break;
        }
        state.ResumeTiming();
        while (vorbis->Read(buffer.data(), static_cast<std::int32_t>(buffer.size())) > 0) {}
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * Seconds, benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}
BENCHMARK(DecodeVorbis)->Unit(benchmark::kMillisecond);

}  // namespace
