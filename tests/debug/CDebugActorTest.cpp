/*
 * Drives the game's debugging HTTP server through real loopback sockets while the test runner
 * steps frames. DebugServerGame boots a game whose first script sends the debug tag with a free
 * port. Each request then goes out on a new connection, frames are advanced so the server can
 * poll, and the reply is read without blocking until its Content-Length is met. The tests cover
 * the variable, trace, memory and font cache pages, file serving and its refusals, header limits,
 * timeouts, host and origin checks, posted Lua, and which ports the debug tag accepts.
 */
#include "base/CServerSocket.h"
#include "base/CSolvanePackFile.h"
#include "debug/CHttpActor.h"
#include "engine/CSolvaneVariables.h"
#include "media/font/CFontRenderer.h"
#include "platform/Clock.h"

#include "support/GameRunner.h"
#include "support/ScriptBlocks.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace solvane {
namespace {

// A port in the range the debug tag takes that nothing listens on right now.
std::uint16_t FreeDebugPort()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // sin_port is left at zero, so bind lets the system pick a free port, and getsockname
        // reads the chosen port back.
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        close(probe);
        const std::uint16_t port = ntohs(address.sin_port);
        // The range matches the ports the debug tag accepts; the last test refuses 1023 and 49152.
        // After 200 misses the function returns 0.
        if (port >= 1024 && port <= 49151) {
            return port;
        }
    }
    return 0;
}

// answered is set only once the whole head and as many body bytes as Content-Length gives have
// arrived. head keeps the blank line that ends it.
struct Response {
    std::string head;
    std::string body;
    bool answered = false;
};

// A game that runs the debugging server with the document root "docs", and a browser that
// talks to it while the game's frames run.
struct DebugServerGame : test::GameRunner {
    static Options WithFrame(std::uint32_t frameMilliseconds)
    {
        Options options = Options::ErrorsOnly();
        // Each frame moves the runner's clock this many milliseconds; the timeout test passes 1000
        // so that one frame is one second.
        options.frameMilliseconds = frameMilliseconds;
        return options;
    }

    // Declared before host and initialized before the constructor body runs, so the script written
    // there can name the port.
    std::uint16_t port = FreeDebugPort();
    std::string host;
    // Frames as the window runs them while it is held in a modal loop: no script, no input.
    bool modal = false;
    // Each modal Advance adds 16 before passing the clock on, so the first modal frame runs at
    // 100016.
    std::uint32_t modalClock = 100000;

    // root is pasted into the debug tag after the port, and an empty root leaves the tag without
    // server_root. first replaces the default "[stop]" after the tag. sub.iet is written only when
    // sub is given.
    explicit DebugServerGame(const std::string& root = "server_root=docs", const std::string& first = "",
                             const std::string& sub = "", std::uint32_t frameMilliseconds = 16)
        : GameRunner(WithFrame(frameMilliseconds))
    {
        host = "localhost:" + std::to_string(port);
        WriteFile("first.iet",
                  "[debug server=" + std::to_string(port) + " " + root + "]\n" + (first.empty() ? "[stop]\n" : first));
        if (!sub.empty()) {
            WriteFile("sub.iet", sub);
        }
        // Boot must return false. The two steps that follow run the tag and give the new server a
        // frame to start listening, as the last test shows one step is needed for that.
        EXPECT_FALSE(Boot());
        Step(2);
    }

    void Advance()
    {
        // In modal mode only UpdateModalFrame runs, with no script or input. This is how the modal
        // test shows that the server is also polled outside normal steps.
        if (modal) {
            Engine().UpdateModalFrame(modalClock += 16);
        } else {
            Step();
        }
    }

