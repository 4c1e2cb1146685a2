/*
 * Tests the URL splitter, the multipart body writer, the HTTP client socket and the lower client
 * socket beneath it. The socket tests run against a loopback server that records each request and
 * answers from a handler given to each test. Most tests go through Fetch, which builds a socket
 * from a URL and lets the test adjust it. Fetch then drives one request to its end and gathers the
 * failure flag, stage, socket error, status and body into an Outcome. Other tests call Request,
 * Flush and Receive by hand, flushing while bytes are pending before receiving, so they can look
 * at the state between steps. The clock and free-disk-space hooks are replaced for a test and
 * reset afterwards, and the TLS suite points the certificate environment variables at a temporary
 * authority.
 */
#include "base/CHttpSocket.h"
#include "base/CMimeMultiPart.h"
#include "base/CUrl.h"

#include "platform/Clock.h"
#include "platform/DiskSpace.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace solvane {
namespace {

using namespace std::string_literals;

using test::HttpExchange;
using test::HttpReply;
using test::LoopbackHttpServer;

// One URL text and the parts the parser must report for it; an empty string means that part is
// absent, and requestPath is the path, query and fragment joined.
struct UrlCase {
    std::string text, scheme, host, port, path, query, fragment, requestPath;
};

TEST(CUrlTest, SplitsSchemeHostPortPathQueryAndFragment)
{
    // A bracketed IPv6 host loses its brackets only when they are closed, and dot segments are
    // resolved in the path. A text without a scheme leaves the scheme empty, and a '#' ends the
    // URL before any later '?', so 'h/x#frag?not' has no query.
    const UrlCase cases[] = {
        {"http://example.com", "http://", "example.com", "", "", "", "", ""},
        {"http://example.com:8080/a?x=1#f", "http://", "example.com", "8080", "/a", "?x=1", "#f", "/a?x=1#f"},
        {"http://[::1]:81/p", "http://", "::1", "81", "/p", "", "", "/p"},
        {"http://[::1/p", "http://", "[::1", "", "/p", "", "", "/p"},
        {"http://h/a/./b/../c?q", "http://", "h", "", "/a/c", "?q", "", "/a/c?q"},
        {"http://h?x=1", "http://", "h", "", "", "?x=1", "", "?x=1"},
        {"h/x#frag?not", "", "h", "", "/x", "", "#frag?not", "/x#frag?not"},
        {"https://H:443/", "https://", "H", "443", "/", "", "", "/"},
    };
    for (const UrlCase& c : cases) {
        const CUrl url(c.text);
        EXPECT_EQ(url.GetScheme(), c.scheme) << c.text;
        EXPECT_EQ(url.GetHost(), c.host) << c.text;
        EXPECT_EQ(url.GetPortText(), c.port) << c.text;
        EXPECT_EQ(url.GetPath(), c.path) << c.text;
        EXPECT_EQ(url.GetQuery(), c.query) << c.text;
        EXPECT_EQ(url.GetFragment(), c.fragment) << c.text;
        EXPECT_EQ(url.GetRequestPath(), c.requestPath) << c.text;
    }
    // A port above 65535 reads as 0, and the effective port falls back to 80 or 443 by scheme,
    // with the scheme matched regardless of case.
    EXPECT_EQ(CUrl("http://h:8080/").GetPort(), 8080);
    EXPECT_EQ(CUrl("http://h:99999/").GetPort(), 0);
    EXPECT_EQ(CUrl("http://h/").GetEffectivePort(), 80);
    EXPECT_EQ(CUrl("HTTPS://h/").GetEffectivePort(), 443);
    // The Host header text keeps the IPv6 brackets and leaves the port out.
    EXPECT_EQ(CUrl("http://[::1]:81/").GetHostHeader(), "[::1]");
}

TEST(CUrlTest, NormalizePathResolvesDotSegments)
{
    // An empty path becomes '/', and doubled slashes are kept. A '..' above the root leaves the
    // relative 'x', and a trailing '..' drops the last segment together with its slash.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/./b/../c", "/a/c"}, {"/a//b/", "/a//b/"}, {"", "/"}, {"/../x", "x"}, {"/a/b/..", "/a"}, {"/", "/"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(CUrl::NormalizePath(in, Encoding::Utf8), out) << in;
    }
    // 0x95 0x2F is no Shift_JIS character pair ('/' is no trail byte), but 0x83 0x5C keeps its '\'.
    EXPECT_EQ(CUrl::NormalizePath("/\x83\x5C/./x", Encoding::ShiftJis), "/\x83\x5C/x");
}

