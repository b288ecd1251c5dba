/*
 * Lays out a scratch directory as two DOS drives, writes the batch file and configuration that
 * DOSBox runs from, starts programs with captured output, and turns the X server's framebuffer
 * file into pixels. A session is built on an existing scratch directory; the batch file and
 * configuration must be written before DOSBox starts, and the exit status can be read only after
 * the batch file has recorded it. The parts meet through files in that directory rather than
 * through shared variables. Failures while setting up files throw, whereas a screen that cannot be
 * read or an X server that does not start is reported as text for the test to show.
 */
#include "dos_harness.hpp"
#include "tests/support/xvfb_server.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dos_testing {

namespace {

// Paths that go into DOSBox's autoexec lines and into mount commands must
// not be able to change those commands.
bool plain_path(const std::string& p)
{
    // Only listed characters pass, because a space would split a mount argument and a line break
    // would start a new autoexec command. An empty path is refused too.
    for (const char c : p) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return !p.empty();
}

std::uint32_t be32(const std::string& b, std::size_t at)
{
    // The casts through unsigned char keep bytes of 0x80 and above from being sign-extended over
    // their neighbours. The caller must make sure that four bytes exist from the given offset.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// The value of the bits of a mask, scaled to 0..255.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0) {
        return 0;
    }
    // The loop ends because a zero mask has already returned. For mask 0xF800 the shift is 11 and
    // top is 31, so a field value of 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
    int shift = 0;
    while (((mask >> shift) & 1U) == 0) {
        ++shift;
    }
    const std::uint32_t top = mask >> shift;
    return ((pixel & mask) >> shift) * 255U / top;
}

} // namespace

scratch_dir::scratch_dir(const std::string& prefix)
{
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so afterwards the string holds the name of
    // the directory it made.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory from " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
}

scratch_dir::~scratch_dir()
{
    if (!keep_) {
        // The error_code form is used because a throw from a destructor would end the test
        // program; a failed removal is ignored.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

void write_file(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing here brings out a failed write while it can still be reported; the stream's
    // destructor would swallow it. A file that did not open fails this test as well.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + p.string());
    }
}

std::unique_ptr<testing_support::child> start_child(const std::vector<std::string>& argv,
                                                    const std::vector<std::pair<std::string, std::string>>& env,
                                                    const fs::path& out, const fs::path& err)
{
    testing_support::launch how;
    how.argv = argv;
    for (const auto& [name, value] : env) {
        how.env.push_back(name + "=" + value);
    }
    how.output = out.string();
    how.error_output = err.string();
    how.own_process_group = true;
    // Made afresh for each run.
    std::ofstream(out, std::ios::trunc).flush();
    return std::make_unique<testing_support::child>(how);
}

run_result run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
               const fs::path& work, milliseconds limit)
{
    const fs::path out = work / "run.out";
    const fs::path err = work / "run.err";
    run_result r;
    {
        // The block destroys the child before its output files are read. The status is tested for
        // presence, not for value, so an exit status of 0 is kept and only a missing one becomes
        // -1.
        const auto c = start_child(argv, env, out, err);
        const std::optional<int> status = c->wait_for(limit);
        r.status = status ? *status : -1;
    }
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

std::string keys_argument(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        char hex[8];
        // Every byte is escaped, printable or not, so zero bytes survive as an argument: a zero
        // followed by "u" becomes \x00\x75. The unsigned char cast limits the result to two hex
        // digits, four characters and a terminator.
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += hex;
    }
    return out;
}

dos_session::dos_session(const fs::path& r) : root(r), drive_c(r / "c"), drive_d(r / "d"), home(r / "home")
{
    if (!plain_path(root.string())) {
        throw std::runtime_error("the scratch directory " + root.string() +
                                 " has characters that cannot go into a DOSBox mount command");
    }
    fs::create_directories(drive_c);
    fs::create_directories(drive_d);
    fs::create_directories(home);
}

void dos_session::write_batch(const std::string& command_line) const
{
    // ERRORLEVEL n holds for every status of n or more, so the first test
    // that holds from the top names the status exactly.
    std::string bat = "@ECHO OFF\r\n" + command_line + "\r\n";
    for (int n = 255; n >= 0; --n) {
        bat += "IF ERRORLEVEL " + std::to_string(n) + " GOTO S" + std::to_string(n) + "\r\n";
    }
    // Each block must jump to DONE, or it would run on into the next label and overwrite the
    // number with a smaller one. For status 120 the tests from 255 to 121 fail, S120 is taken and
    // 120 is recorded.
    for (int n = 255; n >= 0; --n) {
        bat += ":S" + std::to_string(n) + "\r\nECHO " + std::to_string(n) + ">C:\\CODE.TXT\r\nGOTO DONE\r\n";
    }
    bat += ":DONE\r\nEXIT\r\n";
    write_file(drive_d / "RUN.BAT", bat);
}

