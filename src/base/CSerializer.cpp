#include "base/CSerializer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace solvane {
namespace {

// Records open at once while reading. Far deeper than any stored object tree; it stops a
// hostile inline archive whose tags point back at their own record from recursing forever.
constexpr std::size_t kMaxOpenRecords = 1024;

std::uint32_t LoadLittleEndian(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

CSerializer::CSerializer() : CSerializer(CBinaryStream::kDefaultChunkMinimum)
{
}

CSerializer::CSerializer(std::int32_t chunkMinimum) : m_stream(std::make_shared<CBinaryStream>(chunkMinimum))
{
    OpenRoot();
}

void CSerializer::OpenRoot()
{
    m_openRecords.clear();
    m_records.clear();
    m_openRecords.push_back(SerializerRecord{});
    m_lastRecordStart = 0;
}

void CSerializer::Reset()
{
    m_stream->Clear();
    OpenRoot();
}

// ---- writing ----

void CSerializer::WriteU32(std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    m_stream->Write(bytes, 4);
}

void CSerializer::PutTag(std::uint32_t tag, bool beginRecord)
{
    if (m_untagged) {
        return;
    }
    std::uint32_t position = static_cast<std::uint32_t>(m_stream->GetPosition());
    if (tag != 0 && !m_openRecords.empty()) {
        m_openRecords.back().tags[tag] = position;
    }
    if (!beginRecord) {
        return;
    }
    // Records are found again by their start, so two records may never share one: a record
    // whose first member is an object, or an empty object followed by another, would lose a
    // record and shift every later one. One unused byte keeps the starts apart; archives
    // without such a clash are byte for byte the same.
    if (position == m_lastRecordStart) {
        const std::uint8_t filler = 0;
        m_stream->Write(&filler, 1);
        ++position;
    }
    SerializerRecord record;
    record.start = position;
    m_openRecords.push_back(std::move(record));
    m_lastRecordStart = position;
}

void CSerializer::EndRecord()
{
    if (m_untagged || m_openRecords.empty()) {
        return;
    }
    m_records.push_back(std::move(m_openRecords.back()));
    m_openRecords.pop_back();
}

void CSerializer::WriteByte(std::uint8_t value, std::uint32_t tag)
{
    PutTag(tag);
    m_stream->Write(&value, 1);
}

void CSerializer::Write32(std::uint32_t value, std::uint32_t tag)
{
    PutTag(tag);
    WriteU32(value);
}

void CSerializer::Write32(float value, std::uint32_t tag)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    Write32(bits, tag);
}

void CSerializer::WriteString(std::string_view text, std::uint32_t tag)
{
    PutTag(tag);
    WriteU32(static_cast<std::uint32_t>(text.size()));
    m_stream->Write(text.data(), static_cast<std::int32_t>(text.size()));
}

void CSerializer::WriteStringMap(const StringMap& map, std::uint32_t tag)
{
    PutTag(tag);
    WriteU32(static_cast<std::uint32_t>(map.size()));
    for (const auto& [key, value] : map) {
        WriteString(key);
        WriteString(value);
    }
}

void CSerializer::WriteCharSet(const std::set<char>& set)
{
    PutTag(1);
    WriteU32(static_cast<std::uint32_t>(set.size()));
    for (char c : set) {
        WriteByte(c);
    }
}

void CSerializer::WriteKeySetMap(const KeySetMap& map)
{
    PutTag(1);
    WriteU32(static_cast<std::uint32_t>(map.size()));
    for (const auto& [key, elements] : map) {
        WriteU32(static_cast<std::uint32_t>(key));
        WriteU32(static_cast<std::uint32_t>(elements.size()));
        for (std::int32_t element : elements) {
            WriteU32(static_cast<std::uint32_t>(element));
        }
    }
}

void CSerializer::WriteObject(const ISerializable& object, std::uint32_t tag)
{
    PutTag(tag, true);
    object.Save(*this);
    EndRecord();
}

std::shared_ptr<CMemory> CSerializer::Finalize()
{
    if (m_untagged || m_openRecords.empty()) {
        return m_stream->GetMemory();
    }
    const std::uint32_t indexOffset = static_cast<std::uint32_t>(m_stream->GetPosition());
    // Only the root is closed; anything a Save left open is not written.
    m_openRecords.resize(1);
    EndRecord();
    WriteU32(static_cast<std::uint32_t>(m_records.size()));
    for (const SerializerRecord& record : m_records) {
        WriteU32(record.start);
        WriteU32(static_cast<std::uint32_t>(record.tags.size()));
        for (const auto& [tag, offset] : record.tags) {
            WriteU32(tag);
            WriteU32(offset);
        }
    }
    WriteU32(indexOffset);
    return m_stream->GetMemory();
}

// ---- reading: raw values ----

std::uint32_t CSerializer::AttachedSize() const
{
    const auto& memory = m_stream->GetAttachedMemory();
    return memory ? static_cast<std::uint32_t>(memory->GetSize()) : 0;
}

bool CSerializer::TryRead(void* destination, std::int32_t n)
{
    if (m_stream->GetRemaining() < n) {
        return false;
    }
    m_stream->Read(destination, n);
    return true;
}

bool CSerializer::TryReadU32(std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (!TryRead(bytes, 4)) {
        return false;
    }
    value = LoadLittleEndian(bytes);
    return true;
}

bool CSerializer::TryReadString(std::string& text)
{
    const std::int32_t start = m_stream->GetPosition();
    std::uint32_t length = 0;
    if (!TryReadU32(length)) {
        return false;
    }
    if (length > static_cast<std::uint32_t>(m_stream->GetRemaining())) {
        m_stream->SetPosition(start);
        return false;
    }
    const auto& memory = m_stream->GetAttachedMemory();
    text.assign(reinterpret_cast<const char*>(memory->GetData()) + m_stream->GetPosition(), length);
    m_stream->SetPosition(m_stream->GetPosition() + static_cast<std::int32_t>(length));
    return true;
}

// ---- reading: structure ----

bool CSerializer::ReadTagMap(std::map<std::uint32_t, std::uint32_t>& tags, std::uint64_t base, std::uint64_t limit)
{
    tags.clear();
    std::uint32_t count = 0;
    if (!TryReadU32(count)) {
        return false;
    }
    // Each pair needs 8 bytes, so a short read ends the loop long before a hostile count.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t tag = 0;
        std::uint32_t offset = 0;
        if (!TryReadU32(tag) || !TryReadU32(offset)) {
            return false;
        }
        const std::uint64_t absolute = base + offset;
        if (tag == 0 || absolute > limit) {
            continue;  // never sought, or outside the data
        }
        tags.emplace(tag, static_cast<std::uint32_t>(absolute));
    }
    return true;
}