TEST(WriteMultipartBodyTest, FramesEveryPartWithTheTimeBoundary)
{
    // The boundary is the wall-clock seconds, so a fixed clock makes it known in advance; the
    // source is reset right after so later tests see the default clock.
    platform::SetWallClockSource([] { return std::int64_t{1700000000}; });
    CBinaryStream stream;
    // The binary part holds an embedded NUL, to show that its bytes are written by size and not as
    // a C string.
    auto memory = std::make_shared<CMemory>(3);
    std::memcpy(memory->GetData(), "x\0y", 3);
    const std::string boundary = WriteMultipartBody(
        stream, {std::make_shared<CMimeMultiPart>("H: 1", "text"), std::make_shared<CMimeMultiPart>("H: 2", memory)});
    platform::SetWallClockSource({});
    EXPECT_EQ(boundary, "1700000000");
    const auto all = stream.GetMemory();
    // Each part is framed as '--boundary', its header text, a blank line, its body and CRLF, and
    // the whole body closes with '--boundary--'; the s suffix keeps the NUL inside the expected
    // string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(all->GetData()), static_cast<std::size_t>(all->GetSize())),
              "--1700000000\r\nH: 1\r\n\r\ntext\r\n--1700000000\r\nH: 2\r\n\r\nx\0y\r\n--1700000000--\r\n"s);
}

// The outcome of one request driven to its end.
struct Outcome {
    // True when RequestAndWait reported a failure.
    bool failed = false;
    // The stage the socket names for its error, compared against HttpStage or ClientSocketStage
    // values.
    std::int32_t stage = 0;
    std::int32_t error = 0;
    std::int32_t status = 0;
    std::optional<std::string> body;
    // Starts at -1 so a request that never sets it can be told apart; a download reports the
    // written size here while body stays empty.
    std::int64_t length = -1;
};

// Drives one request on a fresh socket: a non-null post makes a POST with that body, even an empty
// one, and otherwise the request is a GET. setUp runs after the defaults (non-blocking, 5000 ms
// timeout, TLS for https), so it can override them, as the timeout test does.
Outcome Fetch(const std::string& address, const std::string* post = nullptr,
              const std::function<void(CHttpSocket&)>& setUp = {})
{
    const CUrl url(address);
    CHttpSocket socket(url.GetHost(), url.GetEffectivePort());
    socket.SetSecure(url.IsSecure());
    socket.SetNonBlocking();
    socket.SetTimeout(5000);
    if (setUp) {
        setUp(socket);
    }
    Outcome outcome;
    // The socket calls in this file return true on failure, which is why the tests use
    // ASSERT_FALSE on the calls that must succeed.
    outcome.failed = socket.RequestAndWait(url.GetRequestPath(), post != nullptr ? post->data() : nullptr,
                                           post != nullptr ? post->size() : 0, outcome.body, outcome.length);
    outcome.stage = socket.GetErrorStage();
    outcome.error = socket.GetSocketError();
    outcome.status = socket.GetStatusCode();
    return outcome;
}

TEST(CHttpSocketTest, GetSendsTheDocumentedRequestText)
{
    LoopbackHttpServer server([](const HttpExchange&) { return HttpReply::Text(200, "ok"); });
    // The path holds a dot segment, a query and a fragment, so the request line shows the path
    // normalized and the fragment still sent.
    const Outcome outcome = Fetch(server.Url("/a/./b?x=1#f"), nullptr, [](CHttpSocket& s) {
        // The headers are given out of name order, to check that they are written sorted by name
        // after the fixed headers.
        s.SetRequestHeaders({{"X-B", "2"}, {"X-A", "1"}});
    });
    ASSERT_FALSE(outcome.failed) << outcome.stage;
    EXPECT_EQ(outcome.body, "ok");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The Host header carries only the address, with no port, even though the loopback server
    // listens on a port of its own.
    EXPECT_EQ(
        requests[0].head,
        "GET /a/b?x=1#f HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: CHttpSocket/1.0 (Windows) Solvane Framework\r\n"
        "Connection: Keep-Alive\r\nCache-Control: no-cache\r\nX-A: 1\r\nX-B: 2\r\n\r\n");
}

