#include "save/CSaveData.h"

#include "base/CBinaryStream.h"
#include "base/CFileName.h"
#include "base/CHttpSocket.h"
#include "base/CMimeMultiPart.h"
#include "base/CSolvanePackFile.h"
#include "base/CUrl.h"
#include "base/FileFunctions.h"
#include "base/LogLevel.h"
#include "base/MultibyteText.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "save/SaveFile.h"
#include "window/CWindow.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

namespace solvane {
namespace {

constexpr const char* kConnectFailed = "サーバへの接続に失敗しました";
constexpr const char* kExchangeFailed = "サーバとの通信中に問題が発生しました";
constexpr const char* kFileNotOpened = "指定されたファイルが開けません";
constexpr const char* kBadInfoReply = "情報取得中にサーバが不正な応答を返しました";
constexpr const char* kBadUploadReply = "アップロード中にサーバが不正な応答を返しました";

// A stop request is looked for this often while the exchange waits.
constexpr auto kLookForStop = std::chrono::milliseconds(20);

// The whole exchange's time, shared by its requests: real time, which goes on while the engine's
// frame clock stands still in the exchange.
struct SyncClock {
    std::chrono::steady_clock::time_point end;
    bool Expired() const { return std::chrono::steady_clock::now() >= end; }
};

// One request to the server, waited for; the error text, empty when a response came.
struct Exchange {
    std::optional<std::string> reply;
    std::int32_t status = 0;
    std::int32_t stage = 0;
};

// The exchange ends with the communication error when its time is up or when the program is
// asked to end (SIGTERM, the window's close): the request stays in the queue for the main loop.
std::string Run(const std::string& address, const std::string* body, const std::map<std::string, std::string>& headers,
                std::int64_t bodyLimit, Encoding encoding, const SyncClock& clock, Exchange& out)
{
    const CUrl url(address);
    CHttpSocket socket(url.GetHost(), url.GetEffectivePort());
    socket.SetEncoding(encoding);
    socket.SetSecure(url.IsSecure());
    socket.SetNonBlocking();
    socket.SetRequestHeaders(headers);
    socket.SetBodyLimit(bodyLimit);
    if (socket.Request(url.GetRequestPath(), body != nullptr ? body->data() : nullptr,
                       body != nullptr ? body->size() : 0)) {
        return kConnectFailed;
    }
    std::int64_t length = 0;
    auto lastLook = std::chrono::steady_clock::now();
    while (!socket.IsComplete()) {
        const bool failed = socket.GetPendingBytes() != 0 ? socket.Flush() : socket.Receive(out.reply, length);
        if (failed) {
            out.status = socket.GetStatusCode();
            out.stage = socket.GetErrorStage();
            return kExchangeFailed;
        }
        if (socket.IsComplete()) {
            break;
        }
        if (clock.Expired()) {
            return kExchangeFailed;
        }
        if (std::chrono::steady_clock::now() - lastLook >= kLookForStop) {
            lastLook = std::chrono::steady_clock::now();
            if (platform::IsQuitPending(WindowMessage::Destroy)) {
                return kExchangeFailed;
            }
        }
        if (socket.GetPendingBytes() != 0) {
            platform::SleepMilliseconds(1);
        } else if (socket.IsIdle()) {
            socket.WaitForData(1);
        }
    }
    out.status = socket.GetStatusCode();
    return {};
}

SaveFileKind KindOfName(const std::string& file)
{
    if (file == CSaveData::kGlobalFileName) {
        return SaveFileKind::Global;
    }
    return file == CSaveData::kSystemFileName ? SaveFileKind::System : SaveFileKind::Slot;
}

}  // namespace

// The protocol: "info" gives the server copy's time; the newer side's file then goes down or up.
// The local file is addressed inside the save folder (never by entering it). A download is held
// in memory (no save is larger than the body limit) and replaces the file only when it is a whole
// save of the kind the name holds, so an error page or a cut answer never costs the player a save.
std::string CSaveData::SyncWithServer(const std::string& file, const std::string& server, const std::string& appname,
                                      const std::string& id, const std::string& pass)
{
    WriteDeferred();
    const SyncClock clock{std::chrono::steady_clock::now() + std::chrono::milliseconds(m_syncDeadline)};
    const Encoding encoding = m_engine->GetEncoding();
    // The messages in the engine's encoding; the server's own come as it sent them.
    auto in = [&](std::string text) { return text.empty() ? text : m_engine->ToEngineEncoding(text); };
    const std::string fileName = CFileName(file, '\\', encoding).GetFileName();
    const std::string query = "&appname=" + UrlEncode(appname) + "&id=" + UrlEncode(id) + "&pass=" + UrlEncode(pass) +
                              "&filename=" + UrlEncode(fileName);

    Exchange info;
    if (std::string error =
            Run(server + "?mode=info" + query, nullptr, {}, CHttpSocket::kDefaultBodyLimit, encoding, clock, info);
        !error.empty()) {
        return in(error);
    }
    std::int64_t serverTime = 0;
    if (std::string error = ReadInfoReply(info.reply, serverTime); !error.empty()) {
        return error;
    }

    std::string path;
    if (SaveFolderPath(file, encoding, path)) {
        return in(kFileNotOpened);
    }
    const std::int64_t localTime = GetFileModifiedTime(path, nullptr, encoding);

    if (serverTime > localTime) {
        Exchange down;
        const std::int64_t largestSave =
            SaveFileHeader::kSize + SaveFileHeader::kMaxArchiveSize + (SaveFileHeader::kMaxArchiveSize >> 8);
        if (std::string error = Run(server + "?mode=down" + query, nullptr, {}, largestSave, encoding, clock, down);
            !error.empty()) {
            return in(error);
        }
        if (down.status != 200) {
            return in(kExchangeFailed);
        }
        return TakeDownload(file, path, down.reply ? *down.reply : std::string());
    }
    if (serverTime == localTime) {
        return {};
    }

    CSolvanePackFile source;
    if (source.Open(path)) {
        return in(kFileNotOpened);
    }
    const std::int32_t size = source.GetSize();
    auto bytes = std::make_shared<CMemory>(size > 0 ? size : 0);
    if (size > 0 && source.Read(bytes->GetData(), size) != size) {
        return in(kFileNotOpened);
    }
    const std::string disposition = "Content-Disposition: form-data; name=\"";
    const std::vector<std::shared_ptr<CMimeMultiPart>> parts = {
        std::make_shared<CMimeMultiPart>(disposition + "mode\"", "up"),
        std::make_shared<CMimeMultiPart>(disposition + "appname\"", appname),
        std::make_shared<CMimeMultiPart>(disposition + "id\"", id),
        std::make_shared<CMimeMultiPart>(disposition + "pass\"", pass),
        std::make_shared<CMimeMultiPart>(disposition + "filename\"", fileName),
        std::make_shared<CMimeMultiPart>(disposition + "filetime\"", std::to_string(localTime)),
        std::make_shared<CMimeMultiPart>(
            disposition + "file\"; filename=\"" + file + "\"\r\nContent-Type: application/octet-stream", bytes),
    };
    CBinaryStream stream;
    const std::string boundary = WriteMultipartBody(stream, parts);
    const std::shared_ptr<CMemory> all = stream.GetMemory();
    const std::string body(reinterpret_cast<const char*>(all->GetData()), static_cast<std::size_t>(all->GetSize()));
    Exchange up;
    if (std::string error = Run(server, &body, {{"Content-Type", "multipart/form-data; boundary=" + boundary}},
                                CHttpSocket::kDefaultBodyLimit, encoding, clock, up);
        !error.empty()) {
        return in(error);
    }
    std::vector<std::string> fields;
    SplitText(up.reply ? *up.reply : std::string(), fields, ",", encoding);
    if (fields.size() >= 2 && fields[0] == "NG") {
        return fields[1];
    }
    if (!fields.empty() && fields[0] == "OK") {
        return {};
    }
    return in(kBadUploadReply);
}

std::string CSaveData::ReadInfoReply(const std::optional<std::string>& body, std::int64_t& serverTime)
{
    std::vector<std::string> fields;
    SplitText(body ? *body : std::string(), fields, ",", m_engine->GetEncoding());
    if (fields.size() >= 2 && fields[0] == "NG") {
        return fields[1];
    }
    if (fields.size() < 2 || fields[0] != "OK") {
        return m_engine->ToEngineEncoding(kBadInfoReply);
    }
    serverTime = std::strtoll(fields[1].c_str(), nullptr, 10);
    return {};
}

std::string CSaveData::TakeDownload(const std::string& file, const std::string& path, const std::string& body)
{
    std::string reason;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    if (IsNotWholeSave(bytes, body.size(), KindOfName(file), reason)) {
        m_engine->Log(LogLevel::Error, "サーバから受け取った %s はセーブデータではないため置き換えませんでした。(%s)",
                      file.c_str(), m_engine->ToEngineEncoding(reason).c_str());
        return m_engine->ToEngineEncoding(kExchangeFailed);
    }
    if (ReplaceFileWhole(path, std::vector<std::uint8_t>(bytes, bytes + body.size()), m_engine->GetEncoding(),
                         reason)) {
        return m_engine->ToEngineEncoding(kExchangeFailed);
    }
    return {};
}

}  // namespace solvane
