/*
 * Tags for file work, HTTP requests and syncing the save data with a server. httpget and httppost
 * share one handler, which puts the script into the Http state and passes the block to the HTTP
 * client, created the first time it is needed. The file tag copies, deletes or clears the pack
 * cache according to command; any other command is ignored.
 */
#include "engine/CSolvane.h"

#include "base/CPackFile.h"
#include "base/CSolvanePackFile.h"
#include "base/FileFunctions.h"
#include "display/ScriptErrorTexts.h"
#include "engine/CSolvaneHttp.h"
#include "engine/CSolvaneVariables.h"
#include "save/CSaveData.h"

#include <cstdio>
#include <vector>

namespace solvane {

CSolvane::TagGroup CSolvane::NetworkTags()
{
    static const TagBinding tags[] = {
        {"unison", &CSolvane::TagUnison},
        {"file", &CSolvane::TagFile},
        {"httpget", &CSolvane::TagHttp},
        {"httppost", &CSolvane::TagHttp},
    };
    return tags;
}

CSolvaneHttp& CSolvane::GetHttp()
{
    // Made on first use and kept for later requests.
    if (!m_http) {
        m_http = std::make_shared<CSolvaneHttp>(this);
    }
    return *m_http;
}

void CSolvane::TagFile(CScriptBlock& block, bool)
{
    const std::string& command = block.Get("command");
    if (command == "copy") {
        CSolvanePackFile source;
        // A true result means the open failed, as with CreateFileWithFolders below.
        if (source.Open(block.Get("src"))) {
            ScriptError(LogLevel::Error, block, "ファイルが見つかりません。");
            return;
        }
        FileStream destination;
        if (CreateFileWithFolders(block.Get("dst"), &destination, m_encoding)) {
            ScriptError(LogLevel::Error, block, kOutputFileNotCreated);
            return;
        }
        // One fixed buffer, so files of any size are copied without loading them whole.
        constexpr std::int32_t kBufferSize = 1 << 20;
        std::vector<char> buffer(kBufferSize);
        // Counts down from the source size; a file of size 0 writes nothing.
        for (std::int32_t left = source.GetSize(); left > 0;) {
            const std::int32_t n = source.Read(buffer.data(), left < kBufferSize ? left : kBufferSize);
            // A read that yields nothing before the end, or a short write, stops the copy; the
            // partial output is not removed here.
            if (n <= 0 || std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), destination.get()) !=
                              static_cast<std::size_t>(n)) {
                ScriptError(LogLevel::Error, block, kOutputFileNotCreated);
                return;
            }
            left -= n;
        }
        // Released so the result of the close, which flushes the data, can be checked.
        if (std::fclose(destination.release()) != 0) {
            ScriptError(LogLevel::Error, block, kOutputFileNotCreated);
        }
    } else if (command == "delete") {
        RemoveFile(block.Get("target"), m_encoding);
    } else if (command == "clear_cache") {
        ClearPackCache();
    }
}

void CSolvane::TagHttp(CScriptBlock& block, bool)
{
    // While debug skipping runs to its target, no request is made.
    if (m_debugSkipTarget != 0) {
        return;
    }
    // Entering the wait again (a tag sent from Lua while it waits) would make the wait the state to
    // return to, and the script would never go on.
    if (m_caret.state != State::Http) {
        SetState(State::Http);
    }
    // Cleared before the start, so the new request is not cancelled by an earlier request's flag.
    m_variables->SetInt("s.http.cancel", 0);
    GetHttp().Start(block);
}

void CSolvane::TagUnison(CScriptBlock& block, bool)
{
    const std::string error = m_saveData->SyncWithServer(block.Get("file"), block.Get("server"), block.Get("appname"),
                                                         block.Get("id"), block.Get("pass"));
    // An empty string means success; s.result is set only on failure, so an older value stays
    // after a success.
    if (!error.empty()) {
        ScriptError(LogLevel::Error, block, "%s", error.c_str());
        m_variables->SetString("s.result", error);
    }
}

}  // namespace solvane
