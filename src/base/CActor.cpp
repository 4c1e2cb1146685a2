/*
 * Serves one accepted connection. In the base, OnReceive queues a copy of the incoming bytes, and
 * Flush writes the queue out, keeping a byte offset into the front message so a partial send
 * resumes where it stopped. Close releases the socket once, and the destructor calls it.
 */
#include "base/CActor.h"

#include <utility>

namespace solvane {

CActor::CActor(platform::SocketHandle socket, std::string peerAddress)
    : m_peerAddress(std::move(peerAddress)), m_socket(socket)
{
}

CActor::~CActor()
{
    Close();
}

bool CActor::OnReceive(const char* bytes, std::int32_t length)
{
    // Empty or negative lengths queue nothing, and the base never asks for the connection to
    // close.
    if (length > 0) {
        QueueMessage(std::vector<char>(bytes, bytes + length));
    }
    return false;
}

bool CActor::ShouldClose()
{
    return false;
}

bool CActor::Flush()
{
    while (!m_sendQueue.empty()) {
        const std::vector<char>& front = m_sendQueue.front();
        std::size_t sent = 0;
        // When the offset is already at the end, as with an empty message, nothing is sent and the
        // message counts as done.
        const int error = m_sendOffset < front.size() ? platform::SendSocket(m_socket, front.data() + m_sendOffset,
                                                                             front.size() - m_sendOffset, sent)
                                                      : 0;
        if (error == platform::SocketErrors::WouldBlock) {
            return false;
        }
        if (error != 0) {
            SetError(kSendFailed, error);
            Close();
            return true;
        }
        m_sendOffset += sent;
        if (m_sendOffset < front.size()) {
            // Only part of the message went out; the offset marks where the next flush resumes.
            return false;
        }
        m_sendQueue.pop_front();
        m_sendOffset = 0;
    }
    return false;
}

void CActor::Close()
{
    if (m_socket != platform::kInvalidSocket) {
        platform::CloseSocket(m_socket);
        m_socket = platform::kInvalidSocket;
    }
}

void CActor::SetError(std::int32_t kind, std::int32_t socketError)
{
    m_errorKind = kind;
    m_socketError = socketError;
}

void CActor::QueueMessage(std::vector<char> message)
{
    m_sendQueue.push_back(std::move(message));
}

}  // namespace solvane
