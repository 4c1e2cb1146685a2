/*
 * Exercises a CServerSocket by driving it only through Poll, with TestClient sockets as peers and
 * PollUntil advancing the server until a condition holds or ten seconds pass. StartServer binds to
 * a system-chosen port and polls once so clients can connect at once. The tests cover echo over
 * both loopback addresses, the connection limit, descriptor exhaustion in a child process,
 * actor-requested closes through ProbeFactory and a shared ProbeState, a bind failure followed by
 * a retry, and CloseAll. Server state is checked only between Poll calls.
 */
#include "base/CServerSocket.h"

#include "platform/Clock.h"
#include "platform/Sockets.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace solvane {
namespace {

// A plain blocking client for driving the server from the test.
class TestClient {
public:
    // Connects before the socket is switched to non-blocking, so the connect finishes or fails
    // here; any failure leaves m_socket invalid, which Connected reports as false.
    TestClient(const std::string& host, std::uint16_t port)
    {
        std::vector<platform::SocketAddress> addresses;
        if (platform::ResolveAddresses(host, port, false, addresses) != 0) {
            return;
        }
        int error = 0;
        // Only the first resolved address is tried.
        m_socket = platform::OpenSocket(addresses.front(), error);
        if (m_socket != platform::kInvalidSocket && platform::ConnectSocket(m_socket, addresses.front()) != 0) {
            platform::CloseSocket(m_socket);
            m_socket = platform::kInvalidSocket;
        }
        if (m_socket != platform::kInvalidSocket) {
            platform::SetSocketNonBlocking(m_socket);
        }
    }
    ~TestClient() { platform::CloseSocket(m_socket); }
    bool Connected() const { return m_socket != platform::kInvalidSocket; }

    void Send(const std::string& text)
    {
        // A WouldBlock result is retried at once, not treated as failure; any other error fails
        // the assertion, which returns from Send only, not from the calling test.
        std::size_t done = 0;
        while (done < text.size()) {
            std::size_t sent = 0;
            const int error = platform::SendSocket(m_socket, text.data() + done, text.size() - done, sent);
            ASSERT_TRUE(error == 0 || error == platform::SocketErrors::WouldBlock);
            done += sent;
        }
    }
    // Reads what has arrived; false once the server closed the connection.
    bool Read(std::string& into)
    {
        char buffer[65536];
        std::size_t got = 0;
        const int error = platform::ReceiveSocket(m_socket, buffer, sizeof buffer, got);
        // Nothing has arrived yet: the connection counts as open and into is left as it was.
        if (error == platform::SocketErrors::WouldBlock) {
            return true;
        }
        into.append(buffer, got);
        // A zero-byte read with no error means the peer closed; any error other than WouldBlock
        // also counts as closed, after whatever bytes came are appended.
        return error == 0 && got > 0;
    }

private:
    platform::SocketHandle m_socket = platform::kInvalidSocket;
};

// Polls until the condition holds; false when it did not within a generous bound.
bool PollUntil(CServerSocket& server, const std::function<bool()>& done)
{
    const std::uint32_t start = platform::MonotonicMilliseconds();
    // The unsigned difference stays correct even if the 32-bit millisecond counter wraps between
    // the two reads.
    while (platform::MonotonicMilliseconds() - start < 10000) {
        // The server is polled before each check, so every condition sees the effect of at least
        // one poll.
        server.Poll();
        if (done()) {
            return true;
        }
        platform::SleepMilliseconds(1);
    }
    return false;
}

std::shared_ptr<CServerSocket> StartServer(std::shared_ptr<CActorFactory> factory = nullptr)
{
    // Port 0 lets the system pick a free port, and the first Poll is what starts listening, as the
    // tests check IsListening right after.
    auto server = std::make_shared<CServerSocket>(factory ? factory : std::make_shared<CActorFactory>(), 0);
    server->Poll();
    return server;
}

TEST(CServerSocketTest, EchoActorSendsBackWhatItReceivesOnBothLoopbackAddresses)
{
    auto server = StartServer();
    ASSERT_TRUE(server->IsListening());
    ASSERT_NE(server->GetPort(), 0);
    for (const char* host : {"127.0.0.1", "::1"}) {
        TestClient client(host, server->GetPort());
        if (std::string(host) == "::1" && !client.Connected()) {
            // Skipping ends the whole test here, after the IPv4 pass has already succeeded.
            GTEST_SKIP() << "no IPv6 loopback on this machine";
        }
        ASSERT_TRUE(client.Connected()) << host;
        // Larger than one receive buffer and than one send, so the queue is sent in pieces.
        std::string message;
        // 20000 bytes cycling through 'a' to 'z'.
        for (int i = 0; i < 20000; ++i) {
            message += static_cast<char>('a' + i % 26);
        }
        client.Send(message);
        std::string echoed;
        // Reading happens inside the predicate, so echoed data is collected between polls while
        // the server keeps sending the rest.
        ASSERT_TRUE(PollUntil(*server, [&] {
            client.Read(echoed);
            return echoed.size() >= message.size();
        }));
        EXPECT_EQ(echoed, message) << host;
    }
}

TEST(CServerSocketTest, AcceptsEveryWaitingConnectionAndClosesThoseBeyondTheLimit)
{
    auto server = StartServer();
    std::vector<std::unique_ptr<TestClient>> clients;
    for (std::size_t i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<TestClient>("127.0.0.1", server->GetPort()));
    }
    // The three wait in the queue together, and one poll takes them all.
    platform::SleepMilliseconds(20);
    server->Poll();
    EXPECT_EQ(server->GetActorCount(), 3u);

