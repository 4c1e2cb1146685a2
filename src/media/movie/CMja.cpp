/*
 * Plays the engine's MJA movies into a surface. Open checks the header and walks the file once,
 * indexing the offset and lengths of each complete frame record. It sizes two reusable buffers to
 * the longest colour and alpha images, then shows frame 0. Open returns true on failure and false
 * on success. Update maps the time since its first call to a frame index, and ShowFrame reads that
 * frame's JPEGs into the buffers for the CJpg decoder to draw into the target. A zero
 * m_millisecondsPerFrame marks a movie that failed to open or has finished, and both Update and
 * IsPlaying key on it.
 */
#include "media/movie/CMja.h"

#include <algorithm>
#include <cmath>

#include "base/CFile.h"
#include "base/SystemFunctions.h"
#include "media/image/CJpg.h"

namespace solvane {
namespace {

// When set, each record has a second length and a gray JPEG after its colour JPEG.
constexpr std::uint8_t AlphaFlag = 1;

// Returns false when fewer than four bytes could be read, leaving value untouched. The bytes 1E 00
// 00 00 give 30.
bool ReadLe32(CFile& file, std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (file.Read(bytes, 4) != 4) {
        return false;
    }
    value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
            (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

}  // namespace

// One decoder is reused for every frame of the movie.
CMja::CMja() : m_decoder(std::make_shared<CJpg>())
{
}

CMja::~CMja() = default;

bool CMja::Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop)
{
    m_target = std::move(target);
    m_file = std::move(file);
    m_loop = loop;
    // A start time of 0 means the clock has not started; Update sets it on its first call.
    m_startTime = 0;
    m_millisecondsPerFrame = 0.0f;
    m_frames.clear();
    m_paused = false;
    // Every failure returns true with m_millisecondsPerFrame still 0, so IsPlaying is false and
    // Update does nothing.
    if (!m_file || m_file->Seek(0, 0) != 0) {
        return true;
    }
    std::uint8_t header[4];
    if (m_file->Read(header, 4) != 4 || header[0] != 'M' || header[1] != 'J' || header[2] != 'A') {
        return true;
    }
    // header[3] is the flags byte.
    m_flags = header[3];
    std::uint32_t framesPerSecond = 0;
    // Without a frame rate the clock would never leave the first frame.
    if (!ReadLe32(*m_file, framesPerSecond) || framesPerSecond == 0) {
        return true;
    }

    // Only records that lie wholly inside the file enter the index: a truncated last frame is
    // never shown.
    const std::int64_t size = m_file->GetSize();
    // Offset 8 lies past the 4-byte header and the 4-byte frame rate. position always holds the
    // offset of the next record's length field.
    std::int64_t position = 8;
    std::uint32_t longestColour = 0;
    std::uint32_t longestAlpha = 0;
    for (;;) {
        std::uint32_t colourLength = 0;
        if (!ReadLe32(*m_file, colourLength)) {
            break;
        }
        Frame frame;
        // The colour JPEG starts after its 4-byte length. For the first record at 8 with length
        // 1000, the offset is 12 and next is 1012.
        frame.offset = static_cast<std::int32_t>(position + 4);
        // The clamp keeps the stored length non-negative as an int32.
        frame.colourLength = static_cast<std::int32_t>(std::min<std::uint32_t>(colourLength, 0x7FFFFFFF));
        std::int64_t next = position + 4 + colourLength;
        if (next > size) {
            break;
        }
        std::uint32_t alphaLength = 0;
        if ((m_flags & AlphaFlag) != 0) {
            // Skips over the colour image to the alpha length that follows it.
            if (m_file->Seek(static_cast<std::int32_t>(next), 0) != 0 || !ReadLe32(*m_file, alphaLength)) {
                break;
            }
            // With an alpha length of 200 after the example above, next is 1012 + 4 + 200 = 1216.
            next += 4 + static_cast<std::int64_t>(alphaLength);
            if (next > size) {
                break;
            }
        }
        // Leaves the file at the next record's length field for the next ReadLe32.
        if (m_file->Seek(static_cast<std::int32_t>(next), 0) != 0) {
            break;
        }
        frame.alphaLength = static_cast<std::int32_t>(alphaLength);
        m_frames.push_back(frame);
        longestColour = std::max(longestColour, colourLength);
        longestAlpha = std::max(longestAlpha, alphaLength);
        position = next;
    }
    if (m_frames.empty()) {
        return true;
    }
    // Sizing the buffers once to the largest images lets ShowFrame read any frame without
    // reallocating.
    m_colour.assign(longestColour, 0);
    m_alpha.assign(longestAlpha, 0);
    // For example, 25 fps gives 40 ms per frame; the nonzero value also marks the movie as
    // playing.
    m_millisecondsPerFrame = 1000.0f / static_cast<float>(framesPerSecond);
    ShowFrame(0);
    return false;
}

void CMja::ShowFrame(std::size_t index)
{
    // index must be below m_frames.size(); the callers pass 0, a due index below last, or last.
    const Frame& frame = m_frames[index];
    // A failed read returns before decoding, so the target keeps the previous frame.
    if (m_file->Seek(frame.offset, 0) != 0 || m_file->Read(m_colour.data(), frame.colourLength) != frame.colourLength) {
        return;
    }
    const bool alpha = (m_flags & AlphaFlag) != 0;
    // The relative seek steps over the 4-byte alpha length that sits between the two images.
    if (alpha && (m_file->Seek(4, 1) != 0 || m_file->Read(m_alpha.data(), frame.alphaLength) != frame.alphaLength)) {
        return;
    }
    // A frame that does not decode leaves the target as the decoder left it.
    m_decoder->DecodeWithAlpha(m_target, m_colour.data(), frame.colourLength, alpha ? m_alpha.data() : nullptr,
                               alpha ? frame.alphaLength : 0);
}

void CMja::Update()
{
    if (m_millisecondsPerFrame == 0.0f || m_paused) {
        return;
    }
    const std::uint32_t now = GetMilliseconds();
    // The first update only starts the clock; Open has already shown frame 0.
    if (m_startTime == 0) {
        m_startTime = now;
        return;
    }
    // Unsigned subtraction keeps the elapsed time correct across a wrap of the millisecond
    // counter. At 40 ms per frame, 130 ms elapsed gives floor(3.25) = 3.
    const float due = std::floor(static_cast<float>(now - m_startTime) / m_millisecondsPerFrame);
    const std::size_t last = m_frames.size() - 1;
    // With 10 frames, last is 9, so a due index of 9 or more falls through to the end handling.
    if (due < static_cast<float>(last)) {
        ShowFrame(static_cast<std::size_t>(due));
        return;
    }
    if (m_loop) {
        // Restarting the clock here makes the next update count from frame 0 again.
        m_startTime = now;
        ShowFrame(last);
        return;
    }
    // Clearing the rate before the callback makes IsPlaying false inside it and makes later
    // updates return at once.
    m_millisecondsPerFrame = 0.0f;
    ShowFrame(last);
    if (m_finishCallback) {
        // The copy keeps the function alive even if the callback replaces m_finishCallback through
        // SetFinishCallback.
        const std::function<void()> callback = m_finishCallback;
        callback();
    }
}

void CMja::SetPaused(bool paused)
{
    // This is the same call CTheora::SetPaused makes with its own fields.
    PauseMovieClock(paused, GetMilliseconds(), m_paused, m_pausedAt, m_startTime);
}

}  // namespace solvane
