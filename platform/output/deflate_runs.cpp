#include "platform/output/deflate_runs.hpp"
#include "platform/output/byte_runs.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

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

// The symbols a code is made for, by weight and then by symbol: those used
// and, since deflate's decoders want complete codes, at least two (the
// first unused ones when fewer are used).
struct code_leaves {
    static constexpr int MOST = LITERAL_LENGTH_CODES;
    int count = 0;
    int symbol[MOST];
    std::uint64_t weight[MOST];
};

// The leaves of the symbols of freq listed in `used` (each once, in any
// order, its weight not 0), and the first unused ones of the n as needed.
void gather_leaves(const std::uint64_t* freq, int n, const std::uint16_t* used_symbols, int used_count,
                   code_leaves& leaves)
{
    // Sorted as keys of weight and symbol (weights count bytes, far below
    // 2^54).
    std::uint64_t key[code_leaves::MOST];
    int used = 0;
    for (int i = 0; i < used_count; ++i) {
        key[used++] = freq[used_symbols[i]] << 9 | used_symbols[i];
    }
    for (int s = 0; used < 2 && s < n; ++s) {
        if (freq[s] == 0) {
            key[used++] = std::uint64_t{1} << 9 | static_cast<unsigned>(s);
        }
    }
    std::sort(key, key + used);
    leaves.count = used;
    for (int i = 0; i < used; ++i) {
        leaves.symbol[i] = static_cast<int>(key[i] & 511U);
        leaves.weight[i] = key[i] >> 9;
    }
}

// The same for every symbol of freq used.
void gather_leaves(const std::uint64_t* freq, int n, code_leaves& leaves)
{
    std::uint16_t used[code_leaves::MOST];
    int count = 0;
    for (int s = 0; s < n; ++s) {
        if (freq[s] != 0) {
            used[count++] = static_cast<std::uint16_t>(s);
        }
    }
    gather_leaves(freq, n, used, count, leaves);
}

// Calls f(symbol, leaf) for each of the leaves, in increasing order of
// symbol: from a bit set of their symbols, not a pass over every symbol.
template <typename F> void each_leaf_by_symbol(const code_leaves& leaves, F&& f)
{
    constexpr int MOST = code_leaves::MOST;
    int at[MOST];
    std::uint64_t has_leaf[(MOST + 63) / 64] = {};
    for (int i = 0; i < leaves.count; ++i) {
        const int symbol = leaves.symbol[i];
        at[symbol] = i;
        has_leaf[symbol / 64] |= std::uint64_t{1} << (symbol % 64);
    }
    for (std::size_t word = 0; word < std::size(has_leaf); ++word) {
        for (std::uint64_t bits = has_leaf[word]; bits != 0; bits &= bits - 1) {
            const int symbol = static_cast<int>(word) * 64 + std::countr_zero(bits);
            f(symbol, at[symbol]);
        }
    }
}

// Huffman code lengths for the leaves (of n symbols), none longer than
// limit, made with two queues: the leaves, and the nodes made of two others,
// which come in order of weight; where a leaf and a node weigh the same, the
// leaf is taken first. Where the best code is too long, the weights are
// halved (keeping every one above zero, and their order) and the code made
// again, which in a picture's streams seldom happens.
void two_queue_lengths(const code_leaves& leaves, int n, int limit, std::uint8_t* length)
{
    constexpr int MOST = code_leaves::MOST;
    const int used = leaves.count;
    // Leaves first, then the nodes made; each entry is written before it is
    // read.
    std::uint64_t weight[2 * MOST];
    int parent[2 * MOST];
    int depth[2 * MOST];
    std::copy(leaves.weight, leaves.weight + used, weight);
    for (;;) {
        int leaf = 0;
        int made = used;
        int next = used;
        const auto take = [&]() {
            if (leaf < used && (next == made || weight[leaf] <= weight[next])) {
                return leaf++;
            }
            return next++;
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
            std::fill(length, length + n, std::uint8_t{0});
            for (int i = 0; i < used; ++i) {
                length[leaves.symbol[i]] = static_cast<std::uint8_t>(depth[i]);
            }
            return;
        }
        for (int i = 0; i < used; ++i) {
            weight[i] = weight[i] / 2 + 1;
        }
    }
}

