#include "platform/app/options.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(KeyEscapes, DecodeEveryKnownEscape)
{
    struct escape_case {
        const char* text;
        std::vector<unsigned char> bytes;
    };
    const escape_case cases[] = {
        {"iiou", {'i', 'i', 'o', 'u'}},
        {"\\\\", {'\\'}},
        {"\\e\\r\\n\\t\\0", {27, 13, 10, 9, 0}},
        {"\\x00\\x48\\xfF", {0, 0x48, 0xFF}},
        {"a\\x4bz", {'a', 0x4B, 'z'}},
        {"", {}},
    };
    for (const escape_case& c : cases) {
        std::string error;
        const auto bytes = decode_key_escapes(c.text, error);
        ASSERT_TRUE(bytes.has_value()) << c.text << ": " << error;
        EXPECT_EQ(*bytes, c.bytes) << c.text;
    }
}

TEST(KeyEscapes, RejectOtherBackslashSequences)
{
    for (const char* text : {"\\q", "ab\\", "\\x4", "\\xg0", "\\x", "\\E", "\\a"}) {
        std::string error;
        EXPECT_FALSE(decode_key_escapes(text, error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(error.find('\n'), std::string::npos) << text;
    }
}

TEST(CommandLine, ParsesTheOptions)
{
    const parse_result r = parse_options({"--keys", "i\\e", "--frames=out", "--screenshot", "s.png", "--delay",
                                          "250", "--upscale", "--record", "r.gif"});
    ASSERT_TRUE(r.options.has_value()) << r.error;
    const run_options& o = *r.options;
    EXPECT_TRUE(o.keys_given);
    EXPECT_EQ(o.keys_text, (std::vector<unsigned char>{'i', 27}));
    EXPECT_EQ(o.frames_dir, "out");
    EXPECT_EQ(o.screenshot_file, "s.png");
    EXPECT_EQ(o.record_file, "r.gif");
    EXPECT_EQ(o.delay_ms, 250);
    EXPECT_TRUE(o.upscale);
    EXPECT_EQ(o.backend, backend_choice::automatic);

    const parse_result f = parse_options({"--keys-file", "-", "--terminal"});
    ASSERT_TRUE(f.options.has_value());
    EXPECT_EQ(f.options->keys_file, "-");
    EXPECT_EQ(f.options->backend, backend_choice::terminal);
    EXPECT_EQ(f.options->terminal_graphics, "auto");

    for (const char* mode : {"auto", "kitty", "sixel", "blocks"}) {
        const parse_result g = parse_options({"--terminal-graphics", mode});
        ASSERT_TRUE(g.options.has_value()) << mode;
        EXPECT_EQ(g.options->terminal_graphics, mode);
    }
}

TEST(CommandLine, RejectsBadArgumentsWithOneLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--nonsense"},
        {"extra"},
        {"--keys"},
        {"--keys", "a", "--keys-file", "f"},
        {"--delay", "-5"},
        {"--delay", "12x"},
        {"--delay", "99999999999"},
        {"--frames="},
        {"--upscale=yes"},
        {"--window", "--terminal"},
        {"--keys", "\\z"},
        {"--terminal-graphics=pixels"},
        {"--terminal-graphics"},
    };
    for (const auto& args : cases) {
        const parse_result r = parse_options(args);
        EXPECT_FALSE(r.options.has_value()) << args[0];
        EXPECT_FALSE(r.error.empty()) << args[0];
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << args[0];
    }
}

} // namespace
} // namespace platform
