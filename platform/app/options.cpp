/*
 * Turns the program's arguments into a run_options or a one-line error, and holds the help text.
 * parse_options hands a copy of the arguments to getopt_long and acts on each option as it comes
 * back; decode_key_escapes turns the --keys text into bytes, and refusal puts into words the
 * faults getopt_long reports by a code. Checks that involve two options or the name of a picture
 * file wait until the loop is over. The first fault found ends the parse, and its text goes back
 * to the caller instead of being printed. getopt_long keeps its state in globals, so two parses
 * must not run at the same time.
 */
#include "platform/app/options.hpp"

#include <cctype>
#include <charconv>
#include <getopt.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Accepts both cases: 'b' and 'B' give 1 + 10 = 11. Failure is -1 because 0 is the value of a real
// digit, so callers test for less than 0.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// Copies plain characters and turns each escape into one byte. On a fault the bytes collected so
// far are dropped and error is set; on success error is left as it was. An empty text is valid and
// gives an empty vector, which is not the same as an empty result.
std::optional<std::vector<unsigned char>> decode_key_escapes(std::string_view text, std::string& error)
{
    std::vector<unsigned char> out;
    // Room enough for any text: an escape takes at least two characters and yields one byte.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out.push_back(static_cast<unsigned char>(c));
            continue;
        }
        // Checked before the escape letter is read, so that the ++i below stays inside the text.
        if (i + 1 >= text.size()) {
            error = "--keys: a backslash at the end of the text escapes nothing";
            return std::nullopt;
        }
        // From here i stands on the escape letter, and the loop's own ++i steps past it. A case
        // that reads more characters must leave i on the last one it used.
        const char e = text[++i];
        switch (e) {
        case '\\': out.push_back('\\'); break;
        case 'e': out.push_back(27); break;
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case '0': {
            // \0 and up to two more octal digits, as in C (where \ooo has
            // three digits at most, the first of them this 0).
            int value = 0;
            // For \012 the value goes 0, 1, 1 * 8 + 2 = 10. A third digit after the 0 is left as
            // plain text, so \0123 gives the byte 10 and then the character '3'. Two digits reach
            // 63 at most, so the cast below loses nothing.
            for (int digits = 0; digits < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
                 ++digits) {
                value = value * 8 + (text[++i] - '0');
            }
            out.push_back(static_cast<unsigned char>(value));
            break;
        }
        case 'x': {
            // Each position is checked against the end before it is read, so a text cut short
            // gives -1 just as a wrong character does. \x1B gives 1 * 16 + 11 = 27; \x4 at the end
            // of the text is refused, since both digits are required.
            const int hi = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                error = "--keys: \\x must be followed by two hexadecimal digits";
                return std::nullopt;
            }
            out.push_back(static_cast<unsigned char>(hi * 16 + lo));
            i += 2;
            break;
        }
        // An octal escape has to begin with 0, so \1 to \7 land here too.
        default:
            error =
                std::string("--keys: unknown escape \\") + e + " (use \\\\, \\e, \\r, \\n, \\t, \\0, \\0oo or \\xHH)";
            return std::nullopt;
        }
    }
    return out;
}

namespace {

// The values getopt_long returns for options without a short form.
enum long_only : int {
    // Starting at 256 keeps these values clear of every character code, so none can be mistaken
    // for 'h', 'V', or the ':' and '?' that getopt_long returns for faults.
    opt_window = 256,
    opt_terminal,
    opt_headless,
    opt_keys,
    opt_keys_file,
    opt_delay,
    opt_frames,
    opt_screenshot,
    opt_record,
    opt_upscale,
    opt_integer_scaling,
    opt_square_pixels,
    opt_overwrite,
    opt_terminal_graphics,
};

// The null third field makes getopt_long return the fourth one. long_name and refusal search the
// same table, so a new row is covered by their messages as well. The last row marks the end for
// getopt_long; loops over the whole array meet it too, which is why they test name for null.
constexpr option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"window", no_argument, nullptr, opt_window},
    {"terminal", no_argument, nullptr, opt_terminal},
    {"headless", no_argument, nullptr, opt_headless},
    {"keys", required_argument, nullptr, opt_keys},
    {"keys-file", required_argument, nullptr, opt_keys_file},
    {"delay", required_argument, nullptr, opt_delay},
    {"frames", required_argument, nullptr, opt_frames},
    {"screenshot", required_argument, nullptr, opt_screenshot},
    {"record", required_argument, nullptr, opt_record},
    {"upscale", no_argument, nullptr, opt_upscale},
    {"integer-scaling", no_argument, nullptr, opt_integer_scaling},
    {"square-pixels", no_argument, nullptr, opt_square_pixels},
    {"overwrite", no_argument, nullptr, opt_overwrite},
    {"terminal-graphics", required_argument, nullptr, opt_terminal_graphics},
    {nullptr, 0, nullptr, 0},
};

