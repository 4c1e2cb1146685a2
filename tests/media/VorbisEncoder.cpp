/*
 * Test helpers that synthesise, encode and decode Ogg Vorbis audio with libvorbis and
 * libvorbisfile. Tone makes interleaved float samples. EncodeVorbis turns them into a complete Ogg
 * stream held in memory, and DecodeVorbisFile reads a file on disk back into interleaved signed
 * 16-bit samples.
 */
#include "media/VorbisEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

namespace solvane::test {

// Channel c plays frequency * (c + 1) at half amplitude so the channels can be told apart. For
// example, 440 gives 440 on the first channel and 880 on the second.
std::vector<float> Tone(int channels, int sampleRate, int frames, double frequency)
{
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples.push_back(static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * (c + 1) * i / sampleRate)));
        }
    }
    return samples;
}

std::string EncodeVorbis(int channels, int sampleRate, const std::vector<float>& samples)
{
    std::string out;
    vorbis_info info;
    vorbis_info_init(&info);
    // Uses VBR quality 0.3; a failed setup aborts the process rather than returning a partial
    // stream.
    if (vorbis_encode_init_vbr(&info, channels, sampleRate, 0.3f) != 0) {
        std::abort();
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // Uses stream serial number 1.
    ogg_stream_init(&stream, 1);
    ogg_page page;
    auto writePage = [&out, &page] {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing after the three header packets puts them on pages of their own, ahead of any audio
    // page.
    while (ogg_stream_flush(&stream, &page) != 0) {
        writePage();
    }
    // Pulls every block that is ready for analysis and passes it through the bitrate manager. Each
    // full page is written as soon as it is complete.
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
    // Input goes in chunks of up to 1024 frames, copied from interleaved order into the
    // per-channel buffers that libvorbis hands out.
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
    // Writing zero frames marks the end of input, so the final blocks can be drained.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    // The last page may be partial, which pageout does not emit, so it needs a flush.
    while (ogg_stream_flush(&stream, &page) != 0) {
        writePage();
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<std::int16_t> DecodeVorbisFile(const std::string& osPath)
{
    std::vector<std::int16_t> samples;
    OggVorbis_File file;
    // If the file cannot be opened, the result is empty.
    if (ov_fopen(osPath.c_str(), &file) != 0) {
        return samples;
    }
    char buffer[4096];
    int bitstream = 0;
    long got;
    // Requests little-endian (0), 16-bit (2 bytes), signed (1) output and rebuilds each sample
    // from its two bytes. An odd trailing byte in a read is dropped.
    while ((got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &bitstream)) > 0) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(buffer);
        for (long i = 0; i + 1 < got; i += 2) {
            samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(p[i] | (p[i + 1] << 8))));
        }
    }
    ov_clear(&file);
    return samples;
}

}  // namespace solvane::test
