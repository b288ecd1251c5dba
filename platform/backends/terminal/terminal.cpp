// The terminal backend: the graphics page drawn with half blocks on the
// terminal's alternate screen, keys decoded through the terminal's
// description into PC console bytes, and the credits on the normal screen.
//
// ncurses reads the terminal's description and decodes the keys; the picture
// is written by the cell painter, which keeps its own copy of what the screen
// shows (ncurses cannot send 24-bit colours on most terminal descriptions).
// The terminal's settings are put back on every way out, from signal
// handlers too.
#include "platform/app/backends.hpp"

#include "telvora_config.hpp"

#if TELVORA_HAVE_CURSES

#include "platform/backends/terminal/cell_painter.hpp"
#include "platform/backends/terminal/graphics_probe.hpp"
#include "platform/backends/terminal/pixel_painter.hpp"
#include "platform/backends/terminal/terminal_restore.hpp"
#include "platform/backends/terminal/terminfo.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/input/input_wait.hpp"
#include "platform/input/keymap.hpp"
#include "platform/port/video.hpp"

#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include "platform/backends/terminal/curses_api.hpp"
// The description's capabilities as macros are not used here; these names
// are needed for other things.
#undef columns
#undef lines
#undef tab

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

using namespace terminal;

constexpr int ESCAPE_DELAY_MS = 25;

class terminal_host final : public host {
public:
    terminal_host(SCREEN* screen, terminal_controls controls, std::unique_ptr<pixel_painter> pixels, bool typed_ahead,
                  key_script* playback, int delay_ms)
        : screen_(screen), clear_(controls.clear), attributes_off_(controls.attributes_off), move_to_(controls.move_to),
          painter_(std::move(controls)), pixels_(std::move(pixels)), typed_ahead_(typed_ahead), playback_(playback),
          delay_ms_(delay_ms)
    {
        size_painters();
    }

    ~terminal_host() override
    {
        const sigset_t set = handled_signals();
        sigset_t before;
        sigprocmask(SIG_BLOCK, &set, &before);
        put_back_terminal();
        rescue.state = untouched;
        delscreen(screen_);
        remove_handlers();
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }

    int next_key_byte() override
    {
        if (playback_ != nullptr) {
            const int key = next_played_key();
            if (playback_ != nullptr) {
                return key;
            }
            // A typed key took over from the playback: it is read next.
        }
        for (;;) {
            if (!keys_.empty()) {
                return keys_.pop();
            }
            if (input_ended_) {
                return -1;
            }
            if (typed_ahead_) {
                typed_ahead_ = false;
                read_keys();
                continue;
            }
            present();
            // Keys ncurses has already read but not handed out (the rest of
            // a paste left when the queue was full) come before a wait that
            // would not see them.
            read_keys();
            if (keys_.empty() && !fetch_keys(-1)) {
                input_ended_ = true;
            }
        }
    }

    bool keys_from_person() const override { return playback_ == nullptr; }

    bool key_byte_waiting() override
    {
        if (playback_ != nullptr) {
            return false;
        }
        if (typed_ahead_) {
            typed_ahead_ = false;
            read_keys();
        }
        if (keys_.empty() && !input_ended_) {
            read_keys();
            if (keys_.empty() && !fetch_keys(0)) {
                input_ended_ = true;
            }
        }
        return !keys_.empty();
    }

    void mode_changed() override
    {
        const bool graphics = adapter().mode == MODE_GRAPHICS_320X200;
        if (graphics && rescue.state == on_text) {
            switch_screen(on_graphics);
            painter_.forget();
            if (pixels_) {
                pixels_->forget();
            }
            status_shown_ = false;
        } else if (!graphics && rescue.state == on_graphics) {
            switch_screen(on_text);
        }
    }

private:
    // Moves between the alternate screen (graphics) and the normal one
    // (text: output processing on, so that the credits' newlines work).
    void switch_screen(screen_state to)
    {
        const screen_state from = static_cast<screen_state>(static_cast<int>(rescue.state));
        const std::string bytes = std::string(rescue.leave[from].bytes, rescue.leave[from].size) +
                                  std::string(rescue.enter[to].bytes, rescue.enter[to].size) +
                                  (to == on_text ? clear_ : std::string());
        send(bytes);
        if (tcsetattr(rescue.fd, TCSADRAIN, &rescue.playing[to]) != 0) {
            fail_errno("terminal settings", errno);
        }
        rescue.state = to;
    }

