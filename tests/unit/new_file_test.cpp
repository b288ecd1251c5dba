// write_new_file, which --frames makes each frame with: the bytes land whole
// under the name asked for, a name already taken (even by a dangling link)
// is refused and left as it was, and a file that cannot be completed is
// removed, with a message naming it and the cause.
#include "platform/hosted/failure.hpp"
#include "platform/output/atomic_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class NewFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("telvora-new-file-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directory(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The message of the run_failure that writing `bytes` to `path` throws,
    // or "" when it succeeds.
    static std::string failure_of(const fs::path& path, const std::string& bytes)
    {
        try {
            platform::write_new_file(path.string(), bytes.data(), bytes.size());
        } catch (const platform::run_failure& e) {
            return e.what();
        }
        return "";
    }

    fs::path dir;
};

TEST_F(NewFile, WritesTheBytesWholeUnderItsName)
{
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    EXPECT_EQ(failure_of(dir / "000000000.png", bytes), "");
    EXPECT_EQ(read_all(dir / "000000000.png"), bytes);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"000000000.png"});
}

TEST_F(NewFile, RefusesANameTakenAndLeavesItAsItWas)
{
    {
        std::ofstream(dir / "taken.png") << "user's file";
    }
    fs::create_symlink(dir / "nowhere.png", dir / "dangling.png");
    fs::create_directory(dir / "directory.png");
    for (const char* name : {"taken.png", "dangling.png", "directory.png"}) {
        const std::string message = failure_of(dir / name, "new bytes");
        EXPECT_NE(message.find(name), std::string::npos) << message;
        EXPECT_NE(message.find("File exists"), std::string::npos) << message;
    }
    EXPECT_EQ(read_all(dir / "taken.png"), "user's file");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.png"));
    EXPECT_FALSE(fs::exists(dir / "nowhere.png"));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dangling.png", "directory.png", "taken.png"}));
}

TEST_F(NewFile, AFileThatCannotBeCompletedIsRemoved)
{
    // Files may grow to 1000 bytes: the write stops there with EFBIG (the
    // program ignores SIGXFSZ so that it does).
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string message = failure_of(dir / "000000007.png", std::string(5000, 'x'));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_NE(message.find("000000007.png"), std::string::npos) << message;
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(NewFile, ADirectoryThatIsNotThereIsNamed)
{
    const std::string message = failure_of(dir / "missing" / "000000000.png", "bytes");
    EXPECT_NE(message.find("missing/000000000.png"), std::string::npos) << message;
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    EXPECT_TRUE(names_in(dir).empty());
}

} // namespace
