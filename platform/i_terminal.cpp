// The terminal backend: the graphics page drawn with half blocks on the
// terminal's alternate screen, keys decoded through the terminal's
// description into PC console bytes, and the credits on the normal screen.
//
// ncurses reads the terminal's description and decodes the keys; the picture
// is written by the cell painter, which keeps its own copy of what the screen
// shows (ncurses cannot send 24-bit colours on most terminal descriptions).
// The terminal's settings are put back on every way out, from signal
// handlers too.
#include "platform/backends.hpp"

#if TELVORA_HAVE_CURSES

#include "platform/adapter.hpp"
#include "platform/failure.hpp"
#include "platform/input_wait.hpp"
#include "platform/keymap.hpp"
#include "platform/terminal_frame.hpp"
#include "platform/video.hpp"

#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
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
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int ESCAPE_DELAY_MS = 25;

// ---------------------------------------------------------------------------
// What the signal handlers need, prepared in advance: only plain data, so
// that they can put the terminal back with write() and tcsetattr() alone.

enum screen_state : int { untouched = 0, on_graphics = 1, on_text = 2 };

struct saved_sequence {
    char bytes[256];
    std::size_t size;
    void set(const std::string& s)
    {
        size = std::min(s.size(), sizeof bytes);
        std::memcpy(bytes, s.data(), size);
    }
};

struct terminal_rescue {
    int fd = STDOUT_FILENO;
    termios original{};
    termios playing[3]{}; // per screen_state
    saved_sequence leave[3]{};
    saved_sequence enter[3]{};
    volatile std::sig_atomic_t state = untouched;
    // Given back for a stop (SIGTSTP), not yet taken again.
    volatile std::sig_atomic_t released = 0;
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t continued = 0;
};

terminal_rescue rescue;

constexpr int fatal_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int other_signals[] = {SIGWINCH, SIGTSTP, SIGCONT};
struct sigaction previous_action[NSIG];
bool installed[NSIG];

void write_all_raw(const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = write(rescue.fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void put_back_terminal()
{
    const int s = rescue.state;
    if (s == untouched) {
        return;
    }
    write_all_raw(rescue.leave[s].bytes, rescue.leave[s].size);
    tcsetattr(rescue.fd, TCSANOW, &rescue.original);
}

void take_terminal_again()
{
    const int s = rescue.state;
    rescue.released = 0;
    if (s == untouched) {
        return;
    }
    tcsetattr(rescue.fd, TCSANOW, &rescue.playing[s]);
    write_all_raw(rescue.enter[s].bytes, rescue.enter[s].size);
    rescue.continued = 1;
}

void on_fatal_signal(int sig)
{
    const int saved_errno = errno;
    put_back_terminal();
    rescue.state = untouched;
    // The signal's previous action (normally the default one) then ends the
    // process, so that its status shows the signal: a signal sent stays
    // pending until this handler returns, a fault happens again.
    sigaction(sig, &previous_action[sig], nullptr);
    raise(sig);
    errno = saved_errno;
}

void on_stop_signal(int)
{
    const int saved_errno = errno;
    put_back_terminal();
    rescue.released = 1;
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    raise(SIGTSTP);
    // Stops here until continued; the continue handler then takes the
    // terminal again. A stop is discarded in a process group that no shell
    // controls: the terminal is then taken again at once.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    if (rescue.released != 0) {
        take_terminal_again();
    }
    errno = saved_errno;
}

void on_continue_signal(int)
{
    const int saved_errno = errno;
    take_terminal_again();
    errno = saved_errno;
}

void on_resize_signal(int) { rescue.resized = 1; }

void install_handler(int sig, void (*handler)(int))
{
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) {
        // A signal the caller chose to ignore (nohup) stays ignored.
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int s : fatal_signals) {
        sigaddset(&action.sa_mask, s);
    }
    sigaddset(&action.sa_mask, SIGWINCH);
    sigaddset(&action.sa_mask, SIGTSTP);
    // Interrupted reads and writes elsewhere carry on; the key wait
    // (wait_for_input) returns on every signal.
    action.sa_flags = SA_RESTART;
    if (sigaction(sig, &action, &previous_action[sig]) == 0) {
        installed[sig] = true;
    }
}