    // Five past the limit in total, counting the three already accepted, so exactly five
    // connections must be closed.
    const std::size_t burst = CServerSocket::kMaxConnections + 5;
    while (clients.size() < burst) {
        clients.push_back(std::make_unique<TestClient>("127.0.0.1", server->GetPort()));
        // The connect succeeds even beyond the limit, because the system completes it before the
        // server ever accepts.
        ASSERT_TRUE(clients.back()->Connected());
    }
    ASSERT_TRUE(PollUntil(*server, [&] { return server->GetActorCount() == CServerSocket::kMaxConnections; }));
    // The connections past the limit were closed at once; the others still echo.
    const auto closedCount = [&] {
        std::size_t closed = 0;
        for (auto& client : clients) {
            std::string ignored;
            // Each call also drains whatever the still-open connections have received.
            closed += client->Read(ignored) ? 0 : 1;
        }
        return closed;
    };
    ASSERT_TRUE(PollUntil(*server, [&] { return closedCount() == burst - CServerSocket::kMaxConnections; }));
    // The front client is one of the first three accepted, so it is inside the limit.
    clients.front()->Send("still here");
    std::string echoed;
    ASSERT_TRUE(PollUntil(*server, [&] {
        clients.front()->Read(echoed);
        return echoed == "still here";
    }));
}

// Run in a child process, since it lowers the process's descriptor limit.
void ServeWhileOutOfDescriptors()
{
    auto server = StartServer();
    if (!server->IsListening()) {
        // Each distinct exit code marks the step that failed; std::_Exit skips destructors and
        // exit handlers, so the child runs no test teardown.
        std::_Exit(2);
    }
    // One connection served first, while descriptors are plenty (the sanitizers' own checks
    // need some the first time a call is made).
    {
        TestClient warm("127.0.0.1", server->GetPort());
        warm.Send("w");
        std::string echoed;
        if (!PollUntil(*server, [&] {
                warm.Read(echoed);
                return echoed == "w";
            })) {
            std::_Exit(10);
        }
    }
    // The warm connection's actor must be gone before descriptors are counted, or its descriptor
    // would take one of the five free slots.
    if (!PollUntil(*server, [&] { return server->GetActorCount() == 0; })) {
        std::_Exit(11);
    }
    // Room for three client ends and two accepted ends: the limit sits just above five free
    // descriptor numbers, wherever the open ones lie.
    int probes[5];
    for (int& probe : probes) {
        // dup takes the lowest free numbers; for example, with 0 to 9 and 12 open, the probes get
        // 10, 11, 13, 14 and 15, the limit becomes 16, and exactly five numbers are free once the
        // probes close.
        probe = ::dup(0);
    }
    // The hard limit is lowered too, which the process cannot raise again, so this must not run in
    // the test process itself.
    const rlimit limit{static_cast<rlim_t>(probes[4] + 1), static_cast<rlim_t>(probes[4] + 1)};
    for (const int probe : probes) {
        ::close(probe);
    }
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::_Exit(3);
    }
    auto a = std::make_unique<TestClient>("127.0.0.1", server->GetPort());
    auto b = std::make_unique<TestClient>("127.0.0.1", server->GetPort());
    // The third connects, but its accept finds no descriptor: it alone is dropped.
    auto c = std::make_unique<TestClient>("127.0.0.1", server->GetPort());
    if (!a->Connected() || !b->Connected() || !c->Connected()) {
        std::_Exit(4);
    }
    std::string text;
    // Waits until the server has closed c, seen by its Read returning false.
    if (!PollUntil(*server, [&] { return !c->Read(text); })) {
        std::_Exit(5);
    }
    // The failed accept must leave the listening socket open and both earlier actors alive.
    if (!server->IsListening() || server->GetActorCount() != 2) {
        std::_Exit(6);
    }
    a->Send("a");
    if (!PollUntil(*server, [&] {
            a->Read(text);
            return text == "a";
        })) {
        std::_Exit(7);
    }
    // Once descriptors are free again, new connections are served as before.
    c.reset();
    // Closing b's end lets the server see its peer leave, which frees b's accepted descriptor.
    b.reset();
    if (!PollUntil(*server, [&] { return server->GetActorCount() == 1; })) {
        std::_Exit(8);
    }
    TestClient d("127.0.0.1", server->GetPort());
    d.Send("d");
    text.clear();
    if (!PollUntil(*server, [&] {
            d.Read(text);
            return text == "d";
        })) {
        std::_Exit(9);
    }
    std::_Exit(0);
}

