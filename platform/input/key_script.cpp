/*
 * Hands out key bytes one at a time, from memory or from a file or standard input read in chunks.
 * next() takes them from buffer_ at position_ and calls refill() only once the buffer is used up.
 */
#include "platform/input/key_script.hpp"

#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr std::size_t READ_CHUNK = 1 << 16;

} // namespace

key_script::key_script(std::vector<unsigned char> bytes) : buffer_(std::move(bytes)), name_("--keys") {}

key_script::key_script(const std::string& path) : name_(path == "-" ? "standard input" : quote_path(path))
{
    if (path == "-") {
        file_ = stdin;
    } else {
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr) {
            fail_errno("cannot open keys file " + quote_path(path), errno);
        }
        owns_file_ = true;
        struct stat st {};
        if (fstat(fileno(file_), &st) == 0 && S_ISDIR(st.st_mode)) {
            // The destructor does not run when a constructor throws, so the file is closed before
            // failing.
            std::fclose(file_);
            file_ = nullptr;
            fail_errno("cannot read keys file " + quote_path(path), EISDIR);
        }
    }
    buffer_.reserve(READ_CHUNK);
}

key_script::~key_script()
{
    if (owns_file_ && file_ != nullptr) {
        std::fclose(file_);
    }
}

bool key_script::refill()
{
    if (file_ == nullptr || ended_) {
        return false;
    }
    buffer_.resize(READ_CHUNK);
    // fread() comes back short only at the end or on an error: 70000 bytes arrive as 65536, then
    // 4464, then 0.
    const std::size_t got = std::fread(buffer_.data(), 1, READ_CHUNK, file_);
    buffer_.resize(got);
    position_ = 0;
    if (got == 0) {
        if (std::ferror(file_) != 0) {
            const int error_number = errno != 0 ? errno : EIO;
            // Set before failing, so that a later call does not read again.
            ended_ = true;
            fail_errno("cannot read keys from " + name_, error_number);
        }
        ended_ = true;
        return false;
    }
    return true;
}

// Bytes come back as 0 to 255, which keeps -1 free to mean the end.
int key_script::next()
{
    if (position_ >= buffer_.size() && !refill()) {
        return -1;
    }
    return buffer_[position_++];
}

} // namespace platform
