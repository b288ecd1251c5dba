// The real program in a real terminal: tmux runs it in panes of a fixed
// size, types keys into them and hands the screen back with its colours.
// The half blocks are decoded into pixels and compared with the pages the
// headless run writes for the same keys.
#include "ansi_screen.hpp"
#include "telvora_config.hpp"
#include "tests/support/host_tools.hpp"
#include "tests/support/png_reader.hpp"
#include "tests/support/process.hpp"
#include "tests/support/telvora_binary.hpp"
#include "tests/support/tmux_pane.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using host_tools::run_tool;
using host_tools::shell_quoted;
using host_tools::tool_result;
using host_tools::trimmed;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using page = std::vector<std::uint8_t>;

// Upper limit for a single wait, not for a whole test: a test that waits for several screens may
// take a multiple of it. A wait that succeeds ends early, so a generous value costs time only when
// something fails.
constexpr auto PATIENCE = 30s;

// The first four rows of the normal screen must equal these exactly once trailing blanks are
// removed. The script test also looks for the same strings in the logged output, so a change in
// the wording shows up in both.
const std::vector<std::string> credits = {"Programmed by", "Tobin 'Halcyonex'", "Pruss.",
                                          "e-mail: halcyonex@example.org"};

using testing_support::read_file;

// The tests poll through this because the program and tmux run on their own: a key that has been
// sent is neither read nor drawn yet when the call returns.
bool wait_until(const std::function<bool()>& done) { return host_tools::eventually(done, PATIENCE); }

using setup = testing_support::pane_setup;
using testing_support::pane;

class terminal_play : public ::testing::Test {
protected:
    // The checks for skipping come first, so that no server is started on a machine that cannot
    // run the test. dir_ is filled in last and is the root for the files the tests write, so
    // nothing may use it before the server is up.
    void SetUp() override
    {
        if (TELVORA_HAVE_CURSES == 0) {
            GTEST_SKIP() << "this build has no terminal play (ncursesw was not found)";
        }
        if (run_tool({"tmux", "-V"}).status != 0) {
            GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
        }
        // One server for each test, with a directory of its own, so pane names such as "walk" or
        // "bytes" need to be unique only within one test.
        server_ = std::make_unique<host_tools::tmux_server>("tmux");
        ASSERT_TRUE(server_->ok()) << "no private directory for the tmux server";
        dir_ = server_->dir();
    }

    std::string tmux(const std::vector<std::string>& args) { return server_->run(args); }

    pane start(const std::string& name, int rows, int columns, const setup& how)
    {
        return testing_support::start_pane(*server_, name, rows, columns, how);
    }

    // With literal set, the string is typed character by character. Without it, the string is a
    // tmux key name: "Up" is then the arrow key and not the letters U and p.
    void send(const pane& p, const std::string& keys, bool literal = true)
    {
        testing_support::send_keys(*server_, p, keys, literal);
    }

    terminal_testing::ansi_screen capture(const pane& p)
    {
        // -e keeps the colour sequences and -N the trailing blanks. Both matter here, because a
        // coloured blank at the end of a row is part of the picture.
        std::string out = tmux({"capture-pane", "-p", "-e", "-N", "-t", p.name});
        // tmux ends the last row with a line feed too. Fed to the emulated screen, it would move
        // on from the bottom row, so it is taken off.
        if (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        terminal_testing::ansi_screen s(p.rows, p.columns);
        // The captured rows are separated by a bare line feed, so a newline has to return to
        // column 0 as well. Otherwise each row would start where the one before it ended.
        s.newline_returns = true;
        s.feed(out);
        return s;
    }

    // alternate screen, cursor visible, keypad mode, cursor keys mode
    std::string flags(const pane& p)
    {
        // The four formats are joined into one string of digits. "1011" is a walk in progress:
        // alternate screen on, cursor hidden, both key modes on. "0100" is the terminal as the
        // shell expects it. shows_credits() relies on the alternate screen being the first digit.
        return trimmed(tmux({"display-message", "-p", "-t", p.name,
                             "#{alternate_on}#{cursor_flag}#{keypad_flag}#{keypad_cursor_flag}"}));
    }

    // Pixels of the visible part of the page that the pane shows otherwise.
    int differences(const pane& p, const page& want)
    {
        // The rows of the page in use (53 rows of cells); the row below them
        // is the status line's.
        const int rows = std::min(p.rows, 53), columns = std::min(p.columns, 320);
        // The palette indices are worked out from the cells' colours, and the pane's setup says
        // whether bold stands for the bright half of the palette, as it has to where the terminal
        // has only eight colours.
        const std::vector<int> got = terminal_testing::screen_pixels(capture(p), rows, columns, p.how.bold_brightens());
        int n = 0;
        // A cell holds two pixels, one above the other, so 53 rows of cells cover 106 rows of
        // pixels. A pane 140 columns wide is thus compared over 140 x 106 pixels of the 320 x 200
        // page.
        for (int y = 0; y < 2 * rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                // The two pictures have different row lengths: the pane's is as wide as the
                // compared part, the page's is 320. For x 2, y 1 in a pane of 140 columns, that is
                // index 142 here and 322 in the page.
                const int g = got[static_cast<std::size_t>(y * columns + x)];
                const int w = want[static_cast<std::size_t>(y * 320 + x)];
                // The counter goes up only when the pixels differ, because && skips the right side
                // otherwise. Its old value is 0 just once, so the text describes the first
                // differing pixel and not the last.
                if (g != w && n++ == 0) {
                    first_difference_ = "first at x " + std::to_string(x) + ", y " + std::to_string(y) + ": " +
                                        std::to_string(g) + " instead of " + std::to_string(w);
                }
            }
        }
        return n;
    }

