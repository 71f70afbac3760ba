// The GTK shell with real WebKit web views on a virtual display: the page is served from a
// test asset table and driven with scripts, the GTK loop pumped with a deadline.
#include "platform/gtk/gtk_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/ipc_shim.h"
#include "gtk_pump.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// This is the main window's start page, served from test_assets through the shell's asset hook.
constexpr const char* kMainPage = "tovik-app://localhost/index.html";
// This policy is expected on every asset answer, including 404 answers.
constexpr const char* kPolicy = "default-src 'self'; script-src 'self'";

// Each entry maps a path to its body and MIME type. std::less<> lets find take the string_view the
// asset hook receives. Lookup is exact and case sensitive.
const std::map<std::string, std::pair<std::string, std::string>, std::less<>>& test_assets() {
    static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> assets = {
        // The module script with crossorigin must load from the scheme for __ready to be set.
        {"/index.html",
         {R"(<!doctype html><html><head><meta charset="utf-8">)"
          R"(<script type="module" crossorigin src="/main.js"></script></head><body>page</body></html>)",
          "text/html; charset=utf-8"}},
        {"/second.html",
         {R"(<!doctype html><html><head><script type="module" src="/main.js"></script></head></html>)",
          "text/html; charset=utf-8"}},
        {"/main.js", {"window.__ready = true;", "text/javascript; charset=utf-8"}},
    };
    return assets;
}

// done never holds, so this always pumps until the deadline. That gives navigations, dialogs and
// callbacks time to settle.
void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
}

struct ScriptResult {
    bool done = false;
    std::optional<std::string> value;  // the result as text; nothing when the script failed
    std::string error;
};

// Runs body as an async function in the page; its result as text (strings as they are).
std::optional<std::string> run_script(WebKitWebView* view, const std::string& body) {
    // A heap-held copy of the shared pointer goes to the callback as user data, and the callback
    // deletes it. If the pump gives up first, the result still lives until the callback runs.
    // run_script keeps its own copy in result.
    auto* state = new std::shared_ptr<ScriptResult>(std::make_shared<ScriptResult>());
    std::shared_ptr<ScriptResult> result = *state;
    // The body runs as the body of an async function, so await and return work. The length is -1
    // for null-terminated text, and there are no arguments, world, source address or cancellable.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* owned = static_cast<std::shared_ptr<ScriptResult>*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (value) {
                // The text is newly allocated and freed with g_free. A null text becomes an empty
                // string.
                char* text = jsc_value_to_string(value);
                (*owned)->value = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                (*owned)->error = error ? error->message : "failed";
                g_clear_error(&error);
            }
            (*owned)->done = true;
            delete owned;
        },
        state);
    // On a time-out, nullopt comes back without a failure. The callback may still run later and
    // frees only its own copy.
    if (!pump_until([&] { return result->done; })) return std::nullopt;
    // A script that threw or rejected is reported as a test failure. The empty value then makes
    // run_script return nullopt.
    if (!result->value) ADD_FAILURE() << "script failed: " << result->error;
    return result->value;
}

