/*
 * Decodes Ogg Vorbis into signed 16-bit little-endian PCM by running vorbisfile through static
 * callbacks that read either the file or a whole-file copy in memory. Open reads the stream's
 * rate, channels and length, then looks for a chained second part. When this part runs out, Read
 * moves into that part, and from then on Read and Rewind act on it. LoadIntoMemory copies the file
 * and reopens the decoder over the copy, because the callbacks pick their source by whether
 * m_memory is set.
 */
#include "media/sound/CVorbis.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/CFile.h"
#include "media/sound/SoundChain.h"

namespace solvane {

CVorbis::CVorbis()
{
    // vorbisfile hands this object back to each callback as its datasource; OpenDecoder passes it.
    m_callbacks.read_func = &CVorbis::ReadCallback;
    m_callbacks.seek_func = &CVorbis::SeekCallback;
    m_callbacks.close_func = &CVorbis::CloseCallback;
    m_callbacks.tell_func = &CVorbis::TellCallback;
    // Zeroed so the decoder starts blank; ov_clear runs only while m_decoderOpen is set.
    std::memset(&m_decoder, 0, sizeof m_decoder);
}

CVorbis::~CVorbis()
{
    ClearDecoder();
}

void CVorbis::ClearDecoder()
{
    if (m_decoderOpen) {
        ov_clear(&m_decoder);
        m_decoderOpen = false;
    }
}

bool CVorbis::OpenDecoder()
{
    ClearDecoder();
    // True on failure, as in the ISound methods. A negative vorbisfile result leaves m_decoderOpen
    // false.
    if (ov_open_callbacks(this, &m_decoder, nullptr, 0, m_callbacks) < 0) {
        return true;
    }
    m_decoderOpen = true;
    return false;
}

bool CVorbis::Open(std::shared_ptr<CFile> file)
{
    ClearDecoder();
    m_memory.reset();
    m_memoryPosition = 0;
    m_chainedPart.reset();
    m_inChainedPart = false;
    m_file = std::move(file);
    // The file is moved to its start before the decoder reads the stream headers.
    if (!m_file || m_file->Seek(0, 0) != 0 || OpenDecoder()) {
        m_file.reset();
        return true;
    }
    const vorbis_info* info = ov_info(&m_decoder, -1);
    // -1 asks for the totals over the whole stream; a negative sample count is an error code and
    // fails Open.
    const ogg_int64_t samples = ov_pcm_total(&m_decoder, -1);
    if (info == nullptr || info->channels <= 0 || samples < 0) {
        ClearDecoder();
        m_file.reset();
        return true;
    }
    m_sampleRate = static_cast<std::int32_t>(std::min<long>(info->rate, INT32_MAX));
    m_channels = info->channels;
    // Bytes are frames times channels times two, clamped to int32. For example, 1,000,000 stereo
    // frames give 4,000,000 bytes.
    const std::int64_t bytes = std::min<std::int64_t>(samples, INT32_MAX) * m_channels * 2;
    m_dataSize = static_cast<std::int32_t>(std::min<std::int64_t>(bytes, INT32_MAX));
    m_chainedPart = OpenChainedPart<CVorbis>(*m_file);
    return false;
}

std::int32_t CVorbis::GetChainedDataSize()
{
    return m_chainedPart ? m_chainedPart->GetDataSize() : 0;
}

void CVorbis::LoadIntoMemory()
{
    if (!m_file) {
        return;
    }
    const std::int32_t size = m_file->GetSize();
    auto memory = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(std::max(size, 0)));
    std::size_t filled = 0;
    if (m_file->Seek(0, 0) == 0) {
        while (filled < memory->size()) {
            const std::int32_t got =
                m_file->Read(memory->data() + filled, static_cast<std::int32_t>(memory->size() - filled));
            if (got <= 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
    }
    memory->resize(filled);
    m_memory = std::move(memory);
    m_memoryPosition = 0;
    // Reopens the decoder over the memory.
    const bool inChained = m_inChainedPart;
    m_inChainedPart = false;
    Rewind();
    m_inChainedPart = inChained;
    // The chained part makes its own copy.
    if (m_chainedPart) {
        m_chainedPart->LoadIntoMemory();
    }
}

std::int32_t CVorbis::Read(void* buffer, std::int32_t n)
{
    if (m_inChainedPart) {
        return m_chainedPart->Read(buffer, n);
    }
    if (!m_decoderOpen) {
        return -1;
    }
    if (n <= 0) {
        return 0;
    }
    auto* out = static_cast<char*>(buffer);
    std::int32_t total = 0;
    while (total < n) {
        int bitstream = 0;
        // The arguments ask for little-endian (0), 2-byte words (2) and signed samples (1).
        // ov_read may return fewer bytes than asked, so the loop runs until n bytes or the end.
        const long got = ov_read(&m_decoder, out + total, n - total, 0, 2, 1, &bitstream);
        if (got < 0) {
            // A damaged stream ends here; nothing decoded at all is an error.
            return total > 0 ? total : -1;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::int32_t>(got);
    }
    // The rest of the buffer is filled from the chained part, and a -1 from it counts as nothing.
    // For example, 100 bytes left of 4096 asked gives 100 plus up to 3996 from the second part.
    if (total < n && m_chainedPart) {
        m_inChainedPart = true;
        const std::int32_t more = m_chainedPart->Read(out + total, n - total);
        return total + std::max(more, 0);
    }
    return total;
}

void CVorbis::Rewind()
{
    if (m_inChainedPart) {
        m_chainedPart->Rewind();
        return;
    }
    if (!m_file) {
        return;
    }
    // Over memory, resetting the position is enough before reopening. Over the file, the seek must
    // succeed; otherwise the decoder is closed and Read returns -1.
    if (m_memory) {
        m_memoryPosition = 0;
    } else if (m_file->Seek(0, 0) != 0) {
        ClearDecoder();
        return;
    }
    OpenDecoder();
}

std::size_t CVorbis::ReadCallback(void* ptr, std::size_t size, std::size_t count, void* source)
{
    auto* self = static_cast<CVorbis*>(source);
    if (size == 0 || count == 0) {
        return 0;
    }
    // Clamped because CFile::Read takes an int32. The result counts whole items of size bytes, as
    // fread does.
    const std::size_t bytes = std::min<std::size_t>(size * count, INT32_MAX);
    if (!self->m_memory) {
        const std::int32_t got = self->m_file->Read(ptr, static_cast<std::int32_t>(bytes));
        return got > 0 ? static_cast<std::size_t>(got) / size : 0;
    }
    const auto& memory = *self->m_memory;
    const auto length = static_cast<std::int64_t>(memory.size());
    if (self->m_memoryPosition >= length) {
        return 0;
    }
    const std::size_t copied = std::min<std::size_t>(static_cast<std::size_t>(length - self->m_memoryPosition), bytes);
    std::memcpy(ptr, memory.data() + self->m_memoryPosition, copied);
    self->m_memoryPosition += static_cast<std::int64_t>(copied);
    return copied / size;
}

int CVorbis::SeekCallback(void* source, ogg_int64_t offset, int whence)
{
    auto* self = static_cast<CVorbis*>(source);
    if (!self->m_memory) {
        // CFile seeks take int32 offsets, so larger offsets are refused.
        if (offset < INT32_MIN || offset > INT32_MAX) {
            return -1;
        }
        return self->m_file->Seek(static_cast<std::int32_t>(offset), whence) == 0 ? 0 : -1;
    }
    const auto length = static_cast<std::int64_t>(self->m_memory->size());
    std::int64_t target;
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = self->m_memoryPosition + offset; break;
    case SEEK_END: target = length + offset; break;
    default: return -1;
    }
    // Beyond the end reads as the end of the stream; before the start is refused.
    if (target < 0) {
        return -1;
    }
    self->m_memoryPosition = target;
    return 0;
}

// The file stays open here, since it belongs to m_file rather than to the decoder.
int CVorbis::CloseCallback(void*)
{
    return 0;
}

long CVorbis::TellCallback(void* source)
{
    auto* self = static_cast<CVorbis*>(source);
    return self->m_memory ? static_cast<long>(self->m_memoryPosition) : self->m_file->Tell();
}

}  // namespace solvane
