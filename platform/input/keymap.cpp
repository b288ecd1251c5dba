/*
 * Turns key presses into PC console bytes and queues them in a ring buffer. Special keys are
 * looked up in one constant table, while typed characters and Ctrl letters are computed directly.
 * The queue stores a head index and a count, from which push works out where to write.
 */
#include "platform/input/keymap.hpp"

namespace platform {

namespace {

struct key_bytes {
    pc_key key;
    std::uint8_t character; // delivered alone when non-zero
    std::uint8_t scan;      // delivered after a 0 byte otherwise
};

// Each row has exactly one non-zero field, which is how the lookups tell the two forms apart; none
// has no row, so find returns null.
constexpr key_bytes key_table[] = {
    {pc_key::up, 0, 72},       {pc_key::down, 0, 80}, {pc_key::left, 0, 75},    {pc_key::right, 0, 77},
    {pc_key::home, 0, 71},     {pc_key::end, 0, 79},  {pc_key::page_up, 0, 73}, {pc_key::page_down, 0, 81},
    {pc_key::insert, 0, 82},   {pc_key::del, 0, 83},  {pc_key::f1, 0, 59},      {pc_key::f2, 0, 60},
    {pc_key::f3, 0, 61},       {pc_key::f4, 0, 62},   {pc_key::f5, 0, 63},      {pc_key::f6, 0, 64},
    {pc_key::f7, 0, 65},       {pc_key::f8, 0, 66},   {pc_key::f9, 0, 67},      {pc_key::f10, 0, 68},
    {pc_key::f11, 0, 133},     {pc_key::f12, 0, 134}, {pc_key::enter, 13, 0},   {pc_key::escape, 27, 0},
    {pc_key::backspace, 8, 0}, {pc_key::tab, 9, 0},
};

const key_bytes* find(pc_key key)
{
    for (const key_bytes& k : key_table) {
        if (k.key == key) {
            return &k;
        }
    }
    return nullptr;
}

} // namespace

std::uint8_t extended_scan_code(pc_key key)
{
    const key_bytes* k = find(key);
    return k != nullptr && k->character == 0 ? k->scan : 0;
}

int console_bytes(pc_key key, std::uint8_t out[2])
{
    const key_bytes* k = find(key);
    if (k == nullptr) {
        return 0;
    }
    // Escape gives the single byte 27; Up gives 0, then 72.
    if (k->character != 0) {
        out[0] = k->character;
        return 1;
    }
    out[0] = 0;
    out[1] = k->scan;
    return 2;
}

std::uint8_t character_byte(std::uint32_t code_point)
{
    // The range is checked before narrowing, or 321 would wrap to 65, an 'A'.
    return code_point >= 1 && code_point <= 255 ? static_cast<std::uint8_t>(code_point) : 0;
}

std::uint8_t control_byte(char letter)
{
    if (letter >= 'a' && letter <= 'z') {
        return static_cast<std::uint8_t>(letter - 'a' + 1);
    }
    if (letter >= 'A' && letter <= 'Z') {
        return static_cast<std::uint8_t>(letter - 'A' + 1);
    }
    return 0;
}

bool key_queue::push(const std::uint8_t* bytes, int n)
{
    // Refusing the whole press keeps a 0 from being queued without its scan code: with 255 bytes
    // waiting, a pair is rejected.
    if (n <= 0 || count_ + n > CAPACITY) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        // Wraps past the end: head_ 250 with 10 waiting writes at 260 % 256 = 4.
        bytes_[(head_ + count_) % CAPACITY] = bytes[i];
        ++count_;
    }
    return true;
}

std::uint8_t key_queue::pop()
{
    const std::uint8_t b = bytes_[head_];
    head_ = (head_ + 1) % CAPACITY;
    --count_;
    return b;
}

} // namespace platform