// A loopback HTTP server on its own thread: every request gets a small page that names its path,
// and the paths asked for are kept. Connections are served side by side, so that one the browser
// opens ahead and leaves idle holds up neither the others nor the server's end.
class PageServer {
public:
    // The address's port is zero, so bind lets the kernel pick a free loopback port, which
    // getsockname reads back. The backlog is 16. The pipe is there so the destructor can wake the
    // serving thread. If any step fails, no thread starts and port_ stays 0.
    PageServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            ::pipe(stop_) != 0) {
            ADD_FAILURE() << "cannot listen on loopback";
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    // One byte on the pipe makes poll return on stop_[0] and serve leave its loop. The descriptors
    // are closed only after join, so the thread never polls a closed one.
    ~PageServer() {
        if (thread_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : {fd_, stop_[0], stop_[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }

    // A copy is returned under the lock, because the serving thread appends to paths_.
    std::vector<std::string> paths() const {
        std::lock_guard lock(mu_);
        return paths_;
    }

private:
    // Each round polls the stop pipe, the listener and every open connection. A connection is
    // answered once its text holds the blank line that ends the headers, or once recv reports end
    // or error after some text. After that it is closed. Any request body is never read.
    void serve() {
        std::map<int, std::string> clients;  // socket → what it sent so far
        for (;;) {
            // The poll list is rebuilt each round because connections come and go.
            std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
            for (const auto& [fd, text] : clients) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // Any event on the stop pipe ends serving, including a hang-up.
            if (fds[0].revents) break;
            if (fds[1].revents & POLLIN) {
                // Indexing creates an empty entry for the new connection.
                if (const int client = ::accept(fd_, nullptr, nullptr); client >= 0) clients[client];
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                const int fd = fds[i].fd;
                char buffer[4096];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0) clients[fd].append(buffer, static_cast<std::size_t>(n));
                // While the headers are still incomplete, the connection is kept and the server
                // waits for more.
                if (n > 0 && clients[fd].find("\r\n\r\n") == std::string::npos) continue;
                // A connection that closes or fails without sending anything, such as one opened
                // ahead and never used, is closed without an answer or a recorded path.
                if (!clients[fd].empty()) answer(fd, clients[fd]);
                ::close(fd);
                clients.erase(fd);
            }
        }
        // Connections still open when serving stops are closed here.
        for (const auto& [fd, text] : clients) ::close(fd);
    }

    void answer(int fd, const std::string& request) {
        // Whatever arrives is kept, so that a request that is no HTTP shows up too.
        const std::size_t start = request.find(' ');
        // The path is the text between the first and second spaces of the request line. For "GET
        // /inside HTTP/1.1", that is "/inside". Without two spaces, the record is "?" followed by
        // the first 16 bytes.
        const std::size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        const std::string path = end == std::string::npos ? "?" + request.substr(0, 16)
                                                          : request.substr(start + 1, end - start - 1);
        {
            std::lock_guard lock(mu_);
            paths_.push_back(path);
        }
        // The body sets __ready, so wait_ready also works for gadget pages, and it names the path.
        const std::string body =
            "<!doctype html><html><body>" + path + "</body><script>window.__ready = true;</script></html>";
        const std::string text =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        std::string_view rest = text;
        // send may take only part of the text, so the loop repeats on the rest. MSG_NOSIGNAL turns
        // a closed peer into an error return instead of SIGPIPE, and a failed send just ends the
        // answer.
        while (!rest.empty()) {
            const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<std::string> paths_;
};

// A fresh folder under the temporary folder, removed with everything in it.
struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovik-gtk-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place and creates the folder. On failure path stays
        // empty, which the tests check before using it.
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// Reads the whole file as text. A file that cannot be opened gives empty text.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Records one query of the command gate. The defaulted == lets ElementsAre compare whole records.
struct GateCall {
    std::string command;
    std::string window;
    bool local_page = false;

    friend bool operator==(const GateCall&, const GateCall&) = default;
};

class GtkShellTest : public ::testing::Test {
protected:
    // The opener records outside addresses instead of opening them. The gate records every query
    // and allows only the "main" window on a local page, with any command but "forbidden". The
    // main window is created hidden, and SetUp waits until main.js has run. A failed ASSERT here
    // stops the test before its body.
    void SetUp() override {
        GtkShellOptions options;
        // Paths missing from the table give nullopt, which the shell answers with 404.
        options.asset = [](std::string_view path) -> std::optional<std::pair<std::string, std::string>> {
            const auto& assets = test_assets();
            auto it = assets.find(path);
            if (it == assets.end()) return std::nullopt;
            return it->second;
        };
        options.csp = kPolicy;
        options.opener = [this](std::string_view url) -> ShellResult<> {
            opened.emplace_back(url);
            return {};
        };
        options.ephemeral = true;
        auto made = GtkShell::create(std::move(options));
        ASSERT_TRUE(made) << made.error();
        shell = std::move(*made);
        shell->set_command_gate(
            [this](std::string_view command, std::string_view window, std::string_view, bool local_page) {
                gate_calls.push_back({std::string(command), std::string(window), local_page});
                return window == "main" && local_page && command != "forbidden";
            });
        ASSERT_TRUE(shell->create_window(WindowOptions{.label = "main",
                                                       .title = "Tovik Hub",
                                                       .url = kMainPage,
                                                       .width = 720,
                                                       .height = 520,
                                                       .min_width = 600,
                                                       .min_height = 460,
                                                       .visible = false}));
        ASSERT_TRUE(wait_ready("main"));
    }

    WebKitWebView* view(std::string_view label) const { return WEBKIT_WEB_VIEW(shell->web_view(label)); }

    GtkWindow* window(std::string_view label) const {
        // The toplevel is the window that holds the web view.
        return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view(label))));
    }

    std::optional<std::string> js(const std::string& body, std::string_view label = "main") {
        return run_script(view(label), body);
    }

    bool wait_ready(std::string_view label) {
        // Each round runs a script that pumps the loop itself. A failed or timed-out script is
        // nullopt, which never equals "true".
        return pump_until([&] { return js("return window.__ready === true;", label) == "true"; });
    }

    std::vector<std::string> opened;
    std::vector<GateCall> gate_calls;
    std::unique_ptr<GtkShell> shell;
};

// Each case installs a handler, and the page reports what invoke gave it as ok or error text. The
// gate is asked exactly once per call, with the window label and the local-page flag, even when it
// refuses. A refused command never reaches the handler, and the page sees an error naming the
// command. Answers reach the page with their key order kept, including one resolved later from
// another thread.
TEST_F(GtkShellTest, PageCallsReachTheHandlerThroughTheGateAndGetItsAnswer) {
    struct Case {
        const char* name;
        const char* command;
        const char* args;  // JavaScript
        std::function<bool(IpcCall)> handler;
        const char* page_sees;
        bool reaches_handler;
    };
    const std::vector<Case> cases = {
        {"answer keeps its key order", "shell", R"({lang: "pt", a: [1, {z: 1, b: 2}]})",
         [](IpcCall c) { return c.responder.resolve(R"({"version":"1.0","os":"linux","hasTray":false})"); },
         R"(ok {"version":"1.0","os":"linux","hasTray":false})", true},
        {"answer from another thread", "shell", "{}",
         [](IpcCall c) {
             // The detached thread holds its own copy of the responder, so the answer is sent
             // after the handler has returned.
             std::thread([r = c.responder] { r.resolve(R"({"z":0,"a":1})"); }).detach();
             return true;
         },
         R"(ok {"z":0,"a":1})", true},
        {"error answer", "shell", "{}", [](IpcCall c) { return c.responder.reject("Pairing is not ready."); },
         R"(error "Pairing is not ready.")", true},
        {"refused by the gate", "forbidden", "{}", [](IpcCall c) { return c.responder.resolve("1"); },
         R"(error "command \"forbidden\" is not allowed here")", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IpcCall> seen;
        shell->set_ipc_handler([&](IpcCall call) {
            seen.push_back(call);
            return c.handler(std::move(call));
        });
        gate_calls.clear();
        // The catch turns a rejection into text, so the script itself never fails.
        const auto result = js(std::string("try { const r = await window.__TOVIK_IPC__.invoke(\"") +
                               c.command + "\", " + c.args +
                               "); return 'ok ' + JSON.stringify(r); } catch (e) { return 'error ' + "
                               "JSON.stringify(e); }");
        EXPECT_EQ(result, c.page_sees);
        EXPECT_THAT(gate_calls, ElementsAre(GateCall{c.command, "main", true}));
        ASSERT_EQ(seen.size(), c.reaches_handler ? 1u : 0u);
        if (c.reaches_handler) {
            EXPECT_EQ(seen[0].window, "main");
            EXPECT_EQ(seen[0].command, c.command);
        }
    }
    // Arguments cross as JSON text with their key order.
    std::string args;
    shell->set_ipc_handler([&](IpcCall call) {
        args = call.args;
        return call.responder.resolve("null");
    });
    ASSERT_EQ(
        js(R"(await window.__TOVIK_IPC__.invoke("shell", {lang: "pt", a: [1, {z: 1, b: 2}]}); return "";)"),
        "");
    // The page wrote the object without quotes or JSON spacing. The handler gets compact JSON text
    // in the page's key order.
    EXPECT_EQ(args, R"({"lang":"pt","a":[1,{"z":1,"b":2}]})");
}

// The message must start with "{" directly followed by "id" as a whole, non-negative number that
// fits in 64 bits. Otherwise there is no call at all, so no answer is owed. Once the id is read, a
// bad command still gives a call, with no command, so an error answer can go back. The arguments
// are the raw text up to the message's last closing brace and are not checked. That is how lone
// surrogates and broken JSON pass through. When the final brace is missing, that last brace closes
// the message and leaves "{" as the arguments.
TEST(ShimCall, TheIdIsReadBeforeAnythingThatCouldFail) {
    struct Case {
        const char* name;
        std::string message;
        std::optional<std::uint64_t> id;     // nothing: no answer is owed
        std::optional<std::string> command;  // nothing: not in the shim's shape
        std::string args;
    };
    const std::vector<Case> cases = {
        {"plain call", R"({"id":7,"cmd":"shell","args":{"lang":"pt"}})", 7, "shell", R"({"lang":"pt"})"},
        {"escapes in the command", R"({"id":8,"cmd":"a\"b\\","args":{}})", 8, R"(a"b\)", "{}"},
        {"arguments the shell will refuse", R"({"id":9,"cmd":"shell","args":{"lang":"\ud800"}})", 9, "shell",
         R"({"lang":"\ud800"})"},
        {"arguments that are no JSON", R"({"id":9,"cmd":"shell","args":{"a":}})", 9, "shell", R"({"a":})"},
        {"large id", R"({"id":9007199254740991,"cmd":"x","args":{}})", 9007199254740991u, "x", "{}"},
        {"command with a lone surrogate", R"({"id":3,"cmd":"\ud800","args":{}})", 3, std::nullopt, ""},
        {"command not a string", R"({"id":3,"cmd":5,"args":{}})", 3, std::nullopt, ""},
        {"command that does not close", R"({"id":3,"cmd":"shell)", 3, std::nullopt, ""},
        {"no arguments", R"({"id":3,"cmd":"shell"})", 3, std::nullopt, ""},
        {"no closing brace", R"({"id":3,"cmd":"shell","args":1)", 3, std::nullopt, ""},
        // What the closing brace leaves is the shell's to refuse.
        {"arguments cut short", R"({"id":3,"cmd":"shell","args":{})", 3, "shell", "{"},
        {"no id", R"({"cmd":"shell","args":{}})", std::nullopt, std::nullopt, ""},
        {"id not whole", R"({"id":1.5,"cmd":"shell","args":{}})", std::nullopt, std::nullopt, ""},
        {"negative id", R"({"id":-1,"cmd":"shell","args":{}})", std::nullopt, std::nullopt, ""},
        {"id too large", R"({"id":18446744073709551616,"cmd":"shell","args":{}})", std::nullopt, std::nullopt,
         ""},
        {"blank before the id", R"({ "id":1,"cmd":"shell","args":{}})", std::nullopt, std::nullopt, ""},
        {"empty", "", std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto call = read_shim_call(c.message);
        // A call comes back exactly when an id was expected.
        ASSERT_EQ(call.has_value(), c.id.has_value());
        if (!call) continue;
        EXPECT_EQ(call->id, *c.id);
        EXPECT_EQ(call->command, c.command);
        EXPECT_EQ(call->args, c.args);
    }
}

// Every call gets exactly one answer. Arguments the shell refuses give an error starting with the
// invalid-args text, and the handler is never called. After each case, a plain call still gets its
// answer.
TEST_F(GtkShellTest, EveryPageCallGetsOneAnswerWhateverItsArguments) {
    std::vector<std::size_t> seen;  // the sizes of the arguments the handler got
    shell->set_ipc_handler([&](IpcCall call) {
        seen.push_back(call.args.size());
        return call.responder.resolve("true");
    });
    struct Case {
        const char* name;
        const char* call;  // JavaScript, with ipc and nest(depth) at hand
        const char* answer_starts;
        const char* answer_holds;
        std::size_t handler_saw;  // the argument text's size, 0: the handler saw nothing
    };
    // 10 << 20 is 10 × 1,048,576 = 10,485,760, the length of the repeated string.
    constexpr std::size_t kTenMegabytes = 10u << 20;
    // Sizes are worked out from the JSON text. nest(127) is 127 "[", a "0" and 127 "]", which is
    // 255 characters, and wrapping it as {"a":…} adds 6, giving 261 = 2·127 + 7. The outer object
    // makes that 128 levels, which is accepted, while 200 levels are refused. {"lang":""} is 11
    // characters before the x's.
    const std::vector<Case> cases = {
        {"lone surrogate", R"(ipc.invoke("shell", {lang: "\uD800"}))",
         "error invalid args for command `shell`: ", "surrogate", 0},
        {"argument nested 127 levels", R"(ipc.invoke("shell", {a: nest(127)}))", "ok true", "", 2 * 127 + 7},
        {"argument nested 200 levels", R"(ipc.invoke("shell", {a: nest(200)}))",
         "error invalid args for command `shell`: ", "nesting deeper than 128 levels", 0},
        {"arguments JSON cannot write", R"(ipc.invoke("shell", () => 1))",
         "error invalid args for command `shell`: ", "expected a JSON object", 0},
        {"command with a lone surrogate", R"(ipc.invoke("\uD800", {}))", "error invalid IPC message", "", 0},
        {"ten megabytes", R"(ipc.invoke("shell", {lang: "x".repeat(10 * 1024 * 1024)}))", "ok true", "",
         kTenMegabytes + 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        // The late promise turns a call that never gets an answer into "no answer" after 5 s. That
        // fails StartsWith instead of hanging the test.
        const auto result = js(std::string(R"(const ipc = window.__TOVIK_IPC__;
            const nest = (depth) => { let v = 0; for (let i = 0; i < depth; ++i) v = [v]; return v; };
            const late = new Promise((resolve) => setTimeout(() => resolve("no answer"), 5000));
            const call = )") + c.call +
                               R"(.then((v) => "ok " + JSON.stringify(v), (e) => "error " + String(e));
            return await Promise.race([call, late]);)");
        ASSERT_TRUE(result);
        EXPECT_THAT(*result, ::testing::StartsWith(c.answer_starts));
        EXPECT_THAT(*result, ::testing::HasSubstr(c.answer_holds));
        EXPECT_EQ(seen, c.handler_saw ? std::vector<std::size_t>{c.handler_saw} : std::vector<std::size_t>{});
        // The page goes on being answered.
        EXPECT_EQ(js(R"(return String(await window.__TOVIK_IPC__.invoke("shell", {lang: "en"}));)"), "true");
    }
}

// The page's "plugin:window|close" goes through the same close-request handler as the close
// button. The first time the handler refuses and hides the window, so the window still exists but
// is not visible, and the page gets null.
TEST_F(GtkShellTest, ThePageAsksToCloseItsWindowAsTheCloseButtonWould) {
    std::vector<std::string> asked;
    bool allow = false;
    shell->set_close_request_handler([&](const std::string& label) {
        asked.push_back(label);
        if (!allow) (void)shell->hide_window(label);  // as the tray keeps the program
        return allow;
    });
    ASSERT_TRUE(shell->show_window("main"));
    EXPECT_EQ(js(R"(return String(await window.__TOVIK_IPC__.invoke("plugin:window|close", {}));)"), "null");
    EXPECT_THAT(asked, ElementsAre("main"));
    EXPECT_TRUE(shell->window_exists("main"));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window("main"))));

    allow = true;
    // Not awaited: the page goes away with its window.
    webkit_web_view_call_async_javascript_function(
        view("main"), R"(window.__TOVIK_IPC__.invoke("plugin:window|close", {});)", -1, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(pump_until([&] { return !shell->window_exists("main"); }, 5s));
    EXPECT_THAT(asked, ElementsAre("main", "main"));
}

