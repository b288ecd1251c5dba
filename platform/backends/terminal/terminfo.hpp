// What the terminal's description (terminfo) says: its control strings,
// its colours, and the keys it sends, decoded into PC keys.
#pragma once

#include "platform/backends/terminal/cell_painter.hpp"
#include "platform/input/keymap.hpp"

#include <string>

namespace platform::terminal {

// What the terminal's description offers the program, read before anything
// is sent to the terminal.
struct description {
    terminal_controls controls;
    std::string sgr0, cnorm, civis, smkx, rmkx, smcup, rmcup;
};

// Reads the description of the terminal in TERM; false and why when the
// terminal cannot show the picture.
bool describe(const char* term, description& d, std::string& why_not);

// A value from the environment, fit to be shown in a message.
std::string printable(const char* s);

// Teaches ncurses the key sequences terminals commonly send that the
// description lacks.
void define_extra_keys();

// The PC key of an ncurses key code; pc_key::none for the others.
pc_key from_curses_key(int code);

// The terminal's size in cells.
void terminal_size(int fd, int& rows, int& columns);

} // namespace platform::terminal
