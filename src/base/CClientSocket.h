#pragma once

#include "platform/Sockets.h"
#include "platform/TlsSession.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace solvane {

// Failure places of the client that scripts see with the socket error. 454 only says that nothing
// has arrived yet.
namespace ClientSocketStage {
constexpr std::int32_t Resolve = 117;
constexpr std::int32_t Open = 162;
constexpr std::int32_t Connect = 213;
constexpr std::int32_t Select = 281;
constexpr std::int32_t ConnectFailed = 302;
constexpr std::int32_t Send = 330;
constexpr std::int32_t NotConnected = 371;
constexpr std::int32_t NothingYet = 454;
constexpr std::int32_t Receive = 465;
// No progress within the time limit (socket error 10060).
constexpr std::int32_t TimedOut = 391;
// TLS: the session could not be set up, the peer's certificate was refused (socket error: the
// check's result code, e.g. 20 unknown authority, 62 wrong host name), the handshake failed
// otherwise, a send or a receive failed in the TLS layer (socket error: OpenSSL's reason code).
constexpr std::int32_t TlsSetup = 601;
constexpr std::int32_t TlsCertificate = 602;
constexpr std::int32_t TlsHandshake = 603;
constexpr std::int32_t TlsSend = 604;
constexpr std::int32_t TlsReceive = 605;
}  // namespace ClientSocketStage

// One outgoing TCP connection, driven by calls from its owner: a queue of buffers to send and a
// receive buffer that grows with the traffic. Resolving and connecting happen in the first Flush.
class CClientSocket {
public:
    static constexpr std::int32_t kInitialReceiveSize = 4095;
    // The receive buffer doubles while the peer fills it, up to this size.
    static constexpr std::int32_t kMaximumReceiveSize = 1 << 20;
    static constexpr std::uint32_t kDefaultTimeoutMilliseconds = 30000;

    CClientSocket(std::string host, std::uint16_t port);
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;
    virtual ~CClientSocket();

    void SetNonBlocking();
    // Speak TLS over the connection (checked against the system's certificate store).
    void SetSecure(bool secure) { m_secure = secure; }
    bool IsSecure() const { return m_secure; }
    // The longest wait without any progress before a pass fails with the time-out stage.
    void SetTimeout(std::uint32_t milliseconds) { m_timeout = milliseconds; }

    // Queues the buffer and flushes; true on failure.
    bool Send(std::vector<char> buffer);
    // One pass of connecting and sending; true on failure.
    bool Flush();
    // One receive: out holds the bytes (followed by a zero byte not counted in length), or is
    // empty when nothing arrived or the peer closed (then the socket is closed). True on failure.
    bool Receive(std::vector<char>& out, std::int32_t& length);
    void Close();
    std::uint32_t GetPendingBytes() const;
    // Blocks until bytes arrive or the time passes (for callers that wait for a reply anyway).
    void WaitForData(std::uint32_t milliseconds);

    std::int32_t GetErrorStage() const { return m_errorStage; }
    std::int32_t GetSocketError() const { return m_socketError; }
    bool IsOpen() const { return m_socket != platform::kInvalidSocket; }
    bool IsConnected() const { return m_connectState == 2; }
    std::int32_t GetReceiveSize() const { return m_receiveSize; }
    const std::string& GetHost() const { return m_host; }
    std::uint16_t GetPort() const { return m_port; }

protected:
    void SetError(std::int32_t stage, std::int32_t error);
    // Points a closed socket at another host (a redirect).
    void Retarget(std::string host, std::uint16_t port, bool secure);
    // True (with the time-out stage, the socket closed) when nothing moved for too long.
    bool TimedOut();

private:
    bool Fail(std::int32_t stage, std::int32_t error);
    // The TLS handshake's next step; true on failure, ready tells whether it is done.
    bool StepHandshake(bool& ready);

    std::string m_host;
    std::uint16_t m_port;
    std::int32_t m_errorStage = 0;
    std::int32_t m_socketError = 0;
    std::vector<platform::SocketAddress> m_addresses;
    platform::SocketHandle m_socket = platform::kInvalidSocket;
    std::int32_t m_connectState = 0;
    bool m_nonBlocking = false;
    std::uint32_t m_frontSent = 0;
    std::deque<std::vector<char>> m_sendQueue;
    std::int32_t m_receiveSize = kInitialReceiveSize;
    bool m_secure = false;
    std::unique_ptr<platform::TlsSession> m_tls;
    std::uint32_t m_timeout = kDefaultTimeoutMilliseconds;
    std::uint32_t m_lastProgress = 0;
};

}  // namespace solvane