// "+": stop at the first argument that is not an option (it is an error
// then) instead of moving it to the end; ":": report a missing argument as
// ':', apart from the other faults.
constexpr const char* short_options = "+:hV";

// The option as an error message should show it: the long name whose value is val, so 'h' gives
// --help, or else a dash and the character itself.
std::string long_name(int val)
{
    for (const option& o : long_options) {
        if (o.name != nullptr && o.val == val) {
            return std::string("--") + o.name;
        }
    }
    // Appended, not "-" + std::string(...): GCC 12 at -O3 warns falsely
    // (-Wrestrict) about the inlined copy of that operator+.
    std::string name = "-";
    name += static_cast<char>(val);
    return name;
}

// What getopt_long refused in the argument `arg`: an unknown or ambiguous
// long option, a value given to one that takes none, or an unknown short
// option.
std::string refusal(std::string_view arg, int optopt_value)
{
    // Without a leading "--" the fault lies in a short option, and getopt_long has left its
    // character in optopt.
    if (arg.rfind("--", 0) != 0) {
        std::string message = "unrecognized option '-";
        message += static_cast<char>(optopt_value);
        return message + "' (try --help)";
    }
    // A value after '=' is cut off, so that only the name is compared and shown.
    const std::string_view given = arg.substr(0, arg.find('='));
    // For a long option, optopt is set only when the option was recognised but was given a value
    // it does not take, as in --help=1. For an unknown or ambiguous name it is 0.
    if (optopt_value != 0) {
        return "option '" + long_name(optopt_value) + "' takes no value";
    }
    // The two remaining faults are told apart by counting the names that begin with what was
    // typed. --s matches --screenshot and --square-pixels, so it is ambiguous and both are listed;
    // --zoom matches none and is unrecognized.
    std::string matches;
    int count = 0;
    for (const option& o : long_options) {
        if (o.name != nullptr && std::string_view(o.name).rfind(given.substr(2), 0) == 0) {
            matches += std::string(count++ == 0 ? "" : ", ") + "--" + o.name;
        }
    }
    if (count > 1) {
        return "option '" + std::string(given) + "' is ambiguous (" + matches + ")";
    }
    return "unrecognized option '" + std::string(given) + "' (try --help)";
}

// Only text is lowered, so tail must be given in lower case; a capital in it would never match.
bool ends_with_ignoring_case(std::string_view text, std::string_view tail)
{
    // Keeps the subtraction below from wrapping round when text is the shorter one.
    if (text.size() < tail.size()) {
        return false;
    }
    const std::string_view end = text.substr(text.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(end[i])) != tail[i]) {
            return false;
        }
    }
    return true;
}

// A device or a pipe (/dev/stdout, /dev/fd/3, a FIFO) takes the picture
// whatever its name; the picture is written into it, not beside it.
bool names_a_device_or_pipe(const std::string& path)
{
    // stat follows symbolic links, so a link to a pipe counts as a pipe. A path that does not
    // exist yet, or a directory, gives false and has to pass the check on its name.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// The format of a picture follows its file's name; a name that says
// another format is refused rather than filled with the wrong one.
std::optional<std::string> format_error(const std::string& path, const char* option_name, const char* format,
                                        std::string_view extension)
{
    // An empty result means the name is accepted. For --screenshot, walk.PNG passes and walk.gif
    // does not.
    if (ends_with_ignoring_case(path, extension) || names_a_device_or_pipe(path)) {
        return std::nullopt;
    }
    return std::string(option_name) + " writes " + format + ": give a file name ending in " + std::string(extension) +
           " (not '" + path + "')";
}

} // namespace

