/*
 * Runs a single-threaded HTTP/1.1 test server on the loopback interface. The constructor binds an
 * ephemeral port and starts Run on a thread of its own. Run polls the listener and serves each
 * accepted connection until it ends before accepting the next one. Serve parses each request,
 * records it under m_mutex and writes the handler's reply. The atomic m_stop is set by the
 * destructor and checked by the accept loop and by Connection's reads, so both give up once the
 * server is stopping.
 */
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace solvane::test {
namespace {

// Lowercases ASCII only; used to compare header names without regard to case.
std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A served connection, plain or TLS, with reads that give up when the server stops.
class Connection {
public:
    Connection(int fd, SSL_CTX* context, const std::atomic<bool>& stop) : m_fd(fd), m_stop(stop)
    {
        // A 50 ms receive timeout makes blocking reads return periodically so that m_stop is
        // checked again.
        timeval timeout{0, 50000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (context != nullptr) {
            m_ssl = SSL_new(context);
            SSL_set_fd(m_ssl, fd);
            int result = 0;
            // The handshake is retried while it only wants more input and the server is not
            // stopping; any other outcome leaves m_ok false and Serve drops the connection, while
            // plain connections keep m_ok true.
            do {
                result = SSL_accept(m_ssl);
            } while (result != 1 && !m_stop && SSL_get_error(m_ssl, result) == SSL_ERROR_WANT_READ);
            m_ok = result == 1;
        }
    }
    ~Connection()
    {
        // The connection owns fd from construction; close_notify is sent before the socket is shut
        // down and closed.
        if (m_ssl != nullptr) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
    }
    bool Ok() const { return m_ok; }
    // Bytes read, 0 once closed or stopped.
    int Read(char* buffer, int size)
    {
        // Loops across receive timeouts until data arrives, the peer closes or fails, or m_stop is
        // set; a recv of 0 (peer closed) is returned as 0 as well.
        while (!m_stop) {
            if (m_ssl != nullptr) {
                const int n = SSL_read(m_ssl, buffer, size);
                if (n > 0)
                    return n;
                if (SSL_get_error(m_ssl, n) == SSL_ERROR_WANT_READ)
                    continue;
                return 0;
            }
            const ssize_t n = ::recv(m_fd, buffer, static_cast<std::size_t>(size), 0);
            if (n >= 0)
                return static_cast<int>(n);
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return 0;
        }
        return 0;
    }
    bool Write(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // Partial writes resume at done, and MSG_NOSIGNAL stops a closed peer from raising
            // SIGPIPE on the plain path; any result of zero or less ends the write with false.
            const int n = m_ssl != nullptr
                              ? SSL_write(m_ssl, bytes.data() + done, static_cast<int>(bytes.size() - done))
                              : static_cast<int>(::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    SSL* m_ssl = nullptr;
    bool m_ok = true;
    const std::atomic<bool>& m_stop;
};

}  // namespace

std::string HttpExchange::Header(const std::string& name) const
{
    // Header lines start after the request line's CRLF, and each is matched on its lowercased
    // "name:" prefix; the first match wins and the spaces before its value are skipped.
    const std::string wanted = Lower(name) + ":";
    std::size_t pos = head.find("\r\n");
    // The final blank line yields an empty line that matches nothing, after which pos + 2 reaches
    // the end of head and the loop stops.
    while (pos != std::string::npos && pos + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, end - pos - 2);
        if (Lower(line.substr(0, wanted.size())) == wanted) {
            std::size_t start = wanted.size();
            while (start < line.size() && line[start] == ' ')
                ++start;
            return line.substr(start);
        }
        pos = end;
    }
    return {};
}

HttpReply HttpReply::Text(int status, const std::string& body, const std::string& extraHeaders)
{
    HttpReply reply;
    // The reason phrase is always X, and extraHeaders must carry their own CRLF endings, since
    // only the blank line is added after them.
    reply.pieces.push_back("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body);
    return reply;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, const TlsFiles* tls) : m_handler(std::move(handler))
{
    if (tls != nullptr) {
        // The context is stored as void* in the class and cast back wherever it is used; the
        // destructor frees it.
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context, tls->certificate.c_str());
        SSL_CTX_use_PrivateKey_file(context, tls->key.c_str(), SSL_FILETYPE_PEM);
        m_tlsContext = context;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back into m_port before
    // the serving thread starts.
    address.sin_port = 0;
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, so Run sees a bound listener and a port that is already set.
    m_thread = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The join comes first, so no Serve call is still using the listener or the TLS context when
    // they are released.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
    if (m_tlsContext != nullptr) {
        SSL_CTX_free(static_cast<SSL_CTX*>(m_tlsContext));
    }
}

std::string LoopbackHttpServer::Url(const std::string& path) const
{
    return std::string(m_tlsContext != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<HttpExchange> LoopbackHttpServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::Run()
{
    while (!m_stop) {
        pollfd entry{m_listener, POLLIN, 0};
        // A 20 ms poll timeout bounds how long a stop request waits when no client connects.
        if (::poll(&entry, 1, 20) <= 0) {
            continue;
        }
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Counted before serving, so Connections() includes connections whose TLS handshake
            // then fails.
            ++m_connections;
            // Served inline: a second client waits in the listen backlog until this connection
            // ends.
            Serve(fd);
        }
    }
}

void LoopbackHttpServer::Serve(int fd)
{
    Connection connection(fd, static_cast<SSL_CTX*>(m_tlsContext), m_stop);
    if (!connection.Ok()) {
        return;
    }
    std::string pending;
    char buffer[65536];
    for (;;) {
        // pending may already hold a pipelined request left over from the previous round, so it is
        // searched before any read.
        std::size_t headEnd = pending.find("\r\n\r\n");
        while (headEnd == std::string::npos) {
            const int n = connection.Read(buffer, sizeof buffer);
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<std::size_t>(n));
            headEnd = pending.find("\r\n\r\n");
        }
        HttpExchange exchange;
        exchange.head = pending.substr(0, headEnd + 4);
        pending.erase(0, headEnd + 4);
        const std::size_t blank = exchange.head.find(' ');
        exchange.method = exchange.head.substr(0, blank);
        // The method and path are the first two space-separated words of the request line.
        exchange.path = exchange.head.substr(blank + 1, exchange.head.find(' ', blank + 1) - blank - 1);
        // A missing or non-numeric Content-Length gives 0, so the request has no body.
        const std::size_t length = std::strtoul(exchange.Header("Content-Length").c_str(), nullptr, 10);
        while (pending.size() < length) {
            const int n = connection.Read(buffer, sizeof buffer);
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        exchange.body = pending.substr(0, length);
        pending.erase(0, length);
        {
            // Recorded before the handler runs, so Requests() shows it even when the reply is
            // silent or never finishes.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(exchange);
        }
        const HttpReply reply = m_handler(exchange);
        if (reply.silent) {
            // A silent reply reads and discards input until the peer closes or the server stops,
            // and never answers.
            while (connection.Read(buffer, sizeof buffer) > 0) {}
            return;
        }
        for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
            // The pause comes between pieces and not before the first, e.g. three pieces with 100
            // ms wait 200 ms in all.
            if (i > 0 && reply.pauseMilliseconds > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMilliseconds));
            }
            if (!connection.Write(reply.pieces[i]))
                return;
        }
        // Without close, the loop waits for another request on the same connection.
        if (reply.close)
            return;
    }
}

bool MakeTestCertificates(const std::filesystem::path& folder,
                          const std::vector<std::pair<std::string, std::string>>& names)
{
    const std::string f = folder.string();
    // Output is discarded, and success means the tool exited with status zero.
    auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
    // A self-signed authority valid for two days, whose key and certificate are written into the
    // folder.
    if (!run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=SolvaneTestAuthority -keyout '" + f +
             "/ca.key' -out '" + f + "/ca.pem'")) {
        return false;
    }
    for (const auto& [name, altNames] : names) {
        const std::string base = f + "/" + name;
        std::FILE* ext = std::fopen((base + ".ext").c_str(), "w");
        if (ext == nullptr)
            return false;
        // Each name's alternative names go in an extension file that the signing step reads.
        std::fprintf(ext, "subjectAltName=%s\n", altNames.c_str());
        std::fclose(ext);
        // Makes a key and signing request for the name, then a two-day certificate signed by the
        // authority with those alternative names.
        if (!run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout '" + base + ".key' -out '" + base +
                 ".csr'") ||
            !run("openssl x509 -req -days 2 -in '" + base + ".csr' -CA '" + f + "/ca.pem' -CAkey '" + f +
                 "/ca.key' -CAcreateserial -extfile '" + base + ".ext' -out '" + base + ".pem'")) {
            return false;
        }
    }
    return true;
}

}  // namespace solvane::test
