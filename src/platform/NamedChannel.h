#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace solvane::platform {

// The objects another process of the same user made for talking to us: a named shared memory
// and two named semaphores, a request we post and a reply we take without waiting (an
// auto-reset event). Nothing is ever created here.
class NamedChannel {
public:
    // Opens the three objects by name (no leading '/'). Null when one is missing, belongs to
    // another user, or grants any access to the group or to others: whoever could write there
    // could read the log or feed us answers.
    static std::unique_ptr<NamedChannel> Open(const std::string& memoryName, const std::string& requestName,
                                              const std::string& replyName);

    ~NamedChannel();
    NamedChannel(const NamedChannel&) = delete;
    NamedChannel& operator=(const NamedChannel&) = delete;

    // The memory's size now (its maker may change it); 0 when it cannot be read.
    std::size_t Size() const;
    // Copies bytes to or from the memory at an offset; true when they do not fit inside it.
    bool Store(std::size_t offset, const void* bytes, std::size_t length);
    bool Fetch(std::size_t offset, void* bytes, std::size_t length) const;

    // Posts the request semaphore.
    void SignalRequest();
    // Takes the reply semaphore if it is posted; never waits.
    bool TakeReply();

private:
    NamedChannel() = default;

    int m_memory = -1;
    void* m_request = nullptr;
    void* m_reply = nullptr;
};

}  // namespace solvane::platform
