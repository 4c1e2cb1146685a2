/*
 * Streams or preloads one sound into a CMixer voice and tracks its state: 0 stopped, 1 once, 2
 * looping. Open, Play and FillStatic return true on failure. With a buffer length of -1, the whole
 * sound is read into the voice at the first Play. Otherwise the voice is a ring of two halves that
 * Update refills through Refill, writing each half while the cursor plays the other. Volume in
 * thousandths and pan in -1000..1000 become hundredths of a decibel for the voice, and they
 * outlive Close so a later Open applies them.
 */
#include "media/sound/CSoundPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Clock.h"

namespace solvane {

// Shared by all players: created by the first Open and left playing a looping silent source.
std::shared_ptr<CSoundPlayer> SilencePlayer;

namespace {

// Static sounds are read into memory in steps of this size, never by a size the file claims.
constexpr std::uint32_t StaticReadStep = 65536;

// An amplitude ratio to hundredths of a decibel: 2000 × log10(ratio), rounded to nearest.
std::int32_t Hundredths(double ratio)
{
    return static_cast<std::int32_t>(std::floor(std::log10(ratio) * 20.0 * 100.0 + 0.5));
}

}  // namespace

bool CSoundPlayer::CSilence::Open(std::shared_ptr<CFile>)
{
    return true;
}

std::int32_t CSoundPlayer::CSilence::Read(void* buffer, std::int32_t n)
{
    if (n <= 0) {
        return 0;
    }
    // Fills the request with zero bytes and reports all of it read, so this source never ends.
    std::memset(buffer, 0, static_cast<std::size_t>(n));
    return n;
}

std::int32_t CSoundPlayer::VolumeToHundredths(std::int32_t volume)
{
    if (volume >= 1000) {
        return 0;
    }
    if (volume <= 0) {
        return -10000;
    }
    // 500 gives 2000 × log10(0.5) ≈ -602.06, rounded to -602.
    return Hundredths(volume / 1000.0);
}

std::int32_t CSoundPlayer::PanToHundredths(std::int32_t pan)
{
    if (pan >= 1000) {
        return 10000;
    }
    if (pan <= -1000) {
        return -10000;
    }
    if (pan == 0) {
        return 0;
    }
    // Mirrored law: -300 gives Hundredths(0.7) = -310 and 300 gives 310. In the mixer, a positive
    // value attenuates the left side and a negative one the right.
    if (pan < 0) {
        return Hundredths((pan + 1000) / 1000.0);
    }
    return static_cast<std::int32_t>(std::floor(-std::log10((1000 - pan) / 1000.0) * 20.0 * 100.0 + 0.5));
}

CSoundPlayer::CSoundPlayer(std::shared_ptr<CMixer> mixer) : m_mixer(std::move(mixer))
{
}

CSoundPlayer::~CSoundPlayer() = default;

std::uint8_t CSoundPlayer::SilenceByte() const
{
    return m_format.bitsPerSample == 8 ? 128 : 0;
}

std::uint32_t CSoundPlayer::GetBufferSize() const
{
    return m_voice ? m_voice->GetSize() : 0;
}

bool CSoundPlayer::Open(std::shared_ptr<ISound> sound, int bufferMs)
{
    if (!SilencePlayer) {
        // Assigned before its own Open, so that nested Open sees it set and does not recurse.
        SilencePlayer = std::make_shared<CSoundPlayer>(m_mixer);
        if (!SilencePlayer->Open(std::make_shared<CSilence>(), 1)) {
            SilencePlayer->Play(true);
        }
    }
    Close();
    if (!m_mixer || !sound) {
        return true;
    }
    m_format.sampleRate = sound->GetSampleRate();
    m_format.bitsPerSample = sound->GetBitsPerSample();
    m_format.channels = sound->GetChannels();
    if ((m_format.channels != 1 && m_format.channels != 2) ||
        (m_format.bitsPerSample != 8 && m_format.bitsPerSample != 16)) {
        return true;
    }
    const std::uint64_t blockAlign = static_cast<std::uint64_t>(m_format.channels * (m_format.bitsPerSample / 8));
    // 44100 Hz 16-bit stereo gives 4 × 44100 = 176400 bytes per second.
    const std::uint64_t bytesPerSecond = blockAlign * static_cast<std::uint64_t>(std::max(m_format.sampleRate, 0));
    if (bufferMs == -1) {
        // A static sound covers the main data plus the chained part; the voice starts empty and is
        // filled at the first Play.
        const std::int64_t total = static_cast<std::int64_t>(sound->GetDataSize()) + sound->GetChainedDataSize();
        if (total <= 0 || total > static_cast<std::int64_t>(CMixer::MaxBytes)) {
            return true;
        }
        m_static = true;
        m_staticBytes = static_cast<std::uint32_t>(total);
        m_voice = m_mixer->CreateVoice(m_format, 0);
    } else {
        // Below 1 ms, each half holds two seconds. 22050 Hz 16-bit mono with 33 ms gives 44100 ×
        // 33 / 1000 = 1455 bytes, rounded down to 1454, so the voice holds 2908.
        std::uint64_t half =
            bufferMs < 1 ? 2 * bytesPerSecond : bytesPerSecond * static_cast<std::uint64_t>(bufferMs) / 1000;
        // Halves of whole frames, so the buffer wraps on a frame boundary.
        half -= half % blockAlign;
        if (half == 0 || 2 * half > CMixer::MaxBytes) {
            return true;
        }
        m_halfSize = static_cast<std::uint32_t>(half);
        m_voice = m_mixer->CreateVoice(m_format, m_halfSize * 2);
    }
    // A rate outside the mixer's range makes CreateVoice return null, which ends here.
    if (!m_voice) {
        Close();
        return true;
    }
    // Volume and pan set before the open are applied to the new voice.
    m_voice->SetVolume(VolumeToHundredths(m_volume));
    m_voice->SetPan(PanToHundredths(m_pan));
    m_sound = std::move(sound);
    return false;
}

void CSoundPlayer::Close()
{
    // Dropping the voice removes it from the mix; volume, pan and the finish callback are kept.
    m_voice.reset();
    m_sound.reset();
    m_format = CMixer::Format{};
    m_halfSize = 0;
    m_state = 0;
    m_startTime = 0;
    m_static = false;
    m_staticFilled = false;
    m_staticBytes = 0;
    m_nextHalf = false;
    m_lastCursor = 0;
    m_endCountdown = 0;
    m_scratch.clear();
    m_scratch.shrink_to_fit();
}

bool CSoundPlayer::FillStatic(bool loop)
{
    if (!m_staticFilled) {
        // Filled once: a chained sound cannot rewind into its first part again.
        std::vector<std::uint8_t> data;
        m_sound->Rewind();
        // Reads in fixed steps up to the expected size and keeps whatever arrived before the
        // source stopped; only an empty result fails.
        while (data.size() < m_staticBytes) {
            const std::size_t have = data.size();
            const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(StaticReadStep, m_staticBytes - have));
            data.resize(have + want);
            const std::int32_t got = m_sound->Read(data.data() + have, static_cast<std::int32_t>(want));
            data.resize(have + static_cast<std::size_t>(std::max(got, 0)));
            if (got <= 0) {
                break;
            }
        }
        if (data.empty()) {
            return true;
        }
        const std::uint32_t firstPart = static_cast<std::uint32_t>(std::max(m_sound->GetDataSize(), 0));
        // Loops from the end of the first part only when the data reaches past it.
        const bool chained = m_sound->GetChainedDataSize() > 0 && firstPart < data.size();
        m_voice->Assign(std::move(data));
        // A chained sound loops its second part only.
        m_voice->SetLoopStart(chained ? firstPart : 0);
        m_staticFilled = true;
    }
    m_voice->Play(loop);
    return false;
}

