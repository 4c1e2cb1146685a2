// Reading archive indexes and the pack cache.
#include "base/CPackFile.h"

#include "base/CMemory.h"
#include "base/CSerializer.h"
#include "base/HmacSha1.h"
#include "base/PackIndexKey.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace solvane {

void CPackFile::CFileInfo::Save(CSerializer& archive) const
{
    archive.WriteString(archivePath);
    archive.Write32(offset);
    archive.Write32(size);
}

void CPackFile::CFileInfo::Load(CSerializer& archive)
{
    archive.ReadString(archivePath);
    archive.Read32(offset);
    archive.Read32(size);
}

namespace {

constexpr std::int32_t kV0RecordSize = 268;
constexpr std::int32_t kV0NameSize = 260;
constexpr std::int32_t kMzStartOffset = 28;
constexpr int kPatchCount = 1000;

std::int32_t LittleEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[3]) << 24);
}

// A disk file that can hand its stream on to the index it was read into.
class ArchiveFile : public CFile {
public:
    using CFile::ReleaseStream;
};

// Reads exactly n bytes at an absolute offset; true on failure.
bool ReadAt(CFile& file, std::int64_t offset, void* buffer, std::int32_t n)
{
    return offset < 0 || offset > INT32_MAX || file.Seek(static_cast<std::int32_t>(offset), 0) != 0 ||
           file.Read(buffer, n) != n;
}

bool ReadInt32At(CFile& file, std::int64_t offset, std::int32_t& value)
{
    std::uint8_t bytes[4];
    if (ReadAt(file, offset, bytes, 4)) {
        return false;
    }
    value = LittleEndian32(bytes);
    return true;
}

// Where the archive starts in the file: 0 for a bare archive, the recorded start for one
// appended to an executable ('MZ': at offset 28, or in the last 4 bytes when that is 0; ELF: in
// the last 4 bytes). -1 when the file cannot hold an archive.
std::int64_t ArchiveStart(CFile& file, std::int64_t fileSize)
{
    std::uint8_t magic[4] = {};
    if (ReadAt(file, 0, magic, 3)) {
        return -1;
    }
    std::int32_t start = 0;
    if (magic[0] == 'M') {
        if (magic[1] != 'Z' || !ReadInt32At(file, kMzStartOffset, start)) {
            return -1;
        }
        if (start == 0 && !ReadInt32At(file, fileSize - 4, start)) {
            return -1;
        }
    } else if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L') {
        if (ReadAt(file, 3, magic + 3, 1) || magic[3] != 'F' || !ReadInt32At(file, fileSize - 4, start)) {
            return -1;
        }
    } else {
        return 0;
    }
    return start > 0 && start <= fileSize - 3 ? start : -1;
}

// An entry whose bytes lie outside its file could only read another file's bytes or nothing.
bool FitsInFile(std::int64_t offset, std::int64_t size, std::int64_t fileSize)
{
    return offset >= 0 && size >= 0 && offset + size <= fileSize;
}

bool ReadFixedIndex(CFile& file, std::int64_t start, std::int64_t fileSize, CPackFile::CPackFileInfo& index)
{
    std::uint8_t countBytes[4];
    if (file.Read(countBytes, 4) != 4) {
        return true;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(LittleEndian32(countBytes));
    const std::int64_t available = fileSize - (start + 7);
    if (static_cast<std::int64_t>(count) > available / kV0RecordSize) {
        return true;  // the records cannot all be there
    }
    std::vector<CPackFile::CEntryTable::value_type> listed;
    listed.reserve(count);
    std::uint8_t record[kV0RecordSize];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (file.Read(record, kV0RecordSize) != kV0RecordSize) {
            return true;
        }
        const auto* nameEnd = static_cast<const std::uint8_t*>(std::memchr(record, 0, kV0NameSize));
        std::string name(reinterpret_cast<const char*>(record), nameEnd ? nameEnd - record : kV0NameSize);
        const std::int64_t offset = static_cast<std::int64_t>(LittleEndian32(record + kV0NameSize)) + start;
        const std::int32_t size = LittleEndian32(record + kV0NameSize + 4);
        if (FitsInFile(offset, size, fileSize)) {
            listed.emplace_back(std::move(name),
                                CPackFile::CFileInfo(index.path, static_cast<std::int32_t>(offset), size));
        }
    }
    // A name listed twice keeps the later entry.
    index.entries.Assign(std::move(listed), CPackFile::CEntryTable::Duplicates::KeepLast);
    return false;
}

// Byte i of the block combined with PackIndexKey[i mod 20], whole runs of key periods at a time
// so that the loop works on wide words.
void CombineWithIndexKey(std::uint8_t* bytes, std::uint32_t size)
{
    const auto& key = PackIndexKey();
    constexpr std::size_t kRun = 20 * 16;
    std::array<std::uint8_t, kRun> pattern{};
    for (std::size_t k = 0; k < kRun; ++k) {
        pattern[k] = key[k % key.size()];
    }
    std::size_t i = 0;
    for (; i + kRun <= size; i += kRun) {
        for (std::size_t k = 0; k < kRun; ++k) {
            bytes[i + k] ^= pattern[k];
        }
    }
    for (; i < size; ++i) {
        bytes[i] ^= key[i % key.size()];
    }
}