// Before set_default_window_icon, no icon is set. Afterwards both the existing main window and a
// window created later show it, with the same RGBA bytes.
TEST_F(GtkShellTest, EveryWindowShowsTheDefaultIconOnceItIsSet) {
    EXPECT_EQ(gtk_window_get_icon(window("main")), nullptr);
    TrayImage icon{std::vector<std::uint8_t>(32 * 32 * 4), 32, 32};
    // The i / 128 term adds the row number, since a row is 128 bytes, so two rows never hold the
    // same bytes and a shifted row would show.
    for (std::size_t i = 0; i < icon.rgba.size(); ++i)
        icon.rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 128);
    ASSERT_TRUE(shell->set_default_window_icon(icon));
    ASSERT_TRUE(shell->create_window(
        WindowOptions{.label = "page-gadget", .title = "Gadget", .url = "about:blank", .visible = false}));
    for (const char* label : {"main", "page-gadget"}) {
        SCOPED_TRACE(label);
        GdkPixbuf* shown = gtk_window_get_icon(window(label));
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(gdk_pixbuf_get_width(shown), 32);
        ASSERT_EQ(gdk_pixbuf_get_height(shown), 32);
        ASSERT_EQ(gdk_pixbuf_get_n_channels(shown), 4);
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(shown));
        const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(shown));
        const guint8* pixels = gdk_pixbuf_read_pixels(shown);
        std::vector<std::uint8_t> rgba;
        // The pixbuf's rowstride can exceed 32 × 4, so only the first 128 bytes of each row are
        // compared.
        for (std::size_t row = 0; row < 32; ++row)
            rgba.insert(rgba.end(), pixels + row * stride, pixels + row * stride + 128);
        EXPECT_EQ(rgba, icon.rgba);
    }
}

