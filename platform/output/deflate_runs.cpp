#include "platform/output/deflate_runs.hpp"
#include "platform/output/byte_runs.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint64_t ADLER_BASE = 65521;

constexpr unsigned END_OF_BLOCK = 256;
constexpr unsigned FIRST_MATCH = 257; // a token's symbol for a match of 3 bytes
constexpr std::size_t MIN_MATCH = 3;
constexpr std::size_t MAX_MATCH = 258;
constexpr std::size_t MATCH_TOKENS_END = FIRST_MATCH + MAX_MATCH - MIN_MATCH + 1;

constexpr int LITERAL_LENGTH_CODES = 286;
constexpr int DISTANCE_CODES = 30;
constexpr int FIXED_CODES = 288;
constexpr int CODE_LENGTH_CODES = 19;
constexpr int MAX_CODE_BITS = 15;
constexpr int MAX_CODE_LENGTH_BITS = 7;

// Each match length's code (257 .. 285) and extra bits.
struct length_codes {
    std::uint16_t code[MAX_MATCH + 1] = {};
    std::uint8_t extra_bits[MAX_MATCH + 1] = {};
    std::uint16_t extra[MAX_MATCH + 1] = {};
    constexpr length_codes()
    {
        constexpr std::uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        constexpr std::uint8_t bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (int c = 0; c < 29; ++c) {
            const int last = c == 28 ? 258 : base[c] + (1 << bits[c]) - 1;
            for (int length = base[c]; length <= last && length <= 258; ++length) {
                code[length] = static_cast<std::uint16_t>(257 + c);
                extra_bits[length] = bits[c];
                extra[length] = static_cast<std::uint16_t>(length - base[c]);
            }
        }
    }
};
constexpr length_codes length_code;

// The order the code length code's lengths are sent in.
constexpr std::uint8_t code_length_order[CODE_LENGTH_CODES] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

int fixed_length_of(unsigned symbol) { return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8; }

// Huffman code lengths for the n frequencies, none longer than limit. At
// least two symbols get a code (deflate's decoders want complete codes): the
// first unused ones when fewer than two are used. Where two weights are
// equal, the leaf is taken first or, with inner_first, the node made of
// others: both make a best code, of other shapes, whose lengths may then
// be sent in fewer bits. Where the best code is too long, the frequencies
// are halved (keeping every used one above zero) and the code made again,
// which in a picture's streams seldom happens.
void make_lengths(const std::uint64_t* freq, int n, int limit, bool inner_first, std::uint8_t* length)
{
    constexpr int MOST = LITERAL_LENGTH_CODES;
    std::uint64_t f[MOST];
    int symbol[MOST];
    int used = 0;
    int dummies = 0;
    for (int s = 0; s < n; ++s) {
        length[s] = 0;
        f[s] = freq[s];
        if (freq[s] != 0) {
            symbol[used++] = s;
        }
    }
    for (int s = 0; used + dummies < 2 && s < n; ++s) {
        if (freq[s] == 0) {
            f[s] = 1;
            ++dummies;
        }
    }
    if (dummies != 0) {
        used = 0;
        for (int s = 0; s < n; ++s) {
            if (f[s] != 0) {
                symbol[used++] = s;
            }
        }
    }
    // Leaves first, then the nodes made of two others, each with its
    // weight and parent; order[] holds the leaves by weight.
    // (Each entry is written before it is read.)
    std::uint64_t weight[2 * MOST];
    int parent[2 * MOST];
    int depth[2 * MOST];
    int order[MOST];
    for (;;) {
        for (int i = 0; i < used; ++i) {
            order[i] = i;
            weight[i] = f[symbol[i]];
        }
        // By weight, in symbol order among equals.
        std::sort(order, order + used,
                  [&](int a, int b) { return weight[a] < weight[b] || (weight[a] == weight[b] && a < b); });
        // Two queues: the leaves by weight, and the nodes made, which come
        // in order of weight.
        int leaf = 0;
        int inner = used;
        int made = used;
        const auto take = [&]() {
            if (leaf < used && (inner == made || weight[order[leaf]] < weight[inner] ||
                                (!inner_first && weight[order[leaf]] == weight[inner]))) {
                return order[leaf++];
            }
            return inner++;
        };
        for (int k = 0; k < used - 1; ++k) {
            const int a = take();
            const int b = take();
            weight[made] = weight[a] + weight[b];
            parent[a] = made;
            parent[b] = made;
            ++made;
        }
        const int root = made - 1;
        depth[root] = 0;
        int longest = 0;
        for (int node = root - 1; node >= 0; --node) {
            depth[node] = depth[parent[node]] + 1;
            if (node < used) {
                longest = std::max(longest, depth[node]);
            }
        }
        if (longest <= limit) {
            for (int i = 0; i < used; ++i) {
                length[symbol[i]] = static_cast<std::uint8_t>(depth[i]);
            }
            return;
        }
        for (int i = 0; i < used; ++i) {
            f[symbol[i]] = f[symbol[i]] / 2 + 1;
        }
    }
}

