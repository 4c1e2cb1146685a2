#pragma once

#include "base/CClientSocket.h"
#include "base/Encoding.h"
#include "base/FileFunctions.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace solvane {

// Failure places of the HTTP layer (socket error 0), beside the socket's own.
namespace HttpStage {
constexpr std::int32_t HeaderRefused = 143;  // a header name or value, the path or the host holds CR or LF
constexpr std::int32_t PeerClosed = 165;  // the connection ended before the response was complete
constexpr std::int32_t TooManyRedirects = 177;
constexpr std::int32_t StatusLine = 235;
constexpr std::int32_t HeaderTooLarge = 236;
constexpr std::int32_t HeaderName = 255;
constexpr std::int32_t HeaderLine = 269;
constexpr std::int32_t TransferEncoding = 323;
constexpr std::int32_t NoLength = 333;
constexpr std::int32_t ContentLength = 337;  // content-length is not a decimal number
constexpr std::int32_t BodyPartlyStored = 353;
constexpr std::int32_t BodyNotStored = 368;
constexpr std::int32_t BodyTooLarge = 381;  // a body beyond its size limit, or a download filling the disk
constexpr std::int32_t ChunkSize = 425;  // a chunk-size line without a hexadecimal number
constexpr std::int32_t ChunkPartlyStored = 426;
constexpr std::int32_t ChunkNotStored = 441;
constexpr std::int32_t EmptyDownload = 522;
constexpr std::int32_t DownloadNotPlaced = 523;  // the finished file could not replace the target
}  // namespace HttpStage

// HttpResponseState: where the response parser stands.
namespace HttpResponseState {
constexpr std::int32_t Idle = 0;
constexpr std::int32_t Headers = 1;
constexpr std::int32_t LengthBody = 2;
constexpr std::int32_t ChunkSizeLine = 3;
constexpr std::int32_t ChunkData = 4;
constexpr std::int32_t ChunkEnd = 5;
constexpr std::int32_t Complete = 6;
}  // namespace HttpResponseState

// An HTTP/1.1 client connection: writes requests and parses responses a step per call, delivering
// the body in memory or into a file. Several requests may follow one another on one connection.
class CHttpSocket : public CClientSocket {
public:
    static constexpr std::int64_t kDefaultBodyLimit = 64 << 20;
    // Lengths and sizes of HTTP bodies are int32 for the scripts: a download ends there.
    static constexpr std::int64_t kDefaultDownloadLimit = 0x7fffffff;
    // A download stops before it would leave less than this free on the target's file system.
    static constexpr std::int64_t kFreeSpaceReserve = std::int64_t{256} << 20;
    static constexpr int kMaximumRedirects = 10;

    // Port 0 becomes 80.
    CHttpSocket(std::string host, std::uint16_t port);
    ~CHttpSocket() override;

    Encoding GetEncoding() const { return m_encoding; }
    void SetEncoding(Encoding encoding) { m_encoding = encoding; }

    // Writes a request for the path and starts sending it; a body (also an empty one) makes a POST.
    // True on failure.
    bool Request(const std::string& path, const void* body, std::size_t length);
    bool Get(const std::string& path) { return Request(path, nullptr, 0); }
    // Advances the parser with what has arrived; true on failure. When a response completes, a body
    // in memory goes to body (length its size); a download's file is in place, length holds its
    // size and the download path is emptied. IsComplete tells that the last call completed one.
    bool Receive(std::optional<std::string>& body, std::int64_t& length);
    bool IsComplete() const { return m_complete; }
    // The last Receive found no new bytes on the connection.
    bool IsIdle() const { return m_idle; }
    // Hands the parser bytes as if they had arrived on the connection (when it NeedsBytes), then
    // parses like Receive; ParseMore goes on with bytes still unparsed. For tools that drive the
    // parser without a connection.
    bool Deliver(const char* bytes, std::size_t n, std::optional<std::string>& body, std::int64_t& length);
    bool ParseMore(std::optional<std::string>& body, std::int64_t& length) { return Parse(body, length); }
    bool NeedsBytes() const { return m_needsReceive; }
    // Request, then send and receive, waiting, until the response is complete; true on failure.
    bool RequestAndWait(const std::string& path, const void* body, std::size_t length, std::optional<std::string>& out,
                        std::int64_t& outLength);

