/*
 * Reads entries out of pack archives through CPackFile and CSolvanePackFile, driven by globals
 * (PackPath, ExtraPackList, MagicPathTable, SystemEncoding, PackCache, PackMissingSet) that the
 * fixture resets around every test. Archives are built in memory with the support helpers and
 * written into a temporary folder that becomes the current folder, so every relative name resolves
 * inside it. Indexes stay cached per archive path, so a test clears the cache before writing
 * archives it means to have read afresh. Open and SetCurrentFolder return false on success
 * throughout, and reads and seeks are checked byte for byte against the written data or against a
 * loose file holding the same bytes.
 */
#include "base/CPackFile.h"
#include "base/CSolvanePackFile.h"
#include "base/CSolvanePackFileFactory.h"
#include "base/PackIndexKey.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include "support/PackWriter.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace solvane {
namespace {

using test::AppendForm;
using test::BuildPack;
using test::PackEntry;

// Bytes that differ at every position, so a read from the wrong place shows.
std::string Pattern(std::size_t length, int seed)
{
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
        // Byte i is (7i + 31·seed + 1) mod 256; because 7 is odd the bytes only repeat after 256
        // positions, e.g. seed 1 gives 32, 39, 46, and so on.
        bytes += static_cast<char>((i * 7 + static_cast<std::size_t>(seed) * 31 + 1) & 0xFF);
    }
    return bytes;
}

