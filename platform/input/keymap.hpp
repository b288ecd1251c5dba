// From a key pressed on the host to the bytes the PC console delivered.
//
// Keys with a character give that character's byte. Keys without one (the
// arrows, Home, End, the function keys, ...) give two bytes: 0, then the
// key's BIOS scan code. Every interactive backend maps its own key events to
// a pc_key or a character, and this table does the rest, so that all of
// them agree.
#pragma once

#include <cstdint>

namespace platform {

enum class pc_key : std::uint8_t {
    none,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    enter,
    escape,
    backspace,
    tab,
};

// The BIOS scan code delivered after the 0 byte for a key that has no
// character; 0 for keys that have one (Enter, Escape, Backspace, Tab) and
// for none.
std::uint8_t extended_scan_code(pc_key key);

// The console bytes of a key press: writes one or two bytes to out and
// returns how many (0 for none).
int console_bytes(pc_key key, std::uint8_t out[2]);

// The byte of a typed character (a code point from the host's text input):
// the byte itself for 1..255 (Latin-1 covers the PC's first half and most
// of what a keyboard types); 0 when it has no single-byte form.
std::uint8_t character_byte(std::uint32_t code_point);

// Ctrl with a letter: 1 for a/A .. 26 for z/Z; 0 for anything else.
std::uint8_t control_byte(char letter);

// A small first-in first-out queue of key bytes: keys typed while a frame is
// drawn wait here in order (type-ahead). When it is full, further bytes are
// dropped, as the PC's keyboard buffer did.
class key_queue {
public:
    static constexpr int CAPACITY = 256;
    bool empty() const { return count_ == 0; }
    int size() const { return count_; }
    // Pushes all bytes of one key press, or none of them if they do not fit.
    bool push(const std::uint8_t* bytes, int n);
    bool push(std::uint8_t byte) { return push(&byte, 1); }
    // The oldest byte; the queue must not be empty.
    std::uint8_t pop();

private:
    std::uint8_t bytes_[CAPACITY] = {};
    int head_ = 0;
    int count_ = 0;
};

} // namespace platform
