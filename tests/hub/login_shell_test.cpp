/*
 * Tests reading PATH from the user's login shell. split_path_list cuts a text on colons and keeps
 * every piece; login_shell_path runs the given shell with -ilc and a print command, then takes the
 * first output line holding a slash. Each test gets a fresh temporary directory named by process
 * id and test name, where small sh scripts log their arguments to args.log and print what the case
 * needs.
 */
#include "tools/login_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Dirs = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(SplitPathList, KeepsEveryPieceUnchanged) {
    const struct {
        const char* text;
        Dirs expected;
    } cases[] = {
        {"", {""}},      {"/usr/bin", {"/usr/bin"}}, {"/a::/b", {"/a", "", "/b"}},
        {":", {"", ""}}, {"/a/", {"/a/"}},           {" /a : b ", {" /a ", " b "}},
    };
    // An empty text is one empty piece, and blanks and trailing slashes stay; trimming happens in
    // login_shell_path, not here.
    for (const auto& c : cases) EXPECT_EQ(split_path_list(c.text), c.expected) << '"' << c.text << '"';
}

// Stand-in login shells: small sh scripts that log how they were called.
class LoginShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and tests apart, and remove_all
        // clears what a crashed run left.
        dir_ = fs::temp_directory_path() / ("tovik-login-shell-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A shell that records its arguments, one a line, then runs body.
    std::string write_shell(const std::string& name, const std::string& body) {
        const fs::path path = dir_ / name;
        // Each run overwrites args.log with its arguments, one per line, so the log shows only the
        // last call; owner_all makes the script runnable.
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << log_path().string() << "'\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    fs::path log_path() const { return dir_ / "args.log"; }

    std::string logged_args() const {
        std::ifstream in(log_path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
};

// The found line loses a trailing carriage return and its outer blanks, then is split on colons. A
// line with a slash anywhere wins, even a web address, which is cut at its colon. A non-zero exit
// or no line with a slash gives nothing.
TEST_F(LoginShellTest, TakesTheFirstLineHoldingASlash) {
    const struct {
        const char* name;
        const char* body;
        Dirs expected;
    } cases[] = {
        {"greetings before PATH",
         "echo 'Welcome back'\necho\nPATH='/x/bin:/usr/bin'\neval \"$2\"\n",
         {"/x/bin", "/usr/bin"}},
        {"carriage return before line feed",
         "printf 'hello\\r\\n/usr/bin:/bin\\r\\n'\n",
         {"/usr/bin", "/bin"}},
        {"blanks around the value", "printf '\\n  /a b:/c  \\n'\n", {"/a b", "/c"}},
        {"last line without line feed", "printf 'hi\\n/usr/bin'\n", {"/usr/bin"}},
        {"an address before PATH wins",
         "echo 'see https://example.org'\necho '/usr/bin'\n",
         {"see https", "//example.org"}},
        {"empty piece kept", "echo '/a::/b'\n", {"/a", "", "/b"}},
        {"no line with a slash", "echo hello\necho\n", {}},
        {"non-zero exit", "echo '/usr/bin'\nexit 3\n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(login_shell_path(write_shell("sh", c.body)), c.expected) << c.name;
    }
    // The print command starts with a line feed, so PATH always begins its own line even after a
    // greeting that did not end one.
    EXPECT_EQ(logged_args(), "-ilc\nprintf '\\n%s\\n' \"$PATH\"\n");
    EXPECT_EQ(kPrintPathCommand.size(), 23u);
}

TEST_F(LoginShellTest, AMissingShellGivesNothing) {
    // A shell that does not exist, or an empty name, gives an empty list rather than an error.
    EXPECT_THAT(login_shell_path((dir_ / "no-such-shell").string()), IsEmpty());
    EXPECT_THAT(login_shell_path(std::string()), IsEmpty());
}

TEST_F(LoginShellTest, ASlowShellIsStoppedAfterSixSeconds) {
    // The script sleeps for ten seconds; an answer between 5.5 and 9 seconds shows the shell was
    // stopped rather than waited for.
    const std::string shell = write_shell("slow", "sleep 10\necho '/usr/bin'\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(login_shell_path(shell), IsEmpty());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 5.5);
    EXPECT_LT(seconds, 9.0);
}

}  // namespace
}  // namespace tovik
