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
#include "platform/PowerNotifications.h"

namespace solvane {
namespace {

constexpr int IoBufferSize = 32768;
// Sound is decoded this far ahead of the clock; the voice's ring holds several times as much.
constexpr std::uint32_t SoundLeadMs = 250;
constexpr std::uint32_t RingMs = 2000;
// Packets read ahead of their decoder, both streams together. Muxers may put a stream's packets
// far from the other's (Ogg sound pages about a second apart), so the demuxer reads on past the
// pictures to reach the sound; the cap keeps a file whose streams never meet from growing memory.
constexpr std::size_t MaxQueuedBytes = std::size_t{64} << 20;
// What one queued packet costs beyond its data, so that floods of tiny packets count too.
constexpr std::size_t PacketOverhead = 256;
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

// One stream's decoder and the packets read for it that it has not taken yet.
struct Track {
    AVCodecContext* codec = nullptr;
    int index = -1;
    std::deque<AVPacket*> packets;
    bool endSent = false;  // the decoder was told the stream is over
    bool ended = false;  // and has given its last frame

    ~Track() { Release(); }

    void Release()
    {
        for (AVPacket*& queued : packets) {
            Ff().av_packet_free(&queued);
        }
        packets.clear();
        Ff().avcodec_free_context(&codec);
    }
};

std::size_t CostOf(const AVPacket& packet)
{
    return static_cast<std::size_t>(std::max(packet.size, 0)) + PacketOverhead;
}

}  // namespace

struct CVideo::Movie {
    std::shared_ptr<CFile> file;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    Track video;
    Track audio;
    double videoTimeBase = 0.0;  // ms per tick
    std::int64_t videoStart = 0;
    double frameMs = 40.0;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    std::deque<QueuedPicture> pictures;
    std::size_t queuedBytes = 0;  // packets waiting in both tracks, as CostOf counts them
    bool demuxEnded = false;

    std::shared_ptr<CMixer::CVoice> voice;
    int soundRate = 0;
    std::uint32_t ringFrames = 0;
    std::uint64_t soundWritten = 0;  // output frames
    std::uint64_t soundCleared = 0;  // output frames up to which the ring is silent beyond them
    std::vector<std::uint8_t> silence;
    std::vector<std::int16_t> soundBuffer;
    // Converted sound not yet in the ring: a decoded frame may hold more than the ring has room for.
    std::vector<std::int16_t> soundPending;
    std::size_t soundPendingAt = 0;  // samples of soundPending already written
    bool soundOver = false;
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
        video.Release();
        audio.Release();
        Ff().avformat_close_input(&format);
        if (io) {
            Ff().av_freep(&io->buffer);
            Ff().avio_context_free(&io);
        }
    }

    double FramesToMs(std::uint64_t frames) const
    {
        return soundRate > 0 ? static_cast<double>(frames) * 1000.0 / soundRate : 0.0;
    }
    double SoundWrittenMs() const { return FramesToMs(soundWritten); }
    std::size_t PendingFrames() const { return (soundPending.size() - soundPendingAt) / OutputChannels; }

    // Copies frames into the ring from output frame from on.
    void WriteRing(std::uint64_t from, const std::uint8_t* data, std::uint32_t frames)
    {
        while (frames > 0 && voice) {
            const auto at = static_cast<std::uint32_t>(from % ringFrames);
            const std::uint32_t run = std::min(frames, ringFrames - at);
            voice->Write(at * BytesPerOutputFrame, data, run * BytesPerOutputFrame);
            data += static_cast<std::size_t>(run) * BytesPerOutputFrame;
            from += run;
            frames -= run;
        }
    }

    void WriteSound(const std::uint8_t* data, std::uint32_t frames)
    {
        WriteRing(soundWritten, data, frames);
        soundWritten += frames;
    }

