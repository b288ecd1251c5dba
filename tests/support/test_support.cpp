/*
 * Reads pixels back from the display adapter and feeds scripted keys to the code under test. The
 * adapter is shared state, so an attached guard comes before the drawing whose pixels are read.
 * Its host must outlive it, as only the address is handed over.
 */
#include "tests/support/test_support.hpp"

#include "platform/port/video.hpp"

namespace testing_support {

std::set<pixel> pixels_of(int page, int colour)
{
    std::set<pixel> out;
    const auto& a = platform::adapter();
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            if (a.pages[page][y][x] == colour) {
                out.insert({x, y});
            }
        }
    }
    return out;
}

std::set<pixel> lit_pixels(int page)
{
    std::set<pixel> out;
    const auto& a = platform::adapter();
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            if (a.pages[page][y][x] != 0) {
                out.insert({x, y});
            }
        }
    }
    return out;
}

int scripted_host::next_key_byte()
{
    ++reads;
    const auto& a = platform::adapter();
    shown_at_read.push_back(a.mode == platform::MODE_GRAPHICS_320X200 ? a.shown_page : -1);
    // reads and shown_at_read are updated first, so a read past the end of the script is recorded
    // too.
    if (keys_.empty()) {
        return -1;
    }
    const int key = keys_.front();
    keys_.pop_front();
    // With five keys and waiting_ahead 2, key_byte_waiting() is true until two keys have been
    // read, then false.
    if (waiting_ahead_ > 0) {
        --waiting_ahead_;
    }
    return key;
}

attached::attached(platform::host& h)
{
    platform::reset_adapter();
    platform::attach_host(&h);
}

attached::~attached() { platform::attach_host(nullptr); }

} // namespace testing_support
