/*
 * Plays Ogg Theora movies into a surface, with each decoded frame converted to 32-bit pixels.
 * OpenStream reads pages until the first Theora stream's three headers are in, checks the picture
 * geometry and frame rate, sizes the target and allocates the decoder. Open also tries a file with
 * "_m" before the extension and, when it opens as a Theora movie of the same picture size, runs it
 * as a second CTheora whose luma becomes the alpha. Each instance runs DecodeLoop on its own
 * thread, decoding one packet whenever m_decoded differs from m_wanted. Update on the main thread
 * waits for the thread, converts a new frame and raises m_wanted from the clock, giving the mask
 * the same target. m_mutex and m_signal guard the counters the two threads share.
 */
#include "media/movie/CTheora.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include "base/CFile.h"
#include "base/CFileName.h"
#include "base/SystemFunctions.h"
#include "media/image/ImageLimits.h"
#include "media/movie/FfmpegFunctions.h"
#include "media/movie/YuvConversion.h"
#include "media/render/ISurface.h"

namespace solvane {
namespace {

// Read sizes for ogg_sync_buffer: small while the headers are parsed, large during playback.
constexpr std::int32_t HeaderBlockSize = 4096;
constexpr std::int32_t PlayBlockSize = 65536;

}  // namespace

// Codec holds the libogg and libtheora state. The picture fields give the visible rectangle inside
// the decoded frame.
struct CTheora::Codec {
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    bool streamOpen = false;
    th_dec_ctx* decoder = nullptr;
    SwsContext* scaler = nullptr;  // the frame conversion, kept while the picture format stays
    std::uint32_t pictureX = 0;
    std::uint32_t pictureY = 0;
    std::uint32_t pictureWidth = 0;
    std::uint32_t pictureHeight = 0;

    // The sync state is set up once; Free only resets it, so later OpenStream calls reuse it.
    Codec() { ogg_sync_init(&sync); }
    ~Codec()
    {
        Free();
        if (scaler != nullptr) {
            std::string ignored;
            FfmpegFunctions::Load(ignored)->sws_freeContext(scaler);  // loaded when the scaler was made
        }
        ogg_sync_clear(&sync);
    }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    // Each part is released only when present and its marker is cleared, so Free can run more than
    // once. The scaler is kept and freed only by the destructor.
    void Free()
    {
        if (decoder) {
            th_decode_free(decoder);
            decoder = nullptr;
        }
        if (streamOpen) {
            ogg_stream_clear(&stream);
            streamOpen = false;
        }
        ogg_sync_reset(&sync);
    }
};

CTheora::CTheora() : m_codec(std::make_unique<Codec>())
{
    YuvTables::Get();
}

CTheora::~CTheora()
{
    // Close joins the decode thread, which uses this object, before any member is destroyed.
    Close();
}

void CTheora::Close()
{
    // Without a decoder no thread was started, or Close has already run.
    if (!m_codec->decoder) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Setting the flag under the mutex lets a DecodeLoop waiting on its predicate see it once
        // woken.
        m_stopped = true;
    }
    m_signal.notify_all();
    if (m_thread.joinable()) {
        // Joining before Free keeps the thread from touching the codec while it is released.
        m_thread.join();
    }
    m_codec->Free();
    // When this is the last reference, the mask's own destructor closes its thread.
    m_mask.reset();
}

bool CTheora::ReadBlock(std::int32_t size)
{
    // ReadBlock returns false when the buffer cannot be had or the file yields no bytes, which
    // happens at the end of the file or on an error. Only the bytes actually read are committed.
    char* buffer = ogg_sync_buffer(&m_codec->sync, size);
    if (buffer == nullptr) {
        return false;
    }
    const std::int32_t got = m_file->Read(buffer, size);
    if (got <= 0) {
        return false;
    }
    ogg_sync_wrote(&m_codec->sync, got);
    return true;
}

