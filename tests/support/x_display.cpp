/*
 * Finds, captures, focuses and closes windows through Xlib, and can provoke an X error on purpose.
 * x_session starts a server and opens an x_display to it; the id from window_of() then serves
 * shoot(), focus() and ask_to_close(), all of which need connected() to be true. The error handler
 * belongs to the process, not to a connection: making an x_display silences errors for all until
 * use_default_x_error_handler() is called.
 */
#include "tests/support/x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testing_support {

namespace {

// With errors passed over, a failed request shows only in its return value, which window_of() and
// shoot() therefore test.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

Display* as_display(void* d) { return static_cast<Display*>(d); }

} // namespace

x_display::x_display(const std::string& name)
{
    // A window that goes away between two requests is no reason to end the
    // test program.
    XSetErrorHandler(ignore_x_errors);
    display_ = XOpenDisplay(name.c_str());
}

x_display::~x_display()
{
    if (display_ != nullptr) {
        XCloseDisplay(as_display(display_));
    }
}

unsigned long x_display::window_of(pid_t pid)
{
    Display* d = as_display(display_);
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
    if (pid_atom == None) {
        return 0;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // Only direct children of the root are searched; a window that a window manager has put in a
    // frame is not found.
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) {
        return 0;
    }
    for (unsigned i = 0; i < count && found == 0; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr) {
            XWindowAttributes attributes{};
            // Xlib hands format 32 items over as longs, 8 bytes each on 64-bit Linux. A window not
            // yet mapped is passed over, so a caller can ask again until it shows.
            if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid &&
                XGetWindowAttributes(d, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
                found = children[i];
            }
            XFree(data);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

screen_shot x_display::shoot(unsigned long window)
{
    Display* d = as_display(display_);
    screen_shot s;
    XWindowAttributes attributes{};
    XSync(d, False);
    if (XGetWindowAttributes(d, window, &attributes) == 0) {
        return s;
    }
    // Fails when the window has gone since the last request, is not viewable or reaches beyond the
    // screen; the shot then stays empty.
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return s;
    }
    s.width = attributes.width;
    s.height = attributes.height;
    s.pixels.resize(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height));
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            // In a window 320 wide, x 2, y 1 is index 322. The mask drops bits above the colour,
            // so 0xFF102030 becomes 0x102030.
            s.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return s;
}

void x_display::focus(unsigned long window)
{
    Display* d = as_display(display_);
    XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
}

void x_display::ask_to_close(unsigned long window)
{
    Display* d = as_display(display_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With no event mask the server delivers the event to the client that created the window.
    XSendEvent(d, window, False, NoEventMask, &e);
    XSync(d, False);
}

void use_default_x_error_handler() { XSetErrorHandler(nullptr); }

bool make_request_on_gone_window(const std::string& display, request_on_gone_window request)
{
    Display* maker = XOpenDisplay(display.c_str());
    Display* asker = XOpenDisplay(display.c_str());
    if (maker == nullptr || asker == nullptr) {
        if (maker != nullptr) {
            XCloseDisplay(maker);
        }
        if (asker != nullptr) {
            XCloseDisplay(asker);
        }
        return false;
    }
    const Window gone = XCreateSimpleWindow(maker, DefaultRootWindow(maker), 0, 0, 8, 8, 0, 0, 0);
    XSync(maker, False);
    XDestroyWindow(maker, gone);
    // The server promises no order between connections, so the destruction must be finished before
    // asker names the window.
    XSync(maker, False);
    if (request == request_on_gone_window::send_event) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = gone;
        e.xclient.message_type = XInternAtom(asker, "_TELVORA_TEST_WAKEUP", False);
        e.xclient.format = 8;
        XSendEvent(asker, gone, False, NoEventMask, &e);
    } else {
        XMapWindow(asker, gone);
    }
    // The error comes back to the connection that made the request.
    XSync(asker, False);
    XCloseDisplay(asker);
    XCloseDisplay(maker);
    return true;
}

// server_ is declared before display_, so the connection closes before the server stops. After an
// error from the server display_ is null and display() must not be called.
x_session::x_session(const std::string& screen) : server_(screen)
{
    if (server_.display().empty()) {
        error_ = server_.error();
        return;
    }
    display_ = std::make_unique<x_display>(server_.display());
    if (!display_->connected()) {
        error_ = "cannot connect to Xvfb at " + server_.display();
    }
}

} // namespace testing_support
