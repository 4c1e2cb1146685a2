// The HTTP client against a server on the loopback address: sequential small GETs on one kept-alive
// connection (requests a second), and one large download to a file (MB a second, and how far the
// process's resident memory rose above where it stood before: a download must not hold its body).
#include "base/CHttpSocket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Reply sizes, sent as Content-Length: 10,240 bytes for "/small" and 104,857,600 (100 MiB) for any
// other path.
constexpr std::size_t kSmallBody = 10 * 1024;
constexpr std::int64_t kBigBody = 100LL * 1024 * 1024;

// A blocking HTTP/1.1 server on 127.0.0.1 with an ephemeral port: "/small" answers 10 KB, any other
// path 100 MB, generated block by block.
class BenchServer {
public:
    BenchServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and the kernel picks a free one, which getsockname reads back
        // into m_port; the thread starts last, once the port is known.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~BenchServer()
    {
        // Run sees m_stop within one 20 ms poll when idle, but while Serve holds a connection the
        // join waits for the client to close it or for a send or receive to fail; the benchmarks
        // declare the server before the socket, so the socket is destroyed first.
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    std::uint16_t Port() const { return m_port; }

private:
    // One thread serves one connection at a time: the next client is accepted only after Serve
    // returns.
    void Run()
    {
        while (!m_stop) {
            pollfd entry{m_listener, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0) {
                const int fd = ::accept(m_listener, nullptr, nullptr);
                if (fd >= 0) {
                    const int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    Serve(fd);
                    ::close(fd);
                }
            }
        }
    }
    // Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a write to a closed
    // peer into an error return instead of SIGPIPE, and a result of zero or less gives false.
    static bool WriteAll(int fd, const char* bytes, std::size_t n)
    {
        while (n > 0) {
            const ssize_t sent = ::send(fd, bytes, n, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes += sent;
            n -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    void Serve(int fd)
    {
        // Bytes read past one request's header stay in pending for the next request on the same
        // kept-alive connection.
        std::string pending;
        char buffer[4096];
        const std::string block(64 * 1024, 'b');
        for (;;) {
            std::size_t end = pending.find("\r\n\r\n");
            while (end == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                pending.append(buffer, static_cast<std::size_t>(n));
                end = pending.find("\r\n\r\n");
            }
            // Only the start of the request line is compared, trailing space included; everything
            // up to the blank line is then dropped.
            const bool small = pending.compare(0, 11, "GET /small ") == 0;
            pending.erase(0, end + 4);
            const std::int64_t size = small ? static_cast<std::int64_t>(kSmallBody) : kBigBody;
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
            if (!WriteAll(fd, head.data(), head.size()))
                return;
            // Sent in 64 KiB blocks: 100 MiB takes 1,600 full blocks, and the small body takes one
            // partial block of 10,240 bytes.
            for (std::int64_t left = size; left > 0;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, block.size()));
                if (!WriteAll(fd, block.data(), n))
                    return;
                left -= static_cast<std::int64_t>(n);
            }
        }
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Resident memory of the process in KiB, now ("VmRSS") or at its peak ("VmHWM").
long MemoryKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Prefix match through rfind at 0; atol starts one character past the key and skips
        // spaces, so "VmRSS:   5120 kB" yields 5120. A missing key gives 0.
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(key) + 1);
        }
    }
    return 0;
}

void BM_SequentialGets(benchmark::State& state)
{
    BenchServer server;
    // One socket for every iteration, so all GETs share one connection; a true result or a length
    // other than 10,240 stops the run.
    solvane::CHttpSocket socket("127.0.0.1", server.Port());
    socket.SetNonBlocking();
    for (auto _ : state) {
        std::optional<std::string> body;
        std::int64_t length = 0;
        if (socket.RequestAndWait("/small", nullptr, 0, body, length) ||
            length != static_cast<std::int64_t>(kSmallBody)) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(body);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSmallBody));
}
// Real time, since the server works on another thread while the client waits.
BENCHMARK(BM_SequentialGets)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DownloadToFile(benchmark::State& state)
{
    BenchServer server;
    const std::filesystem::path target =
        std::filesystem::temp_directory_path() / ("solvane-bench-http-" + std::to_string(::getpid()) + ".bin");
    long risen = 0;
    for (auto _ : state) {
        // The peak is measured from here: writing 5 resets the high-water mark to the current size.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = MemoryKiB("VmRSS:");
        // A fresh socket each iteration, so its connection counts toward the memory rise.
        solvane::CHttpSocket socket("127.0.0.1", server.Port());
        socket.SetNonBlocking();
        socket.SetDownloadFile(target.string());
        std::optional<std::string> body;
        std::int64_t length = 0;
        if (socket.RequestAndWait("/big", nullptr, 0, body, length) || length != kBigBody) {
            state.SkipWithError("download failed");
            break;
        }
        // Peak since the reset minus the size before the request, in KiB; only the last
        // iteration's value is reported, and Iterations(1) makes that the single download.
        risen = MemoryKiB("VmHWM:") - before;
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(state.iterations() * kBigBody);
    state.counters["peak_rss_rise_MiB"] = static_cast<double>(risen) / 1024.0;
}
BENCHMARK(BM_DownloadToFile)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
