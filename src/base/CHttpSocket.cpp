/*
 * Turns requests into HTTP/1.1 text and parses the answers with a state machine that advances over
 * whatever bytes have arrived. Receive (from the socket) and Deliver (from a caller) append
 * received blocks to m_chunks, and Data and Consume walk the unparsed rest of the newest block.
 * Parse moves m_state from Headers through a length-delimited body, or through chunk size lines,
 * data and ends, to Complete, where Finish hands the body over. Bodies gather in memory as
 * pointers into the kept blocks, or stream into a ".part" file that Finish renames onto the
 * download path. Every failure goes through Fail, which records the stage and resets the parser; a
 * redirect sends a new request on the retargeted socket.
 */
#include "base/CHttpSocket.h"

#include "base/CUrl.h"
#include "base/MultibyteText.h"
#include "platform/Clock.h"
#include "platform/DiskSpace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace solvane {
namespace {

// Header text that grows past this without its blank line fails; the check runs after a whole
// block is scanned, so the text may exceed it by up to one block.
constexpr std::size_t kHeaderLimit = 64 * 1024;
// Bound on an unfinished chunk-size line, chunk extensions included.
constexpr std::size_t kChunkLineLimit = 1024;
// The disk is asked again after this much of a download, since others write on it too.
constexpr std::int64_t kDiskRecheckBytes = std::int64_t{64} << 20;

bool HoldsLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// -1 marks a character that is not a hexadecimal digit, which ends the chunk size.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A content-length value: decimal digits with optional blanks around them; false otherwise.
bool ParseDecimal(const std::string& text, std::int64_t& out)
{
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    std::size_t end = text.size();
    while (end > pos && IsBlank(text[end - 1]))
        --end;
    // At most 15 digits keeps the value below 10^15, so the loop below cannot overflow int64; an
    // all-blank value is refused.
    if (pos == end || end - pos > 15) {
        return false;
    }
    out = 0;
    for (; pos < end; ++pos) {
        if (text[pos] < '0' || text[pos] > '9') {
            return false;
        }
        out = out * 10 + (text[pos] - '0');
    }
    return true;
}

}  // namespace

CHttpSocket::CHttpSocket(std::string host, std::uint16_t port)
    : CClientSocket(std::move(host), port == 0 ? 80 : port), m_encoding(SystemEncoding)
{
}

CHttpSocket::~CHttpSocket()
{
    // Resetting drops the blocks and deletes the ".part" file of a download left unfinished.
    Reset(0);
}

const char* CHttpSocket::Data() const
{
    // Needs at least one block in m_chunks; every parse step reads the newest one.
    return m_chunks.back().data() + m_dataOffset;
}

void CHttpSocket::Consume(std::size_t n)
{
    // Once the newest block is used up, the next Receive reads the socket instead of parsing
    // leftovers.
    m_dataOffset += n;
    m_dataLength -= n;
    if (m_dataLength == 0) {
        m_needsReceive = true;
    }
}

bool CHttpSocket::Fail(std::int32_t stage)
{
    // Error code 0 marks an HTTP-layer stage rather than a socket error; the reset discards the
    // partial response and any ".part" file.
    SetError(stage, 0);
    Reset(0);
    return true;
}

void CHttpSocket::Reset(int keep)
{
    // keep is both the number of newest blocks kept and the state set below: Reset(0) leaves Idle
    // with nothing buffered, Reset(1) after a completed response keeps the newest block and lands
    // in Headers, so bytes of a following response already received are parsed next.
    while (m_chunks.size() > static_cast<std::size_t>(keep)) {
        m_chunks.pop_front();
    }
    // Finish takes its stream out of m_downloadFile before calling Reset, so this runs only for
    // downloads that did not complete.
    if (m_downloadFile) {
        m_downloadFile.reset();
        RemoveFile(TemporaryDownloadPath(m_downloadPath), m_encoding);
    }
    m_downloadBytes = 0;
    m_diskBudget = 0;
    m_state = keep;
    m_headerText.clear();
    m_responseHeaders.clear();
    m_chunkSizeLine.clear();
    m_bodyParts.clear();
    m_bodyBytes = 0;
    m_contentLength = 0;
    m_received = 0;
    m_chunkSize = 0;
    m_terminatorState = 4;
    // With a block kept, its offset and remaining length stay so its leftover bytes are still
    // parsed.
    if (keep == 0 || m_chunks.empty()) {
        m_needsReceive = true;
        m_dataOffset = 0;
        m_dataLength = 0;
    }
}

