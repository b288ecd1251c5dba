// The run-length deflate coder against zlib's inflate and Adler-32: every
// stream, however it was given (bytes, runs, repeated rows), inflates to
// its bytes, with the checksum zlib computes, and giving the same bytes
// another way makes the same stream.
#include "platform/output/deflate_runs.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <queue>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// One piece of a stream as the coder is given it.
struct piece {
    enum kind { some_bytes, run, rows, two_one_two } how;
    bytes data;            // some_bytes; two_one_two: its three bytes
    std::uint8_t byte = 0; // run: the byte; rows: the first byte of each
    std::size_t n = 0;     // run: its length; rows: the zeros after the first byte
    std::size_t count = 0; // rows
};

piece of_bytes(bytes b) { return {piece::some_bytes, std::move(b)}; }
piece of_run(std::uint8_t b, std::size_t n) { return {piece::run, {}, b, n}; }
piece of_rows(std::uint8_t first, std::size_t n, std::size_t count) { return {piece::rows, {}, first, n, count}; }
piece of_two_one_two(std::uint8_t a, std::uint8_t b, std::uint8_t c) { return {piece::two_one_two, {a, b, c}}; }

// The bytes the pieces stand for.
bytes spelled_out(const std::vector<piece>& pieces)
{
    bytes all;
    for (const piece& p : pieces) {
        switch (p.how) {
        case piece::some_bytes: all.insert(all.end(), p.data.begin(), p.data.end()); break;
        case piece::run: all.insert(all.end(), p.n, p.byte); break;
        case piece::rows:
            for (std::size_t r = 0; r < p.count; ++r) {
                all.push_back(p.byte);
                all.insert(all.end(), p.n, 0);
            }
            break;
        case piece::two_one_two: all.insert(all.end(), {p.data[0], p.data[0], p.data[1], p.data[2], p.data[2]}); break;
        }
    }
    return all;
}

struct coded {
    bytes stream;
    std::uint32_t adler = 0;
};

coded deflate_pieces(platform::run_deflater& coder, const std::vector<piece>& pieces)
{
    coder.start();
    for (const piece& p : pieces) {
        switch (p.how) {
        case piece::some_bytes: coder.add(p.data.data(), p.data.size()); break;
        case piece::run: coder.add_run(p.byte, p.n); break;
        case piece::rows: coder.add_rows(p.byte, p.n, p.count); break;
        case piece::two_one_two: coder.add_two_one_two(p.data[0], p.data[1], p.data[2]); break;
        }
    }
    coded out;
    // Something before the stream, to see that it is kept.
    out.stream = {0xAB, 0xCD};
    std::size_t size = 2;
    coder.finish(out.stream, size);
    EXPECT_EQ(out.stream[0], 0xAB);
    EXPECT_EQ(out.stream[1], 0xCD);
    out.stream.erase(out.stream.begin(), out.stream.begin() + 2);
    out.stream.resize(size - 2);
    out.adler = coder.adler32();
    return out;
}

// zlib's inflate of a raw deflate stream; fails the test on a bad stream.
bytes inflated(const bytes& stream, std::size_t expected)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    bytes out(expected + 64);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END) << (z.msg != nullptr ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0U) << "bytes after the end of the stream";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

std::uint32_t zlib_adler(const bytes& b)
{
    return static_cast<std::uint32_t>(adler32_z(adler32_z(0, Z_NULL, 0), b.data(), b.size()));
}

void expect_round_trip(platform::run_deflater& coder, const std::vector<piece>& pieces, const std::string& name)
{
    SCOPED_TRACE(name);
    const bytes expected = spelled_out(pieces);
    const coded c = deflate_pieces(coder, pieces);
    const bytes back = inflated(c.stream, expected.size());
    ASSERT_EQ(back.size(), expected.size());
    EXPECT_TRUE(back == expected);
    EXPECT_EQ(c.adler, zlib_adler(expected));
    // The same bytes given all at once make the same stream.
    const coded plain = deflate_pieces(coder, {of_bytes(expected)});
    EXPECT_TRUE(plain.stream == c.stream);
    EXPECT_EQ(plain.adler, c.adler);
}

bytes counting(std::size_t n, unsigned step)
{
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i * step);
    }
    return b;
}

