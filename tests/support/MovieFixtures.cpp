/*
 * Builds movie files in memory for tests: Ogg Theora streams (alone, behind another first stream,
 * or interleaved with Vorbis sound), MJA frame files, flat JPEGs, and FFmpeg containers with raw
 * video and optional PCM sound. EncodeTheoraPages is the shared core. It returns header pages and
 * data pages, each tagged with the time at which it ends, and EncodeTheoraVorbis merges them with
 * sound pages by that time. The FFmpeg path muxes into a dynamic memory buffer held by Output,
 * whose destructor frees whatever an early return leaves allocated.
 */
#include "support/MovieFixtures.h"

#include "support/ImageFixtures.h"

#include <algorithm>
#include <cstring>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace solvane::test {
namespace {

void AppendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
}

// Little-endian, so 0x01020304 is pushed as 04 03 02 01.
void AppendLe32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

YuvPicture YuvPicture::Flat(int width, int height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr)
{
    YuvPicture picture;
    picture.width = width;
    picture.height = height;
    // Chroma planes are 4:2:0, rounded up for odd sizes, e.g. 5x3 gives 3x2 = 6 samples per plane.
    const std::size_t chroma = static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
    picture.y.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), y);
    picture.cb.assign(chroma, cb);
    picture.cr.assign(chroma, cr);
    return picture;
}

namespace {

// One Ogg page as bytes, with the time at which its last whole packet ends.
struct TimedPage {
    std::string bytes;
    // Seconds, from th_granule_time for video pages or from granule position over sample rate for
    // sound pages; header pages keep 0.
    double endTime = 0.0;
};

std::string PageBytes(const ogg_page& page)
{
    std::string bytes;
    AppendPage(bytes, page);
    return bytes;
}

// A Theora stream: its header pages and its data pages, each data page holding one picture
// (pagePerPicture) or as many as libogg puts on a page.
bool EncodeTheoraPages(const TheoraSettings& s, int frames, const std::function<YuvPicture(int)>& picture,
                       bool pagePerPicture, std::vector<TimedPage>& headers, std::vector<TimedPage>& data)
{
    th_info info;
    th_info_init(&info);
    // The picture plus its offset is rounded up to a multiple of 16 for the coded frame, e.g.
    // offset 3 and width 30 give a frame 48 wide.
    info.frame_width = static_cast<ogg_uint32_t>((s.pictureX + s.width + 15) & ~15);
    info.frame_height = static_cast<ogg_uint32_t>((s.pictureY + s.height + 15) & ~15);
    info.pic_width = static_cast<ogg_uint32_t>(s.width);
    info.pic_height = static_cast<ogg_uint32_t>(s.height);
    info.pic_x = static_cast<ogg_uint32_t>(s.pictureX);
    info.pic_y = static_cast<ogg_uint32_t>(s.pictureY);
    info.fps_numerator = static_cast<ogg_uint32_t>(s.fpsNumerator);
    info.fps_denominator = static_cast<ogg_uint32_t>(s.fpsDenominator);
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.quality = 63;
    // A target bitrate of 0 leaves the encoder in quality mode at the quality set above.
    info.target_bitrate = 0;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    if (!encoder) {
        th_info_clear(&info);
        return false;
    }
    ogg_uint32_t interval = static_cast<ogg_uint32_t>(s.keyFrameInterval);
    // Forces key frames at the requested interval.
    th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof(interval));

    ogg_page page;
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    bool first = true;
    // Header packets come out one at a time until the call returns 0; apart from the first, they
    // are flushed together after the loop, so no data packet shares a header page.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
        if (first) {
            // The identification header has a page of its own.
            while (ogg_stream_flush(&stream, &page) != 0) {
                headers.push_back({PageBytes(page), 0.0});
            }
            first = false;
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0) {
        headers.push_back({PageBytes(page), 0.0});
    }
    const auto take = [&](const ogg_page& done) {
        // A data page's time is where its granule position ends, converted to seconds by the
        // encoder.
        data.push_back({PageBytes(done), th_granule_time(encoder, ogg_page_granulepos(&done))});
    };