// Options are taken in order, and a later value replaces an earlier one, except that two different
// backends are refused. --help and --version only set a flag: parsing goes on, so a fault after
// them is still reported.
parse_result parse_options(const std::vector<std::string>& args)
{
    // getopt_long wants a C argument vector, and keeps its position in
    // globals: optind = 0 starts the GNU implementation afresh.
    std::vector<std::string> strings;
    strings.reserve(args.size() + 1);
    // getopt_long takes element 0 for the program's name and starts reading at element 1.
    strings.emplace_back("telvora");
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    // These pointers lead into strings, which must not grow or be changed for as long as
    // getopt_long uses argv.
    for (std::string& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(strings.size());
    optind = 0;
    // Stops getopt_long from printing messages of its own; the text goes into the result instead.
    opterr = 0;

    run_options o;
    bool keys_text_given = false;
    bool keys_file_given = false;
    for (;;) {
        // The index of the argument about to be read, kept for refusal because the call may move
        // optind past it. Before the first call optind is still 0 and reading begins at 1. The "+"
        // in short_options keeps the arguments in order, so the index fits strings as well.
        const int at = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv.data(), short_options, long_options, nullptr);
        if (c == -1) {
            break;
        }
        // Empty for an option that takes no value, but also for one written as --frames= with
        // nothing after it, so the cases below that need a value test for that.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (c) {
        case ':': return {std::nullopt, "option '" + long_name(optopt) + "' requires an argument"};
        case '?': return {std::nullopt, refusal(strings[static_cast<std::size_t>(at)], optopt)};
        case 'h': o.show_help = true; break;
        case 'V': o.show_version = true; break;
        case opt_keys: {
            std::string error;
            auto keys = decode_key_escapes(value, error);
            if (!keys) {
                return {std::nullopt, error};
            }
            o.keys_text = std::move(*keys);
            keys_text_given = true;
            break;
        }
        case opt_keys_file:
            if (value.empty()) {
                return {std::nullopt, "--keys-file needs a file name (or - for standard input)"};
            }
            o.keys_file = value;
            keys_file_given = true;
            break;
        // Three options with the same rule share this case, and c picks the field to fill.
        // Refusing an empty path here lets an empty field mean "not given" in the checks after the
        // loop.
        case opt_frames:
        case opt_screenshot:
        case opt_record:
            if (value.empty()) {
                return {std::nullopt, long_name(c) + " needs a non-empty path"};
            }
            (c == opt_frames ? o.frames_dir : c == opt_screenshot ? o.screenshot_file : o.record_file) = value;
            break;
        case opt_delay: {
            // The whole value must be a number. from_chars stops at the first character that does
            // not fit, so 10ms leaves end short of last and is refused, as are an empty value, a
            // leading space or plus sign, and a number too large for int.
            int ms = -1;
            const char* first = value.data();
            const char* last = first + value.size();
            const auto [end, ec] = std::from_chars(first, last, ms);
            if (ec != std::errc{} || end != last || ms < 0 || ms > 60000) {
                return {std::nullopt, "--delay needs a whole number of milliseconds from 0 to 60000"};
            }
            o.delay_ms = ms;
            break;
        }
        case opt_upscale: o.upscale = true; break;
        case opt_integer_scaling: o.integer_scaling = true; break;
        case opt_square_pixels: o.square_pixels = true; break;
        case opt_overwrite: o.overwrite = true; break;
        case opt_terminal_graphics:
            if (value != "auto" && value != "kitty" && value != "sixel" && value != "blocks") {
                return {std::nullopt,
                        "--terminal-graphics is one of auto, kitty, sixel and blocks (not '" + value + "')"};
            }
            o.terminal_graphics = value;
            break;
        case opt_window:
        case opt_terminal:
        case opt_headless: {
            const backend_choice b = c == opt_window     ? backend_choice::window
                                     : c == opt_terminal ? backend_choice::terminal
                                                         : backend_choice::headless;
            // Naming the same backend twice is harmless; only a second, different one is a
            // conflict.
            if (o.backend != backend_choice::automatic && o.backend != b) {
                return {std::nullopt, "choose only one of --window, --terminal and --headless"};
            }
            o.backend = b;
            break;
        }
        default: return {std::nullopt, "unrecognized option (try --help)"};
        }
    }
    // The loop ends at the first argument that is not an option, or just after "--". Whatever is
    // left from optind on is an error, and the first of it is named.
    if (optind < argc) {
        return {std::nullopt, "unexpected argument '" + strings[static_cast<std::size_t>(optind)] + "' (try --help)"};
    }
    // Tested with the flags and not the fields, because --keys with an empty text leaves keys_text
    // empty although it was given.
    if (keys_text_given && keys_file_given) {
        return {std::nullopt, "give either --keys or --keys-file, not both"};
    }
    if (!o.screenshot_file.empty()) {
        if (auto error = format_error(o.screenshot_file, "--screenshot", "a PNG picture", ".png")) {
            return {std::nullopt, *error};
        }
    }
    if (!o.record_file.empty()) {
        if (auto error = format_error(o.record_file, "--record", "an animated GIF", ".gif")) {
            return {std::nullopt, *error};
        }
    }
    // Tells an empty key script, given on purpose, from no script at all.
    o.keys_given = keys_text_given || keys_file_given;
    return {std::move(o), {}};
}

