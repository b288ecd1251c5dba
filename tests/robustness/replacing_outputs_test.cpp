// How the program's outputs replace the files of their names: only once the
// run has succeeded, keeping the permissions and the owner of the file
// replaced, through symbolic links (created where a link dangles), for any
// name the directory takes; and how it fails (a file system that is full or
// read-only, a file size limit): one line naming the file, status 1, the old
// files exactly as they were, no temporary. Also the rules of the frames
// directory, and file names printed between quotes.
#include "platform/hosted/quote.hpp"
#include "tests/support/png_reader.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/telvora_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using robustness::run_result;
using robustness::run_setup;

// Going by the results checked below, a run that succeeds exits with its last key as status, so
// '!' (33) cannot be mistaken for the 1 of a failure. The tests of the frames directory also count
// on this script giving exactly 8 frames.
const std::vector<std::string> walk = {"--keys", " iiouiie!"};

// Works on a copy, so the shared script stays as it is and each run differs only in the options
// appended.
std::vector<std::string> with(std::vector<std::string> extra)
{
    std::vector<std::string> args = walk;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A temporary is recognised by its leading dot alone, at any depth below dir. A test that uses
// this must therefore not create dotfiles of its own.
bool has_temporary(const fs::path& dir)
{
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().filename().string().front() == '.') {
            return true;
        }
    }
    return false;
}

// The count comes first for a reason: on an empty string it is 0, so back() is never reached. Text
// after the newline also fails.
bool one_line(const std::string& s) { return std::count(s.begin(), s.end(), '\n') == 1 && s.back() == '\n'; }

class ReplacingOutputs : public ::testing::Test {
protected:
    void SetUp() override { dir = robustness::scratch_directory("replacing"); }
    void TearDown() override
    {
        // Unmounting has to precede remove_all, which cannot remove a mount point, nor anything on
        // the read-only one. MNT_DETACH takes the mount out of the tree even if something still
        // holds it open.
        for (const fs::path& m : mounts) {
            umount2(m.c_str(), MNT_DETACH);
        }
        fs::remove_all(dir);
    }

    run_result run(const run_setup& setup)
    {
        return robustness::run_program(testing_support::telvora_binary(), setup, dir);
    }

