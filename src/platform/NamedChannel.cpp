/*
 * Opens, never creates, a shared memory and two named semaphores that another process of the same
 * user made, and refuses any object not private to this user. Open checks the names, then the
 * memory, then both semaphores. A failure at any step returns null, and the destructor of the
 * half-built channel closes whatever was opened. Store and Fetch map the whole memory anew for
 * each copy, after checking the range against its current size.
 */
#include "platform/NamedChannel.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace solvane::platform {
namespace {

// Ours alone: a regular object of this user with no rights for the group or others.
bool IsPrivate(const struct stat& info)
{
    // Mode bits 077 are the group and other rights; any one of them set fails.
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool ValidName(const std::string& name)
{
    // Each name is prefixed with '/' or "sem." to form one object name, so it must be non-empty,
    // under 200 bytes and free of '/'.
    return !name.empty() && name.size() < 200 && name.find('/') == std::string::npos;
}

// glibc keeps a named semaphore as the file "sem.<name>" in /dev/shm.
sem_t* OpenPrivateSemaphore(const std::string& name)
{
    struct stat info {};
    // lstat does not follow a symbolic link, so a link standing at the semaphore's name fails
    // S_ISREG.
    if (lstat(("/dev/shm/sem." + name).c_str(), &info) != 0 || !IsPrivate(info)) {
        return nullptr;
    }
    sem_t* semaphore = sem_open(("/" + name).c_str(), 0);
    return semaphore == SEM_FAILED ? nullptr : semaphore;
}

// Maps the whole memory for one copy, as its size may change between copies.
template <typename Copy>
bool WithView(int memory, std::size_t offset, std::size_t length, Copy copy)
{
    struct stat info {};
    if (fstat(memory, &info) != 0 || info.st_size <= 0) {
        return true;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // Written so the sum cannot overflow: with size 100, offset 90 and length 20 the test is 20 >
    // 10, a failure.
    if (offset > size || length > size - offset) {
        return true;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    if (view == MAP_FAILED) {
        return true;
    }
    copy(static_cast<std::uint8_t*>(view) + offset);
    munmap(view, size);
    return false;
}

}  // namespace

std::unique_ptr<NamedChannel> NamedChannel::Open(const std::string& memoryName, const std::string& requestName,
                                                 const std::string& replyName)
{
    if (!ValidName(memoryName) || !ValidName(requestName) || !ValidName(replyName)) {
        return nullptr;
    }
    std::unique_ptr<NamedChannel> channel(new NamedChannel());
    // O_NOFOLLOW refuses a link at the name, and the rights are checked on the descriptor actually
    // opened.
    channel->m_memory = shm_open(("/" + memoryName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    struct stat info {};
    if (channel->m_memory < 0 || fstat(channel->m_memory, &info) != 0 || !IsPrivate(info)) {
        return nullptr;
    }
    channel->m_request = OpenPrivateSemaphore(requestName);
    channel->m_reply = OpenPrivateSemaphore(replyName);
    if (channel->m_request == nullptr || channel->m_reply == nullptr) {
        return nullptr;
    }
    return channel;
}

NamedChannel::~NamedChannel()
{
    if (m_reply != nullptr) {
        sem_close(static_cast<sem_t*>(m_reply));
    }
    if (m_request != nullptr) {
        sem_close(static_cast<sem_t*>(m_request));
    }
    if (m_memory >= 0) {
        close(m_memory);
    }
}

std::size_t NamedChannel::Size() const
{
    struct stat info {};
    // A memory shrunk to nothing reads as 0, the same as a failed fstat.
    if (fstat(m_memory, &info) != 0 || info.st_size <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(info.st_size);
}

bool NamedChannel::Store(std::size_t offset, const void* bytes, std::size_t length)
{
    return WithView(m_memory, offset, length, [&](std::uint8_t* at) { std::memcpy(at, bytes, length); });
}

bool NamedChannel::Fetch(std::size_t offset, void* bytes, std::size_t length) const
{
    return WithView(m_memory, offset, length, [&](std::uint8_t* at) { std::memcpy(bytes, at, length); });
}

void NamedChannel::SignalRequest()
{
    sem_post(static_cast<sem_t*>(m_request));
}

bool NamedChannel::TakeReply()
{
    // An interrupted try is retried; EAGAIN, meaning no reply is posted, ends with false at once.
    while (sem_trywait(static_cast<sem_t*>(m_reply)) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace solvane::platform