// The text is kept by hand beside the code: a new row in long_options needs its lines here, and
// the default delay of 100 must agree with delay_ms in run_options. Backslashes are doubled for
// the C++ string, so \\e prints as \e.
std::string usage_text()
{
    return "Usage: telvora [OPTION]...\n"
           "A wireframe walk-through: a ground square with a roofed box, a body and a\n"
           "house, seen through a 128x64 viewport. Keys: i/k step ahead/back, j/l step\n"
           "left/right, u/o turn left/right, q/a rise/sink, f/b move along world z,\n"
           "e ends the walk; one more key then ends the program with that key's code.\n"
           "Long options may be shortened to any unique prefix (--scr for --screenshot).\n"
           "\n"
           "Where it runs:\n"
           "  --window            play in a desktop window\n"
           "  --terminal          play in this terminal; half-block play needs at least\n"
           "                      129x53 character cells\n"
           "  --headless          run from scripted keys only, with no screen\n"
           "  (default: when standard input is redirected, it is the key script; else a\n"
           "  window when a display answers; else the terminal)\n"
           "  --terminal-graphics=auto|kitty|sixel|blocks\n"
           "                      how terminal play draws: auto asks the terminal;\n"
           "                      blocks is half-block characters (default auto)\n"
           "\n"
           "Scripted keys:\n"
           "  --keys TEXT         the key bytes of TEXT; escapes \\\\ \\e \\r \\n \\t \\xHH, and\n"
           "                      \\0 with up to two more octal digits (\\0 = 0, \\012 = 10,\n"
           "                      \\077 = 63 at most; use \\xHH above that)\n"
           "  --keys-file FILE    the raw bytes of FILE (- for standard input)\n"
           "  --delay MS          in a window or terminal, play scripted keys MS\n"
           "                      milliseconds apart (default 100); in a scripted run, how\n"
           "                      long each screen lasts in a recording. A GIF recording\n"
           "                      raises a delay below 20 to 20 (GIF players show\n"
           "                      shorter delays slowly)\n"
           "\n"
           "Pictures:\n"
           "  --frames DIR        write every screen shown as DIR/000000000.png,\n"
           "                      000000001.png, ... (nine digits). DIR is created (one\n"
           "                      level: its parent must exist); a directory that already\n"
           "                      holds frame files is refused\n"
           "  --overwrite         let --frames replace the frame files already in DIR\n"
           "  --screenshot FILE.png  write the last graphics screen shown as a PNG\n"
           "  --record FILE.gif   record the screens shown as an animated GIF\n"
           "                      (a device or pipe such as /dev/stdout takes either\n"
           "                      picture whatever its name)\n"
           "  --upscale           write 1600x1200 (aspect-correct) pictures, not 320x200\n"
           "\n"
           "Window:\n"
           "  --integer-scaling   scale by whole numbers only\n"
           "  --square-pixels     show square pixels (no 4:3 correction)\n"
           "\n"
           "  -h, --help          show this help and exit\n"
           "  -V, --version       show the version and exit\n"
           "\n"
           "Exit status: the code of the key after \"e\"; 0 when the keys run out first;\n"
           "1 when the program cannot run; 2 for a wrong command line.\n";
}

} // namespace platform
