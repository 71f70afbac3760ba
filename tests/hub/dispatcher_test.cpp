/*
 * Tests the IPC dispatcher: the shape of its command table, the answers to unknown names and bad
 * arguments, which commands answer on the delivering thread and which on tasks, and what each
 * quick command does. The Dispatcher fixture makes a temporary folder, a HeadlessShell whose data
 * folder comes from it, and an App on platform code 0. It opens the main window and installs
 * dispatch_command as the IPC handler, so call goes through the shell's invoke. Other tests call
 * dispatch_command, dispatch_from or read_arg directly to see threads, test-only rows or single
 * argument kinds.
 */
#include "hub/dispatcher.h"
#include "core/build_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/app_update.h"
#include "hub/quick_commands.h"
#include "platform/headless_shell.h"
#include "support/ipc_answers.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace tovik::testing;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using DataDirFor = std::function<std::optional<fs::path>(const fs::path& temp)>;

// A shell, a state on platform code 0 and the dispatcher installed as the IPC handler, as
// start-up wires them.
class Dispatcher : public ::testing::Test {
protected:
    // The callback receives temp and returns the shell's data folder, or nothing; call always
    // invokes on the main window, so creating it must succeed first.
    explicit Dispatcher(const DataDirFor& data_dir)
        : shell(data_dir(temp)), app{shell, make_test_state(0), std::make_shared<PendingLink>()} {
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        shell.set_ipc_handler([this](IpcCall call) { return dispatch_command(app, std::move(call)); });
    }
    // The default data folder sits two levels under temp and is not created here; the setting
    // commands create it when they first write.
    Dispatcher() : Dispatcher([](const fs::path& t) { return t / "data" / "nested"; }) {}
    ~Dispatcher() override {
        // The error_code overload reports failures instead of throwing, which a destructor must
        // not do.
        std::error_code ignored;
        fs::remove_all(temp, ignored);
    }

    IpcAnswer call(std::string_view command, std::string_view args = "{}") {
        auto answer = shell.invoke("main", command, args);
        // An absent answer becomes this error, so a comparison with the expected answer fails with
        // a readable value.
        if (!answer) return err("<no answer>");
        return *answer;
    }

    const fs::path temp = make_temp_dir("tovik-dispatch");  // first: the others are made from it
    HeadlessShell shell;
    App app;
};

// ---- the table ----

