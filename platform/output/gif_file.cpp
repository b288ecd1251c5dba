// Animated GIF recordings: one image per screen shown, each lasting as long
// as that screen was on show, in the default 16-colour palette, looping.
//
// After the first screen, each image holds only the rectangle that changed
// since the screen before (the rest stays from the images before it), which
// keeps a walk small: mostly the viewport and the heading change.
#include "platform/output/gif_file.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"

#include "telvora_config.hpp"

#if TELVORA_HAVE_GIF

#include "platform/output/atomic_file.hpp"

#include "platform/output/gif_api.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Where giflib's output goes: the recording's file, with the first error
// kept for the message.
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
    errno = 0;
    const std::size_t n = length > 0 ? std::fwrite(bytes, 1, static_cast<std::size_t>(length), sink->stream) : 0;
    if (n != static_cast<std::size_t>(std::max(length, 0))) {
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
};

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
        row_.resize(static_cast<std::size_t>(SCREEN_WIDTH * scale_x_));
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

    void add_screen(const page_pixels& page) override
    {
        if (holding_) {
            if (std::memcmp(held_, page, sizeof held_) == 0) {
                // The same screen again: it stays on show, and the time it
                // is given next adds to the held one's.
                return;
            }
            write_held();
        }
        std::memcpy(held_, page, sizeof held_);
        held_centiseconds_ = 0;
        holding_ = true;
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
        GifColorType colours[16];
        for (int i = 0; i < 16; ++i) {
            colours[i].Red = static_cast<GifByteType>(default_palette[i] >> 16 & 0xFF);
            colours[i].Green = static_cast<GifByteType>(default_palette[i] >> 8 & 0xFF);
            colours[i].Blue = static_cast<GifByteType>(default_palette[i] & 0xFF);
        }
        ColorMapObject* map = GifMakeMapObject(16, colours);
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

    // The part of the held screen that differs from the last one written;
    // the whole screen for the first. Never empty: an unchanged screen (only
    // after a mode change, since equal screens in a row fold into one) is
    // one unchanged pixel. Rows are compared eight pixels at a time.
    rectangle changed_part() const
    {
        if (!written_any_) {
            return {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
        }
        constexpr int WORDS = SCREEN_WIDTH / 8;
        static_assert(SCREEN_WIDTH % 8 == 0);
        rectangle r{SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0};
        std::uint64_t column_diff[WORDS] = {};
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            std::uint64_t any = 0;
            for (int w = 0; w < WORDS; ++w) {
                std::uint64_t a = 0;
                std::uint64_t b = 0;
                std::memcpy(&a, &held_[y][w * 8], 8);
                std::memcpy(&b, &written_[y][w * 8], 8);
                column_diff[w] |= a ^ b;
                any |= a ^ b;
            }
            if (any != 0) {
                r.y0 = std::min(r.y0, y);
                r.y1 = y + 1;
            }
        }
        if (r.y0 >= r.y1) {
            return {0, 0, 1, 1};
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
        r.x0 = first * 8 + byte_index_low(column_diff[first]);
        r.x1 = last * 8 + byte_index_high(column_diff[last]) + 1;
        return r;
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

        const rectangle r = changed_part();
        const int width = (r.x1 - r.x0) * scale_x_;
        check(
            EGifPutImageDesc(gif_, r.x0 * scale_x_, r.y0 * scale_y_, width, (r.y1 - r.y0) * scale_y_, false, nullptr));
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x) {
                const auto at = static_cast<std::size_t>((x - r.x0) * scale_x_);
                std::fill_n(row_.begin() + static_cast<std::ptrdiff_t>(at), scale_x_, held_[y][x]);
            }
            for (int k = 0; k < scale_y_; ++k) {
                check(EGifPutLine(gif_, row_.data(), width));
            }
        }
        std::memcpy(written_, held_, sizeof written_);
        written_any_ = true;
        holding_ = false;
    }

    static constexpr int MIN_DELAY = 2; // centiseconds

    atomic_file file_;
    std::string path_;
    int scale_x_;
    int scale_y_;
    gif_sink sink_;
    GifFileType* gif_ = nullptr;
    page_pixels held_{};
    page_pixels written_{};
    bool holding_ = false;
    bool written_any_ = false;
    int held_centiseconds_ = 0;
    std::vector<GifPixelType> row_;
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