// Keeps reading until Read returns zero or a negative count, so it stops both at the end of the
// entry and on a failed read, returning what arrived before that.
std::string ReadAll(CFile& file)
{
    std::string bytes;
    char buffer[97];  // odd size: reads cross the data key's 20-byte period
    for (std::int32_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Each test runs in a fresh game folder with empty pack caches and "root.pfs" as the main pack.
class CPackFileTest : public ::testing::Test {
protected:
    // Remembers the starting folder and encoding so TearDown can put them back after the test has
    // changed them.
    void SetUp() override
    {
        m_start = platform::CurrentFolder();
        // From here on every archive and loose name in the test resolves inside the temporary
        // folder.
        ASSERT_FALSE(platform::SetCurrentFolder(m_folder.Path().string()));
        m_savedEncoding = SystemEncoding;
        // Entry names in these tests are written as UTF-8 bytes; the encoding is switched to match
        // and restored in TearDown.
        SystemEncoding = Encoding::Utf8;
        // Drops any indexes and missing-name records left over from earlier tests before the main
        // pack is named.
        ClearPackCache();
        PackPath = "root.pfs";
    }
    // Clears the cache before restoring the folder so that no cached index outlives the temporary
    // folder it was read from.
    void TearDown() override
    {
        ClearPackCache();
        PackPath = "root.pfs";
        ExtraPackList.clear();
        MagicPathTable.clear();
        SystemEncoding = m_savedEncoding;
        platform::SetCurrentFolder(m_start);
    }
    void Write(const std::string& relative, const std::string& bytes) { m_folder.Write(relative, bytes); }
    // Opens the name and reads it whole; "<failed>" when it does not open.
    static std::string Contents(const std::string& name, std::string* archive = nullptr)
    {
        // CSolvanePackFile runs the full lookup (loose files, patches, folder archives, aliases)
        // that the tests below rely on.
        CSolvanePackFile file;
        // Open returns true when nothing is found, which Contents reports as the marker string.
        if (file.Open(name)) {
            return "<failed>";
        }
        if (archive != nullptr) {
            *archive = file.GetArchivePath();
        }
        return ReadAll(file);
    }

    // Created with the fixture, before SetUp switches into it, and removed together with the
    // fixture.
    test::TempFolder m_folder;
    std::string m_start;
    Encoding m_savedEncoding = Encoding::ShiftJis;
};

// A short text, a foldered name of 300 patterned bytes, an empty entry and a non-ASCII foldered
// name, so each version must handle zero length, backslash folders and multibyte names.
const std::vector<PackEntry> kEntries = {
    {"a.txt", "hello"},
    {"bg\\sky.png", Pattern(300, 1)},
    {"empty", ""},
    {"\xE6\x97\xA5\xE6\x9C\xAC\\\xE8\xAA\x9E.txt", Pattern(41, 2)},
};

// Ten versions in four placements: forty archives, each read back entry by entry.
TEST_F(CPackFileTest, EveryVersionAndEveryPlacementReadsBackEveryEntry)
{
    // An ELF image is needed to append a pack after; the test depends on /bin/true existing on the
    // host.
    const std::string elf = test::ReadFileBytes("/bin/true");
    ASSERT_GT(elf.size(), 64u);
    ASSERT_EQ(elf.substr(0, 4), "\x7F"
                                "ELF");
    // A bare archive, one appended to an ELF image and found through a trailer, and two appended
    // to an MZ stub, found through the value at offset 28 or through a trailer.
    enum class Placement { Bare, ElfTrailer, MzAt28, MzTrailer };
    for (char version = '0'; version <= '9'; ++version) {
        for (Placement placement : {Placement::Bare, Placement::ElfTrailer, Placement::MzAt28, Placement::MzTrailer}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " placement " << static_cast<int>(placement));
            // Each iteration rewrites an archive under a name used before, so the cached index
            // from the previous version must go.
            ClearPackCache();
            switch (placement) {
            case Placement::Bare:
                PackPath = "root.pfs";
                Write(PackPath, BuildPack(version, kEntries));
                break;
            case Placement::ElfTrailer:
                PackPath = "game";
                Write(PackPath, test::AppendPack(elf, AppendForm::ElfTrailer, version, kEntries));
                break;
            case Placement::MzAt28:
                PackPath = "game.exe";
                Write(PackPath, test::AppendPack(test::MzStub(), AppendForm::MzAt28, version, kEntries));
                break;
            case Placement::MzTrailer:
                PackPath = "game.exe";
                Write(PackPath, test::AppendPack(test::MzStub(), AppendForm::MzTrailer, version, kEntries));
                break;
            }
            for (const PackEntry& entry : kEntries) {
                CSolvanePackFile file;
                std::string name = entry.name;
                // Lookup accepts forward slashes while GetPath below still reports the name as
                // listed, with backslashes.
                std::replace(name.begin(), name.end(), '\\', '/');  // either separator finds it
                ASSERT_FALSE(file.Open(name)) << entry.name;
                EXPECT_EQ(file.GetPath(), entry.name);
                EXPECT_EQ(file.GetArchivePath(), PackPath);
                EXPECT_EQ(file.GetSize(), static_cast<std::int32_t>(entry.data.size()));
                // A freshly opened entry starts at position 0 and ends at its size after ReadAll,
                // whatever the placement.
                EXPECT_EQ(file.Tell(), 0);
                EXPECT_EQ(ReadAll(file), entry.data) << entry.name;
                EXPECT_EQ(file.Tell(), static_cast<std::int32_t>(entry.data.size()));
            }
        }
    }
}

// Version 0 resolves a repeated name to the later listing; every other version tested keeps the
// first.
TEST_F(CPackFileTest, ANameListedTwiceKeepsTheLaterEntryInVersionZeroOnlyElseTheFirst)
{
    const std::vector<PackEntry> entries = {{"x", "first"}, {"x", "second"}};
    for (char version : {'0', '1', '2', '5', '6', '9'}) {
        SCOPED_TRACE(version);
        ClearPackCache();
        // Rewrites the same archive per version, hence the cache clear just above.
        Write("root.pfs", BuildPack(version, entries));
        EXPECT_EQ(Contents("x"), version == '0' ? "second" : "first");
    }
}

TEST_F(CPackFileTest, LooseFileWinsOverAnEntryOfTheSameName)
{
    Write("root.pfs", BuildPack('2', {{"bg\\sky.png", "packed"}}));
    Write("bg/sky.png", "loose");
    std::string archive = "unset";
    // A loose file reports an empty archive path, which tells it apart from the packed entry of
    // the same name.
    EXPECT_EQ(Contents("bg\\sky.png", &archive), "loose");
    EXPECT_EQ(archive, "");
}

TEST_F(CPackFileTest, TheFolderListingsDecideBetweenLooseFilesAndEntries)
{
    // Entries with and without loose files of the same name, in any letter case: the loose file
    // wins wherever one lies, the entry elsewhere, and a name in no archive still finds a loose
    // file put there after its folder was listed.
    Write("root.pfs", BuildPack('2', {{"a.txt", "packed a"},
                                      {"bg\\sky.png", "packed sky"},
                                      {"bg\\sea.png", "packed sea"},
                                      {"cg.png", "packed cg"}}));
    // The loose name differs from the entry in letter case and still wins, so matching against the
    // folder listing ignores case.
    Write("BG/Sea.PNG", "loose sea");
    Write("cg.png", "loose cg");
    struct Case {
        const char* name;
        const char* contents;
        const char* archive;
    };
    // A name listed in no archive and with no loose file fails, and its archive path stays empty.
    const Case cases[] = {
        {"a.txt", "packed a", "root.pfs"}, {"bg\\sky.png", "packed sky", "root.pfs"}, {"bg/sea.png", "loose sea", ""},
        {"cg.png", "loose cg", ""},        {"bg\\none.png", "<failed>", ""},
    };
    for (const Case& c : cases) {
        std::string archive;
        EXPECT_EQ(Contents(c.name, &archive), c.contents) << c.name;
        EXPECT_EQ(archive, c.archive) << c.name;
    }
    // Written after the folder was already listed, yet still found, since a name in no archive
    // falls back to the disk.
    Write("late.txt", "late");
    EXPECT_EQ(Contents("late.txt"), "late");
}

TEST_F(CPackFileTest, HigherPatchNumbersWinOverLowerOnesExtraPacksAndTheMainArchive)
{
    // Each patch in another version; patch 012 has a data key, main and patch 005 have none.
    Write("root.pfs", BuildPack('0', {{"x", "main"}, {"y", "main"}, {"z", "main"}, {"w", "main"}}));
    // Patches are named by a numeric suffix on the main archive; the highest suffix holding a name
    // supplies it.
    Write("root.pfs.005", BuildPack('6', {{"x", "five"}, {"z", "five"}}));
    Write("root.pfs.012", BuildPack('9', {{"x", "twelve"}}));
    Write("first.pfs", BuildPack('1', {{"w", "first extra"}, {"v", "first extra"}}));
    Write("second.pfs", BuildPack('1', {{"w", "second extra"}, {"v", "second extra"}, {"z", "second extra"}}));
    // The extra packs are tried in list order after every patch, so "first.pfs" wins over
    // "second.pfs".
    ExtraPackList = {"first.pfs", "second.pfs"};  // merged from the last to the first
    // Order of precedence shown: x comes from patch 012, z from patch 005 even though "second.pfs"
    // also holds it, w and v from the first extra pack although the main archive has w, and y only
    // from the main archive.
    const struct {
        const char* name;
        const char* contents;
        const char* archive;
    } cases[] = {
        {"x", "twelve", "root.pfs.012"},   {"z", "five", "root.pfs.005"},     {"y", "main", "root.pfs"},
        {"w", "first extra", "first.pfs"}, {"v", "first extra", "first.pfs"},
    };
    for (const auto& c : cases) {
        std::string archive;
        EXPECT_EQ(Contents(c.name, &archive), c.contents) << c.name;
        EXPECT_EQ(archive, c.archive) << c.name;
    }
}

TEST_F(CPackFileTest, ArchivesNamedAfterLeadingFoldersSupplyTheRestOfTheName)
{
    // A foldered name is looked up in the main archive first, then in archives named after its
    // leading folders, the shortest prefix first and a bare folder name before the same name with
    // ".pfs"; the remainder of the name is then looked up in that archive.
    const struct {
        const char* description;
        std::vector<std::pair<std::string, std::string>> files;  // path, archive bytes
        const char* name;
        const char* contents;
        const char* archive;
    } cases[] = {
        {"folder archive with the extension",
         {{"bg.pfs", BuildPack('2', {{"sky.png", "bg.pfs"}})}},
         "bg/sky.png",
         "bg.pfs",
         "bg.pfs"},
        {"main archive first",
         {{"root.pfs", BuildPack('0', {{"bg\\sky.png", "main"}})}, {"bg.pfs", BuildPack('2', {{"sky.png", "bg.pfs"}})}},
         "bg/sky.png",
         "main",
         "root.pfs"},
        {"bare folder name before the extension",
         {{"bg", BuildPack('7', {{"sky.png", "bare"}})}, {"bg.pfs", BuildPack('2', {{"sky.png", "bg.pfs"}})}},
         "bg/sky.png",
         "bare",
         "bg"},
        {"shortest prefix first",
         {{"a.pfs", BuildPack('3', {{"b\\c.png", "a.pfs"}})}, {"a/b.pfs", BuildPack('4', {{"c.png", "a/b.pfs"}})}},
         "a/b/c.png",
         "a.pfs",
         "a.pfs"},
        {"deeper prefix",
         {{"a/b.pfs", BuildPack('8', {{"c.png", "a\\b.pfs"}})}},
         "a\\b\\c.png",
         "a\\b.pfs",
         "a\\b.pfs"},
        {"rest not in the folder archive",
         {{"bg.pfs", BuildPack('2', {{"sea.png", "x"}})}},
         "bg/sky.png",
         "<failed>",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Every case gets its own empty folder and cache, so archives from an earlier case cannot
        // answer.
        test::TempFolder folder;
        ASSERT_FALSE(platform::SetCurrentFolder(folder.Path().string()));
        ClearPackCache();
        PackPath = "root.pfs";
        for (const auto& [path, bytes] : c.files) {
            folder.Write(path, bytes);
        }
        std::string archive;
        EXPECT_EQ(Contents(c.name, &archive), c.contents);
        EXPECT_EQ(archive, c.archive);
    }
}

TEST_F(CPackFileTest, NamesWithAFolderFoundNowhereAreRefusedUntilTheCacheIsCleared)
{
    // With no archive at all, both a foldered and a bare name fail.
    EXPECT_EQ(Contents("bg/sky.png"), "<failed>");
    EXPECT_EQ(Contents("sky.png"), "<failed>");
    // Only the foldered name is recorded as missing, in backslash form; the bare name is not
    // recorded.
    EXPECT_EQ(PackMissingSet, std::unordered_set<std::string>{"bg\\sky.png"});  // never a bare name
    // A main archive that fails to load leaves PackPath empty.
    EXPECT_EQ(PackPath, "");  // the main archive did not load

    Write("bg.pfs", BuildPack('5', {{"sky.png", "blue"}}));
    // The archive written after the miss is not seen: the recorded miss keeps refusing the name
    // until the cache is cleared.
    EXPECT_EQ(Contents("bg/sky.png"), "<failed>");
    ClearPackCache();
    EXPECT_EQ(Contents("bg/sky.png"), "blue");

    // A loose file is always looked for first.
    Write("ev/cg.png", "loose");
    EXPECT_EQ(Contents("ev/cg.png"), "loose");
}

// Versions 4, 5, 8 and 9 carry a 20-byte data key; plain reads undo it, raw reads return the
// stored bytes.
TEST_F(CPackFileTest, DataKeyDeciphersFromTheEntryPositionAndRawReadsReturnTheStoredBytes)
{
    const std::string plain = Pattern(60, 3);
    for (char version : {'4', '5', '8', '9'}) {
        SCOPED_TRACE(version);
        ClearPackCache();
        const std::string archive = BuildPack(version, {{"lead", "12345"}, {"e", plain}});
        Write("root.pfs", archive);
        // The helper takes the key from the built archive bytes, so the test can check the
        // ciphering itself.
        const std::array<std::uint8_t, 20> key = test::DataKeyOf(archive);
        const std::size_t stored = archive.size() - plain.size();  // the entry's bytes end the file

        CPackFile file;
        ASSERT_FALSE(file.Open("e"));
        char buffer[30];
        // Seek returns 0 on success; 15 lies inside the key's 20-byte period, so the read below
        // crosses the wrap from key byte 19 to key byte 0.
        ASSERT_EQ(file.Seek(15, 0), 0);
        ASSERT_EQ(file.Read(buffer, 30), 30);
        EXPECT_EQ(std::string(buffer, 30), plain.substr(15, 30));

        // Raw mode skips deciphering; the bytes must equal the stored ones at the same position in
        // the archive.
        file.SetRawRead(true);
        ASSERT_EQ(file.Seek(15, 0), 0);
        ASSERT_EQ(file.Read(buffer, 30), 30);
        EXPECT_EQ(std::string(buffer, 30), archive.substr(stored + 15, 30));
        for (std::size_t i = 0; i < 30; ++i) {
            const std::size_t p = 15 + i;  // key bytes 15 to 19, then 0 onwards
            // Stored byte at entry position p XOR key[p mod 20] gives the plain byte, e.g. p = 20
            // uses key byte 0, so the key runs from the start of the entry, not of the archive.
            EXPECT_EQ(static_cast<std::uint8_t>(buffer[i]) ^ key[p % 20], static_cast<std::uint8_t>(plain[p])) << p;
        }
    }
}

TEST_F(CPackFileTest, ArchivesWithoutTheIndexKeyAreNotRead)
{
    // A version-7 archive whose block was never combined with the key: its names do not appear.
    std::string unkeyed = BuildPack('6', {{"secret.txt", "x"}});
    // Byte 2 holds the version character; relabelling a version-6 archive as version 7 leaves its
    // index block unkeyed for that version.
    unkeyed[2] = '7';
    Write("root.pfs", unkeyed);
    EXPECT_EQ(Contents("secret.txt"), "<failed>");
    EXPECT_NE(PackIndexKey(), (std::array<std::uint8_t, 20>{}));
}

TEST_F(CPackFileTest, RelativeSeeksStayInTheEntryAbsoluteSeeksMayLeaveIt)
{
    Write("root.pfs", BuildPack('1', {{"before", "AAAA"}, {"e", "0123456789"}, {"after", "BBBB"}}));
    Write("loose.bin", "0123456789");
    struct Expected {
        std::int32_t result;
        std::int32_t tell;  // position afterwards, -1 outside the entry
    };
    // Start at 4 in ten bytes. Relative seeks (origin 1) outside 0 to 10 are refused and keep the
    // position, e.g. -1 from 0 and 11 from 0. Absolute (0) and end-relative (2) seeks outside the
    // entry are accepted with Tell then -1, except that a loose file refuses a negative target and
    // stays at 10. From 11, -1 relative lands on 10. Origin 3 is refused.
    const struct {
        std::int32_t offset;
        std::int32_t origin;
        Expected entry;  // inside an archive: bytes of other entries lie around it
        Expected loose;  // a disk file: nothing lies before its start
    } seeks[] = {
        {2, 1, {0, 6}, {0, 6}},      {-6, 1, {0, 0}, {0, 0}},    {-1, 1, {-1, 0}, {-1, 0}}, {11, 1, {-1, 0}, {-1, 0}},
        {10, 1, {0, 10}, {0, 10}},   {-3, 2, {0, 7}, {0, 7}},    {1, 2, {0, -1}, {0, -1}},  {-1, 1, {0, 10}, {0, 10}},
        {-11, 2, {0, -1}, {-1, 10}}, {-1, 0, {0, -1}, {-1, 10}}, {11, 0, {0, -1}, {0, -1}}, {10, 0, {0, 10}, {0, 10}},
        {0, 3, {-1, 10}, {-1, 10}},
    };
    for (const char* name : {"e", "loose.bin"}) {
        SCOPED_TRACE(name);
        const bool loose = std::string(name) == "loose.bin";
        CPackFile file;
        ASSERT_FALSE(file.Open(name));
        // Every sequence starts from position 4, the point the table's first step is traced from.
        ASSERT_EQ(file.Seek(4, 0), 0);
        char buffer[8];
        for (const auto& s : seeks) {
            const Expected& want = loose ? s.loose : s.entry;
            EXPECT_EQ(file.Seek(s.offset, s.origin), want.result) << s.offset << " from " << s.origin;
            EXPECT_EQ(file.Tell(), want.tell) << s.offset << " from " << s.origin;
            if (want.tell < 0) {
                EXPECT_EQ(file.Read(buffer, 8), 0) << "nothing outside the entry is read";
            }
        }
        EXPECT_EQ(file.Read(buffer, 8), 0);  // at the end: nothing of the next entry
        // A caller that seeks past the end and ignores the answer reads nothing, not the old bytes.
        ASSERT_EQ(file.Seek(5, 0), 0);
        // The result is ignored on purpose; the read below must find nothing, not the bytes left
        // from position 5.
        file.Seek(20, 0);
        EXPECT_EQ(file.Read(buffer, 8), 0);
        ASSERT_EQ(file.Seek(7, 0), 0);
        // From 7 in a ten-byte entry only three bytes remain, so an eight-byte read stops at the
        // entry's end.
        EXPECT_EQ(file.Read(buffer, 8), 3);
        EXPECT_EQ(std::string(buffer, 3), "789");
    }
    CPackFile closed;
    // A file that never opened refuses seeks and reports -1 for its position.
    EXPECT_EQ(closed.Seek(0, 0), -1);
    EXPECT_EQ(closed.Tell(), -1);
}

TEST_F(CPackFileTest, AnEntryWhoseArchiveNoLongerOpensFailsToOpen)
{
    Write("root.pfs", BuildPack('6', {{"e", "data"}}));
    CPackFile first;
    ASSERT_FALSE(first.Open("e"));  // the index is cached now and this file holds the archive
    // The index stays cached while the archive file itself is deleted.
    std::filesystem::remove(m_folder.Path() / "root.pfs");
    CPackFile file;
    // Open fails because the cached entry's archive can no longer be opened; the file is left with
    // empty paths and reads nothing.
    EXPECT_TRUE(file.Open("e"));
    EXPECT_EQ(file.GetPath(), "");
    EXPECT_EQ(file.GetArchivePath(), "");
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), 0);
    EXPECT_EQ(ReadAll(first), "data");  // a file that was open reads on
}