// The bits of a byte in the other order.
struct reversed_bytes {
    std::uint8_t of[256] = {};
    constexpr reversed_bytes()
    {
        for (unsigned b = 0; b < 256; ++b) {
            unsigned r = 0;
            for (unsigned k = 0; k < 8; ++k) {
                r |= (b >> k & 1U) << (7 - k);
            }
            of[b] = static_cast<std::uint8_t>(r);
        }
    }
};
constexpr reversed_bytes reversed;

// The canonical codes of the lengths, bit-reversed: deflate sends a code's
// first bit first, and the bits go out lowest first.
void make_codes(const std::uint8_t* length, int n, std::uint16_t* code)
{
    int count[MAX_CODE_BITS + 1] = {};
    for (int s = 0; s < n; ++s) {
        ++count[length[s]];
    }
    count[0] = 0;
    unsigned next[MAX_CODE_BITS + 1] = {};
    unsigned c = 0;
    for (int bits = 1; bits <= MAX_CODE_BITS; ++bits) {
        c = (c + static_cast<unsigned>(count[bits - 1])) << 1;
        next[bits] = c;
    }
    for (int s = 0; s < n; ++s) {
        if (const int bits = length[s]; bits != 0) {
            const unsigned v = next[bits]++;
            const unsigned sixteen = static_cast<unsigned>(reversed.of[v & 0xFF]) << 8 | reversed.of[v >> 8 & 0xFF];
            code[s] = static_cast<std::uint16_t>(sixteen >> (16 - bits));
        }
    }
}

