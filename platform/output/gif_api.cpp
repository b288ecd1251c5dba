// Opens giflib at run time and fills the `gif` table with its functions, all of them or none.
// Calls through the table are valid only after load_gif has returned true.
#define TELVORA_GIF_TABLE_ONLY 1
#include "platform/output/gif_api.hpp"
#include "platform/hosted/shared_library.hpp"

#include <dlfcn.h>

namespace platform {

gif_functions gif;

namespace {

bool load(std::string& why_not)
{
    const library_wanted wanted{"giflib", TELVORA_GIF_SONAME, "TELVORA_GIF_LIBRARY", "apt-get install libgif7"};
    void* library = open_library(wanted, why_not);
    if (library == nullptr) {
        return false;
    }
    bool found = true;
// After one failed lookup the rest are skipped, so why_not is not passed to later ones.
#define TELVORA_GIF_FIND(fn)                                                                                           \
    if (found) {                                                                                                       \
        gif.fn = reinterpret_cast<decltype(gif.fn)>(find_symbol(library, wanted, #fn, why_not));                       \
        found = gif.fn != nullptr;                                                                                     \
    }
    TELVORA_GIF_FUNCTIONS(TELVORA_GIF_FIND)
#undef TELVORA_GIF_FIND
    if (!found) {
        // Pointers already found lead into the library, so none may outlive dlclose.
        gif = {};
        dlclose(library);
        return false;
    }
    // Never unloaded: recordings may be open to the end.
    return true;
}

} // namespace

bool load_gif(std::string& why_not)
{
    // Initialised once, even with concurrent callers; a failure is remembered, not retried.
    static std::string failure;
    static const bool loaded = load(failure);
    why_not = failure;
    return loaded;
}

} // namespace platform
