/*
 * Mixes the PCM buffers of all registered voices into interleaved stereo float frames at the
 * device rate. Each CVoice adds its own pointer to the mixer's list when constructed and removes
 * it when destroyed, and it keeps the mixer alive through a shared pointer. Each public voice
 * method takes the mixer's one mutex, and Render holds that mutex while it calls each voice's Mix,
 * so Mix and UpdateGains touch voice fields without locking again. Render picks one of four Mix
 * instantiations by channel count and sample width. Mix steps a 32.32 fixed-point cursor and
 * interpolates linearly between neighbouring frames.
 */
#include "media/sound/CMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace solvane {
namespace {

// Floor of every attenuation in hundredths of a decibel (-100 dB); volume, pan and gain clamp or
// cut off here.
constexpr int SilentHundredths = -10000;

// Decodes one frame to two floats near [-1, 1], and mono copies its sample to both sides. 8-bit
// samples are unsigned around 128, so 0 gives -1.0 and 255 gives 127/128. 16-bit samples are
// assembled little-endian and sign-converted, so the bytes 0x00 0x80 give -1.0.
template <int Channels, int Bits>
inline void ReadFrame(const std::uint8_t* data, std::uint32_t frame, float& left, float& right)
{
    if constexpr (Bits == 8) {
        const std::uint8_t* p = data + frame * Channels;
        left = (static_cast<float>(p[0]) - 128.0f) * (1.0f / 128.0f);
        // For stereo, p[Channels - 1] is p[1], the right sample.
        right = Channels == 2 ? (static_cast<float>(p[Channels - 1]) - 128.0f) * (1.0f / 128.0f) : left;
    } else {
        const std::uint8_t* p = data + frame * Channels * 2;
        const auto l = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        left = static_cast<float>(l) * (1.0f / 32768.0f);
        if constexpr (Channels == 2) {
            const auto r = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2] | (p[3] << 8)));
            right = static_cast<float>(r) * (1.0f / 32768.0f);
        } else {
            right = left;
        }
    }
}

}  // namespace

