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
    void encode(const std::uint8_t*, int, int, const std::uint32_t*, std::string&) {}
};
#endif

namespace {

// Cursor to the cell at row and column (0-based): every terminal that shows
// pixels follows the ANSI conventions.
void move_to(int row, int column, std::string& out)
{
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(column + 1);
    out += 'H';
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
    // A sixel update draws only what changed, in parts of whole cells.
    sixel_rect parts[MOST_CHANGED_RECTS] = {{0, 0, w, h}};
    int part_count = 1;
    if (!start_needed_) {
        if (shown_.size() == size && std::memcmp(shown_.data(), scaled_.data(), size) == 0) {
            return;
        }
        if (mode_ == graphics_mode::sixel) {
            part_count = changed_cell_rects(shown_.data(), scaled_.data(), w, h, cell_.width, cell_.height, parts);
        }
    }
    out += SYNC_BEGIN;
    if (start_needed_) {
        out += take_away();
        out += clear_;
    }
    if (mode_ == graphics_mode::sixel) {
        const std::uint8_t* shown = start_needed_ ? nullptr : shown_.data();
        for (int i = 0; i < part_count; ++i) {
            const sixel_rect& r = parts[i];
            move_to(r.y0 / cell_.height, fit_.first_column + r.x0 / cell_.width, out);
            encode_sixel(scaled_.data(), w, r, default_palette, out, shown);
        }
    } else if (kitty_) {
        // The same image id again: the terminal replaces the picture whole.
        // At its own size it covers fit_.columns x fit_.rows cells.
        move_to(0, fit_.first_column, out);
        kitty_->encode(scaled_.data(), w, h, default_palette, out);
    }
    out += SYNC_END;
    shown_.assign(scaled_.begin(), scaled_.end());
    start_needed_ = false;
}

} // namespace platform
