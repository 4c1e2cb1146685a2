#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/sound/CMixer.h"
#include "media/sound/ISoundPlayer.h"

namespace solvane {

// Plays one sound on a voice of the mixer. Streaming players keep two halves and refill the one
// the play cursor has left when polled; static players hold the whole sound.
class CSoundPlayer : public ISoundPlayer, public std::enable_shared_from_this<CSoundPlayer> {
public:
    // Endless silence, played by the process-wide silence player.
    class CSilence : public ISound {
    public:
        bool Open(std::shared_ptr<CFile> file) override;
        void LoadIntoMemory() override {}
        std::int32_t Read(void* buffer, std::int32_t n) override;
        void Rewind() override {}
        std::int32_t GetSampleRate() override { return 44100; }
        std::int32_t GetBitsPerSample() override { return 16; }
        std::int32_t GetChannels() override { return 2; }
        std::int32_t GetDataSize() override { return 176400; }
        std::int32_t GetChainedDataSize() override { return 0; }
    };

    // Engine volume 0..1000 and pan -1000..1000 as hundredths of a decibel.
    static std::int32_t VolumeToHundredths(std::int32_t volume);
    static std::int32_t PanToHundredths(std::int32_t pan);

    // The mixer stands in for the sound device; a null mixer means there is none.
    explicit CSoundPlayer(std::shared_ptr<CMixer> mixer);
    ~CSoundPlayer() override;
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    bool Open(std::shared_ptr<ISound> sound, int bufferMs) override;
    void Close() override;
    void Update() override;
    bool Play(bool loop) override;
    void Stop() override;
    std::int32_t GetState() override { return m_state; }
    std::uint32_t GetStartTime() override { return m_startTime; }
    std::int32_t GetVolume() override { return m_volume; }
    std::int32_t GetPan() override { return m_pan; }
    std::function<void()> GetFinishCallback() override { return m_finishCallback; }
    void SetVolume(std::int32_t volume) override;
    void SetPan(std::int32_t pan) override;
    void SetFinishCallback(std::function<void()> callback) override;
    void ClearFinishCallback() override;

    // Bytes of one half of a streaming buffer (0 for a static one).
    std::uint32_t GetHalfSize() const { return m_halfSize; }
    // Bytes of the voice's buffer.
    std::uint32_t GetBufferSize() const;

private:
    bool FillStatic(bool loop);
    void Refill();
    void Finish();
    std::uint8_t SilenceByte() const;

    std::shared_ptr<CMixer> m_mixer;
    std::shared_ptr<CMixer::CVoice> m_voice;
    CMixer::Format m_format;
    std::uint32_t m_halfSize = 0;
    std::int32_t m_state = 0;
    std::uint32_t m_startTime = 0;
    std::int32_t m_volume = 1000;
    std::int32_t m_pan = 0;
    std::function<void()> m_finishCallback;
    std::shared_ptr<ISound> m_sound;
    bool m_static = false;
    bool m_staticFilled = false;
    std::uint32_t m_staticBytes = 0;
    bool m_nextHalf = false;
    std::uint32_t m_lastCursor = 0;
    std::int32_t m_endCountdown = 0;
    std::vector<std::uint8_t> m_scratch;
};

// The process-wide player that loops silence from the first Open of any player to the end.
extern std::shared_ptr<CSoundPlayer> SilencePlayer;

}  // namespace solvane