// Converts to an amplitude ratio as 10^(hundredths/2000), which is hundredths/100 dB divided by
// 20. For example, -600 gives about 0.501 and -2000 gives 0.1. Positive input is capped at unity
// gain.
float CMixer::GainOfHundredths(int hundredths)
{
    if (hundredths <= SilentHundredths) {
        return 0.0f;
    }
    if (hundredths >= 0) {
        return 1.0f;
    }
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

// A rate of zero or below falls back to 48000, so the step division in CVoice never divides by
// zero.
CMixer::CMixer(int deviceRate) : m_rate(deviceRate > 0 ? deviceRate : 48000)
{
}

// Refuses formats Render cannot decode and rates outside [MinRate, MaxRate]. shared_from_this
// requires that the mixer is already owned by a std::shared_ptr.
std::shared_ptr<CMixer::CVoice> CMixer::CreateVoice(const Format& format, std::uint32_t bytes)
{
    if ((format.channels != 1 && format.channels != 2) || (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
        format.sampleRate < MinRate || format.sampleRate > MaxRate || bytes > MaxBytes) {
        return nullptr;
    }
    return std::make_shared<CVoice>(shared_from_this(), format, bytes);
}

void CMixer::Render(float* out, int frames)
{
    if (frames <= 0) {
        return;
    }
    // Cleared first because every voice's Mix adds into out; a voice that stops mid-buffer leaves
    // the rest silent.
    std::fill(out, out + static_cast<std::size_t>(frames) * 2, 0.0f);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (CVoice* voice : m_voices) {
        if (!voice->m_playing || voice->m_frames == 0) {
            continue;
        }
        // Packs the format into one number, e.g. 216 for 16-bit stereo. CreateVoice admits only
        // four combinations, so the default case is 216.
        const int kind = voice->m_format.channels * 100 + voice->m_format.bitsPerSample;
        switch (kind) {
        case 108: voice->Mix<1, 8>(out, frames); break;
        case 116: voice->Mix<1, 16>(out, frames); break;
        case 208: voice->Mix<2, 8>(out, frames); break;
        default: voice->Mix<2, 16>(out, frames); break;
        }
    }
}

// Block align is bytes per frame, e.g. 4 for 16-bit stereo. The size is rounded down to whole
// frames, so 10 bytes become 2 frames of 8 bytes, filled with the format's silence value (128 for
// unsigned 8-bit).
CMixer::CVoice::CVoice(std::shared_ptr<CMixer> mixer, const Format& format, std::uint32_t bytes)
    : m_mixer(std::move(mixer)), m_format(format), m_blockAlign(format.channels * (format.bitsPerSample / 8))
{
    m_frames = bytes / static_cast<std::uint32_t>(m_blockAlign);
    m_data.assign(static_cast<std::size_t>(m_frames) * m_blockAlign,
                  format.bitsPerSample == 8 ? std::uint8_t{128} : std::uint8_t{0});
    // Source frames per device frame in 32.32 fixed point: 22050 Hz into 44100 gives 0x80000000,
    // half a frame per output frame.
    m_step = (static_cast<std::uint64_t>(format.sampleRate) << 32) / static_cast<std::uint64_t>(m_mixer->m_rate);
    // Registered under the lock, so Render never sees the list change while it mixes.
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    m_mixer->m_voices.push_back(this);
}

CMixer::CVoice::~CVoice()
{
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    auto& voices = m_mixer->m_voices;
    // Removes this voice before its buffer is freed, so Render cannot reach it afterwards.
    voices.erase(std::remove(voices.begin(), voices.end(), this), voices.end());
}

std::uint32_t CMixer::CVoice::GetSize() const
{
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    return static_cast<std::uint32_t>(m_data.size());
}

void CMixer::CVoice::Write(std::uint32_t offset, const std::uint8_t* data, std::uint32_t size)
{
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    // An offset at or past the end writes nothing; otherwise the copy is clipped, e.g. 100 bytes
    // at offset 950 of a 1000-byte buffer copies 50.
    if (offset >= m_data.size()) {
        return;
    }
    const std::size_t count = std::min<std::size_t>(size, m_data.size() - offset);
    std::memcpy(m_data.data() + offset, data, count);
}

void CMixer::CVoice::Assign(std::vector<std::uint8_t> data)
{
    // Rounds to whole frames before the lock is taken, and the cap is itself a frame multiple. The
    // cursor returns to 0 while the playing flag is kept.
    data.resize(data.size() / static_cast<std::size_t>(m_blockAlign) * m_blockAlign);
    if (data.size() > MaxBytes) {
        data.resize(MaxBytes / m_blockAlign * m_blockAlign);
    }
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    m_data = std::move(data);
    m_frames = static_cast<std::uint32_t>(m_data.size() / m_blockAlign);
    m_position = 0;
}

void CMixer::CVoice::SetLoopStart(std::uint32_t offset)
{
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    // Stored as a frame index; Mix uses frame 0 when this index is not inside the buffer.
    m_loopStartFrame = offset / static_cast<std::uint32_t>(m_blockAlign);
}

void CMixer::CVoice::Play(bool looping)
{
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    m_playing = true;
    m_looping = looping;
}

void CMixer::CVoice::Stop()
{
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    m_playing = false;
}

bool CMixer::CVoice::IsPlaying() const
{
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    return m_playing;
}

std::uint32_t CMixer::CVoice::GetPosition() const
{
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    // The whole frame under the cursor in bytes; the fraction is dropped.
    return static_cast<std::uint32_t>(m_position >> 32) * static_cast<std::uint32_t>(m_blockAlign);
}

void CMixer::CVoice::SetPosition(std::uint32_t offset)
{
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    const std::uint32_t frame = offset / static_cast<std::uint32_t>(m_blockAlign);
    // An offset past the last frame puts the cursor at 0 instead of past the end.
    m_position = static_cast<std::uint64_t>(frame < m_frames ? frame : 0) << 32;
}

void CMixer::CVoice::SetVolume(int hundredths)
{
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    // Volume only attenuates: from 0 dB down to silence.
    m_volume = std::clamp(hundredths, SilentHundredths, 0);
    UpdateGains();
}

void CMixer::CVoice::SetPan(int hundredths)
{
    std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
    m_pan = std::clamp(hundredths, SilentHundredths, -SilentHundredths);
    UpdateGains();
}

// Called under the lock by both setters. With volume -200 and pan 600, left gets
// GainOfHundredths(-800), about 0.398, and right gets GainOfHundredths(-200), about 0.794.
void CMixer::CVoice::UpdateGains()
{
    // The far side of the pan is attenuated by the pan's amount on top of the volume.
    m_gainLeft = GainOfHundredths(m_volume - std::max(m_pan, 0));
    m_gainRight = GainOfHundredths(m_volume + std::min(m_pan, 0));
}

// Runs under the lock Render holds. A cursor of (5 << 32) + 0x40000000 is frame 5 plus a quarter.
template <int Channels, int Bits>
void CMixer::CVoice::Mix(float* out, int frames)
{
    const std::uint8_t* data = m_data.data();
    const std::uint64_t end = static_cast<std::uint64_t>(m_frames) << 32;
    // Render skips empty voices, so m_frames is at least 1 and loopLength is never zero.
    const std::uint32_t loopStart = m_loopStartFrame < m_frames ? m_loopStartFrame : 0;
    const std::uint64_t loopLength = end - (static_cast<std::uint64_t>(loopStart) << 32);
    const float gainLeft = m_gainLeft;
    const float gainRight = m_gainRight;
    std::uint64_t position = m_position;
    for (int i = 0; i < frames; ++i) {
        // Past the end, a one-shot voice stops with its cursor at 0 and leaves the rest of out
        // untouched. A looping voice wraps into [loopStart, end) and keeps the overshoot: with 100
        // frames, loopStart 40 and a cursor at 103.5, it goes on at 43.5.
        if (position >= end) {
            if (!m_looping) {
                m_playing = false;
                position = 0;
                break;
            }
            position = (static_cast<std::uint64_t>(loopStart) << 32) + (position - end) % loopLength;
        }
        const auto frame = static_cast<std::uint32_t>(position >> 32);
        std::uint32_t next = frame + 1;
        // The last frame interpolates toward the loop start when looping and toward itself
        // otherwise, so no read passes the buffer.
        if (next >= m_frames) {
            next = m_looping ? loopStart : frame;
        }
        float l0, r0, l1, r1;
        ReadFrame<Channels, Bits>(data, frame, l0, r0);
        ReadFrame<Channels, Bits>(data, next, l1, r1);
        // The low 32 bits of the cursor are the fraction between frame and next.
        const float fraction = static_cast<float>(static_cast<std::uint32_t>(position)) * (1.0f / 4294967296.0f);
        out[2 * i] += (l0 + (l1 - l0) * fraction) * gainLeft;
        out[2 * i + 1] += (r0 + (r1 - r0) * fraction) * gainRight;
        position += m_step;
    }
    // Checks the cursor left after the final step, so the stored position is inside the buffer or
    // the voice is stopped at 0.
    if (position >= end) {
        if (m_looping) {
            position = (static_cast<std::uint64_t>(loopStart) << 32) + (position - end) % loopLength;
        } else {
            m_playing = false;
            position = 0;
        }
    }
    m_position = position;
}

}  // namespace solvane
