// Recordings as a GIF decoder sees them: the screens shown, in order, in the
// default palette, each lasting as long as it was on show, looping; and no
// file at all when the recording cannot be written.
#include "tests/support/png_reader.hpp"
#include "tests/support/process.hpp"

#include "display/display.hpp"
#include "driver/demo.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/host.hpp"
#include "platform/output/gif_file.hpp"
#include "platform/output/recorder.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace testing_support;

struct decoded_gif {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> palette; // the file's, in its order
    std::vector<int> own_palettes;      // each image's palette size, 0 for the file's
    int see_through = 0;                // images with a transparent index
    bool loops = false;
    std::vector<int> delays;                        // centiseconds
    std::vector<std::vector<std::uint8_t>> screens; // whole screens, after each image
};

decoded_gif decode(const std::string& path)
{
    decoded_gif d;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        ADD_FAILURE() << path << ": " << GifErrorString(error);
        return d;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << path << ": " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return d;
    }
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    if (gif->SColorMap != nullptr) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            d.palette.push_back(static_cast<std::uint32_t>(c.Red) << 16 | static_cast<std::uint32_t>(c.Green) << 8 |
                                c.Blue);
        }
    }
    // Each pixel as its colour, which the image's palette or the file's gives.
    std::vector<std::uint32_t> canvas(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height), 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int k = 0; k + 1 < image.ExtensionBlockCount; ++k) {
            const ExtensionBlock& b = image.ExtensionBlocks[k];
            const ExtensionBlock& next = image.ExtensionBlocks[k + 1];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 && next.Bytes[0] == 1 &&
                next.Bytes[1] == 0 && next.Bytes[2] == 0) {
                d.loops = true;
            }
        }
        GraphicsControlBlock control{};
        d.delays.push_back(DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK ? control.DelayTime : -1);
        d.see_through += control.TransparentColor != NO_TRANSPARENT_COLOR ? 1 : 0;
        const GifImageDesc& at = image.ImageDesc;
        const ColorMapObject* map = at.ColorMap != nullptr ? at.ColorMap : gif->SColorMap;
        d.own_palettes.push_back(at.ColorMap != nullptr ? at.ColorMap->ColorCount : 0);
        EXPECT_TRUE(at.Left >= 0 && at.Top >= 0 && at.Left + at.Width <= d.width && at.Top + at.Height <= d.height);
        EXPECT_TRUE(control.DisposalMode == DISPOSE_DO_NOT || control.DisposalMode == DISPOSAL_UNSPECIFIED);
        for (int y = 0; y < at.Height; ++y) {
            for (int x = 0; x < at.Width; ++x) {
                const GifByteType v = image.RasterBits[static_cast<std::size_t>(y * at.Width + x)];
                if (v != control.TransparentColor) {
                    EXPECT_LT(v, map->ColorCount) << "image " << i;
                    const GifColorType& c = map->Colors[v < map->ColorCount ? v : 0];
                    canvas[static_cast<std::size_t>((at.Top + y) * d.width + at.Left + x)] =
                        static_cast<std::uint32_t>(c.Red) << 16 | static_cast<std::uint32_t>(c.Green) << 8 | c.Blue;
                }
            }
        }
        // As the default palette's indices, to compare with the frames.
        std::vector<std::uint8_t> screen(canvas.size(), 0xFF);
        for (std::size_t k = 0; k < canvas.size(); ++k) {
            const auto* c =
                std::find(std::begin(platform::default_palette), std::end(platform::default_palette), canvas[k]);
            screen[k] = static_cast<std::uint8_t>(c - std::begin(platform::default_palette));
        }
        d.screens.push_back(std::move(screen));
    }
    DGifCloseFile(gif, &error);
    return d;
}

struct recording_case {
    const char* name;
    bool upscale;
    int delay_ms;
};

void PrintTo(const recording_case& c, std::ostream* out) { *out << c.name; }

class GifRecordingTest : public ::testing::TestWithParam<recording_case> {};

