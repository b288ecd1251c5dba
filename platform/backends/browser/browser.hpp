// The browser backend: the page on show is drawn into the page's canvas and
// key events from the page arrive through a key queue. Built only for the
// web (emscripten, with asyncify): the blocking key read suspends the
// program until the page hands in a key.
#pragma once

#include "platform/hosted/host.hpp"

#include <memory>

namespace platform {

class browser_host : public host {
public:
    // The program has ended with this exit status: tells the page, then
    // waits until the page asks for a new run. Keys pressed meanwhile are
    // dropped.
    virtual void program_ended(int status) = 0;
};

// The one browser host of the page. The page's key events reach it through
// the exported telvora_key_event.
std::unique_ptr<browser_host> make_browser_host();

} // namespace platform
