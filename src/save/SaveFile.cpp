/*
 * Turns archives into save files and back, and keeps the files inside the save folder. A file is
 * an 8- or 12-byte little-endian head followed by the archive, which from version 1002 on is
 * zlib-compressed with its inflated size in the head. Decoding refuses anything it cannot fully
 * inflate and open, and it sets a reason text. Writing goes through SaveFolderPath, so a
 * script-given name can never leave the folder. ReplaceFileWhole and SetSaveFolderFileAside keep
 * either the old file or the new one on disk. Most functions return true on failure.
 */
#include "save/SaveFile.h"

#include "base/CDynamicVariables.h"
#include "base/FileFunctions.h"
#include "base/MultibyteText.h"
#include "platform/FileSystem.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace solvane {

namespace {

// The first three bytes of every file. Without them, DecodeSaveFile refuses the file before
// reading anything else.
constexpr char kMagic[3] = {'B', 'O', 'W'};
// Deflate cannot do better than about 1032 to 1; a larger stated size is a lie that would only
// make us allocate.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Each inflate call fills at most this much.
constexpr uLong kInflatePiece = 1 << 20;
// ReplaceFileWhole writes next to the target under this name, so the rename stays within one
// folder.
constexpr const char* kTemporarySuffix = ".tmp";
constexpr const char* kDamagedSuffix = ".damaged";
// Enough for every boot of a long play that met a damaged file; past it the oldest evidence is kept.
constexpr int kDamagedNames = 99;

// Least significant byte first. Example: 1003 (0x3EB) becomes EB 03 00 00.
void PutU32(std::uint8_t* to, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        to[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t GetU32(const std::uint8_t* from)
{
    return static_cast<std::uint32_t>(from[0]) | static_cast<std::uint32_t>(from[1]) << 8 |
           static_cast<std::uint32_t>(from[2]) << 16 | static_cast<std::uint32_t>(from[3]) << 24;
}

// The stream is inflated piece by piece straight into one buffer of the stated size. Its pages
// are left untouched until the stream really fills them, so a header that overstates the size
// costs address space, not memory; the archive is never held twice.
std::shared_ptr<CMemory> Inflate(const std::uint8_t* bytes, std::size_t size, std::uint32_t archiveSize,
                                 const char*& problem)
{
    // The stated size must be between 1 and kMaxArchiveSize before anything is allocated.
    if (archiveSize == 0 || archiveSize > SaveFileHeader::kMaxArchiveSize) {
        problem = "記録されたデータの大きさが範囲外です";
        return nullptr;
    }
    // Example: 1000 compressed bytes may state at most 1,032,064. The input is also refused when
    // it cannot fit avail_in's uInt.
    if (archiveSize > size * kMaxInflateRatio + 64 || size > std::numeric_limits<uInt>::max()) {
        problem = "記録されたデータの大きさが圧縮データから展開できる大きさを超えています";
        return nullptr;
    }
    // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        problem = "メモリが足りません";
        return nullptr;
    }
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = static_cast<uInt>(size);
    // Not zero-filled; every byte is written by inflate, or the result is dropped.
    const CMemory::Buffer buffer = std::make_shared_for_overwrite<std::uint8_t[]>(archiveSize);
    int result = Z_OK;
    // Each turn resumes where total_out left off and offers at most 1 MiB. The loop stops at the
    // stream's end, on an error, or when the buffer is full.
    while (result == Z_OK && stream.total_out < archiveSize) {
        stream.next_out = buffer.get() + stream.total_out;
        stream.avail_out = static_cast<uInt>(std::min<uLong>(kInflatePiece, archiveSize - stream.total_out));
        result = inflate(&stream, Z_NO_FLUSH);
    }
    if (result == Z_OK) {
        // Full, but the stream goes on: one byte more tells an overlong stream from its end.
        std::uint8_t extra = 0;
        stream.next_out = &extra;
        stream.avail_out = 1;
        result = inflate(&stream, Z_FINISH);
    }
    // Only an ended stream of exactly the stated size counts; a short stream, an overlong one or a
    // zlib error is refused.
    const bool complete = result == Z_STREAM_END && stream.total_out == archiveSize;
    inflateEnd(&stream);
    if (!complete) {
        problem = "破損しています(展開した大きさが記録と合いません)";
        return nullptr;
    }
    // archiveSize is at most 80 MiB here, so the cast to int32 cannot overflow.
    return std::make_shared<CMemory>(buffer, 0, static_cast<std::int32_t>(archiveSize));
}

}  // namespace

bool EncodeSaveFile(SaveFileKind kind, const CMemory& archive, std::vector<std::uint8_t>& out)
{
    out.clear();
    const auto size = static_cast<uLong>(archive.GetSize());
    z_stream stream{};
    // On any zlib failure out stays empty, since it was cleared above.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return true;
    }
    // deflateBound is enough for any input, so the stream is never cut short.
    const uLong bound = deflateBound(&stream, size);
    // Room for the 12-byte head followed by the worst-case compressed size.
    std::vector<std::uint8_t> file(SaveFileHeader::kSize + bound);
    std::memcpy(file.data(), kMagic, 3);
    file[3] = static_cast<std::uint8_t>(kind);
    PutU32(file.data() + 4, SaveFileHeader::kVersion);
    // The decoder uses this size to allocate once and to check the inflated length.
    PutU32(file.data() + 8, static_cast<std::uint32_t>(size));
    stream.next_in = archive.GetData();
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = file.data() + SaveFileHeader::kSize;
    stream.avail_out = static_cast<uInt>(bound);
    const int result = deflate(&stream, Z_FINISH);
    const uLong written = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        return true;
    }
    // Shrinks the buffer from the bound to the bytes deflate actually produced.
    file.resize(SaveFileHeader::kSize + written);
    out = std::move(file);
    return false;
}

