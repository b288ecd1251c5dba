// The terminal backend.
#include "platform/backends.hpp"

namespace platform {

std::unique_ptr<host> make_terminal_host(const run_options&, key_script*, std::string& why_not)
{
    why_not = "terminal play is not built yet";
    return nullptr;
}

} // namespace platform
