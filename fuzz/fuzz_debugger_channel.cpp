// The debugger's answers as the engine's end of the channel reads them: whatever length the
// answer states and however the debugger resizes its memory, nothing is read outside it.
#include "debug/CProcessCommunication.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLargest = 4096;

struct Peer {
    std::string name = "SolvaneFuzz_" + std::to_string(getpid());
    int memory = -1;
    sem_t* request = SEM_FAILED;
    sem_t* reply = SEM_FAILED;

    Peer()
    {
        memory = shm_open(("/" + name + "_map").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        request = sem_open(("/" + name + "_server").c_str(), O_CREAT, 0600, 0);
        reply = sem_open(("/" + name + "_client").c_str(), O_CREAT, 0600, 0);
        if (memory < 0 || request == SEM_FAILED || reply == SEM_FAILED) {
            std::abort();
        }
    }
    ~Peer()
    {
        close(memory);
        sem_close(request);
        sem_close(reply);
        shm_unlink(("/" + name + "_map").c_str());
        sem_unlink(("/" + name + "_server").c_str());
        sem_unlink(("/" + name + "_client").c_str());
    }
    void Drain()
    {
        while (sem_trywait(request) == 0) {}
        while (sem_trywait(reply) == 0) {}
    }
    void Resize(std::size_t size)
    {
        if (ftruncate(memory, static_cast<off_t>(size)) != 0) {
            std::abort();
        }
    }
    void Write(const std::uint8_t* bytes, std::size_t length)
    {
        if (length > 0 && pwrite(memory, bytes, length, 0) < 0) {
            std::abort();
        }
    }
};

Peer* g_peer = nullptr;

void RemovePeer()
{
    delete g_peer;
}

// Checks that every answer handed on lies inside the memory as it was when read.
class CheckedChannel : public solvane::CProcessCommunication {
public:
    using CProcessCommunication::CProcessCommunication;
    std::size_t size = 0;

protected:
    void OnResponse(const std::uint8_t* data, std::int32_t length) override
    {
        if (length < 0 || static_cast<std::size_t>(length) + 4 > (size < 4 ? 4 : size)) {
            __builtin_trap();
        }
        volatile std::uint8_t sum = 0;
        for (std::int32_t i = 0; i < length; ++i) {
            sum = static_cast<std::uint8_t>(sum + data[i]);
        }
    }
};

}  // namespace

// Byte 0 and 1: the memory's size when the engine writes and when it reads the answer; the rest:
// the memory's bytes as the debugger leaves them with its answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    if (g_peer == nullptr) {
        g_peer = new Peer();
        std::atexit(RemovePeer);
    }
    g_peer->Drain();
    const std::size_t writeSize = static_cast<std::size_t>(data[0]) * kLargest / 255;
    const std::size_t readSize = static_cast<std::size_t>(data[1]) * kLargest / 255;
    g_peer->Resize(writeSize);

    CheckedChannel channel(g_peer->name);
    channel.size = readSize;
    static const char kLog[] = "a log line";
    channel.Send(kLog, sizeof kLog);
    channel.Send(kLog, sizeof kLog);
    g_peer->Resize(readSize);
    g_peer->Write(data + 2, std::min(size - 2, readSize));
    sem_post(g_peer->reply);
    channel.Poll();
    channel.Poll();
    channel.Send("EXIT", 5);
    return 0;
}
