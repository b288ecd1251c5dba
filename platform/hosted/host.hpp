// What a backend supplies to the platform layer: key bytes, and a chance to
// present what the adapter holds. The console calls the attached host; the
// core never sees it.
#pragma once

#include <cstdint>

namespace platform {

struct host {
    host() = default;
    host(const host&) = delete;
    host& operator=(const host&) = delete;
    virtual ~host() = default;

    // Blocks until a key byte is available and returns it (0..255), or
    // KEY_INPUT_ENDED when no key will come any more. The screen on show is
    // the one the user looks at while the program waits here.
    virtual int next_key_byte() = 0;

    // True when a key byte is waiting to be read.
    virtual bool key_byte_waiting() = 0;

    // The mode has just changed (the adapter already holds the new mode).
    virtual void mode_changed() {}

    // The text page was cleared or text was printed (also on standard output).
    virtual void text_changed() {}

    // True while a person paces the keys (false for scripted keys, and
    // while a script is played back at its fixed pace).
    virtual bool keys_from_person() const { return false; }
};

// Attaches the host the console and video services report to; nullptr
// detaches it (read_key then answers KEY_INPUT_ENDED).
void attach_host(host* h);
host* attached_host();

} // namespace platform