bool CSerializer::ReadRecordHeader(SerializerRecord& record, std::uint32_t dataLength)
{
    return TryReadU32(record.start) && ReadTagMap(record.tags, 0, dataLength);
}

bool CSerializer::ReadIndex(std::uint32_t dataLength)
{
    std::uint32_t count = 0;
    if (!TryReadU32(count)) {
        return false;
    }
    // Records are handed out by start. Writers list them in that order but for the root, which
    // closes last: the records that keep the order are kept as they come and the others sorted
    // apart and put in before them, which for a well-formed index is all there is to do. With
    // two records at one start the one listed first stays; a record that keeps the order comes
    // before any out-of-order one of its start, which was listed after it.
    std::vector<SerializerRecord> strays;
    bool repeated = false;  // a start listed twice in order
    bool complete = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        SerializerRecord record;
        if (!ReadRecordHeader(record, dataLength)) {
            complete = false;  // keep the records read before the cut
            break;
        }
        if (record.start > dataLength) {
            continue;
        }
        if (m_records.empty() || record.start >= m_records.back().start) {
            repeated = repeated || (!m_records.empty() && record.start == m_records.back().start);
            m_records.push_back(std::move(record));
        } else {
            strays.push_back(std::move(record));
        }
    }
    const auto byStart = [](const SerializerRecord& a, const SerializerRecord& b) { return a.start < b.start; };
    std::stable_sort(strays.begin(), strays.end(), byStart);
    if (!repeated && (strays.empty() || strays.back().start < m_records.front().start)) {
        for (auto stray = strays.rbegin(); stray != strays.rend(); ++stray) {
            if (std::next(stray) == strays.rend() || std::next(stray)->start != stray->start) {
                m_records.push_front(std::move(*stray));
            }
        }
        return complete;
    }
    std::deque<SerializerRecord> inOrder;
    inOrder.swap(m_records);
    auto fromOrder = inOrder.begin();
    auto fromStrays = strays.begin();
    while (fromOrder != inOrder.end() || fromStrays != strays.end()) {
        const bool takeStray =
            fromOrder == inOrder.end() || (fromStrays != strays.end() && fromStrays->start < fromOrder->start);
        SerializerRecord& record = takeStray ? *fromStrays++ : *fromOrder++;
        if (m_records.empty() || record.start != m_records.back().start) {
            m_records.push_back(std::move(record));
        }
    }
    return complete;
}

