/*
 * Finds a name as a loose file or as an entry inside a pack archive and reads the entry as a file
 * of its own. Open tries a listed loose file, then OpenFromArchives searches, under PackMutex, the
 * main archive and then archives named after the name's leading folders, first in PackCache and
 * then from disk, recording names found nowhere in PackMissingSet. An opened entry keeps its
 * CFileInfo, the index holding its stream pool and data key, and a cursor; Read clips to the
 * entry, serves small reads from a read-ahead buffer and applies the data key. Close hands the
 * archive stream back to its index.
 */
#include "base/CPackFile.h"

#include "base/FileFunctions.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace solvane {

std::string PackPath = "root.pfs";
const std::string PackExtension = ".pfs";
std::vector<std::string> ExtraPackList;
std::unordered_map<std::string, std::shared_ptr<const CPackFile::CPackFileInfo>> PackCache;
std::unordered_set<std::string> PackMissingSet;
std::recursive_mutex PackMutex;

void ClearPackCache()
{
    {
        std::lock_guard<std::recursive_mutex> lock(PackMutex);
        PackCache.clear();
        PackMissingSet.clear();
    }
    // Called after the lock is released, so the file layer is not entered while PackMutex is held.
    platform::ForgetFolderListings();
}

namespace {

// The name's parts between '\' separators, stepping over whole characters so that a trail byte
// 0x5C inside a double-byte character never splits it.
std::vector<std::string> SplitFolders(const std::string& name, Encoding encoding)
{
    // "a\b\c.txt" gives {"a", "b", "c.txt"}; a name without '\' gives one part, and a trailing '\'
    // gives an empty last part.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = CharacterLengthAt(name, pos, encoding);
        if (length == 1 && name[pos] == '\\') {
            parts.push_back(name.substr(start, pos - start));
            start = pos + 1;
        }
        pos += length;
    }
    parts.push_back(name.substr(start));
    return parts;
}

std::string JoinFolders(const std::vector<std::string>& parts, std::size_t first, std::size_t last)
{
    // Parts from first up to, not including, last: for {"a", "b", "c"}, (1, 3) gives "b\c" and (1,
    // 1) gives "".
    std::string joined;
    for (std::size_t i = first; i < last; ++i) {
        if (i != first) {
            joined += '\\';
        }
        joined += parts[i];
    }
    return joined;
}

}  // namespace

CPackFile::CPackFileInfo::~CPackFileInfo()
{
    for (std::FILE* file : m_idleStreams) {
        std::fclose(file);
    }
}

std::FILE* CPackFile::CPackFileInfo::TakeStream() const
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (m_idleStreams.empty()) {
        return nullptr;
    }
    std::FILE* file = m_idleStreams.back();
    m_idleStreams.pop_back();
    return file;
}

void CPackFile::CPackFileInfo::ReturnStream(std::FILE* file) const
{
    if (file == nullptr) {
        return;
    }
    constexpr std::size_t kIdleLimit = 4;
    // Clears the end-of-file and error flags left by the previous entry's reads, so the next user
    // does not inherit them.
    std::clearerr(file);
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        // At most four streams stay idle; any further one is closed after the lock is let go.
        if (m_idleStreams.size() < kIdleLimit) {
            m_idleStreams.push_back(file);
            return;
        }
    }
    std::fclose(file);
}

CPackFile::CPackFile() = default;

CPackFile::~CPackFile()
{
    Close();
}

std::shared_ptr<CFile> CPackFile::Clone(bool copyState) const
{
    auto clone = std::make_shared<CPackFile>();
    // Without state the clone is a fresh, closed pack file.
    if (copyState) {
        CopyStateTo(*clone);
        CopyPackStateTo(*clone);
    }
    return clone;
}

void CPackFile::CopyPackStateTo(CPackFile& other) const
{
    other.m_entry = m_entry;
    other.m_archive = m_archive;
    other.m_rawRead = m_rawRead;
    // The cursor pointer is shared, not copied, so the two files move one position; the read-ahead
    // is not copied and the clone starts with none.
    other.m_cursor = m_cursor;
}

