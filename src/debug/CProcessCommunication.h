#pragma once

#include "base/CMemory.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace solvane {

namespace platform {
class NamedChannel;
}

// The engine's end of the channel to a debugger process: the debugger makes a shared memory and
// two events under one base name; we write one message at a time (a 32-bit little-endian length,
// then the bytes) and send the next only after the debugger has answered. Messages sent
// meanwhile wait in order.
class CProcessCommunication {
public:
    static constexpr const char* kBaseName = "Solvane_Debug";

    // Opens the debugger's objects; the channel stays unusable when they are missing or not
    // private to this user.
    explicit CProcessCommunication(const std::string& baseName = kBaseName);
    virtual ~CProcessCommunication();
    CProcessCommunication(const CProcessCommunication&) = delete;
    CProcessCommunication& operator=(const CProcessCommunication&) = delete;

    // Never called on this end.
    virtual void OnRequest(std::uint8_t* data, std::int32_t& length) {}
    // Each answer of the debugger.
    virtual void OnResponse(const std::uint8_t* data, std::int32_t length) {}

    // Writes the message now or queues it; true when the channel cannot be used, or when the
    // message would not fit in the debugger's memory (it is dropped, never cut or written past
    // the end).
    bool Send(const void* bytes, std::int32_t length);
    // Once per frame: takes an answer if one came, else writes the next queued message; true
    // when the channel cannot be used.
    bool Poll();

    bool IsUsable() const { return m_usable; }
    bool IsOutstanding() const { return m_outstanding; }
    std::size_t QueuedCount() const { return m_sendQueue.size(); }

private:
    bool Fits(std::int32_t length) const;
    void Write(const std::uint8_t* bytes, std::int32_t length);

    std::unique_ptr<platform::NamedChannel> m_channel;
    bool m_usable = false;
    bool m_outstanding = false;
    std::deque<std::shared_ptr<CMemory>> m_sendQueue;
};

}  // namespace solvane
