// Animated GIF recordings: one image per screen shown, each lasting as long
// as that screen was on show, in the default 16-colour palette, looping.
//
// After the first screen, each image holds only the rectangle that changed
// since the screen before (the rest stays from the images before it), which
// keeps a walk small: mostly the viewport and the heading change. Each
// screen is encoded as it comes, into memory, and written after the time it
// was on show, which comes first in the file; equal screens in a row are
// one image. Inside the rectangle, the pixels the screen before already
// showed may be left transparent; making them all so breaks the long runs of
// background in most images, so each image is coded up to three ways and
// the smallest kept (see encode). The file's palette holds the three colours
// the walk is drawn in and the transparent index (two bits); an image that
// holds any other colour carries a palette of its own.
#include "platform/output/gif_file.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"

#include "display/display.hpp"

#include "telvora_config.hpp"

#if TELVORA_HAVE_GIF

#include "platform/output/atomic_file.hpp"

#include "platform/output/byte_runs.hpp"
#include "platform/output/gif_api.hpp"
#include "platform/output/gif_lzw.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Where giflib's output goes: the recording's file, with the first error
// kept for the message. (The images, which wait for their time on show,
// are put together by the writer and go out through it too.)
struct gif_sink {
    std::FILE* stream = nullptr;
    int error_number = 0;
    bool failed = false;
    bool discard = false;
};

int write_to_sink(GifFileType* gif, const GifByteType* bytes, int length)
{
    auto* sink = static_cast<gif_sink*>(gif->UserData);
    if (sink->discard || sink->failed) {
        return sink->discard ? length : 0;
    }
    if (length <= 0) {
        return 0;
    }
    errno = 0;
    const std::size_t n = std::fwrite(bytes, 1, static_cast<std::size_t>(length), sink->stream);
    if (n != static_cast<std::size_t>(length)) {
        sink->failed = true;
        sink->error_number = errno != 0 ? errno : EIO;
    }
    return static_cast<int>(n);
}

struct rectangle {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0; // exclusive
    int y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The recording's order of the sixteen default colours, the three the walk
// is drawn in first: the file's palette is its first four, an image's own
// palette as many as its highest index needs. recording_index[c] is where
// default colour c stands in it.
constexpr std::uint8_t palette_order[16] = {telvora::COLOUR_BACKGROUND, telvora::COLOUR_FRAME, telvora::COLOUR_WIRE};

constexpr std::array<std::uint8_t, 16> make_order()
{
    std::array<std::uint8_t, 16> order{};
    int n = 0;
    for (; n < 3; ++n) {
        order[static_cast<std::size_t>(n)] = palette_order[n];
    }
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (c != palette_order[0] && c != palette_order[1] && c != palette_order[2]) {
            order[static_cast<std::size_t>(n++)] = c;
        }
    }
    return order;
}

constexpr std::array<std::uint8_t, 16> recording_colour = make_order();

constexpr std::array<std::uint8_t, 16> make_index()
{
    std::array<std::uint8_t, 16> index{};
    for (std::uint8_t i = 0; i < 16; ++i) {
        index[recording_colour[i]] = i;
    }
    return index;
}

constexpr std::array<std::uint8_t, 16> recording_index = make_index();

std::uint8_t index_of(std::uint8_t colour) { return recording_index[colour & 15U]; }

