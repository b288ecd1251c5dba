// A file written under a short temporary name (".tv" and six random
// characters) in the directory of its final name and renamed into place only
// once it is complete; if it is abandoned, or the program is ended by a
// signal, the temporary is removed, so no half-written file is ever left
// behind. The file replaced keeps its permission bits (and its owner, where
// that is allowed); through a symbolic link, the file it points to is the one
// written, created if the link dangles. Replacing makes the name a new file:
// other hard links to the old one keep the old content. A path naming a
// device or a pipe is written in place instead.
//
// While commits are held (hold_commits(true)), a commit completes the file
// but leaves it under its temporary name until put_held_files_in_place(); so
// a run puts its outputs in place only once it has succeeded.
#pragma once

#include <cstddef>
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

    // Flushes, closes and renames into place (or hands the complete file to
    // the held ones); throws run_failure on error.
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

// From now on, files committed wait under their temporary names (true), or
// are renamed into place at once again (false).
void hold_commits(bool on);
// Renames the files held into place, in the order committed; throws
// run_failure naming the first that cannot be (that one and the ones after
// it are removed).
void put_held_files_in_place();
// Removes the files held.
void drop_held_files();

// Makes `path` as a new file (nothing may be there yet: an existing name,
// even a dangling link, is refused with EEXIST) and writes `size` bytes to it
// with one write, straight under its final name: for outputs that never
// replace a file, such as the frames of a directory checked to hold none.
// Until the file is complete its name is kept with the temporaries, so a
// failure or an ending signal removes it; throws run_failure naming it.
void write_new_file(const std::string& path, const void* bytes, std::size_t size);

// Removes every temporary of this process (async-signal-safe); run by the
// handler of the ending signals.
void remove_temporaries();

} // namespace platform