// 300 events emitted from another thread reach the listener in emit order, each as {event,
// payload} with the payload's text as sent. The "done" event, emitted last, marks that all earlier
// ones were delivered.
TEST_F(GtkShellTest, EventsFromAnotherThreadReachThePageInOrder) {
    ASSERT_EQ(js(R"(window.__got = [];
        window.__unlisten = await window.__TOVIK_IPC__.listen("job-progress", (e) => window.__got.push(e));
        await window.__TOVIK_IPC__.listen("done", () => { window.__done = true; });
        return "listening";)"),
              "listening");
    constexpr int kEvents = 300;
    std::thread sender([&] {
        for (int i = 0; i < kEvents; ++i) {
            // ASSERT in this lambda only leaves the lambda, so the test then waits for "done"
            // until the pump's deadline.
            ASSERT_TRUE(shell->emit("job-progress", R"({"n":)" + std::to_string(i) + R"(,"a":"x"})"));
        }
        ASSERT_TRUE(shell->emit("done", "null"));
    });
    ASSERT_TRUE(pump_until([&] { return js("return window.__done === true;") == "true"; }));
    sender.join();
    std::string expected = "[";
    for (int i = 0; i < kEvents; ++i) {
        if (i > 0) expected += ",";
        expected += R"({"event":"job-progress","payload":{"n":)" + std::to_string(i) + R"(,"a":"x"}})";
    }
    expected += "]";
    EXPECT_EQ(js("return JSON.stringify(window.__got);"), expected);

    // After unlisten the callback hears nothing more.
    ASSERT_EQ(js(R"(await window.__unlisten(); window.__done = false; return "off";)"), "off");
    // After unlisten, "job-progress" is no longer delivered. "done" still is and shows the emit
    // was processed, so the count must stay at 300.
    ASSERT_TRUE(shell->emit("job-progress", "1"));
    ASSERT_TRUE(shell->emit("done", "null"));
    ASSERT_TRUE(pump_until([&] { return js("return window.__done === true;") == "true"; }));
    EXPECT_EQ(js("return String(window.__got.length);"), std::to_string(kEvents));
}

