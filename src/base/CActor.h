#pragma once

#include "platform/Sockets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace solvane {

// One accepted connection of a `CServerSocket` with its queue of outgoing messages. The base
// actor echoes what it receives; the debugging server's actors derive from it.
class CActor {
public:
    static constexpr std::int32_t kReceiveSize = 4095;
    // Error kind recorded after a send failed (the server records its own stages here too).
    static constexpr std::int32_t kSendFailed = 100;

    CActor(platform::SocketHandle socket, std::string peerAddress);
    CActor(const CActor&) = delete;
    CActor& operator=(const CActor&) = delete;
    virtual ~CActor();

    // Bytes received from the peer (followed by a zero byte in the buffer); true closes the
    // connection. The base queues a copy to send back.
    virtual bool OnReceive(const char* bytes, std::int32_t length);
    // Asked before every poll; true closes the connection.
    virtual bool ShouldClose();

    // Sends queued messages as far as the socket takes them; true when a send failed, which
    // closes the connection.
    bool Flush();
    // Shuts the connection down both ways and closes it (once).
    void Close();

    const std::string& GetPeerAddress() const { return m_peerAddress; }
    platform::SocketHandle GetSocket() const { return m_socket; }
    std::int32_t GetErrorKind() const { return m_errorKind; }
    std::int32_t GetSocketError() const { return m_socketError; }
    void SetError(std::int32_t kind, std::int32_t socketError);
    bool HasPendingOutput() const { return !m_sendQueue.empty(); }
    // The buffer the server receives into: kReceiveSize bytes and one for a terminating zero.
    char* GetReceiveBuffer() { return m_receiveBuffer.data(); }

protected:
    // Appends one message to the outgoing queue; it is sent by later flushes.
    void QueueMessage(std::vector<char> message);

private:
    std::string m_peerAddress;
    std::int32_t m_errorKind = 0;
    std::int32_t m_socketError = 0;
    platform::SocketHandle m_socket;
    std::array<char, kReceiveSize + 1> m_receiveBuffer{};
    std::size_t m_sendOffset = 0;
    std::deque<std::vector<char>> m_sendQueue;
};

}  // namespace solvane
