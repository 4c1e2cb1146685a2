#include "media/movie/CVideo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "base/CFile.h"
#include "base/SystemFunctions.h"
#include "media/movie/FfmpegFunctions.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"
#include "media/sound/CMixer.h"
#include "media/sound/CSoundPlayer.h"

namespace solvane {
namespace {

constexpr int IoBufferSize = 32768;
// Sound is decoded this far ahead of the clock; the voice's ring holds several times as much.
constexpr std::uint32_t SoundLeadMs = 250;
constexpr std::uint32_t RingMs = 2000;
// Pictures decoded ahead while the demuxer looks for sound; beyond this the sound waits.
constexpr std::size_t MaxQueuedPictures = 16;
constexpr int OutputChannels = 2;
constexpr int BytesPerOutputFrame = OutputChannels * 2;

// FFmpeg as loaded by the first Play; every other use comes after a successful load.
const FfmpegFunctions& Ff()
{
    std::string ignored;
    return *FfmpegFunctions::Load(ignored);
}

int ReadPacket(void* opaque, std::uint8_t* buffer, int size)
{
    const std::int32_t got = static_cast<CFile*>(opaque)->Read(buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

std::int64_t SeekFile(void* opaque, std::int64_t offset, int whence)
{
    auto* file = static_cast<CFile*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        return file->GetSize();
    }
    const int origin = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? 1 : (whence & ~AVSEEK_FORCE) == SEEK_END ? 2 : 0;
    if (offset < INT32_MIN || offset > INT32_MAX || file->Seek(static_cast<std::int32_t>(offset), origin) != 0) {
        return -1;
    }
    return file->Tell();
}

// Demuxers that would open a second resource (playlists, references, segment lists) are refused.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

struct QueuedPicture {
    AVFrame* frame = nullptr;
    double time = 0.0;  // ms from the start of the movie
};

}  // namespace

struct CVideo::Movie {
    std::shared_ptr<CFile> file;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    double videoTimeBase = 0.0;  // ms per tick
    std::int64_t videoStart = 0;
    double frameMs = 40.0;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    std::deque<QueuedPicture> pictures;
    bool demuxEnded = false;
    bool flushed = false;

    std::shared_ptr<CMixer::CVoice> voice;
    int soundRate = 0;
    std::uint32_t ringFrames = 0;
    std::uint64_t soundWritten = 0;  // output frames
    std::vector<std::int16_t> soundBuffer;
    std::vector<std::uint8_t> scratch;  // padded rows for pictures of other widths

    bool started = false;
    std::uint32_t startTime = 0;
    double shownUntil = 0.0;  // ms at which the last shown picture ends
    double soundEnd = 0.0;  // ms of sound the file held, known once it is drained

    ~Movie()
    {
        voice.reset();
        for (QueuedPicture& queued : pictures) {
            Ff().av_frame_free(&queued.frame);
        }
        Ff().av_frame_free(&decoded);
        Ff().av_packet_free(&packet);
        Ff().swr_free(&resampler);
        Ff().sws_freeContext(scaler);
        Ff().avcodec_free_context(&video);
        Ff().avcodec_free_context(&audio);
        Ff().avformat_close_input(&format);
        if (io) {
            Ff().av_freep(&io->buffer);
            Ff().avio_context_free(&io);
        }
    }

    double SoundWrittenMs() const
    {
        return soundRate > 0 ? static_cast<double>(soundWritten) * 1000.0 / soundRate : 0.0;
    }

    void WriteSound(const std::uint8_t* data, std::uint32_t frames)
    {
        while (frames > 0 && voice) {
            const auto at = static_cast<std::uint32_t>(soundWritten % ringFrames);
            const std::uint32_t run = std::min(frames, ringFrames - at);
            voice->Write(at * BytesPerOutputFrame, data, run * BytesPerOutputFrame);
            if (data) {
                data += static_cast<std::size_t>(run) * BytesPerOutputFrame;
            }
            soundWritten += run;
            frames -= run;
        }
    }

    void WriteSilence(std::uint32_t frames)
    {
        const std::vector<std::uint8_t> zeros(
            static_cast<std::size_t>(std::min(frames, ringFrames)) * BytesPerOutputFrame, 0);
        while (frames > 0 && voice) {
            const std::uint32_t run = std::min(frames, ringFrames);
            WriteSound(zeros.data(), run);
            frames -= run;
        }
    }