TEST(RunDeflater, StreamsInflateToTheirBytesWithZlibsChecksum)
{
    platform::run_deflater coder;
    const struct {
        const char* name;
        std::vector<piece> pieces;
    } cases[] = {
        {"empty", {}},
        {"one byte", {of_bytes({7})}},
        {"two equal bytes", {of_bytes({7, 7})}},
        {"every byte once", {of_bytes(counting(256, 1))}},
        {"no byte like the one before, 40,000 of them", {of_bytes(counting(40000, 7))}},
        {"runs of every length to 600", {}},
        {"runs around the longest match",
         {of_run(1, 257), of_run(2, 258), of_run(3, 259), of_run(4, 260), of_run(5, 261), of_run(6, 516),
          of_run(7, 517), of_run(8, 518)}},
        {"a run that starts the stream", {of_run(0, 1000)}},
        {"a run past the checksum's base", {of_bytes({9}), of_run(200, 65521 * 3 + 17), of_run(255, 70000)}},
        {"a run continued across pieces", {of_bytes({5, 5, 5}), of_run(5, 2), of_bytes({5, 6}), of_run(6, 1)}},
        {"rows of each width",
         {of_rows(2, 0, 3), of_rows(2, 1, 4), of_rows(2, 2, 5), of_rows(2, 3, 6), of_rows(2, 4, 2), of_rows(2, 257, 3),
          of_rows(2, 258, 3), of_rows(2, 259, 3), of_rows(2, 800, 6)}},
        {"rows after bytes that end in their first byte", {of_bytes({1, 2}), of_rows(2, 800, 5), of_bytes({0, 0})}},
        {"rows of zeros only", {of_bytes({3}), of_rows(0, 160, 7), of_bytes({3})}},
        {"rows past the checksum's base", {of_rows(255, 3, 65521 * 2 + 5), of_rows(1, 70000, 3)}},
        {"one row", {of_rows(2, 10, 1), of_rows(2, 10, 0)}},
        {"two, one, two at the start", {of_two_one_two(0x00, 0x0A, 0xAA), of_run(0, 9)}},
        {"two, one, two after a run of its first byte",
         {of_run(0x44, 1), of_two_one_two(0x44, 0x4A, 0xAA), of_run(0x44, 2), of_two_one_two(0x44, 0x40, 0x00),
          of_run(0x44, 300), of_two_one_two(0x44, 0x41, 0x11), of_two_one_two(0x11, 0x1F, 0xFF)}},
        {"two, one, two after other bytes",
         {of_bytes({9, 8}), of_two_one_two(0x22, 0x2B, 0xBB), of_two_one_two(0xAA, 0xA0, 0x00), of_rows(2, 5, 3),
          of_two_one_two(0x00, 0x02, 0x22)}},
    };
    for (const auto& c : cases) {
        std::vector<piece> pieces = c.pieces;
        if (std::string(c.name) == "runs of every length to 600") {
            for (std::size_t n = 1; n <= 600; ++n) {
                pieces.push_back(of_run(static_cast<std::uint8_t>(n % 3), n));
            }
        }
        expect_round_trip(coder, pieces, c.name);
    }
}

// The size of zlib's raw deflate stream of the bytes with its run-length
// strategy: the same parse as the coder's, in one block of codes made for it
// (or stored, where that is smaller) for streams this short.
std::size_t zlib_rle_size(const bytes& b)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_RLE), Z_OK);
    bytes out(deflateBound(&z, static_cast<uLong>(b.size())));
    z.next_in = const_cast<Bytef*>(b.data());
    z.avail_in = static_cast<uInt>(b.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    const std::size_t size = z.total_out;
    deflateEnd(&z);
    return size;
}

// Random mixtures of every kind of piece, as a screen's rows are.
struct random_pieces {
    std::uint32_t state;
    std::uint32_t next(std::uint32_t below)
    {
        state = state * 1664525U + 1013904223U;
        return (state >> 8) % below;
    }
    std::vector<piece> make()
    {
        std::vector<piece> pieces;
        const std::uint32_t kinds = next(40) + 1;
        for (std::uint32_t k = 0; k < kinds; ++k) {
            const auto b = static_cast<std::uint8_t>(next(4) == 0 ? next(256) : next(3));
            switch (next(4)) {
            case 0: {
                bytes some(next(300));
                for (auto& v : some) {
                    v = static_cast<std::uint8_t>(next(5) == 0 ? next(256) : next(2));
                }
                pieces.push_back(of_bytes(std::move(some)));
                break;
            }
            case 1: pieces.push_back(of_run(b, next(1200))); break;
            case 2: {
                // A byte of two pixels, widened: each pixel twice around it.
                const auto high = static_cast<std::uint8_t>(next(3));
                const auto low = static_cast<std::uint8_t>((high + 1 + next(2)) % 3);
                pieces.push_back(of_two_one_two(static_cast<std::uint8_t>(high * 0x11),
                                                static_cast<std::uint8_t>(high << 4 | low),
                                                static_cast<std::uint8_t>(low * 0x11)));
                break;
            }
            default: pieces.push_back(of_rows(b, next(900), next(8))); break;
            }
        }
        return pieces;
    }
};

