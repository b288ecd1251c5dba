#include "platform/atomic_file.hpp"

#include "platform/failure.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

atomic_file::atomic_file(std::string path) : path_(std::move(path))
{
    const std::size_t slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor_ = mkstemp(name.data());
    if (descriptor_ < 0) {
        fail_errno("cannot write " + path_, errno);
    }
    temporary_ = name.data();
    open_ = true;
    // mkstemp makes the file private; give it the permissions a plain
    // fopen would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor_, 0666 & ~mask);
    stream_ = fdopen(descriptor_, "wb");
    if (stream_ == nullptr) {
        const int error_number = errno;
        abandon();
        fail_errno("cannot write " + path_, error_number);
    }
}

atomic_file::~atomic_file() { abandon(); }

void atomic_file::commit()
{
    if (!open_) {
        return;
    }
    int error_number = 0;
    if (stream_ != nullptr) {
        if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
            error_number = errno != 0 ? errno : EIO;
        }
        if (std::fclose(stream_) != 0 && error_number == 0) {
            error_number = errno != 0 ? errno : EIO;
        }
        stream_ = nullptr;
        descriptor_ = -1;
    }
    if (error_number == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error_number = errno;
    }
    if (error_number != 0) {
        unlink(temporary_.c_str());
        open_ = false;
        fail_errno("cannot write " + path_, error_number);
    }
    open_ = false;
}

void atomic_file::abandon()
{
    if (!open_) {
        return;
    }
    if (stream_ != nullptr) {
        std::fclose(stream_);
    } else if (descriptor_ >= 0) {
        close(descriptor_);
    }
    stream_ = nullptr;
    descriptor_ = -1;
    unlink(temporary_.c_str());
    open_ = false;
}

} // namespace platform
