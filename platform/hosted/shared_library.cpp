/*
 * Loads a shared library at run time and looks up its symbols, turning each failure into a
 * sentence for the user. Both entry points get the file name from chosen_name, so a message names
 * the file the environment selects. They return null on failure and write why_not only then;
 * neither closes the library.
 */
#include "platform/hosted/shared_library.hpp"

#include <cstdlib>
#include <dlfcn.h>
#include <string_view>

namespace platform {

namespace {

// A name from the environment, fit to print.
std::string printable(std::string_view s)
{
    std::string out;
    // The cut at 200 and the test work on bytes, so a two-byte UTF-8 character shows as two
    // question marks.
    for (const char ch : s.substr(0, 200)) {
        const auto c = static_cast<unsigned char>(ch);
        out += c >= 0x20 && c < 0x7F ? ch : '?';
    }
    return out;
}

// The loader's own words, without the file name it starts with.
std::string loader_error(const std::string& name)
{
    const char* e = dlerror();
    std::string why = e != nullptr ? e : "unknown error";
    // Compared before printable runs, which could alter the name and spoil the match.
    if (why.starts_with(name + ": ")) {
        why.erase(0, name.size() + 2);
    }
    return printable(why);
}

std::string chosen_name(const library_wanted& wanted, bool& default_name)
{
    const char* chosen = std::getenv(wanted.override_name);
    // A variable set to nothing counts as unset.
    default_name = chosen == nullptr || *chosen == '\0';
    return default_name ? wanted.soname : chosen;
}

} // namespace

void* open_library(const library_wanted& wanted, std::string& why_not)
{
    bool default_name = true;
    const std::string name = chosen_name(wanted, default_name);
    // RTLD_NOW makes a library with unresolved functions fail here and not at a later call;
    // RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded after it.
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const std::string why = loader_error(name);
        why_not = default_name ? std::string(wanted.what) + " is not installed (" + name + ": " + why + "; " +
                                     wanted.install_hint + ")"
                               : std::string("cannot load the ") + wanted.what + " library " + printable(name) + " (" +
                                     wanted.override_name + "): " + why;
    }
    return library;
}

void* find_symbol(void* library, const library_wanted& wanted, const char* name, std::string& why_not)
{
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        bool default_name = true;
        why_not =
            printable(chosen_name(wanted, default_name)) + " is not a usable " + wanted.what + ": it has no " + name;
    }
    return symbol;
}

} // namespace platform