std::uint64_t load8(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

// Sixteen pixels as one byte vector: a comparison of two gives 0xFF in each
// byte where it holds, else 0.
using bytes16 = std::uint8_t __attribute__((vector_size(16)));

bytes16 load16(const std::uint8_t* p)
{
    bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bytes16 splat16(std::uint64_t byte)
{
    bytes16 v;
    std::memset(&v, static_cast<int>(byte & 0xFF), sizeof v);
    return v;
}

// The first eight bytes of v and the last eight, as words read from memory.
std::uint64_t low_half(const bytes16& v)
{
    std::uint64_t w = 0;
    std::memcpy(&w, &v, 8);
    return w;
}

std::uint64_t high_half(const bytes16& v)
{
    std::uint64_t w = 0;
    std::memcpy(&w, reinterpret_cast<const std::uint8_t*>(&v) + 8, 8);
    return w;
}

class gif_file_writer final : public gif_writer {
public:
    gif_file_writer(const std::string& path, bool upscale)
        : file_(path), path_(path), scale_x_(upscale ? UPSCALE_X : 1), scale_y_(upscale ? UPSCALE_Y : 1)
    {
        sink_.stream = file_.stream();
        int error = 0;
        gif_ = EGifOpen(&sink_, write_to_sink, &error);
        if (gif_ == nullptr) {
            fail(error);
        }
        try {
            start();
        } catch (...) {
            sink_.discard = true;
            EGifCloseFile(gif_, nullptr);
            gif_ = nullptr;
            throw;
        }
        image_.resize(static_cast<std::size_t>(SCREEN_WIDTH * scale_x_) *
                      static_cast<std::size_t>(SCREEN_HEIGHT * scale_y_));
        through_.resize(image_.size());
        runs_.resize(image_.size());
        held_image_.reserve(SCREEN_WIDTH * SCREEN_HEIGHT);
    }

    ~gif_file_writer() override
    {
        if (gif_ != nullptr) {
            // Abandoned: nothing more reaches the file, which is removed.
            sink_.discard = true;
            EGifCloseFile(gif_, nullptr);
        }
    }

    gif_file_writer(const gif_file_writer&) = delete;
    gif_file_writer& operator=(const gif_file_writer&) = delete;

    // The screen is encoded at once, against the one before; its image waits
    // for its time on show, which comes before it in the file.
    void add_screen(const page_pixels& page, const dirty_rect& drawn) override
    {
        const rectangle now = on_screen(drawn);
        if (holding_) {
            const rectangle r = changed_part(page, now);
            if (r.empty()) {
                // The same screen again: it stays on show, and the time it
                // is given next adds to the held one's.
                return;
            }
            write_held();
            encode(page, r, false);
        } else {
            encode(page, {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}, true);
        }
        written_drawn_ = now;
    }

    // Viewers play a delay of 0 or 1 as a tenth of a second, so every
    // screen lasts at least MIN_DELAY.
    void set_last_duration(int centiseconds) override
    {
        held_centiseconds_ = std::min(held_centiseconds_ + std::clamp(centiseconds, MIN_DELAY, 65535), 65535);
    }

    void finish() override
    {
        if (holding_) {
            write_held();
        }
        GifFileType* gif = gif_;
        gif_ = nullptr;
        int error = 0;
        const int closed = EGifCloseFile(gif, &error);
        if (sink_.failed) {
            fail_errno("cannot write " + quote_path(path_), sink_.error_number);
        }
        if (closed != GIF_OK) {
            fail(error);
        }
        file_.commit();
    }

private:
    // The screen description in the default palette, and the loop.
    void start()
    {
        EGifSetGifVersion(gif_, true);
        GifColorType colours[1 << GLOBAL_BITS];
        for (int i = 0; i < 1 << GLOBAL_BITS; ++i) {
            colours[i] = colour_of(recording_colour[static_cast<std::size_t>(i)]);
        }
        ColorMapObject* map = GifMakeMapObject(1 << GLOBAL_BITS, colours);
        if (map == nullptr) {
            throw run_failure("cannot record " + quote_path(path_) + ": out of memory");
        }
        const int put = EGifPutScreenDesc(gif_, SCREEN_WIDTH * scale_x_, SCREEN_HEIGHT * scale_y_, 4, 0, map);
        GifFreeMapObject(map);
        check(put);
        // Loop for ever.
        static const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType loop[] = {1, 0, 0};
        check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif_, static_cast<int>(sizeof application), application));
        check(EGifPutExtensionBlock(gif_, static_cast<int>(sizeof loop), loop));
        check(EGifPutExtensionTrailer(gif_));
    }

    [[noreturn]] void fail(int error)
    {
        if (sink_.failed) {
            fail_errno("cannot write " + quote_path(path_), sink_.error_number);
        }
        const char* reason = GifErrorString(error);
        throw run_failure("cannot write " + quote_path(path_) + ": " +
                          (reason != nullptr ? reason : "GIF encoder failed"));
    }

    void check(int result)
    {
        if (result != GIF_OK || sink_.failed) {
            fail(gif_ != nullptr ? gif_->Error : 0);
        }
    }

    // The drawn part cut to the screen; empty ones all alike.
    static rectangle on_screen(const dirty_rect& d)
    {
        const rectangle r{std::max(d.x0, 0), std::max(d.y0, 0), std::min(d.x1, SCREEN_WIDTH),
                          std::min(d.y1, SCREEN_HEIGHT)};
        return r.empty() ? rectangle{} : r;
    }

    // The part of the page that differs from the screen encoded last;
    // empty when they are equal. Outside the part drawn on either of them,
    // both are background, so only that part is compared: row by row from
    // the top and from the bottom, then its columns eight pixels at a time.
    rectangle changed_part(const page_pixels& page, const rectangle& drawn) const
    {
        constexpr int WORDS = SCREEN_WIDTH / 8;
        static_assert(SCREEN_WIDTH % 8 == 0);
        rectangle area = drawn;
        if (area.empty()) {
            area = written_drawn_;
        } else if (!written_drawn_.empty()) {
            area = {std::min(area.x0, written_drawn_.x0), std::min(area.y0, written_drawn_.y0),
                    std::max(area.x1, written_drawn_.x1), std::max(area.y1, written_drawn_.y1)};
        }
        if (area.empty()) {
            return {};
        }
        const auto width = static_cast<std::size_t>(area.x1 - area.x0);
        const auto same_row = [&](int y) { return std::memcmp(&page[y][area.x0], &written_[y][area.x0], width) == 0; };
        int top = area.y0;
        while (top < area.y1 && same_row(top)) {
            ++top;
        }
        if (top == area.y1) {
            return {};
        }
        int bottom = area.y1;
        while (same_row(bottom - 1)) {
            --bottom;
        }
        // The words that hold the area's columns (outside it, both are 0).
        const int first_word = area.x0 / 8;
        const int end_word = (area.x1 + 7) / 8;
        std::uint64_t column_diff[WORDS] = {};
        for (int y = top; y < bottom; ++y) {
            for (int w = first_word; w < end_word; ++w) {
                column_diff[w] |= load8(&page[y][w * 8]) ^ load8(&written_[y][w * 8]);
            }
        }
        int first = first_word;
        while (column_diff[first] == 0) {
            ++first;
        }
        int last = end_word - 1;
        while (column_diff[last] == 0) {
            --last;
        }
        return {first * 8 + static_cast<int>(first_nonzero_byte(column_diff[first])), top,
                last * 8 + static_cast<int>(last_nonzero_byte(column_diff[last])) + 1, bottom};
    }

    // One row of the rectangle in the recording's indices, into out, and
    // into through the same with the pixels the screen before already
    // showed as the transparent index (when the image has one, else -1).
    // Returns a bit for each index that stands in the row.
    unsigned map_row(const page_pixels& page, const rectangle& r, int y, int transparent, std::uint8_t* out,
                     std::uint8_t* through) const
    {
        const std::uint8_t* now = &page[y][r.x0];
        const std::uint8_t* before = &written_[y][r.x0];
        const auto width = static_cast<std::size_t>(r.x1 - r.x0);
        if (const int seen = map_walk_colours(now, before, width, transparent, out, through); seen >= 0) {
            return static_cast<unsigned>(seen);
        }
        unsigned seen = 0;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t index = index_of(now[x]);
            out[x] = index;
            through[x] = transparent >= 0 && now[x] == before[x] ? static_cast<std::uint8_t>(transparent) : index;
            seen |= 1U << index;
        }
        return seen;
    }

    // map_row for a row in the walk's three colours only, which are
    // indices 0, 1 and 2, sixteen pixels at a time; -1 when the row holds any
    // other colour.
    static int map_walk_colours(const std::uint8_t* now, const std::uint8_t* before, std::size_t width, int transparent,
                                std::uint8_t* out, std::uint8_t* through)
    {
        static_assert(recording_index[palette_order[0]] == 0 && recording_index[palette_order[1]] == 1 &&
                      recording_index[palette_order[2]] == 2);
        std::uint64_t other = 0;
        std::uint64_t any[3] = {};
        // Sixteen pixels at a time, then the rest one by one.
        const bytes16 colour0 = splat16(palette_order[0]);
        const bytes16 colour1 = splat16(palette_order[1]);
        const bytes16 colour2 = splat16(palette_order[2]);
        const bytes16 bit0 = splat16(1);
        const bytes16 bit1 = splat16(2);
        const bytes16 see_through16 = splat16(transparent >= 0 ? static_cast<unsigned>(transparent) : 0U);
        const bytes16 keep_shown = splat16(transparent >= 0 ? 0xFF : 0);
        bytes16 other16{};
        bytes16 any16[3] = {};
        std::size_t x = 0;
        for (; x + 16 <= width; x += 16) {
            const bytes16 w = load16(now + x);
            const auto is0 = reinterpret_cast<bytes16>(w == colour0);
            const auto is1 = reinterpret_cast<bytes16>(w == colour1);
            const auto is2 = reinterpret_cast<bytes16>(w == colour2);
            other16 |= ~(is0 | is1 | is2);
            any16[0] |= is0;
            any16[1] |= is1;
            any16[2] |= is2;
            const bytes16 index = (is1 & bit0) | (is2 & bit1);
            const bytes16 shown = reinterpret_cast<bytes16>(w == load16(before + x)) & keep_shown;
            const bytes16 seen = (see_through16 & shown) | (index & ~shown);
            std::memcpy(out + x, &index, sizeof index);
            std::memcpy(through + x, &seen, sizeof seen);
        }
        const auto fold = [](const bytes16& v) { return low_half(v) | high_half(v); };
        other |= fold(other16);
        for (int k = 0; k < 3; ++k) {
            any[k] |= fold(any16[k]);
        }
        for (; x < width; ++x) {
            const std::uint8_t c = now[x];
            const std::uint64_t is0 = c == palette_order[0] ? 1 : 0;
            const std::uint64_t is1 = c == palette_order[1] ? 1 : 0;
            const std::uint64_t is2 = c == palette_order[2] ? 1 : 0;
            other |= (is0 | is1 | is2) ^ 1U;
            any[0] |= is0;
            any[1] |= is1;
            any[2] |= is2;
            out[x] = static_cast<std::uint8_t>(is1 | is2 << 1);
            through[x] = transparent >= 0 && c == before[x] ? static_cast<std::uint8_t>(transparent) : out[x];
        }
        if (other != 0) {
            return -1;
        }
        return (any[0] != 0 ? 1 : 0) | (any[1] != 0 ? 2 : 0) | (any[2] != 0 ? 4 : 0);
    }

    // The rectangle of the page as the image's indices (upscaled as the
    // recording is), and as seen through (map_row); returns the indices
    // that stand in it.
    unsigned map_rectangle(const page_pixels& page, const rectangle& r, int transparent)
    {
        const int width = (r.x1 - r.x0) * scale_x_;
        const auto line = static_cast<std::size_t>(width);
        std::uint8_t* out = image_.data();
        std::uint8_t* through = through_.data();
        unsigned seen = 0;
        for (int y = r.y0; y < r.y1; ++y) {
            if (scale_x_ == 1) {
                seen |= map_row(page, r, y, transparent, out, through);
            } else {
                seen |= map_row(page, r, y, transparent, row_, through_row_);
                for (int x = 0; x < r.x1 - r.x0; ++x) {
                    std::memset(out + x * scale_x_, row_[x], static_cast<std::size_t>(scale_x_));
                    std::memset(through + x * scale_x_, through_row_[x], static_cast<std::size_t>(scale_x_));
                }
            }
            out += line;
            through += line;
            for (int k = 1; k < scale_y_; ++k, out += line, through += line) {
                std::memcpy(out, out - line, line);
                std::memcpy(through, through - line, line);
            }
        }
        return seen;
    }

    // The image with only those stretches of already shown pixels (in the
    // order the pixels are coded) transparent that are long and hold more
    // than one colour: a stretch of one colour codes as well in its colour,
    // which it may share with the pixels beside it, and a short one is not
    // worth breaking the runs around it for. (16 pixels made the smallest
    // files of the benchmark's walk and of random walks.) Tells how many
    // pixels were already shown, and how many of them are in such stretches.
    static constexpr std::size_t MIN_MIXED_STRETCH = 16;
    struct stretches {
        std::size_t shown; // pixels already shown
        std::size_t mixed; // of them, in the long mixed stretches
    };
    stretches mark_mixed_stretches(std::size_t count)
    {
        const std::uint8_t* const index = image_.data();
        const std::uint8_t* const through = through_.data();
        std::uint8_t* const out = runs_.data();
        std::memcpy(out, index, count);
        stretches found{0, 0};
        for (std::size_t i = first_where(index, through, 0, count, true); i < count;) {
            const std::size_t end = first_where(index, through, i + 1, count, false);
            const bool mixed = end - i >= MIN_MIXED_STRETCH && same_bytes(index + i, end - i, index[i]) != end - i;
            if (mixed) {
                std::memcpy(out + i, through + i, end - i);
                found.mixed += end - i;
            }
            found.shown += end - i;
            i = first_where(index, through, end, count, true);
        }
        return found;
    }

    // The first pixel from `from` on that was already shown (through
    // differs from index there), or that was not; count if none. Sixteen
    // pixels at a time, then the rest one by one.
    static std::size_t first_where(const std::uint8_t* index, const std::uint8_t* through, std::size_t from,
                                   std::size_t count, bool shown)
    {
        std::size_t k = from;
        const bytes16 flip = splat16(shown ? 0xFF : 0);
        for (; k + 16 <= count; k += 16) {
            // 0xFF where the pixel is what is looked for.
            const bytes16 hits = reinterpret_cast<bytes16>(load16(index + k) == load16(through + k)) ^ flip;
            if (const std::uint64_t low = low_half(hits); low != 0) {
                return k + first_nonzero_byte(low);
            }
            if (const std::uint64_t high = high_half(hits); high != 0) {
                return k + 8 + first_nonzero_byte(high);
            }
        }
        while (k < count && (index[k] != through[k]) != shown) {
            ++k;
        }
        return k;
    }

    // Encodes the rectangle of the page into the held image and takes the
    // page as the screen encoded last. An image in the walk's three colours
    // only takes the global palette; any other gets a palette of its own,
    // the recording's sixteen colours as far as its highest index needs,
    // and a transparent index only where that palette has one to spare. The
    // first image has nothing before it to show through.
    void encode(const page_pixels& page, const rectangle& r, bool first)
    {
        const int width = (r.x1 - r.x0) * scale_x_;
        const int height = (r.y1 - r.y0) * scale_y_;
        int transparent = first ? -1 : GLOBAL_TRANSPARENT;
        const unsigned seen = map_rectangle(page, r, transparent);
        const bool global = (seen >> GLOBAL_COLOURS) == 0;
        int bits = 2; // the least code size GIF has
        while ((seen >> (1U << bits)) != 0) {
            ++bits;
        }
        if (!global) {
            if (!first) {
                // The highest index of the palette that stands nowhere in the
                // image, if there is one.
                transparent = -1;
                for (int i = (1 << bits) - 1; i >= 0 && transparent < 0; --i) {
                    if ((seen >> i & 1U) == 0) {
                        transparent = i;
                    }
                }
                map_rectangle(page, r, transparent);
            }
        }
        // The image coded as it is and, where it has a transparent index,
        // coded with the already shown pixels transparent, all of them or the
        // long stretches of them that hold more than one colour: the smallest
        // is kept (most often the first; the others where the screen before
        // shows through lines that stayed). A trial gives up once it is no
        // smaller, and is made only where it has been seen to win (in the
        // benchmark's walk and random walks, over a thousand images): the
        // stretches when a quarter of the pixels or more are in them, all the
        // shown pixels when 31 in 32 pixels or more were shown (below that
        // it seldom won, by a few bytes, and cost a coding in most images).
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::size_t size = lzw_->code(image_.data(), count, bits, coded_);
        bool see_through = false;
        const auto try_coding = [&](const std::uint8_t* pixels) {
            const std::size_t trial = lzw_->code(pixels, count, bits, trial_, size);
            if (trial < size) {
                coded_.swap(trial_);
                size = trial;
                see_through = true;
            }
        };
        if (transparent >= 0) {
            const stretches found = mark_mixed_stretches(count);
            if (found.mixed > 0 && found.mixed >= count / 4) {
                try_coding(runs_.data());
            }
            if (found.shown >= count - count / 32) {
                try_coding(through_.data());
            }
        }
        hold_image(r.x0 * scale_x_, r.y0 * scale_y_, width, height, global ? 0 : bits, bits, size);
        for (int y = r.y0; y < r.y1; ++y) {
            std::memcpy(&written_[y][r.x0], &page[y][r.x0], static_cast<std::size_t>(r.x1 - r.x0));
        }
        held_transparent_ = see_through ? transparent : NO_TRANSPARENT_COLOR;
        held_centiseconds_ = 0;
        holding_ = true;
    }

    // The image as it goes into the file once its time on show is known:
    // its descriptor, with a palette of its own of 1 << own_bits colours
    // when own_bits is not 0, then the code size and the coded data in its
    // blocks, and the empty block that ends them.
    void hold_image(int left, int top, int width, int height, int own_bits, int code_bits, std::size_t size)
    {
        held_image_.clear();
        const auto put = [this](unsigned byte) { held_image_.push_back(static_cast<GifByteType>(byte & 0xFF)); };
        const auto put_word = [&put](int value) {
            put(static_cast<unsigned>(value));
            put(static_cast<unsigned>(value) >> 8);
        };
        put(0x2C); // an image follows
        put_word(left);
        put_word(top);
        put_word(width);
        put_word(height);
        // Not interlaced; a palette of its own, of 2 ^ (n + 1) colours, flagged
        // in the top bit, n in the low three.
        put(own_bits != 0 ? 0x80U | static_cast<unsigned>(own_bits - 1) : 0U);
        for (int i = 0; i < (own_bits != 0 ? 1 << own_bits : 0); ++i) {
            const GifColorType c = colour_of(recording_colour[static_cast<std::size_t>(i)]);
            put(c.Red);
            put(c.Green);
            put(c.Blue);
        }
        put(static_cast<unsigned>(code_bits));
        held_image_.insert(held_image_.end(), coded_.begin(), coded_.begin() + static_cast<std::ptrdiff_t>(size));
        put(0);
    }

    static GifColorType colour_of(std::uint8_t colour)
    {
        const std::uint32_t rgb = default_palette[colour];
        return {static_cast<GifByteType>(rgb >> 16 & 0xFF), static_cast<GifByteType>(rgb >> 8 & 0xFF),
                static_cast<GifByteType>(rgb & 0xFF)};
    }

    // The held image, after its time on show.
    void write_held()
    {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = std::max(held_centiseconds_, MIN_DELAY);
        control.TransparentColor = held_transparent_;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
        write_to_sink(gif_, held_image_.data(), static_cast<int>(held_image_.size()));
        check(GIF_OK);
        holding_ = false;
    }

    // The global palette: the walk's three colours, and the transparent
    // index to make up the two bits.
    static constexpr int GLOBAL_BITS = 2;
    static constexpr int GLOBAL_COLOURS = 3;
    static constexpr int GLOBAL_TRANSPARENT = 3;

    static constexpr int MIN_DELAY = 2; // centiseconds

    atomic_file file_;
    std::string path_;
    int scale_x_;
    int scale_y_;
    gif_sink sink_;
    GifFileType* gif_ = nullptr;
    page_pixels written_{};               // the screen encoded last
    rectangle written_drawn_;             // outside it, that screen is background
    std::vector<GifByteType> held_image_; // its image, waiting for its time
    bool holding_ = false;
    int held_centiseconds_ = 0;
    int held_transparent_ = NO_TRANSPARENT_COLOR;
    std::unique_ptr<lzw_coder> lzw_ = std::make_unique<lzw_coder>(); // (its tables take 256 KiB)
    std::vector<std::uint8_t> image_;                                // the image's indices
    std::vector<std::uint8_t> through_;                              // with the shown pixels transparent
    std::vector<std::uint8_t> runs_;                                 // with the mixed stretches of them so
    std::uint8_t row_[SCREEN_WIDTH] = {};                            // a row of image_, before upscaling
    std::uint8_t through_row_[SCREEN_WIDTH] = {};                    // and of through_
    std::vector<std::uint8_t> coded_;                                // the image coded the smallest way yet
    std::vector<std::uint8_t> trial_;                                // and coded another way
};

} // namespace

bool gif_supported() { return true; }

std::unique_ptr<gif_writer> open_gif(const std::string& path, bool upscale)
{
    if (std::string why; !load_gif(why)) {
        throw run_failure("cannot record " + quote_path(path) + ": " + why);
    }
    return std::make_unique<gif_file_writer>(path, upscale);
}

} // namespace platform

#else

namespace platform {

bool gif_supported() { return false; }

std::unique_ptr<gif_writer> open_gif(const std::string& path, bool)
{
    throw run_failure("cannot record " + quote_path(path) +
                      ": this build has no GIF support (install giflib with apt-get install libgif-dev, then rebuild)");
}

} // namespace platform

#endif
