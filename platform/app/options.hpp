// The command line of the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class backend_choice { automatic, window, terminal, headless };

struct run_options {
    backend_choice backend = backend_choice::automatic;
    // Scripted keys: decoded --keys text, or a --keys-file path ("-" is
    // standard input).
    bool keys_given = false;
    std::vector<unsigned char> keys_text;
    std::string keys_file;
    std::string frames_dir;
    std::string screenshot_file;
    std::string record_file;
    bool upscale = false;
    bool integer_scaling = false;
    bool square_pixels = false;
    int delay_ms = 100;
    // --frames may write into a directory that already holds frame files.
    bool overwrite = false;
    // How terminal play draws: "auto", "kitty", "sixel" or "blocks".
    std::string terminal_graphics = "auto";
    bool show_help = false;
    bool show_version = false;
};

struct parse_result {
    std::optional<run_options> options;
    std::string error; // one line, when options is empty
};

// Parses the arguments after the program's name, GNU style (getopt_long):
// long options may be shortened to any unique prefix, "--" ends the
// options, and an argument left over is an error.
parse_result parse_options(const std::vector<std::string>& args);

// Decodes the escapes of --keys: \\ \e \r \n \t \xHH, and \0 followed by
// up to two more octal digits (\0 is 0, \012 is 10, \077 is 63). Any other
// escape is an error, reported through the result being empty.
std::optional<std::vector<unsigned char>> decode_key_escapes(std::string_view text, std::string& error);

std::string usage_text();

} // namespace platform