    void send(const std::string& bytes)
    {
        const char* p = bytes.data();
        std::size_t n = bytes.size();
        while (n > 0) {
            const ssize_t w = write(rescue.fd, p, n);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    pollfd out{rescue.fd, POLLOUT, 0};
                    poll(&out, 1, 100);
                    continue;
                }
                fail_errno("terminal output", errno);
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }

    // Shows the page on show, if it changed or the terminal needs it.
    void present()
    {
        handle_signals();
        if (rescue.state != on_graphics) {
            return;
        }
        const video_adapter& a = adapter();
        if (!screen_changed(presented_, a) && !repaint_needed_) {
            return;
        }
        frame_.clear();
        // Real pixels when the picture fits, else the half blocks; what the
        // other painter left is cleared away when they change places.
        const bool use_pixels = pixels_ && !pixels_->too_small();
        if (use_pixels != pixels_in_use_) {
            if (pixels_in_use_) {
                frame_ += pixels_->take_away();
                painter_.forget();
            } else if (pixels_) {
                pixels_->forget();
            }
            pixels_in_use_ = use_pixels;
            status_shown_ = false;
        }
        if (use_pixels) {
            pixels_->paint(a.pages[a.shown_page], frame_);
        } else {
            painter_.paint(a.pages[a.shown_page], frame_);
        }
        if (!frame_.empty()) {
            send(frame_);
        }
        mark_screen_seen(presented_, a);
        repaint_needed_ = false;
        show_status_line();
    }

    // After a resize, or after the terminal was given back and taken again,
    // the whole picture is drawn anew.
    void handle_signals()
    {
        if (rescue.resized != 0 || rescue.continued != 0) {
            rescue.resized = 0;
            rescue.continued = 0;
            size_painters();
            repaint_needed_ = true;
        }
    }

    // The half-block picture takes the rows of the page in use (the rest of
    // the page is never drawn on); a row below it is left for the status
    // line. A terminal too small is told its whole size. The real-pixel
    // picture keeps the last row free itself.
    void size_painters()
    {
        int rows = 0, columns = 0;
        terminal_size(rescue.fd, rows, columns);
        const bool fits = rows >= NEEDED_CELL_ROWS && columns >= NEEDED_CELL_COLUMNS;
        painter_.resize(fits ? NEEDED_CELL_ROWS : rows, columns);
        terminal_rows_ = rows;
        status_shown_ = false;
        if (pixels_) {
            winsize ws{};
            if (ioctl(rescue.fd, TIOCGWINSZ, &ws) != 0) {
                ws = winsize{};
            }
            pixels_->resize(rows, columns, ws.ws_xpixel, ws.ws_ypixel);
        }
    }

