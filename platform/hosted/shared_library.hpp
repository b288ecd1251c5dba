// Libraries loaded the first time a run needs them (SDL2 for a window,
// ncurses for the terminal, giflib for recordings), so that the other runs
// start without them.
#pragma once

#include <string>

namespace platform {

// What to load and how to say it is missing.
struct library_wanted {
    const char* what;          // "ncursesw", "giflib"
    const char* soname;        // the name the build found, e.g. "libgif.so.7"
    const char* override_name; // an environment variable that names another file
    const char* install_hint;  // "apt-get install libgif7"
};

// Opens the library (the file in override_name when that is set); null and
// why in a few words, naming the library, when it cannot be loaded.
void* open_library(const library_wanted& wanted, std::string& why_not);

// The address of `name` in the library; null and why, naming the library
// and what it lacks, when it has no such symbol.
void* find_symbol(void* library, const library_wanted& wanted, const char* name, std::string& why_not);

} // namespace platform
