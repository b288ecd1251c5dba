// The desktop window backend.
#include "platform/backends.hpp"

namespace platform {

std::unique_ptr<host> make_window_host(const run_options&, key_script*, std::string& why_not)
{
    why_not = "the window is not built yet";
    return nullptr;
}

} // namespace platform