bool DecodeSaveFile(const std::uint8_t* bytes, std::size_t size, DecodedSaveFile& out)
{
    // Eight bytes are the least any version has: magic, kind and version.
    if (bytes == nullptr || size < 8 || std::memcmp(bytes, kMagic, 3) != 0) {
        out.problem = "セーブファイルではありません";
        return true;
    }
    out.marked = true;
    out.header.kind = static_cast<char>(bytes[3]);
    out.header.version = GetU32(bytes + 4);
    if (out.header.version < SaveFileHeader::kOldestVersion || out.header.version > SaveFileHeader::kNewestVersion) {
        out.problem = "対応していないバージョンです";
        return true;
    }
    // From 1002 on, the archive is compressed behind a 12-byte head; 1000 and 1001 keep it raw
    // after 8 bytes.
    if (out.header.version >= 1002) {
        if (size < SaveFileHeader::kSize) {
            out.problem = "破損しています(途中で切れています)";
            return true;
        }
        out.header.archiveSize = GetU32(bytes + 8);
        out.layout = ArchiveLayout::IndexAtEnd;
        out.archive =
            Inflate(bytes + SaveFileHeader::kSize, size - SaveFileHeader::kSize, out.header.archiveSize, out.problem);
    } else {
        // The oldest files hold the archive as it is.
        const std::size_t length = size - 8;
        if (length > SaveFileHeader::kMaxArchiveSize) {
            out.problem = "データが上限を超えています";
            return true;
        }
        out.header.archiveSize = static_cast<std::uint32_t>(length);
        // Only version 1000 uses InlineTagMaps; 1001 is raw but already has the index at the end.
        out.layout = out.header.version == 1000 ? ArchiveLayout::InlineTagMaps : ArchiveLayout::IndexAtEnd;
        out.archive = std::make_shared<CMemory>(static_cast<std::int32_t>(length));
        // An empty raw archive is left as is, with nothing to copy.
        if (length > 0) {
            std::memcpy(out.archive->GetData(), bytes + 8, length);
        }
    }
    // Inflate has already set problem.
    if (!out.archive) {
        return true;
    }
    // A well-formed archive is checked by opening it; the caller opens its own reader.
    CSerializer probe;
    // Open returning true is treated as a malformed archive; the probe is discarded either way.
    if (probe.Open(out.layout, out.archive)) {
        out.problem = "破損しています(データの構造が正しくありません)";
        return true;
    }
    return false;
}

