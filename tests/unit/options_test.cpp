/*
 * Feeds argument lists without a program name to parse_options and checks the parse_result, which
 * holds either the filled options or an error text of one line. Key text is covered twice:
 * decode_key_escapes is called directly for its table of escapes, and again by way of --keys. One
 * test also makes a directory, a pipe and a plain file on disk, because the check of picture names
 * looks at what a path already is.
 */
#include "platform/app/options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// One row of the escape table. The text is a C++ literal, so each doubled backslash reaches the
// decoder as a single one. The bytes are a vector because a decoded zero is data, not an end mark.
struct escape_case {
    const char* name;
    const char* text;
    std::vector<unsigned char> bytes;
};

// Shown by name in the test list, not as a dump of the record's bytes.
void PrintTo(const escape_case& c, std::ostream* out) { *out << c.name; }

class KeyEscapes : public ::testing::TestWithParam<escape_case> {};

TEST_P(KeyEscapes, DecodeToTheirBytes)
{
    const escape_case& c = GetParam();
    std::string error;
    const auto bytes = decode_key_escapes(c.text, error);
    // Stops here on a refusal, since the next line dereferences the result.
    ASSERT_TRUE(bytes.has_value()) << c.text << ": " << error;
    EXPECT_EQ(*bytes, c.bytes) << c.text;
}

// An octal escape starts with 0 and takes at most two more octal digits: \0101 is 010, which is 8,
// followed by a plain '1', while \079 stops before the 9 and gives 7 and '9'. The lambda turns
// each row's name into part of the test's name, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyEscapes,
    ::testing::Values(
        escape_case{"PlainLetters", "iiou", {'i', 'i', 'o', 'u'}}, escape_case{"Backslash", "\\\\", {'\\'}},
        escape_case{"NamedControls", "\\e\\r\\n\\t", {27, 13, 10, 9}},
        escape_case{"Hex", "\\x00\\x48\\xfF", {0, 0x48, 0xFF}},
        escape_case{"HexBetweenLetters", "a\\x4bz", {'a', 0x4B, 'z'}}, escape_case{"Empty", "", {}},
        escape_case{"ZeroAlone", "\\0", {0}}, escape_case{"ZeroBeforeALetter", "\\0e", {0, 'e'}},
        escape_case{"ZeroBeforeAnEscape", "\\0\\x48", {0, 0x48}}, escape_case{"OctalOneMoreDigit", "\\07", {7}},
        escape_case{"OctalDoubleZero", "\\00", {0}}, escape_case{"OctalTwoMoreDigits", "\\012", {10}},
        escape_case{"OctalHighest", "\\077", {63}}, escape_case{"OctalStopsAfterThreeDigits", "\\0101", {8, '1'}},
        escape_case{"OctalStopsAtEight", "\\08", {0, '8'}}, escape_case{"OctalStopsAtNine", "\\079", {7, '9'}},
        escape_case{"OctalThenLetters", "\\033[A", {27, '[', 'A'}}),
    [](const ::testing::TestParamInfo<escape_case>& param_info) { return std::string(param_info.param.name); });