TEST(CServerSocketTest, RunningOutOfDescriptorsDropsOnlyTheConnectionThatCouldNotBeAccepted)
{
    // Threadsafe style runs the death test in a freshly started child that re-runs the test binary
    // up to this test, rather than a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 is reached only if every step in the child passed.
    EXPECT_EXIT(ServeWhileOutOfDescriptors(), ::testing::ExitedWithCode(0), "");
}

// An actor that records the peer, can ask to be closed, and closes after the word "bye".
struct ProbeState {
    std::string peer;
    bool closeNow = false;
    // Counts actor destructions across the whole test.
    int destroyed = 0;
};
class ProbeActor : public CActor {
public:
    ProbeActor(platform::SocketHandle socket, const std::string& peer, ProbeState& state)
        : CActor(socket, peer), m_state(state)
    {
        m_state.peer = peer;
    }
    ~ProbeActor() override { ++m_state.destroyed; }
    bool OnReceive(const char* bytes, std::int32_t length) override
    {
        // The server must leave a NUL one byte past the received length.
        EXPECT_EQ(bytes[length], '\0');
        // Returning true asks the server to close this connection.
        return std::string(bytes, static_cast<std::size_t>(length)) == "bye";
    }
    bool ShouldClose() override { return m_state.closeNow; }

private:
    ProbeState& m_state;
};
class ProbeFactory : public CActorFactory {
public:
    explicit ProbeFactory(ProbeState& state) : m_state(state) {}
    std::unique_ptr<CActor> Create(platform::SocketHandle socket, const std::string& peer) override
    {
        return std::make_unique<ProbeActor>(socket, peer, m_state);
    }

private:
    ProbeState& m_state;
};

TEST(CServerSocketTest, ActorsCloseWhenTheyAskThePeerLeavesOrTheirReceiveAnswersTrue)
{
    ProbeState state;
    auto server = StartServer(std::make_shared<ProbeFactory>(state));

    {
        TestClient client("127.0.0.1", server->GetPort());
        ASSERT_TRUE(PollUntil(*server, [&] { return server->GetActorCount() == 1; }));
        EXPECT_EQ(state.peer, "127.0.0.1");
        state.closeNow = true;
        // A single Poll both removes and destroys the actor, as the next two checks show.
        server->Poll();
        EXPECT_EQ(server->GetActorCount(), 0u);
        EXPECT_EQ(state.destroyed, 1);
        std::string rest;
        ASSERT_TRUE(PollUntil(*server, [&] { return !client.Read(rest); }));
        // Reset so the next connection's actor is not closed as soon as it is created.
        state.closeNow = false;
    }
    {
        TestClient client("127.0.0.1", server->GetPort());
        ASSERT_TRUE(PollUntil(*server, [&] { return server->GetActorCount() == 1; }));
        client.Send("bye");
        ASSERT_TRUE(PollUntil(*server, [&] { return server->GetActorCount() == 0; }));
        EXPECT_EQ(state.destroyed, 2);
    }
    {
        auto client = std::make_unique<TestClient>("127.0.0.1", server->GetPort());
        ASSERT_TRUE(PollUntil(*server, [&] { return server->GetActorCount() == 1; }));
        // Dropping the client closes its socket; the server must notice the peer leaving on its
        // own.
        client.reset();
        ASSERT_TRUE(PollUntil(*server, [&] { return server->GetActorCount() == 0; }));
        EXPECT_EQ(state.destroyed, 3);
    }
}

TEST(CServerSocketTest, PortInUseFailsAtBindAndAFreedPortListensOnTheNextPoll)
{
    auto first = StartServer();
    ASSERT_TRUE(first->IsListening());
    CServerSocket second(std::make_shared<CActorFactory>(), first->GetPort());
    // Poll returns true here even though the bind failed; the failure shows up in IsListening and
    // the error getters.
    EXPECT_TRUE(second.Poll());
    EXPECT_FALSE(second.IsListening());
    EXPECT_EQ(second.GetErrorStage(), ServerSocketStage::Bind);
    EXPECT_EQ(second.GetSocketError(), platform::SocketErrors::AddressInUse);

    const std::uint16_t port = first->GetPort();
    // Freeing the first server releases the port, and the second server's next Poll retries the
    // bind and succeeds.
    first.reset();
    second.Poll();
    EXPECT_TRUE(second.IsListening());
    EXPECT_EQ(second.GetPort(), port);
}

TEST(CServerSocketTest, CloseAllEndsEveryConnection)
{
    auto server = StartServer();
    TestClient client("127.0.0.1", server->GetPort());
    ASSERT_TRUE(PollUntil(*server, [&] { return server->GetActorCount() == 1; }));
    server->CloseAll();
    EXPECT_EQ(server->GetActorCount(), 0u);
    EXPECT_FALSE(server->IsListening());
    std::string rest;
    const std::uint32_t start = platform::MonotonicMilliseconds();
    bool open = true;
    // No Poll is needed here: CloseAll has already closed the server's side of the connection.
    while (open && platform::MonotonicMilliseconds() - start < 10000) {
        open = client.Read(rest);
    }
    EXPECT_FALSE(open);
}

}  // namespace
}  // namespace solvane