bool CSoundPlayer::Play(bool loop)
{
    if (!m_voice) {
        return true;
    }
    // Play on a sound already playing changes nothing and reports success.
    if (m_state != 0) {
        return false;
    }
    m_endCountdown = 0;
    if (m_static) {
        if (FillStatic(loop)) {
            Close();
            return true;
        }
    } else {
        // Pre-filled with the format's silence value, so a short read leaves silence in the rest
        // of the half.
        m_scratch.assign(m_halfSize, SilenceByte());
        m_sound->Rewind();
        const std::int32_t first = m_sound->Read(m_scratch.data(), static_cast<std::int32_t>(m_halfSize));
        if (first <= 0) {
            Close();
            return true;
        }
        std::uint32_t got = static_cast<std::uint32_t>(first);
        while (got < m_halfSize) {
            // A one-shot sound ending inside the first half starts the end countdown; a looping
            // one rewinds and keeps reading until the half is full.
            if (!loop) {
                m_endCountdown = 2;
                break;
            }
            m_sound->Rewind();
            const std::int32_t more =
                m_sound->Read(m_scratch.data() + got, static_cast<std::int32_t>(m_halfSize - got));
            if (more <= 0) {
                Close();
                return true;
            }
            got += static_cast<std::uint32_t>(more);
        }
        // Only the first half is written. The voice loops as a ring, and m_nextHalf true makes the
        // next Update write the second half while the first plays.
        m_voice->Write(0, m_scratch.data(), m_halfSize);
        m_voice->Play(true);
    }
    m_state = loop ? 2 : 1;
    m_startTime = platform::MonotonicMilliseconds();
    m_nextHalf = true;
    return false;
}

