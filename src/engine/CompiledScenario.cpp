/*
 * Reads the binary scenario format into the same block list and label table the text parser fills.
 * A RecordReader walks a view that starts after the five-byte header, reading little-endian
 * integers and length-prefixed texts. Each label record maps its text to the index the next block
 * will take, and each block record gives a block with its line and attributes.
 */
#include "engine/CompiledScenario.h"

#include "base/CBinaryStream.h"

namespace solvane {

namespace {

constexpr std::int32_t kRecordsOffset = 5;
constexpr std::int32_t kBlockRecord = 0;
constexpr std::int32_t kLabelRecord = 1;

class RecordReader {
public:
    explicit RecordReader(std::shared_ptr<CMemory> records) { m_stream.SetMemory(std::move(records)); }

    // False when the four bytes do not fit; the value then stays 0.
    bool ReadInt(std::int32_t& value)
    {
        value = 0;
        std::uint8_t bytes[4];
        if (m_stream.GetRemaining() < 4)
            return false;
        m_stream.Read(bytes, 4);
        value = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
        return true;
    }

    // A length, then that many bytes and a NUL; the text ends at its first NUL.
    bool ReadText(std::string& text)
    {
        text.clear();
        std::int32_t length = 0;
        if (!ReadInt(length))
            return false;
        // Computed in 64 bits so a length of INT_MAX cannot overflow when the NUL is added.
        const std::int64_t stored = std::int64_t{length} + 1;
        // A negative or oversized length still counts as read: the text stays empty and the next
        // read starts right after the length.
        if (length < 0 || stored > m_stream.GetRemaining())
            return true;
        std::string bytes(static_cast<std::size_t>(stored), '\0');
        m_stream.Read(bytes.data(), static_cast<std::int32_t>(stored));
        // Length 3 with bytes "ab\0" plus the stored NUL yields "ab".
        text.assign(bytes.c_str());
        return true;
    }

private:
    CBinaryStream m_stream;
};

}  // namespace

bool IsCompiledScenario(const CMemory& file)
{
    const std::uint8_t* data = file.GetData();
    const std::int32_t size = file.GetSize();
    return size >= kRecordsOffset && data[0] == 'K' && data[1] == 'R' && data[2] == 'B' && data[4] == 0;
}

void ReadCompiledScenario(const CMemory& file, BlockList& blocks, LabelTable& labels)
{
    if (file.GetSize() <= kRecordsOffset)
        return;
    // The view shares the file's buffer, offset past the header, so its bounds are what is left of
    // the file.
    RecordReader reader(std::make_shared<CMemory>(file.GetBuffer(), file.GetOffset() + kRecordsOffset,
                                                  file.GetSize() - kRecordsOffset));
    std::int32_t count = 0;
    reader.ReadInt(count);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t kind = 0;
        if (!reader.ReadInt(kind))
            return;
        std::string text;
        reader.ReadText(text);
        if (kind == kLabelRecord) {
            // The label names the block that follows it; a repeated label keeps the later index,
            // and blocks already in a nonempty list are counted too.
            labels[text] = static_cast<std::int32_t>(blocks.size());
            continue;
        }
        // Other kinds have only their text consumed.
        if (kind != kBlockRecord)
            continue;
        auto block = std::make_unique<CScriptBlock>(std::move(text));
        // A missing line leaves 0.
        reader.ReadInt(block->line);
        std::int32_t attributeCount = 0;
        reader.ReadInt(attributeCount);
        for (std::int32_t a = 0; a < attributeCount; ++a) {
            std::string key;
            std::string value;
            if (!reader.ReadText(key))
                break;
            reader.ReadText(value);
            block->attributes.emplace(std::move(key), std::move(value));
        }
        blocks.push_back(std::move(block));
    }
}

}  // namespace solvane
