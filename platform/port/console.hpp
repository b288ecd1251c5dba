// The console the driver is written against: unechoed key bytes, the
// waiting-key test, clearing the text screen and printing to standard
// output.
#pragma once

#include <cstdint>

namespace platform {

// read_key's answer once no key will ever come again (an ended script, a
// closed window).
constexpr std::int16_t KEY_INPUT_ENDED = -1;

// Blocks until a key byte is available and returns it (0..255) without echo.
// An extended key gives 0 and then its scan code on the next call.
std::int16_t read_key();

// Non-zero when a key byte is waiting; does not consume it.
bool key_waiting();

// Clears the 80x25 text screen and homes the cursor.
void clear_text_screen();

// Writes the text and one newline to standard output.
void print_line(const char* text);

} // namespace platform
