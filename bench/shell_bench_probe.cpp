// Preloaded (LD_PRELOAD) into every program the shell benchmark starts, so that each one is
// measured by the same code and none carries measuring code of its own.
//
// It wraps webkit_web_view_load_uri: the first web view that loads a page gets a user script and
// a message channel "tovikBench". The script waits for the page's load event and the frame after
// it (two animation frames: the second runs once the first has been painted) and reports. When
// TOVIK_BENCH_IPC_CALLS is set it then times that many sequential invocations from the page.
//
// Lines go to stdout, prefixed "tovik-bench ":
//   load <ms since TOVIK_BENCH_T0_NS on CLOCK_MONOTONIC>: the program asks for its page
//   paint <ms since TOVIK_BENCH_T0_NS>
//   ipc <calls> <median us> <mean us> <slowest us>   (per call, over batches of 100 calls)
//   error <text>
#include <dlfcn.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr const char* kChannel = "tovikBench";

// The page side. __CALLS__ is replaced by the number of timed calls (0: paint only).
constexpr const char* kPageProbe = R"JS((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovikBench;
  if (!channel) return;
  const calls = __CALLS__;
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const loaded = new Promise((resolve) => {
    if (document.readyState === "complete") resolve();
    else addEventListener("load", () => resolve(), { once: true });
  });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const run = async () => {
    await loaded;
    await frame();
    await frame();
    channel.postMessage("paint");
    if (calls <= 0) return;
    // Past start-up work, and past the moment the driver reads the memory figure.
    await sleep(1000);
    const ipc = window.__TOVIK_IPC__ || window.__BENCH_ECHO__;
    if (!ipc) {
      channel.postMessage("error no invoke function in the page");
      return;
    }
    const args = { lang: "en" };
    for (let i = 0; i < 100; ++i) await ipc.invoke("shell", args);
    // The page clock is coarse (a millisecond in WebKit), so calls are timed in batches.
    const batch = 100;
    const batches = Math.max(1, Math.round(calls / batch));
    const means = new Float64Array(batches);
    for (let b = 0; b < batches; ++b) {
      const start = performance.now();
      for (let i = 0; i < batch; ++i) await ipc.invoke("shell", args);
      means[b] = (performance.now() - start) / batch;
    }
    const total = means.reduce((a, b) => a + b, 0);
    means.sort();
    const us = (ms) => (ms * 1000).toFixed(1);
    channel.postMessage(`ipc ${batches * batch} ${us(means[batches >> 1])} ${us(total / batches)} ${us(means[batches - 1])}`);
  };
  run().catch((e) => channel.postMessage(`error ${String(e)}`));
})();
)JS";

double now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double start_ns() {
    const char* t0 = std::getenv("TOVIK_BENCH_T0_NS");
    return t0 ? std::strtod(t0, nullptr) : 0.0;
}

void report(const std::string& line) {
    std::printf("tovik-bench %s\n", line.c_str());
    std::fflush(stdout);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    const double at = now_ns();
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    if (message == "paint") {
        char line[64];
        std::snprintf(line, sizeof line, "paint %.1f", (at - start_ns()) / 1e6);
        report(line);
    } else {
        report(message);
    }
}

void attach(WebKitWebView* view) {
    std::string script(kPageProbe);
    const char* calls = std::getenv("TOVIK_BENCH_IPC_CALLS");
    const std::string count = calls && *calls ? std::to_string(std::atoi(calls)) : "0";
    script.replace(script.find("__CALLS__"), 9, count);

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    WebKitUserScript* user =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user);
    webkit_user_script_unref(user);
    g_signal_connect(content, "script-message-received::tovikBench", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, kChannel);
}

// The programs' children (WebKit's processes, the login shell) run without the probe: it would
// load WebKit into each of them.
__attribute__((constructor)) void leave_children_alone() { unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_view_load_uri(WebKitWebView* view,
                                                                                const gchar* uri) {
    using LoadUri = void (*)(WebKitWebView*, const gchar*);
    static const auto next = reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
    static bool attached = false;
    if (!attached) {
        attached = true;
        char line[64];
        std::snprintf(line, sizeof line, "load %.1f", (now_ns() - start_ns()) / 1e6);
        report(line);
        attach(view);
    }
    next(view, uri);
}