bool CHttpSocket::Request(const std::string& path, const void* body, std::size_t length)
{
    // Only a caller's request restarts the redirect count; Redirect calls RequestText directly, so
    // the count spans a whole chain.
    m_redirects = 0;
    return RequestText(path, body, length);
}

bool CHttpSocket::RequestText(const std::string& path, const void* body, std::size_t length)
{
    m_complete = false;
    // Line breaks would let a script's text end a header and start another, or a second request.
    bool refused = HoldsLineBreak(path) || HoldsLineBreak(GetHost()) || HoldsLineBreak(m_userAgent);
    for (const auto& [name, value] : m_requestHeaders) {
        refused = refused || HoldsLineBreak(name) || HoldsLineBreak(value);
    }
    if (refused) {
        SetError(HttpStage::HeaderRefused, 0);
        return true;
    }
    // A path without a leading '/' gets one: "index.html" becomes "/index.html", an empty path
    // becomes "/".
    m_requestPath = path.empty() || path[0] != '/' ? "/" + path : path;
    // A host holding ':' (an IPv6 literal) is bracketed, as in "[::1]".
    const std::string host = GetHost().find(':') != std::string::npos ? "[" + GetHost() + "]" : GetHost();
    std::string text = (body != nullptr ? "POST " : "GET ") + m_requestPath + " HTTP/1.1\r\nHost: " + host +
                       "\r\nUser-Agent: " + m_userAgent + "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    if (body != nullptr) {
        // Content-Length is sent for any body, also an empty one as 0.
        text += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    // Extra headers follow the fixed ones in the map's sorted name order.
    for (const auto& [name, value] : m_requestHeaders) {
        text += name + ": " + value + "\r\n";
    }
    text += "\r\n";
    std::vector<char> buffer(text.begin(), text.end());
    if (body != nullptr && length > 0) {
        const char* bytes = static_cast<const char*>(body);
        buffer.insert(buffer.end(), bytes, bytes + length);
    }
    if (Send(std::move(buffer))) {
        return true;
    }
    // Set only once sending has started; ParseHeaders never follows a redirect answering a POST.
    m_isPost = body != nullptr;
    return false;
}

bool CHttpSocket::Receive(std::optional<std::string>& body, std::int64_t& length)
{
    m_complete = false;
    m_idle = false;
    // A new response starts from a clean parser; after Finish the state is Headers, not Idle, so
    // leftover bytes survive.
    if (m_state == HttpResponseState::Idle) {
        Reset(0);
        m_state = HttpResponseState::Headers;
    }
    if (m_needsReceive) {
        std::vector<char> buffer;
        std::int32_t n = 0;
        // A failed socket read clears the parser without recording an HTTP stage.
        if (CClientSocket::Receive(buffer, n)) {
            Reset(0);
            return true;
        }
        // m_idle lets RequestAndWait wait instead of spinning when the connection is open but
        // nothing came.
        m_idle = buffer.empty() && IsOpen();
        if (buffer.empty()) {
            // Nothing arrived yet: not a failure, the caller simply calls again.
            if (IsOpen()) {
                return false;
            }
            // The peer ended the connection before the response was whole: a cut body is no success.
            return Fail(HttpStage::PeerClosed);
        }
        // Blocks stay in m_chunks because in-memory bodies point into them until Finish joins
        // them.
        m_chunks.push_back(std::move(buffer));
        m_dataOffset = 0;
        m_dataLength = static_cast<std::size_t>(n);
        m_needsReceive = false;
    }
    return Parse(body, length);
}

bool CHttpSocket::Deliver(const char* bytes, std::size_t n, std::optional<std::string>& body, std::int64_t& length)
{
    m_complete = false;
    if (m_state == HttpResponseState::Idle) {
        Reset(0);
        m_state = HttpResponseState::Headers;
    }
    // Bytes offered while unparsed ones remain, or none at all, are not taken; parsing continues
    // with what is held.
    if (n == 0 || !m_needsReceive) {
        return Parse(body, length);
    }
    std::vector<char> buffer(bytes, bytes + n);
    // The added '\0' lies outside m_dataLength, so it is never parsed.
    buffer.push_back('\0');
    m_chunks.push_back(std::move(buffer));
    m_dataOffset = 0;
    m_dataLength = n;
    m_needsReceive = false;
    return Parse(body, length);
}

