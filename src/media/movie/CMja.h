#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/movie/IVideoLayer.h"

namespace solvane {

class CJpg;

// The engine's own movie format in a layer: "MJA", a flags byte (bit 0: each frame carries a gray
// JPEG as its alpha), the frames per second as a little-endian uint32, then for each frame a
// uint32 length and a JPEG, and with alpha a second length and JPEG. Each update decodes the
// frame the clock points at straight into the target, on the main thread.
class CMja : public IVideoLayer {
public:
    CMja();
    ~CMja() override;
    CMja(const CMja&) = delete;
    CMja& operator=(const CMja&) = delete;

    bool Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) override;
    void Update() override;
    bool IsPlaying() const override { return m_millisecondsPerFrame != 0.0f; }
    // Frames are never skipped ahead of the clock: the margin is not used.
    void SetDelayMargin(std::int32_t) override {}
    void SetFinishCallback(std::function<void()> callback) override { m_finishCallback = std::move(callback); }
    void SetPaused(bool paused) override;

    std::size_t GetFrameCount() const { return m_frames.size(); }

private:
    struct Frame {
        std::int32_t offset = 0;  // of the colour image
        std::int32_t colourLength = 0;
        std::int32_t alphaLength = 0;
    };

    void ShowFrame(std::size_t index);

    std::shared_ptr<CJpg> m_decoder;
    std::shared_ptr<ISurface> m_target;
    std::shared_ptr<CFile> m_file;
    std::uint8_t m_flags = 0;
    std::vector<Frame> m_frames;
    bool m_loop = false;
    std::function<void()> m_finishCallback;
    std::uint32_t m_startTime = 0;
    float m_millisecondsPerFrame = 0.0f;
    std::vector<std::uint8_t> m_colour;
    std::vector<std::uint8_t> m_alpha;
    bool m_paused = false;
    std::uint32_t m_pausedAt = 0;
};

}  // namespace solvane
