// The recordings' LZW coder, read back by giflib's decoder: every image it
// codes decodes to its pixels, across the code width changes, the table
// filling up and starting again, and the sub-block framing; and it codes
// them to the very bytes giflib's own encoder makes (the same LZW, the same
// points to start the table again), however it gets there.
#include "platform/output/gif_lzw.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <vector>

namespace {

using platform::lzw_coder;

// A one-image GIF around the coded data, as bytes.
std::vector<std::uint8_t> one_image_gif(int width, int height, int bits, const std::vector<std::uint8_t>& coded,
                                        std::size_t size)
{
    const auto word = [](std::vector<std::uint8_t>& v, int n) {
        v.push_back(static_cast<std::uint8_t>(n & 0xFF));
        v.push_back(static_cast<std::uint8_t>(n >> 8));
    };
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    word(gif, width);
    word(gif, height);
    gif.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1))); // a global palette of 1 << bits
    gif.push_back(0);
    gif.push_back(0);
    for (int i = 0; i < 3 << bits; ++i) {
        gif.push_back(static_cast<std::uint8_t>(i));
    }
    gif.push_back(0x2C);
    word(gif, 0);
    word(gif, 0);
    word(gif, width);
    word(gif, height);
    gif.push_back(0);
    gif.push_back(static_cast<std::uint8_t>(bits < 2 ? 2 : bits));
    gif.insert(gif.end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(size));
    gif.push_back(0);
    gif.push_back(0x3B);
    return gif;
}

struct memory_input {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};

int read_memory(GifFileType* gif, GifByteType* into, int length)
{
    auto* in = static_cast<memory_input*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(length), in->bytes->size() - in->at);
    std::memcpy(into, in->bytes->data() + in->at, n);
    in->at += n;
    return static_cast<int>(n);
}

// The pixels giflib decodes from the GIF; empty, with a failure, when it
// cannot.
std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& bytes)
{
    memory_input in{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, read_memory, &error);
    if (gif == nullptr) {
        ADD_FAILURE() << GifErrorString(error);
        return {};
    }
    std::vector<std::uint8_t> pixels;
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount != 1) {
        ADD_FAILURE() << GifErrorString(gif->Error);
    } else {
        const SavedImage& image = gif->SavedImages[0];
        pixels.assign(image.RasterBits,
                      image.RasterBits + static_cast<std::ptrdiff_t>(image.ImageDesc.Width) * image.ImageDesc.Height);
    }
    DGifCloseFile(gif, &error);
    return pixels;
}

int write_memory(GifFileType* gif, const GifByteType* bytes, int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

// The sub-blocks giflib's encoder makes of the pixels, as the coder gives
// them: after the code size, before the empty block.
std::vector<std::uint8_t> giflib_coded(const std::vector<std::uint8_t>& pixels, int width, int height, int bits)
{
    std::vector<std::uint8_t> file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, write_memory, &error);
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    EGifPutScreenDesc(gif, width, height, bits, 0, map);
    GifFreeMapObject(map);
    const std::size_t start = file.size() + 10 + 1; // the descriptor, the code size
    std::vector<GifPixelType> line(pixels.begin(), pixels.end());
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
    EXPECT_EQ(EGifPutLine(gif, line.data(), static_cast<int>(line.size())), GIF_OK);
    EGifCloseFile(gif, &error);
    // The empty block and the trailer close the file.
    return {file.begin() + static_cast<std::ptrdiff_t>(start), file.end() - 2};
}

// Every sub-block has a length of 1 .. 255, and they fill the size exactly.
bool well_framed(const std::vector<std::uint8_t>& coded, std::size_t size)
{
    std::size_t at = 0;
    while (at < size) {
        if (coded[at] == 0) {
            return false;
        }
        at += std::size_t{coded[at]} + 1;
    }
    return at == size;
}