bool CHttpSocket::Parse(std::optional<std::string>& body, std::int64_t& length)
{
    for (;;) {
        switch (m_state) {
        case HttpResponseState::Headers: {
            // A header block starting afresh needs the whole terminator; a partial match carries
            // its count over between calls.
            if (m_headerText.empty()) {
                m_terminatorState = 4;
            }
            std::size_t i = 0;
            // m_terminatorState counts the bytes of "\r\n\r\n" still to see: '\r' takes 4 to 3,
            // '\n' 3 to 2, '\r' 2 to 1, '\n' 1 to 0; a stray '\r' returns to 3, anything else to
            // 4. The loop stops right after the blank line, so body bytes stay in the block.
            for (; i < m_dataLength && m_terminatorState != 0; ++i) {
                const char c = Data()[i];
                m_headerText += c;
                switch (m_terminatorState) {
                case 4: m_terminatorState = c == '\r' ? 3 : 4; break;
                case 3: m_terminatorState = c == '\n' ? 2 : (c == '\r' ? 3 : 4); break;
                case 2: m_terminatorState = c == '\r' ? 1 : 4; break;
                case 1: m_terminatorState = c == '\n' ? 0 : (c == '\r' ? 3 : 4); break;
                }
            }
            Consume(i);
            if (m_terminatorState != 0) {
                if (m_headerText.size() > kHeaderLimit) {
                    return Fail(HttpStage::HeaderTooLarge);
                }
                return false;
            }
            bool redirected = false;
            if (ParseHeaders(redirected)) {
                return true;
            }
            // A followed redirect already sent the next request and left the parser Idle; this
            // response ends here.
            if (redirected) {
                return false;
            }
            // With no bytes left the body waits for the next call; Complete (an empty body) goes
            // on to Finish now.
            if (m_state != HttpResponseState::Complete && m_dataLength == 0) {
                return false;
            }
            break;
        }
        case HttpResponseState::LengthBody:
        case HttpResponseState::ChunkData: {
            const bool chunk = m_state == HttpResponseState::ChunkData;
            // take is bounded by both the bytes held and what this body or chunk still lacks: 1000
            // held, content-length 600 and 400 received take 200 and leave 800 for what follows.
            const std::int64_t expected = chunk ? m_chunkSize : m_contentLength;
            const std::size_t take = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(m_dataLength), expected - m_received));
            if (take > 0) {
                // partly means the block also holds bytes past this body or chunk; it only chooses
                // the failure stage.
                const bool partly = take < m_dataLength;
                // In memory m_bodyBytes counts every chunk, so the limit applies to a chunked body
                // as a whole.
                if (m_downloadPath.empty() ? m_bodyBytes + static_cast<std::int64_t>(take) > m_bodyLimit
                                           : DownloadOverLimit(static_cast<std::int64_t>(take))) {
                    return Fail(HttpStage::BodyTooLarge);
                }
                if (AppendBody(Data(), take)) {
                    return Fail(chunk ? (partly ? HttpStage::ChunkPartlyStored : HttpStage::ChunkNotStored)
                                      : (partly ? HttpStage::BodyPartlyStored : HttpStage::BodyNotStored));
                }
                m_received += static_cast<std::int64_t>(take);
                Consume(take);
            }
            // The block ran out before the body or chunk did.
            if (m_received < expected) {
                m_needsReceive = true;
                return false;
            }
            if (chunk) {
                // The CRLF after a chunk's data is scanned with the two-step state: 2 waits for
                // '\r', 1 for '\n'.
                m_terminatorState = 2;
                m_state = HttpResponseState::ChunkEnd;
            } else {
                m_state = HttpResponseState::Complete;
            }
            break;
        }
        case HttpResponseState::ChunkSizeLine: {
            std::size_t i = 0;
            for (; i < m_dataLength && m_terminatorState != 0; ++i) {
                const char c = Data()[i];
                m_chunkSizeLine += c;
                // 2 waits for '\r', 1 for the '\n' after it (another '\r' stays at 1), 0 ends the
                // line; the line keeps its CRLF.
                m_terminatorState =
                    m_terminatorState == 2 ? (c == '\r' ? 1 : 2) : (c == '\n' ? 0 : (c == '\r' ? 1 : 2));
            }
            Consume(i);
            if (m_terminatorState != 0) {
                if (m_chunkSizeLine.size() > kChunkLineLimit) {
                    return Fail(HttpStage::ChunkSize);
                }
                return false;
            }
            // Hexadecimal digits up to the first other character, so chunk extensions are ignored.
            std::int64_t size = 0;
            std::size_t digits = 0;
            for (; digits < m_chunkSizeLine.size() && HexValue(m_chunkSizeLine[digits]) >= 0; ++digits) {
                size = size * 16 + HexValue(m_chunkSizeLine[digits]);
                // Checked per digit, so an overlong size fails before int64 can overflow and every
                // chunk stays within int32.
                if (size > 0x7fffffff) {
                    return Fail(HttpStage::ChunkSize);
                }
            }
            // A line starting with no hexadecimal digit, empty or ";ext", is refused.
            if (digits == 0) {
                return Fail(HttpStage::ChunkSize);
            }
            // A size of 0 passes through ChunkData taking nothing, then ChunkEnd reads the CRLF
            // closing "0\r\n\r\n" and completes.
            m_chunkSize = size;
            m_chunkSizeLine.clear();
            m_received = 0;
            m_state = HttpResponseState::ChunkData;
            break;
        }
        case HttpResponseState::ChunkEnd: {
            // Nothing to scan: read more before looking for the CRLF.
            if (m_dataLength == 0) {
                m_needsReceive = true;
                return false;
            }
            std::size_t i = 0;
            for (; i < m_dataLength && m_terminatorState != 0; ++i) {
                const char c = Data()[i];
                m_terminatorState =
                    m_terminatorState == 2 ? (c == '\r' ? 1 : 2) : (c == '\n' ? 0 : (c == '\r' ? 1 : 2));
            }
            Consume(i);
            if (m_terminatorState != 0) {
                return false;
            }
            // Only the zero-size last chunk completes; any other goes back for the next size line
            // with the CRLF state reset.
            if (m_chunkSize != 0) {
                m_received = 0;
                m_chunkSize = 0;
                m_terminatorState = 2;
                m_state = HttpResponseState::ChunkSizeLine;
                // One chunk per call: the next size line waits for the next call.
                return false;
            }
            m_state = HttpResponseState::Complete;
            break;
        }
        case HttpResponseState::Complete: return Finish(body, length);
        // Idle parses nothing; Receive and Deliver move it to Headers first.
        default: return false;
        }
    }
}

