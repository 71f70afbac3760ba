/*
 * Tests two readers behind the app-typing feature: read_app_typing_setting, which turns the
 * app-typing file in a data folder into On, Off or Unset, and status_sessions, which keeps only
 * the well-formed entries of a parsed status answer. The setting fixture gives each test a fresh
 * folder in the temporary directory and rewrites the file there for every case. Session tests go
 * through sessions_of, which parses the text before handing it over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_typing/session.h"
#include "app_typing/setting.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

class AppTypingSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent test processes apart, and remove_all first clears a
        // folder left by an earlier run that had the same id.
        dir_ = fs::temp_directory_path() / ("tovik-app-typing-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path file() const { return dir_ / "app-typing"; }
    fs::path dir_;
};

// Only a lone 0 or 1 counts; ASCII white space and non-breaking or ideographic spaces around it
// are allowed, while a second digit, other text or a byte that is not valid UTF-8 gives Unset.
TEST_F(AppTypingSettingTest, ExactlyOneOrZeroBetweenWhiteSpace) {
    using S = AppTypingSetting;
    const struct {
        const char* content;
        S expected;
    } cases[] = {
        {"1", S::On},
        {"0", S::Off},
        {"1\n", S::On},
        {" \t0 \r\n", S::Off},
        {"\u00A01\u3000", S::On},
        {"01", S::Unset},
        {"", S::Unset},
        {"2", S::Unset},
        {"on", S::Unset},
        {"1 1", S::Unset},
        {"1\xff", S::Unset},
        {"\xff", S::Unset},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is read, and binary mode writes \r and raw bytes unchanged.
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(read_app_typing_setting(dir_.string()), c.expected) << '"' << c.content << '"';
    }
}

TEST_F(AppTypingSettingTest, AnythingButARegularFileIsUnset) {
    EXPECT_EQ(read_app_typing_setting(dir_.string()), AppTypingSetting::Unset);  // no file
    EXPECT_EQ(read_app_typing_setting((dir_ / "missing").string()), AppTypingSetting::Unset);
    fs::create_directory(file());
    EXPECT_EQ(read_app_typing_setting(dir_.string()), AppTypingSetting::Unset);
    fs::remove(file());
    // A FIFO with no writer would block a plain read for ever.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    EXPECT_EQ(read_app_typing_setting(dir_.string()), AppTypingSetting::Unset);
}

std::vector<TypingSession> sessions_of(std::string_view json_text) {
    return status_sessions(Json::parse(json_text));
}

TEST(StatusSessions, ReadsValidEntriesInOrder) {
    const auto sessions = sessions_of(R"({"sessions":[
        {"id":"s-1","st":"idle","harness":"codex","name":"Build\tbot\u0085!","pid":4242},
        {"id":"x","pid":2},
        {"id":"A_b:c.d-9","st":7,"harness":5,"name":3,"pid":4294967294},
        {"id":"e","harness":"","name":"","pid":77}
    ]})");
    const std::vector<TypingSession> expected = {
        {"s-1", "idle", "codex", "Buildbot!", 4242},
        {"x", "", "claude", std::nullopt, 2},
        {"A_b:c.d-9", "", "claude", std::nullopt, 4294967294u},
        {"e", "", "", "", 77},
    };
    EXPECT_EQ(sessions, expected);
}

TEST(StatusSessions, LeavesOutInvalidEntries) {
    const std::string id64(64, 'a');
    const struct {
        const char* name;
        std::string entry;
        bool kept;
    } cases[] = {
        {"64-byte id", R"({"id":")" + id64 + R"(","pid":10})", true},
        {"65-byte id", R"({"id":")" + id64 + R"(a","pid":10})", false},
        {"empty id", R"({"id":"","pid":10})", false},
        {"id with a slash", R"({"id":"a/b","pid":10})", false},
        {"id with a space", R"({"id":"a b","pid":10})", false},
        {"non-ASCII id", R"({"id":"s\u00e9","pid":10})", false},
        {"numeric id", R"({"id":12,"pid":10})", false},
        {"no id", R"({"pid":10})", false},
        {"pid 1", R"({"id":"a","pid":1})", false},
        {"pid 4294967295", R"({"id":"a","pid":4294967295})", false},
        {"negative pid", R"({"id":"a","pid":-5})", false},
        {"float pid", R"({"id":"a","pid":3.0})", false},
        {"text pid", R"({"id":"a","pid":"12"})", false},
        {"no pid", R"({"id":"a"})", false},
        {"not an object", R"(["a",10])", false},
    };
    for (const auto& c : cases) {
        // A valid entry with id z follows each case, so a rejected entry leaves exactly one
        // session, and the last one is always z.
        const auto sessions = sessions_of(R"({"sessions":[)" + c.entry + R"(,{"id":"z","pid":3}]})");
        EXPECT_EQ(sessions.size(), c.kept ? 2u : 1u) << c.name;
        EXPECT_EQ(sessions.back().id, "z") << c.name;
    }
    // An answer that is not an object, or whose sessions field is missing or not an array, yields
    // no sessions.
    for (const char* answer : {"[]", "null", R"({"sessions":{}})", R"({"sessions":"x"})", "{}"}) {
        EXPECT_THAT(sessions_of(answer), IsEmpty()) << answer;
    }
}

}  // namespace
}  // namespace tovik