TEST_F(CPackFileTest, MagicPathsReadBelowTheAliasPrefix)
{
    Write("sound/music/title.ogg", "loose title");
    Write("root.pfs", BuildPack('2', {{"packed\\voice\\v1.ogg", "packed voice"}}));
    Write("conf/game.ini", "whole prefix");
    // An alias maps ":name" onto a prefix; the rest after one separator of either kind is
    // appended, and the prefix may name a loose file, an entry path or a whole file.
    SetMagicPath("bgm", "sound\\music");
    SetMagicPath("voice", "packed\\voice");
    SetMagicPath("cfg", "conf/game.ini");
    SetMagicPath("gone", "sound");
    // An empty prefix removes the alias, so ":gone/..." below fails like an unknown alias.
    SetMagicPath("gone", "");  // removes the alias
    const struct {
        const char* name;
        const char* contents;
    } cases[] = {
        {":bgm/title.ogg", "loose title"},
        {":bgm\\title.ogg", "loose title"},
        {":voice/v1.ogg", "packed voice"},
        {":cfg", "whole prefix"},
        {":", "<failed>"},
        {":/x", "<failed>"},
        {":nope/title.ogg", "<failed>"},
        {":gone/music/title.ogg", "<failed>"},
        {":bgm/missing.ogg", "<failed>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Contents(c.name), c.contents) << c.name;
    }
}

TEST_F(CPackFileTest, ListFilesNamesTheMergedIndex)
{
    Write("data.pfs", BuildPack('8', {{"a", "1"}, {"b\\c", "2"}}));
    Write("data.pfs.001", BuildPack('0', {{"a", "3"}, {"d", "4"}}));
    CPackFile file;
    std::list<std::string> names = {"stale"};
    // ListFiles returns false on success and replaces the list, so "stale" is gone and "a",
    // present in both the archive and its patch 001, appears once.
    ASSERT_FALSE(file.ListFiles("data.pfs", names));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"a", "b\\c", "d"}));
    EXPECT_EQ(names.size(), 3u);
    // An archive that does not exist returns true and leaves the list as it was.
    EXPECT_TRUE(file.ListFiles("none.pfs", names));
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(CPackFileTest, ClonesWithStateReadOnWithinTheSameEntry)
{
    const std::string plain = Pattern(50, 4);
    Write("root.pfs", BuildPack('9', {{"e", plain}}));
    CSolvanePackFileFactory factory;
    // The factory hands out a CSolvanePackFile, which the clone below must also be.
    const std::shared_ptr<CFile> file = factory.CreateFile();
    ASSERT_FALSE(file->Open("e"));
    char buffer[50];
    ASSERT_EQ(file->Read(buffer, 10), 10);
    // Clone(true) carries the open entry and its position, so the clone reads the 40 bytes after
    // the first 10.
    const std::shared_ptr<CFile> clone = file->Clone(true);
    ASSERT_NE(dynamic_cast<CSolvanePackFile*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetSize(), 50);
    EXPECT_EQ(clone->Read(buffer, 50), 40);
    EXPECT_EQ(std::string(buffer, 40), plain.substr(10));
    // Clone(false) copies no open state: the clone has size 0.
    EXPECT_EQ(file->Clone(false)->GetSize(), 0);
}