    ::testing::AssertionResult shows(const pane& p, const page& want)
    {
        // Keeps the count of the latest poll. After a timeout, it and first_difference_ come from
        // the same capture, so the failure message describes one screen.
        int last = -1;
        if (wait_until([&] { return (last = differences(p, want)) == 0; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << p.name << " still shows " << last << " pixels otherwise, " << first_difference_;
    }

    ::testing::AssertionResult shows_credits(const pane& p)
    {
        std::string seen;
        const bool ok = wait_until([&] {
            // rfind with position 0 can match only at the start, so this asks whether the first
            // digit is 0, which means the alternate screen is off. "0100" passes and "1011" does
            // not, nor does an empty reply. Without it, text on the alternate screen could be
            // taken for the credits.
            if (flags(p).rfind('0', 0) != 0) {
                return false;
            }
            const terminal_testing::ansi_screen s = capture(p);
            // Left filled by an earlier poll, it would mix old and new screens in the failure
            // message.
            seen.clear();
            for (int r = 0; r < 4; ++r) {
                std::string line = s.text(r);
                // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps round to 0,
                // so the whole row is erased, as it should be.
                line.erase(line.find_last_not_of(' ') + 1);
                if (line != credits[static_cast<std::size_t>(r)]) {
                    seen = s.all_text();
                    return false;
                }
            }
            return true;
        });
        if (ok) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << p.name << " shows no credits on the normal screen: " << seen;
    }

    // The exit status the pane's shell saw, or "" if the program has not
    // ended.
    std::string status(const pane& p)
    {
        std::string s;
        // The result of the wait is dropped on purpose: after a timeout the string is empty, and
        // the caller's comparison with a number fails and shows it. Waiting for content, and not
        // just for the file, avoids reading it between its creation and the write.
        wait_until([&] { return !(s = trimmed(read_file(p.dir / "status"))).empty(); });
        return s;
    }

    // The pages the headless run shows for the keys, in order.
    std::vector<page> headless(const std::string& keys)
    {
        // A new directory for each run keeps the pages of two runs in the same test from being
        // mixed.
        const fs::path where = dir_ / ("headless-" + std::to_string(headless_runs_++));
        fs::create_directories(where);
        // Binary mode and a std::string carry the bytes through unchanged, including a zero byte,
        // which the extended keys need as their first byte.
        std::ofstream(where / "keys", std::ios::binary) << keys;
        const tool_result r = run_tool({testing_support::telvora_binary(), "--headless", "--keys-file",
                                        (where / "keys").string(), "--frames", (where / "frames").string()});
        EXPECT_EQ(r.status, 0) << "headless run";
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(where / "frames")) {
            files.push_back(e.path().string());
        }
        // A directory is read in no particular order. The callers index the pages by the number of
        // keys read so far, so the order has to come from the file names.
        std::sort(files.begin(), files.end());
        std::vector<page> pages;
        for (const std::string& f : files) {
            const testing_support::indexed_png png = testing_support::read_png(f);
            // Colour type 3 is a PNG with a palette, whose pixels are indices. That is what the
            // pane's cells are decoded to as well, so the two can be compared directly.
            EXPECT_EQ(png.colour_type, 3) << f << ": not an indexed picture";
            // A picture of another size becomes an empty page, which the size check on the next
            // line reports together with the file's name.
            pages.push_back(png.width == 320 && png.height == 200 ? png.pixels : page{});
            EXPECT_EQ(pages.back().size(), 320U * 200U) << f;
        }
        return pages;
    }

    std::unique_ptr<host_tools::tmux_server> server_;
    fs::path dir_;
    // Counts the headless runs of one test and makes their directory names differ.
    int headless_runs_ = 0;
    // Written by differences() when it finds a mismatch and read by shows() after a timeout. It is
    // not cleared when the picture matches, so it means something only after a failed comparison.
    std::string first_difference_;
};

// --- The picture in each colour depth -------------------------------------

struct depth_case {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and has to be different for each case of a suite.
    const char* name;
    const char* term;
    const char* colorterm;
};

// GoogleTest finds this by argument lookup and prints the name for the parameter. Without it, a
// failure would show the bytes of the struct's pointers.
void PrintTo(const depth_case& d, std::ostream* os) { *os << d.name; }

class colour_depths : public terminal_play, public ::testing::WithParamInterface<depth_case> {};

// Plays one walk in the pane and in the headless run, and compares the screens after each group of
// keys. Index 0 is the title and each byte read adds a page, so a step's screen is the number of
// bytes read up to then.
TEST_P(colour_depths, walk_shows_the_headless_pages_then_the_credits)
{
    const depth_case& d = GetParam();
    setup how;
    how.term = d.term;
    how.colorterm = d.colorterm;
    const pane p = start("walk", 60, 140, how);

    // What is typed, and the same as bytes: Up is 0 and its scan code 72.
    struct step {
        const char* keys;
        bool literal;
        std::size_t screen; // the screen shown after it
    };
    // The space gives page 1, three more keys page 4, and two more page 6. Up is two bytes, so it
    // leads to page 8, and the last four keys to page 12. A new step has to be added to the
    // headless keys below as well.
    const step steps[] = {{" ", true, 1}, {"iii", true, 4}, {"ou", true, 6}, {"Up", false, 8}, {"lkqa", true, 12}};
    // The zero byte is appended as a character because a string literal would be cut off there
    // when turned into a std::string. The H after it is 72, the scan code of Up. Twelve bytes and
    // the title make 13 pages.
    const std::vector<page> want = headless(std::string(" iiiou") + '\0' + "Hlkqa");
    ASSERT_EQ(want.size(), 13U);

    // Waiting for the title before typing makes sure that the program has taken over the terminal
    // and reads the keys itself.
    ASSERT_TRUE(shows(p, want[0])) << "title screen";
    EXPECT_EQ(flags(p), "1011") << "alternate screen, no cursor, keypad mode";
    for (const step& s : steps) {
        send(p, s.keys, s.literal);
        ASSERT_TRUE(shows(p, want[s.screen])) << "after " << s.keys;
    }
    send(p, "e");
    ASSERT_TRUE(shows_credits(p));
    send(p, "x");
    // The key that dismisses the credits becomes the exit status: x is 120.
    EXPECT_EQ(status(p), "120");
    EXPECT_EQ(read_file(p.dir / "after"), read_file(p.dir / "before")) << "terminal settings";
    EXPECT_EQ(flags(p), "0100") << "normal screen, cursor visible, keypad mode off";
}

INSTANTIATE_TEST_SUITE_P(terminals, colour_depths,
                         ::testing::Values(depth_case{"true_colour", "tmux-256color", "truecolor"},
                                           depth_case{"sixteen_colours", "tmux-256color", ""},
                                           depth_case{"eight_colours_and_bold", "screen", ""}),
                         [](const ::testing::TestParamInfo<depth_case>& i) { return std::string(i.param.name); });

// --- Keys -----------------------------------------------------------------

class final_keys : public terminal_play, public ::testing::WithParamInterface<const char*> {};

// Every key needs a program of its own, because the key under test ends it. The panes are started
// first and then moved on together in separate loops, so their start-up times overlap instead of
// adding up.
TEST_P(final_keys, each_key_ends_the_program_with_its_console_code)
{
    struct key_case {
        const char* keys;
        bool literal;
        int code;
    };
    // The control keys must arrive as characters: C-c is expected to give 3, where an interrupt
    // signal would give 128 + 2 = 130. The last entry is one character typed as two UTF-8 bytes,
    // and the expected code is its single code point, 233.
    const key_case cases[] = {
        {"Up", false, 72},       {"Down", false, 80},   {"Left", false, 75},  {"Right", false, 77}, {"Home", false, 71},
        {"End", false, 79},      {"PPage", false, 73},  {"NPage", false, 81}, {"IC", false, 82},    {"DC", false, 83},
        {"F1", false, 59},       {"F5", false, 63},     {"F10", false, 68},   {"F11", false, 133},  {"F12", false, 134},
        {"Enter", false, 13},    {"Escape", false, 27}, {"BSpace", false, 8}, {"Tab", false, 9},    {"C-c", false, 3},
        {"C-a", false, 1},       {"C-z", false, 26},    {"C-\\", false, 28},  {"x", true, 120},     {"E", true, 69},
        {"\xC3\xA9", true, 233},
    };
    setup how;
    how.term = GetParam();
    std::vector<pane> panes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        panes.push_back(start(std::string("k").append(std::to_string(i)), 60, 140, how));
    }
    const std::vector<page> want = headless(" e");
    ASSERT_FALSE(want.empty());
    for (const pane& p : panes) {
        ASSERT_TRUE(shows(p, want[0]));
        // The title screen takes the first key, so the i only leaves it, and the e then ends the
        // walk.
        send(p, "ie");
    }
    for (std::size_t i = 0; i < panes.size(); ++i) {
        // The key under test may be sent only once the credits are on show, since the program
        // drops keys typed ahead of them.
        ASSERT_TRUE(shows_credits(panes[i]));
        send(panes[i], cases[i].keys, cases[i].literal);
    }
    for (std::size_t i = 0; i < panes.size(); ++i) {
        EXPECT_EQ(status(panes[i]), std::to_string(cases[i].code)) << "key " << cases[i].keys;
        EXPECT_EQ(read_file(panes[i].dir / "after"), read_file(panes[i].dir / "before")) << "key " << cases[i].keys;
    }
}

// The terminal's own description, and one that does not match what tmux
// sends for some keys (Home, End).
INSTANTIATE_TEST_SUITE_P(terminals, final_keys, ::testing::Values("tmux-256color", "xterm-256color"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string n = i.param;
                             // The terminal names contain hyphens, which GoogleTest does not
                             // accept in a test name: "xterm-256color" becomes "xterm_256color".
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// --- Scripted keys played in the terminal ---------------------------------

TEST_F(terminal_play, scripted_keys_are_played_and_a_typed_key_takes_the_walk_over)
{
    // Played without a pause: the script quits and gives the final key.
    setup quick;
    // The space leaves the title, iiiou walks, e ends the walk and x answers the credits, so the
    // status must be 120 with nothing typed.
    quick.args = {"--keys", " iiiouex", "--delay", "0"};
    const pane whole = start("whole", 60, 140, quick);

    // Played slowly: each screen stays for five seconds, so the whole
    // script would take a minute; the key typed on the title screen is read
    // in place of the script's, which is dropped, and the walk goes on by
    // hand.
    setup slow;
    slow.args = {"--keys", " iiiiiiiiiii", "--delay", "5000"};
    const pane cut = start("cut", 60, 140, slow);

    // The reference holds only the keys that are typed by hand. After l, l and k the pane must be
    // at page 3, so the script's keys must not have been read in between.
    const std::vector<page> want = headless("llk");
    ASSERT_TRUE(shows(cut, want[0]));
    send(cut, "l");
    ASSERT_TRUE(shows(cut, want[1])) << "the typed key is read next";
    send(cut, "lk");
    ASSERT_TRUE(shows(cut, want[3])) << "typed keys go on being read, and no scripted one";
    send(cut, "e");
    EXPECT_TRUE(shows_credits(cut));
    send(cut, "z");
    EXPECT_EQ(status(cut), "122") << "the final key typed";
    EXPECT_EQ(read_file(cut.dir / "after"), read_file(cut.dir / "before"));

    // This pane has been running by itself since the start of the test, and is looked at only now
    // so that the two playbacks overlap.
    EXPECT_EQ(status(whole), "120");
    EXPECT_TRUE(shows_credits(whole));
    EXPECT_EQ(read_file(whole.dir / "after"), read_file(whole.dir / "before"));
    EXPECT_EQ(flags(whole), "0100");
}

// --- The plain command -----------------------------------------------------

// A display number nothing answers on.
std::string dead_display()
{
    // An X server for display n has a socket and a lock file under these names. A number counts as
    // free only if both are absent, so a lock without a socket also rules it out. With nothing
    // there for 400 the result is ":400".
    for (int n = 400;; ++n) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
            return ":" + std::to_string(n);
        }
    }
}

struct no_window_case {
    const char* name;
    bool display_set;
};

void PrintTo(const no_window_case& c, std::ostream* os) { *os << c.name; }

class plain_command_without_a_window : public terminal_play, public ::testing::WithParamInterface<no_window_case> {};

// Starts the program with no backend chosen, so that it has to fall back to the terminal by
// itself, both when there is no display and when the display named does not answer.
TEST_P(plain_command_without_a_window, plays_in_the_terminal)
{
    setup how;
    // The setup's backend would settle the question this test asks, so it is emptied.
    how.backend.clear();
    if (GetParam().display_set) {
        how.display = dead_display();
    }
    const pane p = start("plain", 60, 140, how);
    const std::vector<page> want = headless(" iio");
    ASSERT_EQ(want.size(), 5U);
    ASSERT_TRUE(shows(p, want[0])) << "title screen in the terminal";
    EXPECT_EQ(flags(p), "1011") << "the terminal plays, on its alternate screen";
    send(p, " ii");
    ASSERT_TRUE(shows(p, want[3]));
    // How to end, on the row below the picture.
    std::string line;
    // Rows are counted from 0: the picture fills rows 0 to 52, so row 53 is the first one below
    // it. The pane's 60 rows leave room for it.
    EXPECT_TRUE(wait_until([&] { return (line = capture(p).text(53)).find("e ends the walk") != std::string::npos; }))
        << line;
    send(p, "o");
    ASSERT_TRUE(shows(p, want[4]));
    send(p, "e");
    ASSERT_TRUE(shows_credits(p));
    EXPECT_EQ(capture(p).all_text().find("ends the walk"), std::string::npos) << "the credits stay as they are";
    send(p, "x");
    EXPECT_EQ(status(p), "120");
    EXPECT_EQ(read_file(p.dir / "after"), read_file(p.dir / "before")) << "terminal settings";
    EXPECT_EQ(flags(p), "0100");
}

INSTANTIATE_TEST_SUITE_P(displays, plain_command_without_a_window,
                         ::testing::Values(no_window_case{"no_display", false},
                                           no_window_case{"display_nothing_answers_on", true}),
                         [](const ::testing::TestParamInfo<no_window_case>& i) { return std::string(i.param.name); });

TEST_F(terminal_play, plain_command_with_keys_on_standard_input_runs_them_as_a_script)
{
    // The last character answers the credits, and ! is 33, the status expected below.
    std::ofstream(dir_ / "keys", std::ios::binary) << " iie!";
    setup how;
    how.backend.clear();
    how.logged = true;
    // The path is quoted because the redirection is text for the pane's shell.
    how.redirect = " < " + shell_quoted((dir_ / "keys").string());
    const pane p = start("script", 60, 140, how);
    EXPECT_EQ(status(p), "33") << "the script's final key, with nothing typed";
    const std::string log = read_file(p.dir / "output.log");
    for (const std::string& line : credits) {
        EXPECT_NE(log.find(line), std::string::npos) << "credits on standard output: " << log;
    }
    // This sequence opens each frame drawn in the terminal, as the test of the frame sizes relies
    // on, so its absence from the log shows that no frame was drawn.
    EXPECT_EQ(log.find("\x1b[?2026h"), std::string::npos) << "no picture was drawn in the terminal";
    EXPECT_EQ(read_file(p.dir / "after"), read_file(p.dir / "before"));
}

// With no display and standard output sent to a file, neither way of playing is left. The message
// must still reach the pane while the file stays empty, so it cannot go through standard output.
TEST_F(terminal_play, plain_command_with_nothing_to_play_on_names_each_cause)
{
    setup how;
    how.backend.clear();
    how.redirect = " > out.txt";
    const pane p = start("nowhere", 60, 140, how);
    EXPECT_EQ(status(p), "2");
    std::string text;
    EXPECT_TRUE(wait_until([&] {
        // The message may be wrapped anywhere: compared without spaces.
        text = capture(p).all_text();
        std::erase(text, ' ');
        return text.find("nodisplay(DISPLAYandWAYLAND_DISPLAYarenotset)") != std::string::npos &&
               text.find("standardoutputisnotaterminal") != std::string::npos;
    })) << text;
    EXPECT_EQ(read_file(p.dir / "out.txt"), "") << "nothing on standard output";
    EXPECT_EQ(read_file(p.dir / "after"), read_file(p.dir / "before"));
}

// --- Type-ahead -------------------------------------------------------------

TEST_F(terminal_play, a_paste_of_ten_thousand_keys_loses_none)
{
    // A walk that never ends early, then "e". The program drops the keys
    // typed ahead of the credits (as it always did, and as a headless run,
    // which has no keys waiting, never shows), so the final key is typed
    // once they are on show.
    std::string keys = " ";
    // There is no e among these, so no choice of moves can end the walk before the last key.
    const std::string moves = "iiiklljjuuooqaafbbcx";
    // A fixed seed gives the same walk on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    while (keys.size() < 10000 - 1) {
        // The product wraps modulo 2^32, which is well defined for unsigned numbers. The move is
        // picked from the upper 16 bits because the low bits of such a generator repeat after a
        // short cycle.
        seed = seed * 1103515245U + 12345U;
        keys += moves[(seed >> 16) % moves.size()];
    }
    keys += "e";
    ASSERT_EQ(keys.size(), 10000U);