struct image_case {
    const char* name;
    int width;
    int height;
    int bits;
    // 0: random indices; 1: all one index; 2: runs of 1 to 40 pixels;
    // 3: runs of 1 to 400
    int kind;
};

void PrintTo(const image_case& c, std::ostream* out) { *out << c.name; }

std::vector<std::uint8_t> pixels_for(const image_case& c, std::mt19937& random)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
    std::uniform_int_distribution<int> index(0, (1 << c.bits) - 1);
    std::uniform_int_distribution<int> run(1, c.kind == 3 ? 400 : 40);
    for (std::size_t i = 0; i < pixels.size();) {
        const int length = c.kind >= 2 ? run(random) : 1;
        const auto value = static_cast<std::uint8_t>(c.kind == 1 ? (1 << c.bits) - 1 : index(random));
        for (int k = 0; k < length && i < pixels.size(); ++k, ++i) {
            pixels[i] = value;
        }
    }
    return pixels;
}

class LzwCoderTest : public ::testing::TestWithParam<image_case> {};

TEST_P(LzwCoderTest, DecodesToThePixelsCoded)
{
    const image_case& c = GetParam();
    std::mt19937 random(12345);
    const std::vector<std::uint8_t> pixels = pixels_for(c, random);
    lzw_coder coder;
    std::vector<std::uint8_t> coded;
    const std::size_t size = coder.code(pixels.data(), pixels.size(), c.bits, coded);
    ASSERT_TRUE(well_framed(coded, size));
    EXPECT_EQ(decode(one_image_gif(c.width, c.height, c.bits, coded, size)), pixels);
    EXPECT_EQ(std::vector<std::uint8_t>(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(size)),
              giflib_coded(pixels, c.width, c.height, c.bits));
}

INSTANTIATE_TEST_SUITE_P(Images, LzwCoderTest,
                         ::testing::Values(image_case{"one_pixel", 1, 1, 2, 0},
                                           image_case{"a_heading_digit", 5, 4, 2, 0},
                                           // Random 4-bit pixels fill the 4,095-code table
                                           // many times over: clear codes mid-image.
                                           image_case{"random_4_bit_fills_the_table", 320, 200, 4, 0},
                                           image_case{"random_3_bit", 129, 65, 3, 0},
                                           image_case{"runs_2_bit", 320, 200, 2, 2},
                                           // Long runs of 16 indices: long run strings, and the
                                           // table full many times over.
                                           image_case{"long_runs_4_bit", 1600, 1200, 4, 3},
                                           // A single index: strings grow a pixel a code, to
                                           // long ones.
                                           image_case{"one_index_throughout", 1600, 1200, 2, 1}),
                         [](const ::testing::TestParamInfo<image_case>& p) { return std::string(p.param.name); });

// The code width grows as the table does; the decoder reads the last code
// and the end code at the width it has then. Every length up to a few
// width changes, so that the image ends at each point around them.
TEST(LzwCoder, EveryLengthAroundTheWidthChangesDecodes)
{
    std::mt19937 random(7);
    lzw_coder coder; // one coder for all, as a recording uses it
    std::vector<std::uint8_t> coded;
    for (const int bits : {2, 4}) {
        std::uniform_int_distribution<int> index(0, (1 << bits) - 1);
        for (int length = 1; length <= 700; ++length) {
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(length));
            for (std::uint8_t& p : pixels) {
                p = static_cast<std::uint8_t>(index(random));
            }
            const std::size_t size = coder.code(pixels.data(), pixels.size(), bits, coded);
            ASSERT_TRUE(well_framed(coded, size)) << bits << " bits, " << length << " pixels";
            ASSERT_EQ(decode(one_image_gif(length, 1, bits, coded, size)), pixels)
                << bits << " bits, " << length << " pixels";
            ASSERT_EQ(std::vector<std::uint8_t>(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(size)),
                      giflib_coded(pixels, length, 1, bits))
                << bits << " bits, " << length << " pixels";
        }
    }
}

} // namespace
