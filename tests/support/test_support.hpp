// Helpers for the tests: a fresh display adapter, scripted keys, and reading
// pixels back.
#pragma once

#include "platform/hosted/adapter.hpp"
#include "platform/hosted/host.hpp"
#include "platform/port/video.hpp"

#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using pixel = std::pair<int, int>; // (x, y)

// Every pixel of a page that has the colour.
std::set<pixel> pixels_of(int page, int colour);
// Every non-zero pixel of a page.
std::set<pixel> lit_pixels(int page);

// A host that hands out a fixed list of key bytes, optionally with some of
// them already waiting (type-ahead), and records how the program asked.
class scripted_host final : public platform::host {
public:
    explicit scripted_host(std::vector<int> keys, std::size_t waiting_ahead = 0)
        : keys_(keys.begin(), keys.end()), waiting_ahead_(waiting_ahead)
    {
    }
    int next_key_byte() override;
    bool key_byte_waiting() override { return waiting_ahead_ > 0 && !keys_.empty(); }

    int reads = 0;
    // The page on show at each read in graphics mode (-1 in text mode).
    std::vector<int> shown_at_read;

private:
    std::deque<int> keys_;
    std::size_t waiting_ahead_;
};

// Attaches the host for the lifetime of the guard and resets the adapter.
struct attached {
    explicit attached(platform::host& h);
    ~attached();
    attached(const attached&) = delete;
    attached& operator=(const attached&) = delete;
};

} // namespace testing_support
