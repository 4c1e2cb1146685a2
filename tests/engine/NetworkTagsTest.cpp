/*
 * Runs the httpget, httppost, file and unison tags inside a booted game against a loopback HTTP
 * server, then checks variables, log lines, files on disk and the requests the server saw. NetGame
 * appends a fixed tail to each tag: a fall-through print and exit, then the label *done, which
 * prints $c and $d, so the log shows whether the event ran and with which status and body. Run
 * advances one frame at a time until the script exits or ten seconds pass, since a request moves
 * on per frame. NetworkTest resets the process-wide pack state around each test, and SaveServer
 * answers the unison exchange's info, down and up modes from its fields.
 */
#include "support/GameRunner.h"
#include "support/LoopbackHttpServer.h"
#include "support/PackWriter.h"
#include "support/SaveFixtures.h"
#include "support/ScriptBlocks.h"
#include "support/TestPaths.h"

#include "base/CHttpSocket.h"
#include "base/CPackFile.h"
#include "engine/CSolvaneHttp.h"
#include "engine/CSolvaneVariables.h"
#include "platform/Clock.h"
#include "platform/DiskSpace.h"
#include "platform/Events.h"
#include "platform/Video.h"
#include "save/CSaveData.h"
#include "save/SaveFile.h"
#include "window/CWindow.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace solvane {
namespace {

using test::HttpExchange;
using test::HttpReply;
using test::LoopbackHttpServer;
using Lines = std::vector<std::string>;

// A one-script game logging errors only; "*done" prints the two result variables.
struct NetGame : test::GameRunner {
    explicit NetGame(const std::string& tag, const std::string& after = "") : GameRunner(Options::ErrorsOnly())
    {
        WriteFile("first.iet", tag + "\n" + after +
                                   "[debugprint level=1 data=fell-through]\n[exit]\n*done\n"
                                   "[debugprint level=1 data=$c]\n[debugprint level=1 data=$d]\n[exit]\n");
    }
    // Frames until the script exits; the request moves a step per frame.
    bool Run()
    {
        // Each pass runs one frame and sleeps 1 ms; false means the script did not exit within
        // 10000 ms.
        const std::uint32_t start = platform::MonotonicMilliseconds();
        while (platform::MonotonicMilliseconds() - start < 10000) {
            if (RunToExit(1)) {
                return true;
            }
            platform::SleepMilliseconds(1);
        }
        return false;
    }
    // Frames until the engine waits for the request.
    void StartRequest()
    {
        ASSERT_FALSE(Boot());
        Step();
        // State 8 is the one the tests see while the request is in flight.
        ASSERT_EQ(Engine().GetState(), 8);
    }
    std::string Path(const std::string& relative) const { return (Folder() / relative).string(); }
};

// The pack state is process-wide, and a game without its main pack forgets the pack's path: each
// test starts from the default main pack and leaves it so for the tests after it.
class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearPackCache();
        PackPath = "root.pfs";
    }
    void TearDown() override
    {
        ClearPackCache();
        PackPath = "root.pfs";
    }
};
class NetworkTagsTest : public NetworkTest {};
class UnisonTagTest : public NetworkTest {};