    // Exactly half the frame, since frame sizes are multiples of 16.
    const int chromaWidth = static_cast<int>(info.frame_width / 2);
    const int chromaHeight = static_cast<int>(info.frame_height / 2);
    std::vector<std::uint8_t> y(info.frame_width * info.frame_height),
        cb(static_cast<std::size_t>(chromaWidth * chromaHeight)), cr(cb.size());
    for (int f = 0; f < frames; ++f) {
        const YuvPicture p = picture(f);
        // The area outside the picture gets frameFill luma and neutral 128 chroma, and then the
        // picture's luma rows are copied in at its offset.
        std::fill(y.begin(), y.end(), s.frameFill);
        std::fill(cb.begin(), cb.end(), 128);
        std::fill(cr.begin(), cr.end(), 128);
        for (int row = 0; row < p.height; ++row) {
            std::memcpy(&y[static_cast<std::size_t>(row + s.pictureY) * info.frame_width +
                           static_cast<std::size_t>(s.pictureX)],
                        &p.y[static_cast<std::size_t>(row * p.width)], static_cast<std::size_t>(p.width));
        }
        // Chroma samples under the picture, also where an odd offset makes them straddle its edge.
        const int pw = (p.width + 1) / 2;
        // Chroma rows and columns run from the one holding the picture's first sample to the one
        // holding its last, each mapped back to the picture's own chroma sample with clamping at
        // the edges, e.g. pictureX 3 and width 4 give cx 1, 2 and 3, which take picture chroma
        // columns 0, 0 and 1.
        for (int cy = s.pictureY / 2; cy <= (s.pictureY + p.height - 1) / 2; ++cy) {
            for (int cx = s.pictureX / 2; cx <= (s.pictureX + p.width - 1) / 2; ++cx) {
                const int px = std::clamp(cx * 2 - s.pictureX, 0, p.width - 1);
                const int py = std::clamp(cy * 2 - s.pictureY, 0, p.height - 1);
                const std::size_t from = static_cast<std::size_t>((py / 2) * pw + px / 2);
                const std::size_t to = static_cast<std::size_t>(cy * chromaWidth + cx);
                cb[to] = p.cb[from];
                cr[to] = p.cr[from];
            }
        }
        th_ycbcr_buffer buffer;
        buffer[0] = {static_cast<int>(info.frame_width), static_cast<int>(info.frame_height),
                     static_cast<int>(info.frame_width), y.data()};
        buffer[1] = {chromaWidth, chromaHeight, chromaWidth, cb.data()};
        buffer[2] = {chromaWidth, chromaHeight, chromaWidth, cr.data()};
        th_encode_ycbcr_in(encoder, buffer);
        // The last frame is submitted with the end flag set so the stream ends there; each packet
        // is paged at once, flushed alone when pagePerPicture is set or otherwise whenever libogg
        // judges a page full.
        while (th_encode_packetout(encoder, f == frames - 1 ? 1 : 0, &packet) > 0) {
            ogg_stream_packetin(&stream, &packet);
            while ((pagePerPicture ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) != 0) {
                take(page);
            }
        }
    }
    // Flushes any packets that pageout mode still holds.
    while (ogg_stream_flush(&stream, &page) != 0) {
        take(page);
    }
    ogg_stream_clear(&stream);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return true;
}

}  // namespace

