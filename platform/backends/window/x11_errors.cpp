#include "platform/backends/window/x11_errors.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

namespace platform {

namespace {

using set_error_handler = XErrorHandler (*)(XErrorHandler);

// The handler that was in place before (the X library's own, which says
// what failed and ends the program).
XErrorHandler previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) {
        // Nobody was left to receive it; nothing else depended on it.
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

} // namespace

void pass_over_events_to_gone_windows()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    // The library SDL uses, by the soname of the one the build found (the
    // same library, once loaded by either). It stays loaded: the handler is
    // called until the process ends.
    void* library = dlopen(TELVORA_X11_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return;
    }
    const auto set = reinterpret_cast<set_error_handler>(dlsym(library, "XSetErrorHandler"));
    if (set == nullptr) {
        dlclose(library);
        return;
    }
    previous_handler = set(on_x_error);
}

} // namespace platform
