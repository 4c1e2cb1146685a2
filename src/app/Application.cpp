/*
 * Runs the program from start to end. Command-line options go into the process-wide dynamic
 * variables, the executable's folder becomes the current and game folder, the main pack is probed
 * and the start-up configuration is loaded. The single-instance lock, the screen-saver rules and
 * the save folder then decide whether and where the game runs. A main window makes the engine and
 * runs the loop, and when its creation or the boot fails a message box says why. After the window
 * is gone, the dynamic variables, plugin modules, global registries and video are torn down in
 * that order.
 */
#include "app/Application.h"

#include "app/CommandLine.h"
#include "app/MainPack.h"
#include "app/StartupConfig.h"
#include "base/CDynamicVariables.h"
#include "base/CFile.h"
#include "base/CFileName.h"
#include "base/CPackFile.h"
#include "base/Encoding.h"
#include "base/FileFunctions.h"
#include "base/PluginModules.h"
#include "base/SystemFunctions.h"
#include "base/TextConversion.h"
#include "base/TweenTable.h"
#include "display/CStage.h"
#include "engine/CSolvane.h"
#include "platform/FontConfigurationPreload.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/Video.h"
#include "window/CMessageBox.h"

#include <cstdio>

namespace solvane {

const char* const kStartupErrorCaption = "起動エラー";
const char* const kWindowCreationFailedMessage =
    "ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。";

namespace {

// Paths and configured names are held in the game's encoding and form; the player reads them as
// the system writes paths (UTF-8, '/').
std::string ForDisplay(const std::string& text)
{
    return ToOsPath(text, SystemEncoding);
}

// Ends a start that never made a window: only the dynamic variables are destroyed, and the exit
// code is 0.
int QuietExit()
{
    CDynamicVariables::DestroyInstance();
    return 0;
}

}  // namespace

void ClearGlobalRegistries()
{
    ClearTweenTable();
}

ScreenSaverStart DecideScreenSaverStart(const std::map<std::string, std::string>& options)
{
    // The preview check comes first, so options holding both "p" and "s" end quietly.
    if (options.count("p") != 0 || options.count("P") != 0) {
        return ScreenSaverStart::QuietExit;
    }
    if (options.count("s") != 0 || options.count("S") != 0) {
        return ScreenSaverStart::Run;
    }
    return ScreenSaverStart::ShowTitleAndExit;
}

std::string DecideSaveFolder(const std::string& gameFolder, const std::string& savePath, std::int32_t csidl)
{
    // An empty save path means the game folder itself, even when csidl is set.
    if (savePath.empty()) {
        return gameFolder;
    }
    if (csidl >= 0) {
        std::string special = GetSpecialFolderPath(csidl);
        if (!special.empty()) {
            // The special folder is converted to Shift_JIS when the game does not run in UTF-8, so
            // it joins in the game folder's form. Example: special folder S and savePath "save"
            // give S\save, while a negative csidl gives gameFolder\save.
            if (SystemEncoding != Encoding::Utf8) {
                special = Utf8ToShiftJis(special);
            }
            return special + "\\" + savePath;
        }
    }
    return gameFolder + "\\" + savePath;
}

std::uint32_t WindowStyleFromConfig()
{
    const CDynamicVariables& values = CDynamicVariables::Instance();
    // A frameless window ignores ini.Resizable.
    if (values.GetBool("ini.Frameless")) {
        return WindowStyle::Popup;
    }
    return values.GetBool("ini.Resizable") ? 0x00CF0000u : 0x00CA0000u;
}

std::string BuildBootFailureReport()
{
    const CDynamicVariables& values = CDynamicVariables::Instance();
    const std::shared_ptr<CFile> file = CreateDiskFile();
    std::string report = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + ForDisplay(PackPath);
    // Open answers false on success, so packOpens is true when the pack file opens, and the index
    // is loaded only then.
    const bool packOpens = !file->Open(PackPath);
    file->Close();
    // A pack whose index cannot be read is as useless as a missing one.
    const bool indexReads = packOpens && CPackFile().LoadArchive(PackPath) != nullptr;
    report += indexReads ? " <OK>" : " <NG>";
    report += "\nパッチファイル状況: ";
    // Probes each numbered patch name from .000 to .999 and lists the numbers that open; with
    // PackPath.001 and PackPath.012 present, the line ends "1 12 ". Each opened file is closed
    // before the next try.
    for (int n = 0; n <= 999; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", n);
        if (!file->Open(PackPath + suffix)) {
            file->Close();
            report += std::to_string(n) + " ";
        }
    }
    report += "\nホームディレクトリ: " + ForDisplay(values.GetString("GameDataPath"));
    report += "\nセーブディレクトリ: " + ForDisplay(values.GetString("SaveDataPath"));
    report += "\n起動スクリプトパス: " + ForDisplay(values.GetString("ini.Boot"));
    report += "\n";
    return report;
}

int RunApplication(int argc, char** argv)
{
    // The usual engine: a CSolvane bound to the main window, seen as its CWindow base.
    return RunApplication(
        argc, argv, [](CMainWindow& window) { return std::make_shared<CSolvane>(static_cast<CWindow&>(window)); });
}

int RunApplication(int argc, char** argv, CMainWindow::EngineFactory makeEngine)
{
    platform::KeepSessionBusFromAutolaunching();
    const std::map<std::string, std::string> options = ParseCommandLine(JoinArguments(argc, argv));
    CDynamicVariables& values = CDynamicVariables::Instance();
    values.SetMap("ApplicationArguments", options);

    // Paths are found in UTF-8 first; the configuration loaded below may switch SystemEncoding,
    // and the paths are converted after it.
    SystemEncoding = Encoding::Utf8;
    std::string executable = GetExecutablePath();
    std::string gameFolder = CFileName(executable).GetFolder();
    SetCurrentFolder(gameFolder, Encoding::Utf8);
    PackPath = ProbeMainPack(executable);

    LoadStartupConfig();

    const std::string lockName = values.GetString("ini.PreventMultipleProcess");
    // A non-empty ini.PreventMultipleProcess names the lock; when LockSingleInstance answers true,
    // this start ends quietly with exit code 0.
    if (!lockName.empty() && platform::LockSingleInstance(lockName)) {
        return QuietExit();
    }
    if (SystemEncoding != Encoding::Utf8) {
        executable = Utf8ToShiftJis(executable);
        gameFolder = Utf8ToShiftJis(gameFolder);
        PackPath = Utf8ToShiftJis(PackPath);
    }
    values.SetString("ApplicationPath", executable);
    values.SetString("GameDataPath", gameFolder);

    if (values.GetBool("ini.ScreenSaver")) {
        switch (DecideScreenSaverStart(options)) {
        case ScreenSaverStart::QuietExit: return QuietExit();
        case ScreenSaverStart::ShowTitleAndExit: {
            platform::InitVideo();
            std::string title = values.GetString("ini.ScreenSaverTitle");
            if (SystemEncoding != Encoding::Utf8) {
                title = ShiftJisToUtf8(title);
            }
            CMessageBox::Show("", title, nullptr);
            return QuietExit();
        }
        case ScreenSaverStart::Run: break;
        }
    }

    const std::string savePath = values.GetString("ini.SavePath");
    const std::string saveFolder = DecideSaveFolder(gameFolder, savePath, values.GetInt("ini.SavePathCSIDL"));
    if (!savePath.empty() && !values.GetBool("ini.NoSave")) {
        // Creating a file with its folders and removing it again leaves the save folder's path
        // created before the game runs. This is skipped when saving is off or the save path is
        // empty.
        const std::string dummy = saveFolder + "\\dummy";
        CreateFileWithFolders(dummy, nullptr, SystemEncoding);
        RemoveFile(dummy, SystemEncoding);
    }
    values.SetString("SaveDataPath", saveFolder);

    int exitCode = 0;
    {
        // The font preload and the window live in this block, so both are destroyed before the
        // shut-down steps below run.
        const platform::FontConfigurationPreload fonts;
        CMainWindow window(std::move(makeEngine));
        // A window made for OpenGL loads the GL driver at once; only the GPU renderer needs it.
        window.SetForOpenGl(!CStage::IsSoftwareRenderingForced());
        // Create answers true on failure, and Run is entered only when both the window and the
        // boot succeeded.
        const bool failed =
            window.Create(CWindow::kCentred, CWindow::kCentred, values.GetInt("ini.Width"), values.GetInt("ini.Height"),
                          "Solvane", "", WindowStyleFromConfig(), 1, nullptr);
        if (!failed) {
            window.Run();
        } else {
            // The desktop-size refusal has told the player why already; the boot report would
            // claim a boot script that was never tried.
            if (window.GetHandle() == nullptr) {
                CMessageBox::Show(kStartupErrorCaption, kWindowCreationFailedMessage, nullptr);
            } else if (!window.IsRefusedForDesktopSize()) {
                CMessageBox::Show(kStartupErrorCaption, BuildBootFailureReport(), nullptr);
            }
            exitCode = 1;
        }
    }
    CDynamicVariables::DestroyInstance();
    FreePluginModules();
    ClearGlobalRegistries();
    platform::ShutdownVideo();
    return exitCode;
}

}  // namespace solvane