std::string Quote(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(NetworkTagsTest, HttpGetStoresStatusAndBodyThenRunsTheEvent)
{
    // Replies 404 for /missing and 200 otherwise, so the loop covers both statuses through the
    // same tag.
    LoopbackHttpServer server([](const HttpExchange& e) {
        if (e.path == "/missing")
            return HttpReply::Text(404, "no page");
        return HttpReply::Text(200, "news of the day");
    });
    for (const auto& [path, lines] :
         std::vector<std::pair<std::string, Lines>>{{"/news", {"first.iet(5): 200", "first.iet(6): news of the day"}},
                                                    {"/missing", {"first.iet(5): 404", "first.iet(6): no page"}}}) {
        NetGame game(
            "[httpget url=" + Quote(server.Url(path)) +
            " header_key0=X-Game header_value0=demo header_key1=X-Lost varname_code=c varname_data=d label=done]");
        ASSERT_FALSE(game.Boot());
        ASSERT_TRUE(game.Run());
        EXPECT_EQ(game.LogLines(), lines);
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("X-Game"), "demo");
    // Searches the raw request head, so any X-Lost header, whatever its value, fails the check.
    EXPECT_EQ(requests[0].head.find("X-Lost"), std::string::npos);
}

TEST_F(NetworkTagsTest, HttpPostSendsAFormOrMultipartPartsInFieldOrder)
{
    LoopbackHttpServer server([](const HttpExchange&) { return HttpReply::Text(200, "OK"); });
    {
        NetGame game("[httppost url=" + Quote(server.Url("/score")) +
                     " key0=a value0=1 key1=b value1=2 varname_code=c varname_data=d label=done]");
        ASSERT_FALSE(game.Boot());
        ASSERT_TRUE(game.Run());
        EXPECT_EQ(game.LogLines(), (Lines{"first.iet(5): 200", "first.iet(6): OK"}));
    }
    {
        NetGame game("[httppost url=" + Quote(server.Url("/upload")) +
                     " key0=a value0=1 key1=b value1=2 key2=f file2=data\\\\up.bin key3=lonely varname_code=c "
                     "varname_data=d label=done]");
        game.WriteFile("data/up.bin", std::string("b\0y", 3));
        ASSERT_FALSE(game.Boot());
        ASSERT_TRUE(game.Run());
        const Lines lines = game.LogLines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NE(lines[0].find("key3パラメータに対応する value3パラメータまたは file3パラメータがありません。"),
                  std::string::npos);
        EXPECT_EQ(lines[1], "first.iet(5): 200");
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // Fields are joined with & in key order 0, 1.
    EXPECT_EQ(requests[0].body, "a=1&b=2");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");

    const std::string type = requests[1].Header("Content-Type");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
    // The boundary is taken from the Content-Type header so the expected body can be rebuilt byte
    // for byte.
    const std::string line = "--" + type.substr(type.find('=') + 1);
    // The file part carries only the file's last name, up.bin, and its raw bytes; no part appears
    // for the lonely key3.
    const std::string expected = line + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + line +
                                 "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n" + line +
                                 "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"up.bin\"\r\n\r\n" +
                                 std::string("b\0y", 3) + "\r\n" + line + "--\r\n";
    EXPECT_EQ(requests[1].body, expected);
}

TEST_F(NetworkTagsTest, FailuresGiveNegativeCodesWithStageAndError)
{
    LoopbackHttpServer server([](const HttpExchange&) {
        HttpReply reply;
        // A bare 204 with nothing after its head, which the first case below expects to end as a
        // receive failure.
        reply.pieces = {"HTTP/1.1 204 No Content\r\n\r\n"};
        return reply;
    });
    std::uint16_t closedPort = 0;
    {
        LoopbackHttpServer gone([](const HttpExchange&) { return HttpReply::Text(200, ""); });
        closedPort = gone.Port();
    }
    // Codes -1, -2 and -3 stand for failures while resolving, connecting and receiving, each with
    // its stage's message as the data.
    const std::vector<std::pair<std::string, Lines>> cases = {
        // A name that cannot be a host fails in the resolver without asking any name server.
        {"http://a..b/", {"first.iet(5): -1", "first.iet(6): ドメインが見つからないか、不正なURLです (117,11001)"}},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/",
         {"first.iet(5): -2", "first.iet(6): サーバとの通信に失敗しました (302,10061)"}},
        {server.Url("/"), {"first.iet(5): -3", "first.iet(6): サーバからの受信に失敗しました (333,0)"}},
    };
    for (const auto& [url, lines] : cases) {
        NetGame game("[httpget url=" + Quote(url) + " varname_code=c varname_data=d label=done]");
        ASSERT_FALSE(game.Boot());
        ASSERT_TRUE(game.Run());
        EXPECT_EQ(game.LogLines(), lines) << url;
    }
}

TEST_F(NetworkTagsTest, CancelByVariableOrWindowButtonEndsTheRequestSilently)
{
    LoopbackHttpServer server([](const HttpExchange&) {
        HttpReply reply;
        // A silent reply keeps the request open, so it runs until it is cancelled.
        reply.silent = true;
        return reply;
    });
    for (const bool byButton : {false, true}) {
        NetGame game("[setonwindowbutton handler=debugprint level=1 data=button]\n[httpget url=" +
                         Quote(server.Url("/slow")) + " varname_code=c varname_data=d label=done]",
                     "[debugprint level=1 data=$c]\n");
        game.StartRequest();
        // c is set to 7 first; the printed 7 shows that a cancel writes no result into it.
        game.Engine().GetVariables().SetInt("c", 7);
        game.Step(3);
        ASSERT_EQ(game.Engine().GetState(), 8);
        if (byButton) {
            // Window button 0 both ends the request and runs the handler set by setonwindowbutton,
            // whose print logs as (0).
            game.Engine().OnWindowButton(0);
        } else {
            game.Engine().GetVariables().SetInt("s.http.cancel", 1);
        }
        EXPECT_TRUE(game.RunToExit(5));
        EXPECT_FALSE(game.Engine().GetHttp().IsRunning());
        // Neither case jumps to *done: the script falls through, printing c from the after line
        // first.
        Lines expected = {"first.iet(3): 7", "first.iet(4): fell-through"};
        if (byButton) {
            expected.insert(expected.begin(), "  (0): button");
        }
        EXPECT_EQ(game.LogLines(), expected);
    }
}

TEST_F(NetworkTagsTest, HttpsIsCheckedAgainstTheTrustedAuthorities)
{
    test::TempFolder certificates;
    if (!test::MakeTestCertificates(certificates.Path(), {{"good", "IP:127.0.0.1"}})) {
        GTEST_SKIP() << "the openssl tool could not make the test certificates";
    }
    const test::TlsFiles files{certificates.Path() / "good.pem", certificates.Path() / "good.key"};
    LoopbackHttpServer server([](const HttpExchange&) { return HttpReply::Text(200, "sealed"); }, &files);
    // SSL_CERT_DIR and SSL_CERT_FILE are OpenSSL's variables for the trusted certificates; only
    // the file changes between cases, ca.pem trusting the server and none.pem ending in a connect
    // failure with -2.
    setenv("SSL_CERT_DIR", certificates.Path().c_str(), 1);
    const std::vector<std::pair<std::string, Lines>> cases = {
        {(certificates.Path() / "ca.pem").string(), {"first.iet(5): 200", "first.iet(6): sealed"}},
        {(certificates.Path() / "none.pem").string(),
         {"first.iet(5): -2", "first.iet(6): サーバとの通信に失敗しました (602,20)"}},
    };
    for (const auto& [authority, lines] : cases) {
        setenv("SSL_CERT_FILE", authority.c_str(), 1);
        NetGame game("[httpget url=" + Quote(server.Url("/")) + " varname_code=c varname_data=d label=done]");
        ASSERT_FALSE(game.Boot());
        ASSERT_TRUE(game.Run());
        EXPECT_EQ(game.LogLines(), lines) << authority;
    }
    // Unset so later tests see the default trust settings.
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
}

TEST_F(NetworkTagsTest, ASecondRequestLeavesTheRunningOneAlone)
{
    LoopbackHttpServer server([](const HttpExchange&) {
        HttpReply reply;
        reply.silent = true;
        return reply;
    });
    NetGame game("[httpget url=" + Quote(server.Url("/slow")) + " varname_code=c varname_data=d label=done]");
    game.StartRequest();
    // A direct Start while the first request runs: the first keeps running and the engine keeps
    // waiting.
    EXPECT_TRUE(game.Engine().GetHttp().Start(CScriptBlock("httpget", "url", server.Url("/other"), 1)));
    EXPECT_TRUE(game.Engine().GetHttp().IsRunning());
    EXPECT_EQ(game.Engine().GetState(), 8);
}

// A tag sent while the engine already waits for a request (as Lua's engine:tag can from a frame
// handler) must not become the wait's own way back: once the first request ends, whether it runs an
// event or not, or is cancelled, the script goes on.
TEST_F(NetworkTagsTest, AnHttpTagDuringTheWaitStillLetsTheScriptGoOn)
{
    LoopbackHttpServer server([](const HttpExchange& e) { return HttpReply::Text(200, "answer to " + e.path); });
    struct Case {
        const char* event;
        bool cancel;
        Lines lines;
    };
    // In the first case the event prints the answer to /first, not /second; with no label the
    // script falls through; and a cancel falls through too.
    for (const Case& c :
         {Case{" label=done", false, {"first.iet(5): 200", "first.iet(6): answer to /first"}},
          Case{"", false, {"first.iet(2): fell-through"}}, Case{" label=done", true, {"first.iet(2): fell-through"}}}) {
        NetGame game("[httpget url=" + Quote(server.Url("/first")) + " varname_code=c varname_data=d" + c.event + "]");
        game.StartRequest();
        game.Engine().DispatchTag(
            test::Block(
                "httpget",
                {{"url", server.Url("/second")}, {"varname_code", "c"}, {"varname_data", "d"}, {"label", "done"}}),
            false);
        EXPECT_EQ(game.Engine().GetState(), 8) << c.event;
        if (c.cancel) {
            game.Engine().GetVariables().SetInt("s.http.cancel", 1);
        }
        ASSERT_TRUE(game.Run()) << c.event << c.cancel;
        EXPECT_EQ(game.LogLines(), c.lines) << c.event << c.cancel;
    }
}

TEST_F(NetworkTagsTest, DownloadToAFileLeavesTheTextEmpty)
{
    const std::string body(200000, 'q');
    LoopbackHttpServer server([&](const HttpExchange&) { return HttpReply::Text(200, body); });
    NetGame game("[httpget url=" + Quote(server.Url("/pack")) +
                 " filename=dl\\\\news.bin varname_code=c varname_data=d label=done]");
    ASSERT_FALSE(game.Boot());
    ASSERT_TRUE(game.Run());
    // With filename set the body goes to dl/news.bin and d is left empty.
    EXPECT_EQ(game.LogLines(), (Lines{"first.iet(5): 200", "first.iet(6): "}));
    EXPECT_TRUE(ReadFile(game.Folder() / "dl" / "news.bin") == body);
}

// A download that would leave the disk nearly full stops with the size-limit stage and leaves
// neither the file nor a part of it.
TEST_F(NetworkTagsTest, DownloadThatWouldFillTheDiskStopsAndLeavesNoFile)
{
    const std::string body(200000, 'q');
    LoopbackHttpServer server([&](const HttpExchange& e) {
        if (e.path == "/chunked") {
            HttpReply reply;
            // 0x30d40 is 200000, the whole body as one chunk, so both framings send the same
            // bytes.
            reply.pieces = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n30d40\r\n" + body + "\r\n0\r\n\r\n"};
            return reply;
        }
        return HttpReply::Text(200, body);
    });
    struct DiskOverride {
        DiskOverride()
        {
            // 100000 bytes beyond the reserve before the download, less what it has written.
            platform::SetFreeDiskSpaceSource([](const std::string& target) {
                std::error_code missing;
                const auto written = std::filesystem::file_size(target + ".part", missing);
                return CHttpSocket::kFreeSpaceReserve + 100000 - (missing ? 0 : static_cast<std::int64_t>(written));
            });
        }
        // The destructor restores the default source even when an assertion ends the test early.
        ~DiskOverride() { platform::SetFreeDiskSpaceSource(nullptr); }
    } nearlyFull;
    for (const char* path : {"/length", "/chunked"}) {
        NetGame game("[httpget url=" + Quote(server.Url(path)) +
                     " filename=dl\\\\news.bin varname_code=c varname_data=d label=done]");
        ASSERT_FALSE(game.Boot());
        ASSERT_TRUE(game.Run());
        // Both framings stop with -3 and leave neither news.bin nor news.bin.part.
        EXPECT_EQ(game.LogLines(), (Lines{"first.iet(5): -3", "first.iet(6): サーバからの受信に失敗しました (381,0)"}))
            << path;
        EXPECT_FALSE(std::filesystem::exists(game.Folder() / "dl" / "news.bin")) << path;
        EXPECT_FALSE(std::filesystem::exists(game.Folder() / "dl" / "news.bin.part")) << path;
    }
}

// The file tag.
class FileTagTest : public NetworkTest {};

TEST_F(FileTagTest, CopyDeleteAndClearCache)
{
    NetGame game("[file command=copy src=inner.txt dst=out\\\\deep\\\\copy.txt]\n"
                 "[file command=copy src=empty.txt dst=empty-copy.txt]\n"
                 "[file command=copy src=missing.txt dst=never.txt]\n"
                 "[file command=delete target=gone.txt]\n"
                 "[file command=delete target=not-there.txt]\n"
                 "[file command=rename src=inner.txt dst=x.txt]\n"
                 "[file command=clear_cache]");
    // inner.txt exists only inside root.pfs, so the copy has to read it from the pack.
    game.WriteFile("root.pfs", test::BuildPack('2', {{"inner.txt", "packed bytes"}}));
    game.WriteFile("empty.txt", "");
    game.WriteFile("gone.txt", "x");
    ASSERT_FALSE(game.Boot());
    ASSERT_TRUE(game.Run());
    const Lines lines = game.LogLines();
    // Only the copy of missing.txt logs; deleting not-there.txt and renaming the packed-only
    // inner.txt log nothing.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("ファイルが見つかりません。"), std::string::npos);
    EXPECT_EQ(lines[1], "first.iet(8): fell-through");
    EXPECT_EQ(ReadFile(game.Folder() / "out" / "deep" / "copy.txt"), "packed bytes");
    EXPECT_TRUE(std::filesystem::exists(game.Folder() / "empty-copy.txt"));
    EXPECT_EQ(std::filesystem::file_size(game.Folder() / "empty-copy.txt"), 0u);
    EXPECT_FALSE(std::filesystem::exists(game.Folder() / "never.txt"));
    EXPECT_FALSE(std::filesystem::exists(game.Folder() / "gone.txt"));
    // The rename does not turn a file that lives only in the pack into a file on disk.
    EXPECT_FALSE(std::filesystem::exists(game.Folder() / "x.txt"));
}

// A save server speaking the exchange's protocol, with the server copy's time and bytes.
struct SaveServer {
    // What mode=info answers: with no local file, OK,0 leads to no transfer and OK,1 to a
    // download; a time newer than the local file's leads to a download and an older one to an
    // upload.
    std::string infoReply = "OK,0";
    std::string file = "server bytes";
    int downStatus = 200;
    std::string upReply = "OK";
    // Requests are told apart by the mode in the path; anything else, such as the upload POST,
    // gets upReply.
    LoopbackHttpServer server{[this](const HttpExchange& e) {
        if (e.path.find("mode=info") != std::string::npos)
            return HttpReply::Text(200, infoReply);
        if (e.path.find("mode=down") != std::string::npos)
            return HttpReply::Text(downStatus, file);
        return HttpReply::Text(200, upReply);
    }};
};

std::string UnisonTag(const SaveServer& save, const std::string& file)
{
    // appname holds a space and an ampersand so the query's percent-encoding can be checked as %20
    // and %26.
    return "[unison server=" + Quote(save.server.Url("/sync.cgi")) +
           " appname=\"a b&c\" id=me pass=secret file=" + file + "]";
}

void SetModifiedTime(const std::filesystem::path& path, std::int64_t seconds)
{
    // Sets access and modification time to the same seconds since the epoch; the upload sends this
    // value as filetime.
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST_F(UnisonTagTest, InfoRepliesDecideWhatHappens)
{
    // NG followed by a text gives that text as s.result; a bare NG, or OK without a time, is
    // malformed; OK,0 gives an empty result.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NG,no such user", "no such user"},
        {"NG", "情報取得中にサーバが不正な応答を返しました"},
        {"OK", "情報取得中にサーバが不正な応答を返しました"},
        {"OK,0", ""},
    };
    for (const auto& [reply, result] : cases) {
        SaveServer save;
        save.infoReply = reply;
        NetGame game(UnisonTag(save, "slot.dat"), "[debugprint level=1 data=$s.result]\n");
        ASSERT_FALSE(game.Boot());
        // s.result is cleared after boot so the printed value comes only from this exchange.
        game.Engine().GetVariables().SetString("s.result", "");
        ASSERT_TRUE(game.Run());
        const Lines lines = game.LogLines();
        ASSERT_FALSE(lines.empty());
        // The second-last line is the s.result print, the last the fall-through.
        EXPECT_EQ(lines[lines.size() - 2], "first.iet(2): " + result) << reply;
        if (!result.empty()) {
            EXPECT_NE(lines[0].find(result), std::string::npos) << reply;
            // The logged error must not contain the password.
            EXPECT_EQ(lines[0].find("secret"), std::string::npos);
        }
        // Only the info request is made, so no file is fetched.
        EXPECT_EQ(save.server.Requests().size(), 1u) << reply;
        EXPECT_FALSE(std::filesystem::exists(game.Folder() / "save" / "slot.dat"));
    }
}

TEST_F(UnisonTagTest, NewerServerCopyIsDownloadedAndAFailedDownloadKeepsTheLocalFile)
{
    SaveServer save;
    save.infoReply = "OK,1";
    save.file = test::RealSaves().at("slot.dat");
    ASSERT_GT(save.file.size(), 12u);
    {
        // No local file exists, so the server's time 1 counts as newer and the save is downloaded
        // into sub, while the requests name it only as slot.dat.
        NetGame game(UnisonTag(save, "sub\\\\slot.dat"));
        ASSERT_FALSE(game.Boot());
        ASSERT_TRUE(game.Run());
        EXPECT_EQ(game.LogLines(), (Lines{"first.iet(2): fell-through"}));
        EXPECT_EQ(ReadFile(game.Folder() / "save" / "sub" / "slot.dat"), save.file);
        const auto requests = save.server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].path, "/sync.cgi?mode=info&appname=a%20b%26c&id=me&pass=secret&filename=slot.dat");
        EXPECT_EQ(requests[1].path, "/sync.cgi?mode=down&appname=a%20b%26c&id=me&pass=secret&filename=slot.dat");
    }
    // Time 4000000000 is newer than the local file, and the download then fails with status 500.
    save.infoReply = "OK,4000000000";
    save.downStatus = 500;
    NetGame game(UnisonTag(save, "slot.dat"), "[debugprint level=1 data=$s.result]\n");
    game.WriteFile("save/slot.dat", "local save");
    ASSERT_FALSE(game.Boot());
    ASSERT_TRUE(game.Run());
    EXPECT_EQ(game.LogLines().back(), "first.iet(3): fell-through");
    // One logged line comes before the s.result print.
    EXPECT_EQ(game.LogLines()[1], "first.iet(2): サーバとの通信中に問題が発生しました");
    EXPECT_EQ(ReadFile(game.Folder() / "save" / "slot.dat"), "local save");
    // Nothing of the failed download is left beside the save.
    for (const auto& entry : std::filesystem::directory_iterator(game.Folder() / "save")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "slot.dat" || name == "saveg.dat" || name == "system.dat") << name;
    }
}

