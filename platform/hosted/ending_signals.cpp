#include "platform/hosted/ending_signals.hpp"

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

constexpr int CLEANUP_SLOTS = 8;
ending_cleanup cleanups[CLEANUP_SLOTS];
volatile std::sig_atomic_t cleanup_count = 0;

sigset_t armed;
bool armed_set_ready = false;

// Every signal whose default action ends the process, but SIGPIPE and
// SIGXFSZ (ignored, see the header) and SIGKILL (cannot be caught).
constexpr int fixed_ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGSEGV,
    SIGUSR1,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#elif defined(SIGIO)
    SIGIO,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

template <typename F> void each_ending_signal(F&& f)
{
    for (const int s : fixed_ending_signals) {
        f(s);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        f(s);
    }
#endif
}

void build_set()
{
    if (armed_set_ready) {
        return;
    }
    sigemptyset(&armed);
    each_ending_signal([](int s) { sigaddset(&armed, s); });
    armed_set_ready = true;
}

void on_ending_signal(int sig)
{
    const int saved_errno = errno;
    // The other ending signals are blocked while this runs (sa_mask), so the
    // clean-ups run once.
    const int count = cleanup_count;
    for (int i = 0; i < count; ++i) {
        cleanups[i]();
    }
    // End by the same signal: its default action, raised again and let
    // through at once. A fault that is not raised happens again on return.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    errno = saved_errno;
}

} // namespace

void arm_ending_signals()
{
    build_set();
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction ours {};
    ours.sa_handler = on_ending_signal;
    ours.sa_mask = armed;
    // Interrupted reads and writes elsewhere carry on; the terminal's key
    // wait returns on every signal it lets through.
    ours.sa_flags = SA_RESTART;
    each_ending_signal([&ours](int s) {
        struct sigaction now {};
        if (sigaction(s, nullptr, &now) != 0) {
            return;
        }
        if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN) {
            return; // ignored by whoever started the program: stays so
        }
        sigaction(s, &ours, nullptr);
    });
}

void add_ending_cleanup(ending_cleanup cleanup)
{
    ending_signals_held held;
    const int count = cleanup_count;
    for (int i = 0; i < count; ++i) {
        if (cleanups[i] == cleanup) {
            return;
        }
    }
    if (count < CLEANUP_SLOTS) {
        cleanups[count] = cleanup;
        cleanup_count = count + 1;
    }
}

sigset_t ending_signal_set()
{
    build_set();
    return armed;
}

ending_signals_held::ending_signals_held()
{
    const sigset_t set = ending_signal_set();
    sigprocmask(SIG_BLOCK, &set, &before_);
}

ending_signals_held::~ending_signals_held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

} // namespace platform
