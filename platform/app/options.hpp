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
    bool overwrite = false;
    bool integer_scaling = false;
    bool square_pixels = false;
    int delay_ms = 100;
    bool show_help = false;
    bool show_version = false;
};

struct parse_result {
    std::optional<run_options> options;
    std::string error; // one line, when options is empty
};

parse_result parse_options(const std::vector<std::string>& args);

// Decodes the escapes of --keys: \\ \e \r \n \t \0 \xHH. Any other escape
// is an error, reported through the result being empty.
std::optional<std::vector<unsigned char>> decode_key_escapes(std::string_view text, std::string& error);

std::string usage_text();

} // namespace platform