TEST_F(GtkShellTest, AssetsCarryThePolicyAndUnknownPathsAreNotFound) {
    const auto result = js(R"(
        const out = [];
        for (const path of ["/nope", "/main.js?v=2", "/Main.js"]) {
            const r = await fetch(path);
            out.push([path, r.status, r.headers.get("content-security-policy"), (await r.text()).length]);
        }
        return JSON.stringify(out);)");
    // An unknown path or a different case gives 404 with a 9-byte body. A query string is ignored,
    // since "/main.js?v=2" gives the 22-byte script. Every answer carries the policy.
    EXPECT_EQ(result, std::string(R"([["/nope",404,")") + kPolicy + R"(",9],["/main.js?v=2",200,")" +
                          kPolicy + R"(",22],["/Main.js",404,")" + kPolicy + R"(",9]])");
}

// A second window loading the same app address gets no IPC object and no message handler, and the
// scheme answers it "not found". The main window's page keeps its IPC object.
TEST_F(GtkShellTest, OtherWindowsGetNeitherTheShimNorTheAssets) {
    ASSERT_TRUE(shell->create_window(
        WindowOptions{.label = "gadget-1", .title = "Gadget", .url = kMainPage, .visible = false}));
    ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(view("gadget-1")); }));
    EXPECT_EQ(js(R"(return [typeof window.__TOVIK_IPC__, typeof window.webkit?.messageHandlers?.tovik,
                            document.body.textContent].join(" ");)",
                 "gadget-1"),
              "undefined undefined not found");
    EXPECT_EQ(js("return typeof window.__TOVIK_IPC__;"), "object");  // while main has it
}