TEST_F(UnisonTagTest, NewerLocalFileIsUploadedWithItsTime)
{
    for (const std::string& reply :
         {std::string("OK"), std::string("OK,stored"), std::string("NG,quota"), std::string("what")}) {
        SaveServer save;
        save.infoReply = "OK,5";
        save.upReply = reply;
        NetGame game(UnisonTag(save, "sub\\\\slot.dat"), "[debugprint level=1 data=$s.result]\n");
        game.WriteFile("save/sub/slot.dat", std::string("sa\0ve", 5));
        SetModifiedTime(game.Folder() / "save" / "sub" / "slot.dat", 1700000000);
        ASSERT_FALSE(game.Boot());
        game.Engine().GetVariables().SetString("s.result", "");
        ASSERT_TRUE(game.Run());
        const std::string expectedResult =
            reply == "NG,quota" ? "quota" : (reply == "what" ? "アップロード中にサーバが不正な応答を返しました" : "");
        const Lines lines = game.LogLines();
        EXPECT_EQ(lines[lines.size() - 2], "first.iet(2): " + expectedResult) << reply;

        const auto requests = save.server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        const HttpExchange& up = requests[1];
        EXPECT_EQ(up.method, "POST");
        EXPECT_EQ(up.path, "/sync.cgi");
        const std::string type = up.Header("Content-Type");
        ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
        const std::string line = "--" + type.substr(type.find('=') + 1);
        auto part = [&](const std::string& name, const std::string& body) {
            return line + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + body + "\r\n";
        };
        // Fields go in a fixed order before the file; the file part's name keeps the sub folder
        // with one backslash, while the filename field holds only slot.dat.
        EXPECT_EQ(up.body, part("mode", "up") + part("appname", "a b&c") + part("id", "me") + part("pass", "secret") +
                               part("filename", "slot.dat") + part("filetime", "1700000000") + line +
                               "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"sub\\slot.dat\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n" +
                               std::string("sa\0ve", 5) + "\r\n" + line + "--\r\n");
    }
}

