/*
 * Wraps BSD sockets so that each int result is 0 or a WinSock error number, made from errno or a
 * getaddrinfo code. ResolveAddresses fills SocketAddress values that OpenSocket, BindSocket and
 * ConnectSocket then take. ListenSocket also reserves a spare descriptor, which AcceptSocket
 * spends to drop one pending connection when the process runs out of descriptors. Send and receive
 * retry on EINTR and report partial counts, and PollSockets reports readiness for a whole list of
 * sockets in one call.
 */
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace solvane::platform {
namespace {

// errno to the WinSock number a script would have seen (WSABASEERR + the BSD number).
int MapErrno(int code)
{
    switch (code) {
    case 0: return 0;
    case EINTR: return SocketErrors::Interrupted;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    // EAGAIN and EINPROGRESS share WouldBlock, so a non-blocking connect still under way reads the
    // same as a send that would block.
    case EAGAIN:
    case EINPROGRESS: return SocketErrors::WouldBlock;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return SocketErrors::FamilyNotSupported;
    case EADDRINUSE: return SocketErrors::AddressInUse;
    case EADDRNOTAVAIL: return SocketErrors::AddressNotAvailable;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return SocketErrors::ConnectionReset;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN:
    case EPIPE: return 10058;
    case ETIMEDOUT: return SocketErrors::TimedOut;
    case ECONNREFUSED: return SocketErrors::ConnectionRefused;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // Any errno not listed becomes 10000 + code; for example, errno 2 gives 10002.
    default: return 10000 + code;
    }
}

// EAI_SYSTEM defers to errno, and any code not listed counts as host not found.
int MapResolverError(int code)
{
    switch (code) {
    case EAI_NONAME: return SocketErrors::HostNotFound;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_FAMILY: return SocketErrors::FamilyNotSupported;
    case EAI_SOCKTYPE: return 10044;
    case EAI_SERVICE: return 10109;
    case EAI_BADFLAGS: return 10022;
    case EAI_MEMORY: return 8;
    case EAI_SYSTEM: return MapErrno(errno);
    default: return SocketErrors::HostNotFound;
    }
}

// A descriptor held back while servers listen, freed for a moment to shed a connection that
// could not be accepted for want of descriptors.
int g_spareDescriptor = -1;

// accept4 sets close-on-exec and non-blocking on the new descriptor in the same call, so a spawned
// program does not inherit it. Only EINTR is retried.
int Accept(SocketHandle socket, sockaddr_storage& storage, socklen_t& length)
{
    int fd = -1;
    do {
        fd = ::accept4(socket, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

const sockaddr* AsSockaddr(const SocketAddress& address)
{
    return reinterpret_cast<const sockaddr*>(address.bytes.data());
}

}  // namespace

int SocketErrorFromErrno(int code)
{
    return MapErrno(code);
}

// An empty host passes null to getaddrinfo, which yields wildcard addresses when passive and
// loopback ones otherwise. The port goes in as a numeric service, so no service lookup happens.
int ResolveAddresses(const std::string& host, std::uint16_t port, bool passive, std::vector<SocketAddress>& out)
{
    out.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    const std::string service = std::to_string(port);
    addrinfo* list = nullptr;
    const int result = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list);
    if (result != 0) {
        return MapResolverError(result);
    }
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        // Entries too long for SocketAddress::bytes are skipped; if every entry is skipped, the
        // result is HostNotFound.
        if (entry->ai_addrlen > sizeof(SocketAddress::bytes)) {
            continue;
        }
        SocketAddress address;
        address.family = entry->ai_family;
        address.type = entry->ai_socktype;
        address.protocol = entry->ai_protocol;
        address.length = static_cast<std::uint32_t>(entry->ai_addrlen);
        std::memcpy(address.bytes.data(), entry->ai_addr, entry->ai_addrlen);
        out.push_back(address);
    }
    ::freeaddrinfo(list);
    return out.empty() ? SocketErrors::HostNotFound : 0;
}

SocketHandle OpenSocket(const SocketAddress& address, int& error)
{
    // Opened close-on-exec, so programs started later do not inherit the socket.
    const int fd = ::socket(address.family, address.type | SOCK_CLOEXEC, address.protocol);
    error = fd < 0 ? MapErrno(errno) : 0;
    return fd < 0 ? kInvalidSocket : fd;
}

int SetSocketNonBlocking(SocketHandle socket)
{
    // Reads the flags first, so that O_NONBLOCK is added without clearing the others.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
        return MapErrno(errno);
    }
    return 0;
}

void SetStreamOptions(SocketHandle socket)
{
    // A zeroed linger leaves l_onoff off, so close returns at once. TCP_NODELAY sends small writes
    // without holding them back to merge them. Failures of both calls are ignored.
    linger off{};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void SetReuseAddress(SocketHandle socket)
{
    // Lets a listener bind a port that still has connections from an earlier socket in TIME_WAIT;
    // a failure is ignored.
    const int one = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

int ConnectSocket(SocketHandle socket, const SocketAddress& address)
{
    // On a non-blocking socket, a connect still under way returns WouldBlock, and
    // PendingSocketError later gives its outcome.
    if (::connect(socket, AsSockaddr(address), address.length) == 0) {
        return 0;
    }
    return MapErrno(errno);
}

int SendSocket(SocketHandle socket, const void* bytes, std::size_t length, std::size_t& sent)
{
    sent = 0;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE (10058) instead of a SIGPIPE. A
        // partial send returns 0, with the count in sent.
        const ssize_t n = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (n >= 0) {
            sent = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            return MapErrno(errno);
        }
    }
}

int ReceiveSocket(SocketHandle socket, void* bytes, std::size_t capacity, std::size_t& received)
{
    received = 0;
    for (;;) {
        const ssize_t n = ::recv(socket, bytes, capacity, 0);
        // Receiving 0 bytes with result 0 means the peer closed its side.
        if (n >= 0) {
            received = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            return MapErrno(errno);
        }
    }
}

int PendingSocketError(SocketHandle socket)
{
    int value = 0;
    socklen_t length = sizeof value;
    // SO_ERROR reads and clears the pending error, so a second call returns 0.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &length) != 0) {
        return MapErrno(errno);
    }
    return MapErrno(value);
}

void CloseSocket(SocketHandle socket)
{
    // kInvalidSocket is a no-op. For any other handle, shutdown ends both directions of the
    // connection before close releases the descriptor.
    if (socket == kInvalidSocket) {
        return;
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

int BindSocket(SocketHandle socket, const SocketAddress& address)
{
    if (address.family == AF_INET6) {
        // One family per socket: the server binds each loopback address on a socket of its own.
        const int one = 1;
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    return ::bind(socket, AsSockaddr(address), address.length) == 0 ? 0 : MapErrno(errno);
}

int ListenSocket(SocketHandle socket, int backlog)
{
    if (::listen(socket, backlog) != 0) {
        return MapErrno(errno);
    }
    // The spare is opened on the first successful listen and kept for AcceptSocket. If the open
    // fails, it stays -1 and a later listen tries again.
    if (g_spareDescriptor < 0) {
        g_spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    return 0;
}

// Reads the port the kernel actually bound, as after binding port 0. It returns 0 on failure or
// for a family other than IPv4 and IPv6.
std::uint16_t LocalPort(SocketHandle socket)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return 0;
    }
    if (storage.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    }
    if (storage.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    }
    return 0;
}

SocketHandle AcceptSocket(SocketHandle socket, std::string& peer, int& error)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    int fd = Accept(socket, storage, length);
    // With no descriptor free, the connection stays queued and poll keeps reporting the listener
    // readable. Closing the spare frees one slot, so the next accept can take that connection and
    // close it, and then the spare is taken back. The caller still gets TooManyOpenFiles.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        error = SocketErrors::TooManyOpenFiles;
        if (g_spareDescriptor >= 0) {
            ::close(g_spareDescriptor);
            // The failed accept may have changed length, so it is reset before the retry.
            length = sizeof storage;
            if (const int shed = Accept(socket, storage, length); shed >= 0) {
                ::close(shed);
            }
            // If another thread took the freed slot meanwhile, this open fails and the spare stays
            // -1 until the next ListenSocket.
            g_spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        return kInvalidSocket;
    }
    if (fd < 0) {
        error = MapErrno(errno);
        return kInvalidSocket;
    }
    error = 0;
    // The peer is written as a numeric address with no DNS lookup. If that fails, peer is empty,
    // but the accepted socket is still returned.
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0) {
        host[0] = '\0';
    }
    peer = host;
    return fd;
}

// ready counts the entries that came back readable or writable. Following poll, a timeout of -1
// waits without limit and 0 only checks.
int PollSockets(std::vector<PollEntry>& entries, int timeoutMilliseconds, int& ready)
{
    ready = 0;
    std::vector<pollfd> fds(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        fds[i].fd = entries[i].socket;
        fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
    }
    int result = 0;
    do {
        // EINTR restarts poll with the full timeout, so under repeated signals a wait can last
        // longer than asked.
        result = ::poll(fds.data(), fds.size(), timeoutMilliseconds);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return MapErrno(errno);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const short got = fds[i].revents;
        // A hang-up or error counts as both readable and writable where asked for, so the caller's
        // next recv or send meets the condition directly, as a 0-byte receive or an error.
        entries[i].readable = entries[i].wantRead && (got & (POLLIN | POLLHUP | POLLERR)) != 0;
        entries[i].writable = entries[i].wantWrite && (got & (POLLOUT | POLLERR | POLLHUP)) != 0;
        if (entries[i].readable || entries[i].writable) {
            ++ready;
        }
    }
    return 0;
}

}  // namespace solvane::platform