bool IsSaveFileNameInside(const std::string& name, Encoding encoding)
{
    // A NUL would end the name early once it reaches the file system as a C string, so what
    // follows could not be checked.
    if (name.empty() || name.find('\0') != std::string::npos) {
        return false;
    }
    // Both separators become one, so a single split catches ".." either way. Example: "a/../b"
    // splits into a, "..", b and is refused; "C:x" is refused by its second character.
    const std::string path = ReplaceAll(name, "/", "\\", encoding);
    if (path[0] == '\\' || (path.size() >= 2 && path[1] == ':')) {
        return false;
    }
    std::vector<std::string> parts;
    SplitText(path, parts, "\\", encoding);
    for (const std::string& part : parts) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

bool SaveFolderPath(const std::string& name, Encoding encoding, std::string& path)
{
    std::string folder;
    // A missing SaveDataPath and an empty one both count as no save folder.
    if (!IsSaveFileNameInside(name, encoding) || CDynamicVariables::Instance().TryGetString("SaveDataPath", folder) ||
        folder.empty()) {
        return true;
    }
    // A separator is added only when the folder does not already end in one.
    if (folder.back() != '\\' && folder.back() != '/') {
        folder += '\\';
    }
    path = folder + name;
    return false;
}

bool WriteSaveFolderFile(const std::string& name, const std::uint8_t* bytes, std::size_t size, Encoding encoding)
{
    std::string path;
    FileStream stream;
    if (SaveFolderPath(name, encoding, path) || CreateFileWithFolders(path, &stream, encoding)) {
        return true;
    }
    // The stream is always closed. A short write or a failed close each count as failure, and
    // release() keeps FileStream from closing it a second time.
    const bool failed = std::fwrite(bytes, 1, size, stream.get()) != size;
    return std::fclose(stream.release()) != 0 || failed;
}

bool ReplaceFileWhole(const std::string& path, const std::vector<std::uint8_t>& bytes, Encoding encoding,
                      std::string& reason)
{
    const std::string temporary = path + kTemporarySuffix;
    FileStream stream;
    if (CreateFileWithFolders(temporary, &stream, encoding)) {
        reason = platform::LastFileErrorText();
        return true;
    }
    // The data reaches the disk before the rename, so the renamed file is never empty or partial.
    bool failed = std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) != bytes.size() ||
                  platform::FlushFileToDisk(stream.get());
    if (failed) {
        reason = platform::LastFileErrorText();
    }
    // A close error is recorded only when nothing failed before, so the first reason is the one
    // kept.
    if (std::fclose(stream.release()) != 0 && !failed) {
        reason = platform::LastFileErrorText();
        failed = true;
    }
    if (!failed && RenameFile(temporary, path, encoding)) {
        reason = platform::LastFileErrorText();
        failed = true;
    }
    if (failed) {
        // On any failure up to here the original file is untouched, and the temporary is removed.
        RemoveFile(temporary, encoding);
        return true;
    }
    // By now the new file is in place; a failure here still returns true, with the reason.
    if (platform::FlushFileEntryToDisk(ToOsPath(path, encoding))) {
        reason = platform::LastFileErrorText();
        return true;
    }
    return false;
}

bool SetSaveFolderFileAside(const std::string& name, Encoding encoding, std::string& asideName, std::string& reason)
{
    std::string path;
    if (SaveFolderPath(name, encoding, path)) {
        reason = kNoSaveFolder;
        return true;
    }
    const std::string osPath = ToOsPath(path, encoding);
    std::string suffix;
    // The returned suffix is empty or a counter. Example: with "slot1.dat.damaged" taken, the file
    // may become "slot1.dat.damaged.2".
    if (platform::RenameFileToFreeName(osPath, osPath + kDamagedSuffix, kDamagedNames, suffix)) {
        reason = platform::LastFileErrorText();
        return true;
    }
    asideName = name + kDamagedSuffix + suffix;
    // The move has already happened, so a failed flush is not reported.
    platform::FlushFileEntryToDisk(osPath);
    return false;
}

}  // namespace solvane
