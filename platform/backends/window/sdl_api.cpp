#include "platform/backends/window/sdl_api.hpp"

#include <cstdlib>
#include <dlfcn.h>
#include <string_view>

namespace platform {

sdl_functions sdl;

namespace {

// A name from the environment, fit to print.
std::string printable(std::string_view s)
{
    std::string out;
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
    if (why.starts_with(name + ": ")) {
        why.erase(0, name.size() + 2);
    }
    return printable(why);
}

bool load(std::string& why_not)
{
    const char* chosen = std::getenv("TELVORA_SDL2_LIBRARY");
    const bool default_name = chosen == nullptr || *chosen == '\0';
    const std::string name = default_name ? TELVORA_SDL2_SONAME : chosen;
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const std::string why = loader_error(name);
        why_not = default_name ? "SDL2 is not installed (" + name + ": " + why + "; apt-get install libsdl2-2.0-0)"
                               : "cannot load the SDL2 library " + printable(name) + " (TELVORA_SDL2_LIBRARY): " + why;
        return false;
    }
    const char* missing = nullptr;
#define TELVORA_SDL_FIND(fn)                                                                                           \
    if (missing == nullptr) {                                                                                          \
        sdl.fn = reinterpret_cast<decltype(sdl.fn)>(dlsym(library, "SDL_" #fn));                                       \
        if (sdl.fn == nullptr) {                                                                                       \
            missing = "SDL_" #fn;                                                                                      \
        }                                                                                                              \
    }
    TELVORA_SDL_FUNCTIONS(TELVORA_SDL_FIND)
#undef TELVORA_SDL_FIND
    if (missing != nullptr) {
        why_not = printable(name) + " is not a usable SDL2: it has no " + missing + " (SDL 2.0.18 or later is needed)";
        sdl = {};
        dlclose(library);
        return false;
    }
    // Never unloaded: the window and SDL's own state live to the end.
    return true;
}

} // namespace

bool load_sdl(std::string& why_not)
{
    static std::string failure;
    static const bool loaded = load(failure);
    why_not = failure;
    return loaded;
}

} // namespace platform
