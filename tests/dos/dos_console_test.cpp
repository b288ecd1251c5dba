// TELVORA.COM under DOSBox with no screen: keys come from a file through
// DOS redirection of standard input, the credits go to a file through
// redirection of standard output, and the exit status comes back through the
// batch file's ERRORLEVEL tests.
#include "dos_harness.hpp"
#include "driver/demo.hpp"
#include "tests/support/host_tools.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dos_testing;
using namespace std::string_literals;

struct exit_case {
    const char* name;
    std::string keys;
    int status;
};

// The credits as DOS writes text: every line ended by CR LF.
std::string credits_in_dos_text()
{
    std::string out;
    for (const char* p = telvora::credits; *p != '\0'; ++p) {
        if (*p == '\n') {
            out += "\r\n";
        } else {
            out += *p;
        }
    }
    return out + "\r\n";
}

// Names the case in the test list.
void PrintTo(const exit_case& c, std::ostream* os) { *os << c.name; }

class DosConsole : public ::testing::TestWithParam<exit_case> {};

TEST_P(DosConsole, PrintsTheCreditsAndEndsWithTheKeyThatFollowsThem)
{
    const std::string com = TELVORA_COM;
    if (com.empty() || !fs::exists(com)) {
        GTEST_SKIP() << "TELVORA.COM was not built (clang-14 or GNU ld was missing when the build was configured)";
    }
    const std::string dosbox = host_tools::find_on_path("dosbox");
    if (dosbox.empty()) {
        GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
    }

    scratch_dir scratch("telvora-dos");
    const dos_session session(scratch.path());
    fs::copy_file(com, session.drive_d / "TELVORA.COM");
    write_file(session.drive_d / "KEYS.TXT", GetParam().keys);
    session.write_batch("D:\\TELVORA < D:\\KEYS.TXT > C:\\OUT.TXT");
    const fs::path conf = session.write_config("");

    auto env = session.environment();
    env.emplace_back("SDL_VIDEODRIVER", "dummy");
    const run_result r = run({dosbox, "-conf", conf.string()}, env, scratch.path(), std::chrono::seconds(90));

    EXPECT_EQ(r.status, 0) << "DOSBox did not finish the batch file (status -1: still running after 90 s)\n"
                           << r.out << r.err;
    EXPECT_EQ(read_file(session.drive_c / "OUT.TXT"), credits_in_dos_text());
    EXPECT_EQ(session.recorded_status(), GetParam().status);
    if (HasFailure()) {
        scratch.keep();
        ADD_FAILURE() << "the DOS drives are kept in " << scratch.path();
    }
}

// Each key file starts with the key that dismisses the title screen; the
// exit status is the code of the key read after the credits.
INSTANTIATE_TEST_SUITE_P(Keys, DosConsole,
                         ::testing::Values(exit_case{"LetterAfterTheQuitKey",
                                                     " oie"
                                                     "x",
                                                     'x'},
                                           // Neither upper-case E nor Escape quits: the status would be 27
                                           // or 101 if one of them did.
                                           exit_case{"OnlyLowerCaseEQuits",
                                                     " E\x1b"
                                                     "e"
                                                     "5",
                                                     '5'},
                                           // An extended key at the end gives its scan code (Up: 48h).
                                           exit_case{"ExtendedKeyGivesItsScanCode",
                                                     " oi"
                                                     "e"
                                                     "\0H"s,
                                                     0x48},
                                           // Ctrl+F8 is 0 and then 65h, the code of "e": it quits.
                                           exit_case{"ScanCodeOfALetterActsAsTheLetter",
                                                     " k"
                                                     "\0e"
                                                     "z"s,
                                                     'z'},
                                           // The title screen takes both bytes of an extended key; the scan
                                           // code 65h is not dispatched, so the walk goes on to the next "e".
                                           exit_case{"TitleScreenTakesAWholeExtendedKey",
                                                     "\0e"
                                                     "l"
                                                     "e"
                                                     "y"s,
                                                     'y'}),
                         [](const ::testing::TestParamInfo<exit_case>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