bool CSerializer::Open(ArchiveLayout layout, std::shared_ptr<CMemory> memory)
{
    m_layout = layout;
    m_stream->SetMemory(std::move(memory));
    m_openRecords.clear();
    m_records.clear();
    const std::uint32_t size = AttachedSize();
    bool malformed = false;
    if (m_untagged) {
        m_openRecords.push_back(SerializerRecord{});
        m_stream->SetPosition(0);
        return false;
    }

    if (layout == ArchiveLayout::InlineTagMaps) {
        SerializerRecord root;
        root.end = size;
        malformed = !ReadTagMap(root.tags, 0, size);
        m_openRecords.push_back(std::move(root));
        // Each record's header takes at least 8 bytes, so an honest reader enters no more
        // records than this; it bounds readers fed tags that point back at earlier records.
        m_enterBudget = size / 4 + 16;
        if (malformed) {
            m_stream->SetPosition(0);
        }
        return malformed;
    }

    std::uint32_t indexOffset = 0;
    if (size < 4) {
        malformed = true;
    } else {
        m_stream->SetPosition(static_cast<std::int32_t>(size - 4));
        TryReadU32(indexOffset);
        if (indexOffset > size - 4) {
            malformed = true;
        } else {
            m_stream->SetPosition(static_cast<std::int32_t>(indexOffset));
            malformed = !ReadIndex(indexOffset);
        }
    }
    if (m_records.empty()) {
        m_openRecords.push_back(SerializerRecord{});  // reads as an empty root
    } else {
        m_openRecords.push_back(std::move(m_records.front()));
        m_records.pop_front();
    }
    m_stream->SetPosition(0);
    return malformed;
}

bool CSerializer::EnterInlineRecord()
{
    if (m_enterBudget == 0) {
        return true;
    }
    const std::uint32_t size = AttachedSize();
    const std::uint64_t base = static_cast<std::uint64_t>(m_stream->GetPosition()) + 4;
    std::uint32_t extent = 0;
    if (!TryReadU32(extent)) {
        return true;
    }
    SerializerRecord record;
    record.start = static_cast<std::uint32_t>(base - 4);
    // A record cut short by a truncated file ends with the data.
    record.end = static_cast<std::uint32_t>(std::min<std::uint64_t>(base + extent, size));
    ReadTagMap(record.tags, base, size);
    --m_enterBudget;
    m_openRecords.push_back(std::move(record));
    return false;
}

bool CSerializer::SeekTag(std::uint32_t tag, bool enterRecord)
{
    if (m_untagged) {
        return false;
    }
    const std::int32_t saved = m_stream->GetPosition();
    if (tag != 0) {
        if (m_openRecords.empty()) {
            return true;
        }
        const auto& tags = m_openRecords.back().tags;
        const auto found = tags.find(tag);
        if (found == tags.end()) {
            return true;
        }
        m_stream->SetPosition(static_cast<std::int32_t>(found->second));
    }
    if (!enterRecord) {
        return false;
    }
    if (m_openRecords.size() >= kMaxOpenRecords) {
        m_stream->SetPosition(saved);
        return true;
    }
    if (m_layout == ArchiveLayout::InlineTagMaps) {
        if (EnterInlineRecord()) {
            m_stream->SetPosition(saved);
            return true;
        }
        return false;
    }
    // Nested records are handed out in ascending order of start, whatever tag was asked for.
    if (m_records.empty()) {
        m_stream->SetPosition(saved);
        return true;
    }
    m_openRecords.push_back(std::move(m_records.front()));
    m_records.pop_front();
    m_stream->SetPosition(static_cast<std::int32_t>(m_openRecords.back().start));
    return false;
}

