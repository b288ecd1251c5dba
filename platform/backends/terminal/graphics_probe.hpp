// Finding out whether the terminal shows real pixels (kitty graphics or
// sixel) from its own replies to a few queries, and choosing how to draw the
// page: the query string, a reader that takes the replies out of the input
// as it arrives (keeping everything else as typed keys), and the choice.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The image id of the kitty graphics query.
constexpr int KITTY_QUERY_ID = 31;

// What goes to the terminal once: a kitty graphics query for a 1x1 picture
// (answered by terminals that have the protocol, ignored by the others), the
// text area and the cell size in pixels, and last the primary device
// attributes request. Every terminal answers that last one, and terminals
// answer in order, so its reply means all replies are in.
inline constexpr char GRAPHICS_QUERY[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
                                         "\x1b[14t"
                                         "\x1b[16t"
                                         "\x1b[c";

// What the replies said; a field stays at its default when its reply did not
// come.
struct graphics_replies {
    bool kitty_replied = false;   // a reply to the kitty query came
    bool kitty_ok = false;        // ... and it was OK
    bool attributes_seen = false; // the device attributes reply came
    bool sixel = false;           // ... and named sixel graphics (attribute 4)
    int text_width = 0;           // text area in pixels, 0 unknown
    int text_height = 0;
    int cell_width = 0; // one cell in pixels, 0 unknown
    int cell_height = 0;
};

// Takes the replies out of the bytes read from the terminal. A reply may
// arrive in any number of pieces; bytes that may still become a reply are
// held until they do or cannot.
struct graphics_probe_reader {
    graphics_replies replies;
    // The bytes held back: the start of what may be a reply.
    char held[64] = {};
    int held_length = 0;
    // Where in a reply the reader is (see graphics_probe.cpp).
    int state = 0;
    int parameter_count = 0;
    int parameters[3] = {};
    bool parameter_has_4 = false; // a device attribute after the first was 4
    int reply_length = 0;         // bytes of the kitty reply's message so far
    bool message_ok = false;      // ... and they are the start of "OK"
};

// Reads the next bytes. Whatever is not part of a reply is appended to keys,
// in the order it came: bytes the user typed while the probe ran.
void probe_feed(graphics_probe_reader& reader, const char* bytes, std::size_t count, std::string& keys);

// True once the device attributes reply came: no more replies will.
inline bool probe_done(const graphics_probe_reader& reader) { return reader.replies.attributes_seen; }

// Ends reading (all replies in, or the wait is over): bytes still held back
// did not become a reply and are appended to keys.
void probe_finish(graphics_probe_reader& reader, std::string& keys);

enum class graphics_mode { automatic, kitty, sixel, blocks };

// The value of --terminal-graphics: auto, kitty, sixel or blocks; nothing
// for any other value.
std::optional<graphics_mode> parse_graphics_mode(std::string_view value);

// What the environment says about the terminal.
struct graphics_environment {
    std::string_view term; // TERM, empty when unset
    bool tmux = false;     // TMUX is set
    bool screen = false;   // STY is set
};

// How to draw: a forced mode is used as it is. Automatic gives blocks inside
// a terminal multiplexer (TERM starting with "screen" or "tmux", or TMUX or
// STY set), whose own screen does not keep pictures; otherwise kitty when
// the kitty query was answered OK, else sixel when the device attributes
// named it, else blocks. Never automatic.
graphics_mode choose_graphics(const graphics_replies& replies, graphics_mode forced, const graphics_environment& env);

} // namespace platform