TEST_P(GifRecordingTest, HoldsEveryScreenShownWithItsTime)
{
    const recording_case& c = GetParam();
    temp_dir dir;
    const std::string keys = "iiuo\\eex";
    launch how;
    how.argv = {telvora_binary(), "--keys",       keys,
                "--frames",       dir / "frames", "--record",
                dir / "walk.gif", "--delay",      std::to_string(c.delay_ms)};
    if (c.upscale) {
        how.argv.push_back("--upscale");
    }
    const result r = run(how);
    ASSERT_EQ(r.status, 'x') << r.err;

    const decoded_gif gif = decode(dir / "walk.gif");
    const int sx = c.upscale ? 5 : 1;
    const int sy = c.upscale ? 6 : 1;
    EXPECT_EQ(gif.width, 320 * sx);
    EXPECT_EQ(gif.height, 200 * sy);
    // The file's palette holds the walk's three colours (and one more);
    // its images need no palette of their own.
    ASSERT_EQ(gif.palette.size(), 4U);
    for (const int colour : {telvora::COLOUR_BACKGROUND, telvora::COLOUR_FRAME, telvora::COLOUR_WIRE}) {
        EXPECT_NE(std::find(gif.palette.begin(), gif.palette.end(), platform::default_palette[colour]),
                  gif.palette.end())
            << "colour " << colour;
    }
    EXPECT_EQ(gif.own_palettes, std::vector<int>(gif.own_palettes.size(), 0));
    EXPECT_TRUE(gif.loops);
    // The title and one frame per key up to "e", read back from the frames;
    // "\\" changes nothing, so its screen folds into the one before, which
    // lasts twice as long. No screen lasts less than 2 centiseconds.
    std::vector<testing_support::indexed_png> frames;
    for (int i = 0; i < 6; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%09d.png", i);
        frames.push_back(testing_support::read_png(dir / "frames" + name));
        ASSERT_EQ(frames.back().width, 320 * sx);
    }
    const int each = std::max(c.delay_ms / 10, 2);
    ASSERT_EQ(gif.screens.size(), 5U);
    EXPECT_EQ(gif.delays, (std::vector<int>{each, each, each, each, 2 * each}));
    for (std::size_t i = 0; i < gif.screens.size(); ++i) {
        for (const std::size_t f : {i, i == 4 ? std::size_t{5} : i}) {
            int bad = 0;
            for (int y = 0; y < gif.height; ++y) {
                for (int x = 0; x < gif.width; ++x) {
                    bad += gif.screens[i][static_cast<std::size_t>(y * gif.width + x)] != frames[f].at(x, y) ? 1 : 0;
                }
            }
            EXPECT_EQ(bad, 0) << "screen " << i << " differs from frame " << f;
        }
    }
    EXPECT_EQ(list_dir(dir.path()).size(), 2U) << "only the frames and the recording are left";
}