    const fs::path headless_shot = dir_ / "headless.png";
    // The two files differ only in the final !. The headless run takes it from its script, while
    // in the pane it is typed later.
    std::ofstream(dir_ / "paste-keys", std::ios::binary) << keys;
    std::ofstream(dir_ / "headless-keys", std::ios::binary) << keys << "!";
    const tool_result reference = run_tool({testing_support::telvora_binary(), "--headless", "--keys-file",
                                            (dir_ / "headless-keys").string(), "--screenshot", headless_shot.string()});
    ASSERT_EQ(reference.status, '!');

    setup how;
    how.args = {"--screenshot", (dir_ / "terminal.png").string()};
    // The smallest pane in which the picture is shown: 53 lines and 129 columns, the limits the
    // program names when the terminal is too small.
    const pane p = start("paste", 53, 129, how);
    const std::vector<page> title = headless("");
    ASSERT_TRUE(shows(p, title[0]));
    // A paste buffer delivers the walk in one burst, without a wait between keys, so that many of
    // them are pending while frames are drawn.
    tmux({"load-buffer", "-b", "walk", (dir_ / "paste-keys").string()});
    tmux({"paste-buffer", "-b", "walk", "-t", p.name});
    ASSERT_TRUE(shows_credits(p)) << "the paste's \"e\" was read";
    send(p, "!");
    EXPECT_EQ(status(p), "33");
    const testing_support::indexed_png a = testing_support::read_png(headless_shot.string());
    const testing_support::indexed_png b = testing_support::read_png((dir_ / "terminal.png").string());
    // Two empty pictures would compare equal, so the width first shows that there is something to
    // compare.
    ASSERT_EQ(a.width, 320);
    EXPECT_EQ(a.pixels, b.pixels) << "the last screen of the walk";
    EXPECT_EQ(read_file(p.dir / "after"), read_file(p.dir / "before"));
}