TEST(CommandTable, HoldsEveryCommandOnceWithTheNineQuickOnes) {
    const std::set<std::string_view> quick = {"shell",       "quit",       "setup_state", "deep_link_take",
                                              "watch_start", "watch_stop", "app_place",   "app_update_state",
                                              "app_typing"};
    std::set<std::string_view> names;
    std::set<std::string_view> at_once;
    // Each name must be unique, 4 to 21 bytes long and made only of lowercase ASCII letters and
    // underscores; rows that run at once must already have a real body.
    for (const CommandRow& row : command_table()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_GE(row.name.size(), 4u) << row.name;
        EXPECT_LE(row.name.size(), 21u) << row.name;
        for (char c : row.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << row.name;
        if (row.runs == Runs::at_once) {
            at_once.insert(row.name);
            EXPECT_NE(row.body, kBodyToCome) << row.name;
        }
    }
    // 54 rows in all, and exactly the nine quick names above run at once.
    EXPECT_EQ(names.size(), 54u);
    EXPECT_EQ(at_once, quick);
    EXPECT_TRUE(names.contains("open_channel_terminal"));
    EXPECT_TRUE(names.contains("tovik_disks"));
}

// ---- names outside the table ----

TEST_F(Dispatcher, NamesOutsideTheTableGetTheShellsNotFound) {
    const std::vector<std::string> names = {
        "Shell",
        "SHELL",
        " shell",
        "shell ",
        "shel",
        "shells",
        "",
        "abc",
        "quit_",
        "Quit",
        "open_channel_terminalx",   // 22 bytes
        std::string("shell\0", 6),  // a name with a trailing NUL byte
        "app_place\n",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Lookup is exact: case, surrounding spaces, a newline, a trailing NUL or one byte too
        // many all miss, and the answer quotes the name as given.
        EXPECT_EQ(call(name, R"({"lang":"en"})"), err("Command " + name + " not found"));
    }
}

// Every subsystem has landed: no name of the table may still be answered as unknown.
TEST(CommandTable, NoCommandIsLeftToCome) {
    for (const CommandRow& row : command_table()) EXPECT_NE(row.body, kBodyToCome) << row.name;
}

TEST_F(Dispatcher, EveryCallIsAnsweredExactlyOnce) {
    std::size_t calls = 0;
    for (const CommandRow& row : command_table()) {
        SCOPED_TRACE(row.name);
        // lang and job satisfy the shell and cancel_job rows; any answer, error included, passes
        // as long as one arrives.
        IpcAnswer answer = call(row.name, R"({"lang":"en","job":"j1"})");
        ++calls;
        EXPECT_NE(answer.text, "<no answer>");
        EXPECT_NE(answer.text, kDroppedCallError);
    }
    // Late answers from tasks would show up here.
    shell.run_until([] { return false; }, 100ms);
    std::map<std::uint64_t, int> per_call;
    // One entry per call, each with a count of 1, shows that no call was dropped or answered
    // twice.
    for (const RecordedAnswer& a : shell.answers()) ++per_call[a.call_id];
    EXPECT_EQ(per_call.size(), calls);
    for (const auto& [id, count] : per_call) EXPECT_EQ(count, 1) << "call " << id;
}

// ---- arguments ----

TEST_F(Dispatcher, ArgumentErrorsNameKeyCommandAndReason) {
    struct Case {
        const char* command;
        const char* args;
        IpcAnswer expected;
    };
    // Each error names the key in backticks, then the command, then the reason from read_arg; keys
    // match with case, so Lang leaves lang missing.
    const std::vector<Case> cases = {
        {"shell", "{}", err("invalid args `lang` for command `shell`: missing field `lang`")},
        {"shell", R"({"lang":3})",
         err("invalid args `lang` for command `shell`: invalid type: integer `3`, expected a string")},
        {"shell", R"({"lang":null})",
         err("invalid args `lang` for command `shell`: invalid type: null, expected a string")},
        {"shell", R"({"Lang":"pt"})", err("invalid args `lang` for command `shell`: missing field `lang`")},
        {"setup_state", R"({"done":"yes"})",
         err("invalid args `done` for command `setup_state`: invalid type: string \"yes\", expected a "
             "boolean")},
        {"app_typing", R"({"on":1})",
         err("invalid args `on` for command `app_typing`: invalid type: integer `1`, expected a boolean")},
        {"app_typing", R"({"on":{}})",
         err("invalid args `on` for command `app_typing`: invalid type: map, expected a boolean")},
        {"cancel_job", "{}", err("invalid args `job` for command `cancel_job`: missing field `job`")},
        {"cancel_job", R"({"job":["a"]})",
         err("invalid args `job` for command `cancel_job`: invalid type: sequence, expected a string")},
        // Unknown keys are ignored; null is "none" for the optional kinds.
        {"shell", R"({"lang":"en","extra":[1,2]})",
         ok(R"({"hasTray":false,"os":"mac","version":"1.21.2"})")},
        {"setup_state", R"({"done":null})", ok("false")},
        {"cancel_job", R"({"job":"nobody","x":1})", ok("false")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        EXPECT_EQ(call(c.command, c.args), c.expected);
    }
}

// Builds the failing side of read_arg's result, so the table below can mix values and error texts.
std::expected<ArgValue, std::string> fails(std::string message) {
    return std::unexpected(std::move(message));
}

TEST(ReadArg, EachKindTakesItsValuesAndNamesWhatItFound) {
    struct Case {
        ArgKind kind;
        std::optional<std::string> json;  // nothing: the key is missing
        std::expected<ArgValue, std::string> expected;
    };
    // A missing key is passed as a null pointer; optional kinds turn it or JSON null into an empty
    // ArgValue, while required kinds report the missing field by its name, here k. Numbers must be
    // integers that fit the target width: 256 fails u8, 4294967296 fails u32, and 2.0 is refused
    // as floating point though it fits.
    const std::vector<Case> cases = {
        {ArgKind::text, R"("")", ArgValue(std::string())},
        {ArgKind::flag, R"("a\"b")", fails("invalid type: string \"a\\\"b\", expected a boolean")},
        {ArgKind::text, "true", fails("invalid type: boolean `true`, expected a string")},
        {ArgKind::text, "-2", fails("invalid type: integer `-2`, expected a string")},
        {ArgKind::text, "1.5", fails("invalid type: floating point `1.5`, expected a string")},
        {ArgKind::optional_text, std::nullopt, ArgValue()},
        {ArgKind::optional_text, "null", ArgValue()},
        {ArgKind::optional_text, "7", fails("invalid type: integer `7`, expected a string")},
        {ArgKind::flag, std::nullopt, fails("missing field `k`")},
        {ArgKind::flag, "null", fails("invalid type: null, expected a boolean")},
        {ArgKind::flag, "false", ArgValue(false)},
        {ArgKind::optional_flag, "true", ArgValue(true)},
        {ArgKind::small_number, "0", ArgValue(std::uint8_t{0})},
        {ArgKind::small_number, "255", ArgValue(std::uint8_t{255})},
        {ArgKind::small_number, "256", fails("invalid value: integer `256`, expected u8")},
        {ArgKind::small_number, "-1", fails("invalid value: integer `-1`, expected u8")},
        {ArgKind::small_number, "2.0", fails("invalid type: floating point `2.0`, expected u8")},
        {ArgKind::small_number, R"("3")", fails("invalid type: string \"3\", expected u8")},
        {ArgKind::small_number, "null", fails("invalid type: null, expected u8")},
        {ArgKind::small_number, std::nullopt, fails("missing field `k`")},
        {ArgKind::optional_count, "4294967295", ArgValue(std::uint32_t{4294967295u})},
        {ArgKind::optional_count, "4294967296", fails("invalid value: integer `4294967296`, expected u32")},
        {ArgKind::optional_count, "null", ArgValue()},
        {ArgKind::optional_number, "-33", ArgValue(-33.0)},
        {ArgKind::optional_number, "51.5", ArgValue(51.5)},
        {ArgKind::optional_number, R"("51.5")", fails("invalid type: string \"51.5\", expected f64")},
        {ArgKind::optional_number, std::nullopt, ArgValue()},
        {ArgKind::json_value, "null", ArgValue(std::in_place_type<Json>, nullptr)},
        {ArgKind::json_value, R"({"b":1,"a":[2]})",
         ArgValue(std::in_place_type<Json>, Json::parse(R"({"b":1,"a":[2]})"))},
        {ArgKind::json_value, std::nullopt, fails("missing field `k`")},
        {ArgKind::plugin_command, R"({"cmd":"status"})",
         ArgValue(std::in_place_type<Json>, Json::parse(R"({"cmd":"status"})"))},
        {ArgKind::plugin_command, std::nullopt, fails("missing field `k`")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.value_or("<missing>"));
        // value lives for the whole loop body, so the pointer passed to read_arg stays valid.
        std::optional<Json> value;
        if (c.json) value = Json::parse(*c.json);
        auto read = read_arg(value ? &*value : nullptr, ArgDef{"k", c.kind});
        EXPECT_EQ(read, c.expected);
    }
}

