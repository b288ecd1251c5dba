#include "platform/output/atomic_file.hpp"

#include "platform/hosted/ending_signals.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The temporaries being written or held, where a signal handler can reach
// them: plain data only, a slot's path complete before it is marked in use,
// and every change made with the ending signals blocked.
constexpr int TEMPORARY_SLOTS = 16;
constexpr std::size_t TEMPORARY_PATH_SIZE = 4096;

struct temporary_slot {
    volatile std::sig_atomic_t in_use;
    char path[TEMPORARY_PATH_SIZE];
};

temporary_slot temporaries[TEMPORARY_SLOTS];

// Called with the ending signals blocked.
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

// Called with the ending signals blocked, or for a file that may stay
// whether or not the handler removes it.
void forget_temporary(int& slot)
{
    if (slot >= 0) {
        temporaries[slot].in_use = 0;
        slot = -1;
    }
}

// Complete files waiting for put_held_files_in_place().
struct held_file {
    std::string temporary;
    std::string final;
    std::string path; // as the user named it
    int slot;
};

bool holding = false;
std::vector<held_file> held;

// The name a write to path lands on: symbolic links followed to the file
// they point to, which need not exist yet. 0, or ELOOP for a loop of links.
int follow_links(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return 0; // missing (created there) or not a link
        }
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
        const ssize_t n = readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) {
            return 0; // changed under us: let the open report it
        }
        const std::string link(buffer.data(), static_cast<std::size_t>(n));
        if (!link.empty() && link.front() == '/') {
            target = link;
        } else {
            const std::size_t slash = target.rfind('/');
            target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
        }
    }
    return ELOOP;
}

} // namespace

void remove_temporaries()
{
    for (temporary_slot& t : temporaries) {
        if (t.in_use != 0) {
            unlink(t.path);
            t.in_use = 0;
        }
    }
}

atomic_file::atomic_file(std::string path) : path_(std::move(path))
{
    const std::string named = "cannot write " + quote_path(path_);
    add_ending_cleanup(remove_temporaries);
    std::string real;
    if (const int loop = follow_links(path_, real); loop != 0) {
        fail_errno(named, loop);
    }
    // A path that names something other than a regular file (a device such
    // as /dev/stdout, a pipe) is written in place: it must never be replaced
    // by a file of ours.
    struct stat target {};
    const bool exists = stat(real.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode)) {
        if (S_ISDIR(target.st_mode)) {
            fail_errno(named, EISDIR);
        }
        stream_ = std::fopen(path_.c_str(), "wb");
        if (stream_ == nullptr) {
            fail_errno(named, errno);
        }
        descriptor_ = fileno(stream_);
        open_ = true;
        return;
    }
    final_ = real;
    const std::size_t slash = real.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
    // A short name of fixed length, so that any name the directory takes has
    // a temporary it takes too.
    std::string pattern = dir + ".tvXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    {
        ending_signals_held block;
        descriptor_ = mkstemp(name.data());
        if (descriptor_ < 0) {
            fail_errno(named, errno);
        }
        temporary_ = name.data();
        slot_ = remember_temporary(temporary_);
        open_ = true;
    }
    if (slot_ < 0) {
        const int error_number = temporary_.size() >= TEMPORARY_PATH_SIZE ? ENAMETOOLONG : EMFILE;
        abandon();
        fail_errno(named, error_number);
    }
    if (exists) {
        // The file replaced keeps its owner where we may give it, and its
        // permissions (set after the owner, which clears set-id bits).
        if (fchown(descriptor_, target.st_uid, target.st_gid) != 0) {
            // Not allowed: the new file is ours, with the old permissions.
        }
        fchmod(descriptor_, target.st_mode & 07777);
    } else {
        // mkstemp makes the file private; give it the permissions a plain
        // fopen would have.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor_, 0666 & ~mask);
    }
    stream_ = fdopen(descriptor_, "wb");
    if (stream_ == nullptr) {
        const int error_number = errno;
        abandon();
        fail_errno(named, error_number);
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
    if (error_number == 0 && !temporary_.empty()) {
        if (holding) {
            held.push_back({temporary_, final_, path_, slot_});
            slot_ = -1;
            temporary_.clear();
            open_ = false;
            return;
        }
        ending_signals_held block;
        if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
            error_number = errno;
        } else {
            forget_temporary(slot_);
        }
    }
    if (error_number != 0) {
        {
            ending_signals_held block;
            if (!temporary_.empty()) {
                unlink(temporary_.c_str());
            }
            forget_temporary(slot_);
        }
        open_ = false;
        fail_errno("cannot write " + quote_path(path_), error_number);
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
    ending_signals_held block;
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
    }
    forget_temporary(slot_);
    open_ = false;
}

void write_new_file(const std::string& path, const void* bytes, std::size_t size)
{
    static const bool cleanup_added = (add_ending_cleanup(remove_temporaries), true);
    static_cast<void>(cleanup_added);
    int descriptor = -1;
    int slot = -1;
    {
        ending_signals_held block;
        descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            fail_errno("cannot write " + quote_path(path), errno);
        }
        slot = remember_temporary(path);
    }
    int error_number = 0;
    if (slot < 0) {
        error_number = path.size() >= TEMPORARY_PATH_SIZE ? ENAMETOOLONG : EMFILE;
    }
    const auto* at = static_cast<const unsigned char*>(bytes);
    std::size_t left = size;
    while (error_number == 0 && left > 0) {
        const ssize_t n = write(descriptor, at, left);
        if (n < 0) {
            if (errno != EINTR) {
                error_number = errno;
            }
            continue;
        }
        if (n == 0) {
            error_number = EIO;
            continue;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    if (close(descriptor) != 0 && error_number == 0 && errno != EINTR) {
        error_number = errno;
    }
    if (error_number == 0) {
        // Complete: one store takes it off the list, whole as far as the
        // signal handler can tell (it sees the slot in use or not).
        forget_temporary(slot);
        return;
    }
    {
        ending_signals_held block;
        unlink(path.c_str());
        forget_temporary(slot);
    }
    fail_errno("cannot write " + quote_path(path), error_number);
}

void hold_commits(bool on) { holding = on; }

void put_held_files_in_place()
{
    std::vector<held_file> files;
    files.swap(held);
    int error_number = 0;
    std::string failed;
    // All of them or none as far as a signal can tell.
    ending_signals_held block;
    for (held_file& f : files) {
        if (error_number == 0 && std::rename(f.temporary.c_str(), f.final.c_str()) != 0) {
            error_number = errno;
            failed = f.path;
        }
        if (error_number != 0) {
            unlink(f.temporary.c_str());
        }
        forget_temporary(f.slot);
    }
    if (error_number != 0) {
        fail_errno("cannot write " + quote_path(failed), error_number);
    }
}

void drop_held_files()
{
    for (held_file& f : held) {
        ending_signals_held block;
        unlink(f.temporary.c_str());
        forget_temporary(f.slot);
    }
    held.clear();
}

} // namespace platform
