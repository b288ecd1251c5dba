/*
 * Refuses GIF recording: the query answers false, and opening throws run_failure, never returning
 * null.
 */
#include "platform/failure.hpp"
#include "platform/gif.hpp"

namespace platform {

bool gif_supported() { return false; }

std::unique_ptr<gif_writer> open_gif(const std::string& path, bool)
{
    throw run_failure("cannot record " + path + ": this build has no GIF support");
}

} // namespace platform
