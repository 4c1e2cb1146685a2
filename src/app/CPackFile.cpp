/*
 * Opens game files either loose from disk or as entries inside pack archives; an entry leaves the
 * stream positioned inside the archive, and Read, Seek and Tell then work relative to the entry's
 * start and stop at its size. Open tries the loose path first, then the main archive, then
 * archives named after the path's leading folders, taking cached indexes before loading any from
 * disk. Archive indexes are shared through PackCache, and names found in no archive are remembered
 * in PackMissingSet; both are guarded by PackMutex and emptied by ClearPackCache. Each index keeps
 * a small pool of idle streams that Close hands back and OpenEntry reuses. Open, OpenEntry and
 * ListFiles answer false on success and true on failure.
 */
#include "app/CPackFile.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <limits>

namespace solvane {

// Open clears this when the main archive fails to load, and an empty path skips the main archive
// from then on.
std::string PackPath = "root.pfs";
const std::string PackExtension = ".pfs";
std::vector<std::string> ExtraPackList;
// Archive indexes by the path they are known under; Open's first pass and OpenEntry look them up
// here.
std::unordered_map<std::string, std::shared_ptr<const CPackFile::CPackFileInfo>> PackCache;
// Names that Open has already searched for in every archive without finding them.
std::unordered_set<std::string> PackMissingSet;
// A recursive mutex lets the same thread lock it again while already holding it.
std::recursive_mutex PackMutex;

// Forgets every index and every missing name, so the next Open searches the disk again. The folder
// listings are dropped only after the lock has been released.
void ClearPackCache()
{
    {
        std::lock_guard<std::recursive_mutex> lock(PackMutex);
        PackCache.clear();
        PackMissingSet.clear();
    }
    platform::ForgetFolderListings();
}

namespace {

// The name's parts between '\' separators, stepping over whole characters so that a trail byte
// 0x5C inside a double-byte character never splits it.
std::vector<std::string> SplitFolders(const std::string& name, Encoding encoding)
{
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
    // The part after the last separator. A name without '\' gives one part, and a trailing '\'
    // gives an empty last part.
    parts.push_back(name.substr(start));
    return parts;
}

// Joins parts first to last-1 with '\'. When first equals last the result is an empty string,
// which is the rest when the whole name is the archive.
std::string JoinFolders(const std::vector<std::string>& parts, std::size_t first, std::size_t last)
{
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

// Only idle streams are closed here. A stream on loan belongs to a CPackFile whose m_archive keeps
// this index alive until the stream is returned.
CPackFile::CPackFileInfo::~CPackFileInfo()
{
    for (std::FILE* file : m_idleStreams) {
        std::fclose(file);
    }
}

// Hands out the most recently returned stream first. When the pool is empty it returns null, and
// OpenEntry then opens the archive by path.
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
    // At most four idle streams are kept per index; a stream returned to a full pool is closed
    // instead.
    constexpr std::size_t kIdleLimit = 4;
    // Clears the stream's end-of-file and error flags, so those from the last entry do not carry
    // over to the next borrower.
    std::clearerr(file);
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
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

// Without copyState the clone is a fresh, closed file. With copyState it also gets the base state,
// the entry, the shared archive index and the raw-read flag.
std::shared_ptr<CFile> CPackFile::Clone(bool copyState) const
{
    auto clone = std::make_shared<CPackFile>();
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
}

// Returns null when the index failed to load or lacks the name. The pointer stays valid only as
// long as the index does.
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
    // A stream that is still open is closed first, so a pooled stream from a previous entry goes
    // back to its archive.
    if (GetStream() != nullptr) {
        Close();
    }
    m_entry = CFileInfo();
    m_archive.reset();

    std::string searched = name;
    // Archive entries are keyed with '\', so '/' in caller paths is turned into '\' before any
    // lookup.
    std::replace(searched.begin(), searched.end(), '/', '\\');

    // A loose file needs no lock.
    if (!CFile::Open(searched)) {
        // A loose file takes precedence over every archive. Its own size is stored in the entry so
        // that GetSize answers for it as well.
        m_entry.size = CFile::GetSize();
        return false;
    }

    std::lock_guard<std::recursive_mutex> lock(PackMutex);
    if (!PackPath.empty()) {
        const auto main = LoadArchive(PackPath);
        if (!main) {
            PackPath.clear();
        } else if (const CFileInfo* info = FindEntry(main, searched)) {
            return OpenEntry(searched, *info, main);
        }
    }

    const std::vector<std::string> parts = SplitFolders(searched, GetEncoding());
    // A name without a folder has no folder archive to search. A name already known to be missing
    // fails at once, without touching the disk.
    if (parts.size() < 2 || PackMissingSet.count(searched) != 0) {
        return true;
    }
    // Archives named after the leading folders: cached ones first, then from disk; at each
    // depth the bare folder name before the name with the pack extension.
    for (std::size_t k = 1; k <= parts.size(); ++k) {
        // Example: for "bgm\title.ogg", k=1 looks in "bgm" and then "bgm.pfs" for "title.ogg". k=2
        // treats the whole name as an archive, with an empty rest.
        const std::string prefix = JoinFolders(parts, 0, k);
        auto found = PackCache.find(prefix);
        if (found == PackCache.end()) {
            found = PackCache.find(prefix + PackExtension);
        }
        if (found != PackCache.end()) {
            const std::string rest = JoinFolders(parts, k, parts.size());
            if (const CFileInfo* info = FindEntry(found->second, rest)) {
                return OpenEntry(searched, *info, found->second);
            }
        }
    }
    // This pass runs only when no cached index holds the entry; it tries the same names in the
    // same order but loads them. A null index makes FindEntry return null, so the search moves on.
    for (std::size_t k = 1; k <= parts.size(); ++k) {
        const std::string prefix = JoinFolders(parts, 0, k);
        auto index = LoadArchive(prefix);
        if (!index) {
            index = LoadArchive(prefix + PackExtension);
        }
        const std::string rest = JoinFolders(parts, k, parts.size());
        if (const CFileInfo* info = FindEntry(index, rest)) {
            return OpenEntry(searched, *info, index);
        }
    }
    // The name stays marked as missing until ClearPackCache, so later opens of it skip this disk
    // search.
    PackMissingSet.insert(searched);
    return true;
}

bool CPackFile::OpenEntry(const std::string& name, const CFileInfo& info,
                          const std::shared_ptr<const CPackFileInfo>& index)
{
    // The index that holds the entry's bytes: the archive itself or the patch that supplied it.
    std::shared_ptr<const CPackFileInfo> holder = index;
    // The entry names a different archive when a patch supplied it. The bytes are then read from
    // the patch, found first among the index's patches and then in the cache.
    if (info.archivePath != index->path) {
        const auto patch = index->patches.find(info.archivePath);
        if (patch != index->patches.end()) {
            holder = patch->second;
        } else {
            const auto cached = PackCache.find(info.archivePath);
            // When neither a patch nor the cache has the archive, holder stays null. The archive
            // is then opened by path below, and Close closes that stream instead of pooling it.
            holder = cached != PackCache.end() ? cached->second : nullptr;
        }
    }
    // A pooled stream is reused instead of reopening the archive file, and AdoptStream records the
    // archive's path for it.
    if (std::FILE* idle = holder ? holder->TakeStream() : nullptr) {
        AdoptStream(idle, info.archivePath);
    } else if (CFile::Open(info.archivePath)) {
        return true;  // an archive that no longer opens fails rather than reading nothing
    }
    // Moves the stream to the entry's first byte. If that fails the stream is closed rather than
    // pooled, and the open fails.
    if (CFile::Seek(info.offset, 0) != 0) {
        CloseStream();
        return true;
    }
    SetPath(name);
    m_entry = info;
    // m_archive is set only on success. It decides where Close returns the stream and which key
    // Read applies.
    m_archive = std::move(holder);
    return false;
}

std::int64_t CPackFile::EntryPosition()
{
    if (GetStream() == nullptr) {
        return -1;
    }
    const std::int32_t filePosition = CFile::Tell();
    if (filePosition < 0) {
        return -1;
    }
    // Example: an entry at offset 1000 with size 200 and a file position of 1050 gives 50. A file
    // position of 1300 gives -1.
    const std::int64_t position = static_cast<std::int64_t>(filePosition) - m_entry.offset;
    return position >= 0 && position <= m_entry.size ? position : -1;
}

std::int32_t CPackFile::Read(void* buffer, std::int32_t n)
{
    const std::int64_t position = EntryPosition();
    if (position < 0 || buffer == nullptr || n <= 0) {
        return 0;
    }
    // The request is clamped to what remains of the entry: size 100, position 90 and n 32 read 10
    // bytes.
    const std::int32_t wanted = static_cast<std::int32_t>(std::min<std::int64_t>(n, m_entry.size - position));
    if (wanted <= 0) {
        return 0;
    }
    const std::int32_t got = CFile::Read(buffer, wanted);
    if (got > 0 && m_archive && m_archive->dataKeyOn && !m_rawRead) {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        // The 20-byte key cycles by position within the entry, not by buffer index, so a read that
        // starts partway through gives the same bytes. A read at position 45 starts at key byte 5.
        // SetRawRead turns this off.
        std::size_t keyIndex = static_cast<std::size_t>(position % 20);
        for (std::int32_t i = 0; i < got; ++i) {
            bytes[i] ^= m_archive->dataKey[keyIndex];
            keyIndex = keyIndex == 19 ? 0 : keyIndex + 1;
        }
    }
    return got;
}

std::int32_t CPackFile::Seek(std::int32_t offset, std::int32_t origin)
{
    if (GetStream() == nullptr) {
        return -1;
    }
    // Origin 0 measures from the entry's start, origin 2 from its end and origin 1 from the
    // current position. Example: with offset 1000 and size 200, Seek(-20, 2) moves to file offset
    // 1180. The result is CFile::Seek's.
    const std::int64_t begin = m_entry.offset;
    const std::int64_t end = begin + m_entry.size;
    std::int64_t target = 0;
    switch (origin) {
    case 0: target = begin + offset; break;
    case 1: {
        const std::int32_t filePosition = CFile::Tell();
        if (filePosition < 0) {
            return -1;
        }
        target = static_cast<std::int64_t>(filePosition) + offset;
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
        // Targets that do not fit the 32-bit file offset are refused before any seek takes place.
        return -1;
    }
    return CFile::Seek(static_cast<std::int32_t>(target), 0);
}

std::int32_t CPackFile::Tell()
{
    return static_cast<std::int32_t>(EntryPosition());
}

std::int32_t CPackFile::GetSize()
{
    return m_entry.size;
}

std::int32_t CPackFile::Close()
{
    m_entry = CFileInfo();
    if (m_archive) {
        // With an archive, the stream goes back to its pool, which closes it if four are already
        // idle, and Close returns 0. Otherwise CloseStream closes it.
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

// Lists the entry names of one archive index. When the archive fails to load, it returns true and
// leaves names untouched.
bool CPackFile::ListFiles(const std::string& archivePath, std::list<std::string>& names)
{
    std::lock_guard<std::recursive_mutex> lock(PackMutex);
    const auto index = LoadArchive(archivePath);
    if (!index) {
        return true;
    }
    names.clear();
    for (const auto& entry : index->entries) {
        names.push_back(entry.first);
    }
    return false;
}

}  // namespace solvane
