#pragma once

#include "base/CActor.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace solvane {

// Where the request parser stands; it keeps its place between receives.
enum class HttpParseState : std::int32_t {
    Reset = 0,
    Method = 1,
    Path = 2,
    Version = 3,
    Headers = 4,
    Body = 5,
};

// One HTTP/1.1 connection: parses requests as their bytes arrive (in any pieces, several in one
// piece) and hands each GET and POST to the subclass; answers are queued whole. A request it
// cannot read (another method, a bad line end, a POST without a length) stops the connection's
// parser without an answer.
class CHttpActor : public CActor {
public:
    using HeaderMap = std::map<std::string, std::string>;

    // Limits on what one request may hold: past them the request is answered "431" (a head) or
    // "413" (a body) and the connection is closed once the answer is out.
    static constexpr std::size_t kMaxLineLength = 8192;
    static constexpr std::size_t kMaxHeaderLines = 100;
    static constexpr std::size_t kMaxHeadLength = 32768;
    static constexpr std::uint32_t kMaxBodyLength = 1u << 20;
    // A connection that has not completed a request for this long is closed, so idle or dripping
    // peers cannot hold connections for ever.
    static constexpr std::uint32_t kRequestTimeoutMilliseconds = 30000;

    CHttpActor(platform::SocketHandle socket, std::string peerAddress);

    // Feeds the parser; the connection stays open.
    bool OnReceive(const char* bytes, std::int32_t length) override;
    // After a refused request once its answer is out, or when no whole request came in time.
    bool ShouldClose() override;

    // "200 OK", kept alive.
    virtual void SendOk(const char* body, std::size_t length);
    // Head and body as one message; without a content type the body is sent as text/html.
    virtual void SendResponseWithHeaders(const std::string& status, const char* body, std::size_t length,
                                         bool keepAlive, const HeaderMap& headers);
    virtual void SendResponse(const std::string& status, const char* body, std::size_t length, bool keepAlive);

    HttpParseState GetParseState() const { return m_parseState; }

protected:
    virtual void OnGet(const std::string& path) = 0;
    // The body is followed by a zero byte.
    virtual void OnPost(const std::string& path, const char* body, std::size_t length) = 0;

    // A header of the request being served (lower-case name); empty when absent.
    const std::string& GetHeader(const std::string& lowerCaseName) const;

private:
    void ParseRequest(const char* bytes, std::size_t length);
    void Reset();
    // Stops the parser for good on this connection.
    void Halt() { m_halted = true; }
    // Stops the parser, answers with the status and closes once the answer is out.
    void Refuse(const char* status);
    // Counts a byte of the request head against its limit; false (refused) past it.
    bool TakeHeadByte();
    // One character of a CR LF terminated line; true when the line ended.
    bool TakeLineCharacter(char c, std::string& line);
    void EndHeaderLine();
    void DispatchPost();

    HttpParseState m_parseState = HttpParseState::Reset;
    bool m_halted = false;
    std::string m_method;
    bool m_isPost = false;
    std::string m_path;
    std::string m_version;
    bool m_crSeen = false;
    std::string m_currentLine;
    std::vector<std::string> m_headerLines;
    HeaderMap m_headers;
    std::uint32_t m_contentLength = 0;
    bool m_contentLengthRead = false;
    std::vector<char> m_body;
    std::size_t m_headLength = 0;
    bool m_closeWhenSent = false;
    // When the request now being read began to be awaited (accept or the last dispatch).
    std::uint32_t m_awaitedSince;
};

}  // namespace solvane
