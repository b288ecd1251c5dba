/*
 * Turns a file name into one line of shell-quoted text. quote_path takes the name one decoded
 * character at a time and writes it inside '...', inside $'...' or, for a quote, bare with a
 * backslash. Two flags say which kind of quoting is open, at most one at a time, and each lambda
 * closes the other kind before opening its own.
 */
#include "platform/hosted/quote.hpp"

#include "platform/input/utf8.hpp"

#include <cstdint>

namespace platform {

namespace {

void append_escaped_byte(std::string& out, unsigned char c)
{
    switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\v': out += "\\v"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    case 0x1B: out += "\\E"; return;
    default: break;
    }
    // Three octal digits each time, so that a digit following in the name is not read as part of
    // the escape. 0xFF is 11 111 111 in binary and gives \377.
    out += '\\';
    out += static_cast<char>('0' + (c >> 6 & 7));
    out += static_cast<char>('0' + (c >> 3 & 7));
    out += static_cast<char>('0' + (c & 7));
}

} // namespace

std::string quote_path(std::string_view name)
{
    std::string out;
    bool quoted = false;  // inside '...'
    bool escaped = false; // inside $'...'
    auto open_plain = [&] {
        if (escaped) {
            out += '\'';
            escaped = false;
        }
        if (!quoted) {
            out += '\'';
            quoted = true;
        }
    };
    auto open_escape = [&] {
        if (quoted) {
            out += '\'';
            quoted = false;
        }
        if (!escaped) {
            out += "$'";
            escaped = true;
        }
    };
    while (!name.empty()) {
        std::uint32_t cp = 0;
        const std::size_t length = decode_utf8(name, cp);
        // U+0085 is well-formed UTF-8 but a C1 control: its bytes C2 85 come out as \302\205.
        const bool control = length == 0 || cp < 0x20U || cp == 0x7FU || (cp >= 0x80U && cp < 0xA0U);
        if (control) {
            // A malformed sequence gives up just one byte, so the loop moves on and decoding
            // starts afresh at the next.
            const std::size_t bytes = length == 0 ? 1 : length;
            open_escape();
            for (std::size_t i = 0; i < bytes; ++i) {
                append_escaped_byte(out, static_cast<unsigned char>(name[i]));
            }
            name.remove_prefix(bytes);
            continue;
        }
        if (cp == '\'') {
            // Nothing can stand for a quote inside '...', so the quoting is closed around it: it's
            // becomes 'it'\''s'.
            if (quoted) {
                out += '\'';
                quoted = false;
            }
            if (escaped) {
                out += '\'';
                escaped = false;
            }
            out += "\\'";
        } else {
            open_plain();
            out.append(name.substr(0, length));
        }
        name.remove_prefix(length);
    }
    if (quoted || escaped) {
        out += '\'';
    }
    // Only an empty name leaves nothing written; without the pair of quotes it would vanish from
    // the message.
    if (out.empty()) {
        out = "''";
    }
    return out;
}

} // namespace platform
