#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/render/ISurface.h"

namespace solvane::demo {

// The demo's screen; system.ini of the demo names the same size.
constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 720;
constexpr int SampleRate = 22050;
constexpr int MusicChannels = 2;

struct DemoImage {
    std::string name;  // below the game folder, '/' between folders
    std::shared_ptr<ISurface> surface;
};

// Every picture of the demo, drawn from shapes and gradients.
std::vector<DemoImage> DrawDemoImages();

// Interleaved stereo samples in [-1, 1]: one bar of introduction, then four bars that loop.
std::vector<float> ComposeMusicIntro();
std::vector<float> ComposeMusicLoop();
// A mono bell chime.
std::vector<float> ComposeChime();

// Ogg Vorbis bytes made with libvorbisenc; empty when the encoder refuses the format.
std::string EncodeVorbis(int channels, int sampleRate, const std::vector<float>& samples);
// A 16-bit PCM WAVE file.
std::string EncodeWave16(int channels, int sampleRate, const std::vector<float>& samples);

// Writes every picture and sound below the folder, creating the subfolders; the error text,
// empty on success.
std::string WriteDemoAssets(const std::filesystem::path& folder);

}  // namespace solvane::demo
