#pragma once

#include "base/CFile.h"
#include "base/ISerializable.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace solvane {

// A file that may lie loose on disk or inside a pack archive (".pfs"). Open looks a name up as a
// loose file first, then in the main archive with its numbered patches, then in archives named
// after the name's leading folders. Reads, seeks and sizes stay within the entry.
class CPackFile : public CFile {
public:
    // One entry: the archive file holding its bytes, where they start in that file, how many.
    class CFileInfo : public ISerializable {
    public:
        CFileInfo() = default;
        CFileInfo(std::string archivePath, std::int32_t offset, std::int32_t size)
            : archivePath(std::move(archivePath)), offset(offset), size(size)
        {
        }
        void Save(CSerializer& archive) const override;
        void Load(CSerializer& archive) override;

        std::string archivePath;
        std::int32_t offset = 0;
        std::int32_t size = 0;
    };

    // Entry names (matched byte for byte) -> entries, for indexes of a few hundred thousand names:
    // the pairs lie in one vector in the order they were added, found through an open-addressing
    // table of their positions, so building costs no node per name and growing hashes no name again.
    // The few operations the indexes need, named as the standard maps name them.
    class CEntryTable {
    public:
        using value_type = std::pair<std::string, CFileInfo>;
        using const_iterator = std::vector<value_type>::const_iterator;

        std::size_t size() const { return m_entries.size(); }
        bool empty() const { return m_entries.empty(); }
        // In the order the names were first added.
        const_iterator begin() const { return m_entries.begin(); }
        const_iterator end() const { return m_entries.end(); }
        const_iterator find(std::string_view name) const;
        std::size_t count(std::string_view name) const { return find(name) != end() ? 1 : 0; }
        void reserve(std::size_t count);
        // Adds the name, or replaces the entry a name already has (which keeps its place).
        void insert_or_assign(std::string name, CFileInfo info);
        // Adds the name unless it has an entry already; true when added.
        bool emplace(std::string name, CFileInfo info);

        // Which entry a name listed more than once keeps (in the place of its first listing).
        enum class Duplicates { KeepFirst, KeepLast };
        // Replaces the table by the listed entries, as if each were added in turn, in one pass
        // that fetches the slots ahead of use: how a whole index is built.
        void Assign(std::vector<value_type> listed, Duplicates keep);

    private:
        // Where the name lies in the slots: its own slot, or the empty one it would take.
        std::size_t Probe(std::string_view name, std::uint32_t hash) const;
        void Add(std::size_t slot, std::uint32_t hash, std::string&& name, CFileInfo&& info);
        void Grow(std::size_t capacity);

        std::vector<value_type> m_entries;
        // Per slot the name's hash in the high half, position + 1 in the low half; 0 is empty.
        std::vector<std::uint64_t> m_slots;
    };

    // The index of one archive (patches merged in for a main archive). Read-only once built.
    class CPackFileInfo {
    public:
        explicit CPackFileInfo(std::string path) : path(std::move(path)) {}
        ~CPackFileInfo();
        CPackFileInfo(const CPackFileInfo&) = delete;
        CPackFileInfo& operator=(const CPackFileInfo&) = delete;

        // Streams on the archive file kept open between entries, so that opening an entry costs
        // no system call rather than opening the file again; null when none is idle.
        std::FILE* TakeStream() const;
        // Keeps the stream for the next entry (a few at most; others are closed).
        void ReturnStream(std::FILE* file) const;

        std::string path;
        CEntryTable entries;
        bool dataKeyOn = false;
        std::array<std::uint8_t, 20> dataKey{};
        // The patch indexes merged in, by path, so an entry a patch supplied finds its data key
        // even after the cache let the patch go.
        std::unordered_map<std::string, std::shared_ptr<const CPackFileInfo>> patches;

    private:
        mutable std::mutex m_streamMutex;
        mutable std::vector<std::FILE*> m_idleStreams;
    };

    CPackFile();
    ~CPackFile() override;

