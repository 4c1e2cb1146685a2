/*
 * Exercises a file layer that matches each path component without regard to letter case and caches
 * folder listings. The fixture clears those listings before each test and works inside a temporary
 * folder that At joins names onto. Calls report failure with true and success with false, as the
 * paired checks on DeleteFile and CreateFolder show. The tests cover lookup ties, files written by
 * the layer or by other programs after a listing was cached, folder reuse, renaming to a free name
 * and modification times.
 */
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <utime.h>

namespace solvane::platform {
namespace {

// Reads until fread returns 0 and then closes the file, so the caller must not close it again.
std::string ReadAll(std::FILE* file)
{
    std::string bytes;
    char buffer[64];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, n);
    }
    std::fclose(file);
    return bytes;
}

class FileSystemTest : public ::testing::Test {
protected:
    // Listings cached by an earlier test could otherwise decide lookups here.
    void SetUp() override { ForgetFolderListings(); }
    std::string At(const std::string& relative) const { return (m_folder.Path() / relative).string(); }
    test::TempFolder m_folder;
};

TEST_F(FileSystemTest, NamesMatchWithoutRegardToLetterCase)
{
    m_folder.Write("Data/BG/Sky.PNG", "sky");
    m_folder.Write("Data/BG/sky.png", "exact");
    m_folder.Write("Data/readme", "doc");
    const struct {
        const char* name;
        const char* content;  // null: no file
    } cases[] = {
        {"Data/BG/Sky.PNG", "sky"}, {"Data/BG/sky.png", "exact"},  // the exact name wins over a case match
        {"data/bg/SKY.png", "sky"},  // of two case matches the byte-wise smaller name, "Sky.PNG"
        {"DATA/README", "doc"},     {"data/bg/sky.jpg", nullptr}, {"data/nothing/sky.png", nullptr},
        {"data/readme/x", nullptr},
    };
    // For "data/bg/SKY.png" both files match by case, and "Sky.PNG" wins because 'S' (0x53) sorts
    // before 's' (0x73); "data/readme/x" fails because readme is a file, not a folder.
    for (const auto& c : cases) {
        std::FILE* file = OpenFileForReading(At(c.name));
        if (c.content == nullptr) {
            EXPECT_EQ(file, nullptr) << c.name;
            if (file != nullptr) {
                std::fclose(file);
            }
        } else {
            ASSERT_NE(file, nullptr) << c.name;
            EXPECT_EQ(ReadAll(file), c.content) << c.name;
        }
    }
}

TEST_F(FileSystemTest, FoldersAreNotFiles)
{
    m_folder.Write("bg/a.png", "a");
    EXPECT_EQ(OpenFileForReading(At("bg")), nullptr);
    EXPECT_EQ(OpenFileForReading(At("BG")), nullptr);
    EXPECT_EQ(OpenFileForReading(""), nullptr);
}

TEST_F(FileSystemTest, RelativePathsResolveFromTheCurrentFolder)
{
    m_folder.Write("Scenario/Main.iet", "boot");
    const std::string start = CurrentFolder();
    ASSERT_FALSE(SetCurrentFolder(m_folder.Path().string()));
    std::FILE* file = OpenFileForReading("scenario/main.iet");
    // The current folder is restored before the asserts that follow, so a failure there does not
    // leave later tests running inside the temporary folder.
    ASSERT_FALSE(SetCurrentFolder(start));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "boot");
}

TEST_F(FileSystemTest, FilesMadeByTheEngineAreFoundDespiteCachedListings)
{
    m_folder.Write("save/old.dat", "old");
    EXPECT_EQ(OpenFileForReading(At("save/new.dat")), nullptr);  // lists "save"

    // The existing "save" is reused for "SAVE", while the file keeps the case it was given,
    // "NEW.dat", as the next two checks show.
    std::FILE* out = CreateFileForWriting(At("SAVE/NEW.dat"));
    ASSERT_NE(out, nullptr);
    std::fputs("new", out);
    std::fclose(out);
    EXPECT_TRUE(std::filesystem::exists(m_folder.Path() / "save/NEW.dat"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "SAVE"));

    std::FILE* in = OpenFileForReading(At("save/new.dat"));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(ReadAll(in), "new");

    // False means the file, named here in yet another case, was removed; deleting it again below
    // reports true.
    EXPECT_FALSE(DeleteFile(At("Save/New.DAT")));
    EXPECT_EQ(OpenFileForReading(At("save/new.dat")), nullptr);
    EXPECT_TRUE(DeleteFile(At("save/new.dat")));
}

