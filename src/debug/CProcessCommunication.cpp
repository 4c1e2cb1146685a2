/*
 * Runs a one-message-at-a-time exchange with a debugger over a shared memory and two events opened
 * from one base name. Send writes at once when the channel is idle and otherwise copies the
 * message into a queue. Poll, called repeatedly, either collects the debugger's reply and passes
 * it to OnResponse, or, when no reply is awaited, writes the next queued message. m_outstanding is
 * the gate between the two: Write sets it after signalling, and Poll clears it once a reply is
 * taken.
 */
#include "debug/CProcessCommunication.h"

#include "platform/NamedChannel.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace solvane {

namespace {

// Size of the length prefix at offset 0 of the shared memory; the message bytes follow it.
constexpr std::size_t kLengthSize = 4;

}  // namespace

// m_usable is fixed here. When Open yields null, Send and Poll return true at once, so m_channel
// is never used.
CProcessCommunication::CProcessCommunication(const std::string& baseName)
    : m_channel(platform::NamedChannel::Open(baseName + "_map", baseName + "_server", baseName + "_client")),
      m_usable(m_channel != nullptr)
{
}

CProcessCommunication::~CProcessCommunication() = default;

bool CProcessCommunication::Fits(std::int32_t length) const
{
    const std::size_t size = m_channel->Size();
    // For example, a 4096-byte memory takes messages of 0 to 4092 bytes, and a memory smaller than
    // the prefix takes none.
    return length >= 0 && size >= kLengthSize && static_cast<std::size_t>(length) <= size - kLengthSize;
}

void CProcessCommunication::Write(const std::uint8_t* bytes, std::int32_t length)
{
    const std::uint32_t value = static_cast<std::uint32_t>(length);
    const std::uint8_t head[kLengthSize] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                            static_cast<std::uint8_t>(value >> 16),
                                            static_cast<std::uint8_t>(value >> 24)};
    // The memory may have shrunk since the message was queued: then it is dropped whole.
    if (!Fits(length) || m_channel->Store(0, head, kLengthSize) ||
        m_channel->Store(kLengthSize, bytes, static_cast<std::size_t>(length))) {
        // Store reports failure by returning true. After a failure nothing is signalled and
        // m_outstanding stays false, so the next Poll moves on to the queue.
        return;
    }
    m_channel->SignalRequest();
    m_outstanding = true;
}

bool CProcessCommunication::Send(const void* bytes, std::int32_t length)
{
    if (!m_usable) {
        return true;
    }
    if (!Fits(length)) {
        return true;
    }
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    // Written directly only when nothing is awaited and nothing waits, so messages go out in Send
    // order.
    if (!m_outstanding && m_sendQueue.empty()) {
        Write(data, length);
    } else {
        // The caller's bytes are copied because they are written only on a later Poll.
        auto copy = std::make_shared<CMemory>(length);
        std::copy(data, data + length, copy->GetData());
        m_sendQueue.push_back(std::move(copy));
    }
    return false;
}

bool CProcessCommunication::Poll()
{
    if (!m_usable) {
        return true;
    }
    if (m_outstanding) {
        if (m_channel->TakeReply()) {
            std::uint8_t head[kLengthSize] = {};
            if (!m_channel->Fetch(0, head, kLengthSize)) {
                const std::int32_t stated =
                    static_cast<std::int32_t>(std::uint32_t{head[0]} | (std::uint32_t{head[1]} << 8) |
                                              (std::uint32_t{head[2]} << 16) | (std::uint32_t{head[3]} << 24));
                // The debugger's length is not trusted beyond its own memory.
                const std::size_t size = m_channel->Size();
                const std::size_t room = size > kLengthSize ? size - kLengthSize : 0;
                // A negative stated length reads as zero, and one larger than the memory is cut to
                // what fits: in a 4096-byte memory a stated 10000 gives 4092.
                const std::size_t length = stated < 0 ? 0 : std::min(static_cast<std::size_t>(stated), room);
                std::vector<std::uint8_t> answer(length);
                if (length == 0 || !m_channel->Fetch(kLengthSize, answer.data(), length)) {
                    OnResponse(answer.data(), static_cast<std::int32_t>(length));
                }
            }
            // Cleared even when reading the answer failed, so the queue cannot stall.
            m_outstanding = false;
        }
    } else if (!m_sendQueue.empty()) {
        const std::shared_ptr<CMemory> front = m_sendQueue.front();
        m_sendQueue.pop_front();
        // Only one queued message per Poll, and only while no answer is awaited.
        Write(front->GetData(), front->GetSize());
    }
    return false;
}

}  // namespace solvane