bool CHttpSocket::ParseHeaders(bool& redirected)
{
    redirected = false;
    const std::string& text = m_headerText;
    // The status code is the number after the first space: "HTTP/1.1 302 Found" gives 302; without
    // a space the earlier code stays.
    if (const std::size_t blank = FindCharacter(text, ' ', nullptr, Encoding::Utf8); blank < text.size()) {
        m_statusCode = std::atoi(text.c_str() + blank + 1);
    }
    std::size_t cr = text.find('\r');
    // The status line must end with CRLF; header lines start right after it.
    if (cr == std::string::npos || cr + 1 >= text.size() || text[cr + 1] != '\n') {
        return Fail(HttpStage::StatusLine);
    }
    std::string lastName;
    for (std::size_t pos = cr + 2; pos < text.size();) {
        cr = text.find('\r', pos);
        if (cr == std::string::npos) {
            break;
        }
        const std::string line = text.substr(pos, cr - pos);
        const bool lineEndsWell = cr + 1 < text.size() && text[cr + 1] == '\n';
        // A line starting with a blank continues the previous header: its blanks are dropped and
        // the rest is appended with no separator.
        if (!line.empty() && IsBlank(line[0]) && !lastName.empty()) {
            if (!lineEndsWell) {
                return Fail(HttpStage::HeaderLine);
            }
            std::size_t start = 0;
            while (start < line.size() && IsBlank(line[start]))
                ++start;
            m_responseHeaders[lastName] += line.substr(start);
            pos = cr + 2;
            continue;
        }
        const std::size_t colon = line.find(':');
        // The first line without ':' ends the headers; the empty line of the final CRLF pair is
        // such a line.
        if (colon == std::string::npos) {
            break;
        }
        // Names are lowered, so the lookups below use lowercase names.
        const std::string name = ToLowerMultibyte(line.substr(0, colon), Encoding::Utf8);
        if (name.empty()) {
            return Fail(HttpStage::HeaderName);
        }
        if (!lineEndsWell) {
            return Fail(HttpStage::HeaderLine);
        }
        std::size_t start = colon + 1;
        while (start < line.size() && IsBlank(line[start]))
            ++start;
        // A repeated name appends its value to the earlier one with no separator.
        m_responseHeaders[name] += line.substr(start);
        lastName = name;
        pos = cr + 2;
    }

    const int status = m_statusCode;
    const auto location = m_responseHeaders.find("location");
    // A redirect resolves against the request it answers; without one there is nothing to follow.
    if (!m_isPost && !m_requestPath.empty() && (status == 301 || status == 302 || status == 303 || status == 307) &&
        location != m_responseHeaders.end()) {
        // Only a GET answered with 301, 302, 303 or 307 and a Location is followed; before any
        // request m_requestPath is empty, so bytes fed through Deliver alone are not redirected.
        redirected = true;
        return Redirect(location->second);
    }

    // Content-Length wins over Transfer-Encoding when both are present; a length of 0 completes at
    // once.
    if (const auto it = m_responseHeaders.find("content-length"); it != m_responseHeaders.end()) {
        if (!ParseDecimal(it->second, m_contentLength)) {
            return Fail(HttpStage::ContentLength);
        }
        if (m_downloadPath.empty() ? m_contentLength > m_bodyLimit : m_contentLength > m_downloadLimit) {
            return Fail(HttpStage::BodyTooLarge);
        }
        // An announced download that cannot fit stops before its first byte.
        if (!m_downloadPath.empty()) {
            const std::int64_t room = DiskRoomForDownload();
            // A room of -1 (free space unknown) does not stop the download.
            if (room >= 0 && m_contentLength > room) {
                return Fail(HttpStage::BodyTooLarge);
            }
        }
        m_state = m_contentLength > 0 ? HttpResponseState::LengthBody : HttpResponseState::Complete;
    } else if (const auto te = m_responseHeaders.find("transfer-encoding"); te != m_responseHeaders.end()) {
        // Only the exact value "chunked" is taken; values are not lowered, so "Chunked" fails.
        if (te->second != "chunked") {
            return Fail(HttpStage::TransferEncoding);
        }
        m_state = HttpResponseState::ChunkSizeLine;
        m_terminatorState = 2;
    } else {
        // A body ended only by closing the connection is not read: one of the two headers is
        // required.
        return Fail(HttpStage::NoLength);
    }
    // Counts bytes of the body, or of the first chunk once its size line is read.
    m_received = 0;
    return false;
}

