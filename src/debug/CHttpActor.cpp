/*
 * Parses HTTP requests with a byte-driven state machine (Reset, Method, Path, Version, Headers,
 * Body) whose position and partial text are kept in members between receives, then calls OnGet or
 * OnPost and loops back for any further request in the same input. Size limits on lines, header
 * count, head length and body length go through Refuse, which halts parsing and queues a closing
 * error answer; protocol errors only Halt. ShouldClose reads two pieces of shared state:
 * m_closeWhenSent, set by a refusal, and m_awaitedSince, which each dispatch restarts. Responses
 * are built whole, with a Date header from a local UTC calendar conversion.
 */
#include "debug/CHttpActor.h"

#include "base/SystemFunctions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace solvane {

namespace {

// ASCII-only case mapping with no dependence on the C locale; bytes outside A-Z pass through
// unchanged.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Lower-cases a copy; header names go through it so lookups by lower-case name match any spelling
// the peer used.
std::string Lower(std::string text)
{
    for (char& c : text) {
        c = LowerAscii(c);
    }
    return text;
}

// A plain unsigned decimal number that fits 32 bits; false for anything else.
bool ReadDecimal(const std::string& text, std::uint32_t& value)
{
    // start never moves, so leading blanks make the text fail; header values arrive with leading
    // blanks already removed by EndHeaderLine, and trailing blanks are trimmed below.
    std::size_t start = 0;
    std::size_t end = text.size();
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    // An empty or all-blank value is no number.
    if (start == end) {
        return false;
    }
    std::uint64_t number = 0;
    for (std::size_t i = start; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Checked after every digit, so the 64-bit accumulator cannot overflow: "4294967295"
        // passes, "4294967296" fails on its last digit.
        if (number > 0xFFFFFFFFu) {
            return false;
        }
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

// Shared by every refusal of an oversized head: too long a line, too many header lines, too long a
// folded header or too long a head overall.
constexpr const char kHeadTooLarge[] = "431 Request Header Fields Too Large";

struct UtcTime {
    int year, month, day, weekday, hour, minute, second;
};

// The civil date of a Unix time in UTC (days counted from 1970-01-01, a Thursday).
UtcTime ToUtc(std::int64_t seconds)
{
    // Floor division for negative times: -1 second gives days -1 and rest 86399, i.e. 23:59:59 of
    // the previous day.
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    UtcTime utc{};
    // Day 0 is a Thursday, index 4 counting from Sunday: (0 + 11) % 7 = 4; adding 11 lifts
    // negative remainders (down to -6) back above zero.
    utc.weekday = static_cast<int>(((days % 7) + 11) % 7);
    utc.hour = static_cast<int>(rest / 3600);
    utc.minute = static_cast<int>(rest / 60 % 60);
    utc.second = static_cast<int>(rest % 60);
    // Eras of 400 years from 0000-03-01.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // Worked for time 0: z 719468, era 4, dayOfEra 135080, yearOfEra (135080 - 92 + 3 - 0) / 365 =
    // 369, then dayOfYear 306 counted from 1 March, shiftedMonth 10, day 1, month 1 and year 369 +
    // 1600 + 1 = 1970.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    utc.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    // Months are counted from March, so shifted months 10 and 11 are January and February of the
    // following civil year, which the year below adds.
    utc.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    utc.year = static_cast<int>(yearOfEra + era * 400 + (utc.month <= 2 ? 1 : 0));
    return utc;
}

}  // namespace

// The timeout clock starts at accept, before any byte has arrived.
CHttpActor::CHttpActor(platform::SocketHandle socket, std::string peerAddress)
    : CActor(socket, std::move(peerAddress)), m_awaitedSince(GetMilliseconds())
{
}

// A refused connection waits only for its answer to drain and ignores the timeout. Otherwise the
// time since the current request began to be awaited decides, and that start moves only when a
// request is dispatched, so a peer that sends slowly still times out.
bool CHttpActor::ShouldClose()
{
    if (m_closeWhenSent) {
        return !HasPendingOutput();
    }
    return GetMilliseconds() - m_awaitedSince >= kRequestTimeoutMilliseconds;
}

// Halts first so no further byte is parsed. The status text is also the body, and keepAlive false
// makes the answer carry Connection: close.
void CHttpActor::Refuse(const char* status)
{
    Halt();
    m_closeWhenSent = true;
    const std::size_t length = std::strlen(status);
    SendResponse(status, status, length, false);
}

bool CHttpActor::TakeHeadByte()
{
    // Counted before the byte is used: with kMaxHeadLength 32768, byte 32769 of one head is
    // refused. m_headLength is cleared only by Reset, so the count is per request.
    if (++m_headLength > kMaxHeadLength) {
        Refuse(kHeadTooLarge);
        return false;
    }
    return true;
}

bool CHttpActor::OnReceive(const char* bytes, std::int32_t length)
{
    // Zero or negative lengths are skipped; the return value is false in every case.
    if (length > 0) {
        ParseRequest(bytes, static_cast<std::size_t>(length));
    }
    return false;
}

// Clears all state tied to one request. m_halted, m_closeWhenSent and m_awaitedSince are left
// alone, so a halt or a refusal lasts for the rest of the connection.
void CHttpActor::Reset()
{
    m_body.clear();
    m_method.clear();
    m_isPost = false;
    m_path.clear();
    m_version.clear();
    m_crSeen = false;
    m_currentLine.clear();
    m_headerLines.clear();
    m_headers.clear();
    m_contentLength = 0;
    m_contentLengthRead = false;
    m_headLength = 0;
}

bool CHttpActor::TakeLineCharacter(char c, std::string& line)
{
    // A CR must be followed at once by LF, and anything else halts the parser; the LF is not
    // stored.
    if (m_crSeen) {
        if (c != '\n') {
            Halt();
            return false;
        }
        m_crSeen = false;
        return true;
    }
    // A lone LF without a CR does not end the line; it is kept as an ordinary character.
    if (c == '\r') {
        m_crSeen = true;
    } else if (line.size() >= kMaxLineLength) {
        Refuse(kHeadTooLarge);
    } else {
        line += c;
    }
    return false;
}

void CHttpActor::EndHeaderLine()
{
    // Moved out so m_currentLine starts empty for the next line.
    const std::string line = std::move(m_currentLine);
    m_currentLine.clear();
    if (!line.empty()) {
        // A line beginning with a blank continues the previous header: its leading blanks are
        // dropped and the rest is appended, and a continuation of only blanks adds nothing. With
        // no previous header it is stored as a line of its own.
        if ((line[0] == ' ' || line[0] == '\t') && !m_headerLines.empty()) {
            const std::size_t text = line.find_first_not_of(" \t");
            if (text != std::string::npos) {
                // The folded header is held to the same cap as a single line.
                if (m_headerLines.back().size() + line.size() - text > kMaxLineLength) {
                    Refuse(kHeadTooLarge);
                    return;
                }
                m_headerLines.back() += line.substr(text);
            }
        } else if (m_headerLines.size() >= kMaxHeaderLines) {
            Refuse(kHeadTooLarge);
        } else {
            m_headerLines.push_back(line);
        }
        return;
    }
    // The empty line ends the head. Each stored line is split at its first colon, its name is
    // lower-cased, and its value runs from the first non-blank after the colon to the end of the
    // line. A line without a colon becomes a name with an empty value, and a repeated name keeps
    // its last value.
    for (const std::string& header : m_headerLines) {
        const std::size_t colon = header.find(':');
        std::string value;
        if (colon != std::string::npos) {
            const std::size_t text = header.find_first_not_of(" \t", colon + 1);
            value = text == std::string::npos ? std::string() : header.substr(text);
        }
        m_headers[Lower(header.substr(0, colon))] = value;
    }
    // GET requests enter Body as well; the Body case in ParseRequest dispatches them without
    // reading a body.
    m_parseState = HttpParseState::Body;
}

void CHttpActor::DispatchPost()
{
    // Adds the terminating zero promised to OnPost; the reserve in ParseRequest left room for it,
    // and the length passed leaves it out.
    m_body.push_back('\0');
    const std::string path = m_path;
    std::vector<char> body;
    body.swap(m_body);
    // Parser state and timeout restart before the callback, so once OnPost returns, the loop
    // treats the remaining bytes as a new request.
    m_parseState = HttpParseState::Reset;
    m_awaitedSince = GetMilliseconds();
    OnPost(path, body.data(), body.size() - 1);
}

void CHttpActor::ParseRequest(const char* bytes, std::size_t length)
{
    // Bytes after a zero byte are not looked at.
    length = strnlen(bytes, length);
    // at is the next unread byte of this piece; everything else about the request lives in members
    // across calls.
    std::size_t at = 0;
    // Reset and Body are handled without using a byte and repeat through continue; the other
    // states fall through and take exactly one byte each.
    while (!m_halted) {
        switch (m_parseState) {
        case HttpParseState::Reset:
            Reset();
            m_parseState = HttpParseState::Method;
            continue;
        case HttpParseState::Body:
            if (!m_isPost) {
                m_parseState = HttpParseState::Reset;
                m_awaitedSince = GetMilliseconds();
                // A GET has no body, so any bytes after its head belong to the next request.
                OnGet(m_path);
                continue;
            }
            if (!m_contentLengthRead) {
                const auto header = m_headers.find("content-length");
                // Without a length, or with one that is no plain number, the body cannot be
                // told from the next request.
                if (header == m_headers.end() || !ReadDecimal(header->second, m_contentLength)) {
                    Halt();
                    continue;
                }
                m_contentLengthRead = true;
                // Checked once the length is known: Content-Length 1048577 exceeds kMaxBodyLength
                // 1048576 and is answered 413.
                if (m_contentLength > kMaxBodyLength) {
                    Refuse("413 Payload Too Large");
                    continue;
                }
                m_body.reserve(m_contentLength + 1);
            }
            if (m_body.size() < m_contentLength) {
                // Worked: with Content-Length 5 and 3 body bytes in this piece, take is 3, the
                // body is still short and the call returns. A next piece of 4 bytes gives take 2
                // and a dispatch, and its last 2 bytes begin the next request's method.
                const std::size_t take = std::min(length - at, m_contentLength - m_body.size());
                m_body.insert(m_body.end(), bytes + at, bytes + at + take);
                at += take;
            }
            if (m_body.size() < m_contentLength) {
                return;
            }
            DispatchPost();
            continue;
        default: break;
        }
        // Body bytes never reach this point, so only head bytes count toward kMaxHeadLength.
        if (at >= length) {
            return;
        }
        const char c = bytes[at++];
        if (!TakeHeadByte()) {
            return;
        }
        switch (m_parseState) {
        case HttpParseState::Method:
            if (c != ' ') {
                if (m_method.size() >= kMaxLineLength) {
                    Refuse(kHeadTooLarge);
                }
                m_method += c;
                break;
            }
            // The method is matched without regard to case by upper-casing it at its ending space,
            // so "get" passes as GET; any other method halts.
            for (char& letter : m_method) {
                letter = UpperAscii(letter);
            }
            if (m_method == "GET" || m_method == "POST") {
                m_isPost = m_method == "POST";
                m_parseState = HttpParseState::Path;
            } else {
                Halt();
            }
            break;
        case HttpParseState::Path:
            // The path is every byte up to the next space, kept as received with no decoding.
            if (c == ' ') {
                m_parseState = HttpParseState::Version;
            } else if (m_path.size() >= kMaxLineLength) {
                Refuse(kHeadTooLarge);
            } else {
                m_path += c;
            }
            break;
        case HttpParseState::Version:
            // The version is the rest of the request line; it is stored but never checked.
            if (TakeLineCharacter(c, m_version)) {
                m_parseState = HttpParseState::Headers;
            }
            break;
        case HttpParseState::Headers:
            if (TakeLineCharacter(c, m_currentLine)) {
                EndHeaderLine();
            }
            break;
        default: break;
        }
    }
}

const std::string& CHttpActor::GetHeader(const std::string& lowerCaseName) const
{
    // Static so the reference returned for a missing header stays valid after the call.
    static const std::string none;
    const auto found = m_headers.find(lowerCaseName);
    return found == m_headers.end() ? none : found->second;
}

void CHttpActor::SendOk(const char* body, std::size_t length)
{
    SendResponse("200 OK", body, length, true);
}

void CHttpActor::SendResponse(const std::string& status, const char* body, std::size_t length, bool keepAlive)
{
    SendResponseWithHeaders(status, body, length, keepAlive, HeaderMap());
}

void CHttpActor::SendResponseWithHeaders(const std::string& status, const char* body, std::size_t length,
                                         bool keepAlive, const HeaderMap& headers)
{
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string headerText;
    // The caller's headers go out as given. A Content-Type among them, spelled in any case,
    // replaces the default text/html.
    bool typed = false;
    for (const auto& [name, value] : headers) {
        headerText += name + ": " + value + "\r\n";
        typed = typed || Lower(name) == "content-type";
    }
    if (!typed) {
        headerText += "Content-Type: text/html\r\n";
    }
    const UtcTime utc = ToUtc(GetUnixTime());
    char date[64];
    std::snprintf(date, sizeof date, "%s, %02d %s %d %d:%02d:%02d GMT", kWeekdays[utc.weekday], utc.day,
                  kMonths[utc.month - 1], utc.year, utc.hour, utc.minute, utc.second);
    // Content-Length always comes from length, and the head ends with an empty line before the
    // body.
    const std::string head = "HTTP/1.1 " + status + "\r\nDate: " + date +
                             "\r\nConnection: " + (keepAlive ? "Keep-Alive" : "close") +
                             "\r\nContent-Length: " + std::to_string(length) + "\r\n" + headerText + "\r\n";
    std::vector<char> message(head.begin(), head.end());
    message.insert(message.end(), body, body + length);
    // Head and body are queued together as a single message.
    QueueMessage(std::move(message));
}

}  // namespace solvane