// --- Every way out puts the terminal back ----------------------------------

TEST_F(terminal_play, a_signal_mid_walk_puts_the_terminal_back_and_ends_with_the_signal)
{
    // Besides the requests to end, the list has the signals of a crash, such as SIGSEGV and
    // SIGABRT. The terminal must be put back after those too.
    const int signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    std::vector<pane> panes;
    for (const int sig : signals) {
        panes.push_back(start("s" + std::to_string(sig), 60, 140, setup{}));
    }
    const std::vector<page> want = headless(" ii");
    ASSERT_EQ(want.size(), 4U);
    for (const pane& p : panes) {
        ASSERT_TRUE(shows(p, want[0]));
        send(p, " ii");
    }
    for (std::size_t i = 0; i < panes.size(); ++i) {
        const pane& p = panes[i];
        SCOPED_TRACE("signal " + std::to_string(signals[i]));
        ASSERT_TRUE(shows(p, want[3]));
        // The settings are read from outside, through the pane's terminal device, while the
        // program is running. They must differ from those saved before the start, or the later
        // check that they were restored would prove nothing.
        const std::string tty = trimmed(tmux({"display-message", "-p", "-t", p.name, "#{pane_tty}"}));
        const std::string playing = run_tool({"stty", "-g", "-F", tty}).out;
        EXPECT_FALSE(playing.empty());
        EXPECT_NE(playing, read_file(p.dir / "before")) << "the walk runs with the terminal's own settings";
        // The signal goes to the process recorded by the pane and not to its shell, which has to
        // survive to write the status and the settings afterwards.
        const pid_t pid = static_cast<pid_t>(std::stol(read_file(p.dir / "pid")));
        ASSERT_EQ(kill(pid, signals[i]), 0);
    }
    for (std::size_t i = 0; i < panes.size(); ++i) {
        const pane& p = panes[i];
        SCOPED_TRACE("signal " + std::to_string(signals[i]));
        // A shell reports a death by signal as 128 plus its number: SIGTERM is 15, which gives
        // 143.
        EXPECT_EQ(status(p), std::to_string(128 + signals[i]));
        EXPECT_EQ(read_file(p.dir / "after"), read_file(p.dir / "before")) << "terminal settings";
        EXPECT_EQ(flags(p), "0100") << "normal screen, cursor visible, keypad mode off";
    }
}