const CPackFile::CFileInfo* CPackFile::FindEntry(const std::shared_ptr<const CPackFileInfo>& index,
                                                 const std::string& name)
{
    if (!index) {
        return nullptr;
    }
    const auto found = index->entries.find(name);
    return found != index->entries.end() ? &found->second : nullptr;
}

bool CPackFile::Open(const std::string& name)
{
    // Closing first hands an archive stream back to its pool instead of leaving it with the old
    // entry.
    if (GetStream() != nullptr) {
        Close();
    }
    m_entry = CFileInfo();
    m_archive.reset();
    m_cursor.reset();

    std::string searched = name;
    std::replace(searched.begin(), searched.end(), '/', '\\');

    // A loose file needs no lock. The folder listings answer for names that lie in archives, so
    // opening an entry costs no failed open of a loose file.
    if (platform::IsListedFile(ToOsPath(searched, GetEncoding())) && !CFile::Open(searched)) {
        // A loose file: offset 0 and no cursor or archive, so reads, seeks and Tell go straight to
        // the file.
        m_entry.size = CFile::GetSize();
        return false;
    }
    const ArchiveSearch found = OpenFromArchives(searched);
    if (found != ArchiveSearch::NotFound) {
        return found == ArchiveSearch::Failed;
    }
    // In no archive: perhaps a loose file put there since its folder was listed.
    if (!CFile::Open(searched)) {
        m_entry.size = CFile::GetSize();
        return false;
    }
    return true;
}

CPackFile::ArchiveSearch CPackFile::OpenFromArchives(const std::string& searched)
{
    const auto opened = [this, &searched](const CFileInfo& info, const std::shared_ptr<const CPackFileInfo>& index) {
        return OpenEntry(searched, info, index) ? ArchiveSearch::Failed : ArchiveSearch::Opened;
    };
    std::lock_guard<std::recursive_mutex> lock(PackMutex);
    if (!PackPath.empty()) {
        const auto main = LoadArchive(PackPath);
        if (!main) {
            // A main archive that does not load is not tried again: PackPath stays empty from then
            // on.
            PackPath.clear();
        } else if (const CFileInfo* info = FindEntry(main, searched)) {
            return opened(*info, main);
        }
    }

    const std::vector<std::string> parts = SplitFolders(searched, GetEncoding());
    // A name with no folder can only lie in the main archive; a name already found nowhere skips
    // both folder passes until ClearPackCache.
    if (parts.size() < 2 || PackMissingSet.count(searched) != 0) {
        return ArchiveSearch::NotFound;
    }
    // Archives named after the leading folders: cached ones first, then from disk; at each
    // depth the bare folder name before the name with the pack extension.
    for (std::size_t k = 1; k <= parts.size(); ++k) {
        // For "data\x.bin" the prefixes are "data" with rest "x.bin", then "data\x.bin" with rest
        // "", each tried bare before with ".pfs".
        const std::string prefix = JoinFolders(parts, 0, k);
        auto found = PackCache.find(prefix);
        if (found == PackCache.end()) {
            found = PackCache.find(prefix + PackExtension);
        }
        if (found != PackCache.end()) {
            const std::string rest = JoinFolders(parts, k, parts.size());
            if (const CFileInfo* info = FindEntry(found->second, rest)) {
                return opened(*info, found->second);
            }
        }
    }
    for (std::size_t k = 1; k <= parts.size(); ++k) {
        const std::string prefix = JoinFolders(parts, 0, k);
        // LoadArchive caches each index it reads, so a later open finds it in the cached pass.
        auto index = LoadArchive(prefix);
        if (!index) {
            index = LoadArchive(prefix + PackExtension);
        }
        const std::string rest = JoinFolders(parts, k, parts.size());
        if (const CFileInfo* info = FindEntry(index, rest)) {
            return opened(*info, index);
        }
    }
    PackMissingSet.insert(searched);
    return ArchiveSearch::NotFound;
}

