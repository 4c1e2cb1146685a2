#pragma once

#include "platform/Sockets.h"

#include <cstddef>
#include <memory>
#include <string>

namespace solvane::platform {

// TLS over a connected non-blocking socket through OpenSSL. The peer's certificate is always
// checked against the system's store (OpenSSL's default paths, which honour SSL_CERT_FILE and
// SSL_CERT_DIR) and against the host name or address the connection was made for; nothing turns
// the checks off.
class TlsSession {
public:
    enum class Step { Done, Again, Failed };
    // What a failed step was about, so callers can report it apart.
    enum class Failure { None, Setup, Certificate, Protocol, Socket };

    // A client session for the host; null when OpenSSL could not set one up (see error).
    static std::unique_ptr<TlsSession> Start(SocketHandle socket, const std::string& host, int& error);
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;
    ~TlsSession();

    // One step of the handshake. Failed sets the failure kind and its number: the certificate
    // check's result code, OpenSSL's reason code or the WinSock number of a socket error.
    Step Handshake(Failure& failure, int& error);
    // Like SendSocket and ReceiveSocket: 0, WouldBlock or an error; failure tells TLS errors from
    // socket errors. Receive answers 0 with 0 bytes once the peer ended the session.
    int Send(const void* bytes, std::size_t length, std::size_t& sent, Failure& failure);
    int Receive(void* bytes, std::size_t capacity, std::size_t& received, Failure& failure);

private:
    struct Handles;
    explicit TlsSession(std::unique_ptr<Handles> handles);
    int Classify(int result, Failure& failure);

    std::unique_ptr<Handles> m_handles;
};

}  // namespace solvane::platform
