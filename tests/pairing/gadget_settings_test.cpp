/*
 * Checks the cleaning of gadget names, the DD/MM birthday test, and the "owner", "rename" and
 * "open_settings" commands run through a scripted plugin program. The fixture tests fix the order
 * in which each command checks its id, name and birthday, since the first failure decides the
 * message. They also check the exact command line each valid call sends, how a run's exit code and
 * output become the answer, and how a rename under a job reports progress and can be cancelled.
 */
#include "pairing/gadget_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "pairing_fixture.h"

namespace tovik {
namespace {

using namespace tovik::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Twenty letters of two bytes each.
const std::string kAccented20 =
    "\u00e9\u00e0\u00fc\u00f6\u00e7\u00e9\u00e0\u00fc\u00f6\u00e7"
    "\u00e9\u00e0\u00fc\u00f6\u00e7\u00e9\u00e0\u00fc\u00f6\u00e7";

// Control characters (tab, DEL, NEL, NUL) are dropped and not counted, and blanks such as no-break
// and ideographic spaces are trimmed. The limit counts characters, not bytes: twenty two-byte
// letters (40 bytes) pass, and one more letter fails. Nothing left after cleaning gives nullopt.
TEST(CleanGadgetName, DropsControlCharactersTrimsAndCountsCharacters) {
    struct Case {
        std::string name;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"Desk", "Desk"},
        {"  Desk \n", "Desk"},
        {"De\tsk", "Desk"},
        {"De\x7fsk\u0085", "Desk"},
        {std::string("a\0b", 3), "ab"},
        {"\u00a0Desk\u3000", "Desk"},
        {kAccented20, kAccented20},
        {kAccented20 + "a", std::nullopt},
        {std::string(20, 'x'), std::string(20, 'x')},
        {std::string(21, 'x'), std::nullopt},
        {"\x01\x02", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {" a" + std::string(19, 'b') + "\t\t ", "a" + std::string(19, 'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_gadget_name(c.name), c.expected);
    }
}

// Each accepted form is five bytes, with the slash after one or two digits, so "1/012" reads as
// day 1 of month 12. A single "+" before a number is allowed, but "-" or "++" is not. Days are
// checked against the month, allowing 29/02 but not 30/02 or 31/04.
TEST(Birthday, FiveBytesDayAndMonthWithinTheYear) {
    for (const char* day :
         {"05/09", "29/02", "31/12", "1/012", "01/01", "+5/09", "+5/+9", "31/01", "30/04"}) {
        EXPECT_TRUE(is_birthday(day)) << day;
    }
    for (const char* day : {"5/9", "5/09", "31/04", "30/02", "00/05", "05/00", "05/13", "05-09", "05/9 ",
                            "5/0 9", "05/09/", "/0509", "0509/", "++5/9", "-5/09", "05.09", ""}) {
        EXPECT_FALSE(is_birthday(day)) << day;
    }
}

class GadgetCommands : public PairingFixture {
protected:
    // store_launch makes pairing ready, and the "[*]" section answers any command with "done", so
    // each test only scripts the runs it cares about.
    GadgetCommands() {
        store_launch();
        scenario("[*]\nout done\n");
    }
};

TEST_F(GadgetCommands, BeforePairingIsReadyEachIsRejected) {
    // This undoes the constructor's store_launch, leaving pairing not ready.
    app.state->live.with([](LiveState& live) { live.launch.reset(); });
    EXPECT_EQ(call("owner", R"({"id":"abc","name":"Ana"})"), err("Pairing is not ready."));
    EXPECT_EQ(call("rename", R"({"id":"abc","name":"Desk","job":"job-1"})"),
              err("Pairing is not ready."));
    EXPECT_EQ(call("open_settings", R"({"id":"abc"})"), err("Pairing is not ready."));
    // The rejected rename must not leave its job registered.
    EXPECT_EQ(app.state->jobs.find("job-1"), nullptr);
    EXPECT_THAT(calls(), IsEmpty());
}

// The id is checked first, then the name, then the birthday: a bad id hides a bad name, and a bad
// name hides a bad birthday. A null or blank name or birthday counts as absent. With nothing left
// to send, the answer is ok with an empty message and no run.
TEST_F(GadgetCommands, OwnerChecksItsInputsInOrder) {
    const std::string unknown = R"({"ok":false,"message":"Unknown Tovik."})";
    const std::string bad_name = R"({"ok":false,"message":"Use 1 to 20 characters."})";
    const std::string bad_birthday = R"({"ok":false,"message":"Write the birthday as DD/MM."})";
    const std::string nothing = R"({"ok":true,"message":""})";
    struct Case {
        Json args;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {{{"id", "abc"}}, nothing},
        {{{"id", "abc"}, {"name", nullptr}, {"birthday", nullptr}}, nothing},
        {{{"id", "abc"}, {"name", "   "}, {"birthday", " \t"}}, nothing},
        {{{"id", "abc"}, {"name", "\x01\x02"}}, bad_name},
        {{{"id", "abc"}, {"name", std::string(21, 'x')}}, bad_name},
        {{{"id", "bad id"}, {"name", std::string(21, 'x')}}, unknown},
        {{{"id", " abc"}}, unknown},
        {{{"id", "-abc"}, {"name", "Ana"}}, unknown},
        {{{"id", std::string(65, 'a')}, {"name", "Ana"}}, unknown},
        {{{"id", "abc"}, {"name", std::string(21, 'x')}, {"birthday", "99/99"}}, bad_name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_json_text(c.args));
        EXPECT_EQ(call("owner", to_json_text(c.args)), ok(c.answer));
    }
    // These are the rejected forms from the Birthday test, each sent alone.
    for (const char* birthday : {"5/9", "5/09", "31/04", "30/02", "00/05", "05/00", "05/13"}) {
        SCOPED_TRACE(birthday);
        EXPECT_EQ(call("owner", to_json_text(Json{{"id", "abc"}, {"birthday", birthday}})),
                  ok(bad_birthday));
    }
    EXPECT_THAT(calls(), IsEmpty());
}

// The name is cleaned (" A\tna " becomes "Ana"), but the birthday is only trimmed: "1/012" is
// passed on as typed. --name always comes before --birthday.
TEST_F(GadgetCommands, OwnerSendsNameThenBirthdayAsTyped) {
    const std::string done = R"({"ok":true,"message":"done"})";
    EXPECT_EQ(
        call("owner", to_json_text(Json{{"id", "abc_1"}, {"name", " A\tna "}, {"birthday", " 1/012 "}})),
        ok(done));
    EXPECT_EQ(call("owner", R"({"id":"abc_1","birthday":"29/02"})"), ok(done));
    EXPECT_EQ(call("owner", to_json_text(Json{{"id", "abc_1"}, {"name", kAccented20}})), ok(done));
    EXPECT_EQ(call("owner", R"({"id":"abc_1","name":"Ana","birthday":"31/12"})"), ok(done));
    EXPECT_THAT(calls(),
                ElementsAre("owner abc_1 --name Ana --birthday 1/012", "owner abc_1 --birthday 29/02",
                            "owner abc_1 --name " + kAccented20, "owner abc_1 --name Ana --birthday 31/12"));
}

// A non-zero exit gives ok false. The message is standard output then standard error, one per
// line, with the token value hidden.
TEST_F(GadgetCommands, ARunIsAnsweredByItsExitCodeAndOutputText) {
    scenario("[owner abc --name Ana]\nout saved\nerr but token=secret\nexit 2\n");
    EXPECT_EQ(call("owner", R"({"id":"abc","name":"Ana"})"),
              ok(R"({"ok":false,"message":"saved\nbut token=[hidden]"})"));
}

// Unlike owner, rename checks the name first, so "bad id" with an empty name gets the length
// message.
TEST_F(GadgetCommands, RenameTestsTheNameBeforeTheId) {
    EXPECT_EQ(call("rename", R"({"id":"bad id","name":""})"),
              ok(R"({"ok":false,"message":"Use 1 to 20 characters."})"));
    EXPECT_EQ(call("rename", R"({"id":"bad id","name":"Desk"})"),
              ok(R"({"ok":false,"message":"Unknown Tovik."})"));
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_EQ(call("rename", R"({"id":"abc","name":"  My\tDesk "})"),
              ok(R"({"ok":true,"message":"done"})"));
    EXPECT_THAT(calls(), ElementsAre("rename abc MyDesk"));
}

// A name is one argument of the plugin's command line: one that begins with "-" once cleaned
// would be read as an option.
TEST_F(GadgetCommands, ANameThatLooksLikeAnOptionIsRefusedByBothCommands) {
    // The dash test looks at the name after cleaning, so leading blanks or control characters do
    // not hide a "-". The length is tested first: "-" with twenty x is too long, not option-like.
    // Only the ASCII hyphen counts, so U+2212 passes.
    const std::string option_like = R"({"ok":false,"message":"Write a name."})";
    const std::string too_long = R"({"ok":false,"message":"Use 1 to 20 characters."})";
    const std::string unknown = R"({"ok":false,"message":"Unknown Tovik."})";
    const std::string done = R"({"ok":true,"message":"done"})";
    const struct {
        std::string id;
        std::string name;
        std::string owner_answer;
        std::string rename_answer;
        std::string sent;  // the name as the plugin gets it; empty when nothing runs
    } cases[] = {
        {"abc", "--help", option_like, option_like, ""},
        {"abc", "-", option_like, option_like, ""},
        {"abc", "  -x ", option_like, option_like, ""},
        {"abc", "\u00a0\t-x", option_like, option_like, ""},
        {"abc", "\x01-x", option_like, option_like, ""},
        {"abc", "-" + std::string(20, 'x'), too_long, too_long, ""},
        // The order of the tests of each command stays.
        {"bad id", "--help", unknown, option_like, ""},
        {"abc", "a-b", done, done, "a-b"},
        {"abc", "Desk -x", done, done, "Desk -x"},
        {"abc", "\u2212x", done, done, "\u2212x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(data / "calls.log");
        const std::string args = to_json_text(Json{{"id", c.id}, {"name", c.name}});
        EXPECT_EQ(call("owner", args), ok(c.owner_answer));
        EXPECT_EQ(call("rename", args), ok(c.rename_answer));
        // An empty sent field means neither command may run the plugin.
        if (c.sent.empty()) {
            EXPECT_THAT(calls(), IsEmpty());
        } else {
            EXPECT_THAT(calls(), ElementsAre("owner abc --name " + c.sent, "rename abc " + c.sent));
        }
    }
}

// A format character would make the name show other than it reads (a bidirectional control
// turns what follows round; a zero-width one hides inside): both commands refuse it, before the
// length, where control characters are only dropped.
TEST_F(GadgetCommands, ANameWithAFormatCharacterIsRefusedByBothCommands) {
    // The 31-character name still gets this message, so the format check comes before the length.
    // Owner still tests the id first, while rename answers invisible for every case.
    const std::string invisible = R"({"ok":false,"message":"Use visible characters only."})";
    const std::string unknown = R"({"ok":false,"message":"Unknown Tovik."})";
    const struct {
        std::string id;
        std::string name;
        std::string owner_answer;
    } cases[] = {
        {"abc", "De\u200bsk", invisible},        // zero-width space
        {"abc", "\u2066Desk\u2069", invisible},  // isolates
        {"abc", "Desk\u061c", invisible},        // Arabic letter mark
        {"abc", "\ufeffDesk", invisible},        // byte order mark
        {"abc", "\u202ekseD", invisible},        // right-to-left override
        {"abc", "\u200eDesk\u200f", invisible},  // direction marks
        {"abc", "Desk\u00ad", invisible},        // soft hyphen
        {"abc", " \t\u200b ", invisible},        // nothing else but blanks
        {"abc", std::string(30, 'x') + "\u200b", invisible},
        {"bad id", "De\u200bsk", unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string args = to_json_text(Json{{"id", c.id}, {"name", c.name}});
        EXPECT_EQ(call("owner", args), ok(c.owner_answer));
        EXPECT_EQ(call("rename", args), ok(invisible));
    }
    EXPECT_THAT(calls(), IsEmpty());
    // Letters of a right-to-left script are no controls: they pass.
    const std::string rtl = "\u05e9\u05d5\u05dc\u05d7\u05df 2";
    // Both runs below must show the name byte for byte as given.
    const std::string args = to_json_text(Json{{"id", "abc"}, {"name", rtl}});
    EXPECT_EQ(call("owner", args), ok(R"({"ok":true,"message":"done"})"));
    EXPECT_EQ(call("rename", args), ok(R"({"ok":true,"message":"done"})"));
    EXPECT_THAT(calls(), ElementsAre("owner abc --name " + rtl, "rename abc " + rtl));
}

// The id is not trimmed: a trailing blank makes it unknown, while letters, digits, "-" and "_"
// pass.
TEST_F(GadgetCommands, OpenSettingsRunsSettingsForAGoodId) {
    EXPECT_EQ(call("open_settings", R"({"id":"abc "})"),
              ok(R"({"ok":false,"message":"Unknown Tovik."})"));
    EXPECT_EQ(call("open_settings", R"({"id":"Ab-9_z"})"), ok(R"({"ok":true,"message":"done"})"));
    EXPECT_THAT(calls(), ElementsAre("settings Ab-9_z"));
}

TEST_F(GadgetCommands, RenameUnderAJobSendsProgressAndIsCancelled) {
    // "hang" keeps the scripted run alive after its output, so the command stays open until it is
    // cancelled.
    scenario("[rename abc Desk]\nout renaming\nhang\n");
    std::promise<IpcAnswer> answered;
    auto answer = answered.get_future();
    // The answer comes later through the responder, so a promise carries it back to the test
    // thread.
    Responder responder([&answered](IpcAnswer a) { answered.set_value(std::move(a)); });
    ASSERT_TRUE(dispatch_command(
        app, IpcCall{"main", "rename", R"({"id":"abc","name":"Desk","job":"job-1"})", std::move(responder)}));
    // run_until pumps the shell's events until the first progress line arrives, failing after five
    // seconds.
    ASSERT_TRUE(shell.run_until([&] { return !event_payloads(shell, "job-progress").empty(); }, 5s));
    EXPECT_THAT(event_payloads(shell, "job-progress"), ElementsAre(R"({"job":"job-1","line":"renaming"})"));

    // cancel_job answers true for a running job. The rename answer then carries the output so far
    // plus "(stopped: cancelled)", and the job is gone.
    EXPECT_EQ(call("cancel_job", R"({"job":"job-1"})"), ok("true"));
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get(), ok(R"x({"ok":false,"message":"renaming\n(stopped: cancelled)"})x"));
    EXPECT_EQ(app.state->jobs.find("job-1"), nullptr);
}

TEST_F(GadgetCommands, RenameWithAnUnusableJobIdRunsWithoutAJob) {
    scenario("[rename abc Desk]\nout renaming\n");
    // At 65 characters the job id is too long to use, so the rename runs as a plain call.
    const std::string long_id(65, 'j');
    EXPECT_EQ(call("rename", to_json_text(Json{{"id", "abc"}, {"name", "Desk"}, {"job", long_id}})),
              ok(R"({"ok":true,"message":"renaming"})"));
    // Pending events are flushed first, so an empty progress list means none was sent, not that
    // none has arrived yet.
    shell.run_pending();
    EXPECT_THAT(event_payloads(shell, "job-progress"), IsEmpty());
    EXPECT_EQ(app.state->jobs.find(long_id), nullptr);
}

}  // namespace
}  // namespace tovik