    void TakeSound(const AVFrame& frame)
    {
        if (!resampler || !voice) {
            return;
        }
        const int capacity = Ff().swr_get_out_samples(resampler, frame.nb_samples);
        if (capacity <= 0) {
            return;
        }
        soundBuffer.resize(static_cast<std::size_t>(capacity) * OutputChannels);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(soundBuffer.data())};
        const int got = Ff().swr_convert(resampler, out, capacity,
                                         const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
        if (got > 0) {
            WriteSound(out[0], static_cast<std::uint32_t>(got));
        }
    }

    void TakePicture(AVFrame* frame)
    {
        std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) {
            pts = frame->pts;
        }
        QueuedPicture queued;
        queued.time = pts == AV_NOPTS_VALUE ? (pictures.empty() ? shownUntil : pictures.back().time + frameMs)
                                            : static_cast<double>(pts - videoStart) * videoTimeBase;
        queued.frame = Ff().av_frame_alloc();
        if (!queued.frame) {
            return;
        }
        Ff().av_frame_move_ref(queued.frame, frame);
        pictures.push_back(queued);
    }

    void Receive()
    {
        if (video) {
            while (Ff().avcodec_receive_frame(video, decoded) == 0) {
                TakePicture(decoded);
                Ff().av_frame_unref(decoded);
            }
        }
        if (audio) {
            while (Ff().avcodec_receive_frame(audio, decoded) == 0) {
                TakeSound(*decoded);
                Ff().av_frame_unref(decoded);
            }
        }
    }

    // Feeds one packet to its decoder; false once the file and the decoders are drained.
    bool ReadOne()
    {
        if (demuxEnded) {
            if (!flushed) {
                flushed = true;
                if (video) {
                    Ff().avcodec_send_packet(video, nullptr);
                }
                if (audio) {
                    Ff().avcodec_send_packet(audio, nullptr);
                }
                Receive();
            }
            return false;
        }
        if (Ff().av_read_frame(format, packet) < 0) {
            demuxEnded = true;
            return true;
        }
        // A packet the decoder refuses is dropped; the movie goes on with the next one.
        if (packet->stream_index == videoIndex && video) {
            Ff().avcodec_send_packet(video, packet);
        } else if (packet->stream_index == audioIndex && audio) {
            Ff().avcodec_send_packet(audio, packet);
        }
        Ff().av_packet_unref(packet);
        Receive();
        return true;
    }