// A block's own codes, as planned: the literal/length code's lengths (the
// distance code is two codes of one bit: every match is at distance 1, and
// the second makes the code complete), how they are sent, run-length coded
// in the code length code, and the block's size in bits.
constexpr int OWN_DISTANCE_CODES = 2;
constexpr int length_extra_bits[CODE_LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

struct length_token {
    std::uint8_t symbol;
    std::uint8_t extra;
};

struct own_code {
    std::uint8_t literal_length[LITERAL_LENGTH_CODES];
    std::uint8_t distance_length[OWN_DISTANCE_CODES];
    int literal_codes;
    length_token length_tokens[LITERAL_LENGTH_CODES + OWN_DISTANCE_CODES];
    int length_token_count;
    std::uint8_t code_length_length[CODE_LENGTH_CODES];
    int code_length_count;
    std::uint64_t bits;
};

void plan_own_code(const std::uint64_t* literal_freq, std::uint64_t matches, std::uint64_t extra_bits, bool inner_first,
                   own_code& plan)
{
    make_lengths(literal_freq, LITERAL_LENGTH_CODES, MAX_CODE_BITS, inner_first, plan.literal_length);
    plan.distance_length[0] = 1;
    plan.distance_length[1] = 1;
    plan.literal_codes = LITERAL_LENGTH_CODES;
    while (plan.literal_codes > 257 && plan.literal_length[plan.literal_codes - 1] == 0) {
        --plan.literal_codes;
    }

    // The lengths of both codes in a row, run-length coded: 16 repeats the
    // length before 3 to 6 times, 17 and 18 give 3 to 10 and 11 to 138 zeros.
    std::uint8_t lengths[LITERAL_LENGTH_CODES + OWN_DISTANCE_CODES] = {};
    std::memcpy(lengths, plan.literal_length, static_cast<std::size_t>(plan.literal_codes));
    std::memcpy(lengths + plan.literal_codes, plan.distance_length, OWN_DISTANCE_CODES);
    const int all_lengths = plan.literal_codes + OWN_DISTANCE_CODES;
    std::uint64_t code_length_freq[CODE_LENGTH_CODES] = {};
    plan.length_token_count = 0;
    const auto add_length_token = [&](int symbol, int extra) {
        plan.length_tokens[plan.length_token_count++] = {static_cast<std::uint8_t>(symbol),
                                                         static_cast<std::uint8_t>(extra)};
        ++code_length_freq[symbol];
    };
    for (int i = 0; i < all_lengths;) {
        const std::uint8_t v = lengths[i];
        int same = 1;
        while (i + same < all_lengths && lengths[i + same] == v) {
            ++same;
        }
        i += same;
        if (v == 0) {
            for (; same >= 11; same -= std::min(same, 138)) {
                add_length_token(18, std::min(same, 138) - 11);
            }
            if (same >= 3) {
                add_length_token(17, same - 3);
                same = 0;
            }
        } else {
            add_length_token(v, 0);
            --same;
            for (; same >= 3; same -= std::min(same, 6)) {
                add_length_token(16, std::min(same, 6) - 3);
            }
        }
        for (; same > 0; --same) {
            add_length_token(v, 0);
        }
    }
    make_lengths(code_length_freq, CODE_LENGTH_CODES, MAX_CODE_LENGTH_BITS, false, plan.code_length_length);
    plan.code_length_count = CODE_LENGTH_CODES;
    while (plan.code_length_count > 4 && plan.code_length_length[code_length_order[plan.code_length_count - 1]] == 0) {
        --plan.code_length_count;
    }

    plan.bits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(plan.code_length_count) + matches + extra_bits;
    for (int i = 0; i < plan.length_token_count; ++i) {
        const int s = plan.length_tokens[i].symbol;
        plan.bits += plan.code_length_length[s] + static_cast<unsigned>(length_extra_bits[s]);
    }
    for (int s = 0; s < LITERAL_LENGTH_CODES; ++s) {
        plan.bits += literal_freq[s] * plan.literal_length[s];
    }
}

// Bits, lowest first, into out from out[at] on; out has room for them all.
struct bit_writer {
    std::uint8_t* out;
    std::size_t at;
    std::uint64_t buffer = 0;
    int count = 0;

    // n is at most 32.
    void put(std::uint64_t bits, int n)
    {
        buffer |= bits << count;
        count += n;
        if (count >= 32) {
            for (int i = 0; i < 4; ++i) {
                out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(buffer >> (8 * i));
            }
            at += 4;
            buffer >>= 32;
            count -= 32;
        }
    }
    void flush()
    {
        for (; count > 0; count -= 8) {
            out[at++] = static_cast<std::uint8_t>(buffer);
            buffer >>= 8;
        }
        buffer = 0;
        count = 0;
    }
};

// Sends the tokens [t, end), each its `repeat` times. (The writer is passed
// by value so that its state stays in registers.)
template <typename Token>
bit_writer send(bit_writer bits, const Token* t, const Token* end, const std::uint32_t* code, const std::uint8_t* n)
{
    for (; t != end; ++t) {
        const std::uint32_t c = code[t->symbol];
        const int b = n[t->symbol];
        std::uint32_t left = t->repeat;
        // A long repeat (the matches of a long run) goes out as many codes
        // at a time as 32 bits hold.
        if (const auto per = static_cast<std::uint32_t>(32 / b); per >= 2 && left >= 2 * per) {
            std::uint64_t many = 0;
            for (std::uint32_t k = 0; k < per; ++k) {
                many |= std::uint64_t{c} << (k * static_cast<std::uint32_t>(b));
            }
            const int many_bits = static_cast<int>(per) * b;
            for (; left >= per; left -= per) {
                bits.put(many, many_bits);
            }
        }
        for (; left > 0; --left) {
            bits.put(c, b);
        }
    }
    return bits;
}

// T(n) = 1 + 2 + ... + n, modulo the Adler base, without overflow.
std::uint64_t triangle_mod(std::uint64_t n)
{
    std::uint64_t a = n;
    std::uint64_t b = n + 1;
    if (a % 2 == 0) {
        a /= 2;
    } else {
        b /= 2;
    }
    return (a % ADLER_BASE) * (b % ADLER_BASE) % ADLER_BASE;
}

} // namespace