    // Waits up to timeout_ms (-1: for ever) for input and queues the key
    // bytes it brings. False once the terminal has hung up.
    bool fetch_keys(int timeout_ms)
    {
        short revents = 0;
        switch (wait_for_keys(revents, timeout_ms)) {
        case wait_result::interrupted: present(); return true;
        case wait_result::timed_out: return true;
        case wait_result::failed: fail_errno("terminal input", errno);
        case wait_result::input: break;
        }
        if ((revents & POLLIN) != 0) {
            read_keys();
        }
        // Keys read before a hang-up are still delivered.
        return (revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
    }

    // A resize or a continue that comes while a frame is shown is answered
    // by the wait that follows, however close before it the signal came.
    static wait_result wait_for_keys(short& revents, int timeout_ms)
    {
        return wait_for_input(STDIN_FILENO, revents, timeout_ms, waking_signals(),
                              [] { return rescue.resized != 0 || rescue.continued != 0; });
    }

    // Decodes the input that has arrived and queues its bytes, as long as
    // the queue has room for a whole key: the rest stays with the terminal
    // (the kernel holds it, and the writer waits) until the program has
    // read what is queued, so no key of a paste of any length is lost.
    void read_keys()
    {
        wint_t ch = 0;
        while (key_queue::CAPACITY - keys_.size() >= 2) {
            const int status = wget_wch(stdscr, &ch);
            if (status == ERR) {
                return;
            }
            std::uint8_t bytes[2];
            int n = 0;
            if (status == KEY_CODE_YES) {
                n = console_bytes(from_curses_key(static_cast<int>(ch)), bytes);
            } else if (ch == 127) {
                // The key marked Backspace sends DEL on most terminals.
                n = console_bytes(pc_key::backspace, bytes);
            } else if (const std::uint8_t b = character_byte(static_cast<std::uint32_t>(ch)); b != 0) {
                bytes[0] = b;
                n = 1;
            }
            keys_.push(bytes, n);
        }
    }

    // Playback: the picture stays on show for the delay, then the next
    // scripted key comes. A key the user types hands the walk over: the
    // rest of the script is dropped (playback_ becomes null) and the typed
    // keys are read next.
    int next_played_key()
    {
        present();
        if (typed_ahead_) {
            // Typed while the terminal was asked about graphics: the player
            // takes over, and the key typed is the next one read.
            typed_ahead_ = false;
            playback_ = nullptr;
            read_keys();
            return -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms_);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) {
                break;
            }
            short revents = 0;
            const wait_result r = wait_for_keys(revents, static_cast<int>(left));
            if (r == wait_result::failed) {
                fail_errno("terminal input", errno);
            }
            if (r == wait_result::interrupted) {
                present();
                continue;
            }
            if (r == wait_result::input) {
                playback_ = nullptr;
                if ((revents & POLLIN) != 0) {
                    read_keys();
                }
                if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                    input_ended_ = true;
                }
                return -1;
            }
        }
        return playback_->next();
    }

    // The line below the picture, when the terminal has a row to spare
    // for it: how to end the walk. Written again whenever the screen was
    // cleared; never on the normal screen, where the credits are.
    void show_status_line()
    {
        // Below the real-pixel picture, or below the page's rows in use.
        const int row = pixels_in_use_ ? pixels_->fit().rows : NEEDED_CELL_ROWS;
        if (rescue.state != on_graphics || (!pixels_in_use_ && painter_.too_small()) || terminal_rows_ <= row) {
            return;
        }
        if (status_shown_) {
            return;
        }
        std::string text = "telvora: e ends the walk; then one more key finishes it";
        const std::size_t width = static_cast<std::size_t>(painter_.columns() - 1);
        if (text.size() > width) {
            text.resize(width);
        }
        status_.clear();
        status_ += attributes_off_;
        status_ += move_to_(row, 0);
        status_ += text;
        send(status_);
        painter_.cursor_moved();
        status_shown_ = true;
    }

    SCREEN* screen_;
    std::string clear_;
    std::string attributes_off_;
    std::function<std::string(int, int)> move_to_;
    cell_painter painter_;
    std::unique_ptr<pixel_painter> pixels_; // none: half blocks only
    bool pixels_in_use_ = false;
    // Keys typed during the graphics query wait in ncurses' own queue, where
    // the wait for input does not see them.
    bool typed_ahead_;
    key_queue keys_;
    key_script* playback_;
    int delay_ms_;
    int terminal_rows_ = 0;
    bool status_shown_ = false;
    std::string status_;
    bool input_ended_ = false;
    screen_watch presented_;
    bool repaint_needed_ = false;
    std::string frame_;
};

// Asks the terminal whether it shows pixels and how large its cells are,
// waiting for the replies until the device attributes' reply, which every
// terminal of the VT100 line sends last, or at most PROBE_MS. The replies are
// taken out of the input; anything else that came (keys typed meanwhile) is
// given back to ncurses, which decodes it as usual. The limit is generous:
// a reply that came after it (a slow link, a busy machine) would be read as
// typed keys, and the wait ends at once on a terminal that answers.
constexpr int PROBE_MS = 2000;

graphics_replies probe_terminal(int out_fd, bool& typed_ahead)
{
    graphics_probe_reader reader;
    std::string typed;
    const std::string_view query = GRAPHICS_QUERY;
    if (write(out_fd, query.data(), query.size()) != static_cast<ssize_t>(query.size())) {
        return reader.replies;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PROBE_MS);
    while (!probe_done(reader)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int r = poll(&in, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0 || (in.revents & POLLIN) == 0) {
            break;
        }
        char bytes[256];
        const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        probe_feed(reader, bytes, static_cast<std::size_t>(n), typed);
    }
    probe_finish(reader, typed);
    typed_ahead = !typed.empty();
    // ncurses takes back the last byte first.
    for (auto it = typed.rbegin(); it != typed.rend(); ++it) {
        ungetch(static_cast<unsigned char>(*it));
    }
    return reader.replies;
}