    // Sends the pieces one frame apart on a new connection and reads until one whole response has
    // come or the frames run out.
    Response Exchange(const std::vector<std::string>& pieces, int frames = 30)
    {
        Response response;
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "no server on " << port;
            close(client);
            return response;
        }
        // One frame runs after each piece, so the server sees a request arrive in parts.
        for (const std::string& piece : pieces) {
            EXPECT_EQ(send(client, piece.data(), piece.size(), 0), static_cast<ssize_t>(piece.size()));
            Advance();
        }
        std::string received;
        for (int frame = 0; frame < frames; ++frame) {
            Advance();
            char buffer[65536];
            ssize_t got = 0;
            // MSG_DONTWAIT drains what has arrived without blocking the frame loop. recv gives -1
            // when nothing is waiting and 0 once the server has closed.
            while ((got = recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
                received.append(buffer, static_cast<std::size_t>(got));
            }
            // Until the blank line that ends the head has arrived there is no length to check, so
            // another frame runs.
            const std::size_t end = received.find("\r\n\r\n");
            if (end == std::string::npos) {
                continue;
            }
            std::smatch length;
            const std::string head = received.substr(0, end + 4);
            // For example, with the blank line at end = 100 and Content-Length 12, at least 116
            // bytes must have been received. A reply without Content-Length never counts as
            // answered.
            if (std::regex_search(head, length, std::regex("Content-Length: (\\d+)\r\n")) &&
                received.size() >= end + 4 + std::stoul(length[1])) {
                response.head = head;
                response.body = received.substr(end + 4, std::stoul(length[1]));
                response.answered = true;
                break;
            }
        }
        close(client);
        return response;
    }

    int Connect()
    {
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The step after connecting gives the server's poll a chance to take the connection before
        // the test sends anything.
        Step();
        return client;
    }