void run_deflater::start()
{
    tokens_.clear();
    spans_.clear();
    sealed_ = 0;
    started_ = false;
    last_ = 0;
    run_ = 0;
    s1_ = 1;
    s2_ = 0;
}

inline void run_deflater::add_sums(std::uint8_t byte)
{
    s1_ += byte;
    s1_ = s1_ >= ADLER_BASE ? s1_ - ADLER_BASE : s1_;
    s2_ += s1_;
    s2_ = s2_ >= ADLER_BASE ? s2_ - ADLER_BASE : s2_;
}

inline void run_deflater::push(unsigned symbol, std::uint32_t repeat)
{
    if (tokens_.size() > sealed_ && tokens_.back().symbol == symbol) {
        tokens_.back().repeat += repeat;
    } else {
        tokens_.push_back({static_cast<std::uint16_t>(symbol), repeat});
    }
}

inline void run_deflater::literal(std::uint8_t byte)
{
    push(byte, 1);
    last_ = byte;
    started_ = true;
}

// The bytes repeating the last one: matches of the longest length, and what
// is left as one more match or, under 3 bytes, as literals.
void run_deflater::flush_run()
{
    if (run_ == 0) {
        return;
    }
    const std::size_t full = run_ / MAX_MATCH;
    const std::size_t rest = run_ % MAX_MATCH;
    run_ = 0;
    if (full != 0) {
        push(FIRST_MATCH + (MAX_MATCH - MIN_MATCH), static_cast<std::uint32_t>(full));
    }
    if (rest >= MIN_MATCH) {
        push(FIRST_MATCH + static_cast<unsigned>(rest - MIN_MATCH), 1);
    } else if (rest != 0) {
        push(last_, static_cast<std::uint32_t>(rest));
    }
}

void run_deflater::add(const std::uint8_t* bytes, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        if (started_ && bytes[i] == last_) {
            const std::size_t same = same_bytes(bytes + i, n - i, last_);
            add_run(last_, same);
            i += same;
            continue;
        }
        flush_run();
        const std::uint8_t b = bytes[i++];
        add_sums(b);
        literal(b);
    }
}

void run_deflater::add_run(std::uint8_t byte, std::size_t n)
{
    if (n == 0) {
        return;
    }
    if (n == 1) {
        add_sums(byte);
    } else {
        // n bytes b after sums s1, s2: s1 + n b, and s2 + n s1 + (1 + ... + n) b.
        const std::uint64_t times = n < ADLER_BASE ? n : n % ADLER_BASE;
        const std::uint64_t more = byte == 0 ? 0 : byte * triangle_mod(n);
        s2_ = (s2_ + times * s1_ + more) % ADLER_BASE;
        s1_ = (s1_ + times * byte) % ADLER_BASE;
    }
    if (!started_ || byte != last_) {
        flush_run();
        literal(byte);
        --n;
    }
    run_ += n;
}

