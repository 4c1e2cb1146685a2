/*
 * Runs one HTTP GET or POST for a script block on a non-blocking socket and reports the outcome
 * through the block's variables. Start copies the block, opens the socket from its url, and
 * collects numbered headers; for a POST it also collects numbered form values and files. Poll,
 * called repeatedly, sends queued bytes and then receives until the response is complete. Finish
 * writes the status or a negative failure code, plus the text, into the variables the block names
 * and runs the block as an event. Start sets m_socket, and Fail and Poll reset it before calling
 * Finish.
 */
#include "engine/CSolvaneHttp.h"

#include "base/CBinaryStream.h"
#include "base/CFileName.h"
#include "base/CHttpSocket.h"
#include "base/CMimeMultiPart.h"
#include "base/CSolvanePackFile.h"
#include "base/CUrl.h"
#include "engine/CSolvane.h"
#include "engine/CSolvaneVariables.h"

#include <cstdio>
#include <map>
#include <vector>

namespace solvane {
namespace {

constexpr const char* kStartFailed = "ドメインが見つからないか、不正なURLです";
constexpr const char* kSendFailed = "サーバとの通信に失敗しました";
constexpr const char* kReceiveFailed = "サーバからの受信に失敗しました";

std::string Numbered(const char* key, int n)
{
    // Builds a numbered parameter name; for example, ("key", 2) gives "key2".
    return key + std::to_string(n);
}

}  // namespace

CSolvaneHttp::CSolvaneHttp(CSolvane* engine) : m_engine(engine)
{
}

CSolvaneHttp::~CSolvaneHttp() = default;

void CSolvaneHttp::Cancel()
{
    m_socket.reset();
}

void CSolvaneHttp::Fail(std::int32_t code, const char* message)
{
    char text[1024];
    // The socket's error stage and socket error are appended in parentheses, cut at 1023
    // characters; this needs a socket, which is why it runs before the reset.
    std::snprintf(text, sizeof text, "%s (%d,%d)", message, m_socket->GetErrorStage(), m_socket->GetSocketError());
    // The socket is dropped before Finish, so the event sees no running request.
    m_socket.reset();
    Finish(code, m_engine->ToEngineEncoding(text));
}

bool CSolvaneHttp::Start(const CScriptBlock& block)
{
    // A second start while a request runs is ignored, and the running request keeps its own block.
    if (m_socket) {
        return true;
    }
    m_block = block;
    const CUrl url(block.Get("url"));
    m_socket = std::make_shared<CHttpSocket>(url.GetHost(), url.GetEffectivePort());
    m_socket->SetEncoding(m_engine->GetEncoding());
    m_socket->SetSecure(url.IsSecure());
    m_socket->SetNonBlocking();
    // 0 keeps the socket's default timeout.
    if (m_timeout != 0) {
        m_socket->SetTimeout(m_timeout);
    }

    std::map<std::string, std::string> headers;
    // Headers are read from index 0 until the first index that lacks its key or its value. With
    // header_key0, header_value0 and only header_key1, one header is sent. A repeated key keeps
    // its last value.
    for (int n = 0; block.Has(Numbered("header_key", n)) && block.Has(Numbered("header_value", n)); ++n) {
        headers[block.Get(Numbered("header_key", n))] = block.Get(Numbered("header_value", n));
    }
    if (block.Has("filename")) {
        m_socket->SetDownloadFile(block.Get("filename"));
    }

    if (block.name == "httpget") {
        m_socket->SetRequestHeaders(headers);
        // Get and Request return non-zero on failure; a failed start is reported at once through
        // Fail, and Start still returns false.
        if (m_socket->Get(url.GetRequestPath())) {
            Fail(HttpResultCode::StartFailed, kStartFailed);
        }
        return false;
    }

    std::string form;
    std::vector<std::shared_ptr<CMimeMultiPart>> parts;
    bool withFile = false;
    // Fields run from key0 until the first missing keyN. Each value goes both into the url-encoded
    // form and into a multipart part: key0=a, value0=1, key1=b, value1=2 gives "a=1&b=2". A key
    // with neither a value nor a file is reported and skipped.
    for (int n = 0; block.Has(Numbered("key", n)); ++n) {
        const std::string key = Numbered("key", n);
        const std::string value = Numbered("value", n);
        const std::string file = Numbered("file", n);
        const std::string disposition = "Content-Disposition: form-data; name=\"" + block.Get(key) + "\"";
        if (block.Has(value)) {
            if (!form.empty()) {
                form += "&";
            }
            form += block.Get(key) + "=" + block.Get(value);
            parts.push_back(std::make_shared<CMimeMultiPart>(disposition, block.Get(value)));
        } else if (block.Has(file)) {
            CSolvanePackFile source;
            // A file that cannot be opened, or cannot be read in full, is reported and left out of
            // the request.
            if (source.Open(block.Get(file))) {
                m_engine->ScriptError(LogLevel::Error, block, "%sパラメータで指定されたファイルが見つかりません。",
                                      file.c_str());
                continue;
            }
            const std::int32_t size = source.GetSize();
            // A negative size is treated as an empty file.
            auto memory = std::make_shared<CMemory>(size > 0 ? size : 0);
            if (size > 0 && source.Read(memory->GetData(), size) != size) {
                m_engine->ScriptError(LogLevel::Error, block, "%sパラメータで指定されたファイルが見つかりません。",
                                      file.c_str());
                continue;
            }
            // The name after the last '\' (a '/' does not split it).
            const CFileName name(block.Get(file), '\\', m_engine->GetEncoding());
            parts.push_back(
                std::make_shared<CMimeMultiPart>(disposition + "; filename=\"" + name.GetFileName() + "\"", memory));
            withFile = true;
        } else {
            m_engine->ScriptError(LogLevel::Error, block,
                                  "%sパラメータに対応する %sパラメータまたは %sパラメータがありません。", key.c_str(),
                                  value.c_str(), file.c_str());
        }
    }
    bool failed = false;
    // Without a file, the url-encoded form is sent. With one, all parts go into a multipart body
    // under the boundary that WriteMultipartBody returns, and the form string is not used.
    if (!withFile) {
        headers["Content-Type"] = "application/x-www-form-urlencoded";
        m_socket->SetRequestHeaders(headers);
        failed = m_socket->Request(url.GetRequestPath(), form.data(), form.size());
    } else {
        CBinaryStream stream;
        const std::string boundary = WriteMultipartBody(stream, parts);
        headers["Content-Type"] = "multipart/form-data; boundary=" + boundary;
        m_socket->SetRequestHeaders(headers);
        const std::shared_ptr<CMemory> body = stream.GetMemory();
        // An empty body still passes a valid pointer, with size 0.
        static const char kNothing = 0;
        failed = m_socket->Request(url.GetRequestPath(), body ? static_cast<const void*>(body->GetData()) : &kNothing,
                                   body ? static_cast<std::size_t>(body->GetSize()) : 0);
    }
    if (failed) {
        Fail(HttpResultCode::StartFailed, kStartFailed);
    }
    return false;
}

// Cancel first, then: no request (finished or never started) returns to the previous state;
// queued bytes are sent; else the response advances, and a complete one is the result.
void CSolvaneHttp::Poll()
{
    // A non-zero s.http.cancel drops the request and returns to the previous state without calling
    // Finish, so no result is stored and no event runs.
    if (m_engine->GetVariables().GetInt("s.http.cancel") != 0) {
        m_socket.reset();
        m_engine->RestoreState();
        return;
    }
    if (!m_socket) {
        m_engine->RestoreState();
        return;
    }
    // Each Poll either flushes queued request bytes or receives, never both.
    if (m_socket->GetPendingBytes() != 0) {
        if (m_socket->Flush()) {
            Fail(HttpResultCode::SendFailed, kSendFailed);
        }
        return;
    }
    std::optional<std::string> body;
    std::int64_t length = 0;
    if (m_socket->Receive(body, length)) {
        Fail(HttpResultCode::ReceiveFailed, kReceiveFailed);
        return;
    }
    if (m_socket->IsComplete()) {
        const std::int32_t status = m_socket->GetStatusCode();
        // The socket is reset before Finish, and a missing body gives empty text.
        m_socket.reset();
        std::string text = body ? *body : std::string();
        // The text ends at its first NUL byte.
        text.resize(std::string_view(text.c_str()).size());
        // Example: a body of "ab", a NUL byte, then "cd" is stored as "ab".
        Finish(status, text);
    }
}

// A body read into a variable is a value like any other: the client's limit keeps it in range.
static_assert(CHttpSocket::kDefaultBodyLimit <= static_cast<std::int64_t>(CSolvaneVariables::kMaxValueBytes));

void CSolvaneHttp::Finish(std::int32_t code, const std::string& text)
{
    CSolvaneVariables& variables = m_engine->GetVariables();
    // The variable names come from the block copied in Start, and that same block runs as the
    // event.
    variables.SetInt(m_block.Get("varname_code"), code);
    variables.SetString(m_block.Get("varname_data"), text);
    m_engine->RunEvent(m_block);
}

}  // namespace solvane