bool CTheora::OpenStream()
{
    // Stops any decode thread before its codec state is reset.
    Close();
    if (!m_file || m_file->Seek(0, 0) != 0) {
        return true;
    }
    Codec& codec = *m_codec;
    // Drops bytes left from an earlier open.
    ogg_sync_reset(&codec.sync);
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    // release frees the header-parsing state on both success and failure. fail also frees the
    // stream and returns true, the failure result.
    const auto release = [&] {
        th_setup_free(setup);
        setup = nullptr;
        th_comment_clear(&comment);
        th_info_clear(&info);
    };
    const auto fail = [&] {
        release();
        codec.Free();
        return true;
    };

    // Theora has three header packets: info, comment and setup.
    int headers = 0;
    while (headers < 3) {
        ogg_page page;
        const int out = ogg_sync_pageout(&codec.sync, &page);
        // Zero means the assembler needs more data. A file that ends before three headers fails.
        if (out == 0) {
            if (!ReadBlock(HeaderBlockSize)) {
                return fail();
            }
            continue;
        }
        // A negative result means bytes were skipped to resync, so the loop tries again.
        if (out < 0) {
            continue;
        }
        if (!codec.streamOpen) {
            // Until a Theora stream is found, only beginning-of-stream pages are expected; a data
            // page means none of the first streams was Theora.
            if (!ogg_page_bos(&page)) {
                return fail();
            }
            // A trial stream for each first page; it stays when its first packet is a Theora header.
            ogg_stream_init(&codec.stream, ogg_page_serialno(&page));
            codec.streamOpen = true;
            ogg_packet packet;
            if (ogg_stream_pagein(&codec.stream, &page) == 0 && ogg_stream_packetout(&codec.stream, &packet) == 1 &&
                th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
                // A positive result means a header packet was taken, so this counts the first one.
                headers = 1;
            } else {
                ogg_stream_clear(&codec.stream);
                codec.streamOpen = false;
                continue;
            }
        } else if (ogg_page_bos(&page)) {
            // Later beginning pages start other streams, such as audio, and are skipped.
            continue;
        } else {
            // libogg refuses pages whose serial number differs, so only the Theora stream's pages
            // queue here.
            ogg_stream_pagein(&codec.stream, &page);
        }
        while (headers < 3) {
            ogg_packet packet;
            const int got = ogg_stream_packetout(&codec.stream, &packet);
            // Another page is needed for the rest of the headers.
            if (got == 0) {
                break;
            }
            if (got < 0) {
                continue;
            }
            // Zero would be a video packet arriving before all headers; a negative result is an
            // error. Both fail.
            if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0) {
                return fail();
            }
            ++headers;
        }
    }

    // The decoder allocates whole frames: sizes no image may have are refused before that.
    if (ImageSizeRefused(info.frame_width, info.frame_height) || info.pic_width == 0 || info.pic_height == 0 ||
        info.fps_numerator == 0 || info.fps_denominator == 0 || info.pixel_fmt == TH_PF_RSVD ||
        info.pic_x + info.pic_width > info.frame_width || info.pic_y + info.pic_height > info.frame_height) {
        // Failing leaves the decoder null, so Open reports failure and starts no thread.
        return fail();
    }
    // A nonzero Create result counts as failure. The target takes the visible picture size, not
    // the padded frame. The mask has no target and skips this.
    if (m_target && m_target->Create(static_cast<std::int32_t>(info.pic_width),
                                     static_cast<std::int32_t>(info.pic_height), Argb32, 0)) {
        return fail();
    }
    // 30000/1001 gives 29.97 fps and about 33.37 ms per frame.
    m_millisecondsPerFrame =
        1000.0f / (static_cast<float>(info.fps_numerator) / static_cast<float>(info.fps_denominator));
    // Rounded up and capped: 30000/1001 gives (30000 + 1000) / 1001 = 30. Update uses it as the
    // most frames requested in one catch-up.
    m_framesPerSecond = static_cast<std::int32_t>(std::min<std::uint64_t>(
        (static_cast<std::uint64_t>(info.fps_numerator) + info.fps_denominator - 1) / info.fps_denominator,
        0x7FFFFFFF));
    codec.pictureX = info.pic_x;
    codec.pictureY = info.pic_y;
    codec.pictureWidth = info.pic_width;
    codec.pictureHeight = info.pic_height;
    codec.decoder = th_decode_alloc(&info, setup);
    if (!codec.decoder) {
        return fail();
    }
    release();
    return false;
}

