// The GTK shell with real WebKit web views on a virtual display: the page is served from a
// test asset table and driven with scripts, the GTK loop pumped with a deadline.
#include "platform/gtk/gtk_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tovik {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kMainPage = "tovik-app://localhost/index.html";
constexpr const char* kPolicy = "default-src 'self'; script-src 'self'";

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

// Runs the GTK loop until done() holds or the timeout passes; returns done().
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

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
    auto* state = new std::shared_ptr<ScriptResult>(std::make_shared<ScriptResult>());
    std::shared_ptr<ScriptResult> result = *state;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* owned = static_cast<std::shared_ptr<ScriptResult>*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (value) {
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
    if (!pump_until([&] { return result->done; })) return std::nullopt;
    if (!result->value) ADD_FAILURE() << "script failed: " << result->error;
    return result->value;
}

struct GateCall {
    std::string command;
    std::string window;
    bool local_page = false;

    friend bool operator==(const GateCall&, const GateCall&) = default;
};

class GtkShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        GtkShellOptions options;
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
        return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view(label))));
    }

    std::optional<std::string> js(const std::string& body, std::string_view label = "main") {
        return run_script(view(label), body);
    }

    bool wait_ready(std::string_view label) {
        return pump_until([&] { return js("return window.__ready === true;", label) == "true"; });
    }

    std::vector<std::string> opened;
    std::vector<GateCall> gate_calls;
    std::unique_ptr<GtkShell> shell;
};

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
    EXPECT_EQ(args, R"({"lang":"pt","a":[1,{"z":1,"b":2}]})");
}

TEST_F(GtkShellTest, EventsFromAnotherThreadReachThePageInOrder) {
    ASSERT_EQ(js(R"(window.__got = [];
        window.__unlisten = await window.__TOVIK_IPC__.listen("job-progress", (e) => window.__got.push(e));
        await window.__TOVIK_IPC__.listen("done", () => { window.__done = true; });
        return "listening";)"),
              "listening");
    constexpr int kEvents = 300;
    std::thread sender([&] {
        for (int i = 0; i < kEvents; ++i) {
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
    EXPECT_EQ(result, std::string(R"([["/nope",404,")") + kPolicy + R"(",9],["/main.js?v=2",200,")" +
                          kPolicy + R"(",22],["/Main.js",404,")" + kPolicy + R"(",9]])");
}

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
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window("main")))));
        gtk_main_do_event(event);
        gdk_event_free(event);
        EXPECT_THAT(asked, ElementsAre("main"));
        EXPECT_EQ(shell->window_exists("main"), !allow);
    }
    EXPECT_THAT(shell->window_labels(), IsEmpty());
}

TEST_F(GtkShellTest, RunServesOtherThreadsUntilExit) {
    std::thread worker([&] {
        const auto labels = shell->run_on_main([&] { return shell->window_labels(); });
        EXPECT_EQ(labels, (std::vector<std::string>{"main"}));
        shell->exit(3);
    });
    EXPECT_EQ(shell->run(), 3);
    worker.join();
}

}  // namespace
}  // namespace tovik
