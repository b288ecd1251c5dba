// The whole program on an arbitrary key stream: title screen, walk, credits
// and the final key, with no screen and no files written.
//
// Input: the first byte holds options (bit 0: every key is typed ahead, so
// the exit sequence's drain finds them all waiting), the rest are the key
// bytes. Each time the program asks for a byte, what it must be showing is
// checked: the mode, the page on show, the viewport frame, and wireframe
// pixels only inside the viewport. At the end the exit status must be the
// one the key stream calls for.
#include "driver/demo.hpp"
#include "fuzz_check.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/host.hpp"
#include "platform/port/video.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using platform::video_adapter;

constexpr int FRAME_COLOUR = 4;
constexpr int WIRE_COLOUR = 10;
constexpr int VIEW_W = 128;
constexpr int VIEW_H = 64;
// The heading digits end at row 104 and column 107; nothing is drawn below
// or right of them and the frame.
constexpr int DRAWN_ROWS = 105;
constexpr int DRAWN_COLUMNS = VIEW_W + 1;

const char* const credit_lines[] = {"Programmed by", "Tobin 'Halcyonex'", "Pruss.", "e-mail: halcyonex@example.org"};

enum class stage { title, title_extended, walk, credits, credits_extended, done };

FUZZ_ORACLE void check_frame_lines(const video_adapter& a, int page)
{
    for (int x = 0; x <= VIEW_W; ++x) {
        FUZZ_CHECK(a.pages[page][VIEW_H][x] == FRAME_COLOUR);
    }
    for (int y = 0; y < VIEW_H; ++y) {
        FUZZ_CHECK(a.pages[page][y][VIEW_W] == FRAME_COLOUR);
    }
}

// A walk frame: the frame lines, wireframe pixels only inside the viewport,
// nothing at all outside the frame and the heading.
FUZZ_ORACLE void check_walk_frame(const video_adapter& a, int page)
{
    check_frame_lines(a, page);
    // Nothing was written beyond the drawn rows, nor beyond the tile that
    // holds the last drawn column; within that tile, the columns right of
    // it are blank.
    const platform::dirty_rect r = platform::written_bounds(a, page);
    constexpr int tiled_columns =
        (DRAWN_COLUMNS + platform::TILE_WIDTH - 1) / platform::TILE_WIDTH * platform::TILE_WIDTH;
    FUZZ_CHECK(r.x0 >= r.x1 || (r.x1 <= tiled_columns && r.y1 <= DRAWN_ROWS));
    for (int y = 0; y < DRAWN_ROWS; ++y) {
        for (int x = DRAWN_COLUMNS; x < tiled_columns; ++x) {
            FUZZ_CHECK(a.pages[page][y][x] == 0);
        }
    }
    for (int y = 0; y < VIEW_H; ++y) {
        for (int x = 0; x < VIEW_W; ++x) {
            const int c = a.pages[page][y][x];
            FUZZ_CHECK(c == 0 || c == WIRE_COLOUR);
        }
    }
    for (int y = VIEW_H + 1; y < DRAWN_ROWS; ++y) {
        for (int x = 0; x < DRAWN_COLUMNS; ++x) {
            FUZZ_CHECK(a.pages[page][y][x] != WIRE_COLOUR);
        }
    }
}

FUZZ_ORACLE void check_credits_shown(const video_adapter& a)
{
    for (int row = 0; row < 4; ++row) {
        const std::size_t n = std::strlen(credit_lines[row]);
        FUZZ_CHECK(std::memcmp(a.text[row], credit_lines[row], n) == 0);
        for (std::size_t col = n; col < platform::TEXT_COLUMNS; ++col) {
            FUZZ_CHECK(a.text[row][col] == ' ');
        }
    }
    FUZZ_CHECK(a.cursor_row == 4 && a.cursor_column == 0);
}

class fuzz_host final : public platform::host {
public:
    fuzz_host(const std::uint8_t* keys, std::size_t size, bool typed_ahead)
        : keys_(keys), size_(size), typed_ahead_(typed_ahead)
    {
    }

    int next_key_byte() override
    {
        check_screen();
        if (position_ == size_) {
            input_ended();
            return -1;
        }
        const std::uint8_t key = keys_[position_++];
        key_read(key);
        return key;
    }

    bool key_byte_waiting() override { return typed_ahead_ && position_ < size_; }

    // The run is over: the program must have stopped where the keys say.
    FUZZ_ORACLE void check_end(int status) const
    {
        FUZZ_CHECK(stage_ == stage::done);
        FUZZ_CHECK(status == expected_status_);
        const video_adapter& a = platform::adapter();
        FUZZ_CHECK(a.mode == platform::MODE_TEXT_80X25);
        check_credits_shown(a);
    }

private:
    FUZZ_ORACLE void check_screen() const
    {
        const video_adapter& a = platform::adapter();
        switch (stage_) {
        case stage::title:
        case stage::title_extended:
            FUZZ_CHECK(a.mode == platform::MODE_GRAPHICS_320X200);
            FUZZ_CHECK(a.shown_page == 0);
            check_frame_lines(a, 0);
            break;
        case stage::walk:
            // The first frame is shown on page 1, then they alternate.
            FUZZ_CHECK(a.mode == platform::MODE_GRAPHICS_320X200);
            FUZZ_CHECK(a.shown_page == (frames_ % 2 == 0 ? 1 : 0));
            check_walk_frame(a, a.shown_page);
            break;
        case stage::credits:
        case stage::credits_extended:
            FUZZ_CHECK(a.mode == platform::MODE_TEXT_80X25);
            // Keys typed ahead are drained before the credits are printed.
            if (!(typed_ahead_ && position_ < size_)) {
                check_credits_shown(a);
            }
            break;
        case stage::done:
            FUZZ_CHECK(stage_ != stage::done); // a key read after the final one
            break;
        }
    }

    void key_read(std::uint8_t key)
    {
        switch (stage_) {
        case stage::title: stage_ = key == 0 ? stage::title_extended : stage::walk; break;
        case stage::title_extended: stage_ = stage::walk; break;
        case stage::walk:
            ++frames_;
            if (key == 'e') {
                stage_ = stage::credits;
            }
            break;
        case stage::credits:
            if (typed_ahead_) {
                break; // read by the drain and dropped
            }
            if (key == 0) {
                stage_ = stage::credits_extended;
            } else {
                stage_ = stage::done;
                expected_status_ = key;
            }
            break;
        case stage::credits_extended:
            stage_ = stage::done;
            expected_status_ = key;
            break;
        case stage::done: break;
        }
    }

    void input_ended()
    {
        switch (stage_) {
        case stage::title:
        case stage::title_extended:
        case stage::walk: stage_ = stage::credits; break;
        case stage::credits:
        case stage::credits_extended:
            stage_ = stage::done;
            expected_status_ = 0;
            break;
        case stage::done: break;
        }
    }

    const std::uint8_t* keys_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool typed_ahead_;
    stage stage_ = stage::title;
    unsigned frames_ = 0;
    int expected_status_ = -1;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The credits go to standard output; nobody needs them here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror("/dev/null");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool typed_ahead = (data[0] & 1U) != 0;
    fuzz_host host(data + 1, size - 1, typed_ahead);
    platform::reset_adapter();
    platform::attach_host(&host);
    const int status = telvora::demo_main();
    platform::attach_host(nullptr);
    host.check_end(status);
    return 0;
}
