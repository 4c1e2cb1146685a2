/*
 * Serves loopback TCP clients from a frame loop without ever blocking. Poll sets up listening when
 * no listener exists, drops finished actors, then polls listeners and connections together. It
 * accepts through AcceptPending, then receives and flushes once per ready connection. Every
 * failure that ends the server goes through Fail, which records the stage and error and closes
 * everything, so the next Poll starts listening from scratch. The actor map, keyed by socket, is
 * the state these steps share.
 */
#include "base/CServerSocket.h"

#include <utility>

namespace solvane {
namespace {

constexpr int kBacklog = 128;
// With port 0 the IPv6 socket takes the port the system gave the IPv4 one; should another program
// hold it there, the pair is set up again on a new port.
constexpr int kPortAttempts = 8;
constexpr int kConnectionAborted = 10053;
// Bounds the time one frame spends on a flood of connections.
constexpr std::size_t kMaxAcceptsPerPoll = 256;

}  // namespace

CServerSocket::CServerSocket(std::shared_ptr<CActorFactory> factory, std::uint16_t port)
    : m_factory(std::move(factory)), m_port(port)
{
}

CServerSocket::~CServerSocket()
{
    CloseAll();
}

void CServerSocket::CloseAll()
{
    for (platform::SocketHandle listener : m_listeners) {
        platform::CloseSocket(listener);
    }
    m_listeners.clear();
    m_boundPort = 0;
    m_actors.clear();
}

// Returns true so callers can end with return Fail(...). CloseAll also drops every actor and sets
// the bound port back to 0, so the next Poll runs SetUp again.
bool CServerSocket::Fail(std::int32_t stage, std::int32_t error)
{
    m_errorStage = stage;
    m_socketError = error;
    CloseAll();
    return true;
}

// On a bind or listen failure the half-made socket is closed and out reset to invalid, so the
// caller never holds a socket that is not listening.
bool CServerSocket::Listen(const platform::SocketAddress& address, platform::SocketHandle& out)
{
    int error = 0;
    out = platform::OpenSocket(address, error);
    if (out == platform::kInvalidSocket) {
        m_errorStage = ServerSocketStage::Open;
        m_socketError = error;
        return true;
    }
    platform::SetSocketNonBlocking(out);
    platform::SetStreamOptions(out);
    platform::SetReuseAddress(out);
    error = platform::BindSocket(out, address);
    std::int32_t stage = ServerSocketStage::Bind;
    if (error == 0) {
        error = platform::ListenSocket(out, kBacklog);
        stage = ServerSocketStage::Listen;
    }
    if (error != 0) {
        platform::CloseSocket(out);
        out = platform::kInvalidSocket;
        m_errorStage = stage;
        m_socketError = error;
        return true;
    }
    return false;
}

bool CServerSocket::SetUp()
{
    // Each attempt binds IPv4 first, then IPv6 on the port IPv4 got. Example with port 0: IPv4
    // gets, say, 50123; if ::1:50123 is in use, both are closed and the next attempt asks for a
    // fresh port, up to eight times.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        std::vector<platform::SocketAddress> addresses;
        int error = platform::ResolveAddresses("127.0.0.1", m_port, true, addresses);
        if (error != 0) {
            return Fail(ServerSocketStage::Resolve, error);
        }
        platform::SocketHandle v4 = platform::kInvalidSocket;
        if (Listen(addresses.front(), v4)) {
            return Fail(m_errorStage, m_socketError);
        }
        m_listeners.push_back(v4);
        m_boundPort = platform::LocalPort(v4);

        // A machine without IPv6 has no ::1 to listen on; the IPv4 loopback then serves alone.
        if (platform::ResolveAddresses("::1", m_boundPort, true, addresses) != 0) {
            return false;
        }
        platform::SocketHandle v6 = platform::kInvalidSocket;
        if (!Listen(addresses.front(), v6)) {
            m_listeners.push_back(v6);
            return false;
        }
        const std::int32_t stage = m_errorStage;
        const std::int32_t v6Error = m_socketError;
        // These errors mean the machine has no usable ::1, so they are cleared and the IPv4
        // listener serves alone.
        if (v6Error == platform::SocketErrors::FamilyNotSupported ||
            v6Error == platform::SocketErrors::AddressNotAvailable) {
            m_errorStage = 0;
            m_socketError = 0;
            return false;
        }
        // A fixed port that is taken, or any other error, ends setup; only a system-chosen port is
        // retried.
        if (m_port != 0 || v6Error != platform::SocketErrors::AddressInUse) {
            return Fail(stage, v6Error);
        }
        CloseAll();
    }
    return Fail(ServerSocketStage::Bind, platform::SocketErrors::AddressInUse);
}

