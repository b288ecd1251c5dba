// Running TELVORA.COM in DOSBox for the tests: a scratch directory laid out
// as two DOS drives, child processes with bounded waits, an X server of our
// own, and reading the DOSBox window back from the X server's framebuffer.
#pragma once

#include "tests/support/process.hpp"
#include "tests/support/xvfb_server.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace dos_testing {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A fresh directory under the system's temporary directory, removed again
// on destruction unless keep() was called (to look at after a failure).
class scratch_dir {
public:
    explicit scratch_dir(const std::string& prefix);
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const fs::path& path() const { return path_; }
    void keep() { keep_ = true; }

private:
    fs::path path_;
    bool keep_ = false;
};

void write_file(const fs::path& p, const std::string& bytes);
using testing_support::read_file;

// A child process in a process group of its own, with the test's
// environment and the given variables replaced, standard output and error
// in the given files.
std::unique_ptr<testing_support::child> start_child(const std::vector<std::string>& argv,
                                                    const std::vector<std::pair<std::string, std::string>>& env,
                                                    const fs::path& out, const fs::path& err);

// Runs a program to its end within the time limit and returns its exit
// status and standard output; a run that overstays is killed and reported
// as status -1.
struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};
run_result run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
               const fs::path& work, milliseconds limit);

// The C-escapes of --keys for arbitrary bytes.
std::string keys_argument(const std::string& bytes);

// Lays out a DOSBox session in a scratch directory: drive C: (writable,
// for the results) and drive D: (mounted as a CD-ROM, holding TELVORA.COM,
// the key file and the batch file). On a CD-ROM drive DOSBox reports a
// redirected standard input as having no key waiting, so the program's
// drain of type-ahead leaves the key file alone; on a writable drive the
// drain would never end.
struct dos_session {
    explicit dos_session(const fs::path& root);

    fs::path root;
    fs::path drive_c;
    fs::path drive_d;
    fs::path home;

    // Writes D:\RUN.BAT: the command line, then the exit status recorded in
    // C:\CODE.TXT as a decimal number, then EXIT.
    void write_batch(const std::string& command_line) const;
    // Writes the configuration with the given [sdl]/[render] lines and an
    // autoexec that mounts the drives and runs D:\RUN.BAT.
    fs::path write_config(const std::string& display_settings) const;
    std::vector<std::pair<std::string, std::string>> environment() const;

    // C:\CODE.TXT as a number, or -1 when it is missing or unreadable.
    int recorded_status() const;
};

// A whole X screen read from the X server's framebuffer file.
struct screen_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB, row by row
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};

// Reads an XWD image (the format of Xvfb's -fbdir file); nothing when the
// file is missing, short or in a format this reader does not handle.
std::optional<screen_image> read_xwd(const fs::path& p, std::string& why);

// Writes a region of the screen as a binary PPM, to look at after a failure.
void write_ppm(const fs::path& p, const screen_image& s, int x0, int y0, int w, int h);

// A virtual X server on a free display, started with its framebuffer in a
// file so that the screen can be read without a screenshot tool.
class x_server {
public:
    x_server(const std::string& xvfb, const fs::path& dir);
    bool ok() const { return !display_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& display() const { return display_; }
    std::optional<screen_image> capture(std::string& why) const;

private:
    fs::path dir_;
    std::string display_;
    std::string error_;
    std::unique_ptr<testing_support::xvfb_server> server_;
};

struct window_geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

} // namespace dos_testing
