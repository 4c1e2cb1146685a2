/*
 * Drives one outgoing connection a step at a time. Flush resolves the host, opens a socket to the
 * first address and starts the connect. On the first writable poll it checks the connect result
 * and, when secure, runs the TLS handshake. It then sends the queue front to back, resuming a
 * partial send at m_frontSent. m_connectState goes 0 (nothing started), 1 (connect issued), 2
 * (connected and handshake done), and Receive needs 2. Failures from connecting onward go through
 * Fail, which records the stage and error and closes the socket.
 */
#include "base/CClientSocket.h"

#include "platform/Clock.h"

#include <utility>

namespace solvane {

CClientSocket::CClientSocket(std::string host, std::uint16_t port) : m_host(std::move(host)), m_port(port)
{
}

CClientSocket::~CClientSocket()
{
    Close();
}

void CClientSocket::SetNonBlocking()
{
    // Remembered, so a socket that Flush opens later is made non-blocking too.
    m_nonBlocking = true;
    if (m_socket != platform::kInvalidSocket) {
        platform::SetSocketNonBlocking(m_socket);
    }
}

void CClientSocket::SetError(std::int32_t stage, std::int32_t error)
{
    m_errorStage = stage;
    m_socketError = error;
}

bool CClientSocket::Fail(std::int32_t stage, std::int32_t error)
{
    SetError(stage, error);
    Close();
    return true;
}

void CClientSocket::Close()
{
    // Clearing the addresses makes the next Flush resolve again, and state 0 makes it connect
    // anew.
    m_addresses.clear();
    m_tls.reset();
    if (m_socket != platform::kInvalidSocket) {
        platform::CloseSocket(m_socket);
        m_socket = platform::kInvalidSocket;
    }
    m_connectState = 0;
}

void CClientSocket::Retarget(std::string host, std::uint16_t port, bool secure)
{
    Close();
    m_host = std::move(host);
    m_port = port;
    m_secure = secure;
}

bool CClientSocket::TimedOut()
{
    // A zero limit turns the check off. With last progress at 1000 and now at 31500, 30500 exceeds
    // the default 30000, so the pass fails.
    if (m_timeout == 0 || platform::MonotonicMilliseconds() - m_lastProgress <= m_timeout) {
        return false;
    }
    return Fail(ClientSocketStage::TimedOut, platform::SocketErrors::TimedOut);
}

bool CClientSocket::Send(std::vector<char> buffer)
{
    // The clock restarts only when the queue was idle, so adding to a queue that is still waiting
    // does not extend its deadline.
    if (m_sendQueue.empty()) {
        m_lastProgress = platform::MonotonicMilliseconds();
    }
    m_sendQueue.push_back(std::move(buffer));
    return Flush();
}

std::uint32_t CClientSocket::GetPendingBytes() const
{
    std::uint32_t total = 0;
    // Counts the front message whole, even when part of it has already been sent.
    for (const std::vector<char>& buffer : m_sendQueue) {
        total += static_cast<std::uint32_t>(buffer.size());
    }
    return total;
}

void CClientSocket::WaitForData(std::uint32_t milliseconds)
{
    // With no socket there is nothing to poll, so the call sleeps for the whole time.
    if (m_socket == platform::kInvalidSocket) {
        platform::SleepMilliseconds(milliseconds);
        return;
    }
    std::vector<platform::PollEntry> entry{{m_socket, true, false}};
    int ready = 0;
    platform::PollSockets(entry, static_cast<int>(milliseconds), ready);
}

bool CClientSocket::StepHandshake(bool& ready)
{
    ready = false;
    // The session is created on the first step and reused by later passes until Close drops it.
    if (!m_tls) {
        int error = 0;
        m_tls = platform::TlsSession::Start(m_socket, m_host, error);
        if (!m_tls) {
            return Fail(ClientSocketStage::TlsSetup, error);
        }
    }
    platform::TlsSession::Failure failure = platform::TlsSession::Failure::None;
    int error = 0;
    switch (m_tls->Handshake(failure, error)) {
    // Done and Again both return false (no failure); only ready tells the caller whether sending
    // may start.
    case platform::TlsSession::Step::Done: ready = true; return false;
    case platform::TlsSession::Step::Again: return false;
    case platform::TlsSession::Step::Failed: break;
    }
    // A refused certificate gets its own stage, apart from other handshake failures.
    return Fail(failure == platform::TlsSession::Failure::Certificate ? ClientSocketStage::TlsCertificate
                                                                      : ClientSocketStage::TlsHandshake,
                error);
}

bool CClientSocket::Flush()
{
    // Resolving starts the time-out clock. A failure clears the list, so the next Flush resolves
    // again.
    if (m_addresses.empty()) {
        m_lastProgress = platform::MonotonicMilliseconds();
        const int error = platform::ResolveAddresses(m_host, m_port, false, m_addresses);
        if (error != 0) {
            SetError(ClientSocketStage::Resolve, error);
            m_addresses.clear();
            return true;
        }
    }
    if (m_socket == platform::kInvalidSocket) {
        int error = 0;
        m_socket = platform::OpenSocket(m_addresses.front(), error);
        if (m_socket == platform::kInvalidSocket) {
            SetError(ClientSocketStage::Open, error);
            return true;
        }
        if (m_nonBlocking) {
            platform::SetSocketNonBlocking(m_socket);
        }
        platform::SetStreamOptions(m_socket);
    }
    if (m_connectState == 0) {
        const int error = platform::ConnectSocket(m_socket, m_addresses.front());
        // WouldBlock means a non-blocking connect is still under way. The state moves to 1 and
        // this pass ends, and the outcome is checked once the socket polls writable.
        if (error != 0 && error != platform::SocketErrors::WouldBlock) {
            return Fail(ClientSocketStage::Connect, error);
        }
        m_connectState = 1;
        if (error != 0) {
            return false;
        }
    }
    while (!m_sendQueue.empty()) {
        std::vector<platform::PollEntry> entry{{m_socket, false, true}};
        int ready = 0;
        if (const int error = platform::PollSockets(entry, 0, ready); error != 0) {
            return Fail(ClientSocketStage::Select, error);
        }
        // Not writable yet: a pending connect may already have failed, which PendingSocketError
        // reports. Otherwise only the time limit can fail the pass.
        if (!entry[0].writable) {
            if (m_connectState == 1) {
                if (const int error = platform::PendingSocketError(m_socket); error != 0) {
                    return Fail(ClientSocketStage::ConnectFailed, error);
                }
            }
            return TimedOut();
        }
        // The first writable poll after the connect makes its result final. Then one handshake
        // step runs per pass, and the state becomes 2 only once the handshake is done.
        if (m_connectState == 1) {
            if (const int error = platform::PendingSocketError(m_socket); error != 0) {
                return Fail(ClientSocketStage::ConnectFailed, error);
            }
            if (m_secure) {
                bool handshakeDone = false;
                if (StepHandshake(handshakeDone)) {
                    return true;
                }
                if (!handshakeDone) {
                    return TimedOut();
                }
            }
            m_connectState = 2;
            m_lastProgress = platform::MonotonicMilliseconds();
        }
        const std::vector<char>& front = m_sendQueue.front();
        std::size_t sent = 0;
        platform::TlsSession::Failure failure = platform::TlsSession::Failure::None;
        const int error =
            m_tls ? m_tls->Send(front.data() + m_frontSent, front.size() - m_frontSent, sent, failure)
                  : platform::SendSocket(m_socket, front.data() + m_frontSent, front.size() - m_frontSent, sent);
        // A plain WouldBlock ends the pass. With a TLS failure reason set, the same code counts as
        // a real error.
        if (error == platform::SocketErrors::WouldBlock && failure == platform::TlsSession::Failure::None) {
            return TimedOut();
        }
        if (error != 0) {
            return Fail(failure == platform::TlsSession::Failure::Protocol ? ClientSocketStage::TlsSend
                                                                           : ClientSocketStage::Send,
                        error);
        }
        if (sent > 0) {
            m_lastProgress = platform::MonotonicMilliseconds();
        }
        m_frontSent += static_cast<std::uint32_t>(sent);
        // A buffer leaves the queue only when fully sent; a partial send is resumed by the next
        // pass.
        if (m_frontSent >= front.size()) {
            m_sendQueue.pop_front();
            m_frontSent = 0;
        }
    }
    return false;
}

bool CClientSocket::Receive(std::vector<char>& out, std::int32_t& length)
{
    out.clear();
    // Reading before the connect and handshake finish records an error but leaves the socket open.
    if (m_connectState != 2) {
        SetError(ClientSocketStage::NotConnected, 0);
        return true;
    }
    std::vector<char> buffer(static_cast<std::size_t>(m_receiveSize) + 1);
    std::size_t received = 0;
    platform::TlsSession::Failure failure = platform::TlsSession::Failure::None;
    const int error =
        m_tls ? m_tls->Receive(buffer.data(), static_cast<std::size_t>(m_receiveSize), received, failure)
              : platform::ReceiveSocket(m_socket, buffer.data(), static_cast<std::size_t>(m_receiveSize), received);
    // Nothing has arrived yet: stage 454 is recorded, and the time-out check may then turn it into
    // a failure.
    if (error == platform::SocketErrors::WouldBlock && failure == platform::TlsSession::Failure::None) {
        SetError(ClientSocketStage::NothingYet, error);
        return TimedOut();
    }
    if (error != 0) {
        return Fail(failure == platform::TlsSession::Failure::Protocol ? ClientSocketStage::TlsReceive
                                                                       : ClientSocketStage::Receive,
                    error);
    }
    // Zero bytes means the peer closed: out stays empty, length is 0, and this is not a failure.
    if (received == 0) {
        length = 0;
        Close();
        return false;
    }
    m_lastProgress = platform::MonotonicMilliseconds();
    // Each receive that fills the whole buffer while it is below the maximum doubles the next one,
    // from 4095 to 8190 to 16380.
    if (received == static_cast<std::size_t>(m_receiveSize) && m_receiveSize < kMaximumReceiveSize) {
        m_receiveSize *= 2;
    }
    buffer[received] = '\0';
    // With 100 bytes in a 4096-byte buffer, 101 < 2048, so only a 101-byte copy is kept.
    if (received + 1 < buffer.size() / 2) {
        // A large buffer mostly empty: keep only what arrived, since a body in memory holds it.
        out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(received) + 1);
    } else {
        buffer.resize(received + 1);
        out = std::move(buffer);
    }
    length = static_cast<std::int32_t>(received);
    return false;
}

}  // namespace solvane
