/*
 * Tests CFile, a disk file opened by an engine path. Open returns false on success and true on
 * failure; a closed file reads 0 bytes and answers -1 to Seek, Tell, GetSize and Close. Names are
 * converted from the file's encoding and matched against the files on disk without case.
 * Clone(true) shares the open stream and its position, while Clone(false) gives an unopened file
 * in SystemEncoding. Sizes and positions are 32-bit, so a file over 2 GiB reports no size. Before
 * each test, SetUp calls platform::ForgetFolderListings.
 */
#include "base/CFile.h"
#include "base/CFileFactory.h"
#include "platform/FileSystem.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace solvane {
namespace {

class CFileTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ForgetFolderListings(); }
    // The engine's form of a path below the test folder.
    std::string At(const std::string& relative) const
    {
        // Gives the engine form of the path: every '/' from the OS path becomes '\\'.
        std::string path = m_folder.Path().string() + "\\" + relative;
        for (char& c : path) {
            if (c == '/') {
                c = '\\';
            }
        }
        return path;
    }
    // Byte i holds the digit i % 10, so read bytes show their offsets: bytes 10 to 12 read as
    // "012".
    static std::string Digits(int n)
    {
        std::string text;
        for (int i = 0; i < n; ++i) {
            text += static_cast<char>('0' + i % 10);
        }
        return text;
    }
    test::TempFolder m_folder;
};

TEST_F(CFileTest, ReadsSeeksAndKeepsThePositionAcrossGetSize)
{
    m_folder.Write("data.bin", Digits(100));
    CFile file;
    ASSERT_FALSE(file.Open(At("data.bin")));
    EXPECT_EQ(file.GetPath(), At("data.bin"));
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 10), 10);
    EXPECT_EQ(file.GetSize(), 100);
    EXPECT_EQ(file.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "012");  // bytes 10 to 12
    // GetSize in between did not move the position: 10 + 3 = 13.
    EXPECT_EQ(file.Tell(), 13);

    const struct {
        std::int32_t offset;
        std::int32_t origin;
        std::int32_t result;
        std::int32_t position;
    } seeks[] = {
        {-5, 2, 0, 95}, {2, 1, 0, 97}, {7, 0, 0, 7}, {-1, 0, -1, 7}, {0, 3, -1, 7}, {0, -1, -1, 7},
    };
    for (const auto& s : seeks) {
        EXPECT_EQ(file.Seek(s.offset, s.origin), s.result) << s.offset << "," << s.origin;
        EXPECT_EQ(file.Tell(), s.position) << s.offset << "," << s.origin;
    }
    EXPECT_EQ(file.Seek(-2, 2), 0);
    // From position 98 only 2 bytes remain.
    EXPECT_EQ(file.Read(buffer, 16), 2);  // a short read at the end
    EXPECT_EQ(file.Read(buffer, 16), 0);
    // A negative count reads nothing.
    EXPECT_EQ(file.Read(buffer, -1), 0);
    EXPECT_EQ(file.Close(), 0);
}

TEST_F(CFileTest, ClosedFilesAnswerWithFailureValues)
{
    CFile file;
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4), 0);
    EXPECT_EQ(file.Seek(0, 0), -1);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.GetSize(), -1);
    EXPECT_EQ(file.Close(), -1);
    EXPECT_EQ(file.GetPath(), "");
}

TEST_F(CFileTest, OpeningAgainClosesTheFirstFile)
{
    m_folder.Write("a.txt", "aaa");
    m_folder.Write("b.txt", "bbbbb");
    CFile file;
    ASSERT_FALSE(file.Open(At("a.txt")));
    ASSERT_FALSE(file.Open(At("b.txt")));
    // The second Open closed a.txt, so the size is b.txt's 5 bytes.
    EXPECT_EQ(file.GetSize(), 5);
    EXPECT_TRUE(file.Open(At("missing.txt")));
    // A failed Open leaves the file closed, even though it was open before.
    EXPECT_EQ(file.GetPath(), "");
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_TRUE(file.Open(At("")));  // the folder itself is no file
    EXPECT_TRUE(file.Open(""));
}