// The lengths of a Huffman code for the leaves made with a heap, where of
// two equal weights the shallower tree is taken first: other shapes than
// two_queue_lengths's. False, and no lengths, where the code would be
// longer than limit.
bool heap_lengths(const code_leaves& leaves, int n, int limit, std::uint8_t* length)
{
    constexpr int MOST = code_leaves::MOST;
    constexpr int HEIGHT_BITS = 10;
    constexpr std::uint64_t HEIGHT_MASK = (1U << HEIGHT_BITS) - 1;
    static_assert(2 * MOST <= HEIGHT_MASK + 1);
    // Leaves are the first, nodes made of two others come after them; a
    // node's key is its weight and then the height of the tree below it
    // (below 2 * MOST, in 10 bits; weights count bytes, far below 2^54).
    // The heap holds each entry's key beside it, so that a comparison reads
    // the heap alone.
    struct entry {
        std::uint64_t key;
        int node;
    };
    int parent[2 * MOST];
    int level[2 * MOST]; // from the root
    entry heap[MOST + 1];
    const int used = leaves.count;
    int size = 0;
    const auto sift_down = [&](int k) {
        const entry v = heap[k];
        for (int j = 2 * k; j <= size; j *= 2) {
            if (j < size) {
                // (Which child is taken is a matter of data: no branch.)
                j += heap[j + 1].key <= heap[j].key ? 1 : 0;
            }
            if (v.key <= heap[j].key) {
                break;
            }
            heap[k] = heap[j];
            k = j;
        }
        heap[k] = v;
    };
    // The heap is made from the leaves in symbol order.
    each_leaf_by_symbol(leaves, [&](int, int leaf) { heap[++size] = {leaves.weight[leaf] << HEIGHT_BITS, leaf}; });
    for (int k = size / 2; k >= 1; --k) {
        sift_down(k);
    }
    int made = used;
    while (size >= 2) {
        const entry a = heap[1];
        heap[1] = heap[size--];
        sift_down(1);
        const entry b = heap[1];
        const std::uint64_t height = std::max(a.key & HEIGHT_MASK, b.key & HEIGHT_MASK) + 1;
        parent[a.node] = made;
        parent[b.node] = made;
        heap[1] = {((a.key >> HEIGHT_BITS) + (b.key >> HEIGHT_BITS)) << HEIGHT_BITS | height, made++};
        sift_down(1);
    }
    // A node is made after its children: from the root down, each is one
    // level below its parent.
    const int root = made - 1;
    level[root] = 0;
    for (int k = root - 1; k >= 0; --k) {
        level[k] = level[parent[k]] + 1;
        if (k < used && level[k] > limit) {
            return false;
        }
    }
    std::fill(length, length + n, std::uint8_t{0});
    for (int i = 0; i < used; ++i) {
        length[leaves.symbol[i]] = static_cast<std::uint8_t>(level[i]);
    }
    return true;
}

// How a code's lengths are made: with two queues, or with a heap (two
// queues where that code is too long). Both make a best code, of other
// shapes where weights are equal; how few bits its lengths take to send
// differs, and each is smaller for some pictures.
enum class code_shape { two_queues, heap };

