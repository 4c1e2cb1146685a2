/*
 * Tests CFileName, which splits a path into folder, file name, stem and extension at a given
 * separator byte, reading the bytes in a given encoding. The stem runs to the file name's first
 * dot and the extension is everything after it, so "sky.night.png" gives "sky" and "night.png". In
 * Shift_JIS, the trail byte of a double-byte character is never taken as a separator. The
 * one-argument constructor takes SystemEncoding and '\\'.
 */
#include "base/CFileName.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

TEST(CFileNameTest, SplitsFolderStemAndExtension)
{
    const struct {
        const char* path;
        const char* folder;
        const char* folderWithSeparator;
        const char* fileName;
        const char* stem;
        const char* extension;
        const char* withoutExtension;
    } cases[] = {
        {"data\\bg\\sky.night.png", "data\\bg", "data\\bg\\", "sky.night.png", "sky", "night.png", "data\\bg\\sky"},
        {"readme", "", "", "readme", "readme", "", "readme"},
        {"\\boot.iet", "", "", "boot.iet", "boot", "iet", "boot"},
        {"dir.old\\file", "dir.old", "dir.old\\", "file", "file", "", "dir.old\\file"},
        {".hidden", "", "", ".hidden", "", "hidden", ""},
        {"a\\", "a", "a\\", "", "", "", "a\\"},
        {"a/b.c", "", "", "a/b.c", "a/b", "c", "a/b"},  // '/' is no separator here
        {"", "", "", "", "", "", ""},
    };
    // Dots in the folder are ignored ("dir.old\\file"); a name starting with a dot has an empty
    // stem; a trailing separator leaves the file name empty; a leading one leaves the folder
    // empty.
    for (const auto& c : cases) {
        const CFileName name(c.path, '\\', Encoding::ShiftJis);
        EXPECT_EQ(name.GetFolder(), c.folder) << c.path;
        EXPECT_EQ(name.GetFolderWithSeparator(), c.folderWithSeparator) << c.path;
        EXPECT_EQ(name.GetFileName(), c.fileName) << c.path;
        EXPECT_EQ(name.GetStem(), c.stem) << c.path;
        EXPECT_EQ(name.GetExtension(), c.extension) << c.path;
        EXPECT_EQ(name.GetPathWithoutExtension(), c.withoutExtension) << c.path;
    }
}

TEST(CFileNameTest, TrailByteOfADoubleByteCharacterIsNoSeparator)
{
    // ソ is 0x83 0x5C in Shift_JIS: its trail byte is the byte of '\'.
    const CFileName shiftJis("bg\\\x83\x5C.png", '\\', Encoding::ShiftJis);
    EXPECT_EQ(shiftJis.GetFolder(), "bg");
    EXPECT_EQ(shiftJis.GetStem(), "\x83\x5C");
    EXPECT_EQ(shiftJis.GetExtension(), "png");

    const CFileName folder("\x83\x5C\\x", '\\', Encoding::ShiftJis);
    EXPECT_EQ(folder.GetFolder(), "\x83\x5C");
    EXPECT_EQ(folder.GetFileName(), "x");

    // Read as UTF-8 the same 0x5C is a character of its own, and so a separator.
    const CFileName utf8("bg\\\x83\x5C.png", '\\', Encoding::Utf8);
    // Read as UTF-8, the lone 0x83 byte stays in the folder, and the split falls on 0x5C.
    EXPECT_EQ(utf8.GetFolder(), "bg\\\x83");
    EXPECT_EQ(utf8.GetFileName(), ".png");
}

TEST(CFileNameTest, TakesTheProcessEncodingAndBackslash)
{
    const Encoding saved = SystemEncoding;
    SystemEncoding = Encoding::Utf8;
    // The encoding is taken from SystemEncoding when the name is built, which is why the value is
    // switched before this line.
    const CFileName name("a\\b");
    EXPECT_EQ(name.GetEncoding(), Encoding::Utf8);
    EXPECT_EQ(name.GetSeparator(), '\\');
    SystemEncoding = saved;

    const CFileName url("/dir/file.tar.gz", '/', Encoding::Utf8);
    EXPECT_EQ(url.GetFolder(), "/dir");
    EXPECT_EQ(url.GetFileName(), "file.tar.gz");
    // With '/' as the separator, the extension still starts at the first dot, so it is "tar.gz".
    EXPECT_EQ(url.GetExtension(), "tar.gz");
}

}  // namespace
}  // namespace solvane
