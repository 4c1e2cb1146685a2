#pragma once

#include "base/CBinaryStream.h"
#include "base/CMemory.h"
#include "base/ISerializable.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace solvane {

// How records keep their tag maps.
enum class ArchiveLayout : std::int32_t {
    IndexAtEnd = 0,  // data, then an index of every record, then the index offset (written)
    InlineTagMaps = 1,  // each record's tag map precedes its members (read only)
};

// The members of one object: where it starts and the offset of each tagged member.
struct SerializerRecord {
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // inline layout only: where the record's extent ends
    std::map<std::uint32_t, std::uint32_t> tags;
};

// The tagged archive. Writers put each member under a numeric tag (0 = none) inside nested
// records; readers seek by tag and leave a member unchanged when its tag is missing or its
// bytes are not all there. Little-endian throughout.
class CSerializer {
public:
    using StringMap = std::map<std::string, std::string>;
    using StringPair = std::pair<std::string, std::string>;
    using KeySetMap = std::map<std::int32_t, std::set<std::int32_t>>;

    CSerializer();
    explicit CSerializer(std::int32_t chunkMinimum);
    CSerializer(const CSerializer&) = delete;
    CSerializer& operator=(const CSerializer&) = delete;

    // Ends writing and returns the whole archive (a second call returns the same bytes).
    std::shared_ptr<CMemory> Finalize();
    // Starts a fresh write; the layout stays.
    void Reset();
    // Prepares reading. True when the bytes are not a well-formed archive of that layout;
    // reading still works and finds whatever could be recovered (at worst an empty root).
    bool Open(ArchiveLayout layout, std::shared_ptr<CMemory> memory);
    bool Open(std::shared_ptr<CMemory> memory) { return Open(ArchiveLayout::IndexAtEnd, std::move(memory)); }

    ArchiveLayout GetLayout() const { return m_layout; }
    // Untagged: every tag and record operation is skipped, so values are written and read
    // strictly in sequence and the archive has no index. Reset keeps the flag.
    void SetUntagged(bool untagged) { m_untagged = untagged; }
    bool IsUntagged() const { return m_untagged; }
    const std::shared_ptr<CBinaryStream>& GetStream() const { return m_stream; }

    // Write side.
    void PutTag(std::uint32_t tag, bool beginRecord = false);
    void EndRecord();
    void WriteByte(std::uint8_t value, std::uint32_t tag = 0);
    void WriteByte(bool value, std::uint32_t tag = 0)
    {
        WriteByte(std::uint8_t{value ? std::uint8_t{1} : std::uint8_t{0}}, tag);
    }
    void WriteByte(char value, std::uint32_t tag = 0) { WriteByte(static_cast<std::uint8_t>(value), tag); }
    void Write32(std::uint32_t value, std::uint32_t tag = 0);
    void Write32(std::int32_t value, std::uint32_t tag = 0) { Write32(static_cast<std::uint32_t>(value), tag); }
    void Write32(float value, std::uint32_t tag = 0);
    void WriteString(std::string_view text, std::uint32_t tag = 0);
    void WriteStringMap(const StringMap& map, std::uint32_t tag = 0);
    void WriteCharSet(const std::set<char>& set);  // under tag 1
    void WriteKeySetMap(const KeySetMap& map);  // under tag 1
    void WriteObject(const ISerializable& object, std::uint32_t tag = 0);

    // Read side. SeekTag is true when the tag is missing (nothing then changes).
    bool SeekTag(std::uint32_t tag, bool enterRecord = false);
    void ReadByte(std::uint8_t& value, std::uint32_t tag = 0);
    void ReadByte(bool& value, std::uint32_t tag = 0);
    void ReadByte(char& value, std::uint32_t tag = 0);
    void Read32(std::uint32_t& value, std::uint32_t tag = 0);
    void Read32(std::int32_t& value, std::uint32_t tag = 0);
    void Read32(float& value, std::uint32_t tag = 0);
    void ReadString(std::string& text, std::uint32_t tag = 0);
    void ReadStringMap(StringMap& map, std::uint32_t tag = 0);
    void ReadStringPair(StringPair& pair, std::uint32_t tag = 0);
    void ReadCharSet(std::set<char>& set);  // under tag 1
    void ReadKeySetMap(KeySetMap& map);  // under tag 1
    // True when the object's record was not there (its Load was not called); a loop over
    // a stored count stops at the first such element.
    bool ReadObject(ISerializable& object, std::uint32_t tag = 0);
    bool ReadKeyedObject(std::string& key, ISerializable& object);
    void LeaveRecord();

private:
    void OpenRoot();
    void WriteU32(std::uint32_t value);
    // Raw reads at the position; true when all bytes were there (else nothing moves).
    bool TryRead(void* destination, std::int32_t n);
    bool TryReadU32(std::uint32_t& value);
    bool TryReadString(std::string& text);
    bool ReadIndex(std::uint32_t dataLength);
    bool ReadRecordHeader(SerializerRecord& record, std::uint32_t dataLength);
    bool ReadTagMap(std::map<std::uint32_t, std::uint32_t>& tags, std::uint64_t base, std::uint64_t limit);
    bool EnterInlineRecord();
    std::uint32_t AttachedSize() const;

    ArchiveLayout m_layout = ArchiveLayout::IndexAtEnd;
    bool m_untagged = false;
    std::shared_ptr<CBinaryStream> m_stream;
    std::vector<SerializerRecord> m_openRecords;
    std::deque<SerializerRecord> m_records;
    std::uint32_t m_lastRecordStart = 0;  // writing: start of the newest record begun
    std::uint64_t m_enterBudget = 0;  // reading inline records: entries left
};

}  // namespace solvane