// Each case runs a script, lets the shell act, and checks the address afterwards. Web and mail
// addresses, window.open and target="_blank" links go to the opener while the page stays. A file
// address is neither followed nor handed out, and a page of the app's own is followed. When main
// has moved, it is loaded again, so the next case starts from kMainPage.
TEST_F(GtkShellTest, MainStaysOnItsOwnPagesAndSendsOutsideAddressesToTheOpener) {
    struct Case {
        const char* name;
        const char* script;
        const char* uri_after;
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases = {
        {"web address", R"(location.href = "https://example.com/x";)", kMainPage, {"https://example.com/x"}},
        {"mail address",
         R"(location.href = "mailto:help@example.com";)",
         kMainPage,
         {"mailto:help@example.com"}},
        {"new window", R"(window.open("http://example.com/pop");)", kMainPage, {"http://example.com/pop"}},
        {"link to a new window",
         R"(const a = document.createElement("a"); a.href = "https://example.com/tab"; a.target = "_blank";
            document.body.append(a); a.click();)",
         kMainPage,
         {"https://example.com/tab"}},
        {"local file", R"(location.href = "file:///etc/hostname";)", kMainPage, {}},
        {"own page", R"(location.href = "/second.html";)", "tovik-app://localhost/second.html", {}},
    };
    // Without a user's click the pop-up blocker would stop window.open before the shell sees it.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view("main")),
                                                                  TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        ASSERT_TRUE(js(std::string(c.script) + " return '';"));
        // This gives the shell time to refuse or follow the navigation before the address is read.
        pump_for(300ms);
        ASSERT_TRUE(wait_ready("main"));
        EXPECT_STREQ(webkit_web_view_get_uri(view("main")), c.uri_after);
        EXPECT_EQ(opened, c.opened);
        if (std::string_view(webkit_web_view_get_uri(view("main"))) != kMainPage) {
            webkit_web_view_load_uri(view("main"), kMainPage);
            ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(view("main")); }));
            ASSERT_TRUE(wait_ready("main"));
        }
    }
}

// The window starts at the 720×520 given in SetUp. set_size(900, 640) is honoured, while
// set_size(100, 100) ends at the 600×460 minimum.
TEST_F(GtkShellTest, ThePageSizesItsWindowWithinTheMinimum) {
    ASSERT_TRUE(shell->show_window("main"));
    int width = 0;
    int height = 0;
    auto size_is = [&](int w, int h) {
        return pump_until(
            [&] {
                gtk_window_get_size(window("main"), &width, &height);
                return width == w && height == h;
            },
            3s);
    };
    EXPECT_TRUE(size_is(720, 520)) << width << "x" << height;
    ASSERT_EQ(js(R"(const ipc = window.__TOVIK_IPC__;
        await ipc.set_min_size(600, 460); await ipc.set_size(900, 640); await ipc.center(); return "";)"),
              "");
    EXPECT_TRUE(size_is(900, 640)) << width << "x" << height;
    ASSERT_EQ(js(R"(await window.__TOVIK_IPC__.set_size(100, 100); return "";)"), "");
    EXPECT_TRUE(size_is(600, 460)) << width << "x" << height;
}