TEST_F(CPackFileTest, ThreadsOpeningAtOnceShareOneIndexAndReadTheirOwnEntries)
{
    std::vector<PackEntry> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back({"e\\" + std::to_string(i), Pattern(static_cast<std::size_t>(30 + i), i)});
    }
    Write("root.pfs", BuildPack('9', entries));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // Thread t reads entries t, t+2, t+4 and so on, so threads 0 and 2 (and 1 and 3) read the
        // same entries at once, three rounds each.
        threads.emplace_back([&entries, &wrong, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = static_cast<std::size_t>(t); i < entries.size(); i += 2) {
                    if (Contents(entries[i].name) != entries[i].data) {
                        // Mismatches are counted in an atomic and checked once all threads are
                        // joined, instead of expecting inside the threads.
                        ++wrong;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
    // However many threads opened at once, the main archive's index was loaded into the cache
    // once.
    EXPECT_EQ(PackCache.count("root.pfs"), 1u);
}

// The same steps on an archive entry and on a loose file of the same bytes give the same results,
// bytes and positions: small reads served ahead, reads larger than that, seeks back and forth
// across what was read ahead, reads over the end, relative seeks out of the entry (refused), and
// reads through a clone, which shares the position as a clone of a disk file shares its stream.
TEST_F(CPackFileTest, EntryReadsAndSeeksMatchALooseFileOfTheSameBytes)
{
    enum class Step { Read, Seek, CloneRead };
    struct Op {
        Step step;
        std::int32_t a;  // bytes to read, or the seek offset
        std::int32_t origin = 0;
    };
    const std::string data = Pattern(10007, 5);  // larger than a read-ahead, odd, not a multiple of 20
    const std::vector<std::vector<Op>> sequences = {
        // One byte at a time across the start, then whole blocks.
        {{Step::Read, 1}, {Step::Read, 1}, {Step::Read, 7}, {Step::Read, 4096}, {Step::Read, 4095}, {Step::Read, 5000}},
        // Back into what was read ahead, forward past it, and back again.
        {{Step::Read, 10},
         {Step::Seek, 3, 0},
         {Step::Read, 20},
         {Step::Seek, 4090, 0},
         {Step::Read, 12},
         {Step::Seek, -8, 1},
         {Step::Read, 30},
         {Step::Seek, 0, 0},
         {Step::Read, 4100},
         {Step::Read, 3}},
        // Reads over the end, at the end and after it.
        {{Step::Seek, -5, 2},
         {Step::Read, 100},
         {Step::Read, 1},
         {Step::Seek, -4100, 2},
         {Step::Read, 9000},
         {Step::Seek, 0, 2},
         {Step::Read, 1},
         {Step::Seek, 10007, 0},
         {Step::Read, 4096}},
        // Relative seeks that would leave the entry are refused and keep the position.
        {{Step::Read, 5},
         {Step::Seek, -6, 1},
         {Step::Read, 2},
         {Step::Seek, 20000, 1},
         {Step::Read, 2},
         {Step::Seek, -7, 1},
         {Step::Seek, -1, 1},
         {Step::Read, 3},
         {Step::Seek, 10000, 1},
         {Step::Read, 3}},
        // Past the end: nothing reads until a seek comes back.
        {{Step::Seek, 3, 2},
         {Step::Read, 10},
         {Step::Seek, -1, 1},
         {Step::Read, 10},
         {Step::Seek, 9, 0},
         {Step::Read, 10}},
        // A clone reads on from the shared position, and the original after it.
        {{Step::Read, 100},
         {Step::CloneRead, 50},
         {Step::Read, 10},
         {Step::Seek, 4000, 0},
         {Step::CloneRead, 200},
         {Step::Read, 5},
         {Step::CloneRead, 9000}},
    };
    // Mixes versions with and without a data key so the read-ahead is checked under both.
    for (char version : {'0', '1', '4', '9'}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        ClearPackCache();
        // Entries before and after "e" hold other bytes, so any read that strays past the entry's
        // bounds differs from the loose file.
        Write("root.pfs", BuildPack(version, {{"lead", Pattern(333, 6)}, {"e", data}, {"after", Pattern(5000, 7)}}));
        Write("loose.bin", data);
        for (std::size_t n = 0; n < sequences.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "sequence " << n);
            CPackFile entry;
            CPackFile loose;
            ASSERT_FALSE(entry.Open("e"));
            ASSERT_FALSE(loose.Open("loose.bin"));
            ASSERT_EQ(entry.GetArchivePath(), "root.pfs");
            ASSERT_EQ(loose.GetArchivePath(), "");
            for (std::size_t i = 0; i < sequences[n].size(); ++i) {
                const Op& op = sequences[n][i];
                SCOPED_TRACE(testing::Message() << "step " << i);
                if (op.step == Step::Seek) {
                    // The two Seek results are compared with each other rather than with fixed
                    // values; the loose file defines the expected answer.
                    EXPECT_EQ(entry.Seek(op.a, op.origin), loose.Seek(op.a, op.origin));
                } else {
                    std::string fromEntry(static_cast<std::size_t>(op.a), '\0');
                    std::string fromLoose(static_cast<std::size_t>(op.a), '\0');
                    std::int32_t gotEntry = 0;
                    std::int32_t gotLoose = 0;
                    if (op.step == Step::CloneRead) {
                        // A new clone for each step; because it shares the position, the following
                        // Tell of the original must match the loose file's too.
                        gotEntry = entry.Clone(true)->Read(fromEntry.data(), op.a);
                        gotLoose = loose.Clone(true)->Read(fromLoose.data(), op.a);
                    } else {
                        gotEntry = entry.Read(fromEntry.data(), op.a);
                        gotLoose = loose.Read(fromLoose.data(), op.a);
                    }
                    // Fatal on a count mismatch, since every later step would compare from
                    // diverging positions.
                    ASSERT_EQ(gotEntry, gotLoose);
                    EXPECT_EQ(fromEntry.substr(0, static_cast<std::size_t>(gotEntry)),
                              fromLoose.substr(0, static_cast<std::size_t>(gotLoose)));
                }
                EXPECT_EQ(entry.Tell(), loose.Tell());
            }
        }
    }
}

// Archives with damaged or forged indexes: each gives no archive or only its sound entries.
TEST_F(CPackFileTest, DamagedAndForgedIndexesFailCleanly)
{
    // Little-endian 32-bit value, the byte order the archive fields use.
    auto u32 = [](std::uint32_t value) {
        std::string bytes;
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        return bytes;
    };
    // Length-prefixed string: a 32-bit length followed by the text.
    auto str = [&u32](const std::string& text) { return u32(static_cast<std::uint32_t>(text.size())) + text; };
    // An index block: "pf", the version character, the block size and then its contents.
    auto block = [&u32](char version, const std::string& contents) {
        return std::string("pf") + version + u32(static_cast<std::uint32_t>(contents.size())) + contents;
    };
    const std::string good = BuildPack('1', {{"ok", "data"}});
    // A 64-byte ELF header followed by the trailer value under test.
    const std::string elf = "\x7F"
                            "ELF" +
                            std::string(60, '\0');
    const struct {
        const char* description;
        std::string bytes;
        int entries;  // -1: no archive
        bool exact;  // else at most that many
    } cases[] = {
        {"empty file", "", -1, true},
        {"header cut short", "pf", -1, true},
        {"version outside 0 to 9", "pfa" + u32(0), -1, true},
        {"'M' without 'Z'", "MX" + good, -1, true},
        {"'MZ' start past the end", "MZ" + std::string(26, '\0') + u32(5000) + std::string(40, '\0'), -1, true},
        {"'MZ' start negative", "MZ" + std::string(26, '\0') + u32(0x80000000u) + std::string(40, '\0'), -1, true},
        {"ELF trailer past the end", elf + u32(1000), -1, true},
        {"ELF trailer on the trailer itself", elf + u32(static_cast<std::uint32_t>(elf.size())), -1, true},
        {"version 0 count beyond the file", "pf0" + u32(0xFFFFFFFFu) + std::string(268, 'n'), -1, true},
        {"version 0 record cut short", "pf0" + u32(2) + std::string(268 + 100, '\0'), -1, true},
        {"block size beyond the file", "pf6" + u32(0xFFFFFFF0u) + std::string(16, '\0'), -1, true},
        {"block cut short", "pf1" + u32(100) + std::string(20, '\0'), -1, true},
        {"version 1 count beyond the block", block('1', u32(0) + u32(0xFFFFFFFFu) + str("a") + u32(0) + u32(1)), 1,
         true},
        {"version 2 count and extents forged",
         block('2',
               u32(0) + u32(0x7FFFFFFFu) + str("a") + u32(0xFFFFFFF0u) + u32(0x40000000u) + str("p") + u32(0) + u32(1)),
         1, false},
        {"version 6 index offset forged", block('6', u32(1) + str("a") + str("p") + u32(0) + u32(1) + u32(0xFFFFFF00u)),
         0, true},
        {"version 6 record count forged", block('6', u32(0x7FFFFFFFu) + u32(0xFFFFFFFFu) + u32(0)), 0, true},
        {"entries past the end or negative",
         block('1', u32(0) + u32(4) + str("past") + u32(10) + u32(1000) + str("far") + u32(0x7FFFFFFFu) +
                        u32(0x7FFFFFFFu) + str("neg") + u32(0) + u32(0xFFFFFFFFu) + str("fits") + u32(0) + u32(3)),
         1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ClearPackCache();
        Write("forged.pfs", c.bytes);
        CPackFile file;
        // LoadArchive gives a null pointer when the archive is rejected, else the parsed index.
        const auto index = file.LoadArchive("forged.pfs", true);
        if (c.entries < 0) {
            EXPECT_EQ(index, nullptr);
            continue;
        }
        ASSERT_NE(index, nullptr);
        if (c.exact) {
            EXPECT_EQ(static_cast<int>(index->entries.size()), c.entries);
        } else {
            EXPECT_LE(static_cast<int>(index->entries.size()), c.entries);
        }
        for (const auto& [name, info] : index->entries) {  // what survives lies inside the file
            // Offset and size are added in size_t, so a negative offset becomes huge and fails the
            // check instead of wrapping.
            EXPECT_LE(static_cast<std::size_t>(info.offset) + static_cast<std::size_t>(info.size), c.bytes.size());
        }
    }
}

}  // namespace
}  // namespace solvane
