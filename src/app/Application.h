#pragma once

#include "app/CMainWindow.h"

#include <cstdint>
#include <map>
#include <string>

namespace solvane {

// The program's whole life: start-up, the message loop and shut-down. Returns the exit code:
// 0, or 1 when the start failed and its report was shown.
int RunApplication(int argc, char** argv);

// The same with the engine the main window makes (tests and benchmarks hand in their own).
int RunApplication(int argc, char** argv, CMainWindow::EngineFactory makeEngine);

// Empties the process-wide registries late in the shut-down.
void ClearGlobalRegistries();

enum class ScreenSaverStart { Run, QuietExit, ShowTitleAndExit };

// The screen-saver rules on the command-line options: "p" or "P" previews (ends quietly), "s" or
// "S" runs, anything else shows the title and ends.
ScreenSaverStart DecideScreenSaverStart(const std::map<std::string, std::string>& options);

// The save folder (engine form, no trailing separator) from SAVEPATH and SAVEPATH_CSIDL: the game
// folder, a folder below it, or one below a special folder. A special folder that has no path
// falls back to the game folder, never to the root.
std::string DecideSaveFolder(const std::string& gameFolder, const std::string& savePath, std::int32_t csidl);

// The window style of the configuration's FRAMELESS and RESIZABLE.
std::uint32_t WindowStyleFromConfig();

// The start-up failure report when the window exists but the boot failed (UTF-8).
std::string BuildBootFailureReport();

extern const char* const kStartupErrorCaption;
extern const char* const kWindowCreationFailedMessage;

}  // namespace solvane
