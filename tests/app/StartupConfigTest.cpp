/*
 * Tests LoadStartupConfig, which reads the [WINDOWS] section of system.ini into "ini."-prefixed
 * values of CDynamicVariables and sets SystemEncoding from CHARSET. Each test runs in its own
 * temporary folder, made current, with the pack cache cleared and PackPath reset to root.pfs so
 * the file can also come from a pack. The encoding starts as UTF-8 so a fall back to Shift_JIS
 * shows. TearDown destroys the store and restores the encoding and the starting folder.
 */
#include "app/StartupConfig.h"

#include "base/CDynamicVariables.h"
#include "base/CFileFactory.h"
#include "base/CIni.h"
#include "base/CPackFile.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include "support/PackWriter.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

// Runs in a fresh game folder with the encoding the program entry sets before loading.
class StartupConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_start = platform::CurrentFolder();
        ASSERT_FALSE(platform::SetCurrentFolder(m_folder.Path().string()));
        // Clears the cache so a pack opened by an earlier test is not reused.
        ClearPackCache();
        PackPath = "root.pfs";
        m_savedEncoding = SystemEncoding;
        // Setting UTF-8 here makes a load that ends on Shift_JIS a visible change.
        SystemEncoding = Encoding::Utf8;
    }
    void TearDown() override
    {
        CDynamicVariables::DestroyInstance();
        ClearPackCache();
        PackPath = "root.pfs";
        SystemEncoding = m_savedEncoding;
        platform::SetCurrentFolder(m_start);
    }
    CDynamicVariables& Store() { return CDynamicVariables::Instance(); }

    test::TempFolder m_folder;
    std::string m_start;
    Encoding m_savedEncoding = Encoding::ShiftJis;
};

TEST_F(StartupConfigTest, MissingFileLeavesEveryDefault)
{
    // Without a file every default holds: 800x600, main.iet, SHIFT_JIS, and save path CSIDL -1.
    LoadStartupConfig();
    EXPECT_EQ(Store().GetInt("ini.Width"), 800);
    EXPECT_EQ(Store().GetInt("ini.Height"), 600);
    EXPECT_EQ(Store().GetString("ini.Boot"), "main.iet");
    EXPECT_EQ(Store().GetString("ini.Charset"), "SHIFT_JIS");
    EXPECT_EQ(Store().GetInt("ini.SavePathCSIDL"), -1);
    EXPECT_EQ(Store().GetString("ini.SavePath"), "");
    EXPECT_EQ(Store().GetInt("ini.DebugMode"), 0);
    EXPECT_FALSE(Store().GetBool("ini.SideCut"));
    EXPECT_FALSE(Store().GetBool("ini.NoSave"));
    EXPECT_EQ(Store().GetString("ini.PreventMultipleProcess"), "");
    EXPECT_EQ(SystemEncoding, Encoding::ShiftJis);
    // Stored although nothing reads it: its kind shows that it exists.
    EXPECT_EQ(Store().GetInt("ini.FontCacheSize"), 0);
    // GetString on the value throws bad_cast, which shows it is stored as an int.
    EXPECT_THROW(Store().GetString("ini.FontCacheSize"), std::bad_cast);
}

TEST_F(StartupConfigTest, ReadsTheWindowsSection)
{
    m_folder.Write("System.INI",  // found whatever the letter case on disk
                   "[WINDOWS]\r\n"
                   "WIDTH=1280\r\nHEIGHT=720\r\nSIDECUT=2\r\nSIDE_PICTURE=side.png\r\n"
                   "SURFACE_CACHE_SIZE=-5\r\nFONT_CACHE_SIZE=64\r\nPOWER_SAVING=1\r\nBOOT=start.iet\r\n"
                   "NO_SAVE=1\r\nDEBUG_MODE=7\r\nDEBUG_LEVEL=3\r\nSCREEN_SAVER=1\r\n"
                   "SCREEN_SAVER_TITLE=\xE7\x94\xBB\xE9\x9D\xA2\r\nSAVEPATH=save\r\nSAVEPATH_CSIDL=5\r\n"
                   "FRAMELESS=1\r\nRESIZABLE=1\r\nFIXED_ASPECT_RATIO=1\r\nFORCE_SOFTWARE_RENDER=1\r\n"
                   "PREVENT_MULTIPLE_PROCESS=game\r\n");
    LoadStartupConfig();
    const struct {
        const char* name;
        std::int32_t value;
    } ints[] = {
        {"ini.Width", 1280},    {"ini.Height", 720},  {"ini.SurfaceCacheSize", -5}, {"ini.FontCacheSize", 64},
        {"ini.PowerSaving", 1}, {"ini.DebugMode", 7}, {"ini.DebugLevel", 3},        {"ini.SavePathCSIDL", 5},
    };
    for (const auto& i : ints) {
        EXPECT_EQ(Store().GetInt(i.name), i.value) << i.name;
    }
    for (const char* name : {"ini.SideCut", "ini.NoSave", "ini.ScreenSaver", "ini.Frameless", "ini.Resizable",
                             "ini.FixedAspectRatio", "ini.ForceSoftwareRender"}) {
        EXPECT_TRUE(Store().GetBool(name)) << name;
    }
    EXPECT_EQ(Store().GetString("ini.SidePicture"), "side.png");
    EXPECT_EQ(Store().GetString("ini.Boot"), "start.iet");
    EXPECT_EQ(Store().GetString("ini.ScreenSaverTitle"), "\xE7\x94\xBB\xE9\x9D\xA2");
    EXPECT_EQ(Store().GetString("ini.SavePath"), "save");
    EXPECT_EQ(Store().GetString("ini.PreventMultipleProcess"), "game");
}

