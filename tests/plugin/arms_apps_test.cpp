/*
 * Checks the app-management arms: each row's JSON is read by read_plugin_cmd_text and passed to
 * plugin_cmd_args with an empty marketplace URL, and the resulting words or refusal are compared
 * with the row. The helpers build long or repeated JSON inputs so that rows can sit on both sides
 * of each length limit. Install rows end in an access digest. Rows that leave the digest empty are
 * checked on every other word, and a separate test compares each digest with expect_access_digest.
 * A last test fixes the time limit, and the absence of a grace period, per command.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/checks.h"
#include "core/plugin_cmd.h"
#include "plugin/plugin_run.h"

namespace tovik {
namespace {

// Has the same shape as ArmCase, but this file runs its own loop so that install rows with an
// empty digest can skip their last word.
struct AppArmCase {
    // The raw command text, handed as is to read_plugin_cmd_text.
    std::string json;
    std::vector<std::string> args;  // the words, when the command passes
    std::string message;            // the refusal (of the reader or of the arm), else empty
};

// A JSON array of the texts name0, name1, ... (valid hosts when suffix is a domain).
std::string numbered(std::string_view prefix, int count, std::string_view suffix = "") {
    // Example: numbered("h", 2, ".example.com") gives ["h0.example.com", "h1.example.com"], and a
    // count of 0 gives []. The entries are all distinct, so only the list's length is under test.
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        // A separator goes before every entry except the first, which keeps the array valid JSON
        // for any count.
        if (i) out += ", ";
        out += '"' + std::string(prefix) + std::to_string(i) + std::string(suffix) + '"';
    }
    return out + "]";
}

// Concatenates piece count times. For example, repeated("\xC3\xA9", 2) gives four bytes but two
// characters, which is how the rows tell byte limits from character limits.
std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// {"key": "k0", "value": "v"}, ... with count distinct keys.
std::string settings(int count) {
    // Example: settings(2) gives [{"key": "k0", "value": "v"}, {"key": "k1", "value": "v"}]. The
    // keys never repeat, so the duplicate-key refusal can't mask the count limit.
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ", ";
        // Each entry has a lowercase key and a one-letter value, both of which the config arm
        // accepts, so only the count decides the row.
        out += R"({"key": "k)" + std::to_string(i) + R"(", "value": "v"})";
    }
    return out + "]";
}

// The expected words for settings(count) sent to the app weather. Example: count 2 gives apps
// config weather k0=v k1=v, in the order the pairs were sent.
std::vector<std::string> setting_words(int count) {
    std::vector<std::string> out{"apps", "config", "weather"};
    for (int i = 0; i < count; ++i) out.push_back("k" + std::to_string(i) + "=v");
    return out;
}

// The expect text goes in raw, so callers can pass "null" or a whole JSON object. Example:
// install("weather", "null") gives {"cmd": "appsInstall", "id": "weather", "expect": null}.
std::string install(std::string_view id, std::string_view expect) {
    return R"({"cmd": "appsInstall", "id": ")" + std::string(id) + R"(", "expect": )" + std::string(expect) +
           "}";
}

// Always seven words. A size of seven with "install" second is how both later tests recognise
// install rows. An empty digest marks rows whose digest only InstallDigestIsTheExpectationsDigest
// checks.
std::vector<std::string> install_words(std::string_view version, std::string_view digest) {
    return {"apps",
            "install",
            "weather",
            "--expect-version",
            std::string(version),
            "--expect-access",
            std::string(digest)};
}

// Thirteen distinct system names, one of each. The row sending them passes, so thirteen entries is
// within the limit.
const std::string kAllSystem =
    R"(["cpu", "memory", "battery", "network", "gpu", "processes", "containers", "tcpProbe", "disk",
        "temperature", "nowPlaying", "notifications", "calendar"])";
// The thirteen names plus a second "cpu", fourteen entries. This is refused even though a repeated
// "memory" passes in a shorter list, so the length counts entries before repeats are set aside.
const std::string kSystemPlusOne =
    R"(["cpu", "memory", "battery", "network", "gpu", "processes", "containers", "tcpProbe", "disk",
        "temperature", "nowPlaying", "notifications", "calendar", "cpu"])";

// SHA-256 of the canonical access texts, worked out outside the program:
// "hosts=;sessions=0;alerts=0"
constexpr std::string_view kDigestBare = "6d409d886492d0d100dd53d764b9d1cc5bea31acc9d8f0ade61497994eab6219";
// "hosts=;sessions=1;alerts=0;plans=1;system=cpu,memory;probeFromSettings=server"
constexpr std::string_view kDigestPlans = "f8b8399fba2481a8bca6c21005b0cd869e48a4db713c3845f18f7749566848a6";
// "hosts=api.example.org,b.example.com;sessions=1;alerts=0;plans=1;system=cpu,memory;
//  probeFromSettings=server"
constexpr std::string_view kDigestHosts = "cc99125ca396bf2325fea7ae71a7580cb3c8391169e7dc5d27a8a7449336fe99";
// "hosts=*.example.com,a.example.com;sessions=0;alerts=1;networkFromSettings=apiHost,feed_url"
constexpr std::string_view kDigestNetwork =
    "c3640255e9906d78bbe29cae0678ba90cb4ab8e8bc254b91e4440d16db935548";

// Exactly 48 bytes, ending in a digit: the longest id the rows accept. k49 is one byte longer and
// refused.
const std::string k48 = std::string(47, 'a') + "9";
const std::string k49 = std::string(48, 'a') + "9";
// Sixty two-byte UTF-8 characters. The search row with it passes at 120 bytes, and one added "e"
// (61 characters) is refused, so the search limit counts characters rather than bytes.
const std::string kAccented60 = repeated("\xC3\xA9", 60);  // 60 characters, 120 bytes
// 511 ASCII bytes plus one two-byte character: 512 characters in 513 bytes. It passes as a
// command, and one more "x" (513 characters) is refused.
const std::string kCommand512 = repeated("x", 511) + "\xC3\xA9";

// Less obvious cases. Search trims outer whitespace, including U+3000 and U+00A0, but keeps an
// inner double space, and refuses a tab, U+0085 or a leading "-". The query is checked before the
// category, and the category before the page, which may be 1 to 50. appsDwell fills a missing id
// with "sessions" and missing seconds with "default". Pin window hours become two digits, 9 and 17
// giving "09-17", and afterMin is ignored outside "after". appsConfig takes 1 to 12 distinct keys
// and checks the pairs in order. appsAdd keeps the trimmed command as one word and refuses the
// folders "tmp" and " /srv".
const AppArmCase kAppCases[] = {
    // ---- appsInstall ----
    {R"({"cmd": "appsInstall", "id": "weather"})", {"apps", "install", "weather"}, ""},
    {install("weather", "null"), {"apps", "install", "weather"}, ""},
    {R"({"cmd": "appsInstall", "id": "Weather"})", {}, "Unknown app."},
    // The id comes before anything in the expectation.
    {install("-weather", R"({"version": "x", "hosts": ["BAD"]})"), {}, "Unknown app."},
    {install("weather", R"({"version": "1"})"), install_words("1", kDigestBare), ""},
    {install("weather",
             R"({"version": "2.10.0", "sessions": true, "plans": true, "system": ["memory", "cpu", "memory"],
                 "probeFromSettings": ["server"]})"),
     install_words("2.10.0", kDigestPlans), ""},
    // Order and repetition of hosts leave the digest alone; the version never enters it.
    {install("weather",
             R"({"version": "1.2.3", "hosts": ["b.example.com", "api.example.org", "b.example.com"],
                 "sessions": true, "plans": true, "system": ["cpu", "memory"], "probeFromSettings": ["server"]})"),
     install_words("1.2.3", kDigestHosts), ""},
    {install("weather",
             R"({"version": "0001.2", "hosts": ["api.example.org", "b.example.com"], "sessions": true,
                 "plans": true, "system": ["memory", "cpu"], "probeFromSettings": ["server", "server"]})"),
     install_words("0001.2", kDigestHosts), ""},
    {install("weather",
             R"({"version": "3", "hosts": ["a.example.com", "*.example.com"], "alerts": true,
                 "networkFromSettings": ["feed_url", "apiHost"]})"),
     install_words("3", kDigestNetwork), ""},
    // The version comes before every list, whatever is wrong with them.
    {install("weather", R"({"version": "1.2.3.4"})"), {}, "Unknown app version."},
    {install("weather", R"({"version": "1..2"})"), {}, "Unknown app version."},
    {install("weather", R"({"version": "v1", "hosts": ["BAD host"]})"), {}, "Unknown app version."},
    {install("weather", R"({"version": "", "hosts": )" + numbered("h", 17, ".example.com") + "}"),
     {},
     "Unknown app version."},
    {install("weather", R"({"version": "1.0", "system": ["CPU"], "probeFromSettings": ["-x"]})"),
     {},
     "Unknown app access."},
    // A list past its length fails even when every entry is good: the length is checked by itself.
    {install("weather", R"({"version": "1", "hosts": )" + numbered("h", 16, ".example.com") + "}"),
     install_words("1", ""), ""},
    {install("weather", R"({"version": "1", "hosts": )" + numbered("h", 17, ".example.com") + "}"),
     {},
     "Unknown app access."},
    {install("weather", R"({"version": "1", "system": )" + kAllSystem + "}"), install_words("1", ""), ""},
    {install("weather", R"({"version": "1", "system": )" + kSystemPlusOne + "}"), {}, "Unknown app access."},
    {install("weather", R"({"version": "1", "networkFromSettings": )" + numbered("net", 16) + "}"),
     install_words("1", ""), ""},
    {install("weather", R"({"version": "1", "networkFromSettings": )" + numbered("net", 17) + "}"),
     {},
     "Unknown app access."},
    {install("weather", R"({"version": "1", "probeFromSettings": )" + numbered("probe", 8) + "}"),
     install_words("1", ""), ""},
    {install("weather", R"({"version": "1", "probeFromSettings": )" + numbered("probe", 9) + "}"),
     {},
     "Unknown app access."},
    // Bad entries of each list.
    {install("weather", R"({"version": "1", "hosts": ["Api.example.com"]})"), {}, "Unknown app access."},
    {install("weather", R"({"version": "1", "hosts": ["*.a.example.com"]})"), {}, "Unknown app access."},
    {install("weather", R"({"version": "1", "system": ["cpu", "CPU"]})"), {}, "Unknown app access."},
    {install("weather", R"({"version": "1", "networkFromSettings": ["1host"]})"), {}, "Unknown app access."},
    {install("weather", R"({"version": "1", "probeFromSettings": [""]})"), {}, "Unknown app access."},
    {install("weather", R"({"hosts": []})"), {}, "missing field `version`"},

    // ---- appsList, appsUnpin, appsStart ----
    {R"({"cmd": "appsList", "id": "x"})", {"apps", "list", "--json"}, ""},
    {R"({"cmd": "appsUnpin"})", {"apps", "unpin"}, ""},
    {R"({"cmd": "appsStart"})", {"apps", "start"}, ""},

    // ---- appsSearch ----
    {R"({"cmd": "appsSearch"})", {"apps", "search", "--json"}, ""},
    {R"({"cmd": "appsSearch", "q": "   "})", {"apps", "search", "--json"}, ""},
    {R"({"cmd": "appsSearch", "q": "  news  "})", {"apps", "search", "news", "--json"}, ""},
    {R"({"cmd": "appsSearch", "q": "\u3000 bus  times\u00a0"})",
     {"apps", "search", "bus  times", "--json"},
     ""},
    {R"({"cmd": "appsSearch", "q": ")" + kAccented60 + R"("})",
     {"apps", "search", kAccented60, "--json"},
     ""},
    {R"({"cmd": "appsSearch", "q": ")" + kAccented60 + R"(e"})", {}, "Search with up to 60 characters."},
    {R"({"cmd": "appsSearch", "q": "  -news"})", {}, "Search with up to 60 characters."},
    {R"({"cmd": "appsSearch", "q": "a\tb"})", {}, "Search with up to 60 characters."},
    {R"({"cmd": "appsSearch", "q": "a\u0085b"})", {}, "Search with up to 60 characters."},
    {R"({"cmd": "appsSearch", "q": null})", {}, "invalid type: null, expected a string"},
    {R"({"cmd": "appsSearch", "q": "-x", "category": "Computer", "page": 0})",
     {},
     "Search with up to 60 characters."},
    {R"({"cmd": "appsSearch", "category": "Computer", "page": 0})", {}, "Unknown category."},
    {R"({"cmd": "appsSearch", "category": "news-dev", "page": 0})", {}, "Unknown page."},
    {R"({"cmd": "appsSearch", "page": 51})", {}, "Unknown page."},
    {R"({"cmd": "appsSearch", "q": "bus", "category": "news-dev", "page": 1})",
     {"apps", "search", "bus", "--category", "news-dev", "--page", "1", "--json"},
     ""},
    {R"({"cmd": "appsSearch", "category": null, "page": 50})",
     {"apps", "search", "--page", "50", "--json"},
     ""},
    {R"({"cmd": "appsSearch", "category": "delights"})",
     {"apps", "search", "--category", "delights", "--json"},
     ""},

    // ---- one app by id ----
    {R"({"cmd": "appsEnable", "id": "my-app"})", {"apps", "enable", "my-app"}, ""},
    {R"({"cmd": "appsEnable", "id": "My-App"})", {}, "Unknown app."},
    {R"({"cmd": "appsEnable", "id": "-app"})", {}, "Unknown app."},
    {R"({"cmd": "appsEnable", "id": ""})", {}, "Unknown app."},
    {R"({"cmd": "appsEnable", "id": "my_app"})", {}, "Unknown app."},
    {R"({"cmd": "appsEnable", "id": ")" + k48 + R"("})", {"apps", "enable", k48}, ""},
    {R"({"cmd": "appsEnable", "id": ")" + k49 + R"("})", {}, "Unknown app."},
    {R"({"cmd": "appsDisable", "id": "clock"})", {"apps", "disable", "clock"}, ""},
    {R"({"cmd": "appsDisable", "id": "--all"})", {}, "Unknown app."},
    {R"({"cmd": "appsShow", "id": "clock"})", {"apps", "show", "clock"}, ""},
    {R"({"cmd": "appsShow", "id": "a b"})", {}, "Unknown app."},
    {R"({"cmd": "appsPeek", "id": "clock"})", {"apps", "peek", "clock"}, ""},
    {R"({"cmd": "appsPeek", "id": "cl0ck."})", {}, "Unknown app."},
    {R"({"cmd": "appsRemove", "id": "2048"})", {"apps", "remove", "2048"}, ""},
    {R"({"cmd": "appsRemove", "id": "-"})", {}, "Unknown app."},
    {R"({"cmd": "appsLogs", "id": "clock"})", {"apps", "logs", "clock"}, ""},
    {R"({"cmd": "appsLogs", "id": "CLOCK"})", {}, "Unknown app."},
    {R"({"cmd": "appsScreen", "id": "clock", "on": true})", {"apps", "screen", "clock", "on"}, ""},
    {R"({"cmd": "appsScreen", "id": "clock", "on": false})", {"apps", "screen", "clock", "off"}, ""},
    {R"({"cmd": "appsScreen", "id": "Clock", "on": true})", {}, "Unknown app."},
    {R"({"cmd": "appsScreen", "id": "clock", "on": 1})", {}, "invalid type: integer `1`, expected a boolean"},

    // ---- appsDwell ----
    {R"({"cmd": "appsDwell"})", {"apps", "dwell", "sessions", "default"}, ""},
    {R"({"cmd": "appsDwell", "id": null, "seconds": null})", {"apps", "dwell", "sessions", "default"}, ""},
    {R"({"cmd": "appsDwell", "id": "clock", "seconds": 5})", {"apps", "dwell", "clock", "5"}, ""},
    {R"({"cmd": "appsDwell", "seconds": 120})", {"apps", "dwell", "sessions", "120"}, ""},
    {R"({"cmd": "appsDwell", "id": "clock"})", {"apps", "dwell", "clock", "default"}, ""},
    {R"({"cmd": "appsDwell", "seconds": 4})", {}, "Choose 5 to 120 seconds."},
    {R"({"cmd": "appsDwell", "id": "clock", "seconds": 121})", {}, "Choose 5 to 120 seconds."},
    {R"({"cmd": "appsDwell", "id": "sessions", "seconds": 121})", {}, "Choose 5 to 120 seconds."},
    {R"({"cmd": "appsDwell", "id": "Clock", "seconds": 4})", {}, "Unknown app."},

    // ---- appsOrder ----
    {R"({"cmd": "appsOrder", "id": "pet", "position": 64})", {"apps", "order", "pet", "64"}, ""},
    {R"({"cmd": "appsOrder", "id": "sessions", "position": 1})", {"apps", "order", "sessions", "1"}, ""},
    {R"({"cmd": "appsOrder", "id": "clock", "position": 7})", {"apps", "order", "clock", "7"}, ""},
    {R"({"cmd": "appsOrder", "id": "clock", "position": 0})", {}, "Choose a position from 1 to 64."},
    {R"({"cmd": "appsOrder", "id": "pet", "position": 65})", {}, "Choose a position from 1 to 64."},
    {R"({"cmd": "appsOrder", "id": "Pet", "position": 65})", {}, "Unknown app."},
    {R"({"cmd": "appsOrder", "id": "clock", "position": -1})",
     {},
     "invalid value: integer `-1`, expected u32"},

    // ---- appsSessionsBetween: under the word "order" ----
    {R"({"cmd": "appsSessionsBetween", "on": true})", {"apps", "order", "--sessions-between", "on"}, ""},
    {R"({"cmd": "appsSessionsBetween", "on": false})", {"apps", "order", "--sessions-between", "off"}, ""},

    // ---- appsWhen: "--idle-after" whatever the choice ----
    {R"({"cmd": "appsWhen", "when": "manual", "idleAfter": 600})",
     {"apps", "when", "manual", "--idle-after", "600"},
     ""},
    {R"({"cmd": "appsWhen", "when": "rotation", "idleAfter": 10})",
     {"apps", "when", "rotation", "--idle-after", "10"},
     ""},
    {R"({"cmd": "appsWhen", "when": "request", "idleAfter": 3600})",
     {"apps", "when", "request", "--idle-after", "3600"},
     ""},
    {R"({"cmd": "appsWhen", "when": "Idle", "idleAfter": 9})",
     {},
     "Choose rotation, idle, request or manual."},
    {R"({"cmd": "appsWhen", "when": "idle", "idleAfter": 9})", {}, "Choose 10 to 3600 seconds."},
    {R"({"cmd": "appsWhen", "when": "idle", "idleAfter": 3601})", {}, "Choose 10 to 3600 seconds."},

    // ---- appsPin ----
    {R"({"cmd": "appsPin", "id": "clock", "when": "always"})", {"apps", "pin", "clock", "always"}, ""},
    {R"({"cmd": "appsPin", "id": "clock", "when": "idle", "afterMin": 30})",
     {"apps", "pin", "clock", "idle"},
     ""},
    {R"({"cmd": "appsPin", "id": "clock", "when": "after", "afterMin": 1, "from": 99})",
     {"apps", "pin", "clock", "after", "1"},
     ""},
    {R"({"cmd": "appsPin", "id": "clock", "when": "after", "afterMin": 240})",
     {"apps", "pin", "clock", "after", "240"},
     ""},
    {R"({"cmd": "appsPin", "id": "clock", "when": "after"})", {}, "Choose 1 to 240 minutes."},
    {R"({"cmd": "appsPin", "id": "clock", "when": "after", "afterMin": 0})", {}, "Choose 1 to 240 minutes."},
    {R"({"cmd": "appsPin", "id": "clock", "when": "after", "afterMin": 241})",
     {},
     "Choose 1 to 240 minutes."},
    {R"({"cmd": "appsPin", "id": "clock", "when": "window", "from": 9, "to": 17, "afterMin": 999})",
     {"apps", "pin", "clock", "window", "09-17"},
     ""},
    {R"({"cmd": "appsPin", "id": "clock", "when": "window", "from": 22, "to": 7})",
     {"apps", "pin", "clock", "window", "22-07"},
     ""},
    {R"({"cmd": "appsPin", "id": "clock", "when": "window", "from": 0, "to": 23})",
     {"apps", "pin", "clock", "window", "00-23"},
     ""},
    {R"({"cmd": "appsPin", "id": "clock", "when": "window", "from": 8, "to": 8})",
     {},
     "Choose two different hours from 0 to 23."},
    {R"({"cmd": "appsPin", "id": "clock", "when": "window", "from": 8, "to": 24})",
     {},
     "Choose two different hours from 0 to 23."},
    {R"({"cmd": "appsPin", "id": "clock", "when": "window", "from": 8})",
     {},
     "Choose two different hours from 0 to 23."},
    {R"({"cmd": "appsPin", "id": "clock", "when": "never"})", {}, "Choose always, idle, after or window."},
    {R"({"cmd": "appsPin", "id": "clock", "when": "Always"})", {}, "Choose always, idle, after or window."},
    {R"({"cmd": "appsPin", "id": "-clock", "when": "never"})", {}, "Unknown app."},

    // ---- appsConfig ----
    {R"({"cmd": "appsConfig", "id": "weather", "values": [{"key": "city", "value": "Porto"},
                                                         {"key": "units", "value": ""}]})",
     {"apps", "config", "weather", "city=Porto", "units="},
     ""},
    {R"({"cmd": "appsConfig", "id": "Weather", "values": []})", {}, "Unknown app."},
    {R"({"cmd": "appsConfig", "id": "weather", "values": []})", {}, "Nothing to save."},
    {R"({"cmd": "appsConfig", "id": "weather", "values": )" + settings(12) + "}", setting_words(12), ""},
    {R"({"cmd": "appsConfig", "id": "weather", "values": )" + settings(13) + "}", {}, "Nothing to save."},
    {R"({"cmd": "appsConfig", "id": "weather", "values": [{"key": "city", "value": "a"},
                                                         {"key": "city", "value": "b"}]})",
     {},
     "Unknown setting."},
    {R"({"cmd": "appsConfig", "id": "weather", "values": [{"key": "City", "value": "a"}]})",
     {},
     "Unknown setting."},
    {R"({"cmd": "appsConfig", "id": "weather", "values": [{"key": "", "value": "a"}]})",
     {},
     "Unknown setting."},
    {R"({"cmd": "appsConfig", "id": "weather", "values": [{"key": "note", "value": ")" + repeated("x", 512) +
         R"("}]})",
     {"apps", "config", "weather", "note=" + repeated("x", 512)},
     ""},
    {R"({"cmd": "appsConfig", "id": "weather", "values": [{"key": "note", "value": ")" + repeated("x", 513) +
         R"("}]})",
     {},
     "Use at most 512 characters, on one line."},
    // An earlier value fails before a later key.
    {R"({"cmd": "appsConfig", "id": "weather", "values": [{"key": "note", "value": "a\nb"},
                                                         {"key": "Bad", "value": "x"}]})",
     {},
     "Use at most 512 characters, on one line."},
    {R"({"cmd": "appsConfig", "id": "weather", "values": [{"key": "note"}]})", {}, "missing field `value`"},

    // ---- appsConnect, appsDisconnect ----
    {R"({"cmd": "appsConnect", "id": "calendar", "provider": "google"})",
     {"apps", "connect", "calendar", "google"},
     ""},
    {R"({"cmd": "appsConnect", "id": "calendar", "provider": "Google"})", {}, "Unknown account."},
    {R"({"cmd": "appsConnect", "id": "Calendar", "provider": "Google"})", {}, "Unknown app."},
    {R"({"cmd": "appsDisconnect", "id": "calendar", "provider": "microsoft"})",
     {"apps", "disconnect", "calendar", "microsoft"},
     ""},
    {R"({"cmd": "appsDisconnect", "id": "calendar", "provider": "microsoft "})", {}, "Unknown account."},

    // ---- appsAdd: the command line stays one word ----
    {R"({"cmd": "appsAdd", "command": "  npm start  ", "cwd": "/home/ana/app"})",
     {"apps", "add", "npm start", "--cwd", "/home/ana/app"},
     ""},
    {R"({"cmd": "appsAdd", "command": "node server.js --port 8080", "cwd": "C:\\Users\\ana"})",
     {"apps", "add", "node server.js --port 8080", "--cwd", "C:\\Users\\ana"},
     ""},
    {R"({"cmd": "appsAdd", "command": ")" + kCommand512 + R"(", "cwd": "/srv"})",
     {"apps", "add", kCommand512, "--cwd", "/srv"},
     ""},
    {R"({"cmd": "appsAdd", "command": ")" + kCommand512 + R"(x", "cwd": "/srv"})",
     {},
     "Write the command that starts your program."},
    {R"({"cmd": "appsAdd", "command": "   ", "cwd": "/srv"})",
     {},
     "Write the command that starts your program."},
    {R"({"cmd": "appsAdd", "command": " -rf", "cwd": "/srv"})",
     {},
     "Write the command that starts your program."},
    {R"({"cmd": "appsAdd", "command": "a\nb", "cwd": "/srv"})",
     {},
     "Write the command that starts your program."},
    {R"({"cmd": "appsAdd", "command": "", "cwd": "tmp"})", {}, "Write the command that starts your program."},
    {R"({"cmd": "appsAdd", "command": "make run", "cwd": "tmp"})", {}, "Choose a folder."},
    {R"({"cmd": "appsAdd", "command": "make run", "cwd": " /srv"})", {}, "Choose a folder."},
    {R"({"cmd": "appsAdd", "command": "make run", "cwd": "/srv\u0000x"})", {}, "Choose a folder."},
};

// Mirrors expect_words_or_message, except that for rows with an empty digest the last word is left
// out of the comparison.
TEST(AppsArms, ArgumentsOrMessage) {
    // Every row runs even after a failure, since the loop uses only EXPECT.
    for (const AppArmCase& c : kAppCases) {
        // Names the failing row by its JSON, as the loop gives no other index.
        SCOPED_TRACE(c.json);
        // Reads the JSON; a malformed or mistyped field yields the reader's message as the error.
        const auto cmd = read_plugin_cmd_text(c.json);
        // A reader failure is turned into an unexpected of the same message, so reader refusals
        // such as "missing field `version`" are compared exactly like arm refusals.
        const auto args = cmd ? plugin_cmd_args(*cmd, "") : std::unexpected(cmd.error());
        // An empty message marks a row that must pass.
        if (c.message.empty()) {
            // The streamed args.error() is evaluated only when the expectation fails, which is
            // exactly when args holds an error.
            EXPECT_TRUE(args.has_value()) << args.error();
            // The failure is already recorded, and there are no words to compare.
            if (!args) continue;
            // A row whose digest is left empty states only the words before it; the digest test
            // below checks the last word.
            if (c.args.size() == 7 && c.args[6].empty() && args->size() == 7) {
                // Example: install_words("1", "") expects apps install weather --expect-version 1
                // --expect-access followed by an unchecked seventh word, so only the first six are
                // compared. If the actual size isn't seven, the full comparison below runs and
                // shows the mismatch.
                EXPECT_EQ(std::vector<std::string>(args->begin(), args->end() - 1),
                          std::vector<std::string>(c.args.begin(), c.args.end() - 1));
            } else {
                // Compares every word in order, so an extra, missing or reordered flag fails the
                // row.
                EXPECT_EQ(*args, c.args);
            }
        } else {
            // *args is streamed only when this expectation fails, that is, when args does hold
            // words, so the unexpected words are printed safely.
            EXPECT_FALSE(args.has_value()) << ::testing::PrintToString(*args);
            // Compared only on refusal, because error() on a value would be invalid.
            if (!args) {
                // The text must match exactly, punctuation included.
                EXPECT_EQ(args.error(), c.message);
            }
        }
    }
}

// The digest handed on is the one expect_access_digest gives the record the command carries.
TEST(AppsArms, InstallDigestIsTheExpectationsDigest) {
    // Only rows built by install_words pass this filter: refused rows have no words, and every
    // other passing row differs in size or second word.
    for (const AppArmCase& c : kAppCases) {
        if (c.args.size() != 7 || c.args[1] != "install") continue;
        // Names the install row under check when a later assertion fails.
        SCOPED_TRACE(c.json);
        // Each selected row was a passing row in the test above, so reading it should succeed.
        const auto cmd = read_plugin_cmd_text(c.json);
        // ASSERT ends the test at the first bad row, since the steps below dereference the
        // command.
        ASSERT_TRUE(cmd.has_value()) << cmd.error();
        // Gives the parsed expectation record carried under "expect", or null. Every filtered row
        // was built with an expectation object, so null means it was lost.
        const InstallExpect* expect = cmd->expect("expect");
        ASSERT_NE(expect, nullptr);
        // Runs the arm again on the same command to take its seventh word.
        const auto args = plugin_cmd_args(*cmd, "");
        // Stops before indexing word six if the arm refused the row.
        ASSERT_TRUE(args.has_value()) << args.error();
        // The arm's seventh word must be the value expect_access_digest computes for the record
        // the command carries. This covers the rows whose digest the table left empty.
        EXPECT_EQ((*args)[6], expect_access_digest(*expect));
        // 64 characters is a SHA-256 digest in hex, so an empty or shortened digest fails here
        // even on rows that left it blank.
        EXPECT_EQ((*args)[6].size(), 64U);
    }
}

// Limits are taken from commands read from JSON. Install and enable get 180 seconds, the others
// shown get 30, and none gets a grace period.
TEST(AppsArms, TimeLimits) {
    // An unnamed local struct keeps each JSON text next to its expected limit.
    const struct {
        const char* json;
        std::uint32_t limit;
    } limits[] = {
        {R"({"cmd": "appsInstall", "id": "clock"})", 180},
        {R"({"cmd": "appsEnable", "id": "clock"})", 180},
        {R"({"cmd": "appsDisable", "id": "clock"})", 30},
        {R"({"cmd": "appsSearch"})", 30},
        {R"({"cmd": "appsConfig", "id": "clock", "values": []})", 30},
        {R"({"cmd": "appsAdd", "command": "x", "cwd": "/"})", 30},
    };
    // Each case runs even after another fails, since only the inner ASSERTs stop the test.
    for (const auto& l : limits) {
        SCOPED_TRACE(l.json);
        // The appsConfig case with empty values reads fine and is refused only by the arm, so
        // limits are looked up for a command that plugin_cmd_args would reject.
        const auto cmd = read_plugin_cmd_text(l.json);
        // Stops the test before using a command that failed to read.
        ASSERT_TRUE(cmd.has_value()) << cmd.error();
        // Compared with the unsigned limit from the case table, so no sign conversion is involved.
        EXPECT_EQ(plugin_cmd_limit_secs(*cmd), l.limit);
        // Each command here has no grace value at all, so the optional must be empty rather than
        // zero.
        EXPECT_FALSE(plugin_cmd_grace_secs(*cmd).has_value());
    }
}

}  // namespace
}  // namespace tovik
