/*
 * Turns the terminal's terminfo entry into ready-made strings and move functions, and curses key
 * codes into PC keys. describe loads the curses library, sets up the entry named by TERM, decides
 * whether the terminal is usable, and only then fills the description; it frees the entry before
 * returning, so everything it keeps is a copy. The small helpers above it hide the library's
 * special return values and strip padding. The key functions work separately, on curses' own key
 * table and on the codes it returns.
 */
#include "platform/backends/terminal/terminfo.hpp"

// Both are defined ahead of the include because the curses header looks at them while it is read.
// Without the first, clear() becomes a macro that would rewrite calls such as why_not.clear().
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include "platform/backends/terminal/curses_api.hpp"
// The description's capabilities as macros are not used here; these names
// are needed for other things.
#undef columns
#undef lines
#undef tab

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::terminal {

namespace {

// Modern terminals need no padding: the delays a description asks for
// ("$<5>") are left out.
std::string without_padding(const char* s)
{
    std::string out;
    for (const char* p = s; *p != '\0'; ++p) {
        // "$<5>" is dropped by moving p onto the '>', which the loop's own step then passes. A
        // "$<" that does not close in this form, such as "$<x", is kept as ordinary text, '$'
        // first.
        if (p[0] == '$' && p[1] == '<') {
            const char* q = p + 2;
            while ((*q >= '0' && *q <= '9') || *q == '.' || *q == '*' || *q == '/') {
                ++q;
            }
            if (*q == '>') {
                p = q;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string capability(const char* name)
{
    const char* s = tigetstr(name);
    // The library answers null for a capability the description lacks and -1 for a name that is
    // not a string capability. Both become an empty string, so callers need only test empty().
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) {
        return {};
    }
    return without_padding(s);
}

// tigetflag gives 0 for an absent flag and -1 for a name that is not a flag, so only a positive
// answer counts.
bool flag(const char* name) { return tigetflag(name) > 0; }

// A parameterised capability with its parameters filled in.
std::string expand(const std::string& cap, int p1, int p2 = 0)
{
    // The result lies in a buffer of the library that a later call may overwrite; without_padding
    // copies it out at once. A capability that takes one parameter ignores p2.
    const char* s = tiparm(cap.c_str(), p1, p2);
    return s != nullptr ? without_padding(s) : std::string();
}

// A relative cursor move by n cells: the one-cell form for one cell, when
// the terminal has it; none when it has neither.
std::function<std::string(int)> relative_move(const std::string& many, const std::string& one)
{
    if (many.empty() && one.empty()) {
        return nullptr;
    }
    // Both strings are captured by value, since the function outlives the call. With only the
    // one-cell form, n = 1 gives that form and n = 3 gives an empty string, not three single
    // moves.
    return [many, one](int n) {
        if (n == 1 && !one.empty()) {
            return one;
        }
        return many.empty() ? std::string() : expand(many, n);
    };
}

} // namespace

// Null gives an empty string, and at most 64 characters are kept. Each byte outside 0x20 to 0x7E
// becomes '?', so an escape sequence in TERM is not carried out when the message is shown.
std::string printable(const char* s)
{
    std::string out;
    for (; s != nullptr && *s != '\0' && out.size() < 64; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return out;
}

namespace {

// Needs the entry that setupterm made current, because the flags are read from it when COLORTERM
// does not settle the matter.
bool announces_true_colour()
{
    const char* colorterm = std::getenv("COLORTERM");
    if (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return true;
    }
    return flag("RGB") || flag("Tc");
}

// The key sequences terminals commonly send, in case the description in
// TERM does not match the terminal in use (a very common case: a terminal
// multiplexer, or an emulator that names itself xterm).
struct extra_key {
    const char* sequence;
    int code;
};
const extra_key extra_keys[] = {
    {"\x1b[A", KEY_UP},      {"\x1bOA", KEY_UP},     {"\x1b[B", KEY_DOWN},    {"\x1bOB", KEY_DOWN},
    {"\x1b[C", KEY_RIGHT},   {"\x1bOC", KEY_RIGHT},  {"\x1b[D", KEY_LEFT},    {"\x1bOD", KEY_LEFT},
    {"\x1b[H", KEY_HOME},    {"\x1bOH", KEY_HOME},   {"\x1b[1~", KEY_HOME},   {"\x1b[7~", KEY_HOME},
    {"\x1b[F", KEY_END},     {"\x1bOF", KEY_END},    {"\x1b[4~", KEY_END},    {"\x1b[8~", KEY_END},
    {"\x1b[2~", KEY_IC},     {"\x1b[3~", KEY_DC},    {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE},
    {"\x1bOP", KEY_F(1)},    {"\x1bOQ", KEY_F(2)},   {"\x1bOR", KEY_F(3)},    {"\x1bOS", KEY_F(4)},
    {"\x1b[11~", KEY_F(1)},  {"\x1b[12~", KEY_F(2)}, {"\x1b[13~", KEY_F(3)},  {"\x1b[14~", KEY_F(4)},
    {"\x1b[[A", KEY_F(1)},   {"\x1b[[B", KEY_F(2)},  {"\x1b[[C", KEY_F(3)},   {"\x1b[[D", KEY_F(4)},
    {"\x1b[[E", KEY_F(5)},   {"\x1b[15~", KEY_F(5)}, {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)},
    {"\x1b[19~", KEY_F(8)},  {"\x1b[20~", KEY_F(9)}, {"\x1b[21~", KEY_F(10)}, {"\x1b[23~", KEY_F(11)},
    {"\x1b[24~", KEY_F(12)}, {"\x1bOM", KEY_ENTER},
};

} // namespace

void define_extra_keys()
{
    for (const extra_key& k : extra_keys) {
        // 0 means the sequence is unbound. A positive answer is a binding from the description,
        // which wins over this table; -1 means it conflicts with a longer bound sequence, and it
        // is then left alone.
        if (key_defined(k.sequence) == 0) {
            define_key(k.sequence, k.code);
        }
    }
}

pc_key from_curses_key(int code)
{
    // Relies on f1 to f12 being consecutive in pc_key, as KEY_F codes are: KEY_F(5) gives f1 + 4,
    // which is f5.
    if (code >= KEY_F(1) && code <= KEY_F(12)) {
        return static_cast<pc_key>(static_cast<int>(pc_key::f1) + (code - KEY_F(1)));
    }
    switch (code) {
    case KEY_UP: return pc_key::up;
    case KEY_DOWN: return pc_key::down;
    case KEY_LEFT: return pc_key::left;
    case KEY_RIGHT: return pc_key::right;
    // A1, C1, A3 and C3 are the corners of the keypad, where PC keyboards have Home, End, Page Up
    // and Page Down. Some descriptions call Home and End Find and Select.
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND: return pc_key::home;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT: return pc_key::end;
    case KEY_PPAGE:
    case KEY_A3: return pc_key::page_up;
    case KEY_NPAGE:
    case KEY_C3: return pc_key::page_down;
    case KEY_IC: return pc_key::insert;
    case KEY_DC: return pc_key::del;
    case KEY_ENTER: return pc_key::enter;
    case KEY_BACKSPACE: return pc_key::backspace;
    default: return pc_key::none;
    }
}

void terminal_size(int fd, int& rows, int& columns)
{
    winsize ws{};
    // A terminal may answer with a size of zero. Then, as when the call fails, curses' own LINES
    // and COLS are used, so curses must have set them by that time.
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        columns = ws.ws_col;
        return;
    }
    rows = LINES;
    columns = COLS;
}

// term only serves the messages; the entry itself is looked up from TERM in the environment. When
// false is returned, d has not been changed.
bool describe(const char* term, description& d, std::string& why_not)
{
    why_not.clear();
    // (Loaded once; the description is read through the library.)
    if (!load_curses(why_not)) {
        return false;
    }
    int error = 0;
    // Passing &error makes setupterm return on failure; with a null pointer it would print a
    // message and end the program.
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        why_not = error < 0 ? std::string("the terminal descriptions (terminfo) were not found")
                            : "no usable description of the terminal type \"" + printable(term) + "\" (TERM) was found";
        return false;
    }
    const bool true_colour = announces_true_colour();
    const int colours = tigetnum("colors");
    const std::string setaf = capability("setaf"), setab = capability("setab");
    const std::string cup = capability("cup");
    // From here why_not also carries the verdict: empty means usable. A missing colour count is
    // negative and so falls under 8, but true colour needs neither the count nor setaf and setab.
    if (cup.empty()) {
        why_not = "the terminal \"" + printable(term) + "\" cannot move its cursor";
    } else if (!true_colour && (colours < 8 || setaf.empty() || setab.empty())) {
        why_not = "the terminal \"" + printable(term) + "\" shows fewer than 8 colours";
    }
    if (why_not.empty()) {
        terminal_controls& c = d.controls;
        if (true_colour) {
            // Replaces the whole of c, so it has to come before the capabilities below are stored
            // in it.
            c = ansi_controls(colour_depth::true_colour);
        } else {
            c.depth = colours >= 16 ? colour_depth::sixteen : colour_depth::eight;
            for (int i = 0; i < 16; ++i) {
                // With eight colours only the low three bits are kept: an index of 12 becomes 4,
                // so a bright colour is shown as its dark partner.
                const int a = c.depth == colour_depth::sixteen ? ansi_colour_index(i) : ansi_colour_index(i) & 7;
                c.foreground[i] = expand(setaf, a);
                c.background[i] = expand(setab, a);
            }
        }
        c.attributes_off = capability("sgr0");
        c.bold = capability("bold");
        c.clear = capability("clear");
        // am means the cursor wraps after the last column. With xenl the wrap waits for the next
        // character, so filling the bottom right cell does not scroll.
        c.last_cell_scrolls = flag("am") && !flag("xenl");
        c.move_to = [cup](int row, int column) { return expand(cup, row, column); };
        c.move_right = relative_move(capability("cuf"), capability("cuf1"));
        c.move_left = relative_move(capability("cub"), capability("cub1"));
        c.move_up = relative_move(capability("cuu"), capability("cuu1"));
        // A one-line move down that is a newline would return to the first
        // column where the output is translated: only the parameterised one.
        std::string cud1 = capability("cud1");
        if (cud1 == "\n") {
            cud1.clear();
        }
        c.move_down = relative_move(capability("cud"), cud1);
        c.to_first_column = capability("cr");
        if (c.clear.empty()) {
            // Every cell of the picture is written out anyway.
            c.clear = c.move_to(0, 0);
        }
        d.sgr0 = capability("sgr0");
        d.cnorm = capability("cnorm");
        d.civis = capability("civis");
        d.smkx = capability("smkx");
        d.rmkx = capability("rmkx");
        d.smcup = capability("smcup");
        d.rmcup = capability("rmcup");
    }
    // Reached whether the terminal was accepted or refused, once setupterm has succeeded. The
    // strings and the captured cup are copies, so nothing in d points into the freed entry.
    del_curterm(cur_term);
    return why_not.empty();
}

} // namespace platform::terminal
