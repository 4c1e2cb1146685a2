/*
 * Synthesises the demo's music and chime as float samples and encodes them as WAVE or Ogg Vorbis.
 * AddNote sums enveloped sine tones into a preallocated interleaved stereo buffer. AddBar lays
 * down pads, bass and an optional arpeggio for one chord, and the compose functions size the
 * buffer with Silence before adding bars. EncodeWave16 writes a little-endian RIFF header followed
 * by 16-bit samples. EncodeVorbis drives libvorbis and libogg, emitting the header pages before
 * the audio and flushing at the end.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <vorbis/vorbisenc.h>

#include "demo-assets/DemoAssets.h"

namespace solvane::demo {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Beat = 0.625;  // seconds: 96 beats a minute
constexpr int BeatsPerBar = 4;

// Equal temperament from A4 = 440 Hz at note 69: note 81 gives 880 and note 57 gives 220.
double Frequency(int midiNote)
{
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

// Adds one note to interleaved stereo samples. Notes end inside the buffer, so a looping
// piece has no tail to cut at the seam.
void AddNote(std::vector<float>& out, double start, double length, int note, double volume, double pan, bool pluck)
{
    // Frames past the buffer's end are dropped by the loop bound rather than growing the buffer.
    // The index math uses two samples per frame, left then right.
    const int first = static_cast<int>(start * SampleRate);
    const int count = static_cast<int>(length * SampleRate);
    const int frames = static_cast<int>(out.size() / MusicChannels);
    const double frequency = Frequency(note);
    for (int i = 0; i < count && first + i < frames; ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        // The attack ramps over 5 ms for plucks and 80 ms for pads. The release ramps down over
        // the last 50 ms and reaches 0 at the note's end, so notes stop without a click.
        const double attack = std::min(1.0, t / (pluck ? 0.005 : 0.08));
        const double release = std::min(1.0, (length - t) / 0.05);
        // Plucks decay as e^(-4t), to about 37 percent after 0.25 s.
        const double body = pluck ? std::exp(-t * 4.0) : 1.0;
        const double wave = std::sin(2 * Pi * frequency * t) + 0.3 * std::sin(4 * Pi * frequency * t) +
                            (pluck ? 0.1 * std::sin(6 * Pi * frequency * t) : 0.0);
        const double value = wave * volume * attack * release * body;
        // pan scales left by 1 - pan and right by 1 + pan: -0.3 gives 1.3 on the left and 0.7 on
        // the right, and 0 leaves both unchanged.
        out[static_cast<std::size_t>(first + i) * 2] += static_cast<float>(value * (1.0 - pan));
        out[static_cast<std::size_t>(first + i) * 2 + 1] += static_cast<float>(value * (1.0 + pan));
    }
}

struct Chord {
    int root;  // bass note
    int tones[3];  // pad notes
};

// C, A minor, F, G.
constexpr Chord Progression[] = {{36, {60, 64, 67}}, {45, {57, 60, 64}}, {41, {57, 60, 65}}, {43, {59, 62, 67}}};

void AddBar(std::vector<float>& out, int bar, const Chord& chord, bool arpeggio)
{
    // One bar is 4 beats of 0.625 s, which is 2.5 s, so bar 2 starts at 5 s.
    const double start = bar * BeatsPerBar * Beat;
    const double barLength = BeatsPerBar * Beat;
    for (int tone : chord.tones) {
        // Pads hold for the whole bar less 20 ms, so each ends before the next bar starts.
        AddNote(out, start, barLength - 0.02, tone, 0.06, 0.0, false);
    }
    // The bass plays the root for the first half bar, then the root an octave up for the second
    // half.
    AddNote(out, start, barLength / 2 - 0.02, chord.root, 0.16, 0.0, true);
    AddNote(out, start + barLength / 2, barLength / 2 - 0.02, chord.root + 12, 0.12, 0.0, true);
    if (!arpeggio) {
        return;
    }
    // Eighth notes up and down the chord an octave higher.
    const int pattern[8] = {0, 1, 2, 3, 2, 1, 0, 1};
    // Eighth notes last half a beat, 0.3125 s, and alternate between left and right of centre.
    for (int step = 0; step < 8; ++step) {
        const int index = pattern[step];
        const int note = index == 3 ? chord.tones[0] + 12 : chord.tones[index] + 12;
        AddNote(out, start + step * Beat / 2, Beat / 2 - 0.01, note, 0.10, step % 2 == 0 ? -0.3 : 0.3, true);
    }
}

std::vector<float> Silence(int bars)
{
    // One bar is 2.5 s * 22050 = 55125 frames, and each frame holds two channels.
    const auto frames = static_cast<std::size_t>(bars * BeatsPerBar * Beat * SampleRate);
    return std::vector<float>(frames * MusicChannels, 0.0f);
}

}  // namespace

std::vector<float> ComposeMusicIntro()
{
    // One bar of the C chord, with no arpeggio.
    std::vector<float> out = Silence(1);
    AddBar(out, 0, Progression[0], false);
    return out;
}

std::vector<float> ComposeMusicLoop()
{
    // Four bars, one for each chord in Progression, with arpeggios, for a total of 220500 frames.
    std::vector<float> out = Silence(4);
    for (int bar = 0; bar < 4; ++bar) {
        AddBar(out, bar, Progression[bar], true);
    }
    return out;
}

std::vector<float> ComposeChime()
{
    // 1.5 s of mono audio, which is 33075 samples.
    const int frames = SampleRate * 3 / 2;
    std::vector<float> out(static_cast<std::size_t>(frames), 0.0f);
    // Two bell strokes, E6 then A6, each with the inharmonic partial that makes a bell.
    const double strokes[2][2] = {{0.0, Frequency(88)}, {0.14, Frequency(93)}};
    for (const auto& stroke : strokes) {
        const int first = static_cast<int>(stroke[0] * SampleRate);
        for (int i = first; i < frames; ++i) {
            const double t = static_cast<double>(i - first) / SampleRate;
            // A 3 ms attack is followed by an e^(-3.5t) decay. fade brings the last 50 ms (about
            // 1102 samples) down to zero, so the clip ends silently.
            const double envelope = std::min(1.0, t / 0.003) * std::exp(-t * 3.5);
            const double fade = std::min(1.0, static_cast<double>(frames - i) / (0.05 * SampleRate));
            // The partial at 2.76 times the frequency decays faster, as e^(-6t), so the tone
            // settles to the fundamental. Both strokes add into the same buffer, with the second
            // starting at 0.14 s.
            const double value =
                std::sin(2 * Pi * stroke[1] * t) + 0.35 * std::sin(2 * Pi * stroke[1] * 2.76 * t) * std::exp(-t * 6.0);
            out[static_cast<std::size_t>(i)] += static_cast<float>(0.3 * value * envelope * fade);
        }
    }
    return out;
}

// Writes a 44-byte header: the RIFF size (36 plus the data size), a 16-byte fmt chunk, then the
// data chunk. put16 and put32 emit every value in little-endian order.
std::string EncodeWave16(int channels, int sampleRate, const std::vector<float>& samples)
{
    std::string out;
    auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    };
    auto put16 = [&out](std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>(v >> 8));
    };
    // Each 16-bit sample takes two bytes.
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    out += "RIFF";
    put32(36 + dataSize);
    out += "WAVEfmt ";
    put32(16);
    put16(1);  // PCM
    put16(static_cast<std::uint16_t>(channels));
    put32(static_cast<std::uint32_t>(sampleRate));
    // Byte rate and block align: 22050 Hz stereo gives 88200 bytes a second and 4 bytes a frame.
    put32(static_cast<std::uint32_t>(sampleRate * channels * 2));
    put16(static_cast<std::uint16_t>(channels * 2));
    put16(16);
    out += "data";
    put32(dataSize);
    for (float sample : samples) {
        // Samples are clamped to [-1, 1] and scaled by 32767, so -1 maps to -32767 and 0.5 maps to
        // 16384. The cast through int16 keeps the two's-complement bits of negative values.
        const long value = std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
        put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
    }
    return out;
}

std::string EncodeVorbis(int channels, int sampleRate, const std::vector<float>& samples)
{
    std::string out;
    vorbis_info info;
    vorbis_info_init(&info);
    // Encodes as VBR at quality 0.4. If the channel or rate combination is refused, info is
    // cleared and the empty string is returned.
    if (vorbis_encode_init_vbr(&info, channels, sampleRate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // Serial number 1 is used for the single logical stream.
    ogg_stream_init(&stream, 1);
    ogg_page page;
    auto writePage = [&out, &page] {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
    };
    ogg_packet header, headerComment, headerCode;
    // The three header packets are flushed to their own pages before any audio, since the Ogg
    // Vorbis format requires them to come first.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    while (ogg_stream_flush(&stream, &page) != 0) {
        writePage();
    }
    // Pulls each finished block from the analysis state, encodes it, and writes every complete
    // page. Calling it after each chunk keeps the encoder's buffered input small.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    writePage();
                }
            }
        }
    };
    const int frames = static_cast<int>(samples.size()) / channels;
    // Input goes in chunks of up to 1024 frames, deinterleaved into one buffer per channel as
    // libvorbis expects.
    for (int start = 0; start < frames; start += 1024) {
        const int count = std::min(1024, frames - start);
        float** buffer = vorbis_analysis_buffer(&dsp, count);
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < channels; ++c) {
                buffer[c][i] = samples[static_cast<std::size_t>((start + i) * channels + c)];
            }
        }
        vorbis_analysis_wrote(&dsp, count);
        drain();
    }
    // Writing zero frames marks the end of the stream, so the final drain emits the last packets.
    // The flush then writes any partial last page.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0) {
        writePage();
    }
    // Teardown runs in the reverse order of initialisation.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace solvane::demo
