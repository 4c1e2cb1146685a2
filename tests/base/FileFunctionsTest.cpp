/*
 * Tests engine file helpers that take backslash-separated paths in a given encoding and reach the
 * OS in UTF-8 with slashes: path conversion, creating a file along with its folder chain, removing
 * files, changing folder and reading modified times. Each test gets a fresh TempFolder, and names
 * are found without regard to case, so "save\\DUMMY" reaches "Save/dummy". The helpers return
 * false on success and true on failure, as every test checks. Entries lists what each call left on
 * disk.
 */
#include "base/FileFunctions.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utime.h>

namespace solvane {
namespace {

namespace fs = std::filesystem;

class FileFunctionsTest : public ::testing::Test {
protected:
    // Runs before each test so folder listings from earlier tests are not reused.
    void SetUp() override { platform::ForgetFolderListings(); }
    // Builds an engine-style path, joined with '\\', below the real test folder.
    std::string At(const std::string& relative) const { return m_folder.Path().string() + "\\" + relative; }
    // Every entry below the test folder, relative, with '/' between folders.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder.Path())) {
            entries.push_back(fs::relative(entry.path(), m_folder.Path()).generic_string());
        }
        // Sorted so comparisons do not depend on the order in which the directory is iterated.
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    test::TempFolder m_folder;
};

TEST_F(FileFunctionsTest, PathsReachTheOsInUtf8WithSlashes)
{
    const struct {
        std::string_view enginePath;
        Encoding encoding;
        std::string osPath;
    } cases[] = {
        {"data\\bg\\a.png", Encoding::Utf8, "data/bg/a.png"},
        {"data/bg\\a.png", Encoding::ShiftJis, "data/bg/a.png"},
        {"\\home\\game", Encoding::Utf8, "/home/game"},
        {"\x83\x5C\\a", Encoding::ShiftJis, "\xE3\x82\xBD/a"},  // ソ, whose trail byte is '\'
        {"\xA5\xBD\\a", Encoding::EucJp, "\xE3\x82\xBD/a"},
        {"\xE3\x82\xBD\\a", Encoding::Utf8, "\xE3\x82\xBD/a"},
        {std::string_view("a\\b\0c", 5), Encoding::Utf8, "a/b"},
        {std::string_view("a\\b\0c", 5), Encoding::ShiftJis, "a/b"},
    };
    // Either separator becomes '/', a leading '\\' becomes '/', and a NUL ends the path in every
    // encoding.
    for (const auto& c : cases) {
        EXPECT_EQ(ToOsPath(c.enginePath, c.encoding), c.osPath) << c.enginePath;
    }
    // The reverse direction turns '/' into '\\'.
    EXPECT_EQ(FromOsPath("/home/game/solvane"), "\\home\\game\\solvane");
}

TEST_F(FileFunctionsTest, CreatesTheFolderChainThenTheFile)
{
    FileStream stream;
    ASSERT_FALSE(CreateFileWithFolders(At("a/b/c.dat"), &stream, Encoding::Utf8));
    ASSERT_TRUE(stream);
    std::fputs("bytes", stream.get());
    stream.reset();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "a/b", "a/b/c.dat"}));
    std::ifstream in(m_folder.Path() / "a/b/c.dat");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");

    // An existing file is truncated; without an out stream it is closed at once.
    EXPECT_FALSE(CreateFileWithFolders(At("A\\B\\C.dat"), nullptr, Encoding::Utf8));
    // The upper-case path matched the existing lower-case entries, so the same file was truncated.
    EXPECT_EQ(fs::file_size(m_folder.Path() / "a/b/c.dat"), 0u);
    EXPECT_EQ(Entries().size(), 3u);  // found under another case, not doubled
}

TEST_F(FileFunctionsTest, ShiftJisTrailByteDoesNotCutAFolderName)
{
    // The folder "xソ": its last byte is 0x5C, the byte of '\'.
    ASSERT_FALSE(CreateFileWithFolders(At("x\x83\x5C\\f.dat"), nullptr, Encoding::ShiftJis));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"x\xE3\x82\xBD", "x\xE3\x82\xBD/f.dat"}));
}

