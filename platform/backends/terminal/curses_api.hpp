// The ncursesw and terminfo functions and variables the terminal uses,
// looked up in the library the first time the terminal is wanted: a
// scripted or window run never loads ncursesw and tinfo.
//
// Include this instead of <curses.h> and <term.h>: each call of the backend
// then goes through the table, and reads as ncurses' own. Anything new the
// terminal calls is added to TELVORA_CURSES_FUNCTIONS and given its line
// below.
#pragma once

#include <curses.h>
#include <term.h>

#include <string>

#if NCURSES_REENTRANT
#error "the terminal needs an ncursesw built without NCURSES_REENTRANT (its variables are looked up by name)"
#endif

// One function a line, alphabetical.
// clang-format off
#define TELVORA_CURSES_FUNCTIONS(X) \
    X(curs_set)                     \
    X(define_key)                   \
    X(del_curterm)                  \
    X(delscreen)                    \
    X(intrflush)                    \
    X(key_defined)                  \
    X(keypad)                       \
    X(newterm)                      \
    X(nodelay)                      \
    X(noecho)                       \
    X(nonl)                         \
    X(raw)                          \
    X(set_escdelay)                 \
    X(setupterm)                    \
    X(tigetflag)                    \
    X(tigetnum)                     \
    X(tigetstr)                     \
    X(tiparm)                       \
    X(ungetch)                      \
    X(wget_wch)                     \
    X(wrefresh)
// The variables, each with its type.
#define TELVORA_CURSES_VARIABLES(X) \
    X(COLS, int)                    \
    X(LINES, int)                   \
    X(cur_term, TERMINAL*)          \
    X(stdscr, WINDOW*)
// clang-format on

namespace platform {

struct curses_functions {
#define TELVORA_CURSES_POINTER(name) decltype(&::name) name = nullptr;
    TELVORA_CURSES_FUNCTIONS(TELVORA_CURSES_POINTER)
#undef TELVORA_CURSES_POINTER
#define TELVORA_CURSES_VARIABLE(name, type) type* name = nullptr;
    TELVORA_CURSES_VARIABLES(TELVORA_CURSES_VARIABLE)
#undef TELVORA_CURSES_VARIABLE
};

// Filled by load_curses.
extern curses_functions curses;

// Loads ncursesw (once; TELVORA_CURSES_LIBRARY, when set, names the file)
// and finds everything above. False, with why in a few words, when the
// library cannot be loaded or lacks one of them; the table is then left
// empty.
bool load_curses(std::string& why_not);

} // namespace platform

#ifndef TELVORA_CURSES_TABLE_ONLY
#define curs_set(...) platform::curses.curs_set(__VA_ARGS__)
#define define_key(...) platform::curses.define_key(__VA_ARGS__)
#define del_curterm(...) platform::curses.del_curterm(__VA_ARGS__)
#define delscreen(...) platform::curses.delscreen(__VA_ARGS__)
#define intrflush(...) platform::curses.intrflush(__VA_ARGS__)
#define key_defined(...) platform::curses.key_defined(__VA_ARGS__)
#define keypad(...) platform::curses.keypad(__VA_ARGS__)
#define newterm(...) platform::curses.newterm(__VA_ARGS__)
#define nodelay(...) platform::curses.nodelay(__VA_ARGS__)
#define noecho(...) platform::curses.noecho(__VA_ARGS__)
#define nonl(...) platform::curses.nonl(__VA_ARGS__)
#define raw(...) platform::curses.raw(__VA_ARGS__)
#define set_escdelay(...) platform::curses.set_escdelay(__VA_ARGS__)
#define setupterm(...) platform::curses.setupterm(__VA_ARGS__)
#define tigetflag(...) platform::curses.tigetflag(__VA_ARGS__)
#define tigetnum(...) platform::curses.tigetnum(__VA_ARGS__)
#define tigetstr(...) platform::curses.tigetstr(__VA_ARGS__)
#define tiparm(...) platform::curses.tiparm(__VA_ARGS__)
#define ungetch(...) platform::curses.ungetch(__VA_ARGS__)
#define wget_wch(...) platform::curses.wget_wch(__VA_ARGS__)
#define wrefresh(...) platform::curses.wrefresh(__VA_ARGS__)
#define COLS (*platform::curses.COLS)
#define LINES (*platform::curses.LINES)
#define cur_term (*platform::curses.cur_term)
#define stdscr (*platform::curses.stdscr)
#endif