    // Silences the ring beyond the written sound as far as the clock has played its old contents:
    // a cursor that overtakes the writer (a late frame, sound not yet read, the sound's end) plays
    // silence, never the sound of a ring's length before.
    void ClearAhead(double elapsed)
    {
        const auto limit = static_cast<std::uint64_t>((elapsed + RingMs - SoundLeadMs) * soundRate / 1000.0);
        std::uint64_t from = std::max(soundCleared, soundWritten);
        while (from < limit) {
            const auto run = static_cast<std::uint32_t>(std::min<std::uint64_t>(limit - from, ringFrames));
            silence.resize(std::max(silence.size(), static_cast<std::size_t>(run) * BytesPerOutputFrame), 0);
            WriteRing(from, silence.data(), run);
            from += run;
        }
        soundCleared = std::max(soundCleared, limit);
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
            if (soundPendingAt == soundPending.size()) {
                soundPending.clear();
                soundPendingAt = 0;
            }
            soundPending.insert(soundPending.end(), soundBuffer.begin(),
                                soundBuffer.begin() + static_cast<std::ptrdiff_t>(got) * OutputChannels);
        }
    }

    // Moves pending sound into the ring as far as the ring has room: what the clock has not
    // played yet must not be overwritten.
    void WritePending(double elapsed)
    {
        const double limitMs = elapsed + RingMs - SoundLeadMs;
        const double roomMs = limitMs - SoundWrittenMs();
        if (roomMs <= 0.0) {
            return;
        }
        const auto room = static_cast<std::size_t>(roomMs * soundRate / 1000.0);
        const std::size_t frames = std::min(room, PendingFrames());
        if (frames > 0) {
            WriteSound(reinterpret_cast<const std::uint8_t*>(soundPending.data() + soundPendingAt),
                       static_cast<std::uint32_t>(frames));
            soundPendingAt += frames * OutputChannels;
        }
    }

    void TakePicture(AVFrame* frame, double elapsed)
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
        // A picture that a later due one replaces is never shown: the queue keeps one due picture.
        while (pictures.size() >= 2 && pictures[1].time <= elapsed) {
            Ff().av_frame_free(&pictures.front().frame);
            pictures.pop_front();
        }
    }

    // Reads the next packet into its track's queue; false at the file's end or while the queues
    // are full.
    bool Demux()
    {
        if (demuxEnded || queuedBytes >= MaxQueuedBytes) {
            return false;
        }
        if (Ff().av_read_frame(format, packet) < 0) {
            demuxEnded = true;
            return false;
        }
        Track* track = packet->stream_index == video.index   ? &video
                       : packet->stream_index == audio.index ? &audio
                                                             : nullptr;
        AVPacket* queued = track && track->codec ? Ff().av_packet_alloc() : nullptr;
        if (!queued) {
            Ff().av_packet_unref(packet);
            return true;
        }
        Ff().av_packet_move_ref(queued, packet);
        queuedBytes += CostOf(*queued);
        track->packets.push_back(queued);
        return true;
    }

    // Hands the track's decoder its next packet, or the end of the stream once the file is over;
    // false when nothing can be handed now.
    bool Feed(Track& track)
    {
        while (track.packets.empty()) {
            if (demuxEnded) {
                if (track.endSent) {
                    return false;
                }
                track.endSent = true;
                Ff().avcodec_send_packet(track.codec, nullptr);
                return true;
            }
            if (!Demux() && !demuxEnded) {
                return false;
            }
        }
        AVPacket* next = track.packets.front();
        track.packets.pop_front();
        queuedBytes -= CostOf(*next);
        // A packet the decoder refuses is dropped; the movie goes on with the next one.
        Ff().avcodec_send_packet(track.codec, next);
        Ff().av_packet_free(&next);
        return true;
    }

    // One frame out of the track's decoder into decoded, feeding it as needed; false when none
    // comes now (the stream is over, or its next packet lies beyond the queue's cap).
    bool Decode(Track& track)
    {
        while (!track.ended) {
            const int got = Ff().avcodec_receive_frame(track.codec, decoded);
            if (got == 0) {
                return true;
            }
            if (got != AVERROR(EAGAIN)) {
                track.ended = true;  // the end of the stream, or a decoder that cannot go on
            } else if (!Feed(track)) {
                return false;
            }
        }
        return false;
    }

    // Decodes until a picture lies beyond the clock and the sound reaches the lead.
    void Pump(double elapsed)
    {
        while (video.codec && (pictures.empty() || pictures.back().time <= elapsed) && Decode(video)) {
            TakePicture(decoded, elapsed);
            Ff().av_frame_unref(decoded);
        }
        if (!voice) {
            return;
        }
        const double soundGoal = elapsed + SoundLeadMs;
        while (SoundWrittenMs() + FramesToMs(PendingFrames()) < soundGoal && Decode(audio)) {
            TakeSound(*decoded);
            Ff().av_frame_unref(decoded);
        }
        WritePending(elapsed);
        if (!soundOver && audio.ended && PendingFrames() == 0) {
            soundOver = true;
            soundEnd = SoundWrittenMs();
        }
        ClearAhead(elapsed);
    }

    // Every picture is shown and the sound is written to its end.
    bool Over() const { return video.ended && pictures.empty() && (!voice || soundOver); }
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

