#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "media/movie/IVideoLayer.h"

namespace solvane {

// An Ogg Theora movie in a layer: a thread of its own decodes the frame the main thread asked for
// while the engine draws, and Update converts it into the target. A movie "x_m.ext" beside
// "x.ext" gives the alpha channel from its luma. Sound streams in the file are ignored.
class CTheora : public IVideoLayer {
public:
    CTheora();
    ~CTheora() override;
    CTheora(const CTheora&) = delete;
    CTheora& operator=(const CTheora&) = delete;

    bool Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) override;
    void Update() override;
    bool IsPlaying() const override;
    void SetDelayMargin(std::int32_t milliseconds) override;
    void SetFinishCallback(std::function<void()> callback) override;
    void SetPaused(bool paused) override;
    // Stops the decode thread and frees the decoder and the mask movie.
    virtual void Close();

    float GetMillisecondsPerFrame() const { return m_millisecondsPerFrame; }
    bool HasMask() const { return m_mask != nullptr; }

private:
    struct Codec;

    // Reads the headers and sets up the decoder (and the target's size); true on failure.
    bool OpenStream();
    void StartThread();
    void DecodeLoop();
    // Feeds the next block of the file to the page assembler; false at the end of the file.
    bool ReadBlock(std::int32_t size);
    void ConvertFrame();

    std::shared_ptr<ISurface> m_target;
    std::shared_ptr<CFile> m_file;
    bool m_loop = false;
    std::function<void()> m_finishCallback;
    std::unique_ptr<Codec> m_codec;  // Ogg and Theora state; the decoder is null when closed
    float m_millisecondsPerFrame = 0.0f;
    std::int32_t m_delayMargin = -1;
    std::int32_t m_framesPerSecond = 0;
    std::thread m_thread;
    bool m_stopped = true;
    bool m_newFrame = false;
    std::uint32_t m_startTime = 0;
    std::int32_t m_decoded = -1;
    std::int32_t m_wanted = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_signal;
    std::shared_ptr<CTheora> m_mask;
    bool m_paused = false;
    std::uint32_t m_pausedAt = 0;
};

}  // namespace solvane