TEST_F(terminal_play, after_a_stop_signal_and_continue_the_walk_is_shown_again)
{
    // No job-control shell runs the pane's program, so the kernel discards
    // the stop itself: the terminal, given back for it, must be taken again
    // at once, and once more on the continue signal.
    const pane p = start("stop", 60, 140, setup{});
    const std::vector<page> want = headless(" iiio");
    ASSERT_TRUE(shows(p, want[0]));
    send(p, " ii");
    ASSERT_TRUE(shows(p, want[3]));
    const pid_t pid = static_cast<pid_t>(std::stol(read_file(p.dir / "pid")));
    for (const int sig : {SIGTSTP, SIGCONT}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_TRUE(shows(p, want[3]));
        EXPECT_EQ(flags(p), "1011");
    }
    // A new key must still move the walk on. The unchanged page checked in the loop does not show
    // that keys are being read again.
    send(p, "i");
    ASSERT_TRUE(shows(p, want[4]));
    send(p, "e");
    ASSERT_TRUE(shows_credits(p));
    send(p, "x");
    EXPECT_EQ(status(p), "120");
    EXPECT_EQ(read_file(p.dir / "after"), read_file(p.dir / "before"));
}

TEST_F(terminal_play, a_failure_in_graphics_mode_puts_the_terminal_back_before_the_message)
{
    setup how;
    // The directory does not exist, so the screenshot cannot be written. The title appears as
    // usual, and the run fails only after it has been in graphics mode.
    how.args = {"--screenshot", (dir_ / "no-such-dir" / "shot.png").string()};
    const pane p = start("fail", 60, 140, how);
    const std::vector<page> want = headless(" e");
    ASSERT_TRUE(shows(p, want[0]));
    send(p, " ie");
    EXPECT_EQ(status(p), "1");
    EXPECT_EQ(read_file(p.dir / "after"), read_file(p.dir / "before")) << "terminal settings";
    EXPECT_EQ(flags(p), "0100");
    // The flags have just shown the normal screen, so this capture is of that screen. A message
    // printed before leaving the alternate screen would not be on it.
    const std::string text = capture(p).all_text();
    EXPECT_NE(text.find("telvora: "), std::string::npos) << text;
    EXPECT_NE(text.find("shot.png"), std::string::npos) << text;
}