// ---- threads ----

// Calls the dispatcher directly, noting the thread that answers.
struct Observed {
    // The value dispatch_command returned: whether it took the call.
    bool handled = false;
    bool answered_inside = false;  // before dispatch_command returned
    // The thread on which the responder ran.
    std::thread::id answer_thread;
    IpcAnswer answer;
};

Observed observe(App& app, std::string_view command, std::string_view args) {
    // The responder shares this state and the promise, because a task may answer from another
    // thread; the caller waits on the future for that answer.
    auto seen = std::make_shared<Observed>();
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> answered = done->get_future();
    Responder responder([seen, done](IpcAnswer answer) {
        seen->answer_thread = std::this_thread::get_id();
        seen->answer = std::move(answer);
        done->set_value();
    });
    seen->handled =
        dispatch_command(app, IpcCall{"main", std::string(command), std::string(args), std::move(responder)});
    // A zero wait only samples readiness, which separates answers given during the call from
    // answers still to come.
    seen->answered_inside = answered.wait_for(0s) == std::future_status::ready;
    // Only a handled call is waited for, up to five seconds, so a task's late answer is in seen
    // before it is copied out.
    if (seen->handled) answered.wait_for(5s);
    return *seen;
}

TEST_F(Dispatcher, QuickCommandsAnswerOnTheDeliveringThreadAndTasksElsewhere) {
    // Quick commands are expected to answer on the thread that delivers the call, so the test must
    // run on the shell's main thread.
    ASSERT_TRUE(shell.is_main_thread());
    const std::vector<std::pair<std::string_view, std::string_view>> quick = {
        {"shell", R"({"lang":"pt"})"}, {"setup_state", "{}"}, {"deep_link_take", "{}"},
        {"watch_start", "{}"},         {"watch_stop", "{}"},  {"app_place", "{}"},
        {"app_update_state", "{}"},    {"app_typing", "{}"},  {"quit", "{}"},
    };
    for (const auto& [command, args] : quick) {
        SCOPED_TRACE(command);
        Observed seen = observe(app, command, args);
        EXPECT_TRUE(seen.handled);
        EXPECT_TRUE(seen.answered_inside);
        EXPECT_EQ(seen.answer_thread, std::this_thread::get_id());
    }
    Observed task = observe(app, "cancel_job", R"({"job":"a"})");
    EXPECT_TRUE(task.handled);
    EXPECT_EQ(task.answer, ok("false"));
    // cancel_job runs as a task, so its answer comes from another thread even for an unknown job.
    EXPECT_NE(task.answer_thread, std::this_thread::get_id());
    // An argument error of a task is answered from the task too.
    Observed bad = observe(app, "cancel_job", "{}");
    EXPECT_FALSE(bad.answer.ok);
    EXPECT_NE(bad.answer_thread, std::this_thread::get_id());
}

