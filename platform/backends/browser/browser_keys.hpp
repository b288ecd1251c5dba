// From a browser's key event to the bytes the PC console delivered, with the
// same table as every other backend (platform/keymap.hpp).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The console bytes of a key event, given its KeyboardEvent.key (a named
// key such as "ArrowUp", or the character typed, in UTF-8) and whether Ctrl
// was held: writes one or two bytes to out and returns how many; 0 when the
// program has no use for the key (Shift alone, a dead key, a character with
// no single-byte form), which the page then leaves to the browser.
int key_event_bytes(std::string_view key, bool control, std::uint8_t out[2]);

} // namespace platform