void CSerializer::LeaveRecord()
{
    if (m_untagged) {
        return;
    }
    // The root is never left, so reads after an unbalanced Load still find its tags.
    if (m_openRecords.size() <= 1) {
        return;
    }
    if (m_layout == ArchiveLayout::InlineTagMaps) {
        m_stream->SetPosition(static_cast<std::int32_t>(m_openRecords.back().end));
    }
    m_openRecords.pop_back();
}

// ---- reading: members ----

void CSerializer::ReadByte(std::uint8_t& value, std::uint32_t tag)
{
    if (!SeekTag(tag)) {
        TryRead(&value, 1);
    }
}

void CSerializer::ReadByte(bool& value, std::uint32_t tag)
{
    std::uint8_t byte = 0;
    if (!SeekTag(tag) && TryRead(&byte, 1)) {
        value = byte != 0;
    }
}

void CSerializer::ReadByte(char& value, std::uint32_t tag)
{
    if (!SeekTag(tag)) {
        TryRead(&value, 1);
    }
}

void CSerializer::Read32(std::uint32_t& value, std::uint32_t tag)
{
    if (!SeekTag(tag)) {
        TryReadU32(value);
    }
}

void CSerializer::Read32(std::int32_t& value, std::uint32_t tag)
{
    std::uint32_t bits = 0;
    if (!SeekTag(tag) && TryReadU32(bits)) {
        value = static_cast<std::int32_t>(bits);
    }
}

void CSerializer::Read32(float& value, std::uint32_t tag)
{
    std::uint32_t bits = 0;
    if (!SeekTag(tag) && TryReadU32(bits)) {
        std::memcpy(&value, &bits, 4);
    }
}

void CSerializer::ReadString(std::string& text, std::uint32_t tag)
{
    if (SeekTag(tag)) {
        return;
    }
    if (m_stream->GetRemaining() < 4) {
        text.clear();
        return;
    }
    // A length running past the data leaves the text as it was.
    TryReadString(text);
}

void CSerializer::ReadStringMap(StringMap& map, std::uint32_t tag)
{
    if (SeekTag(tag)) {
        return;
    }
    map.clear();
    std::uint32_t count = 0;
    if (!TryReadU32(count)) {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string key;
        std::string value;
        if (!TryReadString(key) || !TryReadString(value)) {
            return;
        }
        map.emplace(std::move(key), std::move(value));
    }
}

void CSerializer::ReadStringPair(StringPair& pair, std::uint32_t tag)
{
    if (SeekTag(tag)) {
        return;
    }
    ReadString(pair.first);
    ReadString(pair.second);
}

void CSerializer::ReadCharSet(std::set<char>& set)
{
    if (SeekTag(1)) {
        return;
    }
    set.clear();
    std::uint32_t count = 0;
    if (!TryReadU32(count)) {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        char c = 0;
        if (!TryRead(&c, 1)) {
            return;
        }
        set.insert(c);
    }
}

void CSerializer::ReadKeySetMap(KeySetMap& map)
{
    if (SeekTag(1)) {
        return;
    }
    map.clear();
    std::uint32_t count = 0;
    if (!TryReadU32(count)) {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t key = 0;
        std::uint32_t elementCount = 0;
        if (!TryReadU32(key) || !TryReadU32(elementCount)) {
            return;
        }
        std::set<std::int32_t> elements;
        for (std::uint32_t j = 0; j < elementCount; ++j) {
            std::uint32_t element = 0;
            if (!TryReadU32(element)) {
                return;
            }
            elements.insert(static_cast<std::int32_t>(element));
        }
        map.emplace(static_cast<std::int32_t>(key), std::move(elements));
    }
}

bool CSerializer::ReadObject(ISerializable& object, std::uint32_t tag)
{
    if (SeekTag(tag, true)) {
        return true;
    }
    object.Load(*this);
    LeaveRecord();
    return false;
}

bool CSerializer::ReadKeyedObject(std::string& key, ISerializable& object)
{
    ReadString(key);
    return ReadObject(object, 0);
}

}  // namespace solvane