// --- A terminal too small --------------------------------------------------

TEST_F(terminal_play, too_small_a_terminal_is_told_its_size_and_the_picture_comes_once_resized)
{
    // Not const, unlike the other panes: resize() has to change its recorded size.
    pane p = start("small", 30, 100, setup{});
    const auto resize = [&](int rows, int columns) {
        tmux({"resize-window", "-t", p.name, "-x", std::to_string(columns), "-y", std::to_string(rows)});
        // capture() and differences() take the size from the pane, so it must follow the window.
        // Otherwise the next comparison would decode the screen with the old number of columns.
        p.rows = rows;
        p.columns = columns;
    };
    const auto says_size = [&] {
        // Worked out from the pane's current size, for example "100x30" at the start, so a message
        // left over from before a resize does not satisfy the wait.
        const std::string size = std::to_string(p.columns) + "x" + std::to_string(p.rows);
        std::string text;
        const bool ok = wait_until([&] {
            text = capture(p).all_text();
            return text.find("needs at least 129 columns and 53 lines") != std::string::npos &&
                   text.find("e ends the walk") != std::string::npos && text.find(size) != std::string::npos;
        });
        return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the pane shows: " << text;
    };
    ASSERT_TRUE(says_size());
    EXPECT_EQ(flags(p), "1011") << "running on the alternate screen";

    const std::vector<page> want = headless(" ii");
    send(p, " "); // read while the message is shown: the program runs on
    resize(60, 140);
    ASSERT_TRUE(shows(p, want[1]));
    // Each limit is tried alone: 128 columns is one too few with enough lines, then 52 lines is
    // one too few with enough columns. Exactly 53 and 129 must bring the picture back, at the same
    // page as before, since no key was typed in between.
    resize(60, 128);
    ASSERT_TRUE(says_size());
    resize(52, 140);
    ASSERT_TRUE(says_size());
    resize(53, 129);
    ASSERT_TRUE(shows(p, want[1]));
    send(p, "i");
    ASSERT_TRUE(shows(p, want[2]));
    send(p, "e");
    ASSERT_TRUE(shows_credits(p));
    send(p, "x");
    EXPECT_EQ(status(p), "120");
    EXPECT_EQ(read_file(p.dir / "after"), read_file(p.dir / "before"));
}

