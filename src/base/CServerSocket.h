#pragma once

#include "base/CActor.h"
#include "base/CActorFactory.h"
#include "platform/Sockets.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace solvane {

// Failure places of the server, recorded with the socket error (see CClientSocket for the client's).
namespace ServerSocketStage {
constexpr std::int32_t Resolve = 191;
constexpr std::int32_t Open = 201;
constexpr std::int32_t Bind = 238;
constexpr std::int32_t Listen = 244;
constexpr std::int32_t Select = 282;
constexpr std::int32_t Accept = 299;
constexpr std::int32_t ActorReceive = 72;  // stored in the actor whose receive failed
}  // namespace ServerSocketStage

// A listening TCP server driven by polls from the frame: it accepts connections and hands each one
// to an actor made by the factory. It listens on the loopback addresses only (127.0.0.1 and ::1,
// one socket each, on the same port), so nothing outside the machine can reach it.
class CServerSocket {
public:
    // Port 0 lets the system choose a free port; GetPort tells it once listening.
    CServerSocket(std::shared_ptr<CActorFactory> factory, std::uint16_t port);
    CServerSocket(const CServerSocket&) = delete;
    CServerSocket& operator=(const CServerSocket&) = delete;
    virtual ~CServerSocket();

    // Connections open at once; more are closed as soon as they are accepted.
    static constexpr std::size_t kMaxConnections = 64;

    // One pass that never waits: sets up listening when needed, accepts every waiting connection,
    // receives once per ready connection and flushes queued output. False when something was done;
    // true after a failure (the stage tells which) or when nothing was ready.
    bool Poll();
    // Closes the listening sockets and every connection; the next Poll listens anew.
    void CloseAll();

    bool IsListening() const { return !m_listeners.empty(); }
    // The port listened on (the system's choice when constructed with 0); 0 before listening.
    std::uint16_t GetPort() const { return m_boundPort; }
    std::int32_t GetErrorStage() const { return m_errorStage; }
    std::int32_t GetSocketError() const { return m_socketError; }
    std::size_t GetActorCount() const { return m_actors.size(); }

private:
    // Opens, binds and listens on one address; true on failure (stage recorded).
    bool Listen(const platform::SocketAddress& address, platform::SocketHandle& out);
    bool SetUp();
    // Accepts until none waits; true after a failure that ends the server.
    bool AcceptPending(platform::SocketHandle listener);
    bool Fail(std::int32_t stage, std::int32_t error);

    std::shared_ptr<CActorFactory> m_factory;
    std::uint16_t m_port;
    std::uint16_t m_boundPort = 0;
    std::vector<platform::SocketHandle> m_listeners;
    std::int32_t m_errorStage = 0;
    std::int32_t m_socketError = 0;
    std::map<platform::SocketHandle, std::unique_ptr<CActor>> m_actors;
};

}  // namespace solvane