std::string EncodeTheora(const TheoraSettings& s, int frames, const std::function<YuvPicture(int)>& picture)
{
    std::vector<TimedPage> headers, data;
    if (!EncodeTheoraPages(s, frames, picture, false, headers, data)) {
        // A failure to set up the encoder yields an empty string.
        return {};
    }
    std::string out;
    // A 30-byte beginning-of-stream packet on another serial is written first, so the Theora
    // stream is not the first stream in the file.
    if (s.otherStreamFirst) {
        ogg_page page;
        ogg_stream_state other;
        ogg_stream_init(&other, 77);
        std::string id = "\x01vorbis";
        id.append(23, '\0');
        ogg_packet packet{};
        packet.packet = reinterpret_cast<unsigned char*>(id.data());
        packet.bytes = static_cast<long>(id.size());
        packet.b_o_s = 1;
        ogg_stream_packetin(&other, &packet);
        while (ogg_stream_flush(&other, &page) != 0) {
            AppendPage(out, page);
        }
        ogg_stream_clear(&other);
    }
    // Without sound, the pages are concatenated in the order they were encoded.
    for (const TimedPage& page : headers) {
        out += page.bytes;
    }
    for (const TimedPage& page : data) {
        out += page.bytes;
    }
    return out;
}

std::string EncodeTheoraVorbis(const TheoraSettings& settings, int frames,
                               const std::function<YuvPicture(int)>& picture, int sampleRate, int soundFrames,
                               const std::function<float(int)>& sound, int soundPageMs)
{
    std::vector<TimedPage> videoHeaders, pages;
    // Each video page holds one picture, so video and sound pages can be interleaved finely.
    if (!EncodeTheoraPages(settings, frames, picture, true, videoHeaders, pages)) {
        return {};
    }
    vorbis_info info;
    vorbis_info_init(&info);
    // Two channels at the given rate; on failure an empty string is returned.
    if (vorbis_encode_init_vbr(&info, 2, sampleRate, 0.6f) != 0) {
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 5678);
    ogg_packet id, comments, books;
    vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &books);
    std::vector<TimedPage> soundHeaders;
    ogg_page page;
    // The Vorbis identification packet gets a page of its own, as the Theora one does, so both can
    // lead the file.
    ogg_stream_packetin(&stream, &id);
    while (ogg_stream_flush(&stream, &page) != 0) {
        soundHeaders.push_back({PageBytes(page), 0.0});
    }
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &books);
    std::vector<TimedPage> laterHeaders;
    while (ogg_stream_flush(&stream, &page) != 0) {
        laterHeaders.push_back({PageBytes(page), 0.0});
    }

    // A page closes once it holds soundPageMs of sound, as FFmpeg's Ogg muxer does by default.
    const std::int64_t pageFrames = static_cast<std::int64_t>(sampleRate) * soundPageMs / 1000;
    std::int64_t pageStart = 0;
    const auto drain = [&](bool last) {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                // A page is closed once the packet's granule position is pageFrames past the last
                // close, or at end of stream; pageStart then moves up to that granule position.
                if (packet.granulepos - pageStart >= pageFrames || packet.e_o_s != 0) {
                    // Flushes until the queue is empty; the 1 MiB fill target leaves page size to
                    // libogg's own limits.
                    while (ogg_stream_flush_fill(&stream, &page, 1 << 20) != 0) {
                        pages.push_back(
                            {PageBytes(page), static_cast<double>(ogg_page_granulepos(&page)) / sampleRate});
                    }
                    pageStart = packet.granulepos;
                }
            }
        }
        // At the end, packets still below the threshold are flushed as well.
        if (last) {
            while (ogg_stream_flush_fill(&stream, &page, 1 << 20) != 0) {
                pages.push_back({PageBytes(page), static_cast<double>(ogg_page_granulepos(&page)) / sampleRate});
            }
        }
    };
    constexpr int Chunk = 1024;
    // Sound goes in blocks of 1024 frames with the same value on both channels, the last block
    // shorter, e.g. 2500 frames give 1024, 1024 and 452.
    for (int at = 0; at < soundFrames; at += Chunk) {
        const int count = std::min(Chunk, soundFrames - at);
        float** buffer = vorbis_analysis_buffer(&dsp, count);
        for (int i = 0; i < count; ++i) {
            buffer[0][i] = buffer[1][i] = sound(at + i);
        }
        vorbis_analysis_wrote(&dsp, count);
        drain(false);
    }
    // Writing 0 frames marks the end of input, so the final packets carry e_o_s.
    vorbis_analysis_wrote(&dsp, 0);
    drain(true);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);

    // Both identification pages first, then the other headers, then the data pages in the order
    // in which they end, as muxers interleave them.
    std::stable_sort(pages.begin(), pages.end(),
                     [](const TimedPage& a, const TimedPage& b) { return a.endTime < b.endTime; });
    // stable_sort keeps the order of appending for equal end times, so video pages stay ahead of
    // sound pages there; front() of each header list is its identification page.
    std::string out = videoHeaders.front().bytes + soundHeaders.front().bytes;
    for (std::size_t i = 1; i < videoHeaders.size(); ++i) {
        out += videoHeaders[i].bytes;
    }
    for (std::size_t i = 1; i < soundHeaders.size(); ++i) {
        out += soundHeaders[i].bytes;
    }
    for (const TimedPage& header : laterHeaders) {
        out += header.bytes;
    }
    for (const TimedPage& data : pages) {
        out += data.bytes;
    }
    return out;
}

