/*
 * Reads system.ini through a file factory and fills the global dynamic-variable store with the ini
 * settings of its WINDOWS section. It then picks the system text encoding from the charset.
 * kConfigKeys drives both the defaults and the reading. Defaults are stored first, so every key
 * absent from the file keeps its default, and a missing or unreadable file leaves them all in
 * place.
 */
#include "app/StartupConfig.h"

#include "base/CDynamicVariables.h"
#include "base/CFileFactory.h"
#include "base/CIni.h"
#include "base/CSolvanePackFileFactory.h"
#include "base/MultibyteText.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace solvane {
namespace {

enum class Kind { Int, Bool, String };

// key is the ini key and name the store variable. intDefault serves both the Int and Bool kinds,
// where non-zero means true; stringDefault serves the String kind.
struct ConfigKey {
    const char* key;
    const char* name;
    Kind kind;
    std::int32_t intDefault;
    const char* stringDefault;
    bool storesDefault;
};

// In the order in which the keys are read.
constexpr ConfigKey kConfigKeys[] = {
    {"WIDTH", "ini.Width", Kind::Int, 800, "", true},
    {"HEIGHT", "ini.Height", Kind::Int, 600, "", true},
    {"SIDECUT", "ini.SideCut", Kind::Bool, 0, "", true},
    {"SIDE_PICTURE", "ini.SidePicture", Kind::String, 0, "", true},
    {"SURFACE_CACHE_SIZE", "ini.SurfaceCacheSize", Kind::Int, 0, "", true},
    {"FONT_CACHE_SIZE", "ini.FontCacheSize", Kind::Int, 0, "", false},
    {"POWER_SAVING", "ini.PowerSaving", Kind::Int, 0, "", true},
    {"BOOT", "ini.Boot", Kind::String, 0, "main.iet", true},
    {"CHARSET", "ini.Charset", Kind::String, 0, "SHIFT_JIS", true},
    {"NO_SAVE", "ini.NoSave", Kind::Bool, 0, "", true},
    {"DEBUG_MODE", "ini.DebugMode", Kind::Int, 0, "", true},
    {"DEBUG_LEVEL", "ini.DebugLevel", Kind::Int, 0, "", true},
    {"SCREEN_SAVER", "ini.ScreenSaver", Kind::Bool, 0, "", true},
    {"SCREEN_SAVER_TITLE", "ini.ScreenSaverTitle", Kind::String, 0, "", true},
    {"SAVEPATH", "ini.SavePath", Kind::String, 0, "", true},
    {"SAVEPATH_CSIDL", "ini.SavePathCSIDL", Kind::Int, -1, "", true},
    {"FRAMELESS", "ini.Frameless", Kind::Bool, 0, "", true},
    {"RESIZABLE", "ini.Resizable", Kind::Bool, 0, "", true},
    {"FIXED_ASPECT_RATIO", "ini.FixedAspectRatio", Kind::Bool, 0, "", true},
    {"FORCE_SOFTWARE_RENDER", "ini.ForceSoftwareRender", Kind::Bool, 0, "", true},
    {"PREVENT_MULTIPLE_PROCESS", "ini.PreventMultipleProcess", Kind::String, 0, "", true},
};

// FONT_CACHE_SIZE is the only key skipped here. Its fallback during reading is whatever the store
// already held under that name.
void StoreDefaults(CDynamicVariables& store)
{
    for (const ConfigKey& key : kConfigKeys) {
        if (!key.storesDefault) {
            continue;
        }
        switch (key.kind) {
        case Kind::Int: store.SetInt(key.name, key.intDefault); break;
        case Kind::Bool: store.SetBool(key.name, key.intDefault != 0); break;
        case Kind::String: store.SetString(key.name, key.stringDefault); break;
        }
    }
}

// The whole file, grown as bytes arrive rather than sized from what the file claims, so a
// damaged size cannot make a huge allocation. False when nothing could be read.
bool ReadWholeFile(CFile& file, std::string& text)
{
    // A negative size makes the read fail without reading anything.
    const std::int32_t size = file.GetSize();
    if (size < 0) {
        return false;
    }
    constexpr std::int32_t kChunk = 64 * 1024;
    std::vector<char> chunk(kChunk);
    text.clear();
    // Example: a 150000-byte file is read as 65536, 65536 and 18928 bytes. A short or failed read
    // ends the loop, and what arrived so far is kept.
    while (static_cast<std::int32_t>(text.size()) < size) {
        const std::int32_t wanted = std::min(kChunk, size - static_cast<std::int32_t>(text.size()));
        const std::int32_t got = file.Read(chunk.data(), wanted);
        if (got <= 0) {
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return true;
}

}  // namespace

// Each key's current store value is its fallback, so a key missing from the section keeps the
// value stored earlier.
void ReadWindowsSection(CDynamicVariables& store, const std::string& section, const CIni& ini)
{
    for (const ConfigKey& key : kConfigKeys) {
        switch (key.kind) {
        case Kind::Int: store.SetInt(key.name, ini.GetInt(section, key.key, store.GetInt(key.name))); break;
        case Kind::Bool: store.SetBool(key.name, ini.GetBool(section, key.key, store.GetBool(key.name))); break;
        case Kind::String: {
            std::string value = ini.GetString(section, key.key, store.GetString(key.name));
            // CHARSET is upper-cased in the ini's own encoding, so "utf-8" passes the exact
            // "UTF-8" test in LoadStartupConfig.
            if (std::string_view(key.key) == "CHARSET") {
                value = ToUpperMultibyte(value, ini.GetEncoding());
            }
            store.SetString(key.name, value);
            break;
        }
        }
    }
}

void LoadStartupConfig()
{
    // Without a factory, files come from the pack file factory, so system.ini may be found loose
    // or inside an archive.
    CSolvanePackFileFactory files;
    LoadStartupConfig(files);
}

void LoadStartupConfig(CFileFactory& files)
{
    const std::shared_ptr<CFile> file = files.CreateFile();
    const std::shared_ptr<CIni> ini = CreateIni();
    std::string text;
    // If system.ini cannot be opened or read, the ini stays empty and every default applies.
    if (!file->Open("system.ini") && ReadWholeFile(*file, text)) {
        ini->Parse(std::string_view(text));  // the text ends at its first NUL byte
    }
    file->Close();

    CDynamicVariables& store = CDynamicVariables::Instance();
    StoreDefaults(store);
    ReadWindowsSection(store, "WINDOWS", *ini);
    // Any charset other than exactly "UTF-8" selects Shift_JIS.
    SystemEncoding = store.GetString("ini.Charset") == "UTF-8" ? Encoding::Utf8 : Encoding::ShiftJis;
}

}  // namespace solvane
