// X protocol errors that must not end a window run.
#pragma once

namespace platform {

// To be called before SDL opens its X connections. The X library ends the
// program on any protocol error unless told otherwise, and SDL hands such
// errors on to whatever handler was there before it. This puts one in first
// that passes over an event sent to a window that no longer exists and hands
// every other error on as before, to the library's own handler.
//
// SDL wakes its own wait for events by sending an event to the window through
// a second connection. When a key ends the program, that event can still be
// on its way while the window is destroyed; the server then answers with an
// error, which SDL reads as it closes that connection, and the program would
// end with status 1 and an "X Error of failed request" instead of the key's
// code.
//
// Does nothing where the X library cannot be loaded; done once per process.
// (A build without Xlib's headers leaves it out.)
void pass_over_events_to_gone_windows();

} // namespace platform