std::string MjaFile(std::uint8_t flags, std::uint32_t framesPerSecond,
                    const std::vector<std::pair<std::string, std::string>>& frames)
{
    // The letters MJA, the flags byte and a little-endian frame rate; then, for each frame, a
    // length-prefixed colour blob and, only when flag bit 0 is set, a length-prefixed alpha blob.
    std::string out = "MJA";
    out.push_back(static_cast<char>(flags));
    AppendLe32(out, framesPerSecond);
    for (const auto& [colour, alpha] : frames) {
        AppendLe32(out, static_cast<std::uint32_t>(colour.size()));
        out += colour;
        if ((flags & 1) != 0) {
            AppendLe32(out, static_cast<std::uint32_t>(alpha.size()));
            out += alpha;
        }
    }
    return out;
}

std::string FlatJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::vector<std::uint8_t> samples;
    // Interleaved R,G,B for each pixel, e.g. 2x2 gives 12 samples.
    for (int i = 0; i < width * height; ++i) {
        samples.insert(samples.end(), {r, g, b});
    }
    return EncodeJpeg(width, height, 3, samples);
}

std::string FlatGrayJpeg(int width, int height, std::uint8_t level)
{
    return EncodeJpeg(width, height, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), level));
}

namespace {

// Owns the FFmpeg objects of one encode, and its destructor frees every one that exists; if
// format->pb is still set, the dynamic buffer is closed and discarded, which EncodeFfmpegMovie
// avoids on success by clearing pb after taking the bytes.
struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Output()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (format->pb) {
                std::uint8_t* buffer = nullptr;
                avio_close_dyn_buf(format->pb, &buffer);
                av_free(buffer);
            }
            avformat_free_context(format);
        }
    }
};

