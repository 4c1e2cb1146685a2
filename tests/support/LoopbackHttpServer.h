#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace solvane::test {

// One request as the server read it.
struct HttpExchange {
    std::string method;
    std::string path;
    std::string head;  // request line and header lines as sent, ending with the blank line
    std::string body;
    // The value of a header (name matched without regard to case), empty when absent.
    std::string Header(const std::string& name) const;
};

// What the server answers: the pieces are sent in order with a pause between them, then the
// connection is closed when asked (or when the reply is empty: the request goes unanswered until
// the peer gives up).
struct HttpReply {
    std::vector<std::string> pieces;
    int pauseMilliseconds = 0;
    bool close = false;
    // Answer nothing and keep the connection open.
    bool silent = false;
    // A complete response with a content-length.
    static HttpReply Text(int status, const std::string& body, const std::string& extraHeaders = "");
};

// Certificate files for a TLS server.
struct TlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// An HTTP/1.1 server on 127.0.0.1 with an ephemeral port, run on a thread of its own for one
// test: it reads each request (with its content-length body) and sends what the handler answers.
// Optionally speaks TLS. Stopped and joined by the destructor.
class LoopbackHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpExchange&)>;

    explicit LoopbackHttpServer(Handler handler, const TlsFiles* tls = nullptr);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>" (or https) followed by the path.
    std::string Url(const std::string& path) const;
    std::vector<HttpExchange> Requests() const;
    int Connections() const { return m_connections; }

private:
    void Run();
    void Serve(int fd);

    Handler m_handler;
    void* m_tlsContext = nullptr;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<HttpExchange> m_requests;
    std::thread m_thread;
};

// A test authority and server certificates made with the openssl tool in the folder:
// "ca.pem", and for each name a certificate "<name>.pem" with key "<name>.key" whose subject
// alternative names are the given ones (e.g. "IP:127.0.0.1,DNS:localhost"). True on success.
bool MakeTestCertificates(const std::filesystem::path& folder,
                          const std::vector<std::pair<std::string, std::string>>& names);

}  // namespace solvane::test