INSTANTIATE_TEST_SUITE_P(Sizes, GifRecordingTest,
                         ::testing::Values(recording_case{"plain_100ms", false, 100},
                                           recording_case{"upscaled_30ms", true, 30},
                                           recording_case{"plain_10ms_raised_to_20", false, 10},
                                           recording_case{"plain_no_delay", false, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// Rising and sinking leave the upright lines where they were: images whose
// unchanged pixels code smaller left transparent are coded so, and every
// screen still decodes to its frame, plain and upscaled.
TEST(GifRecording, ScreensLeftToShowThroughDecodeToTheirFrames)
{
    for (const bool upscale : {false, true}) {
        temp_dir dir;
        launch how;
        how.argv = {telvora_binary(), "--keys", " kkqqaae ", "--frames", dir / "frames", "--record", dir / "up.gif"};
        if (upscale) {
            how.argv.push_back("--upscale");
        }
        ASSERT_EQ(run(how).status, ' ');
        const decoded_gif gif = decode(dir / "up.gif");
        EXPECT_GT(gif.see_through, 0) << "upscale " << upscale;
        ASSERT_EQ(gif.screens.size(), 8U);
        for (std::size_t i = 0; i < gif.screens.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/%09zu.png", i);
            const testing_support::indexed_png frame = testing_support::read_png(dir / "frames" + name);
            ASSERT_EQ(frame.width, gif.width);
            int bad = 0;
            for (int y = 0; y < gif.height; ++y) {
                for (int x = 0; x < gif.width; ++x) {
                    bad += gif.screens[i][static_cast<std::size_t>(y * gif.width + x)] != frame.at(x, y) ? 1 : 0;
                }
            }
            EXPECT_EQ(bad, 0) << "screen " << i << ", upscale " << upscale;
        }
    }
}

TEST(GifRecording, AnUnchangedScreenLengthensTheOneBefore)
{
    // "c" does nothing: the frames after it equal the one after "i", which
    // stays on show for all three.
    temp_dir dir;
    launch how;
    how.argv = {telvora_binary(), "--keys", "icce ", "--record", dir / "still.gif", "--delay", "50"};
    ASSERT_EQ(run(how).status, ' ');
    const decoded_gif gif = decode(dir / "still.gif");
    ASSERT_EQ(gif.screens.size(), 2U);
    EXPECT_NE(gif.screens[0], gif.screens[1]);
    EXPECT_EQ(gif.delays, (std::vector<int>{5, 15}));
}

constexpr platform::dirty_rect whole_screen{0, 0, 320, 200};

// The screens, each given with the part outside which it is background, as
// a recording at 7 centiseconds each (upscaled or not); what a decoder
// makes of it.
decoded_gif record_screens(const std::string& path, const std::vector<std::vector<std::uint8_t>>& screens,
                           const std::vector<platform::dirty_rect>& drawn, bool upscale = false)
{
    std::unique_ptr<platform::gif_writer> gif = platform::open_gif(path, upscale);
    for (std::size_t i = 0; i < screens.size(); ++i) {
        gif->add_screen(*reinterpret_cast<const platform::page_pixels*>(screens[i].data()), drawn[i]);
        gif->set_last_duration(7);
    }
    gif->finish();
    return decode(path);
}

TEST(GifRecording, OnlyTheDrawnPartsAreComparedYetEveryScreenDecodesToItself)
{
    // Each screen comes with the part it was drawn in, as the adapter
    // bounds it; outside both that part and the screen before's, the two
    // are background. A screen drawn nowhere after one with lines must
    // still blank them, and moving lines must be found wherever they were.
    using screen = std::vector<std::uint8_t>;
    const auto with_line = [](int y, int x0, int x1) {
        screen s(320 * 200, 0);
        for (int x = x0; x < x1; ++x) {
            s[static_cast<std::size_t>(y * 320 + x)] = telvora::COLOUR_WIRE;
        }
        return s;
    };
    const screen blank(320 * 200, 0);
    const std::vector<screen> screens = {
        with_line(10, 20, 40),    blank,                    // drawn, then drawn nowhere
        with_line(150, 250, 300), with_line(150, 250, 300), // far down, then the same again
        with_line(30, 0, 5),      blank,
    };
    const std::vector<platform::dirty_rect> drawn = {
        {0, 10, 64, 11}, {320, 200, 0, 0}, {224, 150, 320, 151}, {0, 0, 320, 200}, {0, 30, 32, 31}, {0, 0, 0, 0},
    };
    temp_dir dir;
    const decoded_gif d = record_screens(dir / "drawn.gif", screens, drawn);
    // The repeated screen folds into the one before it.
    const std::vector<std::size_t> shown = {0, 1, 2, 4, 5};
    ASSERT_EQ(d.screens.size(), shown.size());
    EXPECT_EQ(d.delays, (std::vector<int>{7, 7, 14, 7, 7}));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(d.screens[i] == screens[shown[i]]) << "image " << i;
    }
}

TEST(GifRecording, AScreenInOtherColoursCarriesItsOwnPalette)
{
    // Screens in the walk's colours, then one with colour 7 (and 15) in
    // it, then the walk's again: each decodes to the very screen given.
    temp_dir dir;
    std::vector<std::vector<std::uint8_t>> screens(4, std::vector<std::uint8_t>(320 * 200, 0));
    for (int x = 10; x < 300; ++x) {
        screens[0][static_cast<std::size_t>(20 * 320 + x)] = telvora::COLOUR_FRAME;
    }
    screens[1] = screens[0];
    for (int y = 50; y < 60; ++y) {
        screens[1][static_cast<std::size_t>(y * 320 + 100)] = telvora::COLOUR_WIRE;
    }
    screens[2] = screens[1];
    for (int x = 30; x < 90; ++x) {
        screens[2][static_cast<std::size_t>(120 * 320 + x)] = 7;
    }
    screens[2][static_cast<std::size_t>(199 * 320 + 319)] = 15;
    screens[3] = screens[0];
    for (const bool upscale : {false, true}) {
        // (Drawn anywhere: the whole screen is compared.)
        const decoded_gif d = record_screens(dir / (upscale ? "up.gif" : "plain.gif"), screens,
                                             std::vector<platform::dirty_rect>(screens.size(), whole_screen), upscale);
        const int sx = upscale ? 5 : 1;
        const int sy = upscale ? 6 : 1;
        ASSERT_EQ(d.screens.size(), screens.size());
        EXPECT_EQ(d.own_palettes, (std::vector<int>{0, 0, 16, 0}));
        EXPECT_EQ(d.delays, (std::vector<int>{7, 7, 7, 7}));
        for (std::size_t i = 0; i < screens.size(); ++i) {
            int bad = 0;
            for (int y = 0; y < d.height; ++y) {
                for (int x = 0; x < d.width; ++x) {
                    bad += d.screens[i][static_cast<std::size_t>(y * d.width + x)] !=
                                   screens[i][static_cast<std::size_t>(y / sy * 320 + x / sx)]
                               ? 1
                               : 0;
                }
            }
            EXPECT_EQ(bad, 0) << "screen " << i << (upscale ? " upscaled" : "");
        }
    }
}

struct failing_case {
    const char* name;
    const char* what;
    const char* path;   // inside the test's directory
    long size_limit;    // bytes a file may grow to; 0 for none
    const char* reason; // in the message
};

void PrintTo(const failing_case& c, std::ostream* out) { *out << c.name; }

class GifFailureTest : public ::testing::TestWithParam<failing_case> {};

TEST_P(GifFailureTest, SaysWhyAndLeavesNoFile)
{
    const failing_case& c = GetParam();
    temp_dir dir;
    launch how;
    how.argv = {telvora_binary(), "--keys", "iiiiooooe ", "--upscale", "--record", dir / c.path};
    if (c.size_limit > 0) {
        const long limit = c.size_limit;
        how.before_exec = [limit] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit l{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_FSIZE, &l);
        };
    }
    const result r = run(how);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_TRUE(list_dir(dir.path()).empty()) << c.what << ": something was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GifFailureTest,
    ::testing::Values(failing_case{"missing_directory", "missing directory", "none/walk.gif", 0, "No such file"},
                      failing_case{"file_size_limit", "file size limit", "walk.gif", 4000, "File too large"}),
    [](const auto& p) { return std::string(p.param.name); });

// A walk played back at a fixed pace until a person takes it over: the keys
// come from a list, and from the key given, each is read only after the
// screen has been on show for a while.
class handed_over_host final : public platform::host {
public:
    handed_over_host(std::string keys, std::size_t person_from) : keys_(std::move(keys)), person_from_(person_from) {}
    int next_key_byte() override
    {
        if (next_ >= keys_.size()) {
            return -1;
        }
        if (next_ >= person_from_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(PERSON_MS));
        }
        return static_cast<unsigned char>(keys_[next_++]);
    }
    bool key_byte_waiting() override { return false; }
    bool keys_from_person() const override { return next_ > person_from_; }

    static constexpr int PERSON_MS = 300;

private:
    std::string keys_;
    std::size_t person_from_;
    std::size_t next_ = 0;
};

TEST(GifRecording, ScreensPlayedByHandAfterAHandOverLastAsLongAsTheyWereOnShow)
{
    // The title, three screens at the playback's pace of 50 ms, then a
    // person takes over and each screen stays on show for at least 300 ms.
    temp_dir dir;
    platform::recorder_options options;
    options.record_file = dir / "walk.gif";
    options.fixed_delay_ms = 50;
    platform::recorder rec(options);
    handed_over_host keys(" iiokl"
                          "e ",
                          3);
    platform::recording_host recording(keys, rec);
    platform::reset_adapter();
    platform::attach_host(&recording);
    telvora::demo_main();
    rec.finish(platform::adapter());
    rec.commit();
    platform::attach_host(nullptr);

    const decoded_gif gif = decode(dir / "walk.gif");
    ASSERT_EQ(gif.delays.size(), 7U) << "the title and a screen for each key up to e";
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(gif.delays[i], 5) << "screen " << i << " was played back";
    }
    for (std::size_t i = 3; i < gif.delays.size(); ++i) {
        EXPECT_GE(gif.delays[i], handed_over_host::PERSON_MS / 10) << "screen " << i << " was on show by hand";
    }
}

} // namespace