TEST_F(GtkShellTest, ClosingAWindowAsksTheCloseRequestHandler) {
    for (const bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        std::vector<std::string> asked;
        shell->set_close_request_handler([&](const std::string& label) {
            asked.push_back(label);
            return allow;
        });
        ASSERT_TRUE(shell->show_window("main"));
        // A synthetic delete event takes the same route as the window manager's close button.
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        // The window is referenced because freeing the event drops a reference to it.
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window("main")))));
        gtk_main_do_event(event);
        gdk_event_free(event);
        EXPECT_THAT(asked, ElementsAre("main"));
        EXPECT_EQ(shell->window_exists("main"), !allow);
    }
    // The allowed round destroyed main, so no windows remain.
    EXPECT_THAT(shell->window_labels(), IsEmpty());
}

// run() turns the loop in this thread. run_on_main, called from the worker, runs its closure on
// the loop and returns the result, and exit(3) makes run return 3.
TEST_F(GtkShellTest, RunServesOtherThreadsUntilExit) {
    std::thread worker([&] {
        const auto labels = shell->run_on_main([&] { return shell->window_labels(); });
        EXPECT_EQ(labels, (std::vector<std::string>{"main"}));
        shell->exit(3);
    });
    EXPECT_EQ(shell->run(), 3);
    worker.join();
}

// Under first_http_origin, the window stays on the scheme, host and port of its first address.
// Another port, https, a user name and another host name for the same server are all refused, and
// the page stays where it was. New windows are dropped even on the same origin, and nothing goes
// to the opener. The same rule applies to navigate_window. The gadget server saw only the three
// allowed loads.
TEST_F(GtkShellTest, GadgetWindowStaysOnItsHostAndPortAndOpensNothing) {
    PageServer gadget;
    PageServer other;
    const std::string home = gadget.origin() + "/";
    ASSERT_TRUE(shell->create_window(WindowOptions{.label = "page-gadget",
                                                   .title = "Gadget",
                                                   .url = home,
                                                   .visible = false,
                                                   .navigation = NavigationRule::first_http_origin}));
    ASSERT_TRUE(wait_ready("page-gadget"));
    EXPECT_EQ(shell->window_url("page-gadget"), home);
    EXPECT_EQ(
        js(R"(return [typeof window.__TOVIK_IPC__, typeof window.webkit?.messageHandlers?.tovik].join(" ");)",
           "page-gadget"),
        "undefined undefined");
    // Without a user's click the pop-up blocker would stop window.open before the shell sees it.
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(view("page-gadget")), TRUE);

    const std::string port = std::to_string(gadget.port());
    const auto page_goes = [&](std::string target) {
        // target is JavaScript source, so string targets carry their own quotes.
        return
            [this, target] { ASSERT_TRUE(js("location.href = " + target + "; return '';", "page-gadget")); };
    };
    const auto shell_goes = [&](std::string target) {
        return [this, target] { ASSERT_TRUE(shell->navigate_window("page-gadget", target)); };
    };
    struct Case {
        std::string name;
        std::function<void()> go;
        std::string url_after;
    };
    const std::vector<Case> cases = {
        {"another port", page_goes("'" + other.origin() + "/away'"), home},
        {"https on the same port", page_goes("'https://127.0.0.1:" + port + "/'"), home},
        {"a user name", page_goes("'http://me@127.0.0.1:" + port + "/me'"), home},
        {"another host", page_goes("'http://localhost:" + port + "/named'"), home},
        {"new window",
         [this, &other] {
             ASSERT_TRUE(js("window.open('" + other.origin() + "/pop'); return '';", "page-gadget"));
         },
         home},
        {"link to a new window on the same origin",
         [this] {
             ASSERT_TRUE(js(R"(const a = document.createElement("a"); a.href = "/tab"; a.target = "_blank";
                               document.body.append(a); a.click(); return "";)",
                            "page-gadget"));
         },
         home},
        {"another path", page_goes("'/inside'"), gadget.origin() + "/inside"},
        {"the shell to another port", shell_goes(other.origin() + "/shell"), gadget.origin() + "/inside"},
        {"the shell within", shell_goes(home), home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.go();
        pump_for(300ms);
        // A refused navigation leaves the address unchanged, so the wait holds at once. An allowed
        // one is waited for until it lands.
        EXPECT_TRUE(pump_until([&] { return shell->window_url("page-gadget") == c.url_after; }, 3s))
            << shell->window_url("page-gadget").value_or("no address");
        ASSERT_TRUE(wait_ready("page-gadget"));
    }
    EXPECT_THAT(gadget.paths(), ElementsAre("/", "/inside", "/"));
    EXPECT_THAT(other.paths(), IsEmpty());
    EXPECT_THAT(opened, IsEmpty());  // refused addresses are dropped, not handed out
    EXPECT_THAT(shell->window_labels(), ElementsAre("main", "page-gadget"));
    EXPECT_FALSE(shell->window_url("no-such-window"));
}

