// The table's own file sees ncurses' names as they are.
#define TELVORA_CURSES_TABLE_ONLY 1
// Keeps ncurses' headers from defining macros in place of functions, so that the names stand for
// real symbols. Like the next definition it must precede the include to have an effect.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include "platform/backends/terminal/curses_api.hpp"
#include "platform/hosted/shared_library.hpp"

#include <dlfcn.h>

namespace platform {

// Filled by load, and emptied again if a name is missing; call through it only after load_curses
// has returned true.
curses_functions curses;

namespace {

bool load(std::string& why_not)
{
    const library_wanted wanted{"ncursesw", TELVORA_CURSES_SONAME, "TELVORA_CURSES_LIBRARY",
                                "apt-get install libncursesw6"};
    void* library = open_library(wanted, why_not);
    if (library == nullptr) {
        return false;
    }
    bool found = true;
// Each name serves both as the table's member and, as #fn, as the symbol looked up. Once one is
// missing, found stops the remaining lookups. Functions need reinterpret_cast from the void
// pointer; for variables static_cast is enough.
#define TELVORA_CURSES_FIND(fn)                                                                                        \
    if (found) {                                                                                                       \
        curses.fn = reinterpret_cast<decltype(curses.fn)>(find_symbol(library, wanted, #fn, why_not));                 \
        found = curses.fn != nullptr;                                                                                  \
    }
    TELVORA_CURSES_FUNCTIONS(TELVORA_CURSES_FIND)
#undef TELVORA_CURSES_FIND
#define TELVORA_CURSES_FIND_VARIABLE(name, type) TELVORA_CURSES_FIND(name)
#define TELVORA_CURSES_FIND(fn)                                                                                        \
    if (found) {                                                                                                       \
        curses.fn = static_cast<decltype(curses.fn)>(find_symbol(library, wanted, #fn, why_not));                      \
        found = curses.fn != nullptr;                                                                                  \
    }
    TELVORA_CURSES_VARIABLES(TELVORA_CURSES_FIND_VARIABLE)
#undef TELVORA_CURSES_FIND
#undef TELVORA_CURSES_FIND_VARIABLE
    if (!found) {
        // Empties the table before the library closes, as the pointers found so far would
        // otherwise lead into unloaded memory.
        curses = {};
        dlclose(library);
        return false;
    }
    // Never unloaded: the terminal's state lives to the end.
    return true;
}

} // namespace

bool load_curses(std::string& why_not)
{
    // Both statics are set up on the first call only, so a failure is not retried and later calls
    // report the same reason. failure comes first because load writes to it.
    static std::string failure;
    static const bool loaded = load(failure);
    why_not = failure;
    return loaded;
}

} // namespace platform