    // Reads until a picture lies beyond the clock and the sound reaches the lead.
    void Pump(double elapsed)
    {
        const double soundGoal = elapsed + SoundLeadMs;
        for (;;) {
            const bool wantPicture = video && (pictures.empty() || pictures.back().time <= elapsed);
            const bool wantSound = voice && SoundWrittenMs() < soundGoal && pictures.size() < MaxQueuedPictures;
            if ((!wantPicture && !wantSound) || !ReadOne()) {
                break;
            }
        }
        if (flushed && soundEnd == 0.0) {
            soundEnd = SoundWrittenMs();
        }
        if (flushed && voice && SoundWrittenMs() < soundGoal) {
            // After the sound's end the ring plays silence, not its old contents.
            WriteSilence(static_cast<std::uint32_t>((soundGoal - SoundWrittenMs()) * soundRate / 1000.0) + 1);
        }
    }
};

CVideo::CVideo(CWindow* window, std::shared_ptr<IGraphicsRenderer> renderer)
    : m_window(window), m_renderer(std::move(renderer))
{
}

CVideo::~CVideo()
{
    Stop();
}

void CVideo::SetMixer(std::shared_ptr<CMixer> mixer)
{
    m_mixerSource = nullptr;
    m_mixer = std::move(mixer);
}

void CVideo::SetMixerSource(std::function<std::shared_ptr<CMixer>()> source)
{
    m_mixerSource = std::move(source);
    m_mixer.reset();
}

bool CVideo::IsPlaying() const
{
    return m_movie != nullptr;
}

CVideo::Placement CVideo::FitVideo(std::int32_t videoWidth, std::int32_t videoHeight, std::int32_t clientWidth,
                                   std::int32_t clientHeight)
{
    Placement placement;
    if (videoWidth <= 0 || videoHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) {
        return placement;
    }
    const float videoAspect = static_cast<float>(videoWidth) / static_cast<float>(videoHeight);
    const float windowAspect = static_cast<float>(clientWidth) / static_cast<float>(clientHeight);
    if (videoAspect >= windowAspect) {
        const auto height = static_cast<std::int32_t>(static_cast<float>(clientWidth) / videoAspect);
        placement.top = (clientHeight - height) / 2;
        placement.right = clientWidth;
        placement.bottom = placement.top + height;
    } else {
        const auto width = static_cast<std::int32_t>(static_cast<float>(clientHeight) * videoAspect);
        placement.left = (clientWidth - width) / 2;
        placement.right = placement.left + width;
        placement.bottom = clientHeight;
    }
    return placement;
}

bool CVideo::Play(const std::string& path, std::int32_t volume)
{
    Stop();
    if (m_mixerSource) {
        m_mixer = m_mixerSource();
    }
    (void)m_window;
    m_missedFile = false;
    std::string error;
    if (FfmpegFunctions::Load(error) == nullptr) {
        return true;  // as any movie that cannot open: the player stays idle
    }
    auto movie = std::make_unique<Movie>();
    movie->file = CreateDiskFile();
    movie->file->SetEncoding(Encoding::Utf8);
    if (movie->file->Open(path)) {
        m_missedFile = true;
        return true;
    }
    auto* buffer = static_cast<std::uint8_t*>(Ff().av_malloc(IoBufferSize));
    if (!buffer) {
        return true;
    }
    movie->io = Ff().avio_alloc_context(buffer, IoBufferSize, 0, movie->file.get(), ReadPacket, nullptr, SeekFile);
    if (!movie->io) {
        Ff().av_free(buffer);
        return true;
    }
    movie->format = Ff().avformat_alloc_context();
    if (!movie->format) {
        return true;
    }
    movie->format->pb = movie->io;
    movie->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    movie->format->io_open = RefuseOpen;
    AVDictionary* options = nullptr;
    Ff().av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = Ff().avformat_open_input(&movie->format, path.c_str(), nullptr, &options);
    Ff().av_dict_free(&options);
    if (opened < 0) {
        // avformat_open_input frees the context on failure.
        movie->format = nullptr;
        return true;
    }
    if (Ff().avformat_find_stream_info(movie->format, nullptr) < 0) {
        return true;
    }

    const auto openDecoder = [&](AVMediaType type, int& index) -> AVCodecContext* {
        const AVCodec* codec = nullptr;
        index = Ff().av_find_best_stream(movie->format, type, -1, -1, &codec, 0);
        if (index < 0 || !codec) {
            index = -1;
            return nullptr;
        }
        AVCodecContext* context = Ff().avcodec_alloc_context3(codec);
        if (!context || Ff().avcodec_parameters_to_context(context, movie->format->streams[index]->codecpar) < 0 ||
            Ff().avcodec_open2(context, codec, nullptr) < 0) {
            Ff().avcodec_free_context(&context);
            index = -1;
            return nullptr;
        }
        return context;
    };
    movie->video = openDecoder(AVMEDIA_TYPE_VIDEO, movie->videoIndex);
    if (!movie->video || movie->video->width <= 0 || movie->video->height <= 0) {
        return true;
    }
    const AVStream* videoStream = movie->format->streams[movie->videoIndex];
    movie->videoTimeBase = av_q2d(videoStream->time_base) * 1000.0;
    movie->videoStart = videoStream->start_time != AV_NOPTS_VALUE ? videoStream->start_time : 0;
    const AVRational rate = Ff().av_guess_frame_rate(movie->format, const_cast<AVStream*>(videoStream), nullptr);
    if (rate.num > 0 && rate.den > 0) {
        movie->frameMs = 1000.0 / av_q2d(rate);
    }

    if (m_mixer) {
        movie->audio = openDecoder(AVMEDIA_TYPE_AUDIO, movie->audioIndex);
    }
    if (movie->audio) {
        // The mixer resamples by itself: the sound keeps its rate when the mixer takes it.
        const int rate = movie->audio->sample_rate;
        movie->soundRate = rate >= CMixer::MinRate && rate <= CMixer::MaxRate ? rate : m_mixer->GetRate();
        AVChannelLayout stereo;
        Ff().av_channel_layout_default(&stereo, OutputChannels);
        AVChannelLayout input;
        if (movie->audio->ch_layout.nb_channels > 0) {
            Ff().av_channel_layout_copy(&input, &movie->audio->ch_layout);
        } else {
            Ff().av_channel_layout_default(&input, 1);
        }
        const bool ready = Ff().swr_alloc_set_opts2(&movie->resampler, &stereo, AV_SAMPLE_FMT_S16, movie->soundRate,
                                                    &input, movie->audio->sample_fmt, rate, 0, nullptr) == 0 &&
                           Ff().swr_init(movie->resampler) == 0;
        Ff().av_channel_layout_uninit(&input);
        Ff().av_channel_layout_uninit(&stereo);
        movie->ringFrames = static_cast<std::uint32_t>(movie->soundRate) * RingMs / 1000;
        if (ready) {
            movie->voice = m_mixer->CreateVoice(CMixer::Format{movie->soundRate, 16, OutputChannels},
                                                movie->ringFrames * BytesPerOutputFrame);
        }
        if (movie->voice) {
            movie->voice->SetVolume(CSoundPlayer::VolumeToHundredths(volume));
        } else {
            Ff().avcodec_free_context(&movie->audio);
            movie->audioIndex = -1;
        }
    }
    movie->packet = Ff().av_packet_alloc();
    movie->decoded = Ff().av_frame_alloc();
    if (!movie->packet || !movie->decoded) {
        return true;
    }
    m_movie = std::move(movie);
    return false;
}

void CVideo::Stop()
{
    m_movie.reset();
    m_frame.reset();
}

void CVideo::ShowPicture(const AVFrame& picture)
{
    if (picture.width <= 0 || picture.height <= 0) {
        return;
    }
    if (!m_frame || m_frame->GetWidth() != picture.width || m_frame->GetHeight() != picture.height) {
        m_frame = m_renderer ? m_renderer->CreateSurface() : nullptr;
        if (!m_frame || m_frame->Create(picture.width, picture.height, Xrgb32, 0)) {
            m_frame.reset();
            return;
        }
    }
    Movie& movie = *m_movie;
    movie.scaler = Ff().sws_getCachedContext(movie.scaler, picture.width, picture.height,
                                             static_cast<AVPixelFormat>(picture.format), picture.width, picture.height,
                                             AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!movie.scaler) {
        return;
    }
    m_frame->Lock();
    const bool direct = picture.width % 16 == 0 && m_frame->GetRow(0) != nullptr &&
                        m_frame->GetRow(picture.height - 1) ==
                            m_frame->GetRow(0) + static_cast<std::ptrdiff_t>(picture.height - 1) * m_frame->GetPitch();
    if (direct) {
        std::uint8_t* rows[4] = {m_frame->GetRow(0), nullptr, nullptr, nullptr};
        const int pitches[4] = {m_frame->GetPitch(), 0, 0, 0};
        Ff().sws_scale(movie.scaler, picture.data, picture.linesize, 0, picture.height, rows, pitches);
        return;
    }
    // libswscale's vector stores run past the end of rows that are not whole multiples of 16
    // pixels: such pictures go through padded rows of our own first.
    const int pitch = ((picture.width + 15) & ~15) * 4;
    movie.scratch.resize(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(picture.height + 1));
    std::uint8_t* rows[4] = {movie.scratch.data(), nullptr, nullptr, nullptr};
    const int pitches[4] = {pitch, 0, 0, 0};
    Ff().sws_scale(movie.scaler, picture.data, picture.linesize, 0, picture.height, rows, pitches);
    for (int y = 0; y < picture.height; ++y) {
        if (std::uint8_t* row = m_frame->GetRow(y)) {
            std::memcpy(row, movie.scratch.data() + static_cast<std::ptrdiff_t>(y) * pitch,
                        static_cast<std::size_t>(picture.width) * 4);
        }
    }
}

void CVideo::Update()
{
    if (!m_movie) {
        return;
    }
    Movie& movie = *m_movie;
    const std::uint32_t now = GetMilliseconds();
    if (!movie.started) {
        movie.Pump(0.0);
        movie.started = true;
        movie.startTime = now;
        if (movie.voice) {
            movie.voice->Play(true);
        }
    }
    const double elapsed = static_cast<double>(now - movie.startTime);
    movie.Pump(elapsed);

    AVFrame* due = nullptr;
    while (!movie.pictures.empty() && movie.pictures.front().time <= elapsed) {
        Ff().av_frame_free(&due);
        due = movie.pictures.front().frame;
        movie.shownUntil = movie.pictures.front().time + movie.frameMs;
        movie.pictures.pop_front();
    }
    if (!due && !m_frame && !movie.pictures.empty()) {
        // The first picture shows at once, whatever its time stamp.
        due = movie.pictures.front().frame;
        movie.pictures.pop_front();
    }
    if (due) {
        ShowPicture(*due);
        Ff().av_frame_free(&due);
    }
    if (movie.flushed && movie.pictures.empty() && elapsed >= std::max(movie.shownUntil, movie.soundEnd)) {
        Stop();
    }
}

}  // namespace solvane
