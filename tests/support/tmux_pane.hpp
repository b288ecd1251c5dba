// The real program in a tmux pane of its own, as a person starts it in a
// terminal: a shell script around it keeps the terminal's settings from
// before and after, the program's process id and its exit status, each in a
// file of the pane's directory.
#pragma once

#include "tests/support/host_tools.hpp"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// How a pane runs the program.
struct pane_setup {
    std::string term = "tmux-256color";
    std::string colorterm; // empty: not set
    std::vector<std::string> args;
    // The program's output also goes to output.log (through script), to
    // count its bytes.
    bool logged = false;
    // How the program is chosen: "--terminal", or "" for the plain command.
    std::string backend = "--terminal";
    // The display the program is told of: "" none at all.
    std::string display;
    // Appended to the command line: a redirection of its own.
    std::string redirect;
    bool bold_brightens() const { return term == "screen" && colorterm.empty(); }
};

struct pane {
    std::string name;
    std::filesystem::path dir; // before, after, pid, status, and what the program writes
    int rows = 0;
    int columns = 0;
    pane_setup how;
};

// Starts the program in a new session of the server, in a pane of rows x
// columns cells, in the directory server.dir() / name.
pane start_pane(const host_tools::tmux_server& server, const std::string& name, int rows, int columns,
                const pane_setup& how);

// Types keys into the pane (literally, or as tmux key names).
void send_keys(const host_tools::tmux_server& server, const pane& p, const std::string& keys, bool literal = true);

// "01" when the pane shows the normal screen with the cursor visible.
std::string screen_flags(const host_tools::tmux_server& server, const pane& p);

// The program's process id, or -1 when it did not start within patience.
pid_t pane_pid(const pane& p, std::chrono::milliseconds patience);

// Its exit status as the shell saw it ("128 + signal" when a signal ended
// it), or "" when it did not end within patience.
std::string pane_status(const pane& p, std::chrono::milliseconds patience);

} // namespace testing_support
