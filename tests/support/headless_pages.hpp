// The pages the headless run shows for keys, the reference every backend's
// pictures are compared with.
#pragma once

#include "platform/hosted/adapter.hpp"
#include "platform/output/png_file.hpp"

#include <string>
#include <vector>

namespace testing_support {

// Runs the program headless with the keys, writing its frames into
// frames_dir, and reads them back: the title, then one page for each key
// that drew a frame. Failures are reported as test failures.
std::vector<platform::page_pixels> headless_pages(const std::string& frames_dir, const std::string& keys);

} // namespace testing_support
