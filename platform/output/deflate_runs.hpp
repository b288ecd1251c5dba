// A deflate coder for streams made of runs of one byte, as the filtered rows
// of a screen's picture are. Its parse is run-length matching: a byte that
// repeats the byte before it starts a match at distance 1 as long as the run
// (when it is 3 bytes or more), any other byte is a literal. The stream is
// one block, in Huffman codes made for it or in the fixed ones, whichever is
// shorter.
//
// A run can be given as its byte and its length, which costs the same
// whatever the length: a picture's repeated rows, which filter to runs of
// zeros, are never spelled out. The Adler-32 checksum of the stream is kept
// as it comes, run by run. The coder keeps its memory from one stream to the
// next: once it has held the largest, coding allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class run_deflater {
public:
    // Starts a new stream.
    void start();

    // Adds n bytes to the stream.
    void add(const std::uint8_t* bytes, std::size_t n);
    // Adds n times the byte.
    void add_run(std::uint8_t byte, std::size_t n);
    // Adds a, a, b, c, c, three bytes each other than the one after it: as
    // add_run(a, 2), add_run(b, 1), add_run(c, 2).
    void add_two_one_two(std::uint8_t a, std::uint8_t b, std::uint8_t c);
    // Adds `count` rows, each the byte `first` and then n zeros, as a picture
    // that repeats a row filters to; each row after the first costs the
    // same however wide it is.
    void add_rows(std::uint8_t first, std::size_t n, std::size_t count);

    // Ends the stream and appends its deflate data (raw: no zlib header or
    // checksum) to out, from out[size] on, growing out as needed; size
    // becomes the end of what was written.
    void finish(std::vector<std::uint8_t>& out, std::size_t& size);

    // The Adler-32 checksum of the bytes added since start.
    std::uint32_t adler32() const { return static_cast<std::uint32_t>(s2_ << 16 | s1_); }

private:
    // A literal (0 .. 255), the end of the block (256) or a match at
    // distance 1, as 257 + its length - 3 (257 .. 512); `repeat` times in a
    // row.
    struct token {
        std::uint16_t symbol;
        std::uint32_t repeat;
    };

    void add_sums(std::uint8_t byte);
    // The sums after n times the byte (n > 0).
    void add_run_sums(std::uint8_t byte, std::size_t n);
    void literal(std::uint8_t byte);
    void flush_run();
    void push(unsigned symbol, std::uint32_t repeat);
    void count(unsigned symbol, std::uint32_t repeat);

    // Tokens [begin, end) that stand for `times` rows in a row (add_rows):
    // they are sent that many times.
    struct span {
        std::size_t begin;
        std::size_t end;
        std::size_t times;
    };

    std::vector<token> tokens_;
    std::vector<span> spans_;
    // How often each symbol is sent in the stream so far, counted as the
    // tokens come (a span's tokens as often as the span is sent), and the
    // symbols so counted, each once: the few a stream uses.
    static constexpr int SYMBOLS = 513;
    std::uint64_t sent_[SYMBOLS] = {};
    std::uint16_t counted_[SYMBOLS] = {};
    int counted_count_ = 0;
    // The tokens from here on are new: none merges with one before.
    std::size_t sealed_ = 0;
    // The last byte of the stream (none yet when `started_` is false), and
    // how many bytes after it repeat it, not yet made into tokens.
    std::uint8_t last_ = 0;
    bool started_ = false;
    std::size_t run_ = 0;

public:
    // A code length code made for a block: the counts of the code length
    // symbols it was made for, its lengths, how many of them the block
    // sends (0 for an empty entry), and the bits the lengths take with it.
    struct length_code_memo {
        std::uint16_t counts[19];
        std::uint8_t lengths[19];
        std::uint8_t sent;
        std::uint32_t bits;
    };
    static constexpr int LENGTH_CODE_MEMOS = 64;

private:
    // The code length codes made lately, found by their counts: a screen's
    // code lengths come out with the same counts again and again.
    length_code_memo memos_[LENGTH_CODE_MEMOS] = {};
    // Adler-32, both sums below 65521.
    std::uint64_t s1_ = 1;
    std::uint64_t s2_ = 0;
};

} // namespace platform