void CTheora::StartThread()
{
    // No thread runs here, since Open and Close have joined it, so no lock is taken. m_decoded at
    // -1 and m_wanted at 0 differ, so the thread decodes the first frame at once.
    m_stopped = false;
    m_newFrame = false;
    m_startTime = 0;
    m_decoded = -1;
    m_wanted = 0;
    m_paused = false;
    // The thread uses this, so Close must join it before the object goes away.
    m_thread = std::thread([this] { DecodeLoop(); });
}

bool CTheora::Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop)
{
    Close();
    m_target = std::move(target);
    m_file = std::move(file);
    m_loop = loop;
    if (OpenStream()) {
        return true;
    }

    m_mask.reset();
    // The path is split at backslashes. For example, "movie\intro.ogv" gives "movie\intro_m.ogv",
    // and a path with no extension just gains "_m".
    const CFileName name(m_file->GetPath(), '\\', m_file->GetEncoding());
    const std::string extension = name.GetExtension();
    const std::string maskPath = name.GetPathWithoutExtension() + "_m" + (extension.empty() ? "" : "." + extension);
    // A false Open result is taken as success, the same convention Open uses here.
    std::shared_ptr<CFile> maskFile = m_file->Clone(false);
    if (maskFile && !maskFile->Open(maskPath)) {
        auto mask = std::make_shared<CTheora>();
        // The mask gets no target, so its OpenStream skips Create. Its frames are read only by
        // this movie's ConvertFrame, and its own Update never runs.
        mask->m_file = std::move(maskFile);
        mask->m_loop = loop;
        // A mask of another size would be read outside its planes: the movie then plays opaque.
        if (!mask->OpenStream() && mask->m_codec->pictureWidth == m_codec->pictureWidth &&
            mask->m_codec->pictureHeight == m_codec->pictureHeight) {
            mask->StartThread();
            m_mask = std::move(mask);
        }
    }
    // A missing or mismatched mask still lets the movie open, without alpha.
    StartThread();
    return false;
}

void CTheora::DecodeLoop()
{
    Codec& codec = *m_codec;
    // A looping file that yields no frame in a whole pass would keep the main thread waiting.
    bool countedThisPass = false;
    for (;;) {
        ogg_packet packet;
        const int got = ogg_stream_packetout(&codec.stream, &packet);
        // A gap in the packet data: try the next packet.
        if (got < 0) {
            continue;
        }
        if (got == 1) {
            bool behind = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Sleeps until the main thread has asked for more frames than are decoded; each
                // packet counts as one frame.
                m_signal.wait(lock, [this] { return m_stopped || m_decoded != m_wanted; });
                if (m_stopped) {
                    return;
                }
                // More than one frame behind means inter frames may be dropped.
                behind = m_wanted - m_decoded > 1;
            }
            const bool empty = packet.bytes <= 0;
            // The top bit marks a header packet, and a clear 0x40 bit marks a keyframe. When
            // behind, only these reach the decoder; the other packets are counted without
            // decoding.
            const bool header = !empty && (packet.packet[0] & 0x80) != 0;
            const bool key = !empty && (packet.packet[0] & 0x40) == 0;
            const bool skip = empty || (behind && !header && !key);
            if (!skip) {
                // Passing the packet's granule position keeps the decoder's frame numbering in
                // step after skipped packets.
                if (packet.granulepos >= 0) {
                    th_decode_ctl(codec.decoder, TH_DECCTL_SET_GRANPOS, &packet.granulepos, sizeof(packet.granulepos));
                }
                // Any nonzero result leaves m_decoded unchanged, so the next packet serves the
                // same request.
                if (th_decode_packetin(codec.decoder, &packet, nullptr) != 0) {
                    continue;
                }
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!skip) {
                    // Skipped packets advance m_decoded but give Update no new frame to convert.
                    m_newFrame = true;
                }
                ++m_decoded;
            }
            countedThisPass = true;
            m_signal.notify_all();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Checking between pages keeps Close from waiting on further file reads.
            if (m_stopped) {
                return;
            }
        }
        // Pages still in the assembler (the header reading may have read past the headers) come
        // before more of the file.
        ogg_page page;
        int out = ogg_sync_pageout(&codec.sync, &page);
        while (out < 0) {
            out = ogg_sync_pageout(&codec.sync, &page);
        }
        if (out > 0) {
            // Pages from other streams are refused by pagein because their serial numbers differ.
            ogg_stream_pagein(&codec.stream, &page);
            continue;
        }
        if (!ReadBlock(PlayBlockSize)) {
            // The file is rewound only if this pass counted at least one packet.
            if (m_loop && countedThisPass && m_file->Seek(0, 0) == 0) {
                countedThisPass = false;
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The end is reached: Update sees the stop, shows any pending frame, then closes
                // on its next call.
                m_stopped = true;
            }
            m_signal.notify_all();
            return;
        }
    }
}