TEST(CHttpSocketTest, PostCarriesItsBodyAndAnEmptyBodyStillPosts)
{
    LoopbackHttpServer server([](const HttpExchange& e) { return HttpReply::Text(200, e.method + ":" + e.body); });
    const std::string form = "a=1&b=2";
    // The server echoes the method and body, so the reply shows both reached it.
    EXPECT_EQ(Fetch(server.Url("/p"), &form).body, "POST:a=1&b=2");
    const std::string empty;
    // An empty but non-null body still makes a POST; Requests()[1] is that second request, sent
    // with Content-Length 0.
    EXPECT_EQ(Fetch(server.Url("/p"), &empty).body, "POST:");
    EXPECT_EQ(server.Requests()[1].Header("Content-Length"), "0");
}

TEST(CHttpSocketTest, HeaderTextWithLineBreaksIsRefused)
{
    LoopbackHttpServer server([](const HttpExchange&) { return HttpReply::Text(200, "ok"); });
    // A CR LF inside a value and a bare LF inside a name are both refused before anything is sent,
    // so the server records no request at all.
    for (auto headers : {std::map<std::string, std::string>{{"X", "a\r\nInjected: 1"}},
                         std::map<std::string, std::string>{{"X\nY", "a"}}}) {
        const Outcome outcome = Fetch(server.Url("/"), nullptr, [&](CHttpSocket& s) { s.SetRequestHeaders(headers); });
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.stage, HttpStage::HeaderRefused);
    }
    EXPECT_TRUE(server.Requests().empty());
}

// One scripted response: the pieces are sent in order and close shuts the connection after them.
// failed, stage, status and body are what the client must report.
struct ResponseCase {
    const char* name;
    std::vector<std::string> pieces;
    bool close;
    bool failed;
    std::int32_t stage;
    std::int32_t status;
    std::string body;
};