    std::shared_ptr<CFile> Clone(bool copyState) const override;
    // True on failure; the object is then closed.
    bool Open(const std::string& name) override;
    // At most the rest of the entry; deciphered with the archive's data key unless raw.
    std::int32_t Read(void* buffer, std::int32_t n) override;
    // Positions are relative to the entry. A target outside the entry is refused (-1) and the
    // position stays; -1 when closed.
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override;
    std::int32_t Tell() override;
    std::int32_t GetSize() override;
    std::int32_t Close() override;

    // The archive that holds the open entry; "" for a loose file.
    virtual std::string GetArchivePath() const;
    // Every entry name of the archive (with its patches), in index order; true on failure.
    virtual bool ListFiles(const std::string& archivePath, std::list<std::string>& names);
    // With raw reads on, Read returns the stored bytes without the data-key step.
    virtual void SetRawRead(bool on);
    // The archive's index from the pack cache, read (with its patches unless isPatch) and cached
    // on first use; null when it is no archive.
    virtual std::shared_ptr<const CPackFileInfo> LoadArchive(const std::string& archivePath, bool isPatch);
    std::shared_ptr<const CPackFileInfo> LoadArchive(const std::string& archivePath)
    {
        return LoadArchive(archivePath, false);
    }

protected:
    // What Clone(true) copies into a fresh pack file.
    void CopyPackStateTo(CPackFile& other) const;

private:
    enum class ArchiveSearch { Opened, Failed, NotFound };
    // The name in the main archive, its patches and the archives named after its folders.
    ArchiveSearch OpenFromArchives(const std::string& searched);
    // The index of one archive file, read without patches; null when it is no archive.
    std::shared_ptr<CPackFileInfo> ReadArchive(const std::string& archivePath);
    // Opens the entry found in the index; true when its archive does not open.
    bool OpenEntry(const std::string& name, const CFileInfo& info, const std::shared_ptr<const CPackFileInfo>& index);
    // The entry the name has in the index, null when none.
    static const CFileInfo* FindEntry(const std::shared_ptr<const CPackFileInfo>& index, const std::string& name);
    // Position within the entry, -1 when outside it or closed.
    std::int64_t EntryPosition();
    // Up to n bytes of the archive file at the absolute offset, through the read-ahead; the count.
    std::int32_t ReadArchiveBytes(std::int64_t offset, std::uint8_t* buffer, std::int32_t n);

    // Where an archive entry stands in its archive file. Kept here rather than in the stream, so
    // opening an entry moves and reads nothing; shared by clones made with state, as the stream is.
    struct EntryCursor {
        std::int64_t position = 0;
    };

    CFileInfo m_entry;
    std::shared_ptr<const CPackFileInfo> m_archive;
    bool m_rawRead = false;
    std::shared_ptr<EntryCursor> m_cursor;  // null for a loose file
    // Bytes of the archive read ahead for small reads, never past the entry's end.
    std::unique_ptr<std::uint8_t[]> m_readAhead;
    std::int64_t m_readAheadStart = 0;
    std::int32_t m_readAheadLength = 0;
};

// Process-wide pack state. PackCache and PackMissingSet are guarded by PackMutex; PackPath is
// set at start-up before other threads run and is read and emptied under PackMutex.
extern std::string PackPath;  // the main archive, "root.pfs" until start-up
extern const std::string PackExtension;  // ".pfs"
extern std::vector<std::string> ExtraPackList;  // merged before the numbered patches
extern std::unordered_map<std::string, std::shared_ptr<const CPackFile::CPackFileInfo>> PackCache;
extern std::unordered_set<std::string> PackMissingSet;  // names with a folder found nowhere
extern std::recursive_mutex PackMutex;

// Where a pack archive starts in an open file: 0 for a bare archive, the recorded start of one
// appended to an executable, -1 when the file holds none. With version, also its version digit.
std::int64_t FindPackArchiveStart(CFile& file, char* version = nullptr);

// Empties the pack cache and the missing-name cache (and the file layer's folder listings, so
// files added since are seen). Open files keep the indexes they hold.
void ClearPackCache();

}  // namespace solvane