TEST_F(UnisonTagTest, AFileOutsideTheSaveFolderIsRefused)
{
    SaveServer save;
    save.infoReply = "OK,1";
    // The name points out of the save folder: after the info request the download is refused,
    // nothing is written, and only one request reaches the server.
    NetGame game(UnisonTag(save, "..\\\\escape.dat"), "[debugprint level=1 data=$s.result]\n");
    ASSERT_FALSE(game.Boot());
    ASSERT_TRUE(game.Run());
    EXPECT_EQ(game.LogLines()[1], "first.iet(2): 指定されたファイルが開けません");
    EXPECT_FALSE(std::filesystem::exists(game.Folder() / "escape.dat"));
    EXPECT_EQ(save.server.Requests().size(), 1u);
}

// The names of the save folder's entries.
std::vector<std::string> SaveFolderNames(const NetGame& game)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(game.Folder() / "save")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An answer with status 200 that is no save of the kind the name holds (a captive portal's page,
// an empty or cut answer, a save of another kind) never replaces the local file.
TEST_F(UnisonTagTest, ADownloadThatIsNotASaveOfTheNamesKindKeepsTheLocalFile)
{
    const auto saves = test::RealSaves();
    const std::string& slot = saves.at("slot.dat");
    std::vector<std::uint8_t> empty;
    // EncodeSaveFile returns false on success here, filling empty with a slot-kind save built
    // around CMemory(4), one of the bodies that must be refused.
    ASSERT_FALSE(EncodeSaveFile(SaveFileKind::Slot, CMemory(4), empty));
    // The truncated case drops the last 4 bytes of a real slot save; the last three cases pair a
    // file name with a save of another kind.
    const struct {
        const char* file;
        std::string body;
        const char* reason;
    } cases[] = {
        {"slot.dat", "<html><body>Log in to use the Wi-Fi</body></html>", "セーブファイルではありません"},
        {"slot.dat", "", "セーブファイルではありません"},
        {"slot.dat", slot.substr(0, slot.size() - 4), "破損しています(展開した大きさが記録と合いません)"},
        {"slot.dat", std::string(empty.begin(), empty.end()), "破損しているか、内容が欠けています"},
        {"slot.dat", saves.at("saveg.dat"), "別の種類のセーブファイルです"},
        {"saveg.dat", slot, "別の種類のセーブファイルです"},
        {"system.dat", saves.at("saveg.dat"), "別の種類のセーブファイルです"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " <- " + std::to_string(c.body.size()) + " bytes");
        SaveServer save;
        // The server always claims a newer copy, so each case downloads and then has to refuse the
        // body.
        save.infoReply = "OK,4000000000";
        save.file = c.body;
        NetGame game(UnisonTag(save, c.file), "[debugprint level=1 data=$s.result]\n");
        const std::string local = saves.at(c.file);
        game.WriteFile(std::string("save/") + c.file, local);
        ASSERT_FALSE(game.Boot());
        ASSERT_TRUE(game.Run());
        const Lines lines = game.LogLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "first.iet(2): サーバとの通信中に問題が発生しました");
        EXPECT_TRUE(game.Logged(std::string("サーバから受け取った ") + c.file +
                                " はセーブデータではないため置き換えませんでした。(" + c.reason + ")"))
            << game.Log();
        // Info and down only: no upload follows the refusal.
        EXPECT_EQ(save.server.Requests().size(), 2u);
        const std::string now = ReadFile(game.Folder() / "save" / c.file);
        if (std::string(c.file) == "slot.dat") {
            EXPECT_EQ(now, local);
        } else {
            // The exit wrote the file anew, as its own kind.
            EXPECT_EQ(now.substr(0, 4), local.substr(0, 4));
        }
        // No temporary file is left beside the saves.
        for (const std::string& name : SaveFolderNames(game)) {
            EXPECT_TRUE(name == "slot.dat" || name == "saveg.dat" || name == "system.dat") << name;
        }
    }
}