TEST(CHttpSocketTest, ResponsesCompleteOrFailAtTheirStage)
{
    // The cases split across pieces check that partial header lines, chunk sizes and CRLFs are
    // kept between reads. Each failing case names the stage it must stop at, and its status is
    // still checked because the status line was already read. A response with neither length nor
    // chunking fails as NoLength, even for 204.
    const ResponseCase cases[] = {
        {"length", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, false, false, 0, 200, "hello"},
        {"length in pieces",
         {"HTTP/1.1 200 OK\r\nConte", "nt-Length: 5\r\n\r\nhe", "llo"},
         false,
         false,
         0,
         200,
         "hello"},
        {"zero length", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, false, false, 0, 200, ""},
        {"not found keeps its body",
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"},
         false,
         false,
         0,
         404,
         "gone"},
        {"chunked with extension",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"},
         false,
         false,
         0,
         200,
         "hello world"},
        {"chunked in pieces",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r", "\nhel", "lo\r\n0\r\n", "\r\n"},
         false,
         false,
         0,
         200,
         "hello"},
        {"length then close",
         {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"},
         true,
         false,
         0,
         200,
         "ok"},
        {"body cut short",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"},
         true,
         true,
         HttpStage::PeerClosed,
         200,
         ""},
        {"chunks cut short",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"},
         true,
         true,
         HttpStage::PeerClosed,
         200,
         ""},
        {"no length", {"HTTP/1.1 204 No Content\r\n\r\n"}, false, true, HttpStage::NoLength, 204, ""},
        {"other encoding",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n"},
         false,
         true,
         HttpStage::TransferEncoding,
         200,
         ""},
        {"length not a number",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello"},
         false,
         true,
         HttpStage::ContentLength,
         200,
         ""},
        {"empty header name", {"HTTP/1.1 200 OK\r\n: x\r\n\r\n"}, false, true, HttpStage::HeaderName, 200, ""},
        {"lone CR in status line", {"HTTP/1.1 200 OK\rX\r\n\r\n"}, false, true, HttpStage::StatusLine, 200, ""},
        {"chunk size not hexadecimal",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
         false,
         true,
         HttpStage::ChunkSize,
         200,
         ""},
    };
    for (const ResponseCase& c : cases) {
        LoopbackHttpServer server([&](const HttpExchange&) {
            HttpReply reply;
            reply.pieces = c.pieces;
            // The pieces are spaced 20 ms apart only when there are several, so they arrive in
            // separate reads.
            reply.pauseMilliseconds = c.pieces.size() > 1 ? 20 : 0;
            reply.close = c.close;
            return reply;
        });
        const Outcome outcome = Fetch(server.Url("/"));
        EXPECT_EQ(outcome.failed, c.failed) << c.name << " stage " << outcome.stage;
        EXPECT_EQ(outcome.status, c.status) << c.name;
        if (c.failed) {
            EXPECT_EQ(outcome.stage, c.stage) << c.name;
            // Protocol failures report a stage but no socket error.
            EXPECT_EQ(outcome.error, 0) << c.name;
        } else {
            EXPECT_EQ(outcome.body, c.body) << c.name;
            // On success, length must match the body size, the zero-length case included.
            EXPECT_EQ(outcome.length, static_cast<std::int64_t>(c.body.size())) << c.name;
        }
    }
}

TEST(CHttpSocketTest, RepeatedAndContinuedHeadersJoinTheirValues)
{
    // The body comes later, so the headers can be read before the response completes.
    LoopbackHttpServer server([](const HttpExchange&) {
        HttpReply reply;
        // 'X-Set' appears twice and 'X-Long' continues on a tab-indented line. The values are
        // joined with nothing between them, and the continuation loses its leading blanks, so the
        // result is 'onetwo'.
        reply.pieces = {
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Set: a=1\r\nX-Set: b=2\r\nX-Long: one\r\n\t two\r\n\r\n", "ok"};
        reply.pauseMilliseconds = 100;
        return reply;
    });
    const CUrl url(server.Url("/"));
    CHttpSocket socket(url.GetHost(), url.GetPort());
    socket.SetNonBlocking();
    ASSERT_FALSE(socket.Request("/", nullptr, 0));
    std::map<std::string, std::string> headers;
    const std::uint32_t start = platform::MonotonicMilliseconds();
    std::optional<std::string> body;
    std::int64_t length = 0;
    // The loop flushes until the request is fully sent, then receives. The headers are copied
    // whenever they are present, because they are cleared once the response completes, as the last
    // check shows.
    while (!socket.IsComplete() && platform::MonotonicMilliseconds() - start < 5000) {
        if (socket.GetPendingBytes() != 0) {
            ASSERT_FALSE(socket.Flush());
        } else {
            ASSERT_FALSE(socket.Receive(body, length));
            if (!socket.GetResponseHeaders().empty()) {
                headers = socket.GetResponseHeaders();
            }
        }
    }
    // Header names are looked up in lower case, although the response sent them capitalized.
    EXPECT_EQ(headers["x-set"], "a=1b=2");
    EXPECT_EQ(headers["x-long"], "onetwo");
    EXPECT_TRUE(socket.GetResponseHeaders().empty());
}

TEST(CHttpSocketTest, ChunkedBodyTakesOneReceivePerChunk)
{
    LoopbackHttpServer server([](const HttpExchange&) {
        HttpReply reply;
        reply.pieces = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"};
        return reply;
    });
    const CUrl url(server.Url("/"));
    CHttpSocket socket(url.GetHost(), url.GetPort());
    socket.SetNonBlocking();
    ASSERT_FALSE(socket.Request("/", nullptr, 0));
    while (socket.GetPendingBytes() != 0) {
        ASSERT_FALSE(socket.Flush());
    }
    // Wait until the whole response has arrived, so one receive reads it all.
    platform::SleepMilliseconds(100);
    std::optional<std::string> body;
    std::int64_t length = 0;
    // With the whole response already buffered, the first Receive still stops after the first
    // chunk. The response completes only on the second call, which reads the terminating zero
    // chunk.
    ASSERT_FALSE(socket.Receive(body, length));
    EXPECT_FALSE(socket.IsComplete());
    ASSERT_FALSE(socket.Receive(body, length));
    EXPECT_TRUE(socket.IsComplete());
    EXPECT_EQ(body, "hello");
}

TEST(CHttpSocketTest, KeptAliveConnectionCarriesTheNextRequest)
{
    LoopbackHttpServer server([](const HttpExchange& e) { return HttpReply::Text(200, e.path); });
    const CUrl url(server.Url("/"));
    CHttpSocket socket(url.GetHost(), url.GetPort());
    socket.SetNonBlocking();
    for (const char* path : {"/one", "/two"}) {
        std::optional<std::string> body;
        std::int64_t length = 0;
        ASSERT_FALSE(socket.RequestAndWait(path, nullptr, 0, body, length));
        EXPECT_EQ(body, path);
    }
    // Both requests travel on one connection because each response leaves it open.
    EXPECT_EQ(server.Connections(), 1);
}

TEST(CHttpSocketTest, RedirectsAreFollowedForGetsOnlyAndALoopEnds)
{
    LoopbackHttpServer other([](const HttpExchange& e) { return HttpReply::Text(200, "other" + e.path); });
    // The paths cover an absolute Location on another server, a relative one resolved against the
    // request's directory and a root-relative one. They also cover a redirect to itself and a
    // redirect that answers a POST.
    LoopbackHttpServer server([&](const HttpExchange& e) {
        if (e.path == "/abs")
            return HttpReply::Text(302, "", "Location: " + other.Url("/x") + "\r\n");
        if (e.path == "/dir/rel")
            return HttpReply::Text(301, "", "Location: next?q=1\r\n");
        if (e.path == "/root")
            return HttpReply::Text(307, "", "Location: /dir/next\r\n");
        if (e.path == "/loop")
            return HttpReply::Text(302, "", "Location: /loop\r\n");
        if (e.path == "/post")
            return HttpReply::Text(302, "moved", "Location: /dir/next\r\n");
        return HttpReply::Text(200, "here" + e.path);
    });
    EXPECT_EQ(Fetch(server.Url("/abs")).body, "other/x");
    // 'next?q=1' is resolved against '/dir/rel', which replaces the last segment and keeps the
    // query.
    EXPECT_EQ(Fetch(server.Url("/dir/rel")).body, "here/dir/next?q=1");
    EXPECT_EQ(Fetch(server.Url("/root")).body, "here/dir/next");
    // A redirect to itself must end with TooManyRedirects rather than loop forever.
    const Outcome loop = Fetch(server.Url("/loop"));
    EXPECT_TRUE(loop.failed);
    EXPECT_EQ(loop.stage, HttpStage::TooManyRedirects);
    const std::string form = "a=1";
    // A POST is not redirected: the 302 and its own body come back as the result.
    const Outcome post = Fetch(server.Url("/post"), &form);
    EXPECT_FALSE(post.failed);
    EXPECT_EQ(post.status, 302);
    EXPECT_EQ(post.body, "moved");
}

TEST(CHttpSocketTest, DownloadsReplaceTheFileOnlyWhenComplete)
{
    test::TempFolder folder;
    const std::string big(300000, 'z');
    LoopbackHttpServer server([&](const HttpExchange& e) {
        if (e.path == "/big")
            return HttpReply::Text(200, big);
        if (e.path == "/empty")
            return HttpReply::Text(200, "");
        HttpReply cut;
        cut.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"};
        cut.close = true;
        return cut;
    });
    // The target sits in folders that do not exist yet, so the download has to create them.
    const std::string target = (folder.Path() / "sub" / "dir" / "file.bin").string();
    const Outcome done = Fetch(server.Url("/big"), nullptr, [&](CHttpSocket& s) { s.SetDownloadFile(target); });
    ASSERT_FALSE(done.failed) << done.stage;
    // A download leaves body without a value and reports the number of bytes written in length.
    EXPECT_FALSE(done.body.has_value());
    EXPECT_EQ(done.length, static_cast<std::int64_t>(big.size()));
    std::ifstream in(target, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    EXPECT_EQ(read.str(), big);

    // A body cut short fails as PeerClosed and an empty body fails as EmptyDownload. Either way
    // the earlier complete file keeps its size and no temporary file is left.
    for (const char* path : {"/cut", "/empty"}) {
        const Outcome failed = Fetch(server.Url(path), nullptr, [&](CHttpSocket& s) { s.SetDownloadFile(target); });
        EXPECT_TRUE(failed.failed) << path;
        EXPECT_EQ(failed.stage, std::string(path) == "/cut" ? HttpStage::PeerClosed : HttpStage::EmptyDownload);
        EXPECT_EQ(std::filesystem::file_size(target), big.size()) << path;
        EXPECT_FALSE(std::filesystem::exists(CHttpSocket::TemporaryDownloadPath(target))) << path;
    }
}

TEST(CHttpSocketTest, BodiesInMemoryHaveASizeLimit)
{
    LoopbackHttpServer server([](const HttpExchange& e) {
        if (e.path == "/chunked") {
            HttpReply reply;
            // Two 0x400-byte chunks of 1024 bytes each pass the 1500-byte limit only with the
            // second chunk, while the other path announces 2000 bytes up front.
            reply.pieces = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'c') +
                            "\r\n400\r\n" + std::string(1024, 'c') + "\r\n0\r\n\r\n"};
            return reply;
        }
        return HttpReply::Text(200, std::string(2000, 'x'));
    });
    for (const char* path : {"/length", "/chunked"}) {
        const Outcome outcome = Fetch(server.Url(path), nullptr, [](CHttpSocket& s) { s.SetBodyLimit(1500); });
        EXPECT_TRUE(outcome.failed) << path;
        EXPECT_EQ(outcome.stage, HttpStage::BodyTooLarge) << path;
    }
}

// Answers the free-space query with a fixed figure for the life of the object.
class FreeDiskSpaceOverride {
public:
    // Installs a source that returns bytes for any path, so the download sees that figure, -1
    // included.
    explicit FreeDiskSpaceOverride(std::int64_t bytes)
    {
        platform::SetFreeDiskSpaceSource([bytes](const std::string&) { return bytes; });
    }
    // Passing nullptr drops the override, so the next test gets the default free-space query.
    ~FreeDiskSpaceOverride() { platform::SetFreeDiskSpaceSource(nullptr); }
    // Copying is barred so two objects cannot both reset the one global source.
    FreeDiskSpaceOverride(const FreeDiskSpaceOverride&) = delete;
    FreeDiskSpaceOverride& operator=(const FreeDiskSpaceOverride&) = delete;
};

TEST(CHttpSocketTest, DownloadsStopAtTheirSizeLimitOrBeforeTheDiskFills)
{
    test::TempFolder folder;
    LoopbackHttpServer server([](const HttpExchange& e) {
        HttpReply reply;
        if (e.path == "/chunked") {
            reply.pieces = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'c') +
                            "\r\n400\r\n" + std::string(1024, 'c') + "\r\n0\r\n\r\n"};
        } else if (e.path == "/huge") {
            // Announces 3 GB, sends a little and stays open: the client must not wait for the rest.
            reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n" + std::string(1000, 'h')};
        } else {
            return HttpReply::Text(200, std::string(2000, 'x'));
        }
        return reply;
    });
    // The default limit counts as unlimited here, yet the cases show it still refuses the
    // announced 3 GB body.
    constexpr std::int64_t kUnlimited = CHttpSocket::kDefaultDownloadLimit;
    constexpr std::int64_t kReserve = CHttpSocket::kFreeSpaceReserve;
    struct Case {
        const char* path;
        std::int64_t limit;
        std::int64_t freeSpace;  // what the file system says it has free; -1: it cannot tell
        bool fails;
    };
    // The free figure is checked against the body plus the reserve. 2000 bytes need kReserve +
    // 2000, so kReserve + 1999 fails. Chunked bodies are checked chunk by chunk: kReserve + 1000
    // fails at the first 1024-byte chunk, while kReserve + 2048 fits both chunks.
    const Case cases[] = {
        {"/length", 1500, kReserve + 100000, true},  // over the lowered limit by its announced length
        {"/chunked", 1500, kReserve + 100000, true},  // over the limit with its second chunk
        {"/length", 2000, kReserve + 100000, false},  // exactly at the limit
        {"/huge", kUnlimited, std::int64_t{100} << 30, true},  // past 2 GiB by its announced length
        {"/length", kUnlimited, kReserve + 1999, true},  // would leave less than the reserve
        {"/chunked", kUnlimited, kReserve + 1000, true},  // its first chunk would not fit
        {"/chunked", kUnlimited, kReserve + 2048, false},  // leaves the reserve exactly
        {"/length", kUnlimited, -1, false},  // an unknown free space holds nothing back
    };
    const std::string target = (folder.Path() / "file.bin").string();
    for (const Case& c : cases) {
        const std::string context =
            std::string(c.path) + " limit " + std::to_string(c.limit) + " free " + std::to_string(c.freeSpace);
        // Each case starts from a three-byte file, so a failed download can be seen leaving it
        // untouched.
        std::ofstream(target, std::ios::binary | std::ios::trunc) << "old";
        // The override lives until the end of the iteration, covering the whole Fetch.
        const FreeDiskSpaceOverride disk(c.freeSpace);
        const Outcome outcome = Fetch(server.Url(c.path), nullptr, [&](CHttpSocket& s) {
            s.SetDownloadFile(target);
            s.SetDownloadLimit(c.limit);
        });
        EXPECT_EQ(outcome.failed, c.fails) << context;
        if (c.fails) {
            EXPECT_EQ(outcome.stage, HttpStage::BodyTooLarge) << context;
        }
        EXPECT_FALSE(std::filesystem::exists(CHttpSocket::TemporaryDownloadPath(target))) << context;
        // The chunked body is 2 × 1024 bytes and the others are 2000.
        const std::uintmax_t bodySize = c.path == "/chunked"s ? 2048 : 2000;
        EXPECT_EQ(std::filesystem::file_size(target), c.fails ? 3u : bodySize) << context;  // "old" stays
    }
}