TEST_F(StartupConfigTest, ReadsTheFileFromTheMainPack)
{
    // system.ini exists only inside root.pfs, the pack path set in SetUp.
    m_folder.Write("root.pfs", test::BuildPack('9', {{"system.ini", "[WINDOWS]\r\nWIDTH=1024\r\nCHARSET=UTF-8\r\n"}}));
    LoadStartupConfig();
    EXPECT_EQ(Store().GetInt("ini.Width"), 1024);
    EXPECT_EQ(SystemEncoding, Encoding::Utf8);
}

TEST_F(StartupConfigTest, ValuesAndTheirEdgeCases)
{
    using namespace std::literals;
    // Every value as text: ints in decimal, bools as 0 or 1.
    const auto asText = [this](const std::string& name, char kind) {
        switch (kind) {
        case 'i': return std::to_string(Store().GetInt(name));
        case 'b': return std::string(Store().GetBool(name) ? "1" : "0");
        default: return Store().GetString(name);
        }
    };
    const struct {
        const char* name;
        std::string_view text;
        const char* valueName;
        char kind;
        std::string expected;
        Encoding encoding;
    } cases[] = {
        {"charset is upper-cased first", "[WINDOWS]\nCHARSET=utf-8\n", "ini.Charset", 's', "UTF-8", Encoding::Utf8},
        {"UTF8 is no UTF-8", "[WINDOWS]\nCHARSET=UTF8\n", "ini.Charset", 's', "UTF8", Encoding::ShiftJis},
        {"no number reads as 0", "[WINDOWS]\nWIDTH=abc\n", "ini.Width", 'i', "0", Encoding::ShiftJis},
        {"an empty number keeps the default", "[WINDOWS]\nWIDTH=\n", "ini.Width", 'i', "800", Encoding::ShiftJis},
        {"yes is false", "[WINDOWS]\nSIDECUT=yes\n", "ini.SideCut", 'b', "0", Encoding::ShiftJis},
        {"2 is true", "[WINDOWS]\nSIDECUT=2\n", "ini.SideCut", 'b', "1", Encoding::ShiftJis},
        {"an empty string is stored", "[WINDOWS]\nBOOT=\n", "ini.Boot", 's', "", Encoding::ShiftJis},
        {"the later of two sections counts", "[WINDOWS]\nWIDTH=1\nHEIGHT=2\n[WINDOWS]\nWIDTH=3\n", "ini.Height", 'i',
         "600", Encoding::ShiftJis},
        {"other sections are ignored", "[OTHER]\nWIDTH=1\n", "ini.Width", 'i', "800", Encoding::ShiftJis},
        {"keys are case-sensitive", "[WINDOWS]\nwidth=1\n", "ini.Width", 'i', "800", Encoding::ShiftJis},
        {"the text ends at a NUL byte", "[WINDOWS]\nWIDTH=1\n\0HEIGHT=2\n"sv, "ini.Height", 'i', "600",
         Encoding::ShiftJis},
    };
    for (const auto& c : cases) {
        m_folder.Write("system.ini", std::string(c.text));
        // Each case resets the encoding and the store so that no value from the previous case is
        // still there.
        SystemEncoding = Encoding::Utf8;
        CDynamicVariables::DestroyInstance();
        LoadStartupConfig();
        EXPECT_EQ(asText(c.valueName, c.kind), c.expected) << c.name;
        EXPECT_EQ(SystemEncoding, c.encoding) << c.name;
    }
}

// Files of this kind open every name as one fixed file, as a pack-aware file may find a name
// somewhere other than the game folder.
class RedirectedFile : public CFile {
public:
    explicit RedirectedFile(std::string target) : m_target(std::move(target)) {}
    // Only system.ini is redirected to the target. Any other name returns true without opening
    // anything.
    bool Open(const std::string& path) override { return path == "system.ini" ? CFile::Open(m_target) : true; }

private:
    std::string m_target;
};

class RedirectingFactory : public CFileFactory {
public:
    explicit RedirectingFactory(std::string target) : m_target(std::move(target)) {}
    std::shared_ptr<CFile> CreateFile() override { return std::make_shared<RedirectedFile>(m_target); }

private:
    std::string m_target;
};

TEST_F(StartupConfigTest, ReadsThroughTheGivenFactory)
{
    m_folder.Write("system.ini", "[WINDOWS]\nWIDTH=1\n");
    m_folder.Write("elsewhere/config.ini", "[WINDOWS]\nWIDTH=2\nCHARSET=UTF-8\n");
    // The test expects this backslash path to reach elsewhere/config.ini. Width 2 rather than 1
    // shows the factory's file was read instead of the folder's system.ini.
    RedirectingFactory files("elsewhere\\config.ini");
    LoadStartupConfig(files);
    EXPECT_EQ(Store().GetInt("ini.Width"), 2);
    EXPECT_EQ(SystemEncoding, Encoding::Utf8);
}

}  // namespace
}  // namespace solvane
