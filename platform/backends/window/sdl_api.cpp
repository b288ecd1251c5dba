/*
 * Opens the SDL2 library at run time and fills the shared table sdl that the window's SDL calls go
 * through. load_sdl must therefore have succeeded before the first such call.
 */
#include "platform/backends/window/sdl_api.hpp"
#include "platform/hosted/shared_library.hpp"

#include <dlfcn.h>

namespace platform {

sdl_functions sdl;

namespace {

bool load(std::string& why_not)
{
    const library_wanted wanted{"SDL2", TELVORA_SDL2_SONAME, "TELVORA_SDL2_LIBRARY", "apt-get install libsdl2-2.0-0"};
    void* library = open_library(wanted, why_not);
    if (library == nullptr) {
        return false;
    }
    bool found = true;
// Once one lookup fails the rest are skipped, so why_not keeps the reason for the first missing
// function.
#define TELVORA_SDL_FIND(fn)                                                                                           \
    if (found) {                                                                                                       \
        sdl.fn = reinterpret_cast<decltype(sdl.fn)>(find_symbol(library, wanted, "SDL_" #fn, why_not));                \
        found = sdl.fn != nullptr;                                                                                     \
    }
    TELVORA_SDL_FUNCTIONS(TELVORA_SDL_FIND)
#undef TELVORA_SDL_FIND
    if (!found) {
        why_not += " (SDL 2.0.18 or later is needed)";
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
    // The statics run load only on the first call; later calls repeat its result and message, so a
    // failed load is not retried.
    static std::string failure;
    static const bool loaded = load(failure);
    why_not = failure;
    return loaded;
}

} // namespace platform