TEST_F(CFileTest, PathsAreConvertedAndMatchedWithoutCase)
{
    // Files are written with mixed case and opened below by names in other cases.
    m_folder.Write("Data/BG/Sky.PNG", "sky");
    m_folder.Write("\xE3\x82\xBD/utf8.txt", "so");  // the folder "ソ" in UTF-8, as on disk
    const struct {
        std::string name;
        Encoding encoding;
        bool opens;
    } cases[] = {
        {"data\\bg\\sky.png", Encoding::ShiftJis, true},
        {"DATA/BG/SKY.PNG", Encoding::Utf8, true},  // the OS accepts '/' as the original system did
        {"data\\bg\\sky.jpg", Encoding::Utf8, false},
        {"\x83\x5C\\utf8.txt", Encoding::ShiftJis, true},  // ソ in Shift_JIS; its trail byte is '\'
        {"\xA5\xBD\\utf8.txt", Encoding::EucJp, true},
        {"\xE3\x82\xBD\\utf8.txt", Encoding::Utf8, true},
        {"\xE3\x82\xBD\\utf8.txt", Encoding::ShiftJis, false},  // the same bytes name another file
    };
    for (const auto& c : cases) {
        CFile file;
        file.SetEncoding(c.encoding);
        // Open returns false on success, so its negation tells whether the file opened.
        EXPECT_EQ(!file.Open(At(c.name)), c.opens) << c.name;
    }
}

TEST_F(CFileTest, ClonesShareTheStreamUntilTheLastLetsGo)
{
    m_folder.Write("data.bin", Digits(20));
    const Encoding saved = SystemEncoding;
    SystemEncoding = Encoding::ShiftJis;
    CFile file;
    file.SetEncoding(Encoding::Utf8);
    ASSERT_FALSE(file.Open(At("data.bin")));

    const auto blank = file.Clone(false);
    // A blank clone takes SystemEncoding (Shift_JIS here), not the source's UTF-8.
    EXPECT_EQ(blank->GetEncoding(), Encoding::ShiftJis);
    EXPECT_EQ(blank->GetPath(), "");
    EXPECT_EQ(blank->Tell(), -1);

    const auto copy = file.Clone(true);
    EXPECT_EQ(copy->GetEncoding(), Encoding::Utf8);
    EXPECT_EQ(copy->GetPath(), file.GetPath());
    char buffer[4];
    EXPECT_EQ(copy->Read(buffer, 4), 4);
    EXPECT_EQ(file.Tell(), 4);  // one stream, one position
    EXPECT_EQ(copy->Close(), 0);
    // Closing the clone left the original open: it reads on from position 4 and gets "4567".
    EXPECT_EQ(file.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "4567");
    EXPECT_EQ(file.Close(), 0);
    SystemEncoding = saved;
}

TEST_F(CFileTest, FilesBeyondTwoGibibytesReportNoSize)
{
    const auto path = m_folder.Write("huge.bin", "");
    std::error_code error;
    // The file is resized to 3 GiB; the test is skipped where the file system refuses.
    std::filesystem::resize_file(path, std::uintmax_t{3} << 30, error);  // sparse
    if (error) {
        GTEST_SKIP() << "no sparse files here";
    }
    CFile file;
    ASSERT_FALSE(file.Open(At("huge.bin")));
    // 3 GiB does not fit a 32-bit size, so the size is reported as -1.
    EXPECT_EQ(file.GetSize(), -1);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.Seek(0x7FFFFFFF, 0), 0);
    EXPECT_EQ(file.Seek(1, 1), 0);
    // Seeking to the 32-bit maximum works, and one step further still returns 0, but the position
    // can no longer be reported and Tell gives -1.
    EXPECT_EQ(file.Tell(), -1);
}

TEST_F(CFileTest, FactoryMakesUnopenedDiskFiles)
{
    const Encoding saved = SystemEncoding;
    SystemEncoding = Encoding::Utf8;
    CFileFactory factory;
    const auto file = factory.CreateFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetEncoding(), Encoding::Utf8);
    EXPECT_EQ(file->GetPath(), "");
    // Each call makes a new file object.
    EXPECT_NE(factory.CreateFile(), file);
    SystemEncoding = saved;
}

}  // namespace
}  // namespace solvane