void run_deflater::add_rows(std::uint8_t first, std::size_t n, std::size_t count)
{
    if (count == 0) {
        return;
    }
    if (n == 0) {
        add_run(first, count);
        return;
    }
    add_run(first, 1);
    add_run(0, n);
    if (first == 0 || count == 1) {
        // Rows of zeros only are one run.
        add_run(0, (n + 1) * (count - 1));
        return;
    }
    // Every further row ends the run of zeros before it, whose length is
    // the same each time (n - 1, after the row's first zero, a literal), and
    // leaves the same run for the next: one row's tokens, sent count - 1
    // times.
    const std::size_t rows = count - 1;
    sealed_ = tokens_.size();
    const std::size_t begin = tokens_.size();
    const std::size_t before = run_;
    flush_run();
    push(first, 1);
    push(0, 1);
    run_ = before;
    spans_.push_back({begin, tokens_.size(), rows});
    sealed_ = tokens_.size();
    // The sums over rows rows of n + 1 bytes, each `first` then zeros:
    // s1 + rows first, and s2 + rows (n + 1) s1 + (n + 1) first (1 + ... + rows).
    const std::uint64_t length = (n + 1) % ADLER_BASE;
    const std::uint64_t times = rows % ADLER_BASE;
    s2_ = (s2_ + times * length % ADLER_BASE * s1_ + length * first % ADLER_BASE * triangle_mod(rows)) % ADLER_BASE;
    s1_ = (s1_ + times * first) % ADLER_BASE;
}