void CSoundPlayer::Update()
{
    if (m_state == 0 || !m_voice) {
        return;
    }
    if (m_static) {
        // A stopped one-shot voice means the sound finished; a looping voice found stopped is
        // restarted.
        if (!m_voice->IsPlaying()) {
            if (m_state == 1) {
                Finish();
            } else {
                m_voice->Play(true);
            }
        }
        return;
    }
    const std::uint32_t cursor = m_voice->GetPosition();
    // Restarts the voice when its cursor has moved since the last poll but it is no longer
    // playing.
    if (cursor != m_lastCursor && !m_voice->IsPlaying()) {
        m_voice->Play(true);
    }
    m_lastCursor = cursor;
    // The half to write is never the one under the cursor. With a 44100-byte half and m_nextHalf
    // false, a cursor at 50000 is playing the second half, so the first half is rewritten.
    if ((m_nextHalf && cursor < m_halfSize) || (!m_nextHalf && cursor > m_halfSize)) {
        Refill();
    }
}

void CSoundPlayer::Refill()
{
    m_scratch.assign(m_halfSize, SilenceByte());
    const std::int32_t first = m_sound->Read(m_scratch.data(), static_cast<std::int32_t>(m_halfSize));
    if (first < 0) {
        // The source broke: the sound ends here, without counting as finished.
        Stop();
        return;
    }
    bool finished = false;
    std::uint32_t got = static_cast<std::uint32_t>(first);
    if (got < m_halfSize) {
        // On a one-shot sound, the first short read sets the countdown to 2 and each later refill
        // lowers it. Finish is reported at the refill after the cursor leaves the half that holds
        // the last data.
        if (m_state == 1) {
            if (m_endCountdown == 0) {
                m_endCountdown = 2;
            } else if (--m_endCountdown == 0) {
                finished = true;
            }
        } else {
            while (got < m_halfSize) {
                m_sound->Rewind();
                const std::int32_t more =
                    m_sound->Read(m_scratch.data() + got, static_cast<std::int32_t>(m_halfSize - got));
                if (more <= 0) {
                    break;
                }
                got += static_cast<std::uint32_t>(more);
            }
        }
    }
    m_voice->Write(m_nextHalf ? m_halfSize : 0, m_scratch.data(), m_halfSize);
    m_nextHalf = !m_nextHalf;
    if (finished) {
        Finish();
    }
}

// Stop runs before the callback, so the callback sees state 0 and may call Play again.
void CSoundPlayer::Finish()
{
    // The callback may drop the last owner of this player.
    const auto keep = weak_from_this().lock();
    Stop();
    if (m_finishCallback) {
        // Copied because the callback may replace or clear m_finishCallback while it runs.
        const auto callback = m_finishCallback;
        callback();
    }
}

void CSoundPlayer::Stop()
{
    if (!m_voice || m_state == 0) {
        return;
    }
    m_state = 0;
    m_startTime = 0;
    m_voice->Stop();
    // Rewinds the voice so a later Play starts from byte 0.
    m_voice->SetPosition(0);
}

void CSoundPlayer::SetVolume(std::int32_t volume)
{
    // Stored so that a voice created by a later Open receives it.
    m_volume = volume;
    if (m_voice) {
        m_voice->SetVolume(VolumeToHundredths(volume));
    }
}

void CSoundPlayer::SetPan(std::int32_t pan)
{
    m_pan = pan;
    if (m_voice) {
        m_voice->SetPan(PanToHundredths(pan));
    }
}

void CSoundPlayer::SetFinishCallback(std::function<void()> callback)
{
    m_finishCallback = std::move(callback);
}

void CSoundPlayer::ClearFinishCallback()
{
    m_finishCallback = nullptr;
}

}  // namespace solvane
