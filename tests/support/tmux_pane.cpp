/*
 * Starts the program in a detached tmux session through a generated shell script, and watches it
 * from outside. start_pane() writes run.sh, which reports through files in the pane's directory;
 * pane_pid() and pane_status() poll for those, while send_keys() and screen_flags() ask the tmux
 * server. A logged pane writes no pid file, so pane_pid() is of use only for the others.
 */
#include "tests/support/tmux_pane.hpp"

#include "tests/support/process.hpp"
#include "tests/support/telvora_binary.hpp"

#include <fstream>

namespace testing_support {

using host_tools::shell_quoted;
using host_tools::trimmed;

namespace {

// The shell's line that sets and exports a variable. (Here and below the
// strings are built by appending: GCC 12 at -O3 takes the same
// concatenations for overlapping copies.)
std::string exported(const char* name, const std::string& value)
{
    std::string line = name;
    line += '=';
    line += shell_quoted(value);
    line += "; export ";
    line += name;
    line += '\n';
    return line;
}

} // namespace

pane start_pane(const host_tools::tmux_server& server, const std::string& name, int rows, int columns,
                const pane_setup& how)
{
    pane p{name, server.dir() / name, rows, columns, how};
    std::filesystem::create_directories(p.dir);
    std::string program = shell_quoted(telvora_binary());
    if (!how.backend.empty()) {
        program += ' ';
        program += how.backend;
    }
    for (const std::string& a : how.args) {
        program += ' ';
        program += shell_quoted(a);
    }
    // Left unquoted so that the shell takes it as a redirection, whereas each argument is quoted
    // to stay one word.
    program += how.redirect;
    std::ofstream script(p.dir / "run.sh");
    script << "cd " << shell_quoted(p.dir.string()) << " || exit 1\n"
           << "ulimit -c 0\n"
           << "unset WAYLAND_DISPLAY SDL_VIDEODRIVER\n"
           << (how.display.empty() ? std::string("unset DISPLAY\n") : exported("DISPLAY", how.display))
           << "stty -g > before\n"
           << "TERM=" << shell_quoted(how.term) << "; export TERM\n"
           << (how.colorterm.empty() ? std::string("unset COLORTERM\n") : exported("COLORTERM", how.colorterm))
           // The crash signals reach the program's own handlers, also in a
           // sanitizer build.
           << "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0; "
              "export ASAN_OPTIONS\n";
    if (how.logged) {
        // -e makes script return the program's exit status, so $? below means the same in both
        // branches.
        script << "script -q -f -e -E never -O output.log -c " << shell_quoted("exec " + program) << "\n";
    } else {
        // The inner shell writes its own process id and execs the program, which keeps that id.
        // Renaming makes the file appear complete, so a poll cannot read half a number.
        script << "sh -c 'echo $$ > pid.new && mv pid.new pid; exec \"$@\"' sh " << program << "\n";
    }
    // $? is saved before stty overwrites it, and status appears last, so the file after is
    // complete by then. The sleep keeps the pane open for a look at the final screen.
    script << "status=$?\n"
           << "stty -g > after\n"
           << "echo $status > status.new && mv status.new status\n"
           << "exec sleep 1000\n";
    script.close();
    server.run({"new-session", "-d", "-s", name, "-x", std::to_string(columns), "-y", std::to_string(rows),
                "sh " + shell_quoted((p.dir / "run.sh").string())});
    return p;
}

void send_keys(const host_tools::tmux_server& server, const pane& p, const std::string& keys, bool literal)
{
    std::vector<std::string> args{"send-keys", "-t", p.name};
    if (literal) {
        // Without -l tmux reads Enter as the key; with it the five letters are typed.
        args.push_back("-l");
    }
    args.push_back(keys);
    server.run(args);
}

std::string screen_flags(const host_tools::tmux_server& server, const pane& p)
{
    return trimmed(server.run({"display-message", "-p", "-t", p.name, "#{alternate_on}#{cursor_flag}"}));
}

pid_t pane_pid(const pane& p, std::chrono::milliseconds patience)
{
    std::string s;
    host_tools::eventually([&] { return !(s = trimmed(read_file((p.dir / "pid").string()))).empty(); }, patience);
    return s.empty() ? -1 : static_cast<pid_t>(std::stol(s));
}

std::string pane_status(const pane& p, std::chrono::milliseconds patience)
{
    std::string s;
    host_tools::eventually([&] { return !(s = trimmed(read_file((p.dir / "status").string()))).empty(); }, patience);
    return s;
}

} // namespace testing_support
