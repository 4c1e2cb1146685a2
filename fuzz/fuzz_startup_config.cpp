#include "NamedMemoryFiles.h"

#include "app/Application.h"
#include "app/StartupConfig.h"
#include "base/CDynamicVariables.h"
#include "base/Encoding.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// "system.ini" as the program reads it at start-up, and the decisions it takes from it before the
// window opens: the encoding, the save folder, the window's style and size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    auto files = std::make_shared<fuzz::FileMap>();
    (*files)["system.ini"] = std::string(reinterpret_cast<const char*>(data), size);
    fuzz::NamedMemoryFileFactory factory(files);

    SystemEncoding = Encoding::Utf8;
    LoadStartupConfig(factory);
    CDynamicVariables& values = CDynamicVariables::Instance();
    const std::string gameFolder = "game";
    // Special folders are looked up only for the game's own folder here: no other folder is read.
    const std::string saveFolder = DecideSaveFolder(gameFolder, values.GetString("ini.SavePath"), -1);
    if (saveFolder.empty()) {
        __builtin_trap();
    }
    WindowStyleFromConfig();
    values.GetInt("ini.Width");
    values.GetInt("ini.Height");
    values.GetString("ini.PreventMultipleProcess");
    values.GetString("ini.Boot");

    CDynamicVariables::DestroyInstance();
    SystemEncoding = Encoding::Utf8;
    return 0;
}
