// The start-up graphics query in a real terminal device: the program runs on
// the slave side of a pseudo-terminal, and the test, on the master side,
// plays the terminal. It reads the query, then sends keys and replies mixed
// in the order a user typing while the terminal answers would give them.
// The keys must all be played, and no byte of a reply: the pages the
// program shows and its exit status are those of a headless run of the same
// keys.
#include "telvora_config.hpp"

#include "platform/backends/terminal/graphics_probe.hpp"
#include "tests/support/host_tools.hpp"
#include "tests/support/png_reader.hpp"
#include "tests/support/telvora_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Generous: nothing here measures speed.
constexpr auto PATIENCE = std::chrono::seconds(60);

const std::string KITTY_OK = "\x1b_Gi=31;OK\x1b\\";

struct probe_case {
    const char* name;
    std::vector<std::string> pieces; // written one after the other, after the query came
    std::string keys;                // the keys among them; then "e" ends the walk, and "Z" the program
    bool needs_kitty;
    const char* picture; // what must be in the program's output: the mode it chose
};

void PrintTo(const probe_case& c, std::ostream* os) { *os << c.name; }

class scratch_dir {
public:
    scratch_dir()
    {
        std::string templ = (fs::temp_directory_path() / "probe_pty_XXXXXX").string();
        if (mkdtemp(templ.data()) != nullptr) {
            path = templ;
        }
    }
    ~scratch_dir()
    {
        std::error_code ignored;
        if (!path.empty()) {
            fs::remove_all(path, ignored);
        }
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    fs::path path;
};

// The pages in a directory of frames, in order.
std::vector<std::vector<std::uint8_t>> pages_in(const fs::path& dir)
{
    std::vector<std::string> files;
    if (fs::is_directory(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
            files.push_back(e.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::vector<std::uint8_t>> pages;
    for (const std::string& f : files) {
        pages.push_back(testing_support::read_png(f).pixels);
    }
    return pages;
}

// The program on a pseudo-terminal of 160x60 cells of 8x16 pixels (large
// enough for the half blocks too), played by the test.
struct pty_run {
    int status = -1;     // exit status, 128 + the signal
    std::string output;  // every byte the program wrote to the terminal
    std::string failure; // why the run did not go as planned
};

std::string printable(const std::string& s)
{
    std::string p;
    for (const char c : s) {
        p += c == '\x1b' ? std::string("\\e") : std::string(1, c);
    }
    return p;
}

pty_run run_on_pty(const probe_case& c, const fs::path& frames, const fs::path& errors)
{
    pty_run run;
    winsize ws{};
    ws.ws_row = 60;
    ws.ws_col = 160;
    ws.ws_xpixel = 1280;
    ws.ws_ypixel = 960;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        run.failure = "forkpty failed";
        return run;
    }
    if (pid == 0) {
        const std::string err = errors.string();
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, STDERR_FILENO);
        }
        setenv("TERM", "xterm-256color", 1);
        unsetenv("TMUX");
        unsetenv("STY");
        const std::string dir = frames.string();
        execl(testing_support::telvora_binary(), "telvora", "--terminal", "--terminal-graphics=auto", "--frames",
              dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    // What the test waits for in the output, and then writes: the query,
    // then the picture in the mode the replies name (drawn when the typed
    // keys are played), then the credits (keys typed before them are
    // dropped).
    const std::string query = platform::GRAPHICS_QUERY;
    const struct {
        std::string seen;
        std::vector<std::string> then;
    } steps[] = {{query, c.pieces}, {c.picture, {"e"}}, {"Programmed by", {"Z"}}};
    std::size_t step = 0;
    std::size_t looked_from = 0;
    const auto deadline = clock_type::now() + PATIENCE;
    bool ended = false;
    while (!ended) {
        if (clock_type::now() > deadline) {
            run.failure =
                step < std::size(steps) ? "no \"" + printable(steps[step].seen) + "\" came" : "the program did not end";
            kill(pid, SIGKILL);
            break;
        }
        pollfd in{master, POLLIN, 0};
        if (poll(&in, 1, 100) < 0 && errno != EINTR) {
            run.failure = "poll failed";
            kill(pid, SIGKILL);
            break;
        }
        if ((in.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char bytes[4096];
            const ssize_t n = read(master, bytes, sizeof bytes);
            if (n > 0) {
                run.output.append(bytes, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ended = true; // EIO: the program's side is closed
            }
        }
        if (step < std::size(steps)) {
            const std::size_t at = run.output.find(steps[step].seen, looked_from);
            if (at != std::string::npos) {
                looked_from = at + steps[step].seen.size();
                for (const std::string& piece : steps[step].then) {
                    if (write(master, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
                        run.failure = "cannot write to the terminal";
                    }
                }
                ++step;
            }
        }
    }
    if (run.failure.empty() && step < std::size(steps)) {
        run.failure = "the program ended before \"" + printable(steps[step].seen) + "\" came";
    }
    close(master);
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid) {
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    return run;
}

class probe_on_a_pty : public ::testing::TestWithParam<probe_case> {};

TEST_P(probe_on_a_pty, keys_typed_during_the_query_are_played_and_replies_are_not)
{
    const probe_case& c = GetParam();
    if (TELVORA_HAVE_CURSES == 0) {
        GTEST_SKIP() << "this build has no terminal play (ncursesw was not found)";
    }
    if (c.needs_kitty && TELVORA_HAVE_ZLIB == 0) {
        GTEST_SKIP() << "this build has no kitty pictures (zlib was not found)";
    }
    scratch_dir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string keys = c.keys + "eZ";

    std::ofstream(dir.path / "keys", std::ios::binary) << keys;
    const host_tools::tool_result headless =
        host_tools::run_tool({testing_support::telvora_binary(), "--headless", "--keys-file",
                              (dir.path / "keys").string(), "--frames", (dir.path / "headless").string()});
    ASSERT_EQ(headless.status, 'Z') << "the headless run ends with the last key's code";

    const pty_run run = run_on_pty(c, dir.path / "terminal", dir.path / "errors");
    ASSERT_EQ(run.failure, "");
    std::ifstream err(dir.path / "errors");
    const std::string errors((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_EQ(run.status, headless.status) << errors;
    EXPECT_NE(run.output.find(c.picture), std::string::npos) << "not drawn in the mode the replies name";
    EXPECT_NE(run.output.find("Programmed by"), std::string::npos) << "no credits";

    const auto want = pages_in(dir.path / "headless");
    const auto got = pages_in(dir.path / "terminal");
    // The title, and a page for each key before the "e" that ends the walk.
    ASSERT_EQ(want.size(), c.keys.size() + 1) << "the headless run";
    ASSERT_EQ(got.size(), want.size()) << "pages shown (a reply's bytes played as keys show more)";
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(got[i] == want[i]) << "page " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    replies, probe_on_a_pty,
    ::testing::Values(probe_case{"keys_then_the_reply_then_keys_at_once",
                                 {"ii\x1b[?62;4c"
                                  "u"},
                                 "iiu",
                                 false,
                                 "\x1bP"},
                      probe_case{
                          "the_reply_cut_between_keys", {"i", "j\x1b[?6", "2;4", "cl", "u"}, "ijlu", false, "\x1bP"},
                      probe_case{"kitty_and_sizes_between_keys",
                                 {"i" + KITTY_OK, "j\x1b[4;384;640t", "\x1b[6;16;8tl", "\x1b[?62;4;22c", "u"},
                                 "ijlu",
                                 true,
                                 "\x1b_Ga=T"},
                      probe_case{"no_pictures_named",
                                 {"ii\x1b[?62;22c"
                                  "u"},
                                 "iiu",
                                 false,
                                 "\xE2\x96\x80"}),
    [](const ::testing::TestParamInfo<probe_case>& p) { return std::string(p.param.name); });

} // namespace
