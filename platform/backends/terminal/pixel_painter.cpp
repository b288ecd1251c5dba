#include "platform/backends/terminal/pixel_painter.hpp"

#include "telvora_config.hpp"

#include "platform/backends/terminal/cell_painter.hpp"
#include "platform/backends/terminal/sixel_encoder.hpp"
#include "platform/hosted/adapter.hpp"

#if TELVORA_HAVE_ZLIB
#include "platform/backends/terminal/kitty_encoder.hpp"
#endif

#include <algorithm>
#include <cstring>

namespace platform {

#if !TELVORA_HAVE_ZLIB
// Never made without zlib; declared so that the unique_ptr can be destroyed.
class kitty_encoder {
public:
    void encode(const std::uint8_t*, int, int, int, int, const std::uint32_t*, std::string&) {}
};
#endif

namespace {

// Cursor to the top-left cell of row (0-based): every terminal that shows
// pixels follows the ANSI conventions.
void move_to_row(int row, std::string& out)
{
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ";1H";
}

} // namespace

bool pixel_mode_available(graphics_mode mode)
{
    return mode == graphics_mode::sixel || (mode == graphics_mode::kitty && TELVORA_HAVE_ZLIB);
}

pixel_painter::pixel_painter(graphics_mode mode, const graphics_replies& replies, std::string clear)
    : mode_(mode), replies_(replies), clear_(std::move(clear))
{
#if TELVORA_HAVE_ZLIB
    if (mode_ == graphics_mode::kitty) {
        kitty_ = std::make_unique<kitty_encoder>();
    }
#endif
}

pixel_painter::~pixel_painter() = default;

void pixel_painter::resize(int rows, int columns, int x_pixels, int y_pixels)
{
    cell_ = find_cell_size(columns, rows, x_pixels, y_pixels, replies_);
    // The last line stays free: a sixel picture that reaches it scrolls the
    // screen, and the kitty picture keeps to the same size.
    fit_ = fit_picture(columns, rows, cell_, true);
    forget();
}

void pixel_painter::forget() { start_needed_ = true; }

const char* pixel_painter::take_away() const
{
#if TELVORA_HAVE_ZLIB
    if (mode_ == graphics_mode::kitty) {
        return KITTY_DELETE_PICTURE;
    }
#endif
    return "";
}

void pixel_painter::paint(const page_pixels& page, std::string& out)
{
    if (fit_.too_small) {
        return;
    }
    const int w = fit_.width;
    const int h = fit_.height;
    scale_page(page, w, h, scaled_);
    const std::size_t size = scaled_.size();
    cell_row_span rows{0, fit_.rows};
    if (!start_needed_) {
        if (shown_.size() == size && std::memcmp(shown_.data(), scaled_.data(), size) == 0) {
            return;
        }
        if (mode_ == graphics_mode::sixel) {
            rows = changed_cell_rows(shown_.data(), scaled_.data(), w, h, cell_.height);
        }
    }
    out += SYNC_BEGIN;
    if (start_needed_) {
        out += take_away();
        out += clear_;
    }
    if (mode_ == graphics_mode::sixel) {
        move_to_row(rows.first, out);
        encode_sixel(scaled_.data(), w, sixel_rect{0, rows.first * cell_.height, w, std::min(rows.end * cell_.height, h)},
                     default_palette, out);
    } else if (kitty_) {
        // The same image id again: the terminal replaces the picture whole.
        move_to_row(0, out);
        kitty_->encode(scaled_.data(), w, h, fit_.columns, fit_.rows, default_palette, out);
    }
    out += SYNC_END;
    shown_.assign(scaled_.begin(), scaled_.end());
    start_needed_ = false;
}

} // namespace platform