    std::int32_t GetStatusCode() const { return m_statusCode; }
    std::map<std::string, std::string> GetResponseHeaders() const { return m_responseHeaders; }
    void SetRequestHeaders(std::map<std::string, std::string> headers) { m_requestHeaders = std::move(headers); }
    void SetUserAgent(std::string userAgent) { m_userAgent = std::move(userAgent); }
    // The body goes into this file (folders created); it replaces the file only once complete.
    void SetDownloadFile(std::string path) { m_downloadPath = std::move(path); }
    const std::string& GetDownloadFile() const { return m_downloadPath; }
    // The largest body kept in memory; larger ones fail.
    void SetBodyLimit(std::int64_t bytes) { m_bodyLimit = bytes; }
    // The largest download; larger ones fail, as do downloads that would leave the target's file
    // system with less than kFreeSpaceReserve free. A failed download leaves no partial file.
    void SetDownloadLimit(std::int64_t bytes) { m_downloadLimit = bytes; }

    // Bytes a failed or unfinished download writes to before it is put in place.
    static std::string TemporaryDownloadPath(const std::string& path) { return path + ".part"; }

private:
    bool RequestText(const std::string& path, const void* body, std::size_t length);
    bool Parse(std::optional<std::string>& body, std::int64_t& length);
    // Header block found: status line, headers, redirect or the body kind. True on failure.
    bool ParseHeaders(bool& redirected);
    bool Redirect(const std::string& location);
    bool AppendBody(const char* bytes, std::size_t n);
    // Free bytes beyond the reserve on the download's file system; -1 when the system cannot tell.
    std::int64_t DiskRoomForDownload() const;
    // Whether n more bytes would take a download past its size limit or into the disk's reserve.
    bool DownloadOverLimit(std::int64_t n);
    bool Finish(std::optional<std::string>& body, std::int64_t& length);
    void Reset(int keep);
    bool Fail(std::int32_t stage);
    // The unparsed bytes of the newest chunk.
    const char* Data() const;
    void Consume(std::size_t n);

    Encoding m_encoding;
    std::map<std::string, std::string> m_requestHeaders;
    std::string m_userAgent = "CHttpSocket/1.0 (Windows) Solvane Framework";
    bool m_isPost = false;
    std::int32_t m_state = HttpResponseState::Idle;
    bool m_needsReceive = true;
    std::size_t m_dataOffset = 0;
    std::size_t m_dataLength = 0;
    std::deque<std::vector<char>> m_chunks;
    std::string m_headerText;
    std::int32_t m_terminatorState = 4;
    std::int32_t m_statusCode = 0;
    std::map<std::string, std::string> m_responseHeaders;
    std::int64_t m_contentLength = 0;
    std::int64_t m_received = 0;
    std::int64_t m_chunkSize = 0;
    std::string m_chunkSizeLine;
    std::string m_downloadPath;
    std::vector<std::pair<const char*, std::size_t>> m_bodyParts;
    std::int64_t m_bodyBytes = 0;
    FileStream m_downloadFile;
    std::int64_t m_downloadBytes = 0;
    std::int64_t m_bodyLimit = kDefaultBodyLimit;
    std::int64_t m_downloadLimit = kDefaultDownloadLimit;
    std::int64_t m_diskBudget = 0;  // bytes the download may still write before the disk is asked again
    std::string m_requestPath;
    int m_redirects = 0;
    bool m_complete = false;
    bool m_idle = false;  // the last receive found nothing yet
};

}  // namespace solvane