TEST_F(GtkShellTest, LaunchAtLoginWritesAndRemovesItsAutostartEntry) {
    // XDG_CONFIG_HOME points at a fresh folder, so the entry is written there and not in the
    // user's configuration. It is restored at the end.
    TempDir config;
    ASSERT_FALSE(config.path.empty());
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    const auto entry = config.path / "autostart" / "tovik-hub.desktop";
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();

    EXPECT_EQ(shell->autostart_enabled(), false);
    // Twice: the second replaces the first in place.
    for (const auto& args : {std::vector<std::string>{"--old"}, std::vector<std::string>{"--hidden"}}) {
        ASSERT_TRUE(shell->enable_autostart(args));
    }
    EXPECT_EQ(shell->autostart_enabled(), true);
    // The program path from /proc/self/exe and each argument are written in double quotes. Only
    // the last enable's arguments remain.
    EXPECT_EQ(read_text(entry), "[Desktop Entry]\nType=Application\nName=Tovik Hub\nExec=\"" + exe +
                                    "\" \"--hidden\"\nTerminal=false\n");
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(entry.parent_path())) {
        names.push_back(file.path().filename().string());
    }
    EXPECT_THAT(names, ElementsAre("tovik-hub.desktop"));  // no temporary file left behind

    for (int round = 0; round < 2; ++round) {  // off when already off is no failure
        SCOPED_TRACE(round);
        ASSERT_TRUE(shell->disable_autostart());
        EXPECT_EQ(shell->autostart_enabled(), false);
        EXPECT_FALSE(std::filesystem::exists(entry));
    }
    if (old) {
        ::setenv("XDG_CONFIG_HOME", old->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

// The picker's own dialog, once it is on screen.
GtkFileChooser* shown_picker() {
    // Each loop turn scans the toplevel windows for a visible file chooser. nullptr is returned
    // when none appears before the pump's default deadline. g_list_free frees only the list, not
    // the windows.
    GtkFileChooser* found = nullptr;
    pump_until([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            if (GTK_IS_FILE_CHOOSER(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
                found = GTK_FILE_CHOOSER(item->data);
            }
        }
        g_list_free(windows);
        return found != nullptr;
    });
    return found;
}

// Each pick_folder answers exactly once, and only after the loop has turned. Cancel and close give
// nothing, and accept after setting a folder gives that folder. Destroying the shell while the
// dialog is open also gives nothing. "shell gone" must stay last, since it leaves no shell.
TEST_F(GtkShellTest, FolderPickerAnswersOnceWithTheChosenFolderOrNothing) {
    TempDir folder;
    ASSERT_FALSE(folder.path.empty());
    struct Case {
        const char* name;
        std::function<void(GtkFileChooser*)> act;
        std::optional<std::filesystem::path> answer;
    };
    const std::vector<Case> cases = {
        {"cancelled", [](GtkFileChooser* p) { gtk_dialog_response(GTK_DIALOG(p), GTK_RESPONSE_CANCEL); },
         std::nullopt},
        {"closed", [](GtkFileChooser* p) { gtk_dialog_response(GTK_DIALOG(p), GTK_RESPONSE_DELETE_EVENT); },
         std::nullopt},
        {"chosen",
         [&](GtkFileChooser* p) {
             ASSERT_TRUE(gtk_file_chooser_set_current_folder(p, folder.path.c_str()));
             // The pause lets the chooser apply the folder before the accept response reads it.
             pump_for(300ms);
             gtk_dialog_response(GTK_DIALOG(p), GTK_RESPONSE_ACCEPT);
         },
         folder.path},
        {"shell gone", [&](GtkFileChooser*) { shell.reset(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<std::filesystem::path>> answers;
        ASSERT_TRUE(shell->pick_folder("Choose ABC", [&](std::optional<std::filesystem::path> chosen) {
            answers.push_back(std::move(chosen));
        }));
        GtkFileChooser* picker = shown_picker();
        ASSERT_NE(picker, nullptr);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(picker)), "Choose ABC");
        EXPECT_EQ(gtk_file_chooser_get_action(picker), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        EXPECT_THAT(answers, IsEmpty());  // the picker answers later, on the loop
        c.act(picker);
        pump_for(200ms);
        EXPECT_THAT(answers, ElementsAre(c.answer));
    }
}

}  // namespace
}  // namespace tovik
