// A file written under a temporary name beside its final name and renamed
// into place only once it is complete; if it is abandoned, the temporary is
// removed, so no half-written file is ever left behind. A path naming a
// device or a pipe is written in place instead.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

class atomic_file {
public:
    // Creates the temporary; throws run_failure naming the file on error.
    explicit atomic_file(std::string path);
    atomic_file(const atomic_file&) = delete;
    atomic_file& operator=(const atomic_file&) = delete;
    ~atomic_file();

    std::FILE* stream() { return stream_; }
    int descriptor() const { return descriptor_; }
    const std::string& path() const { return path_; }

    // Flushes, closes and renames into place; throws run_failure on error.
    void commit();
    // Closes and removes the temporary (also done by the destructor).
    void abandon();

private:
    std::string path_;
    std::string final_;     // where the temporary is renamed to
    std::string temporary_; // empty when writing in place
    std::FILE* stream_ = nullptr;
    int descriptor_ = -1;
    bool open_ = false;
    int slot_ = -1; // where the temporary is remembered for the signal handler
};

// Makes a signal that ends the run (SIGTERM, SIGHUP, SIGINT, SIGQUIT) take
// the temporaries of the files being written with it. Called once the
// backend has started: a handler it installed before (one that puts the
// terminal back, or one that turns the signal into a request to quit) still
// runs first, and the temporaries are removed only when the signal then ends
// the process. Signals ignored from the start stay ignored.
void remove_temporaries_on_ending_signals();

} // namespace platform
