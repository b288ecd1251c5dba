#include "platform/backends/terminal/graphics_probe.hpp"

namespace platform {

namespace {

constexpr char ESC = '\x1b';
// The kitty reply starts with these bytes, then ';' or ',' and the rest.
constexpr std::string_view KITTY_REPLY_START = "\x1b_Gi=31";
static_assert(KITTY_QUERY_ID == 31);
// Numbers in replies are held to this, so that a long one cannot overflow.
constexpr int LARGEST_NUMBER = 99999;

enum reader_state : int {
    ground = 0,
    after_escape,      // ESC
    kitty_start,       // a prefix of KITTY_REPLY_START (held)
    kitty_keys,        // the reply's keys, up to ';'   (no longer held)
    kitty_message,     // the message, up to ESC
    kitty_escape,      // ESC inside the reply: the end, if '\' follows
    csi_start,         // ESC [
    attribute_numbers, // ESC [ ? ...                    (no longer held)
    attribute_other,   // a reply like it that is not the one asked for
    size_numbers,      // ESC [ digits ...               (held)
};

void hold(graphics_probe_reader& r, char c) { r.held[r.held_length++] = c; }

void release(graphics_probe_reader& r, std::string& keys)
{
    keys.append(r.held, static_cast<std::size_t>(r.held_length));
    r.held_length = 0;
}

void start_numbers(graphics_probe_reader& r)
{
    r.parameter_count = 1;
    r.parameters[0] = r.parameters[1] = r.parameters[2] = 0;
    r.parameter_has_4 = false;
}

void add_digit(int& n, char c)
{
    n = n * 10 + (c - '0');
    if (n > LARGEST_NUMBER)
        n = LARGEST_NUMBER;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The device attributes reply's numbers, one at a time: the first is the
// terminal's class, the rest its attributes.
void attribute_number_done(graphics_probe_reader& r)
{
    if (r.parameter_count > 1 && r.parameters[1] == 4)
        r.parameter_has_4 = true;
}

void finish_attributes(graphics_probe_reader& r)
{
    attribute_number_done(r);
    // A VT100-class reply (class below 61) uses the second number as a set
    // of option bits, where 4 is a different graphics option; from the
    // VT200 class on, 4 is the attribute for sixel graphics.
    r.replies.attributes_seen = true;
    if (r.parameter_has_4 && r.parameters[0] >= 61)
        r.replies.sixel = true;
}

// Takes one byte; returns false when the byte must be read again from the
// ground state (what was held turned out not to be a reply).
bool step(graphics_probe_reader& r, char c, std::string& keys)
{
    switch (r.state) {
    case ground:
        if (c == ESC) {
            hold(r, c);
            r.state = after_escape;
        } else {
            keys += c;
        }
        return true;

    case after_escape:
        if (c == '_') {
            hold(r, c);
            r.state = kitty_start;
            return true;
        }
        if (c == '[') {
            hold(r, c);
            r.state = csi_start;
            return true;
        }
        break;

    case kitty_start:
        if (static_cast<std::size_t>(r.held_length) < KITTY_REPLY_START.size()) {
            if (c != KITTY_REPLY_START[static_cast<std::size_t>(r.held_length)])
                break;
            hold(r, c);
            return true;
        }
        if (c != ';' && c != ',')
            break;
        // Nothing typed starts like this: from here on it is the reply.
        r.held_length = 0;
        r.replies.kitty_replied = true;
        r.reply_length = 0;
        r.message_ok = false;
        r.state = c == ';' ? kitty_message : kitty_keys;
        return true;

    case kitty_keys:
        if (c == ESC)
            r.state = kitty_escape;
        else if (c == ';')
            r.state = kitty_message;
        return true;

    case kitty_message:
        if (c == ESC) {
            r.state = kitty_escape;
        } else {
            r.message_ok = (r.reply_length == 0 && c == 'O') || (r.reply_length == 1 && r.message_ok && c == 'K');
            if (r.reply_length < LARGEST_NUMBER)
                ++r.reply_length;
        }
        return true;

    case kitty_escape:
        r.replies.kitty_ok = r.message_ok && r.reply_length == 2;
        if (c == '\\') {
            r.state = ground;
            return true;
        }
        // The reply ended without its terminator: the ESC starts what follows.
        hold(r, ESC);
        r.state = after_escape;
        return false;

    case csi_start:
        if (c == '?') {
            // Nothing typed starts like this: from here on it is a reply.
            r.held_length = 0;
            start_numbers(r);
            r.state = attribute_numbers;
            return true;
        }
        if (is_digit(c)) {
            hold(r, c);
            start_numbers(r);
            add_digit(r.parameters[0], c);
            r.state = size_numbers;
            return true;
        }
        break;

    case attribute_numbers:
        if (is_digit(c)) {
            add_digit(r.parameters[r.parameter_count > 1 ? 1 : 0], c);
            return true;
        }
        if (c == ';') {
            attribute_number_done(r);
            r.parameters[1] = 0;
            ++r.parameter_count;
            return true;
        }
        if (c == 'c') {
            finish_attributes(r);
            r.state = ground;
            return true;
        }
        [[fallthrough]];
    case attribute_other:
        if (c >= 0x20 && c <= 0x3F) { // more numbers, or intermediate bytes
            r.state = attribute_other;
            return true;
        }
        r.state = ground;
        // A final byte ends a reply that was not asked for; anything else cut
        // it short and is read again.
        return c >= 0x40 && c <= 0x7E;

    case size_numbers:
        if (r.held_length == static_cast<int>(sizeof r.held))
            break;
        if (is_digit(c)) {
            hold(r, c);
            add_digit(r.parameters[r.parameter_count - 1], c);
            return true;
        }
        if (c == ';' && r.parameter_count < 3) {
            hold(r, c);
            r.parameters[r.parameter_count++] = 0;
            return true;
        }
        if (c == 't' && r.parameter_count == 3 && (r.parameters[0] == 4 || r.parameters[0] == 6)) {
            // Height first, then width.
            if (r.parameters[0] == 4) {
                r.replies.text_height = r.parameters[1];
                r.replies.text_width = r.parameters[2];
            } else {
                r.replies.cell_height = r.parameters[1];
                r.replies.cell_width = r.parameters[2];
            }
            r.held_length = 0;
            r.state = ground;
            return true;
        }
        break;

    default: break;
    }
    // Not a reply after all (a key sequence like ESC [ 6 ~): the held bytes
    // were typed; this byte is read again from the start.
    release(r, keys);
    r.state = ground;
    return false;
}

} // namespace

void probe_feed(graphics_probe_reader& reader, const char* bytes, std::size_t count, std::string& keys)
{
    for (std::size_t i = 0; i < count; ++i)
        while (!step(reader, bytes[i], keys)) {
        }
}

void probe_finish(graphics_probe_reader& reader, std::string& keys)
{
    switch (reader.state) {
    case after_escape:
    case kitty_start:
    case csi_start:
    case size_numbers: release(reader, keys); break;
    default:
        // The rest of a reply that was cut off: not typed.
        break;
    }
    reader.held_length = 0;
    reader.state = ground;
}

std::optional<graphics_mode> parse_graphics_mode(std::string_view value)
{
    if (value == "auto")
        return graphics_mode::automatic;
    if (value == "kitty")
        return graphics_mode::kitty;
    if (value == "sixel")
        return graphics_mode::sixel;
    if (value == "blocks")
        return graphics_mode::blocks;
    return std::nullopt;
}

graphics_mode choose_graphics(const graphics_replies& replies, graphics_mode forced, const graphics_environment& env)
{
    if (forced != graphics_mode::automatic)
        return forced;
    if (env.tmux || env.screen || env.term.starts_with("screen") || env.term.starts_with("tmux"))
        return graphics_mode::blocks;
    if (replies.kitty_ok)
        return graphics_mode::kitty;
    if (replies.sixel)
        return graphics_mode::sixel;
    return graphics_mode::blocks;
}

} // namespace platform