// --- What a frame costs ----------------------------------------------------

class frame_bytes : public terminal_play, public ::testing::WithParamInterface<depth_case> {};

// Counts the screens that differ from the one before them while playing the walk, then counts the
// updates in the logged output. The two must agree, so both a needless redraw and a frame sent in
// two parts are caught.
TEST_P(frame_bytes, each_changed_screen_is_one_bracketed_update_and_an_unchanged_one_costs_nothing)
{
    const depth_case& d = GetParam();
    setup how;
    how.term = d.term;
    how.colorterm = d.colorterm;
    how.logged = true;
    const pane p = start("bytes", 60, 140, how);
    // "c" and "x" change nothing: the same picture on the other page.
    const std::string walk = "iiiiiouuuullkcqaajjxiiii";
    const std::vector<page> want = headless(" " + walk);
    // The title, the page after the space, and one for each key of the walk. Key i therefore leads
    // from page i + 1 to page i + 2.
    ASSERT_EQ(want.size(), walk.size() + 2);

    ASSERT_TRUE(shows(p, want[0]));
    send(p, " ");
    ASSERT_TRUE(shows(p, want[1]));
    std::size_t changed = 0;
    for (std::size_t i = 0; i < walk.size(); ++i) {
        // One key at a time, each awaited on the screen. Sent together, several keys could be read
        // before a frame is drawn, and the updates could no longer be matched with them.
        send(p, std::string(1, walk[i]));
        ASSERT_TRUE(shows(p, want[i + 2])) << "key " << i;
        changed += want[i + 2] != want[i + 1] ? 1U : 0U;
    }
    send(p, "e");
    ASSERT_TRUE(shows_credits(p));
    send(p, "x");
    EXPECT_EQ(status(p), "120");

    const std::string log = read_file(p.dir / "output.log");
    // Inside tmux the half blocks draw without asking the terminal: no
    // graphics query, no kitty picture (APC), no sixel picture (DCS).
    EXPECT_EQ(log.find("\x1b_"), std::string::npos);
    EXPECT_EQ(log.find("\x1bP"), std::string::npos);
    EXPECT_EQ(log.find("\x1b[c"), std::string::npos);
    const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l";
    std::vector<std::size_t> sizes;
    // The search goes on one byte after the last opening sequence, so each update is found once.
    for (std::size_t at = log.find(begin); at != std::string::npos; at = log.find(begin, at + 1)) {
        const std::size_t stop = log.find(end, at);
        ASSERT_NE(stop, std::string::npos) << "an update that never ends";
        // The size includes both brackets of 8 bytes each: an update opened at offset 100 and
        // closed at offset 150 counts as 58 bytes.
        sizes.push_back(stop + end.size() - at);
    }
    // The title, the first frame, then one update per key that changed the
    // picture.
    ASSERT_EQ(sizes.size(), 2 + changed);
    // Drops the title and the first frame, so that the figures below describe only the steps of
    // the walk.
    const auto walk_sizes = std::vector<std::size_t>(sizes.begin() + 2, sizes.end());
    std::size_t total = 0;
    for (const std::size_t s : walk_sizes) {
        total += s;
    }
    // The sizes are printed for information and not checked against a limit. The total is the
    // whole log, with start-up and credits, and the 3 extra keys are the space, the e and the x.
    std::printf("[ figure   ] %s, 140x60 terminal: title screen %zu bytes, first frame %zu bytes; "
                "%zu walk frames: min %zu, mean %zu, max %zu bytes; %zu bytes in all for %zu keys\n",
                d.name, sizes[0], sizes[1], walk_sizes.size(), *std::min_element(walk_sizes.begin(), walk_sizes.end()),
                total / walk_sizes.size(), *std::max_element(walk_sizes.begin(), walk_sizes.end()), log.size(),
                walk.size() + 3);
}

INSTANTIATE_TEST_SUITE_P(terminals, frame_bytes,
                         ::testing::Values(depth_case{"true_colour", "tmux-256color", "truecolor"},
                                           depth_case{"sixteen_colours", "tmux-256color", ""}),
                         [](const ::testing::TestParamInfo<depth_case>& i) { return std::string(i.param.name); });

} // namespace