void CTheora::ConvertFrame()
{
    Codec& codec = *m_codec;
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(codec.decoder, planes) != 0 || !m_target) {
        return;
    }
    const th_img_plane& luma = planes[0];
    // Chroma narrower than luma means halved columns; the same test on height gives halved rows. A
    // 640-wide luma with 320-wide chroma gives xShift 1.
    const int xShift = planes[1].width < luma.width ? 1 : 0;
    const int yShift = planes[1].height < luma.height ? 1 : 0;
    const auto fits = [](const th_img_plane& plane, std::uint32_t right, std::uint32_t bottom) {
        return plane.data != nullptr && right <= static_cast<std::uint32_t>(plane.width) &&
               bottom <= static_cast<std::uint32_t>(plane.height);
    };
    const std::uint32_t right = codec.pictureX + codec.pictureWidth;
    const std::uint32_t bottom = codec.pictureY + codec.pictureHeight;
    // Chroma bounds round up: pictureX 1 and width 638 give right 639 and a chroma right of (639 +
    // 1) >> 1 = 320.
    if (!fits(luma, right, bottom) || !fits(planes[1], (right + xShift) >> xShift, (bottom + yShift) >> yShift) ||
        !fits(planes[2], (right + xShift) >> xShift, (bottom + yShift) >> yShift)) {
        return;
    }

    th_ycbcr_buffer maskPlanes;
    const th_img_plane* maskLuma = nullptr;
    std::unique_lock<std::mutex> maskLock;
    if (m_mask) {
        CTheora& mask = *m_mask;
        // The mask's mutex stays held until the function returns, so its thread cannot decode into
        // the planes being read. The wait lasts until the mask has decoded as far as this movie
        // asked.
        maskLock = std::unique_lock<std::mutex>(mask.m_mutex);
        mask.m_signal.wait(maskLock, [&] { return mask.m_stopped || mask.m_decoded >= m_wanted; });
        const Codec& maskCodec = *mask.m_codec;
        if (maskCodec.decoder && th_decode_ycbcr_out(maskCodec.decoder, maskPlanes) == 0 &&
            fits(maskPlanes[0], maskCodec.pictureX + codec.pictureWidth, maskCodec.pictureY + codec.pictureHeight)) {
            maskLuma = &maskPlanes[0];
        }
    }

    m_target->Lock();
    // Both sizes are clipped to the target.
    const std::int32_t width = std::min(m_target->GetWidth(), static_cast<std::int32_t>(codec.pictureWidth));
    const std::int32_t height = std::min(m_target->GetHeight(), static_cast<std::int32_t>(codec.pictureHeight));
    const std::uint32_t maskX = m_mask ? m_mask->m_codec->pictureX : 0;
    const std::uint32_t maskY = m_mask ? m_mask->m_codec->pictureY : 0;

    // libswscale converts with the same full-range factors, several times faster than our rows
    // (within 2 of the tables). Its vector stores run past the end of rows that are not whole
    // multiples of 16 pixels, and a picture offset that splits a chroma pair would shift the
    // chroma: those pictures take the rows below.
    const bool whole = width % 16 == 0 && width == static_cast<std::int32_t>(codec.pictureWidth) &&
                       height == static_cast<std::int32_t>(codec.pictureHeight) && height > 0 &&
                       m_target->GetRow(0) != nullptr &&
                       m_target->GetRow(height - 1) ==
                           m_target->GetRow(0) + static_cast<std::ptrdiff_t>(height - 1) * m_target->GetPitch();
    std::string ffmpegError;
    // A failed load gives null and falls back to the row path; the error text is not used.
    const FfmpegFunctions* ff = whole ? FfmpegFunctions::Load(ffmpegError) : nullptr;
    // Subsampled chroma needs an even offset: pictureX 3 with xShift 1 gives 3 & 1 = 1, which
    // takes the row path.
    if (ff != nullptr && (codec.pictureX & static_cast<std::uint32_t>(xShift)) == 0 &&
        (codec.pictureY & static_cast<std::uint32_t>(yShift)) == 0) {
        const bool alpha = maskLuma != nullptr;
        // With a mask, the mask's luma is passed as the A plane.
        const AVPixelFormat format = xShift && yShift ? (alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P)
                                     : xShift         ? (alpha ? AV_PIX_FMT_YUVA422P : AV_PIX_FMT_YUV422P)
                                                      : (alpha ? AV_PIX_FMT_YUVA444P : AV_PIX_FMT_YUV444P);
        // sws_getCachedContext returns the old context when the parameters match, and otherwise
        // frees it and makes a new one.
        SwsContext* scaler =
            ff->sws_getCachedContext(codec.scaler, width, height, format, width, height, AV_PIX_FMT_BGRA,
                                     SWS_POINT | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        if (scaler && scaler != codec.scaler) {
            const int* factors = ff->sws_getCoefficients(SWS_CS_ITU601);
            // Only a new context is configured; a reused one keeps these settings. Both sides are
            // full range, brightness is 0, and contrast and saturation are 1 << 16, which is 1.0
            // in 16.16 fixed point.
            ff->sws_setColorspaceDetails(scaler, factors, 1, factors, 1, 0, 1 << 16, 1 << 16);
        }
        codec.scaler = scaler;
        if (scaler) {
            const auto at = [](const th_img_plane& plane, std::uint32_t x, std::uint32_t y) {
                return plane.data + static_cast<std::ptrdiff_t>(y) * plane.stride + x;
            };
            // For example, pictureX 4 with xShift 1 gives chroma column 2.
            const std::uint32_t cx = codec.pictureX >> xShift;
            const std::uint32_t cy = codec.pictureY >> yShift;
            const std::uint8_t* source[4] = {at(luma, codec.pictureX, codec.pictureY), at(planes[1], cx, cy),
                                             at(planes[2], cx, cy), alpha ? at(*maskLuma, maskX, maskY) : nullptr};
            const int strides[4] = {luma.stride, planes[1].stride, planes[2].stride, alpha ? maskLuma->stride : 0};
            // Packed BGRA output has a single plane.
            std::uint8_t* rows[4] = {m_target->GetRow(0), nullptr, nullptr, nullptr};
            const int pitches[4] = {m_target->GetPitch(), 0, 0, 0};
            ff->sws_scale(scaler, source, strides, 0, height, rows, pitches);
            return;
        }
    }
    for (std::int32_t y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(m_target->GetRow(y));
        if (out == nullptr) {
            break;
        }
        const std::uint32_t row = codec.pictureY + static_cast<std::uint32_t>(y);
        // With yShift 1, picture row 7 reads chroma row 3.
        const std::uint32_t chromaRow = row >> yShift;
        const std::uint8_t* lumaRow = luma.data + static_cast<std::ptrdiff_t>(row) * luma.stride + codec.pictureX;
        // With an odd picture offset the first pixel takes the second half of a chroma pair.
        const std::uint32_t chromaX = codec.pictureX >> xShift;
        const std::uint8_t* cb = planes[1].data + static_cast<std::ptrdiff_t>(chromaRow) * planes[1].stride + chromaX;
        const std::uint8_t* cr = planes[2].data + static_cast<std::ptrdiff_t>(chromaRow) * planes[2].stride + chromaX;
        const std::uint8_t* alpha =
            maskLuma ? maskLuma->data +
                           static_cast<std::ptrdiff_t>(maskY + static_cast<std::uint32_t>(y)) * maskLuma->stride + maskX
                     : nullptr;
        if (xShift != 0 && (codec.pictureX & 1) != 0) {
            // Example: pictureX 3 gives chromaX 1. Pixel 3 is converted alone with chroma 1, the
            // second half of the pair 2 and 3. Pixels 4 and 5 then start at chroma 2, so every
            // later pair lines up.
            ConvertYuvRowReference(lumaRow, cb, cr, alpha, out, 1, 0);
            if (width > 1) {
                ConvertYuvRow(lumaRow + 1, cb + 1, cr + 1, alpha ? alpha + 1 : nullptr, out + 1, width - 1, xShift);
            }
        } else {
            ConvertYuvRow(lumaRow, cb, cr, alpha, out, width, xShift);
        }
    }
}

