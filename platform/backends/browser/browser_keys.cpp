/*
 * Turns the name of a key pressed in the page, and whether Ctrl was held, into the console bytes
 * the program reads. Names in the table are tried first; any other name must be a single character
 * to count.
 */
#include "platform/backends/browser/browser_keys.hpp"

#include "platform/input/keymap.hpp"
#include "platform/input/utf8.hpp"

namespace platform {

namespace {

struct named_key {
    std::string_view name; // KeyboardEvent.key
    pc_key key;
};

// Names are compared exactly, case included.
constexpr named_key named_keys[] = {
    {"ArrowUp", pc_key::up},
    {"ArrowDown", pc_key::down},
    {"ArrowLeft", pc_key::left},
    {"ArrowRight", pc_key::right},
    {"Home", pc_key::home},
    {"End", pc_key::end},
    {"PageUp", pc_key::page_up},
    {"PageDown", pc_key::page_down},
    {"Insert", pc_key::insert},
    {"Delete", pc_key::del},
    {"F1", pc_key::f1},
    {"F2", pc_key::f2},
    {"F3", pc_key::f3},
    {"F4", pc_key::f4},
    {"F5", pc_key::f5},
    {"F6", pc_key::f6},
    {"F7", pc_key::f7},
    {"F8", pc_key::f8},
    {"F9", pc_key::f9},
    {"F10", pc_key::f10},
    {"F11", pc_key::f11},
    {"F12", pc_key::f12},
    {"Enter", pc_key::enter},
    {"Escape", pc_key::escape},
    {"Backspace", pc_key::backspace},
    {"Tab", pc_key::tab},
};

// The code point of a text that holds exactly one UTF-8 character; 0
// otherwise (a key name such as "Shift", or nothing).
std::uint32_t single_code_point(std::string_view s)
{
    // The decoded length must cover the whole text, so a name of several letters does not pass for
    // its first one.
    std::uint32_t cp = 0;
    return !s.empty() && decode_utf8(s, cp) == s.size() ? cp : 0;
}

} // namespace

// Returns how many bytes of out were filled, 0 when the key has none. Ctrl makes no difference to
// a key in the table.
int key_event_bytes(std::string_view key, bool control, std::uint8_t out[2])
{
    for (const named_key& k : named_keys) {
        if (k.name == key) {
            return console_bytes(k.key, out);
        }
    }
    const std::uint32_t cp = single_code_point(key);
    if (control) {
        // The range test comes before the narrowing cast: U+0141 would otherwise shrink to 0x41
        // and pass for 'A'.
        const std::uint8_t b = cp < 0x80 ? control_byte(static_cast<char>(cp)) : 0;
        out[0] = b;
        return b != 0 ? 1 : 0;
    }
    out[0] = character_byte(cp);
    return out[0] != 0 ? 1 : 0;
}

} // namespace platform
