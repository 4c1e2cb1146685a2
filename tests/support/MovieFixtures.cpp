#include "support/MovieFixtures.h"

#include "support/ImageFixtures.h"

#include <algorithm>
#include <cstring>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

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
    const std::size_t chroma = static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
    picture.y.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), y);
    picture.cb.assign(chroma, cb);
    picture.cr.assign(chroma, cr);
    return picture;
}

std::string EncodeTheora(const TheoraSettings& s, int frames, const std::function<YuvPicture(int)>& picture)
{
    th_info info;
    th_info_init(&info);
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
    info.target_bitrate = 0;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    if (!encoder) {
        th_info_clear(&info);
        return {};
    }
    ogg_uint32_t interval = static_cast<ogg_uint32_t>(s.keyFrameInterval);
    th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof(interval));

    std::string out;
    ogg_page page;
    if (s.otherStreamFirst) {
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

    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
        if (first) {
            // The identification header has a page of its own.
            while (ogg_stream_flush(&stream, &page) != 0) {
                AppendPage(out, page);
            }
            first = false;
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0) {
        AppendPage(out, page);
    }

    const int chromaWidth = static_cast<int>(info.frame_width / 2);
    const int chromaHeight = static_cast<int>(info.frame_height / 2);
    std::vector<std::uint8_t> y(info.frame_width * info.frame_height),
        cb(static_cast<std::size_t>(chromaWidth * chromaHeight)), cr(cb.size());
    for (int f = 0; f < frames; ++f) {
        const YuvPicture p = picture(f);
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
        while (th_encode_packetout(encoder, f == frames - 1 ? 1 : 0, &packet) > 0) {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page) != 0) {
                AppendPage(out, page);
            }
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0) {
        AppendPage(out, page);
    }
    ogg_stream_clear(&stream);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return out;
}

std::string MjaFile(std::uint8_t flags, std::uint32_t framesPerSecond,
                    const std::vector<std::pair<std::string, std::string>>& frames)
{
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
        av_channel_layout_default(&out.audio->ch_layout, 2);
        out.audio->time_base = AVRational{1, sampleRate};
        if (avcodec_open2(out.audio, audioCodec, nullptr) < 0) {
            return {};
        }
        out.audioStream = avformat_new_stream(out.format, nullptr);
        avcodec_parameters_from_context(out.audioStream->codecpar, out.audio);
        out.audioStream->time_base = out.audio->time_base;
    }
    if (avformat_write_header(out.format, nullptr) < 0) {
        return {};
    }
    for (int f = 0; f < frames; ++f) {
        av_frame_unref(out.frame);
        out.frame->format = AV_PIX_FMT_BGR24;
        out.frame->width = width;
        out.frame->height = height;
        if (av_frame_get_buffer(out.frame, 0) < 0) {
            return {};
        }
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
            std::fill(samples, samples + 2 * out.frame->nb_samples, sampleValue);
            out.frame->pts = begin;
            if (!Drain(out, out.audio, out.audioStream, out.frame)) {
                return {};
            }
        }
    }
    Drain(out, out.video, out.videoStream, nullptr);
    if (out.audio) {
        Drain(out, out.audio, out.audioStream, nullptr);
    }
    av_write_trailer(out.format);
    std::uint8_t* buffer = nullptr;
    const int size = avio_close_dyn_buf(out.format->pb, &buffer);
    out.format->pb = nullptr;
    std::string bytes(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size > 0 ? size : 0));
    av_free(buffer);
    return bytes;
}

}  // namespace solvane::test
