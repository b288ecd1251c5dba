#include "platform/backends/terminal/terminal_restore.hpp"

#include "platform/hosted/ending_signals.hpp"

#include <cerrno>

namespace platform::terminal {

terminal_rescue rescue;

namespace {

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

} // namespace

void put_back_terminal()
{
    const int s = rescue.state;
    if (s == untouched) {
        return;
    }
    write_all_raw(rescue.leave[s].bytes, rescue.leave[s].size);
    tcsetattr(rescue.fd, TCSANOW, &rescue.original);
}

namespace {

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

// Run by the handler of the signals that end the program (ending_signals),
// which then ends it by the same signal.
void put_back_for_good()
{
    put_back_terminal();
    rescue.state = untouched;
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
    action.sa_mask = ending_signal_set();
    sigaddset(&action.sa_mask, SIGWINCH);
    sigaddset(&action.sa_mask, SIGTSTP);
    // Interrupted reads and writes elsewhere carry on; the key wait
    // (wait_for_input) returns on every signal.
    action.sa_flags = SA_RESTART;
    if (sigaction(sig, &action, &previous_action[sig]) == 0) {
        installed[sig] = true;
    }
}

} // namespace

void install_handlers()
{
    add_ending_cleanup(put_back_for_good);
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
            (now.sa_handler == on_resize_signal || now.sa_handler == on_stop_signal ||
             now.sa_handler == on_continue_signal)) {
            sigaction(s, &previous_action[s], nullptr);
        }
    }
}

sigset_t handled_signals()
{
    sigset_t set = ending_signal_set();
    for (int s : other_signals) {
        sigaddset(&set, s);
    }
    return set;
}

sigset_t waking_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : other_signals) {
        sigaddset(&set, s);
    }
    return set;
}

} // namespace platform::terminal