// Sends a frame, or nullptr to flush the encoder, then writes each packet it yields after
// rescaling from the codec's time base to the stream's; any receive result other than 0 ends the
// loop without error.
bool Drain(Output& out, AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
{
    if (avcodec_send_frame(codec, frame) < 0) {
        return false;
    }
    while (avcodec_receive_packet(codec, out.packet) == 0) {
        av_packet_rescale_ts(out.packet, codec->time_base, stream->time_base);
        out.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out.format, out.packet) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string EncodeFfmpegMovie(const std::string& container, int width, int height, int fps, int frames,
                              const std::function<std::uint32_t(int)>& colour, int sampleRate, std::int16_t sampleValue)
{
    Output out;
    if (avformat_alloc_output_context2(&out.format, nullptr, container.c_str(), nullptr) < 0 ||
        avio_open_dyn_buf(&out.format->pb) < 0) {
        return {};
    }
    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    out.video = avcodec_alloc_context3(videoCodec);
    out.video->width = width;
    out.video->height = height;
    out.video->pix_fmt = AV_PIX_FMT_BGR24;
    // A time base of one frame, so frame f has pts f.
    out.video->time_base = AVRational{1, fps};
    out.video->framerate = AVRational{fps, 1};
    if (avcodec_open2(out.video, videoCodec, nullptr) < 0) {
        return {};
    }
    out.videoStream = avformat_new_stream(out.format, nullptr);
    avcodec_parameters_from_context(out.videoStream->codecpar, out.video);
    out.videoStream->time_base = out.video->time_base;
    if (sampleRate > 0) {
        const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        out.audio = avcodec_alloc_context3(audioCodec);
        out.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        out.audio->sample_rate = sampleRate;
        // Two channels, in the default stereo layout.
        av_channel_layout_default(&out.audio->ch_layout, 2);
        out.audio->time_base = AVRational{1, sampleRate};
        if (avcodec_open2(out.audio, audioCodec, nullptr) < 0) {
            return {};
        }
        out.audioStream = avformat_new_stream(out.format, nullptr);
        avcodec_parameters_from_context(out.audioStream->codecpar, out.audio);
        out.audioStream->time_base = out.audio->time_base;
    }
    // Writing the header may change the stream time bases, which Drain's rescaling allows for.
    if (avformat_write_header(out.format, nullptr) < 0) {
        return {};
    }
    for (int f = 0; f < frames; ++f) {
        // One AVFrame serves both video and sound, so it is unreferenced and given new buffers
        // before each use.
        av_frame_unref(out.frame);
        out.frame->format = AV_PIX_FMT_BGR24;
        out.frame->width = width;
        out.frame->height = height;
        if (av_frame_get_buffer(out.frame, 0) < 0) {
            return {};
        }
        // The colour is read as 0xRRGGBB and stored as B, G, R for BGR24, e.g. 0x102030 gives 30
        // 20 10.
        const std::uint32_t rgb = colour(f);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = out.frame->data[0] + static_cast<std::ptrdiff_t>(y) * out.frame->linesize[0];
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(rgb & 0xFF);
                row[3 * x + 1] = static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
                row[3 * x + 2] = static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
            }
        }
        out.frame->pts = f;
        if (!Drain(out, out.video, out.videoStream, out.frame)) {
            return {};
        }
        if (out.audio) {
            // Sound for frame f covers samples f * rate / fps up to (f + 1) * rate / fps, so
            // rounding drops none, e.g. 44100 Hz at 24 fps gives 1837 samples, then 1838.
            const std::int64_t begin = static_cast<std::int64_t>(f) * sampleRate / fps;
            const std::int64_t end = static_cast<std::int64_t>(f + 1) * sampleRate / fps;
            av_frame_unref(out.frame);
            out.frame->format = AV_SAMPLE_FMT_S16;
            out.frame->sample_rate = sampleRate;
            av_channel_layout_default(&out.frame->ch_layout, 2);
            out.frame->nb_samples = static_cast<int>(end - begin);
            if (av_frame_get_buffer(out.frame, 0) < 0) {
                return {};
            }
            auto* samples = reinterpret_cast<std::int16_t*>(out.frame->data[0]);
            // Interleaved stereo gives two values for each sample frame, and all of them are
            // sampleValue.
            std::fill(samples, samples + 2 * out.frame->nb_samples, sampleValue);
            out.frame->pts = begin;
            if (!Drain(out, out.audio, out.audioStream, out.frame)) {
                return {};
            }
        }
    }
    // Null frames flush both encoders before the trailer is written.
    Drain(out, out.video, out.videoStream, nullptr);
    if (out.audio) {
        Drain(out, out.audio, out.audioStream, nullptr);
    }
    av_write_trailer(out.format);
    std::uint8_t* buffer = nullptr;
    // Closing the dynamic buffer hands over all muxed bytes; pb is cleared so that Output's
    // destructor does not close it again.
    const int size = avio_close_dyn_buf(out.format->pb, &buffer);
    out.format->pb = nullptr;
    std::string bytes(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size > 0 ? size : 0));
    av_free(buffer);
    return bytes;
}

}  // namespace solvane::test
