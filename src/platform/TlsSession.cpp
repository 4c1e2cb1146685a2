/*
 * Runs TLS client sessions over the engine's non-blocking sockets with an OpenSSL that is loaded
 * at run time. The first call to OpenSsl maps libssl and libcrypto into a table of function
 * pointers, and the defines below route every OpenSSL call through that table. Start builds a
 * context and a session for each connection, attaches a BIO that does its own send and recv on the
 * socket, and sets the name or address the certificate must match. Callers then repeat Handshake
 * until it gives Done or Failed, then use Send and Receive.
 */
#include "platform/TlsSession.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include "platform/DynamicLibrary.h"

namespace solvane::platform {
namespace {

// OpenSSL is loaded when the first session starts: a game that never asks for https does not map
// it. Every OpenSSL function this file calls, directly or through OpenSSL's macros.
#define SOLVANE_OPENSSL_FUNCTIONS(X)                                                                                   \
    X(BIO_clear_flags)                                                                                                 \
    X(BIO_set_flags)                                                                                                   \
    X(BIO_get_data) X(BIO_set_data) X(BIO_set_init) X(BIO_new) X(BIO_meth_new) X(BIO_get_new_index)                    \
        X(BIO_meth_set_write) X(BIO_meth_set_read) X(BIO_meth_set_ctrl) X(BIO_meth_set_create) X(ERR_peek_last_error)  \
            X(ERR_clear_error) X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_ctrl) X(SSL_CTX_set_default_verify_paths)      \
                X(SSL_CTX_set_verify) X(SSL_CTX_set_options) X(TLS_client_method) X(SSL_new) X(SSL_free)               \
                    X(SSL_set_bio) X(SSL_get0_param) X(X509_VERIFY_PARAM_set1_ip_asc) X(SSL_set1_host) X(SSL_ctrl)     \
                        X(SSL_set_connect_state) X(SSL_get_error) X(SSL_do_handshake) X(SSL_get_verify_result)         \
                            X(SSL_write_ex) X(SSL_read_ex)

// Holds one pointer per listed function, typed from OpenSSL's own declarations; loaded is true
// only when every pointer was found.
struct OpenSslFunctions {
#define SOLVANE_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
    SOLVANE_OPENSSL_FUNCTIONS(SOLVANE_OPENSSL_POINTER)
#undef SOLVANE_OPENSSL_POINTER
    bool loaded = false;
};

// Uses two levels so that OPENSSL_VERSION_MAJOR expands to its number before it is turned into a
// string.
#define SOLVANE_STRINGIFY_VALUE(x) #x
#define SOLVANE_STRINGIFY(x) SOLVANE_STRINGIFY_VALUE(x)

OpenSslFunctions LoadOpenSsl()
{
    OpenSslFunctions functions;
    // The major version the engine was built against: another one has another ABI.
    std::string error;
    // Both libraries must open, or the table goes back with loaded false; the error text is not
    // used.
    LibraryHandle* crypto = OpenSystemLibrary("libcrypto.so." SOLVANE_STRINGIFY(OPENSSL_VERSION_MAJOR), error);
    LibraryHandle* ssl = OpenSystemLibrary("libssl.so." SOLVANE_STRINGIFY(OPENSSL_VERSION_MAJOR), error);
    if (crypto == nullptr || ssl == nullptr) {
        return functions;
    }
    // Looks a name up in libssl first, then in libcrypto.
    const auto find = [&](const char* name) {
        void* symbol = FindLibrarySymbol(ssl, name);
        return symbol != nullptr ? symbol : FindLibrarySymbol(crypto, name);
    };
// The first missing symbol ends the load with loaded still false, so a partial table is never
// marked usable.
#define SOLVANE_OPENSSL_FIND(name)                                                                                     \
    functions.name = reinterpret_cast<decltype(functions.name)>(find(#name));                                          \
    if (functions.name == nullptr) {                                                                                   \
        return functions;                                                                                              \
    }
    SOLVANE_OPENSSL_FUNCTIONS(SOLVANE_OPENSSL_FIND)
#undef SOLVANE_OPENSSL_FIND
    functions.loaded = true;
    return functions;
}

const OpenSslFunctions& OpenSsl()
{
    // Loads on the first call only, through C++'s one-time initialisation of function statics; a
    // failed load is never retried.
    static const OpenSslFunctions functions = LoadOpenSsl();
    return functions;
}

}  // namespace

// From here on every OpenSSL name, also inside OpenSSL's macros, calls through the loaded table.
#define SOLVANE_OPENSSL_REDIRECT(name) (OpenSsl().name)
// These defines must follow OpenSslFunctions and LoadOpenSsl, where decltype(&::name) and #name
// need the real names. Macros such as BIO_clear_retry_flags and SSL_set_tlsext_host_name expand to
// BIO_clear_flags and SSL_ctrl, which is why those two are in the list.
#define BIO_clear_flags SOLVANE_OPENSSL_REDIRECT(BIO_clear_flags)
#define BIO_set_flags SOLVANE_OPENSSL_REDIRECT(BIO_set_flags)
#define BIO_get_data SOLVANE_OPENSSL_REDIRECT(BIO_get_data)
#define BIO_set_data SOLVANE_OPENSSL_REDIRECT(BIO_set_data)
#define BIO_set_init SOLVANE_OPENSSL_REDIRECT(BIO_set_init)
#define BIO_new SOLVANE_OPENSSL_REDIRECT(BIO_new)
#define BIO_meth_new SOLVANE_OPENSSL_REDIRECT(BIO_meth_new)
#define BIO_get_new_index SOLVANE_OPENSSL_REDIRECT(BIO_get_new_index)
#define BIO_meth_set_write SOLVANE_OPENSSL_REDIRECT(BIO_meth_set_write)
#define BIO_meth_set_read SOLVANE_OPENSSL_REDIRECT(BIO_meth_set_read)
#define BIO_meth_set_ctrl SOLVANE_OPENSSL_REDIRECT(BIO_meth_set_ctrl)
#define BIO_meth_set_create SOLVANE_OPENSSL_REDIRECT(BIO_meth_set_create)
#define ERR_peek_last_error SOLVANE_OPENSSL_REDIRECT(ERR_peek_last_error)
#define ERR_clear_error SOLVANE_OPENSSL_REDIRECT(ERR_clear_error)
#define SSL_CTX_new SOLVANE_OPENSSL_REDIRECT(SSL_CTX_new)
#define SSL_CTX_free SOLVANE_OPENSSL_REDIRECT(SSL_CTX_free)
#define SSL_CTX_ctrl SOLVANE_OPENSSL_REDIRECT(SSL_CTX_ctrl)
#define SSL_CTX_set_default_verify_paths SOLVANE_OPENSSL_REDIRECT(SSL_CTX_set_default_verify_paths)
#define SSL_CTX_set_verify SOLVANE_OPENSSL_REDIRECT(SSL_CTX_set_verify)
#define SSL_CTX_set_options SOLVANE_OPENSSL_REDIRECT(SSL_CTX_set_options)
#define TLS_client_method SOLVANE_OPENSSL_REDIRECT(TLS_client_method)
#define SSL_new SOLVANE_OPENSSL_REDIRECT(SSL_new)
#define SSL_free SOLVANE_OPENSSL_REDIRECT(SSL_free)
#define SSL_set_bio SOLVANE_OPENSSL_REDIRECT(SSL_set_bio)
#define SSL_get0_param SOLVANE_OPENSSL_REDIRECT(SSL_get0_param)
#define X509_VERIFY_PARAM_set1_ip_asc SOLVANE_OPENSSL_REDIRECT(X509_VERIFY_PARAM_set1_ip_asc)
#define SSL_set1_host SOLVANE_OPENSSL_REDIRECT(SSL_set1_host)
#define SSL_ctrl SOLVANE_OPENSSL_REDIRECT(SSL_ctrl)
#define SSL_set_connect_state SOLVANE_OPENSSL_REDIRECT(SSL_set_connect_state)
#define SSL_get_error SOLVANE_OPENSSL_REDIRECT(SSL_get_error)
#define SSL_do_handshake SOLVANE_OPENSSL_REDIRECT(SSL_do_handshake)
#define SSL_get_verify_result SOLVANE_OPENSSL_REDIRECT(SSL_get_verify_result)
#define SSL_write_ex SOLVANE_OPENSSL_REDIRECT(SSL_write_ex)
#define SSL_read_ex SOLVANE_OPENSSL_REDIRECT(SSL_read_ex)

namespace {

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE on a closed connection; this
// one sends with MSG_NOSIGNAL and reads with recv.
int SocketBioWrite(BIO* bio, const char* bytes, int length)
{
    // Clearing first keeps a retry flag from an earlier call from outliving this one.
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    ssize_t n = 0;
    do {
        n = ::send(fd, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // Only a would-block error sets the retry flag, which SSL_get_error turns into
    // SSL_ERROR_WANT_WRITE; any other error returns -1 and leaves errno for Classify.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(n);
}

int SocketBioRead(BIO* bio, char* bytes, int capacity)
{
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    ssize_t n = 0;
    do {
        n = ::recv(fd, bytes, static_cast<std::size_t>(capacity), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(n);
}

long SocketBioControl(BIO*, int command, long, void*)
{
    // Sends go straight to the socket, so a flush has nothing to do and reports success; every
    // other command answers 0.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketBioCreate(BIO* bio)
{
    // The BIO is usable as soon as it is made; Start attaches its socket afterwards with
    // BIO_set_data.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* SocketBioMethod()
{
    // Builds one method for the process on first use and shares it with every session's BIO;
    // BIO_get_new_index gives it a type number of its own.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "solvane socket");
        BIO_meth_set_write(m, SocketBioWrite);
        BIO_meth_set_read(m, SocketBioRead);
        BIO_meth_set_ctrl(m, SocketBioControl);
        BIO_meth_set_create(m, SocketBioCreate);
        return m;
    }();
    return method;
}

bool IsAddressLiteral(const std::string& host)
{
    unsigned char bytes[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

int OpenSslReason()
{
    // Takes the newest queued error and empties the queue, so the next step starts clean; gives 0
    // when nothing was queued.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    return code == 0 ? 0 : ERR_GET_REASON(code);
}

}  // namespace

// Frees the session before the context it was made from, and SSL_free also releases the BIO given
// to SSL_set_bio. A half-built Handles dropped by an early return in Start frees only what was
// made.
struct TlsSession::Handles {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    ~Handles()
    {
        if (ssl != nullptr) {
            SSL_free(ssl);
        }
        if (context != nullptr) {
            SSL_CTX_free(context);
        }
    }
};

TlsSession::TlsSession(std::unique_ptr<Handles> handles) : m_handles(std::move(handles))
{
}

TlsSession::~TlsSession() = default;

std::unique_ptr<TlsSession> TlsSession::Start(SocketHandle socket, const std::string& host, int& error)
{
    if (!OpenSsl().loaded) {
        error = ELIBACC;  // no usable OpenSSL on this system
        return nullptr;
    }
    // Drops errors left by earlier calls, so OpenSslReason reports one from this setup.
    ERR_clear_error();
    auto handles = std::make_unique<Handles>();
    // A context per session, so the store is read as the environment names it now.
    handles->context = SSL_CTX_new(TLS_client_method());
    // SSL_CTX_set_min_proto_version is a macro over SSL_CTX_ctrl; it refuses TLS 1.0 and 1.1.
    if (handles->context == nullptr || SSL_CTX_set_min_proto_version(handles->context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(handles->context) != 1) {
        error = OpenSslReason();
        return nullptr;
    }
    // With SSL_VERIFY_PEER and no callback, a chain that fails verification fails the handshake.
    SSL_CTX_set_verify(handles->context, SSL_VERIFY_PEER, nullptr);
    // A server that closes without a close-notify ends the stream; the HTTP layer judges whether
    // the body was complete.
    SSL_CTX_set_options(handles->context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    handles->ssl = SSL_new(handles->context);
    BIO* bio = handles->ssl != nullptr ? BIO_new(SocketBioMethod()) : nullptr;
    if (bio == nullptr) {
        error = OpenSslReason();
        return nullptr;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket)));
    SSL_set_bio(handles->ssl, bio, bio);
    bool named = false;
    // An address literal is checked against the certificate's IP addresses and sent without a
    // server name; a host name is both checked and sent as SNI.
    if (IsAddressLiteral(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handles->ssl), host.c_str()) == 1;
    } else {
        named =
            SSL_set1_host(handles->ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(handles->ssl, host.c_str()) == 1;
    }
    if (!named) {
        error = OpenSslReason();
        return nullptr;
    }
    SSL_set_connect_state(handles->ssl);
    error = 0;
    return std::unique_ptr<TlsSession>(new TlsSession(std::move(handles)));
}

int TlsSession::Classify(int result, Failure& failure)
{
    const int kind = SSL_get_error(m_handles->ssl, result);
    failure = Failure::None;
    // A step that must wait for the socket is no failure; queued errors are dropped so they do not
    // show up as a later step's reason.
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return SocketErrors::WouldBlock;
    }
    // Callers set errno to 0 before each OpenSSL call, so a non-zero errno with an empty queue
    // came from this call's own send or recv; for example, a reset connection gives ECONNRESET.
    if (kind == SSL_ERROR_SYSCALL && errno != 0 && ERR_peek_last_error() == 0) {
        failure = Failure::Socket;
        return SocketErrorFromErrno(errno);
    }
    failure = Failure::Protocol;
    const int reason = OpenSslReason();
    return reason != 0 ? reason : kind;
}

TlsSession::Step TlsSession::Handshake(Failure& failure, int& error)
{
    errno = 0;
    const int result = SSL_do_handshake(m_handles->ssl);
    if (result == 1) {
        failure = Failure::None;
        error = 0;
        return Step::Done;
    }
    error = Classify(result, failure);
    // Again also needs failure None, so only the WANT_READ and WANT_WRITE case repeats.
    if (error == SocketErrors::WouldBlock && failure == Failure::None) {
        return Step::Again;
    }
    // A failed verification comes out of SSL_do_handshake as a protocol error; this replaces it
    // with the X509_V_* code. While no verification has failed, the result stays X509_V_OK and the
    // earlier code is kept.
    const long verified = SSL_get_verify_result(m_handles->ssl);
    if (verified != X509_V_OK) {
        failure = Failure::Certificate;
        error = static_cast<int>(verified);
    }
    return Step::Failed;
}

int TlsSession::Send(const void* bytes, std::size_t length, std::size_t& sent, Failure& failure)
{
    sent = 0;
    errno = 0;
    // Without partial-write mode, success means all length bytes went out; after WouldBlock,
    // OpenSSL expects the same buffer and length on the retry.
    const int result = SSL_write_ex(m_handles->ssl, bytes, length, &sent);
    if (result == 1) {
        failure = Failure::None;
        return 0;
    }
    return Classify(result, failure);
}

int TlsSession::Receive(void* bytes, std::size_t capacity, std::size_t& received, Failure& failure)
{
    received = 0;
    errno = 0;
    const int result = SSL_read_ex(m_handles->ssl, bytes, capacity, &received);
    if (result == 1) {
        failure = Failure::None;
        return 0;
    }
    // The peer's close-notify, or a bare close under SSL_OP_IGNORE_UNEXPECTED_EOF, ends the stream
    // as 0 bytes with no error.
    if (SSL_get_error(m_handles->ssl, result) == SSL_ERROR_ZERO_RETURN) {
        failure = Failure::None;
        return 0;
    }
    return Classify(result, failure);
}

}  // namespace solvane::platform
