// Scripted keys: the bytes of --keys, of a file, or of standard input,
// handed out one at a time.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

class key_script {
public:
    // Keys held in memory.
    explicit key_script(std::vector<unsigned char> bytes);
    // Keys read from a file as they are needed; "-" is standard input.
    // Throws run_failure when the file cannot be opened.
    explicit key_script(const std::string& path);
    key_script(const key_script&) = delete;
    key_script& operator=(const key_script&) = delete;
    ~key_script();

    // The next byte (0..255), or -1 once the script has ended. Throws
    // run_failure when the file cannot be read.
    int next();

private:
    bool refill();

    std::vector<unsigned char> buffer_;
    std::size_t position_ = 0;
    std::FILE* file_ = nullptr;
    bool owns_file_ = false;
    bool ended_ = false;
    std::string name_;
};

} // namespace platform