TEST_F(FileSystemTest, FilesMadeByOtherProgramsAreFoundUnderTheirExactNames)
{
    m_folder.Write("save/old.dat", "old");
    EXPECT_EQ(OpenFileForReading(At("save/new.dat")), nullptr);  // lists "save" without new.dat
    m_folder.Write("save/new.dat", "new");  // written behind the layer's back

    std::int64_t seconds = 0;
    // new.dat was not in the cached listing but is still found under its exact name.
    EXPECT_FALSE(FileModifiedTime(At("save/new.dat"), seconds));
    EXPECT_GT(seconds, 0);
    EXPECT_FALSE(CreateFolder(At("save")));
    EXPECT_FALSE(RenameFile(At("save/new.dat"), At("save/moved.dat")));
    m_folder.Write("save/other.dat", "other");
    // other.dat also postdates the listing, yet it is deleted.
    EXPECT_FALSE(DeleteFile(At("save/other.dat")));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "save/other.dat"));
    std::FILE* in = OpenFileForReading(At("save/moved.dat"));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(ReadAll(in), "new");
}

TEST_F(FileSystemTest, FoldersAreReusedUnderAnotherCase)
{
    std::filesystem::create_directories(m_folder.Path() / "Save");
    EXPECT_FALSE(CreateFolder(At("save")));
    EXPECT_FALSE(CreateFolder(At("save/Slot")));
    EXPECT_FALSE(CreateFolder(At("SAVE/slot")));
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path() / "Save/Slot"));
    // A single entry in the temporary folder proves that no second "save" folder was made beside
    // "Save".
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(m_folder.Path()), std::filesystem::directory_iterator()), 1);
    m_folder.Write("plain", "x");
    // A file of that name blocks the folder, so the call reports failure.
    EXPECT_TRUE(CreateFolder(At("plain")));
}

// Setting a file aside never replaces another: a name taken in any letter case, or by a file
// written behind the layer's back after its folder was listed, moves on to the next one.
TEST_F(FileSystemTest, RenameToAFreeNameReplacesNothing)
{
    m_folder.Write("save/Data.DAMAGED", "first");
    EXPECT_EQ(OpenFileForReading(At("save/none")), nullptr);  // lists "save"
    m_folder.Write("save/data.damaged.2", "second");  // not in the listing
    m_folder.Write("save/data", "third");
    std::string suffix;
    // Data.DAMAGED takes the bare name by case and data.damaged.2 exists on disk, so the first
    // free candidate is data.damaged.3 and suffix reports ".3".
    EXPECT_FALSE(RenameFileToFreeName(At("save/data"), At("save/data.damaged"), 3, suffix));
    EXPECT_EQ(suffix, ".3");
    std::FILE* in = OpenFileForReading(At("save/data.damaged.3"));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(ReadAll(in), "third");
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "save/data"));
    EXPECT_FALSE(FlushFileEntryToDisk(At("save/data.damaged.3")));

    m_folder.Write("save/data", "fourth");
    // Now the bare name, .2 and .3 are all taken, so a limit of 3 leaves no free name; the loop
    // below shows "data" stayed in place.
    EXPECT_TRUE(RenameFileToFreeName(At("save/data"), At("save/data.damaged"), 3, suffix));
    // A source that does not exist also reports failure.
    EXPECT_TRUE(RenameFileToFreeName(At("save/missing"), At("save/missing.damaged"), 3, suffix));
    for (const auto& [name, bytes] : {std::pair{"Data.DAMAGED", "first"},
                                      {"data.damaged.2", "second"},
                                      {"data.damaged.3", "third"},
                                      {"data", "fourth"}}) {
        in = OpenFileForReading(At(std::string("save/") + name));
        ASSERT_NE(in, nullptr) << name;
        EXPECT_EQ(ReadAll(in), bytes) << name;
    }
}

TEST_F(FileSystemTest, ModifiedTimeOfRegularFilesOnly)
{
    m_folder.Write("Save/Slot.dat", "x");
    const utimbuf times{1700000000, 1700000000};
    ASSERT_EQ(::utime(At("Save/Slot.dat").c_str(), &times), 0);
    std::int64_t seconds = 0;
    EXPECT_FALSE(FileModifiedTime(At("save/slot.DAT"), seconds));
    EXPECT_EQ(seconds, 1700000000);
    seconds = 5;
    // Failures, for a missing file or for a folder, leave seconds as it was.
    EXPECT_TRUE(FileModifiedTime(At("save/missing.dat"), seconds));
    EXPECT_TRUE(FileModifiedTime(At("save"), seconds));
    EXPECT_EQ(seconds, 5);
}

}  // namespace
}  // namespace solvane::platform
