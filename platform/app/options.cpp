#include "platform/app/options.hpp"

#include <charconv>

namespace platform {

namespace {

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

bool takes_value(std::string_view name)
{
    return name == "--keys" || name == "--keys-file" || name == "--frames" || name == "--screenshot" ||
           name == "--record" || name == "--delay";
}

} // namespace

std::optional<std::vector<unsigned char>> decode_key_escapes(std::string_view text, std::string& error)
{
    std::vector<unsigned char> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out.push_back(static_cast<unsigned char>(c));
            continue;
        }
        if (i + 1 >= text.size()) {
            error = "--keys: a backslash at the end of the text escapes nothing";
            return std::nullopt;
        }
        const char e = text[++i];
        switch (e) {
        case '\\': out.push_back('\\'); break;
        case 'e': out.push_back(27); break;
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case '0': out.push_back(0); break;
        case 'x': {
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
        default:
            error = std::string("--keys: unknown escape \\") + e +
                    " (use \\\\, \\e, \\r, \\n, \\t, \\0 or \\xHH)";
            return std::nullopt;
        }
    }
    return out;
}

parse_result parse_options(const std::vector<std::string>& args)
{
    run_options o;
    bool keys_text_given = false;
    bool keys_file_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (takes_value(name)) {
            if (!value) {
                if (i + 1 >= args.size()) {
                    return {std::nullopt, name + " needs a value"};
                }
                value = args[++i];
            }
        } else if (value) {
            return {std::nullopt, name + " takes no value"};
        }

        if (name == "--help" || name == "-h") {
            o.show_help = true;
        } else if (name == "--version") {
            o.show_version = true;
        } else if (name == "--keys") {
            std::string error;
            auto keys = decode_key_escapes(*value, error);
            if (!keys) {
                return {std::nullopt, error};
            }
            o.keys_text = std::move(*keys);
            keys_text_given = true;
        } else if (name == "--keys-file") {
            if (value->empty()) {
                return {std::nullopt, "--keys-file needs a file name (or - for standard input)"};
            }
            o.keys_file = *value;
            keys_file_given = true;
        } else if (name == "--frames" || name == "--screenshot" || name == "--record") {
            if (value->empty()) {
                return {std::nullopt, name + " needs a non-empty path"};
            }
            (name == "--frames" ? o.frames_dir : name == "--screenshot" ? o.screenshot_file : o.record_file) =
                *value;
        } else if (name == "--delay") {
            int ms = -1;
            const char* first = value->data();
            const char* last = first + value->size();
            const auto [end, ec] = std::from_chars(first, last, ms);
            if (ec != std::errc{} || end != last || ms < 0 || ms > 60000) {
                return {std::nullopt, "--delay needs a whole number of milliseconds from 0 to 60000"};
            }
            o.delay_ms = ms;
        } else if (name == "--upscale") {
            o.upscale = true;
        } else if (name == "--overwrite") {
            o.overwrite = true;
        } else if (name == "--integer-scaling") {
            o.integer_scaling = true;
        } else if (name == "--square-pixels") {
            o.square_pixels = true;
        } else if (name == "--window" || name == "--terminal" || name == "--headless") {
            const backend_choice b = name == "--window"     ? backend_choice::window
                                     : name == "--terminal" ? backend_choice::terminal
                                                            : backend_choice::headless;
            if (o.backend != backend_choice::automatic && o.backend != b) {
                return {std::nullopt, "choose only one of --window, --terminal and --headless"};
            }
            o.backend = b;
        } else {
            return {std::nullopt, "unknown option " + args[i] + " (try --help)"};
        }
    }
    if (keys_text_given && keys_file_given) {
        return {std::nullopt, "give either --keys or --keys-file, not both"};
    }
    o.keys_given = keys_text_given || keys_file_given;
    return {std::move(o), {}};
}

std::string usage_text()
{
    return "Usage: telvora [OPTION]...\n"
           "A wireframe walk-through: a ground square with a roofed box, a body and a\n"
           "house, seen through a 128x64 viewport. Keys: i/k step ahead/back, j/l step\n"
           "left/right, u/o turn left/right, q/a rise/sink, f/b move along world z,\n"
           "e ends the walk; one more key then ends the program with that key's code.\n"
           "\n"
           "Where it runs:\n"
           "  --window            play in a desktop window\n"
           "  --terminal          play in this terminal\n"
           "  --headless          run from scripted keys only, with no screen\n"
           "  (default: scripted keys from standard input when it is redirected; else\n"
           "  a window if a display is available; else the terminal)\n"
           "\n"
           "Scripted keys:\n"
           "  --keys TEXT         the key bytes of TEXT; escapes \\\\ \\e \\r \\n \\t \\0 \\xHH\n"
           "  --keys-file FILE    the raw bytes of FILE (- for standard input)\n"
           "  --delay MS          in a window or terminal, play scripted keys MS\n"
           "                      milliseconds apart (default 100)\n"
           "\n"
           "Pictures:\n"
           "  --frames DIR        write every screen shown as DIR/000000000.png,\n"
           "                      000000001.png, ... (DIR is made if missing)\n"
           "  --overwrite         replace the frame files already in DIR\n"
           "  --screenshot FILE   write the last graphics screen shown as a PNG\n"
           "  --record FILE.gif   record the screens shown as an animated GIF\n"
           "  --upscale           write 1600x1200 (aspect-correct) pictures, not 320x200\n"
           "\n"
           "Window:\n"
           "  --integer-scaling   scale by whole numbers only\n"
           "  --square-pixels     show square pixels (no 4:3 correction)\n"
           "\n"
           "  --help              show this help and exit\n"
           "  --version           show the version and exit\n";
}

} // namespace platform