bool CPackFile::OpenEntry(const std::string& name, const CFileInfo& info,
                          const std::shared_ptr<const CPackFileInfo>& index)
{
    // The index that holds the entry's bytes: the archive itself or the patch that supplied it.
    std::shared_ptr<const CPackFileInfo> holder = index;
    // An entry whose archive path differs from the index's came from a patch: the merged patch
    // index is used, else the cache; with neither, no index holds it and its bytes are read
    // without the data-key step.
    if (info.archivePath != index->path) {
        const auto patch = index->patches.find(info.archivePath);
        if (patch != index->patches.end()) {
            holder = patch->second;
        } else {
            const auto cached = PackCache.find(info.archivePath);
            holder = cached != PackCache.end() ? cached->second : nullptr;
        }
    }
    if (std::FILE* idle = holder ? holder->TakeStream() : nullptr) {
        AdoptStream(idle, info.archivePath);
    } else if (CFile::Open(info.archivePath)) {
        return true;  // an archive that no longer opens fails rather than reading nothing
    }
    SetPath(name);
    m_entry = info;
    m_archive = std::move(holder);
    // A new cursor, shared with no earlier clone, starts at the entry's first byte.
    m_cursor = std::make_shared<EntryCursor>();
    m_cursor->position = info.offset;
    // The read-ahead holds bytes at absolute offsets of the previous entry's file, so it is
    // emptied before this entry reads.
    m_readAheadLength = 0;
    return false;
}

std::int64_t CPackFile::EntryPosition()
{
    if (GetStream() == nullptr) {
        return -1;
    }
    // Entries count from their offset in the archive, loose files from 0: with offset 1000 and
    // size 50, 1030 gives 30, 1050 gives 50 (the end) and 1051 gives -1.
    const std::int64_t filePosition = m_cursor ? m_cursor->position : CFile::Tell();
    if (filePosition < 0) {
        return -1;
    }
    const std::int64_t position = filePosition - m_entry.offset;
    return position >= 0 && position <= m_entry.size ? position : -1;
}

std::int32_t CPackFile::Read(void* buffer, std::int32_t n)
{
    const std::int64_t position = EntryPosition();
    if (position < 0 || buffer == nullptr || n <= 0) {
        return 0;
    }
    // Clipped to the rest of the entry: size 50, position 45 and n 10 read 5 bytes.
    const std::int32_t wanted = static_cast<std::int32_t>(std::min<std::int64_t>(n, m_entry.size - position));
    if (wanted <= 0) {
        return 0;
    }
    std::int32_t got = 0;
    if (m_cursor) {
        got = ReadArchiveBytes(m_cursor->position, static_cast<std::uint8_t*>(buffer), wanted);
        m_cursor->position += got;
    } else {
        got = CFile::Read(buffer, wanted);
    }
    if (got > 0 && m_archive && m_archive->dataKeyOn && !m_rawRead) {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        // The key byte follows the position within the entry, so the result is the same however
        // reads are split: position 45 starts at key byte 5.
        std::size_t keyIndex = static_cast<std::size_t>(position % 20);
        for (std::int32_t i = 0; i < got; ++i) {
            bytes[i] ^= m_archive->dataKey[keyIndex];
            keyIndex = keyIndex == 19 ? 0 : keyIndex + 1;
        }
    }
    return got;
}