    // Whether the server has closed the connection (what it sent meanwhile is dropped).
    bool IsClosed(int client)
    {
        char buffer[4096];
        ssize_t got = 0;
        // Anything pending is read and thrown away. The loop ends with 0 if the peer closed and -1
        // if the socket is only empty.
        while ((got = recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {}
        return got == 0;
    }

    // Reads for up to the frames; `closed` tells whether the server closed the connection.
    std::string ReadUntilClosed(int client, int frames)
    {
        std::string received;
        // closed is reset on each call, and the loop stops at the first frame in which recv
        // reports the close.
        closed = false;
        for (int frame = 0; frame < frames && !closed; ++frame) {
            Advance();
            char buffer[65536];
            ssize_t got = 0;
            while ((got = recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
                received.append(buffer, static_cast<std::size_t>(got));
            }
            closed = got == 0;
        }
        return received;
    }
    // Result of the last ReadUntilClosed call; tests read it after that call returns.
    bool closed = false;

    Response Get(const std::string& path, const std::string& extra = "")
    {
        // The Host header names localhost and the port, so the server's host check passes. Extra
        // header lines go just before the blank line.
        return Exchange({"GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n"});
    }

    Response Post(const std::string& path, const std::string& body, const std::string& extra = "")
    {
        // Content-Length is computed from the body, so the server and Exchange agree on where the
        // body ends.
        return Exchange({"POST " + path + " HTTP/1.1\r\nHost: " + host +
                         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body});
    }

    std::string Type(const Response& response)
    {
        std::smatch type;
        // Returns the Content-Type value up to the line end, or an empty string when the head has
        // none.
        return std::regex_search(response.head, type, std::regex("Content-Type: ([^\r]*)\r\n")) ? type[1].str() : "";
    }
};

TEST(CDebugActorTest, VariablesPageListsEveryVariableAndOneByName)
{
    DebugServerGame game;
    CSolvaneVariables& variables = game.Engine().GetVariables();
    variables.SetString("b", "a\\b\nc");
    variables.SetInt("a", 12);
    std::map<std::string, std::string> all;
    // The expected body is built from what the store itself reports, so the other variables and
    // the way the integer is shown come from the store.
    variables.GetAllAsStrings(all);

    const Response list = game.Get("/var");
    ASSERT_TRUE(list.answered);
    // The head: status without a reason, the runner's clock (12345 s after 1970-01-01, a
    // Thursday) with the hour not padded, closing, text/html.
    EXPECT_EQ(list.head, "HTTP/1.1 200\r\nDate: Thu, 01 Jan 1970 3:25:45 GMT\r\nConnection: close\r\n"
                         "Content-Length: " +
                             std::to_string(list.body.size()) + "\r\nContent-Type: text/html\r\n\r\n");
    // Backslashes doubled first, then line feeds written as a backslash and n.
    std::string expected = "{";
    bool later = false;
    // std::map iterates in name order, so "a" comes before "b". Every entry after the first is
    // preceded by a comma. The string a, backslash, b, line feed, c is shown as a, two
    // backslashes, b, backslash n, c.
    for (const auto& [name, value] : all) {
        std::string shown;
        for (const char c : value) {
            shown += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        expected += (later ? ",\n\t\"" : "\n\t\"") + name + "\": \"" + shown + "\"";
        later = true;
    }
    EXPECT_NE(expected.find("\"b\": \"a\\\\b\\nc\""), std::string::npos);
    expected += "\n}\n";
    EXPECT_EQ(list.body, expected);
    EXPECT_NE(list.body.find("\n\t\"a\": \"12\""), std::string::npos);

    EXPECT_EQ(game.Get("/var/a").body, "12");
    // 2000-02-29 13:05:09, a Tuesday of a leap year.
    platform::SetWallClockSource([] { return std::int64_t{951782400 + 13 * 3600 + 5 * 60 + 9}; });
    EXPECT_NE(game.Get("/var/a").head.find("\r\nDate: Tue, 29 Feb 2000 13:05:09 GMT\r\n"), std::string::npos);
    // A name that has no variable is answered with the body "undefined".
    EXPECT_EQ(game.Get("/var/nosuch").body, "undefined");
}

TEST(CDebugActorTest, TraceShowsThePositionThenTheCallStackAndMemoryShowsTheCaches)
{
    // first.iet calls sub.iet, which stops at once. The trace therefore shows the position in
    // sub.iet first, then the calling entry in first.iet.
    DebugServerGame game("server_root=docs", "[call file=sub.iet]\n[exit]\n", "[stop]\n[debugprint data=x]\n");
    EXPECT_EQ(game.Get("/trace").body, "sub.iet(2): \nfirst.iet(3): \n");
    // No image is loaded: both cache lines hold only their total.
    EXPECT_EQ(game.Get("/memory_layer").body, "0\n0\n" + std::to_string(GlyphPageBytes) + "\n");
}

TEST(CDebugActorTest, PagesAreServedWhileTheWindowHoldsTheFrameInAModalLoop)
{
    DebugServerGame game;
    // From here on, frames run only through UpdateModalFrame.
    game.modal = true;
    const Response response = game.Get("/var/nosuch");
    ASSERT_TRUE(response.answered);
    EXPECT_EQ(response.body, "undefined");
}

TEST(CDebugActorTest, FontCachePageWritesTheGlyphCacheIntoTheGameFolder)
{
    DebugServerGame game;
    // The font cache is written under the game's own folder, and the page answers with an empty
    // body.
    const std::filesystem::path index = game.Folder() / "_font_cache" / "index.dat";
    ASSERT_FALSE(std::filesystem::exists(index));
    const Response response = game.Get("/font_cache");
    ASSERT_TRUE(response.answered);
    EXPECT_EQ(response.head.substr(0, 13), "HTTP/1.1 200\r");
    EXPECT_EQ(response.body, "");
    EXPECT_TRUE(std::filesystem::exists(index));
    // Another site's page cannot make the game write it.
    std::filesystem::remove_all(game.Folder() / "_font_cache");
    // A Host that is not local gets 403, and nothing is written.
    EXPECT_EQ(game.Exchange({"GET /font_cache HTTP/1.1\r\nHost: evil.example\r\n\r\n"}).body, "403 Forbidden");
    EXPECT_FALSE(std::filesystem::exists(index));
}

TEST(CDebugActorTest, FilesComeFromTheDocumentRootWithTheirTypes)
{
    DebugServerGame game;
    game.WriteFile("docs/index.html", "<p>index</p>");
    game.WriteFile("docs/a b.css", "p{}");
    game.WriteFile("docs/jquery.min.css", "q{}");
    game.WriteFile("docs/sub/index.html", "sub");
    game.WriteFile("docs/p.png", "PNG");
    struct Case {
        const char* path;
        const char* body;
        const char* type;
    };
    // A path ending in a slash serves that folder's index.html, and %20 is decoded to a space
    // before the file is looked up. An extension with no known type is served as text/html.
    const Case cases[] = {
        {"/", "<p>index</p>", "text/html"},
        {"/a%20b.css", "p{}", "text/css"},
        {"/jquery.min.css", "q{}", "text/html"},  // its extension is "min.css"
        {"/sub/", "sub", "text/html"},
        {"/p.png", "PNG", "image/png"},
        {"/missing.html", "404 Not Found", "text/html"},
    };
    for (const Case& c : cases) {
        const Response response = game.Get(c.path);
        ASSERT_TRUE(response.answered) << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
        EXPECT_EQ(game.Type(response), c.type) << c.path;
    }
    // A missing file gets status 404 as well as the "404 Not Found" body.
    EXPECT_EQ(game.Get("/missing.html").head.substr(0, 13), "HTTP/1.1 404\r");
}

TEST(CDebugActorTest, PathsThatLeaveTheRootAreRefused)
{
    DebugServerGame game;
    game.WriteFile("docs/index.html", "index");
    // The list covers plain and percent-encoded dot-dot steps, encoded slashes and backslashes,
    // raw backslashes, absolute paths, a drive letter, a leading colon that would name an alias,
    // an encoded NUL and a bare "..". Each must get 403.
    for (const char* path : {"/../first.iet", "/%2e%2e/first.iet", "/sub%2f..%2f..%2ffirst.iet", "/..%5cfirst.iet",
                             "/sub\\..\\..\\first.iet", "//etc/passwd", "/%2fetc/passwd", "/%5cetc/passwd",
                             "/C:/windows", "/:alias/x", "/index.html%00.png", "/.."}) {
        const Response response = game.Get(path);
        ASSERT_TRUE(response.answered) << path;
        EXPECT_EQ(response.head.substr(0, 13), "HTTP/1.1 403\r") << path;
        EXPECT_EQ(response.body, "403 Forbidden") << path;
    }
    // Dots inside a name are only a name.
    game.WriteFile("docs/a..b.html", "dots");
    EXPECT_EQ(game.Get("/a..b.html").body, "dots");
}

TEST(CDebugActorTest, LinksThatLeadOutOfTheRootAreRefusedAndLinksInsideItServed)
{
    DebugServerGame game;
    game.WriteFile("docs/index.html", "index");
    game.WriteFile("secret/key.txt", "secret");
    const std::filesystem::path docs = game.Folder() / "docs";
    // Links are judged by where they resolve. Two point outside docs and two resolve inside it.
    std::filesystem::create_symlink(game.Folder() / "secret" / "key.txt", docs / "link-out.txt");
    std::filesystem::create_directory_symlink(game.Folder() / "secret", docs / "folder-out");
    std::filesystem::create_symlink("index.html", docs / "link-in.html");
    // "here" points at docs itself, so /here/index.html stays inside the root.
    std::filesystem::create_directory_symlink(".", docs / "here");
    for (const char* path : {"/link-out.txt", "/folder-out/key.txt"}) {
        const Response response = game.Get(path);
        EXPECT_EQ(response.head.substr(0, 13), "HTTP/1.1 403\r") << path;
        EXPECT_EQ(response.body, "403 Forbidden") << path;
    }
    EXPECT_EQ(game.Get("/link-in.html").body, "index");
    EXPECT_EQ(game.Get("/here/index.html").body, "index");
}

// A root given as an alias is the folder the alias stands for: its files are served, links out of
// it are not.
TEST(CDebugActorTest, ARootGivenAsAnAliasServesItsFolderAndRefusesLinksOutOfIt)
{
    // Declared before the game so that it is destroyed after it. The alias therefore holds for the
    // whole game and is cleared at scope end, so later tests do not see it.
    struct Alias {
        Alias() { SetMagicPath("web", "site"); }
        ~Alias() { SetMagicPath("web", ""); }
    } alias;
    // A root that starts with a colon names an alias, here "web".
    DebugServerGame game("server_root=:web");
    game.WriteFile("site/index.html", "index");
    game.WriteFile("secret/key.txt", "secret");
    std::filesystem::create_symlink(game.Folder() / "secret" / "key.txt", game.Folder() / "site" / "link-out.txt");
    EXPECT_EQ(game.Get("/index.html").body, "index");
    const Response out = game.Get("/link-out.txt");
    EXPECT_EQ(out.head.substr(0, 13), "HTTP/1.1 403\r");
    EXPECT_EQ(out.body, "403 Forbidden");
}

TEST(CDebugActorTest, OverLongHeadsAreAnsweredAndTheConnectionClosed)
{
    DebugServerGame game;
    const std::string hostLine = "Host: " + game.host + "\r\n";
    // Each head passes one limit. The first has a request line longer than kMaxLineLength and the
    // second a header line longer than it. The third has kMaxHeaderLines + 1 extra header lines
    // besides Host. The fourth has a block of 4000-byte header values grown until it passes
    // kMaxHeadLength.
    const std::string longPath(CHttpActor::kMaxLineLength + 1, 'a');
    std::string manyHeaders;
    for (std::size_t i = 0; i <= CHttpActor::kMaxHeaderLines; ++i) {
        manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
    }
    std::string largeBlock;
    while (largeBlock.size() <= CHttpActor::kMaxHeadLength) {
        largeBlock += "X-Block: " + std::string(4000, 'b') + "\r\n";
    }
    const std::string heads[] = {
        "GET /" + longPath + " HTTP/1.1\r\n" + hostLine + "\r\n",
        "GET /var HTTP/1.1\r\n" + hostLine + "X-Long: " + longPath + "\r\n\r\n",
        "GET /var HTTP/1.1\r\n" + hostLine + manyHeaders + "\r\n",
        "GET /var HTTP/1.1\r\n" + hostLine + largeBlock + "\r\n",
    };
    for (const std::string& head : heads) {
        const int client = game.Connect();
        // MSG_NOSIGNAL keeps send from raising SIGPIPE if the server has already closed the
        // connection.
        send(client, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string received = game.ReadUntilClosed(client, 30);
        // The first 44 characters are the status line up to its end. Unlike the 200 answer, this
        // status carries a reason phrase.
        EXPECT_EQ(received.substr(0, 44), "HTTP/1.1 431 Request Header Fields Too Large") << head.size();
        EXPECT_TRUE(game.closed) << head.size();
        close(client);
    }
}

TEST(CDebugActorTest, ConnectionsWithoutAWholeRequestInTimeAreClosed)
{
    // One frame is a second here.
    DebugServerGame game("server_root=docs", "", "", 1000);
    // With one-second frames, seconds is the timeout counted in frames. The loop runs seconds - 4
    // frames, so a 30000 ms timeout would give 26, and all three connections are still open
    // afterwards.
    const std::uint32_t seconds = CHttpActor::kRequestTimeoutMilliseconds / 1000;
    const int idle = game.Connect();
    const int dripping = game.Connect();
    const int served = game.Connect();
    const std::string request = "GET /var/nosuch HTTP/1.1\r\nHost: " + game.host + "\r\n\r\n";
    for (std::uint32_t second = 0; second + 4 < seconds; ++second) {
        const std::string line = "X-Drip-" + std::to_string(second) + ": 1\r\n";
        // 19 is the length of the request line. After it the dripping connection sends one header
        // line per second but never the blank line, so it never completes a request.
        send(dripping, second == 0 ? "GET /var HTTP/1.1\r\n" : line.c_str(), second == 0 ? 19 : line.size(),
             MSG_NOSIGNAL);
        // A connection that completes requests stays open however long it lives.
        if (second % 10 == 9) {
            // Every tenth second, served sends a whole request.
            send(served, request.data(), request.size(), MSG_NOSIGNAL);
        }
        game.Step();
    }
    for (const int client : {idle, dripping, served}) {
        EXPECT_FALSE(game.IsClosed(client));
    }
    // Four more frames, on top of the steps Connect took, carry the idle and dripping connections
    // past the timeout.
    game.Step(4);
    EXPECT_TRUE(game.IsClosed(idle));
    EXPECT_TRUE(game.IsClosed(dripping));
    EXPECT_FALSE(game.IsClosed(served));
    for (const int client : {idle, dripping, served}) {
        close(client);
    }
}

TEST(CDebugActorTest, WithoutADocumentRootNoFileIsServed)
{
    // An empty root leaves server_root out of the tag, so even index.html in the game folder gets
    // 404.
    DebugServerGame game("");
    game.WriteFile("index.html", "game folder");
    EXPECT_EQ(game.Get("/index.html").body, "404 Not Found");
    EXPECT_EQ(game.Get("/").body, "404 Not Found");
}

TEST(CDebugActorTest, PostedLuaRunsAndCallsTheNamedFunction)
{
    DebugServerGame game;
    // Without a function segment only the chunk runs; the reply is empty.
    Response response = game.Post("/lua", "function f(engine) error('from f') end");
    ASSERT_TRUE(response.answered);
    EXPECT_EQ(response.body, "");
    // The named function gets the engine object and sets the reply ...
    response = game.Post("/lua/answer", "function answer(e) e:setHttpResponse('pong ' .. type(e)) end");
    EXPECT_EQ(response.body, "pong userdata");
    // ... or the reply holds the failure of the call ...
    response = game.Post("/lua/f", "");
    EXPECT_NE(response.body.find("from f"), std::string::npos) << response.body;
    // ... or of the chunk, and then nothing is called.
    response = game.Post("/lua/f", "this is not lua");
    EXPECT_FALSE(response.body.empty());
    EXPECT_EQ(response.body.find("from f"), std::string::npos) << response.body;

    // A body in three pieces runs once, whole.
    const std::string body = "count = (count or 0) + 1";
    response = game.Exchange({"POST /lua HTTP/1.1\r\nHost: " + game.host +
                                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\ncount =",
                              " (count or 0)", " + 1"});
    ASSERT_TRUE(response.answered);
    // g fails with a message that carries count, and the reply holds that failure, which makes the
    // global visible to the test.
    response = game.Post("/lua/g", "function g() error('count=' .. count) end");
    EXPECT_NE(response.body.find("count=1"), std::string::npos) << response.body;

    // Other paths answer empty.
    response = game.Post("/other", "x");
    ASSERT_TRUE(response.answered);
    EXPECT_EQ(response.body, "");
}

// Posted Lua may send the debug tag itself: the server it replaces is the one serving the request.
// That server, its connection and the reply go when the poll is over; the new one then serves.
TEST(CDebugActorTest, PostedLuaMayRestartTheServerThatRunsIt)
{
    DebugServerGame game;
    game.Post("/lua/restart", "function restart(e) e:tag({'debug', server = '" + std::to_string(game.port) +
                                  "', server_root = 'other'}) end");
    // The file is written after the restart, so getting it shows that the new server now answers
    // on the same port with the new root.
    game.WriteFile("other/page.html", "from the new root");
    EXPECT_EQ(game.Get("/page.html").body, "from the new root");
}

TEST(CDebugActorTest, OtherHostsAndPostsFromOtherSitesAreRefused)
{
    DebugServerGame game;
    const std::string own = "Origin: http://127.0.0.1:" + std::to_string(game.port) + "\r\n";
    EXPECT_EQ(game.Post("/lua", "x = 1", own).body, "");
    const struct {
        const char* name;
        Response response;
    } refused[] = {
        {"post from another site", game.Post("/lua", "x = 1", "Origin: http://evil.example\r\n")},
        {"post from another local port", game.Post("/lua", "x = 1", "Origin: http://localhost:1\r\n")},
        {"post from an opaque origin", game.Post("/lua", "x = 1", "Origin: null\r\n")},
        {"rebound name",
         game.Exchange({"GET /var HTTP/1.1\r\nHost: evil.example:" + std::to_string(game.port) + "\r\n\r\n"})},
        {"rebound post", game.Exchange({"POST /lua HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 1\r\n\r\nx"})},
        {"no host", game.Exchange({"GET /var HTTP/1.1\r\n\r\n"})},
        {"loopback prefix", game.Exchange({"GET /var HTTP/1.1\r\nHost: localhost.evil.example\r\n\r\n"})},
    };
    for (const auto& c : refused) {
        ASSERT_TRUE(c.response.answered) << c.name;
        EXPECT_EQ(c.response.body, "403 Forbidden") << c.name;
    }
    // Loopback hosts are accepted with or without a port, IPv6 in brackets and in any letter case.
    // The port after [::1] need not match.
    for (const char* host : {"127.0.0.1", "[::1]:8080", "LOCALHOST"}) {
        EXPECT_EQ(game.Exchange({std::string("GET /var/nosuch HTTP/1.1\r\nHost: ") + host + "\r\n\r\n"}).body,
                  "undefined")
            << host;
    }
}

TEST(CDebugActorTest, RequestsItCannotReadStayUnansweredAndGoodOnesAreParsedInAnyPieces)
{
    DebugServerGame game;
    const std::string hostLine = "Host: " + game.host + "\r\n";
    // None of these gets any answer within 10 frames. They are an unknown method, a carriage
    // return not followed by a line feed, a POST without Content-Length, and a length that is not
    // a number.
    EXPECT_FALSE(game.Exchange({"PUT /var HTTP/1.1\r\n" + hostLine + "\r\n"}, 10).answered);
    EXPECT_FALSE(game.Exchange({"GET /var HTTP/1.1\rX" + hostLine + "\r\n"}, 10).answered);
    EXPECT_FALSE(game.Exchange({"POST /lua HTTP/1.1\r\n" + hostLine + "\r\nx=1"}, 10).answered);
    EXPECT_FALSE(game.Exchange({"POST /lua HTTP/1.1\r\n" + hostLine + "Content-Length: 1x\r\n\r\nx"}, 10).answered);
    // An oversized length is answered with 413 before any body is sent.
    const Response large = game.Exchange({"POST /lua HTTP/1.1\r\n" + hostLine + "Content-Length: 9999999\r\n\r\n"});
    EXPECT_EQ(large.head.substr(0, 30), "HTTP/1.1 413 Payload Too Large");

    // The method is read in any case; a header continues on a line that starts with a tab.
    EXPECT_EQ(game.Exchange({"get /var/nosuch HTTP/1.1\r\nHost:\r\n\t" + game.host + "\r\n\r\n"}).body, "undefined");
    // The request is split at arbitrary points, each one frame apart.
    EXPECT_EQ(game.Exchange({"GET /var/no", "such HTTP/1.", "1\r\n" + hostLine, "\r\n"}).body, "undefined");

    // Two requests in one piece get two answers, in order.
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(game.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Two requests back to back on one connection. The answers must come in order, so the
    // "undefined" body must come before the trace.
    const std::string two =
        "GET /var/nosuch HTTP/1.1\r\n" + hostLine + "\r\nGET /trace HTTP/1.1\r\n" + hostLine + "\r\n";
    send(client, two.data(), two.size(), 0);
    std::string received;
    // The loop reads for all 20 frames without stopping at the first reply, so both answers are
    // collected.
    for (int frame = 0; frame < 20; ++frame) {
        game.Step();
        char buffer[4096];
        ssize_t got = 0;
        while ((got = recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(client);
    const std::size_t first = received.find("\r\n\r\nundefined");
    const std::size_t second = received.find("\r\n\r\nfirst.iet(");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

TEST(CDebugActorTest, TheDebugTagStartsServersOnlyOnRegisteredPortsAndReplacesThem)
{
    test::TempFolder folder;
    test::GameRunner runner(folder.Path(), test::GameRunner::Options::ErrorsOnly());
    runner.WriteFile("first.iet", "[stop]\n");
    ASSERT_FALSE(runner.Boot());
    CSolvane& engine = runner.Engine();
    // Numbers that wrap into the range when cut to 16 or 32 bits are out of it all the same.
    for (const char* port : {"80", "65535", "1023", "49152", "x", "66560", "-1", "-64512", "4294968320"}) {
        engine.DispatchTag(test::Block("debug", {{"server", port}}), false);
        EXPECT_EQ(engine.GetDebugServer(), nullptr) << port;
    }
    EXPECT_TRUE(runner.LogLines().empty());
    const std::string port = std::to_string(FreeDebugPort());
    engine.DispatchTag(test::Block("debug", {{"server", port}}), false);
    // A weak_ptr does not keep the first server alive, so its expiry after the second tag shows
    // that the engine dropped it.
    const std::weak_ptr<CServerSocket> first = engine.GetDebugServer();
    ASSERT_FALSE(first.expired());
    runner.Step();
    EXPECT_TRUE(first.lock()->IsListening());
    engine.DispatchTag(test::Block("debug", {{"server", port}}), false);
    EXPECT_TRUE(first.expired()) << "the replaced server is closed";
    ASSERT_NE(engine.GetDebugServer(), nullptr);
    runner.Step();
    EXPECT_TRUE(engine.GetDebugServer()->IsListening());
    // The replacing server listens on the same port as the one it replaced.
    EXPECT_EQ(engine.GetDebugServer()->GetPort(), std::stoi(port));
}

}  // namespace
}  // namespace solvane