// How the page is drawn: the option's mode, or in auto the one the
// terminal's replies name. The terminal is asked only when its answer can
// change the choice or tells the cell size.
std::unique_ptr<pixel_painter> choose_painter(const run_options& options, const char* term, const std::string& clear,
                                              bool& typed_ahead)
{
    const graphics_mode forced = parse_graphics_mode(options.terminal_graphics).value_or(graphics_mode::automatic);
    graphics_environment env;
    env.term = term;
    env.tmux = std::getenv("TMUX") != nullptr;
    env.screen = std::getenv("STY") != nullptr;
    graphics_replies everything;
    everything.kitty_replied = everything.kitty_ok = everything.attributes_seen = everything.sixel = true;
    if (choose_graphics(everything, forced, env) == graphics_mode::blocks) {
        return nullptr;
    }
    const graphics_replies replies = probe_terminal(rescue.fd, typed_ahead);
    graphics_mode mode = choose_graphics(replies, forced, env);
    if (!pixel_mode_available(mode)) {
        // A build without zlib has no kitty pictures (a forced kitty was
        // refused before): sixel if the terminal has it too.
        mode = replies.sixel ? graphics_mode::sixel : graphics_mode::blocks;
    }
    if (mode == graphics_mode::blocks) {
        return nullptr;
    }
    return std::make_unique<pixel_painter>(mode, replies, clear);
}

} // namespace

std::unique_ptr<host> make_terminal_host(const run_options& options, key_script* playback, std::string& why_not)
{
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        why_not = isatty(STDIN_FILENO) == 0 && isatty(STDOUT_FILENO) == 0
                      ? "standard input and output are not terminals"
                  : isatty(STDIN_FILENO) == 0 ? "standard input is not a terminal"
                                              : "standard output is not a terminal";
        return nullptr;
    }
    if (const auto mode = parse_graphics_mode(options.terminal_graphics);
        mode && *mode != graphics_mode::automatic && *mode != graphics_mode::blocks && !pixel_mode_available(*mode)) {
        why_not = "this build has no kitty graphics: zlib was not found when it was built "
                  "(install it with apt-get install zlib1g-dev, then build again, or use --terminal-graphics=sixel)";
        return nullptr;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        why_not = "TERM is not set, so the kind of terminal is unknown";
        return nullptr;
    }
    if (!load_curses(why_not)) {
        return nullptr;
    }
    description d;
    if (!describe(term, d, why_not)) {
        return nullptr;
    }
    // Keys typed as UTF-8 are decoded as such; the half blocks are always
    // sent as UTF-8.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    if (tcgetattr(STDOUT_FILENO, &rescue.original) != 0) {
        why_not = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return nullptr;
    }
    rescue.fd = STDOUT_FILENO;
    rescue.leave[on_graphics].set(std::string(SYNC_END) + d.sgr0 + d.cnorm + d.rmkx + d.rmcup);
    rescue.leave[on_text].set(d.sgr0 + d.cnorm + d.rmkx);
    rescue.enter[on_graphics].set(d.smcup + d.smkx + d.civis);
    rescue.enter[on_text].set(d.smkx + d.cnorm);
    rescue.playing[on_graphics] = rescue.original;
    rescue.playing[on_text] = rescue.original;

    // Installed first: ncurses then leaves these signals to us.
    install_handlers();
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        remove_handlers();
        why_not = "ncurses cannot start on the terminal \"" + printable(term) + "\"";
        return nullptr;
    }
    // newterm switches to the alternate screen; from now on the handlers
    // know how to leave it.
    rescue.state = on_graphics;

    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(ESCAPE_DELAY_MS);
    define_extra_keys();
    curs_set(0);
    // Sends what ncurses has to say to the terminal before the picture
    // starts.
    wrefresh(stdscr);

    // The graphics choice, in raw mode so that the replies are not echoed.
    bool typed_ahead = false;
    std::unique_ptr<pixel_painter> pixels = choose_painter(options, term, d.controls.clear, typed_ahead);
    if (pixels) {
        // A kitty picture goes on every way out, from the signal handlers too.
        rescue.leave[on_graphics].set(std::string(SYNC_END) + pixels->take_away() + d.sgr0 + d.cnorm + d.rmkx +
                                      d.rmcup);
    }

    termios playing{};
    tcgetattr(STDOUT_FILENO, &playing);
    rescue.playing[on_graphics] = playing;
    playing.c_oflag |= OPOST | ONLCR;
    rescue.playing[on_text] = playing;

    return std::make_unique<terminal_host>(screen, std::move(d.controls), std::move(pixels), typed_ahead, playback,
                                           options.delay_ms);
}

} // namespace platform

#else // no ncursesw

namespace platform {

std::unique_ptr<host> make_terminal_host(const run_options&, key_script*, std::string& why_not)
{
    why_not = "this build has no terminal play: ncursesw was not found when it was built "
              "(install it with apt-get install libncurses-dev, then build again)";
    return nullptr;
}

} // namespace platform

#endif
