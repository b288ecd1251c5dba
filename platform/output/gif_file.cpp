// Animated GIF recordings: one image per screen shown, each lasting as long
// as that screen was on show, in the default 16-colour palette, looping.
//
// After the first screen, each image holds only the rectangle that changed
// since the screen before (the rest stays from the images before it), which
// keeps a walk small: mostly the viewport and the heading change. Each
// screen is encoded as it comes, into memory, and written after the time it
// was on show, which comes first in the file; equal screens in a row are
// one image. Transparency for the unchanged pixels inside the rectangle
// made the walk larger (it breaks the long runs of background), so the
// images are opaque. The file's palette holds the three colours the walk is
// drawn in (two bits); an image that holds any other colour carries a
// palette of its own.
#include "platform/output/gif_file.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"

#include "display/display.hpp"

#include "telvora_config.hpp"

#if TELVORA_HAVE_GIF

#include "platform/output/atomic_file.hpp"

#include "platform/output/gif_api.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Where giflib's output goes: the recording's file, or, while an image is
// encoded, the bytes kept for it until its time on show is known; with the
// first error kept for the message.
struct gif_sink {
    std::FILE* stream = nullptr;
    std::vector<GifByteType>* held = nullptr;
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
    if (sink->held != nullptr) {
        sink->held->insert(sink->held->end(), bytes, bytes + length);
        return length;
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
    void add_screen(const page_pixels& page) override
    {
        if (holding_) {
            const rectangle r = changed_part(page);
            if (r.empty()) {
                // The same screen again: it stays on show, and the time it
                // is given next adds to the held one's.
                return;
            }
            write_held();
            encode(page, r);
        } else {
            encode(page, {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
        }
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

    // The part of the page that differs from the screen encoded last;
    // empty when they are equal. Rows are compared eight pixels at a time.
    rectangle changed_part(const page_pixels& page) const
    {
        constexpr int WORDS = SCREEN_WIDTH / 8;
        static_assert(SCREEN_WIDTH % 8 == 0);
        int top = 0;
        while (top < SCREEN_HEIGHT && std::memcmp(page[top], written_[top], SCREEN_WIDTH) == 0) {
            ++top;
        }
        if (top == SCREEN_HEIGHT) {
            return {};
        }
        int bottom = SCREEN_HEIGHT;
        while (std::memcmp(page[bottom - 1], written_[bottom - 1], SCREEN_WIDTH) == 0) {
            --bottom;
        }
        std::uint64_t column_diff[WORDS] = {};
        for (int y = top; y < bottom; ++y) {
            for (int w = 0; w < WORDS; ++w) {
                column_diff[w] |= load8(&page[y][w * 8]) ^ load8(&written_[y][w * 8]);
            }
        }
        int first = 0;
        while (column_diff[first] == 0) {
            ++first;
        }
        int last = WORDS - 1;
        while (column_diff[last] == 0) {
            --last;
        }
        // The first pixel of a word is its lowest byte in memory order.
        return {first * 8 + byte_index_low(column_diff[first]), top, last * 8 + byte_index_high(column_diff[last]) + 1,
                bottom};
    }

    // The first and the last pixel (in memory order) of a word that differs.
    static int byte_index_low(std::uint64_t v)
    {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&v);
        int i = 0;
        while (b[i] == 0) {
            ++i;
        }
        return i;
    }
    static int byte_index_high(std::uint64_t v)
    {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&v);
        int i = 7;
        while (b[i] == 0) {
            --i;
        }
        return i;
    }

    // One row of the rectangle in the recording's indices; returns a bit
    // for each index that stands in it.
    static unsigned image_row(const page_pixels& page, const rectangle& r, int y, std::uint8_t* out)
    {
        const std::uint8_t* now = &page[y][r.x0];
        const int width = r.x1 - r.x0;
        unsigned seen = 0;
        for (int x = 0; x < width; ++x) {
            out[x] = index_of(now[x]);
            seen |= 1U << out[x];
        }
        return seen;
    }

    // Encodes the rectangle of the page into the held image and takes the
    // page as the screen encoded last. An image in the walk's three colours
    // only takes the global palette; any other gets a palette of its own,
    // the recording's sixteen colours as far as its highest index needs.
    void encode(const page_pixels& page, const rectangle& r)
    {
        const int width = (r.x1 - r.x0) * scale_x_;
        const int height = (r.y1 - r.y0) * scale_y_;
        std::uint8_t* out = image_.data();
        const auto line = static_cast<std::size_t>(width);
        unsigned seen = 0;
        for (int y = r.y0; y < r.y1; ++y) {
            if (scale_x_ == 1) {
                seen |= image_row(page, r, y, out);
            } else {
                seen |= image_row(page, r, y, row_);
                for (int x = 0; x < r.x1 - r.x0; ++x) {
                    std::memset(out + x * scale_x_, row_[x], static_cast<std::size_t>(scale_x_));
                }
            }
            out += line;
            for (int k = 1; k < scale_y_; ++k, out += line) {
                std::memcpy(out, out - line, line);
            }
        }
        const bool global = (seen >> GLOBAL_COLOURS) == 0;
        int bits = 2; // the least code size GIF has
        while ((seen >> (1U << bits)) != 0) {
            ++bits;
        }
        // giflib takes the code size from the palette the image is coded
        // with: two bits for the file's own.
        ColorMapObject* own = nullptr;
        if (!global) {
            GifColorType colours[16];
            for (int i = 0; i < 1 << bits; ++i) {
                colours[i] = colour_of(recording_colour[static_cast<std::size_t>(i)]);
            }
            own = GifMakeMapObject(1 << bits, colours);
            if (own == nullptr) {
                throw run_failure("cannot record " + quote_path(path_) + ": out of memory");
            }
        }
        held_image_.clear();
        sink_.held = &held_image_;
        const int described = EGifPutImageDesc(gif_, r.x0 * scale_x_, r.y0 * scale_y_, width, height, false, own);
        if (own != nullptr) {
            GifFreeMapObject(own); // giflib keeps its own copy
        }
        check(described);
        check(EGifPutLine(gif_, image_.data(), width * height));
        sink_.held = nullptr;
        if (own != nullptr && gif_->Image.ColorMap != nullptr) {
            // giflib drops (without freeing) its copy of an image's palette
            // when the next image has none, so it is let go of here, once the
            // image is written.
            GifFreeMapObject(gif_->Image.ColorMap);
            gif_->Image.ColorMap = nullptr;
        }
        for (int y = r.y0; y < r.y1; ++y) {
            std::memcpy(&written_[y][r.x0], &page[y][r.x0], static_cast<std::size_t>(r.x1 - r.x0));
        }
        held_centiseconds_ = 0;
        holding_ = true;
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
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
        write_to_sink(gif_, held_image_.data(), static_cast<int>(held_image_.size()));
        check(GIF_OK);
        holding_ = false;
    }

    // The global palette: the walk's three colours, and one more to make
    // up the two bits.
    static constexpr int GLOBAL_BITS = 2;
    static constexpr int GLOBAL_COLOURS = 3;

    static constexpr int MIN_DELAY = 2; // centiseconds

    atomic_file file_;
    std::string path_;
    int scale_x_;
    int scale_y_;
    gif_sink sink_;
    GifFileType* gif_ = nullptr;
    page_pixels written_{};               // the screen encoded last
    std::vector<GifByteType> held_image_; // its image, waiting for its time
    bool holding_ = false;
    int held_centiseconds_ = 0;
    std::vector<GifPixelType> image_;     // the image as giflib takes it
    std::uint8_t row_[SCREEN_WIDTH] = {}; // a row of it, before upscaling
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