void install_handlers()
{
    for (int s : fatal_signals) {
        install_handler(s, on_fatal_signal);
    }
    install_handler(SIGWINCH, on_resize_signal);
    install_handler(SIGTSTP, on_stop_signal);
    install_handler(SIGCONT, on_continue_signal);
}

void remove_handlers()
{
    for (int s = 1; s < NSIG; ++s) {
        if (!installed[s]) {
            continue;
        }
        installed[s] = false;
        // A handler installed on top of ours stays: it may still call ours,
        // which then finds the terminal untouched and passes the signal on.
        struct sigaction now {};
        if (sigaction(s, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
            (now.sa_handler == on_fatal_signal || now.sa_handler == on_resize_signal ||
             now.sa_handler == on_stop_signal || now.sa_handler == on_continue_signal)) {
            sigaction(s, &previous_action[s], nullptr);
        }
    }
}

sigset_t handled_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : fatal_signals) {
        sigaddset(&set, s);
    }
    for (int s : other_signals) {
        sigaddset(&set, s);
    }
    return set;
}

// ---------------------------------------------------------------------------
// The terminal's description.

// Modern terminals need no padding: the delays a description asks for
// ("$<5>") are left out.
std::string without_padding(const char* s)
{
    std::string out;
    for (const char* p = s; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* q = p + 2;
            while ((*q >= '0' && *q <= '9') || *q == '.' || *q == '*' || *q == '/') {
                ++q;
            }
            if (*q == '>') {
                p = q;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string capability(const char* name)
{
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) {
        return {};
    }
    return without_padding(s);
}

bool flag(const char* name) { return tigetflag(name) > 0; }

// A parameterised capability with its parameters filled in.
std::string expand(const std::string& cap, int p1, int p2 = 0)
{
    const char* s = tiparm(cap.c_str(), p1, p2);
    return s != nullptr ? without_padding(s) : std::string();
}

// A value from the environment, fit to be shown in a message.
std::string printable(const char* s)
{
    std::string out;
    for (; s != nullptr && *s != '\0' && out.size() < 64; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return out;
}

bool announces_true_colour()
{
    const char* colorterm = std::getenv("COLORTERM");
    if (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return true;
    }
    return flag("RGB") || flag("Tc");
}

// The key sequences terminals commonly send, in case the description in
// TERM does not match the terminal in use (a very common case: a terminal
// multiplexer, or an emulator that names itself xterm).
struct extra_key {
    const char* sequence;
    int code;
};
const extra_key extra_keys[] = {
    {"\x1b[A", KEY_UP},        {"\x1bOA", KEY_UP},        {"\x1b[B", KEY_DOWN},      {"\x1bOB", KEY_DOWN},
    {"\x1b[C", KEY_RIGHT},     {"\x1bOC", KEY_RIGHT},     {"\x1b[D", KEY_LEFT},      {"\x1bOD", KEY_LEFT},
    {"\x1b[H", KEY_HOME},      {"\x1bOH", KEY_HOME},      {"\x1b[1~", KEY_HOME},     {"\x1b[7~", KEY_HOME},
    {"\x1b[F", KEY_END},       {"\x1bOF", KEY_END},       {"\x1b[4~", KEY_END},      {"\x1b[8~", KEY_END},
    {"\x1b[2~", KEY_IC},       {"\x1b[3~", KEY_DC},       {"\x1b[5~", KEY_PPAGE},    {"\x1b[6~", KEY_NPAGE},
    {"\x1bOP", KEY_F(1)},      {"\x1bOQ", KEY_F(2)},      {"\x1bOR", KEY_F(3)},      {"\x1bOS", KEY_F(4)},
    {"\x1b[11~", KEY_F(1)},    {"\x1b[12~", KEY_F(2)},    {"\x1b[13~", KEY_F(3)},    {"\x1b[14~", KEY_F(4)},
    {"\x1b[[A", KEY_F(1)},     {"\x1b[[B", KEY_F(2)},     {"\x1b[[C", KEY_F(3)},     {"\x1b[[D", KEY_F(4)},
    {"\x1b[[E", KEY_F(5)},     {"\x1b[15~", KEY_F(5)},    {"\x1b[17~", KEY_F(6)},    {"\x1b[18~", KEY_F(7)},
    {"\x1b[19~", KEY_F(8)},    {"\x1b[20~", KEY_F(9)},    {"\x1b[21~", KEY_F(10)},   {"\x1b[23~", KEY_F(11)},
    {"\x1b[24~", KEY_F(12)},   {"\x1bOM", KEY_ENTER},
};

pc_key from_curses_key(int code)
{
    if (code >= KEY_F(1) && code <= KEY_F(12)) {
        return static_cast<pc_key>(static_cast<int>(pc_key::f1) + (code - KEY_F(1)));
    }
    switch (code) {
    case KEY_UP: return pc_key::up;
    case KEY_DOWN: return pc_key::down;
    case KEY_LEFT: return pc_key::left;
    case KEY_RIGHT: return pc_key::right;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND: return pc_key::home;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT: return pc_key::end;
    case KEY_PPAGE:
    case KEY_A3: return pc_key::page_up;
    case KEY_NPAGE:
    case KEY_C3: return pc_key::page_down;
    case KEY_IC: return pc_key::insert;
    case KEY_DC: return pc_key::del;
    case KEY_ENTER: return pc_key::enter;
    case KEY_BACKSPACE: return pc_key::backspace;
    default: return pc_key::none;
    }
}

void terminal_size(int& rows, int& columns)
{
    winsize ws{};
    if (ioctl(rescue.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        columns = ws.ws_col;
        return;
    }
    rows = LINES;
    columns = COLS;
}

// ---------------------------------------------------------------------------

class terminal_host final : public host {
public:
    terminal_host(SCREEN* screen, terminal_controls controls, key_script* playback, int delay_ms)
        : screen_(screen), clear_(controls.clear), painter_(std::move(controls)), playback_(playback),
          delay_ms_(delay_ms)
    {
        int rows = 0, columns = 0;
        terminal_size(rows, columns);
        painter_.resize(rows, columns);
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
            return next_played_key();
        }
        for (;;) {
            if (!keys_.empty()) {
                return keys_.pop();
            }
            if (input_ended_) {
                return -1;
            }
            present();
            if (!fetch_keys(-1)) {
                input_ended_ = true;
            }
        }
    }

    bool key_byte_waiting() override
    {
        if (playback_ != nullptr) {
            return false;
        }
        if (keys_.empty() && !input_ended_ && !fetch_keys(0)) {
            input_ended_ = true;
        }
        return !keys_.empty();
    }

    void mode_changed() override
    {
        const bool graphics = adapter().mode == MODE_GRAPHICS_320X200;
        if (graphics && rescue.state == on_text) {
            switch_screen(on_graphics);
            painter_.forget();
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
        if (presented_once_ && a.generation == presented_generation_ && !repaint_needed_) {
            return;
        }
        frame_.clear();
        painter_.paint(a.pages[a.shown_page], frame_);
        if (!frame_.empty()) {
            send(frame_);
        }
        presented_once_ = true;
        presented_generation_ = a.generation;
        repaint_needed_ = false;
    }

    // After a resize, or after the terminal was given back and taken again,
    // the whole picture is drawn anew.
    void handle_signals()
    {
        if (rescue.resized != 0 || rescue.continued != 0) {
            rescue.resized = 0;
            rescue.continued = 0;
            int rows = 0, columns = 0;
            terminal_size(rows, columns);
            painter_.resize(rows, columns);
            repaint_needed_ = true;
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
            read_keys(true);
        }
        // Keys read before a hang-up are still delivered.
        return (revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
    }

    // A resize or a continue that comes while a frame is shown is answered
    // by the wait that follows, however close before it the signal came.
    static wait_result wait_for_keys(short& revents, int timeout_ms)
    {
        sigset_t wakers;
        sigemptyset(&wakers);
        for (const int s : other_signals) {
            sigaddset(&wakers, s);
        }
        return wait_for_input(STDIN_FILENO, revents, timeout_ms, wakers,
                              [] { return rescue.resized != 0 || rescue.continued != 0; });
    }

    // Decodes all input that has arrived; queues the bytes, or drops them.
    void read_keys(bool keep)
    {
        wint_t ch = 0;
        for (;;) {
            const int status = wget_wch(stdscr, &ch);
            if (status == ERR) {
                return;
            }
            if (!keep) {
                continue;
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
    // scripted key comes. A key the user types ends the playback: the input
    // has then ended, as at the end of the script.
    int next_played_key()
    {
        present();
        if (playback_ended_) {
            return -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms_);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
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
                if ((revents & POLLIN) != 0) {
                    read_keys(false);
                }
                playback_ended_ = true;
                return -1;
            }
        }
        const int key = playback_->next();
        playback_ended_ = key < 0;
        return key;
    }

    SCREEN* screen_;
    std::string clear_;
    cell_painter painter_;
    key_queue keys_;
    key_script* playback_;
    int delay_ms_;
    bool playback_ended_ = false;
    bool input_ended_ = false;
    bool presented_once_ = false;
    bool repaint_needed_ = false;
    std::uint32_t presented_generation_ = 0;
    std::string frame_;
};

// What the terminal's description offers the program, read before anything
// is sent to the terminal.
struct description {
    terminal_controls controls;
    std::string sgr0, cnorm, civis, smkx, rmkx, smcup, rmcup;
};

// Reads the description of the terminal in TERM; false and why when the
// terminal cannot show the picture.
bool describe(const char* term, description& d, std::string& why_not)
{
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        why_not = error < 0 ? std::string("the terminal descriptions (terminfo) were not found")
                            : "no usable description of the terminal type \"" + printable(term) + "\" (TERM) was found";
        return false;
    }
    const bool true_colour = announces_true_colour();
    const int colours = tigetnum("colors");
    const std::string setaf = capability("setaf"), setab = capability("setab");
    const std::string cup = capability("cup");
    if (cup.empty()) {
        why_not = "the terminal \"" + printable(term) + "\" cannot move its cursor";
    } else if (!true_colour && (colours < 8 || setaf.empty() || setab.empty())) {
        why_not = "the terminal \"" + printable(term) + "\" shows fewer than 8 colours";
    }
    if (why_not.empty()) {
        terminal_controls& c = d.controls;
        if (true_colour) {
            c = ansi_controls(colour_depth::true_colour);
        } else {
            c.depth = colours >= 16 ? colour_depth::sixteen : colour_depth::eight;
            for (int i = 0; i < 16; ++i) {
                const int a = c.depth == colour_depth::sixteen ? ansi_colour_index(i) : ansi_colour_index(i) & 7;
                c.foreground[i] = expand(setaf, a);
                c.background[i] = expand(setab, a);
            }
        }
        c.attributes_off = capability("sgr0");
        c.bold = capability("bold");
        c.clear = capability("clear");
        c.last_cell_scrolls = flag("am") && !flag("xenl");
        c.move_to = [cup](int row, int column) { return expand(cup, row, column); };
        if (const std::string cuf = capability("cuf"); !cuf.empty()) {
            c.move_right = [cuf](int n) { return expand(cuf, n); };
        }
        if (c.clear.empty()) {
            // Every cell of the picture is written out anyway.
            c.clear = c.move_to(0, 0);
        }
        d.sgr0 = capability("sgr0");
        d.cnorm = capability("cnorm");
        d.civis = capability("civis");
        d.smkx = capability("smkx");
        d.rmkx = capability("rmkx");
        d.smcup = capability("smcup");
        d.rmcup = capability("rmcup");
    }
    del_curterm(cur_term);
    return why_not.empty();
}

} // namespace

std::unique_ptr<host> make_terminal_host(const run_options& options, key_script* playback, std::string& why_not)
{
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        why_not = "standard input and standard output must both be a terminal";
        return nullptr;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        why_not = "TERM is not set, so the kind of terminal is unknown";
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
    for (const extra_key& k : extra_keys) {
        if (key_defined(k.sequence) == 0) {
            define_key(k.sequence, k.code);
        }
    }
    curs_set(0);
    // Sends what ncurses has to say to the terminal before the picture
    // starts.
    wrefresh(stdscr);

    termios playing{};
    tcgetattr(STDOUT_FILENO, &playing);
    rescue.playing[on_graphics] = playing;
    playing.c_oflag |= OPOST | ONLCR;
    rescue.playing[on_text] = playing;

    return std::make_unique<terminal_host>(screen, std::move(d.controls), playback, options.delay_ms);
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