bool CHttpSocket::Redirect(const std::string& location)
{
    // The count starts at 0 in Request, so up to 10 redirects are followed and the 11th fails.
    if (++m_redirects > kMaximumRedirects) {
        return Fail(HttpStage::TooManyRedirects);
    }
    // A relative location resolves against the request that was answered.
    std::string target = location;
    const std::string scheme = IsSecure() ? "https://" : "http://";
    const std::string here = scheme + (GetHost().find(':') != std::string::npos ? "[" + GetHost() + "]" : GetHost()) +
                             ":" + std::to_string(GetPort());
    // A scheme-relative "//host/x" takes the current scheme: "http:" followed by "//host/x".
    if (location.rfind("//", 0) == 0) {
        target = scheme.substr(0, scheme.size() - 2) + location;
    } else if (location.find("://") == std::string::npos) {
        if (!location.empty() && location[0] == '/') {
            target = here + location;
        } else {
            // A relative location replaces the last segment of the request path with query and
            // fragment removed: "/a/b/c?x=1" and "d" give here + "/a/b/d".
            std::string folder = m_requestPath.substr(0, m_requestPath.find_first_of("?#"));
            folder = folder.substr(0, folder.rfind('/') + 1);
            target = here + folder + location;
        }
    }
    const CUrl url(target);
    const bool secure = url.IsSecure();
    const std::uint16_t port = url.GetEffectivePort();
    // Discards what remains of the redirect response and leaves the parser Idle for the new one
    // before the socket is retargeted.
    Reset(0);
    Retarget(url.GetHost(), port, secure);
    if (RequestText(url.GetRequestPath(), nullptr, 0)) {
        return true;
    }
    // The new request is pushed out before returning, polling every millisecond until nothing is
    // pending.
    while (GetPendingBytes() != 0) {
        platform::SleepMilliseconds(1);
        if (Flush()) {
            return true;
        }
    }
    return false;
}

std::int64_t CHttpSocket::DiskRoomForDownload() const
{
    // With 300 MiB free and the 256 MiB reserve the room is 44 MiB; below the reserve it is 0.
    const std::int64_t free = platform::FreeDiskSpace(ToOsPath(m_downloadPath, m_encoding));
    // A file system that cannot tell its free space is not held against the download.
    return free < 0 ? -1 : std::max<std::int64_t>(free - kFreeSpaceReserve, 0);
}