TEST(KeyEscapesRefused, OtherBackslashSequences)
{
    // Covers an unknown letter, a lone backslash at the end, \x without two hex digits, and octal
    // that lacks its leading 0. Letters are matched by case: \e decodes, \E does not.
    for (const char* text : {"\\q", "ab\\", "\\x4", "\\xg0", "\\x", "\\E", "\\a", "\\1", "\\7"}) {
        std::string error;
        EXPECT_FALSE(decode_key_escapes(text, error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
        // The text is shown as a single line, so it must not carry a line break even when the
        // input is odd.
        EXPECT_EQ(error.find('\n'), std::string::npos) << text;
    }
}

TEST(CommandLine, ParsesTheOptions)
{
    // Mixes "--name=value" with "--name value". --upscale takes no value, so the --record after it
    // must still be read as an option.
    const parse_result r =
        parse_options({"--keys", "i\\e", "--frames=out", "--screenshot", "s.png", "--delay", "250", "--upscale",
                       "--record", "r.gif", "--overwrite", "--terminal-graphics", "sixel"});
    ASSERT_TRUE(r.options.has_value()) << r.error;
    const run_options& o = *r.options;
    EXPECT_TRUE(o.keys_given);
    // The parser receives i, backslash, e and stores the decoded bytes, so the escape has become
    // the single byte 27.
    EXPECT_EQ(o.keys_text, (std::vector<unsigned char>{'i', 27}));
    EXPECT_EQ(o.frames_dir, "out");
    EXPECT_EQ(o.screenshot_file, "s.png");
    EXPECT_EQ(o.record_file, "r.gif");
    EXPECT_EQ(o.delay_ms, 250);
    EXPECT_TRUE(o.upscale);
    EXPECT_TRUE(o.overwrite);
    EXPECT_EQ(o.terminal_graphics, "sixel");
    // No backend option was given above, so the default stays.
    EXPECT_EQ(o.backend, backend_choice::automatic);

    // A lone "-" is accepted as the value of --keys-file and kept as it is, though as a
    // free-standing argument it is refused.
    const parse_result f = parse_options({"--keys-file", "-", "--terminal"});
    ASSERT_TRUE(f.options.has_value()) << f.error;
    EXPECT_EQ(f.options->keys_file, "-");
    EXPECT_EQ(f.options->backend, backend_choice::terminal);
    EXPECT_FALSE(f.options->overwrite);
    EXPECT_EQ(f.options->terminal_graphics, "auto");
}

// The GNU conventions: unique prefixes, short -h and -V, "--" ending the
// options, and a fresh parse each time (getopt keeps its state in globals).
TEST(CommandLine, FollowsTheGnuConventions)
{
    // Each shortened name fits just one option, and a prefix may carry its value after "=" as a
    // full name does. Plain --s would not do, as --square-pixels begins with it too.
    parse_result r = parse_options({"--scr", "a.png", "--rec=b.gif", "--up", "--head", "--terminal-g=blocks"});
    ASSERT_TRUE(r.options.has_value()) << r.error;
    EXPECT_EQ(r.options->screenshot_file, "a.png");
    EXPECT_EQ(r.options->record_file, "b.gif");
    EXPECT_TRUE(r.options->upscale);
    EXPECT_EQ(r.options->backend, backend_choice::headless);
    EXPECT_EQ(r.options->terminal_graphics, "blocks");

    // An exact name wins over the longer names it begins.
    r = parse_options({"--keys", "x", "--terminal"});
    ASSERT_TRUE(r.options.has_value()) << r.error;
    EXPECT_EQ(r.options->keys_text, std::vector<unsigned char>{'x'});
    EXPECT_EQ(r.options->backend, backend_choice::terminal);

    r = parse_options({"-h"});
    ASSERT_TRUE(r.options.has_value()) << r.error;
    EXPECT_TRUE(r.options->show_help);
    r = parse_options({"-V"});
    ASSERT_TRUE(r.options.has_value()) << r.error;
    EXPECT_TRUE(r.options->show_version);
    // The -h of the parse before must not show up in this one.
    EXPECT_FALSE(r.options->show_help);
    // Short options can share one dash, and both take effect.
    r = parse_options({"-hV"});
    ASSERT_TRUE(r.options.has_value()) << r.error;
    EXPECT_TRUE(r.options->show_help && r.options->show_version);

    // A value that looks like an option is still the value.
    r = parse_options({"--keys", "--help"});
    ASSERT_TRUE(r.options.has_value()) << r.error;
    EXPECT_FALSE(r.options->show_help);
    // All six characters of "--help" became key bytes.
    EXPECT_EQ(r.options->keys_text.size(), 6U);

    // A "--" with nothing behind it is accepted; arguments after it would be refused as
    // unexpected.
    r = parse_options({"--headless", "--"});
    ASSERT_TRUE(r.options.has_value()) << r.error;
    r = parse_options({});
    ASSERT_TRUE(r.options.has_value()) << r.error;
    EXPECT_FALSE(r.options->show_help);
    // The --headless of the parse before is gone, so an empty list gives the default backend
    // again.
    EXPECT_EQ(r.options->backend, backend_choice::automatic);
}

TEST(CommandLine, RejectsBadArgumentsWithOneLine)
{
    struct bad_case {
        std::vector<std::string> args;
        const char* says;
    };
    // The messages are compared word for word. An unknown option is named without its value, and a
    // bad letter in a cluster is named alone, so -hx complains of -x. A prefix that fits one
    // option is reported by its full name (--scr becomes --screenshot), while an ambiguous one is
    // quoted as typed with its candidates. The last --delay value is too large for 32 bits and
    // must get the range message, not wrap into a number that passes.
    const bad_case cases[] = {
        {{"--nonsense"}, "unrecognized option '--nonsense' (try --help)"},
        {{"--nonsense=3"}, "unrecognized option '--nonsense' (try --help)"},
        {{"-x"}, "unrecognized option '-x' (try --help)"},
        {{"-hx"}, "unrecognized option '-x' (try --help)"},
        {{"extra"}, "unexpected argument 'extra' (try --help)"},
        {{"--headless", "extra"}, "unexpected argument 'extra' (try --help)"},
        {{"--", "--help"}, "unexpected argument '--help' (try --help)"},
        {{"-"}, "unexpected argument '-' (try --help)"},
        {{"--keys"}, "option '--keys' requires an argument"},
        {{"--scr"}, "option '--screenshot' requires an argument"},
        {{"--s", "x.png"}, "option '--s' is ambiguous (--screenshot, --square-pixels)"},
        {{"--key", "x"}, "option '--key' is ambiguous (--keys, --keys-file)"},
        {{"--upscale=yes"}, "option '--upscale' takes no value"},
        {{"--help=me"}, "option '--help' takes no value"},
        {{"--keys", "a", "--keys-file", "f"}, "give either --keys or --keys-file, not both"},
        {{"--delay", "-5"}, "--delay needs a whole number of milliseconds from 0 to 60000"},
        {{"--delay", "12x"}, "--delay needs a whole number of milliseconds from 0 to 60000"},
        {{"--delay", "99999999999"}, "--delay needs a whole number of milliseconds from 0 to 60000"},
        {{"--frames="}, "--frames needs a non-empty path"},
        {{"--keys-file="}, "--keys-file needs a file name (or - for standard input)"},
        {{"--window", "--terminal"}, "choose only one of --window, --terminal and --headless"},
        {{"--keys", "\\z"}, "--keys: unknown escape \\z (use \\\\, \\e, \\r, \\n, \\t, \\0, \\0oo or \\xHH)"},
        {{"--terminal-graphics=ascii"}, "--terminal-graphics is one of auto, kitty, sixel and blocks (not 'ascii')"},
        {{"--terminal-graphics="}, "--terminal-graphics is one of auto, kitty, sixel and blocks (not '')"},
    };
    for (const bad_case& c : cases) {
        // Labels a failure with the first argument, so each row needs at least one.
        SCOPED_TRACE(c.args[0]);
        const parse_result r = parse_options(c.args);
        EXPECT_FALSE(r.options.has_value());
        EXPECT_EQ(r.error, c.says);
    }
    // A refused command line leaves nothing behind for the next parse.
    const parse_result after = parse_options({"--keys", "i"});
    ASSERT_TRUE(after.options.has_value()) << after.error;
    EXPECT_EQ(after.options->keys_text, std::vector<unsigned char>{'i'});
}

// The picture's format follows its name; devices and pipes take any name.
TEST(CommandLine, PictureNamesMustSayTheirFormat)
{
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time apart; the removal below clears
    // anything left under the same id.
    const fs::path dir = fs::temp_directory_path() / ("telvora-options-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "pictures");
    const std::string fifo = (dir / "pipe").string();
    // The pipe must exist before parsing, because its name has no picture ending and is accepted
    // only for being a pipe.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The temporary stream closes at the end of the statement, leaving an ordinary file in place.
    std::ofstream(dir / "plain") << "x";

    struct name_case {
        const char* option;
        std::string name;
        bool accepted;
    };
    // Only the last ending counts, in either case: "walk.gif.tmp" is refused, ".png" alone passes
    // and "png" without its dot does not. /dev/null and the pipe pass under both options, but an
    // existing plain file, a directory or a missing path gets no such exception.
    const name_case cases[] = {
        {"--screenshot", "shot.png", true},
        {"--screenshot", "SHOT.PNG", true},
        {"--screenshot", "dir/shot.Png", true},
        {"--screenshot", "shot.gif", false},
        {"--screenshot", "shot", false},
        {"--screenshot", "png", false},
        {"--screenshot", ".png", true},
        {"--screenshot", (dir / "plain").string(), false},
        {"--screenshot", (dir / "pictures").string(), false},
        {"--screenshot", "/dev/null", true},
        {"--screenshot", fifo, true},
        {"--record", "walk.gif", true},
        {"--record", "WALK.GIF", true},
        {"--record", "walk.png", false},
        {"--record", "walk.gif.tmp", false},
        {"--record", "/dev/null", true},
        {"--record", fifo, true},
        {"--record", (dir / "missing-device").string(), false},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.name);
        // Nothing holds the other end of the pipe, so a parser that opened it just for reading or
        // just for writing could block here.
        const parse_result r = parse_options({c.option, c.name});
        EXPECT_EQ(r.options.has_value(), c.accepted) << r.error;
        if (!c.accepted) {
            EXPECT_NE(r.error.find(c.option), std::string::npos) << r.error;
            // The refusal must name the ending that the given option wants, so the user can mend
            // the name.
            EXPECT_NE(r.error.find(std::string(c.option) == "--record" ? ".gif" : ".png"), std::string::npos)
                << r.error;
            EXPECT_EQ(r.error.find('\n'), std::string::npos);
        }
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace platform