// Test-only rows for the same dispatch loop: a body that waits to meet another call of itself,
// and one that throws.
std::atomic<int> slow_arrivals{0};

// Each call counts itself in, then waits up to five seconds for a second arrival; only when both
// calls run at the same time does each see two and answer its own tag, otherwise the first answers
// alone after the timeout.
void slow_body(App&, const CommandArgs& args, const Responder& responder) {
    slow_arrivals.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (slow_arrivals.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    responder.resolve(slow_arrivals.load() >= 2 ? "\"" + args.text("tag") + "\"" : "\"alone\"");
}

void throwing_body(App&, const CommandArgs&, const Responder&) { throw std::runtime_error("boom"); }

// Rows in the form of command_table's, handed to dispatch_from: slow_task reads a required text
// tag, throwing_task takes no arguments.
constexpr CommandRow kTestRows[] = {
    {"slow_task", Runs::task, {{"tag", ArgKind::text}}, slow_body},
    {"throwing_task", Runs::task, {}, throwing_body},
};

TEST_F(Dispatcher, TaskCommandsRunAtTheSameTime) {
    // The counter is global, so it is reset in case an earlier run left it at two or more.
    slow_arrivals = 0;
    std::vector<std::future<IpcAnswer>> answers;
    for (const char* tag : {"first", "second"}) {
        auto promise = std::make_shared<std::promise<IpcAnswer>>();
        answers.push_back(promise->get_future());
        // Each responder fulfils its own promise, so the answers are checked per tag whatever
        // order they arrive in.
        Responder responder([promise](IpcAnswer answer) { promise->set_value(std::move(answer)); });
        EXPECT_TRUE(
            dispatch_from(kTestRows, app,
                          IpcCall{"main", "slow_task", std::string(R"({"tag":")") + tag + "\"}", responder}));
    }
    EXPECT_EQ(answers[0].get(), ok(R"("first")"));
    EXPECT_EQ(answers[1].get(), ok(R"("second")"));
}

TEST_F(Dispatcher, ATaskThatFailsStillAnswers) {
    auto promise = std::make_shared<std::promise<IpcAnswer>>();
    auto answer = promise->get_future();
    Responder responder([promise](IpcAnswer a) { promise->set_value(std::move(a)); });
    EXPECT_TRUE(dispatch_from(kTestRows, app, IpcCall{"main", "throwing_task", "{}", responder}));
    // The five-second bound turns a lost answer into a failure instead of a hang in get.
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    const IpcAnswer got = answer.get();
    EXPECT_FALSE(got.ok);
    // The exception's message is carried into the error answer.
    EXPECT_THAT(got.text, ::testing::HasSubstr("boom"));
}

// ---- the quick commands ----

TEST_F(Dispatcher, ShellStoresTheLanguageAndForgetsTheDrawnTray) {
    // Only the exact code pt is stored as pt; case variants, regional forms, padding, the empty
    // string and other languages are all stored as en.
    const std::vector<std::pair<std::string, std::string>> langs = {
        {"pt", "pt"},  {"PT", "en"},  {"Pt", "en"}, {"pt-BR", "en"}, {"pt_BR", "en"},
        {" pt", "en"}, {"pt ", "en"}, {"en", "en"}, {"", "en"},      {"fr", "en"},
    };
    for (const auto& [given, stored] : langs) {
        SCOPED_TRACE(given);
        // A snapshot is set before every call, so each call, not just the first, is shown to clear
        // it.
        app.state->tray_snapshot.set(TraySnapshot{TrayBadge::Running, {"line"}});
        const std::string args = to_json_text(Json{{"lang", given}});
        // hasTray follows state->tray_enabled, false here and true below; os is mac for platform
        // code 0.
        EXPECT_EQ(call("shell", args), ok(R"({"hasTray":false,"os":"mac","version":"1.21.2"})"));
        EXPECT_EQ(app.state->live.get().lang, stored);
        EXPECT_EQ(app.state->tray_snapshot.get(), std::nullopt);
    }
    app.state->tray_enabled = true;
    EXPECT_EQ(call("shell", R"({"lang":"pt"})"),
              ok(R"({"hasTray":true,"os":"mac","version":"1.21.2"})"));
}

TEST_F(Dispatcher, SetupStateWritesReportsAndRemovesTheMarker) {
    const fs::path marker = temp / "data" / "nested" / "setup-done";
    struct Step {
        const char* args;
        IpcAnswer expected;
        std::optional<std::string> content;  // of the marker afterwards; nothing: absent
    };
    // A missing done only reports; true writes 1 and reports true, again on repeat; false removes
    // the marker and reports false.
    const std::vector<Step> steps = {
        {"{}", ok("false"), std::nullopt},
        {R"({"done":false})", ok("false"), std::nullopt},
        {R"({"done":true})", ok("true"), "1"},
        {R"({"done":true})", ok("true"), "1"},
        {"{}", ok("true"), "1"},
        {R"({"done":false})", ok("false"), std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args);
        EXPECT_EQ(call("setup_state", step.args), step.expected);
        EXPECT_EQ(read_file(marker), step.content);
    }
    // Existing content is replaced, so the marker ends up holding exactly 1.
    std::ofstream(marker) << "stale content";
    EXPECT_EQ(call("setup_state", R"({"done":true})"), ok("true"));
    EXPECT_EQ(read_file(marker), "1");
}

class DispatcherWithBrokenFolder : public Dispatcher {
protected:
    // The data folder would have to live under a regular file.
    DispatcherWithBrokenFolder()
        : Dispatcher([](const fs::path& t) {
              std::ofstream(t / "file") << "x";
              return t / "file" / "data";
          }) {}
};

TEST_F(DispatcherWithBrokenFolder, FolderErrorsAreTheSystemsOwnText) {
    EXPECT_EQ(call("setup_state", R"({"done":true})"), err("Not a directory"));
    // Reading does not fail this way: with no marker possible, the report is simply false.
    EXPECT_EQ(call("setup_state", "{}"), ok("false"));
    EXPECT_EQ(call("app_typing", R"({"on":true})"), err("Not a directory"));
}

TEST_F(Dispatcher, FileErrorsAreTheSystemsOwnText) {
    // The marker's and the setting's names are taken by folders.
    fs::create_directories(temp / "data" / "nested" / "setup-done");
    fs::create_directories(temp / "data" / "nested" / "app-typing");
    // Writing where a folder stands fails with the system's Is a directory text for both settings.
    EXPECT_EQ(call("setup_state", R"({"done":true})"), err("Is a directory"));
    EXPECT_EQ(call("app_typing", R"({"on":false})"), err("Is a directory"));
}

TEST_F(Dispatcher, SettingsReplaceALinkAtTheirNameAndLeaveItsTargetAlone) {
    struct Case {
        const char* file;
        const char* command;
        const char* report;  // asked before the write: the link does not count as a setting
        IpcAnswer report_answer;
        const char* write;
        IpcAnswer write_answer;
    };
    const std::vector<Case> cases = {
        {"setup-done", "setup_state", "{}", ok("false"), R"({"done":true})", ok("true")},
        {"app-typing", "app_typing", "{}", ok(R"({"supported":true,"on":null})"), R"({"on":true})",
         ok(R"({"supported":true,"on":true})")},
    };
    const fs::path folder = temp / "data" / "nested";
    fs::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Targets sit outside the data folder, so the listing at the end sees only the settings.
        const fs::path target = temp / (std::string(c.file) + "-target");
        write_file(target, "1");
        fs::create_symlink(target, folder / c.file);
        EXPECT_EQ(call(c.command, c.report), c.report_answer);
        EXPECT_EQ(call(c.command, c.write), c.write_answer);
        EXPECT_EQ(read_file(target), "1");
        // The write replaced the link itself with a regular file instead of following it.
        EXPECT_FALSE(fs::is_symlink(folder / c.file));
        EXPECT_EQ(read_file(folder / c.file), "1");
        // The link pointed at a "1" too: only the rewrite tells the target was not written.
        write_file(target, "untouched");
        EXPECT_EQ(read_file(target), "untouched");
    }
    // Nothing but the settings themselves was left in the folder.
    std::set<std::string> names;
    // Any other entry left behind by the writes would show up here as an extra name.
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"app-typing", "setup-done"}));
}

