/*
 * Implements HostSystem on Xlib through one display connection opened at construction. Own windows
 * are found by walking the root's children from the top of the stacking order and searching each
 * down a few levels for a window whose _NET_WM_PID is this process's id. Geometry keeps the window
 * manager's frame (the root child above the client, found by FrameOf) apart from the client area.
 * Calls that touch windows which may vanish run inside a QuietErrors scope. Window methods answer
 * empty or false, or do nothing, when the display could not be opened.
 */
#include "plugin/HostSystem.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <unistd.h>

namespace tovrel {
namespace {

// Keeps X errors of windows that vanished meanwhile from ending the game; the previous handler
// (the game's own) comes back after the call.
class QuietErrors {
public:
    // The handler is swapped in the initializer, so it is in force before any request the scope
    // makes.
    explicit QuietErrors(Display* display) : m_display(display), m_previous(XSetErrorHandler(&Ignore)) {}
    ~QuietErrors()
    {
        // XSync first makes the server report errors of requests still queued, so they reach
        // Ignore rather than the restored handler.
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    static int Ignore(Display*, XErrorEvent*) { return 0; }

    Display* m_display;
    XErrorHandler m_previous;
};

class X11Host final : public HostSystem {
public:
    // The display is null when no X server could be reached; every window method checks for that.
    X11Host() : m_display(XOpenDisplay(nullptr)) {}
    ~X11Host() override
    {
        if (m_display != nullptr) {
            XCloseDisplay(m_display);
        }
    }
    X11Host(const X11Host&) = delete;
    X11Host& operator=(const X11Host&) = delete;

    std::vector<WindowHandle> OwnWindows() override
    {
        std::vector<WindowHandle> found;
        if (m_display == nullptr) {
            return found;
        }
        QuietErrors quiet(m_display);
        // With only_if_exists set, the atom is None when no client ever set _NET_WM_PID, and then
        // no window can count as own.
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", True);
        if (pidAtom == None) {
            return found;
        }
        // Children of the root come bottom first: walk them from the top.
        const std::vector<Window> tops = Children(DefaultRootWindow(m_display));
        for (auto top = tops.rbegin(); top != tops.rend(); ++top) {
            XWindowAttributes attributes;
            // Tops that vanished (the attribute query fails) or that are not viewable are skipped.
            if (XGetWindowAttributes(m_display, *top, &attributes) == 0 || attributes.map_state != IsViewable) {
                continue;
            }
            // Under a reparenting window manager the client sits below its frame.
            const Window client = FindOwnClient(*top, pidAtom, 3);
            // A window made transient for the root (as SDL does) has no owner either.
            Window owner = None;
            // A window is kept when it has no transient hint, or the hint names None or the root.
            if (client != None && (XGetTransientForHint(m_display, client, &owner) == 0 || owner == None ||
                                   owner == DefaultRootWindow(m_display))) {
                found.push_back(client);
            }
        }
        return found;
    }

    bool Desktop(Geometry& out) override
    {
        if (m_display == nullptr) {
            return false;
        }
        // The default screen's size, with the origin at 0,0.
        out = Geometry{0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                       DisplayHeight(m_display, DefaultScreen(m_display))};
        return true;
    }

    bool Outer(WindowHandle window, Geometry& out) override
    {
        if (m_display == nullptr) {
            return false;
        }
        QuietErrors quiet(m_display);
        // The geometry is that of the frame; as a root child, its x and y are already screen
        // coordinates.
        const Window frame = FrameOf(static_cast<Window>(window));
        XWindowAttributes attributes;
        if (frame == None || XGetWindowAttributes(m_display, frame, &attributes) == 0) {
            return false;
        }
        // X's width and height exclude the border, so twice border_width is added: 800 wide with a
        // border of 1 gives 802.
        out = Geometry{attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                       attributes.height + 2 * attributes.border_width};
        return true;
    }

    bool Client(WindowHandle window, Geometry& out) override
    {
        if (m_display == nullptr) {
            return false;
        }
        QuietErrors quiet(m_display);
        XWindowAttributes attributes;
        int x = 0;
        int y = 0;
        Window child = None;
        // The client's origin comes from translating its 0,0 into root coordinates, which gives
        // the screen position however deeply frames nest it.
        if (XGetWindowAttributes(m_display, static_cast<Window>(window), &attributes) == 0 ||
            XTranslateCoordinates(m_display, static_cast<Window>(window), DefaultRootWindow(m_display), 0, 0, &x, &y,
                                  &child) == 0) {
            return false;
        }
        out = Geometry{x, y, attributes.width, attributes.height};
        return true;
    }

