// SDL2, ncursesw and giflib are loaded only by the runs that use them (a
// window, the terminal, a recording): the program is not linked to them, the
// other runs never map them, and a missing or wrong library is named when it
// is wanted. None of this needs a display.
#include "tests/support/host_tools.hpp"
#include "tests/support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace testing_support;

// The libraries the loader mapped, from its LD_DEBUG=files report: one
// "file=NAME [0];  ..." line each.
std::vector<std::string> loaded_libraries(const std::string& report)
{
    std::vector<std::string> names;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find("file=");
        if (at != std::string::npos && line.find("generating link map") != std::string::npos) {
            names.push_back(line.substr(at + 5, line.find(' ', at) - at - 5));
        }
    }
    return names;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names) {
        s += n + " ";
    }
    return s;
}

bool has(const std::vector<std::string>& names, const char* prefix)
{
    return std::any_of(names.begin(), names.end(), [prefix](const std::string& n) { return n.starts_with(prefix); });
}

// SDL2, ncursesw (with tinfo) and giflib: each loaded by the runs that use
// it (a window, the terminal, a recording), and by no other run.
struct loading_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    bool loads_sdl;
    bool loads_curses;
    bool loads_gif;
};

void PrintTo(const loading_case& c, std::ostream* os) { *os << c.name; }

class library_loading : public ::testing::TestWithParam<loading_case> {};

TEST_P(library_loading, only_the_runs_that_use_a_library_load_it)
{
    const loading_case& c = GetParam();
    temp_dir dir;
    launch how;
    how.argv = {telvora_binary()};
    how.argv.insert(how.argv.end(), c.args.begin(), c.args.end());
    how.cwd = dir.path();
    // A display is named (nothing answers on it): a run that does not want
    // a window must not load SDL2 even so.
    how.env = {"DISPLAY=:459", "LD_DEBUG=files"};
    how.unset = {"WAYLAND_DISPLAY",        "SDL_VIDEODRIVER",     "TELVORA_SDL2_LIBRARY",
                 "TELVORA_CURSES_LIBRARY", "TELVORA_GIF_LIBRARY", "LD_DEBUG_OUTPUT"};
    const result r = run(how);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::vector<std::string> loaded = loaded_libraries(r.err);
    ASSERT_TRUE(has(loaded, "libz.so")) << "the loader's report lists what the program needs: " << joined(loaded);
    EXPECT_EQ(has(loaded, "libSDL2"), c.loads_sdl) << joined(loaded);
    EXPECT_EQ(has(loaded, "libncursesw"), c.loads_curses) << joined(loaded);
    EXPECT_EQ(has(loaded, "libtinfo"), c.loads_curses) << joined(loaded);
    EXPECT_EQ(has(loaded, "libgif"), c.loads_gif) << joined(loaded);
}

INSTANTIATE_TEST_SUITE_P(
    runs, library_loading,
    ::testing::Values(
        loading_case{"scripted_screenshot", {"--keys", " e", "--screenshot", "x.png"}, 0, false, false, false},
        loading_case{
            "headless_screenshot", {"--headless", "--keys", " e", "--screenshot", "x.png"}, 0, false, false, false},
        loading_case{"recording", {"--headless", "--keys", " ie", "--record", "x.gif"}, 0, false, false, true},
        // Refused before ncursesw is wanted: standard output is not a terminal.
        loading_case{"terminal_refused", {"--terminal", "--keys", "e"}, 1, false, false, false},
        loading_case{"window", {"--window", "--keys", "e"}, 1, true, false, false}),
    [](const ::testing::TestParamInfo<loading_case>& i) { return std::string(i.param.name); });

TEST(sdl_linking, the_program_does_not_need_sdl2_to_start)
{
    if (host_tools::find_on_path("readelf").empty()) {
        GTEST_SKIP() << "readelf is not installed (apt-get install binutils)";
    }
    launch how;
    how.argv = {"readelf", "--dynamic", telvora_binary()};
    const result r = run(how);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("(NEEDED)"), std::string::npos) << r.out;
    for (const char* loaded_when_used : {"libSDL2", "libncurses", "libtinfo", "libgif"}) {
        EXPECT_EQ(r.out.find(loaded_when_used), std::string::npos) << r.out;
    }
}

TEST(unusable_giflib, recording_names_the_library_and_leaves_no_file)
{
    temp_dir dir;
    launch how;
    how.argv = {telvora_binary(), "--headless", "--keys", " ie", "--record", "x.gif"};
    how.cwd = dir.path();
    how.env = {"TELVORA_GIF_LIBRARY=/nonexistent/libgif.so.7"};
    const result r = run(how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "telvora: cannot record 'x.gif': cannot load the giflib library /nonexistent/libgif.so.7 "
                     "(TELVORA_GIF_LIBRARY): cannot open shared object file: No such file or directory\n");
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

// --- A library that cannot serve -------------------------------------------

struct missing_case {
    const char* name;
    std::string library;
    std::string message;
};

void PrintTo(const missing_case& c, std::ostream* os) { *os << c.name; }

class unusable_sdl2 : public ::testing::TestWithParam<missing_case> {};

TEST_P(unusable_sdl2, window_names_the_library_and_fails)
{
    const missing_case& c = GetParam();
    temp_dir dir;
    launch how;
    how.argv = {telvora_binary(), "--window", "--keys", "e"};
    how.cwd = dir.path();
    how.env = {"DISPLAY=:459", "TELVORA_SDL2_LIBRARY=" + c.library};
    how.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const result r = run(how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "telvora: cannot open a window: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    libraries, unusable_sdl2,
    ::testing::Values(missing_case{"not_there", "/nonexistent/libSDL2-2.0.so.0",
                                   "cannot load the SDL2 library /nonexistent/libSDL2-2.0.so.0 "
                                   "(TELVORA_SDL2_LIBRARY): cannot open shared object file: No such file or directory"},
                      missing_case{"not_sdl2", "libz.so.1",
                                   "libz.so.1 is not a usable SDL2: it has no SDL_CreateRenderer "
                                   "(SDL 2.0.18 or later is needed)"},
                      missing_case{"name_with_control_characters", "/nonexistent/a\x1b[2Jb",
                                   "cannot load the SDL2 library /nonexistent/a?[2Jb (TELVORA_SDL2_LIBRARY): "
                                   "cannot open shared object file: No such file or directory"}),
    [](const ::testing::TestParamInfo<missing_case>& i) { return std::string(i.param.name); });

// The plain command from a terminal goes on to the terminal when SDL2 cannot
// be loaded, as when no display answers; here standard output is a file, so
// the terminal is refused too and both reasons are told.
TEST(unusable_sdl2_plain_command, goes_on_to_the_terminal)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string pty = ptsname(master);
    temp_dir dir;
    launch how;
    how.argv = {telvora_binary()};
    how.cwd = dir.path();
    how.before_exec = [&pty] {
        const int fd = open(pty.c_str(), O_RDWR | O_NOCTTY);
        if (fd >= 0) {
            dup2(fd, STDIN_FILENO);
        }
    };
    how.env = {"DISPLAY=:459", "TELVORA_SDL2_LIBRARY=/nonexistent/libSDL2-2.0.so.0", "TERM=xterm"};
    how.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const result r = run(how);
    close(master);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("nothing to play on: no window (cannot load the SDL2 library /nonexistent/libSDL2-2.0.so.0 "
                         "(TELVORA_SDL2_LIBRARY): cannot open shared object file: No such file or directory) "
                         "and no terminal ("),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

} // namespace