void CVideo::SetPowerNotifications(std::unique_ptr<platform::PowerNotifications> notifications)
{
    if (m_movie && m_power) {
        m_power->Stop();
    }
    m_power = std::move(notifications);
    if (m_movie && m_power) {
        m_power->Start();
    }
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
    movie->video.codec = openDecoder(AVMEDIA_TYPE_VIDEO, movie->video.index);
    if (!movie->video.codec || movie->video.codec->width <= 0 || movie->video.codec->height <= 0) {
        return true;
    }
    const AVStream* videoStream = movie->format->streams[movie->video.index];
    movie->videoTimeBase = av_q2d(videoStream->time_base) * 1000.0;
    movie->videoStart = videoStream->start_time != AV_NOPTS_VALUE ? videoStream->start_time : 0;
    const AVRational rate = Ff().av_guess_frame_rate(movie->format, const_cast<AVStream*>(videoStream), nullptr);
    if (rate.num > 0 && rate.den > 0) {
        movie->frameMs = 1000.0 / av_q2d(rate);
    }

    if (m_mixer) {
        movie->audio.codec = openDecoder(AVMEDIA_TYPE_AUDIO, movie->audio.index);
    }
    if (AVCodecContext* audio = movie->audio.codec) {
        // The mixer resamples by itself: the sound keeps its rate when the mixer takes it.
        const int rate = audio->sample_rate;
        movie->soundRate = rate >= CMixer::MinRate && rate <= CMixer::MaxRate ? rate : m_mixer->GetRate();
        AVChannelLayout stereo{};
        Ff().av_channel_layout_default(&stereo, OutputChannels);
        AVChannelLayout input{};
        if (audio->ch_layout.nb_channels > 0) {
            Ff().av_channel_layout_copy(&input, &audio->ch_layout);
        } else {
            Ff().av_channel_layout_default(&input, 1);
        }
        const bool ready = Ff().swr_alloc_set_opts2(&movie->resampler, &stereo, AV_SAMPLE_FMT_S16, movie->soundRate,
                                                    &input, audio->sample_fmt, rate, 0, nullptr) == 0 &&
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
            movie->audio.Release();
            movie->audio.index = -1;
        }
    }
    movie->packet = Ff().av_packet_alloc();
    movie->decoded = Ff().av_frame_alloc();
    if (!movie->packet || !movie->decoded) {
        return true;
    }
    m_movie = std::move(movie);
    // The movie ends when the session is locked, the screen saver starts or the monitor goes
    // dark; nothing listens for them between movies.
    if (!m_power) {
        m_power = platform::CreateSystemPowerNotifications();
    }
    m_power->Start();
    return false;
}

void CVideo::Stop()
{
    if (m_movie && m_power) {
        m_power->Stop();
    }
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
    if (m_power && m_power->Poll() != platform::PowerNotice::None) {
        Stop();  // the engine goes on as after the movie's end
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
    if (movie.Over() && elapsed >= std::max(movie.shownUntil, movie.soundEnd)) {
        Stop();
    }
}

}  // namespace solvane
