#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// TCP sockets on BSD sockets and poll. Every operation is non-blocking once the socket is switched
// so. Errors come back as the WinSock numbers that scripts see (10035 would-block, 10061 refused,
// 11001 host not found, ...), mapped from errno and the getaddrinfo codes; 0 means no error.
namespace solvane::platform {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// The WinSock numbers the engine tests for by name.
namespace SocketErrors {
constexpr int WouldBlock = 10035;
constexpr int Interrupted = 10004;
constexpr int AddressInUse = 10048;
constexpr int AddressNotAvailable = 10049;
constexpr int FamilyNotSupported = 10047;
constexpr int ConnectionReset = 10054;
constexpr int TimedOut = 10060;
constexpr int ConnectionRefused = 10061;
constexpr int TooManyOpenFiles = 10024;
constexpr int HostNotFound = 11001;
}  // namespace SocketErrors

// The WinSock number for an errno value.
int SocketErrorFromErrno(int code);

// One resolved address, kept as opaque bytes so callers need no system header.
struct SocketAddress {
    int family = 0;
    int type = 0;
    int protocol = 0;
    std::uint32_t length = 0;
    std::array<unsigned char, 128> bytes{};
};

// Resolves host and port for a stream socket (any family). `passive` asks for addresses to listen
// on. Answers 0 or the WinSock number of the failure.
int ResolveAddresses(const std::string& host, std::uint16_t port, bool passive, std::vector<SocketAddress>& out);

// A new stream socket for the address's family (close-on-exec); kInvalidSocket with the error set.
SocketHandle OpenSocket(const SocketAddress& address, int& error);
// Switches a socket to non-blocking mode; answers 0 or the error.
int SetSocketNonBlocking(SocketHandle socket);
// Linger off, no Nagle delay: the options every engine connection carries.
void SetStreamOptions(SocketHandle socket);
// Lets a listening address be bound again at once after a restart.
void SetReuseAddress(SocketHandle socket);

// Starts a connect; WouldBlock while it completes in the background.
int ConnectSocket(SocketHandle socket, const SocketAddress& address);
// Sends what the socket takes now (never raises SIGPIPE); sent holds the count.
int SendSocket(SocketHandle socket, const void* bytes, std::size_t length, std::size_t& sent);
// Receives what has arrived; received 0 with answer 0 means the peer closed the connection.
int ReceiveSocket(SocketHandle socket, void* bytes, std::size_t capacity, std::size_t& received);
// The error of a connect that ran in the background (SO_ERROR), 0 when none.
int PendingSocketError(SocketHandle socket);
// Shuts the connection down both ways and closes the handle.
void CloseSocket(SocketHandle socket);

int BindSocket(SocketHandle socket, const SocketAddress& address);
int ListenSocket(SocketHandle socket, int backlog);
// The port a bound socket holds (the one the system chose for port 0); 0 when unknown.
std::uint16_t LocalPort(SocketHandle socket);
// Accepts one waiting connection; the peer's numeric address text goes to peer. When the process
// is out of descriptors, the waiting connection is accepted on a descriptor kept in reserve and
// closed at once (TooManyOpenFiles), so it does not stay in the queue and wake every poll.
SocketHandle AcceptSocket(SocketHandle socket, std::string& peer, int& error);

// One entry of a readiness poll: what to wait for and what was found.
struct PollEntry {
    SocketHandle socket = kInvalidSocket;
    bool wantRead = false;
    bool wantWrite = false;
    bool readable = false;  // also set for a hang-up or an error, so the next read reports it
    bool writable = false;
};
// Polls the entries with the time-out in milliseconds (0: no wait). Answers 0 or the error;
// ready holds the number of entries with something to do.
int PollSockets(std::vector<PollEntry>& entries, int timeoutMilliseconds, int& ready);

}  // namespace solvane::platform