TEST(CHttpSocketTest, ConnectionFailuresAndSilentPeersReportTheirStage)
{
    // The server is destroyed at the end of the block, so its port is known but no longer listens,
    // which gives a refused connection.
    std::uint16_t closedPort = 0;
    {
        LoopbackHttpServer gone([](const HttpExchange&) { return HttpReply::Text(200, ""); });
        closedPort = gone.Port();
    }
    const Outcome refused = Fetch("http://127.0.0.1:" + std::to_string(closedPort) + "/");
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.stage, ClientSocketStage::ConnectFailed);
    EXPECT_EQ(refused.error, platform::SocketErrors::ConnectionRefused);

    LoopbackHttpServer silent([](const HttpExchange&) {
        HttpReply reply;
        reply.silent = true;
        return reply;
    });
    // The silent server accepts the connection but never answers, and the 200 ms timeout keeps the
    // wait short.
    const Outcome timedOut = Fetch(silent.Url("/"), nullptr, [](CHttpSocket& s) { s.SetTimeout(200); });
    EXPECT_TRUE(timedOut.failed);
    EXPECT_EQ(timedOut.stage, ClientSocketStage::TimedOut);
    EXPECT_EQ(timedOut.error, platform::SocketErrors::TimedOut);
}

TEST(CClientSocketTest, ReceiveWaitsForTheConnectionAndItsBufferGrowsWithTheTraffic)
{
    // 'a..b' cannot be resolved; in non-blocking mode the failure shows on the first Send, at the
    // Resolve stage.
    CClientSocket unresolved("a..b", 80);
    unresolved.SetNonBlocking();
    EXPECT_TRUE(unresolved.Send(std::vector<char>{'x'}));
    EXPECT_EQ(unresolved.GetErrorStage(), ClientSocketStage::Resolve);
    EXPECT_EQ(unresolved.GetSocketError(), platform::SocketErrors::HostNotFound);

    LoopbackHttpServer server([](const HttpExchange&) {
        HttpReply reply;
        reply.pieces = {std::string(10000, 'r')};
        return reply;
    });
    CClientSocket socket("127.0.0.1", server.Port());
    socket.SetNonBlocking();
    std::vector<char> received;
    std::int32_t length = 0;
    // Receiving before anything has been sent fails with NotConnected, so Receive alone does not
    // open the connection.
    EXPECT_TRUE(socket.Receive(received, length));
    EXPECT_EQ(socket.GetErrorStage(), ClientSocketStage::NotConnected);
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    socket.Send(std::vector<char>(request.begin(), request.end()));
    const std::uint32_t start = platform::MonotonicMilliseconds();
    while (socket.GetPendingBytes() != 0 && platform::MonotonicMilliseconds() - start < 5000) {
        ASSERT_FALSE(socket.Flush());
    }
    EXPECT_TRUE(socket.IsOpen());
    // The pause gives the server time to send all 10000 bytes before the first read.
    platform::SleepMilliseconds(200);
    // The first read fills the initial buffer exactly and returns it with one extra NUL byte.
    // After that full read, the buffer size has doubled.
    ASSERT_FALSE(socket.Receive(received, length));
    EXPECT_EQ(length, CClientSocket::kInitialReceiveSize);
    EXPECT_EQ(received.size(), static_cast<std::size_t>(length) + 1);
    EXPECT_EQ(received.back(), '\0');
    EXPECT_EQ(socket.GetReceiveSize(), 2 * CClientSocket::kInitialReceiveSize);
    // The second read takes the remaining bytes, and since it did not fill the buffer, the size
    // stays doubled.
    ASSERT_FALSE(socket.Receive(received, length));
    EXPECT_EQ(length, 10000 - CClientSocket::kInitialReceiveSize);
    EXPECT_EQ(socket.GetReceiveSize(), 2 * CClientSocket::kInitialReceiveSize);
}

