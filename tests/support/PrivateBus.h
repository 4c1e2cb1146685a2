#pragma once

#include <string>
#include <sys/types.h>

struct DBusConnection;

namespace solvane::test {

// A dbus-daemon of the test's own on a socket in a temporary folder, and one client connection
// to it; the destructor ends the daemon and waits for it.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The bus's address; empty when the daemon or the client could not start.
    const std::string& Address() const { return m_address; }

    // The client takes a well-known name; true on failure.
    bool OwnName(const std::string& name);
    // The client sends a signal with no argument, or with one boolean; true on failure.
    bool Emit(const std::string& path, const std::string& interface, const std::string& member);
    bool Emit(const std::string& path, const std::string& interface, const std::string& member, bool value);
    // Waits up to timeoutMs for a call of member to the client and answers it with an object
    // path; true when none came.
    bool AnswerCall(const std::string& member, const std::string& objectPath, int timeoutMs);

private:
    std::string m_folder;
    std::string m_address;
    pid_t m_daemon = -1;
    DBusConnection* m_client = nullptr;
};

}  // namespace solvane::test