    std::string ClassName(WindowHandle window) override
    {
        std::string name;
        if (m_display == nullptr) {
            return name;
        }
        QuietErrors quiet(m_display);
        XClassHint hint{};
        // Only res_class is kept; the answer is empty when the window has no class hint.
        if (XGetClassHint(m_display, static_cast<Window>(window), &hint) != 0) {
            if (hint.res_class != nullptr) {
                name = hint.res_class;
            }
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        return name;
    }

    void Place(WindowHandle window, int left, int top, int outerWidth, int outerHeight) override
    {
        Geometry outer;
        Geometry client;
        if (m_display == nullptr || !Outer(window, outer) || !Client(window, client)) {
            return;
        }
        // The window manager puts the frame's top left where the client asks to be (north-west
        // gravity); the size asked for is the client's.
        const int width = outerWidth - (outer.width - client.width);
        const int height = outerHeight - (outer.height - client.height);
        if (width <= 0 || height <= 0) {
            return;
        }
        QuietErrors quiet(m_display);
        XMoveResizeWindow(m_display, static_cast<Window>(window), left, top, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
    }

    void Show(WindowHandle window) override
    {
        if (m_display != nullptr) {
            QuietErrors quiet(m_display);
            XMapWindow(m_display, static_cast<Window>(window));
        }
    }

    void Raise(WindowHandle window, bool activate) override
    {
        if (m_display == nullptr) {
            return;
        }
        QuietErrors quiet(m_display);
        // Restacking alone does not move the focus; activation is a separate request to the window
        // manager.
        XRaiseWindow(m_display, static_cast<Window>(window));
        if (activate) {
            SendActivate(static_cast<Window>(window));
        }
    }

    void Lower(WindowHandle window) override
    {
        if (m_display != nullptr) {
            QuietErrors quiet(m_display);
            XLowerWindow(m_display, static_cast<Window>(window));
        }
    }

    std::string ExecutablePath() override
    {
        char path[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
        // readlink writes no terminator, and a length that fills the buffer may be truncated, so
        // both cases answer empty.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
            return std::string();
        }
        return std::string(path, static_cast<std::size_t>(length));
    }

private:
    // Children in XQueryTree's stacking order, bottom first; empty when the query fails.
    std::vector<Window> Children(Window window) const
    {
        std::vector<Window> children;
        Window root = None;
        Window parent = None;
        Window* list = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_display, window, &root, &parent, &list, &count) != 0 && list != nullptr) {
            children.assign(list, list + count);
        }
        if (list != nullptr) {
            XFree(list);
        }
        return children;
    }

    // True when the window's _NET_WM_PID is one 32-bit CARDINAL equal to getpid(). Xlib hands
    // format-32 data back as longs, hence the unsigned long read.
    bool IsOwn(Window window, Atom pidAtom) const
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool own = false;
        if (XGetWindowProperty(m_display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr) {
            own = type == XA_CARDINAL && format == 32 && items == 1 &&
                  *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(getpid());
        }
        if (data != nullptr) {
            XFree(data);
        }
        return own;
    }

    // The window at or below top that carries this process's id, or None.
    Window FindOwnClient(Window top, Atom pidAtom, int depth) const
    {
        if (IsOwn(top, pidAtom)) {
            return top;
        }
        if (depth == 0) {
            return None;
        }
        // Depth first: the first match in the order Children gives wins.
        for (const Window child : Children(top)) {
            const Window found = FindOwnClient(child, pidAtom, depth - 1);
            if (found != None) {
                return found;
            }
        }
        return None;
    }

    // The root's child that holds the window: its frame, or itself without a window manager.
    Window FrameOf(Window window) const
    {
        const Window rootWindow = DefaultRootWindow(m_display);
        Window current = window;
        // Climbs at most 8 levels; deeper nesting answers the window reached at the eighth step.
        for (int level = 0; level < 8; ++level) {
            Window root = None;
            Window parent = None;
            Window* list = nullptr;
            unsigned count = 0;
            if (XQueryTree(m_display, current, &root, &parent, &list, &count) == 0) {
                return None;
            }
            // Only the parent is needed, so the child list is freed at once.
            if (list != nullptr) {
                XFree(list);
            }
            if (parent == rootWindow || parent == None) {
                return current;
            }
            current = parent;
        }
        return current;
    }

    // Asks the window manager to activate the window (EWMH), as a pager would.
    void SendActivate(Window window) const
    {
        const Atom active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = active;
        event.xclient.format = 32;
        // In EWMH, 2 marks the request as coming from a pager, and l[1] is its timestamp.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        // Sent to the root with the substructure masks, where EWMH window managers take such
        // client messages.
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    }

    Display* m_display;
};

}  // namespace

// The display is opened here; a failed open still yields a host, whose methods then answer empty
// or false.
std::unique_ptr<HostSystem> MakeX11Host()
{
    return std::make_unique<X11Host>();
}

}  // namespace tovrel
