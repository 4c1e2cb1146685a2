#include "save/CSaveData.h"

#include "base/CBinaryStream.h"
#include "base/CFileName.h"
#include "base/CHttpSocket.h"
#include "base/CMimeMultiPart.h"
#include "base/CSolvanePackFile.h"
#include "base/CUrl.h"
#include "base/FileFunctions.h"
#include "base/MultibyteText.h"
#include "platform/Clock.h"
#include "save/SaveFile.h"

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

// One request to the server, waited for; the error text, empty when a response came.
struct Exchange {
    std::optional<std::string> reply;
    std::int32_t status = 0;
    std::int32_t stage = 0;
};

std::string Run(const std::string& address, const std::string* body, const std::map<std::string, std::string>& headers,
                const std::string& download, Encoding encoding, Exchange& out)
{
    const CUrl url(address);
    CHttpSocket socket(url.GetHost(), url.GetEffectivePort());
    socket.SetEncoding(encoding);
    socket.SetSecure(url.IsSecure());
    socket.SetNonBlocking();
    socket.SetRequestHeaders(headers);
    if (!download.empty()) {
        socket.SetDownloadFile(download);
    }
    if (socket.Request(url.GetRequestPath(), body != nullptr ? body->data() : nullptr,
                       body != nullptr ? body->size() : 0)) {
        return kConnectFailed;
    }
    // Every step is bounded by the socket's time limit on waits without progress.
    std::int64_t length = 0;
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
        if (socket.GetPendingBytes() != 0) {
            platform::SleepMilliseconds(1);
        } else if (socket.IsIdle()) {
            socket.WaitForData(1);
        }
    }
    out.status = socket.GetStatusCode();
    return {};
}

}  // namespace

// The protocol: "info" gives the server copy's time; the newer side's file then goes down or up.
// The local file is addressed inside the save folder (never by entering it), and a download
// replaces it only when the server answered 200 with the whole file.
std::string CSaveData::SyncWithServer(const std::string& file, const std::string& server, const std::string& appname,
                                      const std::string& id, const std::string& pass)
{
    WriteDeferred();
    const Encoding encoding = m_engine->GetEncoding();
    // The messages in the engine's encoding; the server's own come as it sent them.
    auto in = [&](std::string text) { return text.empty() ? text : m_engine->ToEngineEncoding(text); };
    const std::string fileName = CFileName(file, '\\', encoding).GetFileName();
    const std::string query = "&appname=" + UrlEncode(appname) + "&id=" + UrlEncode(id) + "&pass=" + UrlEncode(pass) +
                              "&filename=" + UrlEncode(fileName);

    Exchange info;
    if (std::string error = Run(server + "?mode=info" + query, nullptr, {}, {}, encoding, info); !error.empty()) {
        return in(error);
    }
    std::vector<std::string> fields;
    SplitText(info.reply ? *info.reply : std::string(), fields, ",", encoding);
    if (fields.size() >= 2 && fields[0] == "NG") {
        return fields[1];
    }
    if (fields.size() < 2 || fields[0] != "OK") {
        return in(kBadInfoReply);
    }
    const std::int64_t serverTime = std::strtoll(fields[1].c_str(), nullptr, 10);

    std::string path;
    if (SaveFolderPath(file, encoding, path)) {
        return in(kFileNotOpened);
    }
    const std::int64_t localTime = GetFileModifiedTime(path, nullptr, encoding);

    if (serverTime > localTime) {
        const std::string temporary = path + ".unison";
        Exchange down;
        std::string error = Run(server + "?mode=down" + query, nullptr, {}, temporary, encoding, down);
        if (!error.empty() && down.stage == HttpStage::EmptyDownload && down.status == 200) {
            // An empty answer is an empty file.
            error = CreateFileWithFolders(temporary, nullptr, encoding) ? kExchangeFailed : "";
        }
        if (error.empty() && down.status != 200) {
            error = kExchangeFailed;
        }
        if (error.empty() && RenameFile(temporary, path, encoding)) {
            error = kExchangeFailed;
        }
        if (!error.empty()) {
            RemoveFile(temporary, encoding);
        }
        return in(error);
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
    if (std::string error =
            Run(server, &body, {{"Content-Type", "multipart/form-data; boundary=" + boundary}}, {}, encoding, up);
        !error.empty()) {
        return in(error);
    }
    fields.clear();
    SplitText(up.reply ? *up.reply : std::string(), fields, ",", encoding);
    if (fields.size() >= 2 && fields[0] == "NG") {
        return fields[1];
    }
    if (!fields.empty() && fields[0] == "OK") {
        return {};
    }
    return in(kBadUploadReply);
}

}  // namespace solvane