void run_deflater::finish(std::vector<std::uint8_t>& out, std::size_t& size)
{
    flush_run();
    push(END_OF_BLOCK, 1);

    // How often each code is sent, and the extra bits of the lengths.
    std::uint64_t literal_freq[LITERAL_LENGTH_CODES] = {};
    std::uint64_t matches = 0;
    std::uint64_t extra_bits = 0;
    const auto count_tokens = [&](std::size_t begin, std::size_t end, std::uint64_t times) {
        for (std::size_t i = begin; i < end; ++i) {
            const token t = tokens_[i];
            const std::uint64_t sent = t.repeat * times;
            if (t.symbol < FIRST_MATCH) {
                literal_freq[t.symbol] += sent;
            } else {
                const std::size_t length = t.symbol - FIRST_MATCH + MIN_MATCH;
                literal_freq[length_code.code[length]] += sent;
                matches += sent;
                extra_bits += sent * length_code.extra_bits[length];
            }
        }
    };
    std::size_t counted = 0;
    for (const span& s : spans_) {
        count_tokens(counted, s.begin, 1);
        count_tokens(s.begin, s.end, s.times);
        counted = s.end;
    }
    count_tokens(counted, tokens_.size(), 1);

    // The block's own codes, made both ways (see make_lengths), against the
    // fixed ones: the fewest bits win.
    own_code own[2];
    plan_own_code(literal_freq, matches, extra_bits, false, own[0]);
    plan_own_code(literal_freq, matches, extra_bits, true, own[1]);
    const own_code& best = own[1].bits < own[0].bits ? own[1] : own[0];
    std::uint64_t fixed_bits = 3 + 5 * matches + extra_bits;
    for (int s = 0; s < LITERAL_LENGTH_CODES; ++s) {
        fixed_bits += literal_freq[s] * static_cast<unsigned>(fixed_length_of(static_cast<unsigned>(s)));
    }
    const bool fixed = fixed_bits <= best.bits;

    const std::size_t room = static_cast<std::size_t>((fixed ? fixed_bits : best.bits) / 8) + 16;
    if (out.size() < size + room) {
        out.resize(size + room);
    }
    bit_writer bits{out.data(), size};

    // (The fixed code has two more literal/length codes, which are never
    // sent but take their places among the codes of 8 bits.)
    std::uint8_t literal_length[FIXED_CODES] = {};
    std::uint8_t distance_length[DISTANCE_CODES] = {};
    std::uint16_t literal_code[FIXED_CODES] = {};
    std::uint16_t distance_code[DISTANCE_CODES] = {};
    if (fixed) {
        for (int s = 0; s < FIXED_CODES; ++s) {
            literal_length[s] = static_cast<std::uint8_t>(fixed_length_of(static_cast<unsigned>(s)));
        }
        std::fill(std::begin(distance_length), std::end(distance_length), std::uint8_t{5});
        bits.put(1 | 1 << 1, 3); // the last block, fixed codes
    } else {
        std::memcpy(literal_length, best.literal_length, LITERAL_LENGTH_CODES);
        std::memcpy(distance_length, best.distance_length, OWN_DISTANCE_CODES);
        bits.put(1 | 2 << 1, 3); // the last block, its own codes
        bits.put(static_cast<unsigned>(best.literal_codes - 257), 5);
        bits.put(OWN_DISTANCE_CODES - 1, 5);
        bits.put(static_cast<unsigned>(best.code_length_count - 4), 4);
        for (int i = 0; i < best.code_length_count; ++i) {
            bits.put(best.code_length_length[code_length_order[i]], 3);
        }
        std::uint16_t code_length_code[CODE_LENGTH_CODES] = {};
        make_codes(best.code_length_length, CODE_LENGTH_CODES, code_length_code);
        for (int i = 0; i < best.length_token_count; ++i) {
            const length_token t = best.length_tokens[i];
            bits.put(code_length_code[t.symbol], best.code_length_length[t.symbol]);
            bits.put(t.extra, length_extra_bits[t.symbol]);
        }
    }
    make_codes(literal_length, fixed ? FIXED_CODES : LITERAL_LENGTH_CODES, literal_code);
    make_codes(distance_length, DISTANCE_CODES, distance_code);

    // Each token's bits: a literal's code, or a length's code, its extra
    // bits and the distance's code.
    std::uint32_t token_code[MATCH_TOKENS_END] = {};
    std::uint8_t token_bits[MATCH_TOKENS_END] = {};
    for (unsigned t = 0; t < FIRST_MATCH; ++t) {
        token_code[t] = literal_code[t];
        token_bits[t] = literal_length[t];
    }
    for (std::size_t length = MIN_MATCH; length <= MAX_MATCH; ++length) {
        const unsigned s = length_code.code[length];
        const int extra = length_code.extra_bits[length];
        const std::size_t t = FIRST_MATCH + length - MIN_MATCH;
        token_code[t] = static_cast<std::uint32_t>(literal_code[s] | length_code.extra[length] << literal_length[s] |
                                                   distance_code[0] << (literal_length[s] + extra));
        token_bits[t] = static_cast<std::uint8_t>(literal_length[s] + extra + distance_length[0]);
    }
    std::size_t sent = 0;
    for (const span& s : spans_) {
        bits = send(bits, tokens_.data() + sent, tokens_.data() + s.begin, token_code, token_bits);
        sent = s.end;
        // A row's tokens, gathered into one piece of bits when they fit.
        std::uint64_t row = 0;
        int row_bits = 0;
        for (std::size_t i = s.begin; i < s.end && row_bits <= 32; ++i) {
            const token t = tokens_[i];
            for (std::uint32_t k = 0; k < t.repeat && row_bits <= 32; ++k) {
                row |= std::uint64_t{token_code[t.symbol]} << row_bits;
                row_bits += token_bits[t.symbol];
            }
        }
        for (std::size_t k = 0; k < s.times; ++k) {
            if (row_bits <= 32) {
                bits.put(row, row_bits);
            } else {
                bits = send(bits, tokens_.data() + s.begin, tokens_.data() + s.end, token_code, token_bits);
            }
        }
    }
    bits = send(bits, tokens_.data() + sent, tokens_.data() + tokens_.size(), token_code, token_bits);
    bits.flush();
    size = bits.at;
}

} // namespace platform
