#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace solvane {

// Our stand-in for the sound card's buffers: voices hold PCM in their own format and rate and are
// mixed, resampled to the device rate, into interleaved stereo float frames. Voices and Render
// share one lock, so the frame thread may change a voice while the audio thread mixes it.
class CMixer : public std::enable_shared_from_this<CMixer> {
public:
    struct Format {
        int sampleRate = 0;
        int bitsPerSample = 0;  // 8 (unsigned) or 16 (signed little-endian)
        int channels = 0;  // 1 or 2
    };

    // The largest buffer a voice may have, and the range of rates it accepts.
    static constexpr std::uint32_t MaxBytes = 0x0FFFFFFF;
    static constexpr int MinRate = 100;
    static constexpr int MaxRate = 200000;

    // Gain of an attenuation in hundredths of a decibel; -10000 and below are silence.
    static float GainOfHundredths(int hundredths);

    // One buffer of PCM with a play cursor, volume and pan; destroying it removes it from the mix.
    class CVoice {
    public:
        CVoice(std::shared_ptr<CMixer> mixer, const Format& format, std::uint32_t bytes);
        ~CVoice();
        CVoice(const CVoice&) = delete;
        CVoice& operator=(const CVoice&) = delete;

        std::uint32_t GetSize() const;
        // Copies bytes into the buffer at offset; what would pass its end is dropped.
        void Write(std::uint32_t offset, const std::uint8_t* data, std::uint32_t size);
        // Replaces the whole buffer (its size follows the data, rounded down to whole frames).
        void Assign(std::vector<std::uint8_t> data);
        // Looping playback wraps from the end to this byte offset instead of 0.
        void SetLoopStart(std::uint32_t offset);

        void Play(bool looping);
        void Stop();
        bool IsPlaying() const;
        // The play cursor in bytes and its setter.
        std::uint32_t GetPosition() const;
        void SetPosition(std::uint32_t offset);

        // Volume attenuation and pan in hundredths of a decibel (pan > 0 attenuates the left).
        void SetVolume(int hundredths);
        void SetPan(int hundredths);

    private:
        friend class CMixer;
        void UpdateGains();
        template <int Channels, int Bits>
        void Mix(float* out, int frames);

        std::shared_ptr<CMixer> m_mixer;
        Format m_format;
        int m_blockAlign;
        std::vector<std::uint8_t> m_data;
        std::uint32_t m_frames = 0;
        std::uint32_t m_loopStartFrame = 0;
        std::uint64_t m_position = 0;  // frames, 32 fractional bits
        std::uint64_t m_step = 0;  // source frames per device frame, 32 fractional bits
        bool m_playing = false;
        bool m_looping = false;
        int m_volume = 0;
        int m_pan = 0;
        float m_gainLeft = 1.0f;
        float m_gainRight = 1.0f;
    };

    explicit CMixer(int deviceRate);
    CMixer(const CMixer&) = delete;
    CMixer& operator=(const CMixer&) = delete;

    int GetRate() const { return m_rate; }

    // A new silent, stopped voice of bytes (rounded down to whole frames); null when the format
    // or the size is refused.
    std::shared_ptr<CVoice> CreateVoice(const Format& format, std::uint32_t bytes);

    // Mixes every playing voice into frames stereo frames (overwriting out) and moves their cursors.
    void Render(float* out, int frames);

private:
    const int m_rate;
    mutable std::mutex m_mutex;
    std::vector<CVoice*> m_voices;
};

}  // namespace solvane