// A server that answers a byte at a time cannot hold the game: the whole exchange, the info and
// the download together, ends at its deadline with the communication error, and nothing of the
// download is left beside the local file.
TEST_F(UnisonTagTest, ASlowServerEndsTheExchangeAtItsDeadline)
{
    const std::string slot = test::RealSaves().at("slot.dat");
    for (const bool slowInfo : {true, false}) {
        SCOPED_TRACE(slowInfo ? "slow info" : "slow download");
        LoopbackHttpServer server([&](const HttpExchange& e) {
            const bool info = e.path.find("mode=info") != std::string::npos;
            const HttpReply reply = HttpReply::Text(200, info ? "OK,4000000000" : slot);
            // Only one of the two replies is dribbled, a byte every 100 ms, so each half of the
            // exchange meets the deadline once.
            return info == slowInfo ? test::Dribble(reply, 100) : reply;
        });
        // The wait lets the test set the deadline before the exchange.
        NetGame game("[wait time=1][unison server=" + Quote(server.Url("/sync.cgi")) +
                         " appname=a id=me pass=p file=slot.dat]",
                     "[debugprint level=1 data=$s.result]\n");
        game.WriteFile("save/slot.dat", "local save");
        ASSERT_FALSE(game.Boot());
        // The 300 ms deadline covers the whole exchange; it is set after Boot, during the
        // one-frame wait, before the unison tag runs.
        game.Engine().GetSaveData()->SetSyncDeadline(300);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(game.Run());
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(300));
        // The answer, a byte every 100 ms, would take more than 4 s.
        EXPECT_LT(took, std::chrono::seconds(4));
        const Lines lines = game.LogLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "first.iet(2): サーバとの通信中に問題が発生しました");
        EXPECT_EQ(ReadFile(game.Folder() / "save" / "slot.dat"), "local save");
        EXPECT_EQ(SaveFolderNames(game), (Lines{"slot.dat"}));
    }
}

