#include "platform/output/atomic_file.hpp"

#include "platform/hosted/failure.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The temporaries being written, where a signal handler can reach them:
// plain data only, a slot's path complete before it is marked in use.
constexpr int TEMPORARY_SLOTS = 8;
constexpr std::size_t TEMPORARY_PATH_SIZE = 4096;

struct temporary_slot {
    volatile std::sig_atomic_t in_use;
    char path[TEMPORARY_PATH_SIZE];
};

temporary_slot temporaries[TEMPORARY_SLOTS];

int remember_temporary(const std::string& path)
{
    if (path.size() >= TEMPORARY_PATH_SIZE) {
        return -1;
    }
    for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
        if (temporaries[i].in_use == 0) {
            std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
            temporaries[i].in_use = 1;
            return i;
        }
    }
    return -1;
}

void forget_temporary(int& slot)
{
    if (slot >= 0) {
        temporaries[slot].in_use = 0;
        slot = -1;
    }
}

constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction action_before[NSIG];

bool is_default(const struct sigaction& a) { return (a.sa_flags & SA_SIGINFO) == 0 && a.sa_handler == SIG_DFL; }

void on_ending_signal(int sig, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    const struct sigaction& before = action_before[sig];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
    }
    // A handler before this one either ended its business by handing the
    // signal back to its default action (raised again, pending until this
    // returns), or it turned the signal into something else and the run
    // goes on.
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    if (is_default(before) || is_default(now)) {
        for (temporary_slot& t : temporaries) {
            if (t.in_use != 0) {
                unlink(t.path);
                t.in_use = 0;
            }
        }
        if (is_default(before)) {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            sigaction(sig, &fallback, nullptr);
            raise(sig);
        }
    }
    errno = saved_errno;
}

} // namespace

void remove_temporaries_on_ending_signals()
{
    for (const int sig : ending_signals) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0 || ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN)) {
            continue;
        }
        if ((now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == on_ending_signal) {
            continue; // already in place
        }
        struct sigaction ours {};
        ours.sa_sigaction = on_ending_signal;
        sigemptyset(&ours.sa_mask);
        for (const int s : ending_signals) {
            sigaddset(&ours.sa_mask, s);
        }
        ours.sa_flags = SA_SIGINFO | SA_RESTART;
        action_before[sig] = now;
        sigaction(sig, &ours, nullptr);
    }
}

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
    slot_ = remember_temporary(temporary_);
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
        forget_temporary(slot_);
        open_ = false;
        fail_errno("cannot write " + path_, error_number);
    }
    forget_temporary(slot_);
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
    forget_temporary(slot_);
    open_ = false;
}

} // namespace platform