TEST_F(Dispatcher, OnlyARegularFileMarksSetupDone) {
    const fs::path folder = temp / "data" / "nested";
    const fs::path marker = folder / "setup-done";
    struct Case {
        const char* name;
        std::function<void()> put;
        bool done;
    };
    // Only a regular file, even an empty one, marks setup done; a FIFO, a folder or a symbolic
    // link, to a file or to nothing, does not, so the check does not follow links.
    const std::vector<Case> cases = {
        {"a file", [&] { write_file(marker, "1"); }, true},
        {"an empty file", [&] { write_file(marker, ""); }, true},
        {"nothing", [] {}, false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0); }, false},
        {"a folder", [&] { fs::create_directory(marker); }, false},
        {"a link to a file",
         [&] {
             write_file(temp / "elsewhere", "1");
             fs::create_symlink(temp / "elsewhere", marker);
         },
         false},
        {"a link to nothing", [&] { fs::create_symlink(temp / "nowhere", marker); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so the previous case's entry cannot decide the
        // result.
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.put();
        // The direct check and the command must agree case by case.
        EXPECT_EQ(setup_marker_done(folder), c.done);
        EXPECT_EQ(call("setup_state", "{}"), ok(c.done ? "true" : "false"));
    }
}

TEST_F(Dispatcher, RemovingTheMarkerReportsWhatStopsIt) {
    const fs::path marker = temp / "data" / "nested" / "setup-done";
    // A folder at the name is not removed, and says so; a FIFO goes like a file.
    fs::create_directories(marker);
    EXPECT_EQ(call("setup_state", R"({"done":false})"), err("Is a directory"));
    EXPECT_TRUE(fs::is_directory(marker));
    fs::remove(marker);
    ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
    // symlink_status looks at the name itself, so nothing of any kind may remain there after the
    // FIFO is removed.
    EXPECT_EQ(call("setup_state", R"({"done":false})"), ok("false"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(marker)));
}