void lengths_of(const code_leaves& leaves, int n, int limit, code_shape shape, std::uint8_t* length)
{
    if (shape == code_shape::heap && heap_lengths(leaves, n, limit, length)) {
        return;
    }
    two_queue_lengths(leaves, n, limit, length);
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
// first bit first, and the bits go out lowest first. each(f) calls f(s) for
// every symbol s with a length, in increasing order, once each.
template <typename EachSymbol> void assign_codes(const std::uint8_t* length, EachSymbol&& each, std::uint16_t* code)
{
    int count[MAX_CODE_BITS + 1] = {};
    each([&](int s) { ++count[length[s]]; });
    unsigned next[MAX_CODE_BITS + 1] = {};
    unsigned c = 0;
    for (int bits = 1; bits <= MAX_CODE_BITS; ++bits) {
        c = (c + static_cast<unsigned>(count[bits - 1])) << 1;
        next[bits] = c;
    }
    each([&](int s) {
        const int bits = length[s];
        const unsigned v = next[bits]++;
        const unsigned sixteen = static_cast<unsigned>(reversed.of[v & 0xFF]) << 8 | reversed.of[v >> 8 & 0xFF];
        code[s] = static_cast<std::uint16_t>(sixteen >> (16 - bits));
    });
}

// The codes of the lengths of n symbols, any of them without a code.
void make_codes(const std::uint8_t* length, int n, std::uint16_t* code)
{
    assign_codes(
        length,
        [&](auto&& f) {
            for (int s = 0; s < n; ++s) {
                if (length[s] != 0) {
                    f(s);
                }
            }
        },
        code);
}

// The codes of the lengths made for the leaves: only their symbols have
// one.
void make_codes(const std::uint8_t* length, const code_leaves& leaves, std::uint16_t* code)
{
    assign_codes(
        length, [&](auto&& f) { each_leaf_by_symbol(leaves, [&](int symbol, int) { f(symbol); }); }, code);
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

using length_code_memo = run_deflater::length_code_memo;
static_assert(std::size(length_code_memo{}.counts) == CODE_LENGTH_CODES);

// The code length code for these counts of its symbols (each at most the
// 288 lengths sent), made two ways and the one that sends the lengths in
// fewer bits kept; or the one made for the same counts before, kept in
// memos (a function of the counts alone).
const length_code_memo& length_code_for(const std::uint64_t* code_length_freq, length_code_memo* memos)
{
    std::uint64_t hash = 0;
    for (int s = 0; s < CODE_LENGTH_CODES; ++s) {
        hash = (hash + code_length_freq[s]) * 0x9E3779B97F4A7C15U;
    }
    length_code_memo& memo = memos[hash >> 58 & (run_deflater::LENGTH_CODE_MEMOS - 1)];
    static_assert(run_deflater::LENGTH_CODE_MEMOS == 64);
    bool same = memo.sent != 0;
    for (int s = 0; s < CODE_LENGTH_CODES && same; ++s) {
        same = memo.counts[s] == code_length_freq[s];
    }
    if (same) {
        return memo;
    }
    std::uint64_t best_bits = UINT64_MAX;
    code_leaves cl_leaves;
    gather_leaves(code_length_freq, CODE_LENGTH_CODES, cl_leaves);
    for (const code_shape cl_shape : {code_shape::two_queues, code_shape::heap}) {
        std::uint8_t cl_length[CODE_LENGTH_CODES];
        lengths_of(cl_leaves, CODE_LENGTH_CODES, MAX_CODE_LENGTH_BITS, cl_shape, cl_length);
        int count = CODE_LENGTH_CODES;
        while (count > 4 && cl_length[code_length_order[count - 1]] == 0) {
            --count;
        }
        std::uint64_t bits = 3 * static_cast<std::uint64_t>(count);
        for (int s = 0; s < CODE_LENGTH_CODES; ++s) {
            bits += code_length_freq[s] * (cl_length[s] + static_cast<unsigned>(length_extra_bits[s]));
        }
        if (bits < best_bits) {
            best_bits = bits;
            memo.sent = static_cast<std::uint8_t>(count);
            std::memcpy(memo.lengths, cl_length, sizeof cl_length);
        }
    }
    memo.bits = static_cast<std::uint32_t>(best_bits);
    for (int s = 0; s < CODE_LENGTH_CODES; ++s) {
        memo.counts[s] = static_cast<std::uint16_t>(code_length_freq[s]);
    }
    return memo;
}

// Plans how the literal/length code's lengths, made already for the leaves,
// are sent.
void plan_own_code(const code_leaves& leaves, const std::uint64_t* literal_freq, std::uint64_t matches,
                   std::uint64_t extra_bits, length_code_memo* memos, own_code& plan)
{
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
        int same = 1 + static_cast<int>(same_bytes(lengths + i + 1, static_cast<std::size_t>(all_lengths - i - 1), v));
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
    const length_code_memo& cl = length_code_for(code_length_freq, memos);
    plan.bits = cl.bits;
    plan.code_length_count = cl.sent;
    std::memcpy(plan.code_length_length, cl.lengths, sizeof plan.code_length_length);
    plan.bits += 3 + 5 + 5 + 4 + matches + extra_bits;
    for (int i = 0; i < leaves.count; ++i) {
        const int s = leaves.symbol[i];
        plan.bits += literal_freq[s] * plan.literal_length[s];
    }
}

// Bits, lowest first, into out from out[at] on; out has room for them all
// and 8 bytes more.
struct bit_writer {
    std::uint8_t* out;
    std::size_t at;
    std::uint64_t buffer = 0;
    int count = 0; // below 8 between puts

    // n is at most 56. The buffer's eight bytes are stored every time and
    // its whole bytes taken off: no branch on how full it is, whose way
    // the bits sent decide.
    void put(std::uint64_t bits, int n)
    {
        buffer |= bits << count;
        count += n;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out + at, &buffer, sizeof buffer);
        } else {
            for (std::size_t i = 0; i < 8; ++i) {
                out[at + i] = static_cast<std::uint8_t>(buffer >> (8 * i));
            }
        }
        const auto whole = static_cast<unsigned>(count) & ~7U; // at most 56
        at += whole / 8;
        buffer >>= whole;
        count -= static_cast<int>(whole);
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
        if (t->repeat <= 2 && t + 1 != end && t[1].repeat <= 2) {
            // Two tokens sent once or twice each (most of a picture's are)
            // go out in one put where they fit in 56 bits (a token is at
            // most 25 bits: a length's 15 and 5 extra, a distance's 5), and
            // three where they do, as they mostly do.
            const auto once_or_twice = [&](const Token& k, int& b) {
                const std::uint64_t c = code[k.symbol];
                b = n[k.symbol];
                const std::uint64_t both = k.repeat == 2 ? c | c << b : c;
                b *= static_cast<int>(k.repeat);
                return both;
            };
            int b0 = 0;
            int b1 = 0;
            const std::uint64_t c0 = once_or_twice(t[0], b0);
            const std::uint64_t c1 = once_or_twice(t[1], b1);
            if (b0 + b1 <= 56) {
                const std::uint64_t two = c0 | c1 << b0;
                if (t + 2 != end && t[2].repeat <= 2) {
                    int b2 = 0;
                    const std::uint64_t c2 = once_or_twice(t[2], b2);
                    if (b0 + b1 + b2 <= 56) {
                        bits.put(two | c2 << (b0 + b1), b0 + b1 + b2);
                        t += 2;
                        continue;
                    }
                }
                bits.put(two, b0 + b1);
                ++t;
                continue;
            }
        }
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
    static_assert(SYMBOLS == MATCH_TOKENS_END);
    for (int i = 0; i < counted_count_; ++i) {
        sent_[counted_[i]] = 0;
    }
    counted_count_ = 0;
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

// A token sent `repeat` times, as a new one. (flush_run adds a run's last
// one or two bytes to their literal itself; elsewhere two tokens of one
// symbol in a row would send the same codes as one.)
[[gnu::always_inline]] inline void run_deflater::push(unsigned symbol, std::uint32_t repeat)
{
    count(symbol, repeat);
    tokens_.push_back({static_cast<std::uint16_t>(symbol), repeat});
}

[[gnu::always_inline]] inline void run_deflater::count(unsigned symbol, std::uint32_t repeat)
{
    if (sent_[symbol] == 0) {
        counted_[counted_count_++] = static_cast<std::uint16_t>(symbol);
    }
    sent_[symbol] += repeat;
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
        // Mostly right after the literal of the same byte, which then
        // stands for these as well.
        if (full == 0 && tokens_.size() > sealed_ && tokens_.back().symbol == last_) {
            count(last_, static_cast<std::uint32_t>(rest));
            tokens_.back().repeat += static_cast<std::uint32_t>(rest);
        } else {
            push(last_, static_cast<std::uint32_t>(rest));
        }
    }
}

inline void run_deflater::add_run_sums(std::uint8_t byte, std::size_t n)
{
    if (n == 1) {
        add_sums(byte);
    } else if (byte == 0) {
        // n zeros after sums s1, s2: s1, and s2 + n s1.
        s2_ = (s2_ + (n < ADLER_BASE ? n : n % ADLER_BASE) * s1_) % ADLER_BASE;
    } else if (n < ADLER_BASE) {
        // n bytes b after sums s1, s2: s1 + n b, and s2 + n s1 + (1 + ... + n) b
        // (here below 2^16 + 2^32 + 2^39).
        s2_ = (s2_ + n * s1_ + byte * (n * (n + 1) / 2)) % ADLER_BASE;
        s1_ = (s1_ + n * byte) % ADLER_BASE;
    } else {
        // The same with n and 1 + ... + n taken modulo the base.
        const std::uint64_t times = n % ADLER_BASE;
        s2_ = (s2_ + times * s1_ + byte * triangle_mod(n)) % ADLER_BASE;
        s1_ = (s1_ + times * byte) % ADLER_BASE;
    }
}

void run_deflater::add(const std::uint8_t* bytes, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        if (started_ && bytes[i] == last_) {
            // More of the run: only the sums and its length change.
            const std::size_t same = same_bytes(bytes + i, n - i, last_);
            add_run_sums(last_, same);
            run_ += same;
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
    add_run_sums(byte, n);
    if (!started_ || byte != last_) {
        flush_run();
        literal(byte);
        --n;
    }
    run_ += n;
}

void run_deflater::add_two_one_two(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    // The sums after the five bytes: s1 + 2a + b + 2c, and
    // s2 + 5 s1 + (5 + 4) a + 3 b + (2 + 1) c.
    s2_ = (s2_ + 5 * s1_ + 9U * a + 3U * b + 3U * c) % ADLER_BASE;
    s1_ = (s1_ + 2U * a + b + 2U * c) % ADLER_BASE;
    if (started_ && a == last_) {
        run_ += 2;
        flush_run();
    } else {
        // The literal a, standing for the a after it as well.
        flush_run();
        push(a, 2);
    }
    push(b, 1);
    literal(c);
    run_ = 1;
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
    for (std::size_t i = begin; i < tokens_.size(); ++i) {
        sent_[tokens_[i].symbol] += tokens_[i].repeat * (rows - 1);
    }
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
    // (Counted by token as they came, folded into codes here.) A picture's
    // stream uses a few dozen of the tokens and codes; the loops below go
    // over the lists of those used only.
    std::uint16_t used_codes[LITERAL_LENGTH_CODES];
    int used_code_count = 0;
    std::uint64_t codes_sent = 0;
    for (int i = 0; i < counted_count_; ++i) {
        const unsigned t = counted_[i];
        const std::uint64_t sent = sent_[t];
        unsigned code = t;
        if (t >= FIRST_MATCH) {
            const std::size_t length = t - FIRST_MATCH + MIN_MATCH;
            code = length_code.code[length];
            matches += sent;
            extra_bits += sent * length_code.extra_bits[length];
        }
        if (literal_freq[code] == 0) {
            used_codes[used_code_count++] = static_cast<std::uint16_t>(code);
        }
        literal_freq[code] += sent;
        codes_sent += sent;
    }

    // The block's own codes, made in each shape, against the fixed ones:
    // the fewest bits win.
    constexpr code_shape shapes[] = {code_shape::two_queues, code_shape::heap};
    code_leaves leaves;
    gather_leaves(literal_freq, LITERAL_LENGTH_CODES, used_codes, used_code_count, leaves);
    own_code own[std::size(shapes)];
    std::size_t best_variant = 0;
    for (std::size_t variant = 0; variant < std::size(shapes); ++variant) {
        own_code& plan = own[variant];
        lengths_of(leaves, LITERAL_LENGTH_CODES, MAX_CODE_BITS, shapes[variant], plan.literal_length);
        bool seen = false;
        for (std::size_t earlier = 0; earlier < variant && !seen; ++earlier) {
            seen = std::memcmp(plan.literal_length, own[earlier].literal_length, sizeof plan.literal_length) == 0;
        }
        if (seen) {
            continue; // (and never the best: an earlier one is as good)
        }
        plan_own_code(leaves, literal_freq, matches, extra_bits, memos_, plan);
        if (plan.bits < own[best_variant].bits) {
            best_variant = variant;
        }
    }
    const own_code& best = own[best_variant];
    std::uint64_t fixed_bits = 3 + 5 * matches + extra_bits;
    for (int i = 0; i < used_code_count; ++i) {
        const unsigned s = used_codes[i];
        fixed_bits += literal_freq[s] * static_cast<unsigned>(fixed_length_of(s));
    }
    const bool fixed = fixed_bits <= best.bits;

    // Room for the block however its size was counted: every code sent is
    // at most 35 bits (a length's 15, its 5 extra, a distance's 15), and the
    // header of the block's own codes under 4,200.
    const auto room = static_cast<std::size_t>((codes_sent * 35 + 4200) / 8 + 16);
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
    if (fixed) {
        make_codes(literal_length, FIXED_CODES, literal_code);
    } else {
        make_codes(literal_length, leaves, literal_code);
    }
    make_codes(distance_length, DISTANCE_CODES, distance_code);

    // Each token's bits: a literal's code, or a length's code, its extra
    // bits and the distance's code.
    // (Only the tokens sent need theirs.)
    std::uint32_t token_code[MATCH_TOKENS_END];
    std::uint8_t token_bits[MATCH_TOKENS_END];
    for (int i = 0; i < counted_count_; ++i) {
        const unsigned t = counted_[i];
        if (t < FIRST_MATCH) {
            token_code[t] = literal_code[t];
            token_bits[t] = literal_length[t];
            continue;
        }
        const std::size_t length = t - FIRST_MATCH + MIN_MATCH;
        const unsigned s = length_code.code[length];
        const int extra = length_code.extra_bits[length];
        token_code[t] = static_cast<std::uint32_t>(literal_code[s] | length_code.extra[length] << literal_length[s] |
                                                   distance_code[0] << (literal_length[s] + extra));
        token_bits[t] = static_cast<std::uint8_t>(literal_length[s] + extra + distance_length[0]);
    }
    std::size_t sent = 0;
    for (const span& s : spans_) {
        bits = send(bits, tokens_.data() + sent, tokens_.data() + s.begin, token_code, token_bits);
        sent = s.end;
        // A row's tokens, gathered into one piece of bits when they fit in
        // 64 (a row of zeros of the 1600-pixel picture takes about 40),
        // sent as one put (up to 56 bits) or two.
        std::uint64_t row = 0;
        int row_bits = 0;
        bool fits = true;
        for (std::size_t i = s.begin; i < s.end && fits; ++i) {
            const token t = tokens_[i];
            for (std::uint32_t k = 0; k < t.repeat && fits; ++k) {
                const int b = token_bits[t.symbol];
                fits = row_bits + b <= 64;
                if (fits) {
                    row |= std::uint64_t{token_code[t.symbol]} << row_bits;
                    row_bits += b;
                }
            }
        }
        for (std::size_t k = 0; k < s.times; ++k) {
            if (!fits) {
                bits = send(bits, tokens_.data() + s.begin, tokens_.data() + s.end, token_code, token_bits);
            } else if (row_bits <= 56) {
                bits.put(row, row_bits);
            } else {
                bits.put(row & 0xFFFFFFFFU, 32);
                bits.put(row >> 32, row_bits - 32);
            }
        }
    }
    bits = send(bits, tokens_.data() + sent, tokens_.data() + tokens_.size(), token_code, token_bits);
    bits.flush();
    size = bits.at;
}

} // namespace platform