fs::path dos_session::write_config(const std::string& display_settings) const
{
    // The display settings land inside the [sdl] section and may go on to open another, such as
    // [render]. They must be empty or end with a newline, otherwise the [cpu] heading would be
    // joined to their last line.
    const std::string conf = "[sdl]\n"
                             "fullscreen=false\n"
                             "output=surface\n"
                             "autolock=false\n" +
                             display_settings +
                             "[cpu]\n"
                             "cycles=max\n"
                             "[mixer]\n"
                             "nosound=true\n"
                             "[speaker]\n"
                             "pcspeaker=false\n"
                             "[autoexec]\n"
                             "mount c " +
                             drive_c.string() + "\nmount d " + drive_d.string() +
                             " -t cdrom\n"
                             "c:\n"
                             "D:\\RUN.BAT\n";
    const fs::path p = root / "dosbox.conf";
    write_file(p, conf);
    return p;
}

std::vector<std::pair<std::string, std::string>> dos_session::environment() const
{
    return {{"HOME", home.string()}, {"SDL_AUDIODRIVER", "dummy"}};
}

int dos_session::recorded_status() const
{
    const std::string text = read_file(drive_c / "CODE.TXT");
    int value = 0;
    bool digits = false;
    // "120" followed by CR LF builds 1, 12, 120 and stops at the CR. Text without a leading digit
    // gives -1, so an empty record is not mistaken for status 0.
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            digits = true;
        } else if (c == '\r' || c == '\n' || c == ' ') {
            break;
        } else {
            return -1;
        }
    }
    return digits ? value : -1;
}

std::optional<screen_image> read_xwd(const fs::path& p, std::string& why)
{
    const std::string b = read_file(p);
    // The header fields read below end at byte 79, so this check keeps all of them inside the
    // buffer.
    if (b.size() < 100) {
        why = "no XWD header in " + p.string();
        return std::nullopt;
    }
    const std::uint32_t header_size = be32(b, 0);
    const std::uint32_t version = be32(b, 4);
    const std::uint32_t format = be32(b, 8);
    const std::uint32_t width = be32(b, 16);
    const std::uint32_t height = be32(b, 20);
    const std::uint32_t byte_order = be32(b, 28);
    const std::uint32_t bits_per_pixel = be32(b, 44);
    const std::uint32_t bytes_per_line = be32(b, 48);
    const std::uint32_t red_mask = be32(b, 56);
    const std::uint32_t green_mask = be32(b, 60);
    const std::uint32_t blue_mask = be32(b, 64);
    const std::uint32_t colours = be32(b, 76);
    // The size limit also keeps the index arithmetic of screen_image::at within int: 16384 * 16384
    // is 2^28.
    if (version != 7 || format != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24) || width == 0 || height == 0 ||
        width > 16384 || height > 16384) {
        why = "XWD image of a kind not handled here (version " + std::to_string(version) + ", format " +
              std::to_string(format) + ", " + std::to_string(bits_per_pixel) + " bits per pixel)";
        return std::nullopt;
    }
    // The pixels follow the header and the colour map, whose entries take 12 bytes each; 256
    // entries would move the start by 3072 bytes.
    const std::size_t data = static_cast<std::size_t>(header_size) + static_cast<std::size_t>(colours) * 12U;
    if (b.size() < data + static_cast<std::size_t>(bytes_per_line) * height) {
        why = "XWD image shorter than its header says";
        return std::nullopt;
    }
    screen_image s;
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    s.rgb.resize(static_cast<std::size_t>(width) * height);
    const std::size_t bytes = bits_per_pixel / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rows are stepped by bytes_per_line, not by width times pixel size, because a row may
            // end in padding.
            const std::size_t at = data + static_cast<std::size_t>(y) * bytes_per_line + x * bytes;
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < bytes; ++i) {
                const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i]));
                // The byte order applies to pixels only; the header is read as big-endian either
                // way. Bytes 10 20 30 00 (hex) give 0x00302010 for order 0 and 0x10203000
                // otherwise.
                v |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
            }
            s.rgb[static_cast<std::size_t>(y) * width + x] =
                channel(v, red_mask) << 16 | channel(v, green_mask) << 8 | channel(v, blue_mask);
        }
    }
    return s;
}

void write_ppm(const fs::path& p, const screen_image& s, int x0, int y0, int w, int h)
{
    std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            // Pixels past the right or bottom edge are written as black, so the data still has the
            // w * h pixels that the PPM header announces.
            const std::uint32_t v = x < s.width && y < s.height ? s.at(x, y) : 0;
            out += static_cast<char>(v >> 16 & 0xFF);
            out += static_cast<char>(v >> 8 & 0xFF);
            out += static_cast<char>(v & 0xFF);
        }
    }
    write_file(p, out);
}

x_server::x_server(const std::string&, const fs::path& dir) : dir_(dir)
{
    // The screen is also kept as a file in dir, which capture reads.
    server_ =
        std::make_unique<testing_support::xvfb_server>("1024x768x24", std::vector<std::string>{"-fbdir", dir.string()});
    display_ = server_->display();
    // An empty display name marks a failed start, and ok() relies on it. The error text has to be
    // copied before the server object is released.
    if (display_.empty()) {
        error_ = server_->error();
        server_.reset();
    }
}

// The file is read anew on each call and may catch a picture half drawn, so a caller waiting for a
// certain screen has to repeat the capture.
std::optional<screen_image> x_server::capture(std::string& why) const { return read_xwd(dir_ / "Xvfb_screen0", why); }

} // namespace dos_testing