bool ReadTaggedIndex(CFile& file, char version, std::int64_t fileSize, CPackFile::CPackFileInfo& index)
{
    std::uint8_t sizeBytes[4];
    if (file.Read(sizeBytes, 4) != 4) {
        return true;
    }
    const std::uint32_t blockSize = static_cast<std::uint32_t>(LittleEndian32(sizeBytes));
    const std::int32_t position = file.Tell();
    if (position < 0 || static_cast<std::int64_t>(blockSize) > fileSize - position) {
        return true;  // a block the file cannot hold
    }
    // Not zeroed first: every byte is read from the file.
    auto block = std::make_shared<CMemory>(CMemory::Buffer(new std::uint8_t[std::max<std::uint32_t>(blockSize, 1)]), 0,
                                           static_cast<std::int32_t>(blockSize));
    if (blockSize > 0 &&
        file.Read(block->GetData(), static_cast<std::int32_t>(blockSize)) != static_cast<std::int32_t>(blockSize)) {
        return true;
    }
    std::uint8_t* bytes = block->GetData();
    if (version == '3' || version == '5' || version == '7' || version == '9') {
        CombineWithIndexKey(bytes, blockSize);
    }
    if (version == '4' || version == '5' || version == '8' || version == '9') {
        index.dataKeyOn = true;
        index.dataKey = Sha1(std::string_view(reinterpret_cast<const char*>(bytes), blockSize));
    }

    CSerializer archive;
    archive.Open(version <= '5' ? ArchiveLayout::InlineTagMaps : ArchiveLayout::IndexAtEnd, block);
    const CBinaryStream& stream = *archive.GetStream();
    std::uint32_t count = 0;
    archive.Read32(count);
    // Each entry takes at least 12 bytes of the block, which bounds what a forged count can ask.
    std::vector<CPackFile::CEntryTable::value_type> listed;
    listed.reserve(std::min<std::uint32_t>(count, blockSize / 12));
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        CPackFile::CFileInfo info;
        if (version == '1') {
            const std::int32_t before = stream.GetPosition();
            archive.ReadString(name);
            archive.Read32(info.offset);
            archive.Read32(info.size);
            if (stream.GetPosition() <= before) {
                break;  // the data ran out
            }
        } else if (archive.ReadKeyedObject(name, info)) {
            break;
        }
        info.archivePath = index.path;
        if (FitsInFile(info.offset, info.size, fileSize)) {
            listed.emplace_back(std::move(name), std::move(info));
        }
    }
    // A name listed twice keeps the first entry.
    index.entries.Assign(std::move(listed), CPackFile::CEntryTable::Duplicates::KeepFirst);
    return false;
}

}  // namespace

std::int64_t FindPackArchiveStart(CFile& file, char* version)
{
    const std::int64_t fileSize = file.GetSize();
    const std::int64_t start = fileSize >= 3 ? ArchiveStart(file, fileSize) : -1;
    std::uint8_t header[3];
    if (start < 0 || ReadAt(file, start, header, 3) || header[0] != 'p' || header[1] != 'f' || header[2] < '0' ||
        header[2] > '9') {
        return -1;
    }
    if (version != nullptr) {
        *version = static_cast<char>(header[2]);
    }
    return start;
}

std::shared_ptr<CPackFile::CPackFileInfo> CPackFile::ReadArchive(const std::string& archivePath)
{
    ArchiveFile file;
    file.SetEncoding(GetEncoding());
    if (archivePath.empty() || file.Open(archivePath)) {
        return nullptr;
    }
    char version = 0;
    const std::int64_t start = FindPackArchiveStart(file, &version);
    if (start < 0) {
        return nullptr;
    }
    const std::int64_t fileSize = file.GetSize();
    auto index = std::make_shared<CPackFileInfo>(archivePath);
    const bool failed = version == '0' ? ReadFixedIndex(file, start, fileSize, *index)
                                       : ReadTaggedIndex(file, version, fileSize, *index);
    if (failed) {
        return nullptr;
    }
    index->ReturnStream(file.ReleaseStream());  // the first entry opened needs no open of its own
    return index;
}

std::shared_ptr<const CPackFile::CPackFileInfo> CPackFile::LoadArchive(const std::string& archivePath, bool isPatch)
{
    std::lock_guard<std::recursive_mutex> lock(PackMutex);
    const auto cached = PackCache.find(archivePath);
    if (cached != PackCache.end()) {
        return cached->second;
    }
    const std::shared_ptr<CPackFileInfo> index = ReadArchive(archivePath);
    if (!index) {
        return nullptr;
    }
    if (!isPatch) {
        auto merge = [&index](const std::shared_ptr<const CPackFileInfo>& patch) {
            if (!patch || patch.get() == index.get()) {
                return;
            }
            for (const auto& [name, info] : patch->entries) {
                index->entries.insert_or_assign(name, info);
            }
            index->patches[patch->path] = patch;
        };
        for (auto extra = ExtraPackList.rbegin(); extra != ExtraPackList.rend(); ++extra) {
            merge(LoadArchive(*extra, true));
        }
        // Every number is tried: a gap does not end the scan, and the highest number wins.
        char suffix[8];
        for (int n = 0; n < kPatchCount; ++n) {
            std::snprintf(suffix, sizeof suffix, ".%03d", n);
            merge(LoadArchive(archivePath + suffix, true));
        }
    }
    PackCache[archivePath] = index;
    return index;
}

}  // namespace solvane