void CTheora::Update()
{
    // A closed or paused movie neither waits nor requests frames.
    if (!m_codec->decoder || m_paused) {
        return;
    }
    bool stopped = false;
    bool newFrame = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The main thread blocks until everything requested is decoded or the thread has stopped.
        m_signal.wait(lock, [this] { return m_stopped || m_decoded >= m_wanted; });
        stopped = m_stopped;
        newFrame = m_newFrame;
        m_newFrame = false;
    }
    // The clock starts at the first update.
    if (m_startTime == 0) {
        m_startTime = GetMilliseconds();
    }
    if (newFrame) {
        ConvertFrame();
    }
    // The thread may reach the end of the file right after decoding the last frame: that frame
    // is shown first, and the movie ends in the next update.
    if (stopped && !newFrame) {
        // Close nulls the decoder, so later updates return at once and IsPlaying turns false.
        Close();
        if (m_finishCallback) {
            // The copy keeps the function alive even if the callback replaces m_finishCallback.
            const std::function<void()> callback = m_finishCallback;
            callback();
        }
        return;
    }
    if (stopped) {
        return;
    }
    bool requested = false;
    std::int32_t wanted = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const float elapsed = static_cast<float>(GetMilliseconds() - m_startTime);
        const auto due = static_cast<std::int32_t>(std::floor(elapsed / m_millisecondsPerFrame));
        // Example at 33.37 ms per frame: 100 ms elapsed gives due 2, and with m_decoded at 1,
        // behind is 1. One frame is requested, plus min(1, 30) more if 33.37 exceeds a margin of
        // 20. A negative behind means decoding is ahead of the clock, so nothing is requested.
        const std::int32_t behind = due - m_decoded;
        if (behind >= 0) {
            m_wanted += 1;
            // A negative margin turns off the catch-up request.
            if (behind != 0 && m_delayMargin >= 0 &&
                static_cast<float>(behind) * m_millisecondsPerFrame > static_cast<float>(m_delayMargin)) {
                // Catch-up is capped at about one second of frames.
                m_wanted += std::min(behind, m_framesPerSecond);
            }
            requested = true;
            wanted = m_wanted;
        }
    }
    if (!requested) {
        return;
    }
    m_signal.notify_all();
    if (m_mask) {
        {
            std::lock_guard<std::mutex> lock(m_mask->m_mutex);
            // The mask follows the same target, so ConvertFrame can wait for the matching mask
            // frame.
            m_mask->m_wanted = wanted;
        }
        m_mask->m_signal.notify_all();
    }
}

bool CTheora::IsPlaying() const
{
    // m_stopped is written by the decode thread, so it is read under the mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_codec->decoder != nullptr && !m_stopped;
}

void CTheora::SetDelayMargin(std::int32_t milliseconds)
{
    // A negative margin turns off catch-up in Update.
    m_delayMargin = milliseconds;
}

void CTheora::SetFinishCallback(std::function<void()> callback)
{
    m_finishCallback = std::move(callback);
}

void CTheora::SetPaused(bool paused)
{
    // This is the same call CMja::SetPaused makes with its own fields.
    PauseMovieClock(paused, GetMilliseconds(), m_paused, m_pausedAt, m_startTime);
}

}  // namespace solvane
