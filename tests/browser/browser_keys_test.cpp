// The browser's key events become the same console bytes as the window's.
#include "platform/backends/browser/browser_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct key_case {
    std::string key; // KeyboardEvent.key
    bool control;
    std::vector<int> bytes;
};

TEST(BrowserKeys, GiveTheConsoleBytes)
{
    const key_case cases[] = {
        // Characters as typed, upper case included.
        key_case{"i", false, {'i'}},
        key_case{"Q", false, {'Q'}},
        key_case{" ", false, {32}},
        key_case{"7", false, {'7'}},
        // Latin-1 characters keep their byte; others have none.
        key_case{"\xC3\xA9", false, {0xE9}},
        key_case{"\xE2\x82\xAC", false, {}},
        // Keys with a character of their own.
        key_case{"Enter", false, {13}},
        key_case{"Escape", false, {27}},
        key_case{"Backspace", false, {8}},
        key_case{"Tab", false, {9}},
        key_case{"Enter", true, {13}},
        // Extended keys: 0, then the scan code.
        key_case{"ArrowUp", false, {0, 72}},
        key_case{"ArrowDown", false, {0, 80}},
        key_case{"ArrowLeft", false, {0, 75}},
        key_case{"ArrowRight", false, {0, 77}},
        key_case{"Home", false, {0, 71}},
        key_case{"End", false, {0, 79}},
        key_case{"PageUp", false, {0, 73}},
        key_case{"PageDown", false, {0, 81}},
        key_case{"Insert", false, {0, 82}},
        key_case{"Delete", false, {0, 83}},
        key_case{"F1", false, {0, 59}},
        key_case{"F10", false, {0, 68}},
        key_case{"F11", false, {0, 133}},
        key_case{"F12", false, {0, 134}},
        // Ctrl with a letter is its control byte; with anything else, nothing.
        key_case{"a", true, {1}},
        key_case{"I", true, {9}},
        key_case{"z", true, {26}},
        key_case{"1", true, {}},
        // Keys the program has no use for, and texts that are not one key.
        key_case{"Shift", false, {}},
        key_case{"Dead", false, {}},
        key_case{"Unidentified", false, {}},
        key_case{"", false, {}},
        key_case{"ab", false, {}},
        key_case{"\xC3", false, {}},
        key_case{"\xC3\xA9x", false, {}},
        key_case{"F13", false, {}},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.key) + (c.control ? " with Ctrl" : ""));
        std::uint8_t out[2] = {0xEE, 0xEE};
        const int n = platform::key_event_bytes(c.key, c.control, out);
        ASSERT_EQ(n, static_cast<int>(c.bytes.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i], c.bytes[static_cast<std::size_t>(i)]) << "byte " << i;
        }
    }
}

} // namespace