// Closing the window while the exchange waits ends the exchange at once; the close stays queued
// for the main loop, which ends the program as a close does.
TEST_F(UnisonTagTest, TheWindowsCloseEndsAWaitingExchange)
{
    LoopbackHttpServer server([](const HttpExchange&) { return test::Dribble(HttpReply::Text(200, "OK,1"), 500); });
    NetGame game("[unison server=" + Quote(server.Url("/sync.cgi")) + " appname=a id=me pass=p file=slot.dat]",
                 "[debugprint level=1 data=$s.result]\n");
    game.WriteFile("save/slot.dat", "local save");
    ASSERT_FALSE(game.Boot());
    // The event queue, as a program with its window has it.
    ASSERT_FALSE(platform::InitVideo());
    platform::FlushEvents();
    // Posts a Destroy message once the first request has reached the server, so the close arrives
    // while the exchange waits.
    std::thread closer([&server] {
        while (server.Requests().empty()) {
            platform::SleepMilliseconds(5);
        }
        EXPECT_FALSE(platform::PostEvent(0, WindowMessage::Destroy));
    });
    const auto start = std::chrono::steady_clock::now();
    const bool ran = game.Run();
    const auto took = std::chrono::steady_clock::now() - start;
    closer.join();
    // Read before FlushEvents empties the queue, so the test sees that the close is still queued
    // after the exchange ended.
    const bool pending = platform::IsQuitPending(WindowMessage::Destroy);
    platform::FlushEvents();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(pending);
    // The deadline is the default 30 s and the answer would take 5 s.
    EXPECT_LT(took, std::chrono::seconds(3));
    const Lines lines = game.LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "first.iet(2): サーバとの通信中に問題が発生しました");
    EXPECT_EQ(ReadFile(game.Folder() / "save" / "slot.dat"), "local save");
}

}  // namespace
}  // namespace solvane