bool CHttpSocket::DownloadOverLimit(std::int64_t n)
{
    // The size limit is checked on every write, the disk only when the budget runs short.
    if (m_downloadBytes + n > m_downloadLimit) {
        return true;
    }
    if (n > m_diskBudget) {
        // What is written so far goes to the file system first, so that its answer counts it.
        if (m_downloadFile) {
            std::fflush(m_downloadFile.get());
        }
        const std::int64_t room = DiskRoomForDownload();
        // The disk is asked at most once per 64 MiB, or per write when one is larger: 100 MiB of
        // room and 16 KiB to write give a 64 MiB budget; 10 KiB of room gives 10 KiB and the write
        // fails.
        const std::int64_t step = std::max(n, kDiskRecheckBytes);
        m_diskBudget = room < 0 ? step : std::min(room, step);
        if (n > m_diskBudget) {
            return true;
        }
    }
    m_diskBudget -= n;
    return false;
}

bool CHttpSocket::AppendBody(const char* bytes, std::size_t n)
{
    // In memory the body is kept as pointers into m_chunks, joined only in Finish.
    if (m_downloadPath.empty()) {
        m_bodyParts.emplace_back(bytes, n);
        m_bodyBytes += static_cast<std::int64_t>(n);
        return false;
    }
    // The ".part" file and its folders are created at the first body byte, so a body with no bytes
    // never makes one.
    if (!m_downloadFile && CreateFileWithFolders(TemporaryDownloadPath(m_downloadPath), &m_downloadFile, m_encoding)) {
        return true;
    }
    if (std::fwrite(bytes, 1, n, m_downloadFile.get()) != n) {
        return true;
    }
    m_downloadBytes += static_cast<std::int64_t>(n);
    // Written bytes no longer need their blocks; the newest stays because it may still hold
    // unparsed bytes.
    while (m_chunks.size() > 1) {
        m_chunks.pop_front();
    }
    return false;
}

bool CHttpSocket::Finish(std::optional<std::string>& body, std::int64_t& length)
{
    if (!m_downloadPath.empty()) {
        // No body byte was written, so there is no file to put in place.
        if (!m_downloadFile) {
            return Fail(HttpStage::EmptyDownload);
        }
        // The stream leaves m_downloadFile before any Fail or Reset, so Reset never deletes a
        // placed file; a failed placement removes the ".part" file here instead.
        std::FILE* file = m_downloadFile.release();
        const bool written = std::fclose(file) == 0;
        const std::string temporary = TemporaryDownloadPath(m_downloadPath);
        if (!written || RenameFile(temporary, m_downloadPath, m_encoding)) {
            RemoveFile(temporary, m_encoding);
            return Fail(HttpStage::DownloadNotPlaced);
        }
        length = m_downloadBytes;
        // Clearing the path sends the next response to memory unless a download file is set again.
        m_downloadPath.clear();
    } else {
        std::string joined;
        // Reserving the counted total lets the join copy each part once.
        joined.reserve(static_cast<std::size_t>(m_bodyBytes));
        for (const auto& [bytes, n] : m_bodyParts) {
            joined.append(bytes, n);
        }
        length = static_cast<std::int64_t>(joined.size());
        body = std::move(joined);
    }
    // A server's "Connection: close" ends the connection once the body is handed over.
    if (const auto it = m_responseHeaders.find("connection");
        it != m_responseHeaders.end() && ToLowerMultibyte(it->second, Encoding::Utf8) == "close") {
        Close();
    }
    // Keeps the newest block, which may already hold the next response, and resumes in Headers.
    Reset(1);
    m_complete = true;
    return false;
}

bool CHttpSocket::RequestAndWait(const std::string& path, const void* body, std::size_t length,
                                 std::optional<std::string>& out, std::int64_t& outLength)
{
    // Sending finishes first, polled each millisecond, before any reading starts.
    if (Request(path, body, length)) {
        return true;
    }
    while (GetPendingBytes() != 0) {
        platform::SleepMilliseconds(1);
        if (Flush()) {
            return true;
        }
    }
    for (;;) {
        if (Receive(out, outLength)) {
            return true;
        }
        // A followed redirect returns false without completing; the loop then reads the new
        // response.
        if (m_complete) {
            return false;
        }
        // Wait only while nothing arrives, and wake as soon as something does.
        if (m_needsReceive && m_idle) {
            WaitForData(1);
        }
    }
}

}  // namespace solvane
