/*
 * Watches three sources for a moment when a movie should stop. These are logind's Lock signal for
 * this process's own session on the system bus, the screen saver's ActiveChanged on the session
 * bus, and the monitor going dark under DPMS on an X connection of its own. libdbus, libX11 and
 * libXext are loaded on first use into tables of function pointers, once per process. Start drops
 * any old connections and opens each source it can. Poll asks the sources in a fixed order without
 * waiting and returns the first notice found. Stop, also run by the destructor, closes them all.
 */
#include "platform/PowerNotifications.h"

#include <SDL.h>
#include <dbus/dbus.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
// Xlib's macro of that name would stand for our notice's.
#undef None

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/DynamicLibrary.h"
#include "platform/Process.h"

namespace solvane::platform {
namespace {

// libdbus, loaded at the first Start: SDL may have mapped it already, a game without full-window
// movies never needs it. Every libdbus function this file calls.
#define SOLVANE_DBUS_FUNCTIONS(X)                                                                                      \
    X(dbus_error_init)                                                                                                 \
    X(dbus_error_free)                                                                                                 \
    X(dbus_error_is_set)                                                                                               \
    X(dbus_connection_open_private)                                                                                    \
    X(dbus_bus_register)                                                                                               \
    X(dbus_bus_add_match)                                                                                              \
    X(dbus_connection_set_exit_on_disconnect)                                                                          \
    X(dbus_connection_read_write)                                                                                      \
    X(dbus_connection_pop_message)                                                                                     \
    X(dbus_connection_send)                                                                                            \
    X(dbus_connection_flush)                                                                                           \
    X(dbus_connection_close)                                                                                           \
    X(dbus_connection_unref)                                                                                           \
    X(dbus_message_new_method_call)                                                                                    \
    X(dbus_message_iter_init_append)                                                                                   \
    X(dbus_message_iter_append_basic)                                                                                  \
    X(dbus_message_iter_init)                                                                                          \
    X(dbus_message_iter_get_arg_type)                                                                                  \
    X(dbus_message_iter_get_basic)                                                                                     \
    X(dbus_message_get_type)                                                                                           \
    X(dbus_message_get_reply_serial)                                                                                   \
    X(dbus_message_get_path)                                                                                           \
    X(dbus_message_is_signal)                                                                                          \
    X(dbus_message_unref)

// libX11 and libXext for the monitor's DPMS state, over a connection of our own.
#define SOLVANE_DPMS_FUNCTIONS(X)                                                                                      \
    X(XOpenDisplay)                                                                                                    \
    X(XCloseDisplay)                                                                                                   \
    X(DPMSQueryExtension)                                                                                              \
    X(DPMSCapable)                                                                                                     \
    X(DPMSInfo)

// Each listed name becomes a null pointer field of the real function's type, taken from its
// declaration in the headers.
#define SOLVANE_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;

struct DbusFunctions {
    SOLVANE_DBUS_FUNCTIONS(SOLVANE_FUNCTION_POINTER)
    bool loaded = false;
};

struct DpmsFunctions {
    SOLVANE_DPMS_FUNCTIONS(SOLVANE_FUNCTION_POINTER)
    bool loaded = false;
};

#undef SOLVANE_FUNCTION_POINTER

// Stops at the first missing symbol and leaves loaded false; callers test loaded before using any
// pointer.
#define SOLVANE_FIND_FUNCTION(name)                                                                                    \
    table.name = reinterpret_cast<decltype(table.name)>(find(#name));                                                  \
    if (table.name == nullptr) {                                                                                       \
        return table;                                                                                                  \
    }

DbusFunctions LoadDbus()
{
    DbusFunctions table;
    std::string error;
    // The library handle is not closed here, so the pointers found in it stay usable.
    LibraryHandle* library = OpenSystemLibrary("libdbus-1.so.3", error);
    if (library == nullptr) {
        return table;
    }
    const auto find = [&](const char* name) { return FindLibrarySymbol(library, name); };
    SOLVANE_DBUS_FUNCTIONS(SOLVANE_FIND_FUNCTION)
    table.loaded = true;
    return table;
}

DpmsFunctions LoadDpms()
{
    DpmsFunctions table;
    std::string error;
    LibraryHandle* x11 = OpenSystemLibrary("libX11.so.6", error);
    // libXext is opened only after libX11, and if either is missing the table stays unloaded.
    LibraryHandle* xext = x11 != nullptr ? OpenSystemLibrary("libXext.so.6", error) : nullptr;
    if (xext == nullptr) {
        return table;
    }
    // Each name is looked for in libX11 first, then in libXext, so one list serves both libraries.
    const auto find = [&](const char* name) {
        void* symbol = FindLibrarySymbol(x11, name);
        return symbol != nullptr ? symbol : FindLibrarySymbol(xext, name);
    };
    SOLVANE_DPMS_FUNCTIONS(SOLVANE_FIND_FUNCTION)
    table.loaded = true;
    return table;
}

#undef SOLVANE_FIND_FUNCTION

const DbusFunctions& Dbus()
{
    // A static local is built once, on the first call, even when threads race; a failed load is
    // never tried again.
    static const DbusFunctions functions = LoadDbus();
    return functions;
}

const DpmsFunctions& Dpms()
{
    static const DpmsFunctions functions = LoadDpms();
    return functions;
}

constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kScreenSaverInterface = "org.freedesktop.ScreenSaver";
// The monitor's state is asked for this often: each question is a round trip to the X server.
constexpr std::uint32_t kDpmsIntervalMs = 250;

// A private connection, so that nothing we do touches the one SDL shares; null when the bus is
// missing. The address is read at each Start (libdbus's own lookup reads it once per process and
// may start a session bus). The match is in place when this returns: no signal sent after Start
// is missed.
DBusConnection* Connect(const std::string& address, const char* match)
{
    // An autolaunch address would start a bus of its own; it and an empty address both count as no
    // bus.
    if (address.empty() || address.find("autolaunch:") != std::string::npos) {
        return nullptr;
    }
    const DbusFunctions& d = Dbus();
    DBusError error;
    d.dbus_error_init(&error);
    DBusConnection* connection = d.dbus_connection_open_private(address.c_str(), &error);
    if (connection == nullptr) {
        d.dbus_error_free(&error);
        return nullptr;
    }
    // libdbus would end the program when the bus goes away.
    d.dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // Registration comes first. If it fails, the match is skipped and error stays set for the
    // check below.
    if (d.dbus_bus_register(connection, &error)) {
        d.dbus_bus_add_match(connection, match, &error);
    }
    if (d.dbus_error_is_set(&error)) {
        d.dbus_error_free(&error);
        // A private connection is closed before its last reference is dropped.
        d.dbus_connection_close(connection);
        d.dbus_connection_unref(connection);
        return nullptr;
    }
    return connection;
}

std::string SystemBusAddress()
{
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Without the variable, the usual system bus socket path is tried.
    return address != nullptr ? address : "unix:path=/run/dbus/system_bus_socket";
}

void Disconnect(DBusConnection*& connection)
{
    if (connection != nullptr) {
        Dbus().dbus_connection_close(connection);
        Dbus().dbus_connection_unref(connection);
        // Nulling the caller's pointer lets Stop and Poll call this again at no cost.
        connection = nullptr;
    }
}

// The first argument of a message when it has the type; false otherwise.
bool FirstArgument(DBusMessage* message, int type, void* value)
{
    DBusMessageIter iter;
    // value must point to storage of the C type the D-Bus type is read into, such as const char*
    // for an object path or dbus_bool_t for a boolean.
    if (!Dbus().dbus_message_iter_init(message, &iter) || Dbus().dbus_message_iter_get_arg_type(&iter) != type) {
        return false;
    }
    Dbus().dbus_message_iter_get_basic(&iter, value);
    return true;
}

class SystemPowerNotifications final : public PowerNotifications {
public:
    ~SystemPowerNotifications() override { Stop(); }

    void Start() override
    {
        // Stopping first makes a second Start replace the earlier connections rather than leak
        // them.
        Stop();
        if (Dbus().loaded) {
            StartSessionLock();
            StartScreenSaver();
        }
        // DPMS is tried even when libdbus could not be loaded.
        StartDpms();
    }

    void Stop() override
    {
        Disconnect(m_system);
        Disconnect(m_session);
        // Clearing the path and serial makes the next Start ask for the session afresh.
        m_sessionPath.clear();
        m_sessionPathSerial = 0;
        if (m_display != nullptr) {
            Dpms().XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }

    PowerNotice Poll() override
    {
        // Sources are asked in order, and Poll returns at the first notice. The later ones wait
        // for the next Poll: their bus messages stay queued, and the DPMS edge is kept by
        // m_monitorWasOff.
        PowerNotice notice = PollSystemBus();
        if (notice == PowerNotice::None) {
            notice = PollSessionBus();
        }
        if (notice == PowerNotice::None) {
            notice = PollDpms();
        }
        return notice;
    }

private:
    void StartSessionLock()
    {
        m_system = Connect(SystemBusAddress(), "type='signal',sender='org.freedesktop.login1',"
                                               "interface='org.freedesktop.login1.Session',member='Lock'");
        if (m_system == nullptr) {
            return;
        }
        // Our session's object path comes back later; Poll takes the answer, so Start never waits.
        const DbusFunctions& d = Dbus();
        // GetSessionByPID on logind's manager maps this process to its session object.
        DBusMessage* call = d.dbus_message_new_method_call(kLogin1, "/org/freedesktop/login1",
                                                           "org.freedesktop.login1.Manager", "GetSessionByPID");
        if (call == nullptr) {
            Disconnect(m_system);
            return;
        }
        DBusMessageIter args;
        d.dbus_message_iter_init_append(call, &args);
        const dbus_uint32_t pid = static_cast<dbus_uint32_t>(::getpid());
        // Sending fills m_sessionPathSerial with the call's serial, by which PollSystemBus
        // recognises the answer.
        if (!d.dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &pid) ||
            !d.dbus_connection_send(m_system, call, &m_sessionPathSerial)) {
            Disconnect(m_system);
        } else {
            // Flushing pushes the question out now rather than at the first Poll.
            d.dbus_connection_flush(m_system);
        }
        // Our reference to the call is dropped on every path once the call was made.
        d.dbus_message_unref(call);
    }

    void StartScreenSaver()
    {
        // With no session bus, none is started (dbus-launch): the source is skipped.
        m_session = Connect(SessionBusAddress(),
                            "type='signal',interface='org.freedesktop.ScreenSaver',member='ActiveChanged'");
    }

    void StartDpms()
    {
        // Only the X11 video driver has an X server behind the window.
        const char* driver = SDL_GetCurrentVideoDriver();
        // A missing video driver, another driver or unloaded libraries leave DPMS unwatched.
        if (driver == nullptr || std::strcmp(driver, "x11") != 0 || !Dpms().loaded) {
            return;
        }
        // A null name opens the display named by the DISPLAY variable.
        m_display = Dpms().XOpenDisplay(nullptr);
        int event = 0;
        int error = 0;
        if (m_display != nullptr &&
            (!Dpms().DPMSQueryExtension(m_display, &event, &error) || !Dpms().DPMSCapable(m_display))) {
            Dpms().XCloseDisplay(m_display);
            m_display = nullptr;
            return;
        }
        // A monitor already dark when the movie starts is no change; only its going dark is.
        m_monitorWasOff = MonitorIsOff();
        // The first question after this one comes one interval later.
        m_nextDpmsPoll = MonotonicMilliseconds() + kDpmsIntervalMs;
    }

    PowerNotice PollSystemBus()
    {
        if (m_system == nullptr) {
            return PowerNotice::None;
        }
        const DbusFunctions& d = Dbus();
        PowerNotice notice = PowerNotice::None;
        // A zero timeout moves whatever bytes are ready and returns without waiting; the loop then
        // drains every queued message.
        d.dbus_connection_read_write(m_system, 0);
        while (DBusMessage* message = d.dbus_connection_pop_message(m_system)) {
            const int type = d.dbus_message_get_type(message);
            // A reply or error that carries our question's serial is the answer, and a serial of 0
            // means no question is pending.
            if (m_sessionPathSerial != 0 && d.dbus_message_get_reply_serial(message) == m_sessionPathSerial &&
                (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR)) {
                // No logind, or this process in no session of it: nothing to listen for.
                const char* path = nullptr;
                // An error reply, or a return without an object path, leaves m_sessionPath empty.
                if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN && FirstArgument(message, DBUS_TYPE_OBJECT_PATH, &path)) {
                    // The path is copied, since its string belongs to the message released below.
                    m_sessionPath = path;
                }
                m_sessionPathSerial = 0;
            } else if (!m_sessionPath.empty() && d.dbus_message_is_signal(message, kSessionInterface, "Lock")) {
                const char* path = d.dbus_message_get_path(message);
                // The match covers the Lock of every session, so only the signal sent on our own
                // session's path counts.
                if (path != nullptr && m_sessionPath == path) {
                    notice = PowerNotice::SessionLocked;
                }
            }
            d.dbus_message_unref(message);
        }
        // With the question answered and no path found, the system source stays closed until the
        // next Start.
        if (m_sessionPathSerial == 0 && m_sessionPath.empty()) {
            Disconnect(m_system);
        }
        return notice;
    }

    PowerNotice PollSessionBus()
    {
        if (m_session == nullptr) {
            return PowerNotice::None;
        }
        const DbusFunctions& d = Dbus();
        PowerNotice notice = PowerNotice::None;
        d.dbus_connection_read_write(m_session, 0);
        while (DBusMessage* message = d.dbus_connection_pop_message(m_session)) {
            dbus_bool_t active = FALSE;
            if (d.dbus_message_is_signal(message, kScreenSaverInterface, "ActiveChanged") &&
                FirstArgument(message, DBUS_TYPE_BOOLEAN, &active) && active) {
                notice = PowerNotice::ScreenSaverStarted;
            }
            d.dbus_message_unref(message);
        }
        return notice;
    }

    bool MonitorIsOff()
    {
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        // A failed query counts as a lit monitor.
        if (!Dpms().DPMSInfo(m_display, &level, &enabled)) {
            return false;
        }
        // Off, suspend and standby all leave the screen dark.
        return enabled && level != DPMSModeOn;
    }

    PowerNotice PollDpms()
    {
        // The signed difference survives the 32-bit wrap. With now 1000 and next 1250 it is -250,
        // too early. With next 0xFFFFFF00 and now 0x10 it is 272, so the question is due.
        if (m_display == nullptr || static_cast<std::int32_t>(MonotonicMilliseconds() - m_nextDpmsPoll) < 0) {
            return PowerNotice::None;
        }
        m_nextDpmsPoll = MonotonicMilliseconds() + kDpmsIntervalMs;
        const bool off = MonitorIsOff();
        // Only the step from lit to dark reports, and only once; a monitor that stays dark, or
        // lights again, gives no notice.
        const bool wentOff = off && !m_monitorWasOff;
        m_monitorWasOff = off;
        return wentOff ? PowerNotice::MonitorOff : PowerNotice::None;
    }

    DBusConnection* m_system = nullptr;  // logind's Lock
    dbus_uint32_t m_sessionPathSerial = 0;  // the question for our session's path, until answered
    std::string m_sessionPath;
    DBusConnection* m_session = nullptr;  // the screen saver's ActiveChanged
    Display* m_display = nullptr;  // DPMS
    bool m_monitorWasOff = false;
    // Compared only through the wrapping difference in PollDpms, never ordered directly.
    std::uint32_t m_nextDpmsPoll = 0;
};

}  // namespace

std::unique_ptr<PowerNotifications> CreateSystemPowerNotifications()
{
    return std::make_unique<SystemPowerNotifications>();
}

}  // namespace solvane::platform