    // A small file system of its own (a tmpfs), or empty when this process
    // may not mount one.
    fs::path small_file_system(const std::string& name, const std::string& options)
    {
        const fs::path m = dir / name;
        fs::create_directories(m);
        if (mount("tmpfs", m.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return {};
        }
        // Recorded only once mounted, so TearDown never unmounts a plain directory. After a failed
        // mount the empty directory simply goes with dir.
        mounts.push_back(m);
        return m;
    }

    fs::path dir;
    std::vector<fs::path> mounts;
};

TEST_F(ReplacingOutputs, TheReplacedFileKeepsItsPermissionsAndOwner)
{
    std::ofstream(dir / "shot.png") << "old";
    // Under the common umask 022 a newly created file would get 0644, so 0640 shows that the mode
    // was carried over. chmod itself is not subject to the umask.
    ASSERT_EQ(chmod((dir / "shot.png").c_str(), 0640), 0);
    // Giving a file away needs privilege. Without it the owner stays as it was and only the
    // permissions are checked.
    const bool may_chown = chown((dir / "shot.png").c_str(), 4321, 4322) == 0;
    const run_result r = run({with({"--screenshot", "shot.png"})});
    ASSERT_EQ(r.status, '!') << r.err;
    struct stat st {};
    ASSERT_EQ(stat((dir / "shot.png").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions together with setuid, setgid and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640U);
    if (may_chown) {
        EXPECT_EQ(st.st_uid, 4321U);
        EXPECT_EQ(st.st_gid, 4322U);
    }
    EXPECT_EQ(testing_support::read_png((dir / "shot.png").string()).width, 320);
}

TEST_F(ReplacingOutputs, ThroughASymbolicLinkItsTargetIsWrittenAndADanglingOneIsCreated)
{
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "old.png") << "old";
    // A relative target is resolved from the directory holding the link, so this one means
    // dir/real/old.png.
    fs::create_symlink("real/old.png", dir / "shot.png");
    fs::create_symlink("real/new.gif", dir / "walk.gif"); // dangles
    const run_result r = run({with({"--screenshot", "shot.png", "--record", "walk.gif"})});
    ASSERT_EQ(r.status, '!') << r.err;
    // Renaming a new file onto the link's own name would turn it into a regular file; the link
    // must survive and its target change.
    EXPECT_TRUE(fs::is_symlink(dir / "shot.png"));
    EXPECT_TRUE(fs::is_symlink(dir / "walk.gif"));
    EXPECT_EQ(testing_support::read_png((dir / "real" / "old.png").string()).width, 320);
    EXPECT_EQ(robustness::read_file(dir / "real" / "new.gif").substr(0, 6), "GIF89a");
    EXPECT_FALSE(has_temporary(dir));
}

// Replacing is atomic: the name becomes a new file, and another hard link
// to the old one keeps the old content.
TEST_F(ReplacingOutputs, AHardLinkedFileIsReplacedByANewOne)
{
    std::ofstream(dir / "shot.png") << "old";
    // Both names now share one inode, so writing into the old file in place would show up under
    // other-link too.
    fs::create_hard_link(dir / "shot.png", dir / "other-link");
    const run_result r = run({with({"--screenshot", "shot.png"})});
    ASSERT_EQ(r.status, '!') << r.err;
    EXPECT_EQ(testing_support::read_png((dir / "shot.png").string()).width, 320);
    EXPECT_EQ(robustness::read_file(dir / "other-link"), "old");
}

TEST_F(ReplacingOutputs, ANameOfTheLongestLengthTheDirectoryTakes)
{
    const long longest = pathconf(dir.c_str(), _PC_NAME_MAX);
    // Also catches the -1 that pathconf gives for an error or no limit, and keeps the subtraction
    // below positive. With a limit of 255, 251 letters and the 4 of the extension make exactly
    // 255, so a temporary named by lengthening the target's name would not fit.
    ASSERT_GT(longest, 8);
    const std::string shot = std::string(static_cast<std::size_t>(longest) - 4, 's') + ".png";
    const std::string gif = std::string(static_cast<std::size_t>(longest) - 4, 'g') + ".gif";
    const run_result r = run({with({"--screenshot", shot, "--record", gif})});
    ASSERT_EQ(r.status, '!') << r.err;
    EXPECT_EQ(testing_support::read_png((dir / shot).string()).width, 320);
    EXPECT_EQ(robustness::read_file(dir / gif).substr(0, 6), "GIF89a");
    EXPECT_FALSE(has_temporary(dir));
}

// A run that fails leaves the files it would have replaced as they were:
// the recording cannot grow past the limit, the screenshot could.
TEST_F(ReplacingOutputs, ARunThatFailsLeavesTheOldFilesAsTheyWere)
{
    // This first run has no limit and only measures the sizes from which the limit is chosen.
    run_result r = run({with({"--screenshot", "shot.png", "--record", "walk.gif"})});
    ASSERT_EQ(r.status, '!') << r.err;
    const auto shot_size = fs::file_size(dir / "shot.png");
    ASSERT_GT(fs::file_size(dir / "walk.gif"), shot_size) << "this walk's recording is not larger than its screenshot";
    std::ofstream(dir / "shot.png", std::ios::trunc) << "old screenshot";
    std::ofstream(dir / "walk.gif", std::ios::trunc) << "old recording";
    run_setup limited{with({"--screenshot", "shot.png", "--record", "walk.gif"})};
    // The limit is exactly the screenshot's size: the screenshot still fits, while the larger
    // recording must hit it.
    limited.file_size_limit = static_cast<long long>(shot_size);
    r = run(limited);
    // Exceeding the limit raises SIGXFSZ, which ends a process by default; the program has to
    // survive it to report the error.
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(one_line(r.err)) << r.err;
    EXPECT_NE(r.err.find("'walk.gif': File too large"), std::string::npos) << r.err;
    // The screenshot could have been written, yet it must stay old because the other output
    // failed.
    EXPECT_EQ(robustness::read_file(dir / "shot.png"), "old screenshot");
    EXPECT_EQ(robustness::read_file(dir / "walk.gif"), "old recording");
    EXPECT_FALSE(has_temporary(dir));
}

// A file system that is full or read-only.
TEST_F(ReplacingOutputs, AFullOrReadOnlyFileSystem)
{
    const fs::path full = small_file_system("full", "size=16k");
    const fs::path read_only = small_file_system("ro", "size=64k");
    if (full.empty() || read_only.empty()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    // The old outputs go in first, as neither file system will take them once filled or remounted.
    for (const fs::path& m : {full, read_only}) {
        std::ofstream(m / "shot.png") << "old screenshot";
        std::ofstream(m / "walk.gif") << "old recording";
    }
    {
        // The full one: a few hundred bytes left.
        std::ofstream filler(full / "filler", std::ios::binary);
        // The loop offers up to 64 KiB to a 16 KiB file system, so it ends when a write fails.
        // Flushing each block makes that failure visible to the loop condition at once.
        for (int i = 0; i < 64 && filler; ++i) {
            filler << std::string(1024, 'x') << std::flush;
        }
    }
    // MS_REMOUNT changes the existing mount and keeps its files; a fresh read-only tmpfs would be
    // empty.
    ASSERT_EQ(mount("tmpfs", read_only.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    struct fs_case {
        fs::path where;
        const char* reason;
    };
    for (const fs_case& c : {fs_case{full, "No space left on device"}, fs_case{read_only, "Read-only file system"}}) {
        SCOPED_TRACE(c.where);
        const std::string shot = (c.where / "shot.png").string();
        const run_result r =
            run({with({"--screenshot", shot, "--record", (c.where / "walk.gif").string(), "--upscale"})});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(robustness::read_file(c.where / "shot.png"), "old screenshot");
        EXPECT_EQ(robustness::read_file(c.where / "walk.gif"), "old recording");
        EXPECT_FALSE(has_temporary(c.where));
    }
}

TEST_F(ReplacingOutputs, ANameWithANewlineIsPrintedQuotedOnOneLine)
{
    const run_result r = run({with({"--screenshot", "no\nsuch/shot.png"})});
    EXPECT_EQ(r.status, 1);
    // The newline appears as the two characters \n inside $'...', between two ordinary quoted
    // pieces, so the message remains one line.
    EXPECT_EQ(r.err, "telvora: cannot write 'no'$'\\n''such/shot.png': No such file or directory\n");
}

TEST(QuotePath, AsTheShellReadsItBack)
{
    // Ordinary text goes in '...' and control or malformed bytes in $'...', by a short escape or
    // three octal digits: 0xff becomes \377. A single quote closes the quoting, is escaped, and
    // opens it again. The name with a NUL needs its explicit length, or it would stop at "nul".
    const struct {
        std::string name;
        std::string quoted;
    } cases[] = {
        {"plain.png", "'plain.png'"},
        {"", "''"},
        {"with space", "'with space'"},
        {"don't", "'don'\\''t'"},
        {"a\nb", "'a'$'\\n''b'"},
        {"\ttab", "$'\\t''tab'"},
        {"esc\x1b", "'esc'$'\\E'"},
        {"bad\xff\xfe", "'bad'$'\\377\\376'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},    // well-formed UTF-8 stays
        {"c1\xc2\x85", "'c1'$'\\302\\205'"}, // a C1 control does not
        {"del\x7f", "'del'$'\\177'"},
        {std::string("nul\0x", 5), "'nul'$'\\000''x'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::quote_path(c.name), c.quoted) << c.quoted;
    }
}

class FramesDirectory : public ReplacingOutputs {};

TEST_F(FramesDirectory, ADirectoryHoldingFramesIsRefusedUnlessOverwriting)
{
    fs::create_directories(dir / "frames");
    // Only 00000.png and 000000007.png count as frames, hence the 2 in the message. Four digits
    // are too few, and a further suffix rules a name out.
    for (const char* name : {"00000.png", "000000007.png", "notes.txt", "0001.png", "00000.png.bak"}) {
        std::ofstream(dir / "frames" / name) << "old " << name;
    }
    const std::vector<std::string> before = robustness::names_in(dir / "frames");
    run_result r = run({with({"--frames", "frames", "--screenshot", "shot.png"})});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "nothing is drawn";
    EXPECT_TRUE(one_line(r.err)) << r.err;
    EXPECT_NE(r.err.find("'frames' already holds 2 frame files"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(robustness::names_in(dir / "frames"), before);
    // The refusal comes before any output is made, so the screenshot asked for in the same run is
    // missing too.
    EXPECT_FALSE(fs::exists(dir / "shot.png"));

    r = run({with({"--frames", "frames", "--overwrite"})});
    ASSERT_EQ(r.status, '!') << r.err;
    // 00000.png is absent here: overwriting removes the old frames, even those whose names the new
    // run does not reuse, and leaves other files alone.
    std::vector<std::string> expected = {"0001.png", "00000.png.bak", "notes.txt"};
    for (int n = 0; n < 8; ++n) {
        char name[16];
        // Nine digits, ".png" and the terminating NUL take 14 of the 16 bytes.
        std::snprintf(name, sizeof name, "%09d.png", n);
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(robustness::names_in(dir / "frames"), expected);
    EXPECT_EQ(robustness::read_file(dir / "frames" / "notes.txt"), "old notes.txt");
    // This name existed before with plain text in it, so decoding it as a PNG proves that it was
    // replaced.
    EXPECT_GT(testing_support::read_png((dir / "frames" / "000000007.png").string()).width, 0);
}

TEST_F(FramesDirectory, AMissingDirectoryIsMadeOneLevelOnly)
{
    run_result r = run({with({"--frames", "new"})});
    ASSERT_EQ(r.status, '!') << r.err;
    EXPECT_EQ(robustness::names_in(dir / "new").size(), 8U);

    r = run({with({"--frames", "missing/frames"})});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "telvora: cannot create frames directory 'missing/frames': No such file or directory\n");
    // The missing parent must not be left behind by the failed attempt.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

} // namespace