TEST_F(Dispatcher, AMarkerInAReadOnlyFolderCannotBeRemoved) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root; a folder at the name covers the error";
    const fs::path folder = temp / "data" / "nested";
    EXPECT_EQ(call("setup_state", R"({"done":true})"), ok("true"));
    // Without write permission on the folder the marker cannot be unlinked, so removal reports the
    // system's Permission denied text and the marker still reads as done.
    fs::permissions(folder, fs::perms(0555));
    EXPECT_EQ(call("setup_state", R"({"done":false})"), err("Permission denied"));
    EXPECT_EQ(call("setup_state", "{}"), ok("true"));
    // Restoring write permission lets the fixture's destructor remove the folder.
    fs::permissions(folder, fs::perms(0755));
}

TEST(DispatcherNoDataFolder, AFolderThatCannotBeResolvedIsReported) {
    // This shell is built with no data folder, so both setting commands report that instead of
    // touching any file.
    HeadlessShell shell;
    App app{shell, make_test_state(0), std::make_shared<PendingLink>()};
    shell.set_ipc_handler([&](IpcCall c) { return dispatch_command(app, std::move(c)); });
    ASSERT_TRUE(shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
    EXPECT_EQ(shell.invoke("main", "setup_state", "{}"), err("no application data folder"));
    EXPECT_EQ(shell.invoke("main", "app_typing", "{}"), err("no application data folder"));
}

TEST_F(Dispatcher, AppTypingWritesAndReadsItsSetting) {
    const fs::path file = temp / "data" / "nested" / "app-typing";
    struct Step {
        const char* args;
        const char* answer;
        std::optional<std::string> content;
    };
    // An explicit null on acts like a missing key and only reports; false writes 0 and true writes
    // 1, and the answer shows the stored value.
    const std::vector<Step> steps = {
        {"{}", R"({"supported":true,"on":null})", std::nullopt},
        {R"({"on":null})", R"({"supported":true,"on":null})", std::nullopt},
        {R"({"on":false})", R"({"supported":true,"on":false})", "0"},
        {"{}", R"({"supported":true,"on":false})", "0"},
        {R"({"on":true})", R"({"supported":true,"on":true})", "1"},
        {R"({"on":false})", R"({"supported":true,"on":false})", "0"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args);
        EXPECT_EQ(call("app_typing", step.args), ok(step.answer));
        EXPECT_EQ(read_file(file), step.content);
    }
}

TEST(DispatcherElsewhereThanMac, NoTypingAndEveryPermissionUnknown) {
    TempDir temp("tovik-dispatch-linux");
    HeadlessShell shell(temp.path);
    // Platform code 1 reports linux in os_permissions, marks app typing unsupported and leaves
    // every permission unknown, while a write still echoes on.
    App app{shell, make_test_state(1), std::make_shared<PendingLink>()};
    shell.set_ipc_handler([&](IpcCall c) { return dispatch_command(app, std::move(c)); });
    ASSERT_TRUE(shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
    EXPECT_EQ(shell.invoke("main", "app_typing", "{}"), ok(R"({"supported":false,"on":null})"));
    EXPECT_EQ(shell.invoke("main", "app_typing", R"({"on":true})"), ok(R"({"supported":false,"on":true})"));
    EXPECT_EQ(shell.invoke("main", "os_permissions", "{}"),
              ok(R"({"platform":"linux","location":"unknown","automation":[)"
                 R"({"app":"terminal","state":"unknown"},{"app":"iterm","state":"unknown"}]})"));
}

TEST_F(Dispatcher, DeepLinkTakeEmptiesThePendingLink) {
    // A take hands the link out once and empties the slot, so the next take answers null again.
    EXPECT_EQ(call("deep_link_take"), ok("null"));
    app.pending_link->set(DeepLinkAction{DeepLinkAction::Kind::Install, "clock"});
    EXPECT_EQ(call("deep_link_take"), ok(R"({"kind":"install","id":"clock"})"));
    EXPECT_EQ(call("deep_link_take"), ok("null"));
}

TEST_F(Dispatcher, AppUpdateStateAnswersTheStoredState) {
    // Only three fields are set, so the answer is parsed and just those are checked, not the whole
    // text.
    app.state->app_update.with([](AppUpdateSlot& slot) {
        slot.update_state.current = "1.0.0";
        slot.update_state.latest = "1.1.0";
        slot.update_state.checked = true;
    });
    const IpcAnswer answer = call("app_update_state");
    ASSERT_TRUE(answer.ok);
    const Json got = Json::parse(answer.text);
    EXPECT_EQ(got["current"], "1.0.0");
    EXPECT_EQ(got["latest"], "1.1.0");
    EXPECT_EQ(got["checked"], true);
}

TEST_F(Dispatcher, QuitExitsWithStatusZeroAndAnswersNull) {
    EXPECT_EQ(call("quit"), ok("null"));
    // The shell records the exit status, and the test process goes on to check it.
    EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(Dispatcher, CancelJobFlagsARegisteredJob) {
    // A job registered with a null second argument can still be flagged; an unregistered id
    // answers false.
    JobRef job = app.state->jobs.register_job("job-1", nullptr);
    EXPECT_EQ(call("cancel_job", R"({"job":"job-1"})"), ok("true"));
    EXPECT_TRUE(job->cancelled());
    EXPECT_EQ(call("cancel_job", R"({"job":"job-2"})"), ok("false"));
}

TEST(AppPlace, AnswersNotInstalledFromThePathOfTheProgram) {
    struct Case {
        std::uint8_t platform;
        std::expected<std::string, std::string> path;
        bool not_installed;
    };
    const std::vector<Case> cases = {
        {0, "/Volumes/Tovik Hub/Tovik Hub.app/Contents/MacOS/tovik-hub", true},
        {0, "/Applications/Tovik Hub.app/Contents/MacOS/tovik-hub", false},
        {0, std::unexpected(std::string("No such file or directory")), false},
        {1, "/Volumes/Tovik Hub/Tovik Hub.app/Contents/MacOS/tovik-hub", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? *c.path : c.path.error());
        auto state = make_test_state(c.platform);
        // The path comes from a callback, so a failing lookup can be simulated; that case and a
        // platform other than 0 both answer notInstalled false.
        const Json answer = app_place(*state, [&] { return c.path; });
        EXPECT_EQ(to_json_text(answer),
                  c.not_installed ? R"({"notInstalled":true})" : R"({"notInstalled":false})");
    }
}

}  // namespace
}  // namespace tovik
