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
    // A path that names something other than a regular file (a device such
    // as /dev/stdout, a pipe) is written in place: it must never be replaced
    // by a file of ours.
    struct stat target {};
    if (stat(path_.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        if (S_ISDIR(target.st_mode)) {
            fail_errno("cannot write " + path_, EISDIR);
        }
        stream_ = std::fopen(path_.c_str(), "wb");
        if (stream_ == nullptr) {
            fail_errno("cannot write " + path_, errno);
        }
        descriptor_ = fileno(stream_);
        open_ = true;
        return;
    }
    // Through a symbolic link, the file it points to is the one replaced.
    std::string real = path_;
    if (char* resolved = realpath(path_.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    final_ = real;
    const std::size_t slash = real.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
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
    if (error_number == 0 && !temporary_.empty() && std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        error_number = errno;
    }
    if (error_number != 0) {
        if (!temporary_.empty()) {
            unlink(temporary_.c_str());
        }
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
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
    }
    open_ = false;
}

} // namespace platform
