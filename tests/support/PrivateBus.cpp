/*
 * Runs a private dbus-daemon for one test. The constructor makes a temporary folder, forks a
 * daemon listening on a socket there, reads the address it prints through a pipe, and opens and
 * registers one private client connection. The address is set only when every step succeeded;
 * otherwise each other method returns true (failure) at once. The destructor closes the client,
 * stops the daemon with SIGTERM, waits for it, and removes the folder.
 */
#include "support/PrivateBus.h"

#include <dbus/dbus.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace solvane::test {
namespace {

// Reads one line from fd, waiting up to timeoutMs in all.
std::string ReadLine(int fd, int timeoutMs)
{
    // Reads one byte at a time so nothing past the newline is consumed. A timeout, end of file or
    // read error returns empty, even after part of a line.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (line.empty() || line.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd readable{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) {
            return {};
        }
        char c = 0;
        if (::read(fd, &c, 1) != 1) {
            return {};
        }
        line.push_back(c);
    }
    // Drops the newline.
    line.pop_back();
    return line;
}

}  // namespace

PrivateBus::PrivateBus()
{
    // mkdtemp replaces the XXXXXX in place, so the buffer must be a writable array.
    char folder[] = "/tmp/solvane-bus-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return;
    }
    m_folder = folder;
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return;
    }
    const std::string listen = "--address=unix:path=" + m_folder + "/bus";
    // The daemon writes its address to the pipe's write end, which the child keeps open across
    // exec.
    const std::string print = "--print-address=" + std::to_string(pipe[1]);
    m_daemon = ::fork();
    if (m_daemon == 0) {
        ::close(pipe[0]);
        // The daemon's complaints (file limits of a container) stay off the test's output.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(), print.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[1]);
    // A failed fork gives no address. A daemon that fails to exec exits with 127 and its end of
    // the pipe closes, so ReadLine returns empty.
    const std::string address = m_daemon > 0 ? ReadLine(pipe[0], 5000) : std::string();
    ::close(pipe[0]);
    if (address.empty()) {
        return;
    }
    DBusError error;
    dbus_error_init(&error);
    // A private connection must be closed explicitly, which the destructor does.
    m_client = dbus_connection_open_private(address.c_str(), &error);
    // dbus_bus_register sends the Hello call that gives the connection its unique name on the bus.
    if (m_client == nullptr || !dbus_bus_register(m_client, &error)) {
        dbus_error_free(&error);
        return;
    }
    dbus_connection_set_exit_on_disconnect(m_client, FALSE);
    m_address = address;
}

PrivateBus::~PrivateBus()
{
    if (m_client != nullptr) {
        // libdbus requires a private connection to be closed before its last reference is dropped.
        dbus_connection_close(m_client);
        dbus_connection_unref(m_client);
    }
    if (m_daemon > 0) {
        ::kill(m_daemon, SIGTERM);
        int status = 0;
        // Retries only when a signal interrupted waitpid, so the daemon is reaped.
        while (::waitpid(m_daemon, &status, 0) < 0 && errno == EINTR) {}
    }
    if (!m_folder.empty()) {
        std::error_code ignored;
        // Uses the error_code overload so cleanup cannot throw from the destructor.
        std::filesystem::remove_all(m_folder, ignored);
    }
}

bool PrivateBus::OwnName(const std::string& name)
{
    if (m_address.empty()) {
        return true;
    }
    DBusError error;
    dbus_error_init(&error);
    // With DO_NOT_QUEUE, a name held by another connection makes the request fail at once instead
    // of waiting in line.
    const int reply = dbus_bus_request_name(m_client, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    dbus_error_free(&error);
    // Only becoming primary owner counts as success. A queued reply or an already-owned name both
    // count as failure.
    return reply != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
}

bool PrivateBus::Emit(const std::string& path, const std::string& interface, const std::string& member)
{
    if (m_address.empty()) {
        return true;
    }
    DBusMessage* signal = dbus_message_new_signal(path.c_str(), interface.c_str(), member.c_str());
    // Send only queues the message, and the flush below writes it out before returning.
    const bool failed = signal == nullptr || !dbus_connection_send(m_client, signal, nullptr);
    if (signal != nullptr) {
        dbus_message_unref(signal);
    }
    dbus_connection_flush(m_client);
    return failed;
}

bool PrivateBus::Emit(const std::string& path, const std::string& interface, const std::string& member, bool value)
{
    if (m_address.empty()) {
        return true;
    }
    DBusMessage* signal = dbus_message_new_signal(path.c_str(), interface.c_str(), member.c_str());
    // D-Bus booleans are 32-bit dbus_bool_t, so the C++ bool is converted first.
    const dbus_bool_t argument = value ? TRUE : FALSE;
    const bool failed = signal == nullptr ||
                        !dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &argument, DBUS_TYPE_INVALID) ||
                        !dbus_connection_send(m_client, signal, nullptr);
    if (signal != nullptr) {
        dbus_message_unref(signal);
    }
    dbus_connection_flush(m_client);
    return failed;
}

bool PrivateBus::AnswerCall(const std::string& member, const std::string& objectPath, int timeoutMs)
{
    if (m_address.empty()) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Blocks at most 20 ms for I/O, then drains every queued message, so the deadline is only
        // checked between rounds.
        dbus_connection_read_write(m_client, 20);
        while (DBusMessage* message = dbus_connection_pop_message(m_client)) {
            bool answered = false;
            // Any other message, such as the daemon's own signals, is dropped unanswered.
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                dbus_message_has_member(message, member.c_str())) {
                DBusMessage* reply = dbus_message_new_method_return(message);
                // append_args takes the address of a const char* for string-like types.
                const char* path = objectPath.c_str();
                answered = reply != nullptr &&
                           dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID) &&
                           dbus_connection_send(m_client, reply, nullptr);
                if (reply != nullptr) {
                    dbus_message_unref(reply);
                }
                dbus_connection_flush(m_client);
            }
            dbus_message_unref(message);
            if (answered) {
                // False means the call was answered.
                return false;
            }
        }
    }
    return true;
}

}  // namespace solvane::test