TEST_F(FileFunctionsTest, FailsWhenTheFileCannotBeMade)
{
    m_folder.Write("plain", "x");
    FileStream stream;
    // A plain file stands where a folder is needed, so creation fails and the stream stays empty.
    EXPECT_TRUE(CreateFileWithFolders(At("plain\\f.dat"), &stream, Encoding::Utf8));
    EXPECT_FALSE(stream);
    // A trailing separator names no file, so the call fails.
    EXPECT_TRUE(CreateFileWithFolders(At("dir\\"), nullptr, Encoding::Utf8));
    EXPECT_TRUE(fs::is_directory(m_folder.Path() / "dir"));  // folders made on the way stay
}

TEST_F(FileFunctionsTest, RemovesFilesAndChangesFolder)
{
    m_folder.Write("Save/dummy", "");
    EXPECT_FALSE(RemoveFile(At("save\\DUMMY"), Encoding::Utf8));
    // The file is already gone, so the second removal fails while its folder stays.
    EXPECT_TRUE(RemoveFile(At("save\\DUMMY"), Encoding::Utf8));
    EXPECT_TRUE(fs::is_directory(m_folder.Path() / "Save"));

    const std::string start = platform::CurrentFolder();
    EXPECT_FALSE(SetCurrentFolder(At("SAVE"), Encoding::Utf8));
    EXPECT_EQ(fs::path(platform::CurrentFolder()), fs::canonical(m_folder.Path() / "Save"));
    EXPECT_TRUE(SetCurrentFolder(At("nowhere"), Encoding::Utf8));
    // The start folder is restored so later tests do not run inside the removed temp folder.
    ASSERT_FALSE(platform::SetCurrentFolder(start));
}

TEST_F(FileFunctionsTest, ModifiedTimeFollowsTheDaylightSavingRule)
{
    const char* savedZone = std::getenv("TZ");
    // The old TZ is copied, since the pointer from getenv may not stay valid after setenv.
    const std::string saved = savedZone != nullptr ? savedZone : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();

    m_folder.Write("slot.dat", "x");
    const struct {
        std::int64_t seconds;
        int hour;  // local
        int isDst;
    } cases[] = {
        {1688212800, 14, 1},  // 2023-07-01 12:00 UTC is 14:00 summer time
        {1672574400, 13, 0},  // 2023-01-01 12:00 UTC is 13:00 standard time
    };
    for (const auto& c : cases) {
        // Sets both the access time and the modified time to the case's seconds.
        const utimbuf times{static_cast<time_t>(c.seconds), static_cast<time_t>(c.seconds)};
        ASSERT_EQ(::utime((m_folder.Path() / "slot.dat").c_str(), &times), 0);
        std::tm calendar{};
        EXPECT_EQ(GetFileModifiedTime(At("slot.dat"), &calendar, Encoding::Utf8), c.seconds);
        EXPECT_EQ(calendar.tm_hour, c.hour);
        EXPECT_EQ(calendar.tm_isdst, c.isDst);
        EXPECT_EQ(calendar.tm_mday, 1);
        // tm_year counts from 1900, so 123 is 2023.
        EXPECT_EQ(calendar.tm_year, 123);
        EXPECT_EQ(GetFileModifiedTime(At("slot.dat"), nullptr, Encoding::Utf8), c.seconds);
    }

    // A missing file returns 0 and leaves the calendar exactly as it was.
    std::tm untouched{};
    untouched.tm_hour = 7;
    EXPECT_EQ(GetFileModifiedTime(At("missing.dat"), &untouched, Encoding::Utf8), 0);
    EXPECT_EQ(untouched.tm_hour, 7);

    // Puts back the original TZ, or removes it if it was unset, then reloads the zone.
    if (savedZone != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
}  // namespace solvane