// TLS against a server whose certificates a test authority signed.
class CHttpSocketTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new test::TempFolder;
        s_ready = test::MakeTestCertificates(s_folder->Path(),
                                             {{"good", "IP:127.0.0.1,DNS:localhost"}, {"wrong", "DNS:other.example"}});
    }
    // Removes the folder and both variables, so later suites run without them.
    static void TearDownTestSuite()
    {
        delete s_folder;
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
    }
    void SetUp() override
    {
        if (!s_ready) {
            GTEST_SKIP() << "the openssl tool could not make the test certificates";
        }
        // Only the test authority is trusted, never the machine's store.
        setenv("SSL_CERT_DIR", s_folder->Path().c_str(), 1);
    }
    // Returns the certificate and key paths for one of the names made in SetUpTestSuite.
    static test::TlsFiles Files(const std::string& name)
    {
        return {s_folder->Path() / (name + ".pem"), s_folder->Path() / (name + ".key")};
    }
    // Held by pointer so the folder lives across all tests of the suite and is removed only in
    // TearDownTestSuite.
    static inline test::TempFolder* s_folder = nullptr;
    static inline bool s_ready = false;
};

TEST_F(CHttpSocketTlsTest, AcceptedWithTheAuthorityRefusedWithoutItOrForAnotherName)
{
    const test::TlsFiles good = Files("good");
    const test::TlsFiles wrong = Files("wrong");
    LoopbackHttpServer server([](const HttpExchange& e) { return HttpReply::Text(200, "secret" + e.path); }, &good);
    LoopbackHttpServer misnamed([](const HttpExchange&) { return HttpReply::Text(200, "x"); }, &wrong);

    // SSL_CERT_FILE names the test authority's certificate, so the 'good' server's certificate is
    // accepted.
    setenv("SSL_CERT_FILE", (s_folder->Path() / "ca.pem").c_str(), 1);
    const Outcome ok = Fetch(server.Url("/a"));
    EXPECT_FALSE(ok.failed) << ok.stage << "," << ok.error;
    EXPECT_EQ(ok.body, "secret/a");

    // The misnamed server's certificate comes from the same authority but names another host, so
    // it fails on the name.
    const Outcome otherName = Fetch(misnamed.Url("/"));
    EXPECT_TRUE(otherName.failed);
    EXPECT_EQ(otherName.stage, ClientSocketStage::TlsCertificate);
    EXPECT_EQ(otherName.error, 64);  // the address is not the certificate's

    // Pointing SSL_CERT_FILE away from the authority's certificate makes the very server that
    // passed above fail.
    setenv("SSL_CERT_FILE", (s_folder->Path() / "none.pem").c_str(), 1);
    const Outcome unknown = Fetch(server.Url("/a"));
    EXPECT_TRUE(unknown.failed);
    EXPECT_EQ(unknown.stage, ClientSocketStage::TlsCertificate);
    EXPECT_EQ(unknown.error, 20);  // no trusted authority signed it
}

}  // namespace
}  // namespace solvane