bool CServerSocket::AcceptPending(platform::SocketHandle listener)
{
    // Every waiting connection is taken, so a burst is served at once; past the limit, or when
    // the process is out of descriptors, a connection is closed straight away and the rest go on.
    for (std::size_t taken = 0; taken < kMaxAcceptsPerPoll; ++taken) {
        std::string peer;
        int error = 0;
        const platform::SocketHandle accepted = platform::AcceptSocket(listener, peer, error);
        if (accepted == platform::kInvalidSocket) {
            // Nothing left, a peer that gave up, or one shed for want of descriptors (the rest
            // wait for the next poll, when descriptors may be free again).
            if (error == platform::SocketErrors::WouldBlock || error == kConnectionAborted ||
                error == platform::SocketErrors::TooManyOpenFiles) {
                return false;
            }
            return Fail(ServerSocketStage::Accept, error);
        }
        // Connections over the limit are still accepted and then closed, so they do not sit in the
        // backlog; each one counts toward the per-poll limit.
        if (m_actors.size() >= kMaxConnections) {
            platform::CloseSocket(accepted);
            continue;
        }
        platform::SetStreamOptions(accepted);
        m_actors[accepted] = m_factory->Create(accepted, peer);
    }
    // Reaching the per-poll limit is not a failure; connections still waiting are taken at the
    // next poll.
    return false;
}

bool CServerSocket::Poll()
{
    // Listening is set up here on first use, and again after any failure has closed everything.
    if (m_listeners.empty() && SetUp()) {
        return true;
    }

    // Finished actors are dropped before the poll list is built, so no closed socket is polled.
    for (auto it = m_actors.begin(); it != m_actors.end();) {
        if (it->second->GetSocket() == platform::kInvalidSocket || it->second->ShouldClose()) {
            it = m_actors.erase(it);
        } else {
            ++it;
        }
    }

    // Listeners come first and connections after, in map order; listenerCount below marks where
    // connections begin. Only actors with queued output are asked about write readiness.
    std::vector<platform::PollEntry> entries;
    for (platform::SocketHandle listener : m_listeners) {
        entries.push_back({listener, true, false});
    }
    for (const auto& [socket, actor] : m_actors) {
        entries.push_back({socket, true, actor->HasPendingOutput()});
    }
    int ready = 0;
    if (const int error = platform::PollSockets(entries, 0, ready); error != 0) {
        return Fail(ServerSocketStage::Select, error);
    }
    if (ready == 0) {
        return true;
    }

    const std::size_t listenerCount = m_listeners.size();
    for (std::size_t i = 0; i < listenerCount; ++i) {
        if (entries[i].readable && AcceptPending(entries[i].socket)) {
            return true;
        }
    }

    for (std::size_t i = listenerCount; i < entries.size(); ++i) {
        if (!entries[i].readable) {
            continue;
        }
        const auto it = m_actors.find(entries[i].socket);
        if (it == m_actors.end()) {
            continue;
        }
        CActor& actor = *it->second;
        char* buffer = actor.GetReceiveBuffer();
        std::size_t received = 0;
        const int error = platform::ReceiveSocket(actor.GetSocket(), buffer, CActor::kReceiveSize, received);
        if (error == platform::SocketErrors::WouldBlock) {
            continue;
        }
        // Any receive error other than WouldBlock is stored in the actor before it is erased.
        if (error != 0) {
            actor.SetError(ServerSocketStage::ActorReceive, error);
            m_actors.erase(it);
            continue;
        }
        buffer[received] = '\0';
        // Zero bytes from a readable socket means the peer closed the connection; an actor whose
        // OnReceive returns true is dropped as well.
        if (received == 0 || actor.OnReceive(buffer, static_cast<std::int32_t>(received))) {
            m_actors.erase(it);
        }
    }

    for (std::size_t i = listenerCount; i < entries.size(); ++i) {
        if (!entries[i].writable) {
            continue;
        }
        // Actors erased during the receive pass are not found here and are skipped.
        const auto it = m_actors.find(entries[i].socket);
        if (it != m_actors.end() && it->second->HasPendingOutput() && it->second->Flush()) {
            m_actors.erase(it);
        }
    }
    // Something was ready, so false tells the caller that work was done.
    return false;
}

}  // namespace solvane
