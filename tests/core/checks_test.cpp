/*
 * Table-driven tests pin down the text checks of core/checks.h. Each check_cases row pairs a check
 * with an input and its expected verdict, and one test runs every row. Further tests cover the
 * id-character finder, the gadget-id message and control-character detection. They also cover
 * access host and system word lists, small converters, the order of app_setting_args failures, the
 * access digest of an install record, and the words app_install_expect_args builds from it.
 * Setting, numbered_settings and Expect only build inputs, and no state is shared between tests.
 */
#include "core/checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/plugin_cmd.h"

namespace tovik {
namespace {

using Check = std::function<bool(std::string_view)>;

// One row of the table: the check's name for the failure message, the function under test, the
// input, and whether that input must pass.
struct CheckCase {
    const char* check;
    Check fn;
    std::string text;
    bool accepted;
};

// Builds the length-boundary inputs; for example, repeat('g', 64) is the longest gadget id the
// table accepts and repeat('g', 65) the shortest refused.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Every text check with its boundaries: lengths one inside and one outside, the first byte, and
// the character classes.
std::vector<CheckCase> check_cases() {
    // Each function is wrapped in the same std::function type so rows of different checks fit in
    // one vector; the short names only keep the rows readable.
    const Check gadget = is_gadget_id, pairing = is_pairing_code, task = is_task_id, session = is_session_id,
                tool = is_ai_tool_id, alert = is_alert_type, slug = is_slug_name, setting = is_setting_name,
                path = is_absolute_path_text, url = is_server_url, clock = is_clock_time, date = is_day_date,
                version = is_app_version, host = is_host_name;
    // A 63-byte label is the longest accepted host label. Three of them plus a 61- or 62-byte last
    // label straddle the host length limit in the last two rows.
    const std::string label63 = repeat('a', 63);
    return {
        {"gadget", gadget, "tovik-A1_b", true},
        {"gadget", gadget, repeat('g', 64), true},
        {"gadget", gadget, repeat('g', 65), false},
        {"gadget", gadget, "", false},
        {"gadget", gadget, "-rf", false},  // would read as an option
        {"gadget", gadget, "_x", true},
        {"gadget", gadget, "a.b", false},
        {"gadget", gadget, "caf\xc3\xa9", false},

        {"pairing", pairing, "0042", true},
        {"pairing", pairing, "123", false},
        {"pairing", pairing, "12345", false},
        {"pairing", pairing, "12a4", false},
        {"pairing", pairing, "\xd9\xa1\xd9\xa2", false},  // Arabic-Indic digits are no digits

        {"task", task, "tAb12345", true},
        {"task", task, "t1234567", true},
        {"task", task, "T1234567", false},
        {"task", task, "t123456", false},
        {"task", task, "t12345678", false},
        {"task", task, "t123-567", false},

        {"session", session, "s", true},
        {"session", session, "_a-B9", true},
        {"session", session, repeat('s', 64), true},
        {"session", session, repeat('s', 65), false},
        {"session", session, "", false},
        {"session", session, "-s", false},
        {"session", session, "a b", false},

        {"tool", tool, "ab", true},
        {"tool", tool, "gemini-cli2", true},
        {"tool", tool, repeat('c', 24), true},
        {"tool", tool, repeat('c', 25), false},
        {"tool", tool, "a", false},
        {"tool", tool, "2ab", false},
        {"tool", tool, "-ab", false},
        {"tool", tool, "Codex", false},
        {"tool", tool, "co_dex", false},
        {"tool", tool, "status", false},
        {"tool", tool, "statuses", true},

        {"alert", alert, "x", true},
        {"alert", alert, "9-build", true},
        {"alert", alert, repeat('a', 16), true},
        {"alert", alert, repeat('a', 17), false},
        {"alert", alert, "", false},
        {"alert", alert, "-x", false},
        {"alert", alert, "Build", false},
        {"alert", alert, "a_b", false},
        {"alert", alert, "on", false},
        {"alert", alert, "off", false},
        {"alert", alert, "test", false},
        {"alert", alert, "later", false},
        {"alert", alert, "history", false},
        {"alert", alert, "tests", true},

        {"slug", slug, "a", true},
        {"slug", slug, "city_2", true},
        {"slug", slug, repeat('s', 32), true},
        {"slug", slug, repeat('s', 33), false},
        {"slug", slug, "", false},
        {"slug", slug, "_city", false},
        {"slug", slug, "2city", false},
        {"slug", slug, "City", false},
        {"slug", slug, "ci-ty", false},

        {"setting", setting, "serverUrl_2", true},
        {"setting", setting, repeat('s', 32), true},
        {"setting", setting, repeat('s', 33), false},
        {"setting", setting, "", false},
        {"setting", setting, "Server", false},
        {"setting", setting, "_server", false},
        {"setting", setting, "server-url", false},

        {"path", path, "/tmp", true},
        {"path", path, "/", true},
        {"path", path, "C:/Users", true},
        {"path", path, "c:\\Users", true},
        {"path", path, "C:", false},
        {"path", path, "C:Users", false},
        {"path", path, "tmp", false},
        {"path", path, "", false},
        {"path", path, "1:/x", false},  // the drive is a letter
        {"path", path, "\\\\server\\share", false},
        {"path", path, "/" + repeat('a', 1023), true},
        {"path", path, "/" + repeat('a', 1024), false},
        // Characters, not bytes: 1 + 1023 two-byte characters is 2047 bytes and still passes.
        {"path", path,
         "/" +
             [] {
                 std::string s;
                 for (int i = 0; i < 1023; ++i) s += "\xc3\xa9";
                 return s;
             }(),
         true},
        {"path", path, "/tmp/a\nb", false},
        {"path", path,
         "/tmp/a\xc2\x85"
         "b",
         false},  // U+0085 is a control character
        {"path", path, "/tmp/a b", true},

        {"url", url, "http://", true},
        {"url", url, "https://tovik.example:8443/x?y=1", true},
        {"url", url, "ftp://tovik.example", false},
        {"url", url, "HTTPS://tovik.example", false},
        {"url", url, "https://tovik.example/a b", false},
        {"url", url,
         "https://tovik.example/a\xc2\xa0"
         "b",
         false},  // no-break space is white space
        {"url", url, "https://tovik.example/a\x7f", false},
        {"url", url, "https://" + repeat('a', 192), true},
        {"url", url, "https://" + repeat('a', 193), false},

        {"clock", clock, "0:00", true},
        {"clock", clock, "7:05", true},
        {"clock", clock, "07:05", true},
        {"clock", clock, "23:59", true},
        {"clock", clock, "24:00", false},
        {"clock", clock, "07:60", false},
        {"clock", clock, "7:5", false},
        {"clock", clock, "12:345", false},
        {"clock", clock, "123:45", false},
        {"clock", clock, ":45", false},
        {"clock", clock, "1245", false},
        {"clock", clock, "12:4:5", false},
        {"clock", clock, "+1:00", false},
        {"clock", clock, "1a:00", false},

        {"date", date, "15/10", true},
        {"date", date, "1/1/2027", true},
        {"date", date, "99/99/0000", true},  // not range-checked
        {"date", date, "15/10/27", false},
        {"date", date, "15", false},
        {"date", date, "15/10/2027/1", false},
        {"date", date, "115/10", false},
        {"date", date, "/10", false},
        {"date", date, "15/", false},
        {"date", date, "15/10/", false},
        {"date", date, "15/1o", false},

        {"version", version, "1", true},
        {"version", version, "1.2.3", true},
        {"version", version, "0001.2", true},
        {"version", version, "123456.0", true},
        {"version", version, "1234567", false},
        {"version", version, "1.2.3.4", false},
        {"version", version, "1..2", false},
        {"version", version, "", false},
        {"version", version, "1.", false},
        {"version", version, "v1.2", false},

        {"host", host, "tovik.example", true},
        {"host", host, "a.b.c.example", true},
        {"host", host, "x-1.io", true},
        {"host", host, "localhost", false},
        {"host", host, "Tovik.example", false},
        {"host", host, "tovik.com2", false},
        {"host", host, "tovik.c", false},
        {"host", host, "-tovik.example", false},
        {"host", host, "tovik-.example", false},
        {"host", host, "tovik..example", false},
        {"host", host, "tovik.example.", false},
        {"host", host, "tov_ik.example", false},
        {"host", host, label63 + ".io", true},
        {"host", host, repeat('a', 64) + ".io", false},
        // 63+1+63+1+63+1+61 = 253 bytes passes, one more fails.
        {"host", host, label63 + "." + label63 + "." + label63 + "." + repeat('a', 61), true},
        {"host", host, label63 + "." + label63 + "." + label63 + "." + repeat('a', 62), false},
    };
}

// EXPECT rather than ASSERT lets one wrong verdict leave the remaining rows running. The streamed
// text names the check and quotes the input, which also makes an empty input visible.
TEST(Checks, TextChecksAcceptExactlyTheirForms) {
    for (const CheckCase& c : check_cases()) {
        EXPECT_EQ(c.fn(c.text), c.accepted) << c.check << " \"" << c.text << "\"";
    }
}

// The result is used only as a yes/no search. Empty text has nothing to find, while a dot, a space
// or a multi-byte character each count as outside the letters, digits, '-' and '_' that "a-b_C9"
// shows are allowed.
TEST(Checks, FindNonIdChar) {
    EXPECT_FALSE(find_non_id_char(""));
    EXPECT_FALSE(find_non_id_char("a-b_C9"));
    EXPECT_TRUE(find_non_id_char("a.b"));
    EXPECT_TRUE(find_non_id_char("job 1"));
    EXPECT_TRUE(find_non_id_char("\xc3\xa9"));
}

// A valid id gives a value. Empty, option-like, 65-byte and spaced ids all give the same message,
// so the message never says which rule failed.
TEST(Checks, CheckGadgetIdGivesItsMessage) {
    EXPECT_TRUE(check_gadget_id("tovik-a1b2").has_value());
    for (const std::string& bad :
         {std::string(), std::string("-x"), std::string(65, 'a'), std::string("a b")}) {
        const auto result = check_gadget_id(bad);
        // ASSERT leaves the test before error() is read from a result that holds a value.
        ASSERT_FALSE(result.has_value()) << bad;
        EXPECT_EQ(result.error(), "Unknown Tovik.");
    }
}

// The check works on decoded code points, not bytes. U+009F and U+00A0 share their lead byte, so
// only decoding tells the control from the no-break space. Tab and DEL count as controls as well.
TEST(Checks, ControlCharsAreDecodedNotByteMatched) {
    EXPECT_FALSE(has_control_char(""));
    EXPECT_FALSE(has_control_char("caf\xc3\xa9 \xe2\x80\xa8"));  // U+2028 is white space, no control
    EXPECT_TRUE(has_control_char("a\tb"));
    EXPECT_TRUE(has_control_char("\x7f"));
    EXPECT_TRUE(has_control_char("\xc2\x9f"));   // U+009F
    EXPECT_FALSE(has_control_char("\xc2\xa0"));  // U+00A0
}

TEST(Checks, AccessHostsAndSystemWords) {
    using List = std::vector<std::string>;
    // Each row is one whole list and its verdict, and a single bad entry fails the list while an
    // empty list passes. "*.tovik.example" passes but "*.example", "*.a.tovik.example" and "**."
    // fail, so a wildcard is narrower than a plain host, for which "a.b.c.example" passes. Upper
    // case fails in either form.
    const std::vector<std::pair<List, bool>> hosts = {
        {{}, true},
        {{"*.tovik.example"}, true},
        {{"*.a.tovik.example"}, false},
        {{"*.example"}, false},
        {{"*.Tovik.example"}, false},
        {{"a.b.c.example"}, true},
        {{"tovik.example", "api.tovik.example", "TOVIK.example"}, false},
        {{"**.tovik.example"}, false},
    };
    // The last entry is printed because every failing row with several entries puts its bad entry
    // last.
    for (const auto& [list, ok] : hosts)
        EXPECT_EQ(are_access_hosts(list), ok) << (list.empty() ? "" : list.back());

    // These thirteen words are accepted only with exact spelling and case, so "CPU" and "tcpprobe"
    // fail, and an empty word spoils an otherwise good list.
    EXPECT_TRUE(are_system_words(List{}));
    EXPECT_TRUE(
        are_system_words(List{"cpu", "memory", "battery", "network", "gpu", "processes", "containers",
                              "tcpProbe", "disk", "temperature", "nowPlaying", "notifications", "calendar"}));
    EXPECT_FALSE(are_system_words(List{"CPU"}));
    EXPECT_FALSE(are_system_words(List{"tcpprobe"}));
    EXPECT_FALSE(are_system_words(List{"cpu", ""}));
}

TEST(Checks, Converters) {
    // feed_word accepts only its own set of words. "nowPlaying" becomes "now-playing" and single
    // words come back unchanged, while the converted "now-playing" and the capitalised "Computer"
    // give nullopt, so the mapping runs one way only.
    EXPECT_EQ(feed_word("computer"), "computer");
    EXPECT_EQ(feed_word("calendar"), "calendar");
    EXPECT_EQ(feed_word("nowPlaying"), "now-playing");
    EXPECT_EQ(feed_word("notifications"), "notifications");
    EXPECT_EQ(feed_word("now-playing"), std::nullopt);
    EXPECT_EQ(feed_word("Computer"), std::nullopt);

    // Plain decimal with no grouping; 4294967295 is the largest 32-bit unsigned value, so the top
    // of that range is printed in full.
    EXPECT_EQ(number_text(0), "0");
    EXPECT_EQ(number_text(1000000), "1000000");
    EXPECT_EQ(number_text(4294967295U), "4294967295");

    // Words are copied in order, and an empty list stays empty.
    EXPECT_EQ(strings_from_slice({"plugin", "list"}), (std::vector<std::string>{"plugin", "list"}));
    EXPECT_TRUE(strings_from_slice({}).empty());
}

// ---- settings of an app ----

struct Setting {
    // The key is checked as a setting name, and app_setting_args joins key and value as
    // "key=value".
    std::string key;
    std::string value;
};

using Settings = std::vector<Setting>;

// Builds n distinct settings "k0" to "k(n-1)", each with value "v", to probe the count limit: 12
// pass, while 13 fail with "Nothing to save.".
Settings numbered_settings(std::size_t n) {
    Settings s;
    for (std::size_t i = 0; i < n; ++i) s.push_back({"k" + std::to_string(i), "v"});
    return s;
}

// Both no settings and more than twelve settings report "Nothing to save.". A repeated key, an
// empty key or a key refused as a setting name reports "Unknown setting.". A value over 512
// characters, or one holding a line break or other control character, reports the length message.
TEST(AppSettingArgs, MessagesInOrder) {
    const std::string nothing = "Nothing to save.", unknown = "Unknown setting.",
                      too_long = "Use at most 512 characters, on one line.";
    // 512 two-byte characters make 1024 bytes but only 512 characters, so the limit is counted in
    // characters: this value passes, and one more character fails.
    const std::string e512 = [] {
        std::string s;
        for (int i = 0; i < 512; ++i) s += "\xc3\xa9";
        return s;
    }();
    const std::vector<std::pair<Settings, std::string>> failures = {
        {{}, nothing},
        {numbered_settings(13), nothing},
        {{{"city", "a"}, {"city", "b"}}, unknown},
        {{{"", "a"}}, unknown},
        {{{"City", "a"}}, unknown},
        {{{"city", std::string(513, 'x')}}, too_long},
        {{{"city", e512 + "e"}}, too_long},
        {{{"city", "a\nb"}}, too_long},
        {{{"city",
           "a\xc2\x85"
           "b"}},
         too_long},
        // The first failing entry wins: an earlier value before a later key.
        {{{"city", "a\nb"}, {"Bad", "x"}}, too_long},
        {{{"Bad", "x"}, {"city", "a\nb"}}, unknown},
    };
    // The key of the first entry is printed, because the two ordering rows differ only in which
    // entry comes first.
    for (const auto& [settings, message] : failures) {
        const auto result = app_setting_args(settings);
        ASSERT_FALSE(result.has_value()) << message;
        EXPECT_EQ(result.error(), message) << (settings.empty() ? "" : settings.front().key);
    }
}

// Words keep list order, not key order. The value follows the first '=' untouched, so "a=b c"
// keeps its '=' and space, and an empty value gives "city=".
TEST(AppSettingArgs, WordsInListOrder) {
    const std::string e512 = [] {
        std::string s;
        for (int i = 0; i < 512; ++i) s += "\xc3\xa9";
        return s;
    }();
    const auto one = app_setting_args(Settings{{"zone", "a=b c"}, {"city", ""}, {"units", e512}});
    ASSERT_TRUE(one.has_value()) << one.error();
    EXPECT_EQ(*one, (std::vector<std::string>{"zone=a=b c", "city=", "units=" + e512}));

    // Twelve settings is the largest count that passes, and the last word comes from the last
    // entry.
    const auto twelve = app_setting_args(numbered_settings(12));
    ASSERT_TRUE(twelve.has_value()) << twelve.error();
    EXPECT_EQ(twelve->size(), 12U);
    EXPECT_EQ(twelve->back(), "k11=v");
}

// ---- the access an app install expects ----

// The plugin command's record, with a version that passes its check.
struct Expect : InstallExpect {
    // Every other field keeps InstallExpect's default, so a test changes only the fields it names.
    Expect() { version = "1.0.0"; }
};

// Fixed digests catch any change to the hashed text. The second record also has a repeated system
// word, which the next test shows does not count.
TEST(ExpectAccessDigest, KnownAnswers) {
    EXPECT_EQ(expect_access_digest(Expect{}),
              "6d409d886492d0d100dd53d764b9d1cc5bea31acc9d8f0ade61497994eab6219");

    Expect e;
    e.sessions = true;
    e.plans = true;
    e.system = {"memory", "cpu", "memory"};
    e.probe_from_settings = {"server"};
    EXPECT_EQ(expect_access_digest(e), "f8b8399fba2481a8bca6c21005b0cd869e48a4db713c3845f18f7749566848a6");
}

// Lists act as sets and version is left out. a and b differ only in order, a repeat and the
// version, and must give one digest.
TEST(ExpectAccessDigest, OrderAndRepeatsDoNotCountButEveryFieldDoes) {
    Expect a;
    a.hosts = {"b.example", "a.example", "a.example"};
    Expect b;
    b.hosts = {"a.example", "b.example"};
    b.version = "9.9.9";  // not part of the text
    EXPECT_EQ(expect_access_digest(a), expect_access_digest(b));

    // A text and a longer one that begins with it, in either order.
    Expect prefix;
    // "server" begins "serverUrl", the case where a sort or join could depend on the order given;
    // both orders must still give one digest.
    prefix.network_from_settings = {"serverUrl", "server"};
    Expect sorted = prefix;
    sorted.network_from_settings = {"server", "serverUrl"};
    EXPECT_EQ(expect_access_digest(prefix), expect_access_digest(sorted));

    // Each of the seven copies changes one field of a. Every digest must differ from the base and
    // from every earlier copy, so fields cannot stand in for each other. For example, "cpu" as a
    // system word, a network setting or a probe setting gives three different digests.
    const std::string base = expect_access_digest(a);
    std::vector<Expect> changed(7, a);
    changed[0].plans = true;
    changed[1].sessions = true;
    changed[2].alerts = true;
    changed[3].system = {"cpu"};
    changed[4].network_from_settings = {"cpu"};
    changed[5].probe_from_settings = {"cpu"};
    changed[6].hosts = {"a.example"};
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const std::string digest = expect_access_digest(changed[i]);
        EXPECT_NE(digest, base) << i;
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(digest, expect_access_digest(changed[j])) << i << " " << j;
    }
}

// Checks run in a fixed order (id, then version, then access) and the first failure's message is
// returned. "Weather" with a bad version reports the id, and the fourth row, with both a bad
// version and a bad host, reports the version.
TEST(AppInstallExpectArgs, ChecksInOrderThenSevenWords) {
    const auto lots = [](std::size_t n, const std::string& word) {
        return std::vector<std::string>(n, word);
    };
    struct Case {
        std::string id;
        std::function<void(Expect&)> change;
        std::string message;
    };
    // One entry past each limit fails: 17 hosts, 14 system words, 17 network settings or 9 probe
    // settings. The lists repeat one word, so repeats count toward the limits even though the
    // digest ignores them.
    const std::vector<Case> failures = {
        {"-weather", [](Expect&) {}, "Unknown app."},
        {"Weather", [](Expect& e) { e.version = "x"; }, "Unknown app."},
        {"weather", [](Expect& e) { e.version = "1.2.3.4"; }, "Unknown app version."},
        {"weather",
         [](Expect& e) {
             e.version = "1..2";
             e.hosts = {"BAD"};
         },
         "Unknown app version."},
        {"weather", [&](Expect& e) { e.hosts = lots(17, "a.example"); }, "Unknown app access."},
        {"weather", [](Expect& e) { e.hosts = {"*.a.b.example"}; }, "Unknown app access."},
        {"weather", [&](Expect& e) { e.system = lots(14, "cpu"); }, "Unknown app access."},
        {"weather", [](Expect& e) { e.system = {"CPU"}; }, "Unknown app access."},
        {"weather", [&](Expect& e) { e.network_from_settings = lots(17, "server"); }, "Unknown app access."},
        {"weather", [](Expect& e) { e.network_from_settings = {"Server"}; }, "Unknown app access."},
        {"weather", [&](Expect& e) { e.probe_from_settings = lots(9, "server"); }, "Unknown app access."},
        {"weather",
         [](Expect& e) {
             e.probe_from_settings = {"server_url", "9"};
         },
         "Unknown app access."},
    };
    // Each case starts from a fresh Expect, so one change never leaks into the next case.
    for (const Case& c : failures) {
        Expect e;
        c.change(e);
        const auto result = app_install_expect_args(c.id, e);
        ASSERT_FALSE(result.has_value()) << c.message;
        EXPECT_EQ(result.error(), c.message) << c.id << " " << e.version;
    }

    // This record sits exactly at every limit, with repeats counted, and still passes. The seven
    // words are the command pair, the id and two flag pairs, and the access flag carries the
    // digest rather than the lists.
    Expect full;
    full.version = "0001.2";
    full.hosts = lots(16, "*.tovik.example");
    full.system = lots(13, "nowPlaying");
    full.network_from_settings = lots(16, "serverUrl");
    full.probe_from_settings = lots(8, "probe_1");
    const auto args = app_install_expect_args("weather", full);
    ASSERT_TRUE(args.has_value()) << args.error();
    EXPECT_EQ(*args, (std::vector<std::string>{"apps", "install", "weather", "--expect-version", "0001.2",
                                               "--expect-access", expect_access_digest(full)}));
}

}  // namespace
}  // namespace tovik