TEST(RunDeflater, MixedPiecesInflateToTheirBytes)
{
    // Each stream is also about as small as zlib's of the same parse: its
    // codes are made from the counts of what it sends.
    platform::run_deflater coder;
    random_pieces random{12345};
    for (int round = 0; round < 60; ++round) {
        const std::vector<piece> pieces = random.make();
        expect_round_trip(coder, pieces, "round " + std::to_string(round));
        // (zlib's codes differ in shape: a byte or two either way.)
        const std::size_t zlib_size = zlib_rle_size(spelled_out(pieces));
        EXPECT_LE(deflate_pieces(coder, pieces).stream.size(), zlib_size + zlib_size / 100 + 2) << "round " << round;
    }
}

TEST(RunDeflater, ACoderThatHasCodedOtherStreamsCodesEachAsANewCoderDoes)
{
    // The coder keeps what it made for the streams before (its room, and
    // the code length codes it made lately, found by their counts): none
    // of it shows in a later stream, whether that stream's counts came
    // before or not. Every third stream is one of the earlier ones again.
    platform::run_deflater kept;
    random_pieces random{777};
    std::vector<std::vector<piece>> earlier;
    for (int round = 0; round < 300; ++round) {
        std::vector<piece> pieces =
            round % 3 == 2 ? earlier[random.next(static_cast<std::uint32_t>(earlier.size()))] : random.make();
        platform::run_deflater fresh;
        const coded expected = deflate_pieces(fresh, pieces);
        const coded got = deflate_pieces(kept, pieces);
        EXPECT_TRUE(got.stream == expected.stream) << "round " << round;
        EXPECT_EQ(got.adler, expected.adler) << "round " << round;
        earlier.push_back(std::move(pieces));
    }
}

// Bytes 0 .. symbols - 1, byte k 2^k times, whose best code (with the end
// of the block, once) is a chain `symbols` bits deep, interleaved so that
// none repeats the one before it.
bytes doubling_counts(std::size_t symbols)
{
    std::priority_queue<std::pair<std::size_t, int>> most;
    for (std::size_t k = 0; k < symbols; ++k) {
        most.push({std::size_t{1} << k, static_cast<int>(k)});
    }
    bytes stream;
    while (!most.empty()) {
        auto top = most.top();
        most.pop();
        if (!stream.empty() && stream.back() == top.second) {
            if (most.empty()) {
                break;
            }
            auto second = most.top();
            most.pop();
            most.push(top);
            top = second;
        }
        stream.push_back(static_cast<std::uint8_t>(top.second));
        if (--top.first > 0) {
            most.push(top);
        }
    }
    return stream;
}

TEST(RunDeflater, CodesStayWithinFifteenBitsWhereTheBestCodeIsLonger)
{
    // Deflate's codes have at most 15 bits: best codes from one bit longer
    // to five bits longer.
    platform::run_deflater coder;
    for (std::size_t symbols = 16; symbols <= 20; ++symbols) {
        const bytes stream = doubling_counts(symbols);
        ASSERT_EQ(stream.size(), (std::size_t{1} << symbols) - 1);
        expect_round_trip(coder, {of_bytes(stream)}, std::to_string(symbols) + " doubling counts");
    }
    // Rare bytes and rare long matches after them, each sent once, and rare
    // bytes twice each: codes of up to 15 bits, and matches of 15 with 5
    // extra bits, too many for one put three or two at a time.
    expect_round_trip(coder, {of_bytes(doubling_counts(18)), of_run(200, 230), of_run(201, 230), of_run(202, 230)},
                      "rare long matches");
    expect_round_trip(coder,
                      {of_bytes(doubling_counts(16)), of_run(200, 230), of_run(201, 230), of_run(202, 230),
                       of_run(210, 2), of_run(211, 2)},
                      "rare long matches and rare bytes twice");
}

} // namespace