std::int32_t CPackFile::ReadArchiveBytes(std::int64_t offset, std::uint8_t* buffer, std::int32_t n)
{
    // Reads this small are served from one read of up to this many bytes of the entry.
    constexpr std::int32_t kReadAheadSize = 4096;
    const std::int64_t entryEnd = static_cast<std::int64_t>(m_entry.offset) + m_entry.size;
    std::int32_t done = 0;
    while (done < n) {
        const std::int64_t at = offset + done;
        const std::int32_t rest = n - done;
        // Bytes inside the read-ahead window are copied from it; a read spanning its end takes
        // what the window has and loops for the rest.
        if (at >= m_readAheadStart && at < m_readAheadStart + m_readAheadLength) {
            const auto skip = static_cast<std::int32_t>(at - m_readAheadStart);
            const std::int32_t part = std::min(rest, m_readAheadLength - skip);
            std::memcpy(buffer + done, m_readAhead.get() + skip, static_cast<std::size_t>(part));
            done += part;
            continue;
        }
        // A large remainder goes straight into the caller's buffer in one read, which may be
        // short, and the count is returned at once.
        if (rest >= kReadAheadSize) {
            const std::int64_t got = platform::ReadFileAt(GetStream(), at, buffer + done, rest);
            return got > 0 ? done + static_cast<std::int32_t>(got) : done;
        }
        if (!m_readAhead) {
            m_readAhead = std::make_unique<std::uint8_t[]>(kReadAheadSize);
        }
        // Refills from this offset, up to 4096 bytes but never past the entry's end: with the
        // entry at 0..10000, a 100-byte read at 4090 takes 6 bytes from the window filled at 0,
        // then refills at 4096.
        const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(kReadAheadSize, entryEnd - at));
        const std::int64_t got = wanted > 0 ? platform::ReadFileAt(GetStream(), at, m_readAhead.get(), wanted) : 0;
        if (got <= 0) {
            m_readAheadLength = 0;
            break;  // the archive ends early (changed since its index was read)
        }
        m_readAheadStart = at;
        m_readAheadLength = static_cast<std::int32_t>(got);
    }
    return done;
}

std::int32_t CPackFile::Seek(std::int32_t offset, std::int32_t origin)
{
    if (GetStream() == nullptr) {
        return -1;
    }
    const std::int64_t begin = m_entry.offset;
    const std::int64_t end = begin + m_entry.size;
    std::int64_t target = 0;
    switch (origin) {
    // Origins 0, 1 and 2 count from the entry's start, the current position and the entry's end:
    // with offset 1000 and size 50, Seek(10, 0) goes to 1010 and Seek(-5, 2) to 1045.
    case 0: target = begin + offset; break;
    case 1: {
        const std::int64_t filePosition = m_cursor ? m_cursor->position : CFile::Tell();
        if (filePosition < 0) {
            return -1;
        }
        target = filePosition + offset;
        // A step out of the entry is refused and the position stays.
        if (target < begin || target > end) {
            return -1;
        }
        break;
    }
    case 2: target = end + offset; break;
    default: return -1;
    }
    // Absolute seeks may leave the entry: Tell then answers -1 and Read returns nothing, so no
    // other entry's bytes are ever read.
    if (target < 0 || target > std::numeric_limits<std::int32_t>::max()) {
        return -1;
    }
    // An archive entry only moves its cursor; no file call happens until the next read.
    if (m_cursor) {
        m_cursor->position = target;
        return 0;
    }
    return CFile::Seek(static_cast<std::int32_t>(target), 0);
}

std::int32_t CPackFile::Tell()
{
    // EntryPosition is -1 or at most the entry's int32 size, so the narrowing keeps every value.
    return static_cast<std::int32_t>(EntryPosition());
}

std::int32_t CPackFile::GetSize()
{
    return m_entry.size;
}

std::int32_t CPackFile::Close()
{
    m_entry = CFileInfo();
    m_cursor.reset();
    m_readAheadLength = 0;
    if (m_archive) {
        // An archive stream goes back to the holder's idle pool rather than being closed; with no
        // stream to release, CloseStream runs as for a loose file.
        if (std::FILE* file = ReleaseStream()) {
            m_archive->ReturnStream(file);
            m_archive.reset();
            return 0;
        }
        m_archive.reset();
    }
    return CloseStream();
}

std::string CPackFile::GetArchivePath() const
{
    return m_entry.archivePath;
}

void CPackFile::SetRawRead(bool on)
{
    m_rawRead = on;
}

bool CPackFile::ListFiles(const std::string& archivePath, std::list<std::string>& names)
{
    std::lock_guard<std::recursive_mutex> lock(PackMutex);
    const auto index = LoadArchive(archivePath);
    if (!index) {
        // On failure the list keeps what it held; it is emptied only once the index has loaded.
        return true;
    }
    names.clear();
    for (const auto& entry : index->entries) {
        names.push_back(entry.first);
    }
    return false;
}

}  // namespace solvane
