/*
 * Exercises feed_status, which reads a JSON status text into a Status. The snapshot part is
 * replaced by each accepted feed, and the history part carries over from feed to feed: usage
 * samples, the projection, the reset notice, session activity and recent hosts. Each test builds
 * the Status on the heap, feeds texts through the feed helper and then inspects the fields. The
 * tables pin down the reading rules: what the version, the size or malformed text does to the
 * result, how values are turned into unsigned 32-bit numbers, and how the device keys are read.
 */
#include "renderer/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tovik::renderer {
namespace {

// Passes the bytes and their count, so the parser gets no terminator; clock defaults to 1000 and
// is the value history stamps record, as notice_clock shows when 5555 is passed.
FeedResult feed(Status& s, const std::string& json, std::uint32_t clock = 1000) {
  return feed_status(s, json.data(), static_cast<std::uint32_t>(json.size()), clock);
}

struct FeedCase {
  const char* json;
  FeedResult expected;
};

class FeedTable : public ::testing::TestWithParam<FeedCase> {};

// A first good feed sets seq to 7, and any result other than Taken must leave that 7 in place, so
// a refused text never replaces the last snapshot taken.
TEST_P(FeedTable, AnswersAndRefusalsChangeNothing) {
  auto s = std::make_unique<Status>();
  ASSERT_EQ(feed(*s, R"({"v":1,"seq":7})"), FeedResult::Taken);
  const FeedResult got = feed(*s, GetParam().json);
  EXPECT_EQ(got, GetParam().expected) << GetParam().json;
  if (got != FeedResult::Taken) {
    EXPECT_EQ(s->snapshot.seq, 7u);
  }
}

// The version must be the number 1. A missing version, 0, a fraction or a string all give
// NoVersion. Deep nesting under an unknown key is still taken. A top-level array, cut-off text or
// an invalid UTF-8 byte inside a string gives Unreadable.
INSTANTIATE_TEST_SUITE_P(
    Snapshots, FeedTable,
    ::testing::Values(FeedCase{R"({"seq":9})", FeedResult::NoVersion},
                      FeedCase{R"({"v":0,"seq":9})", FeedResult::NoVersion},
                      FeedCase{R"({"v":1.5,"seq":9})", FeedResult::NoVersion},
                      FeedCase{R"({"v":"1","seq":9})", FeedResult::NoVersion},
                      FeedCase{R"({"v":1,"seq":9,"x":[[[{"deep":true}]]]})", FeedResult::Taken},
                      FeedCase{R"([{"v":1}])", FeedResult::Unreadable},
                      FeedCase{R"({"v":1,)", FeedResult::Unreadable},
                      FeedCase{"{\"v\":1,\"host\":\"\xff\"}", FeedResult::Unreadable}));

// The pad is sized so the whole text is exactly 6144 bytes, with the -2 leaving room for the
// closing quote and brace; the insert adds one x before them, and 6145 bytes gives TooLong.
TEST(Status, RefusesMoreThanSixThousandOneHundredFortyFourBytes) {
  auto s = std::make_unique<Status>();
  std::string json = R"({"v":1,"seq":3,"pad":")";
  json += std::string(6144 - json.size() - 2, 'x') + "\"}";
  EXPECT_EQ(feed(*s, json), FeedResult::Taken);
  json.insert(json.size() - 2, "x");
  EXPECT_EQ(feed(*s, json), FeedResult::TooLong);
}

struct NumberCase {
  const char* value;
  std::uint32_t u32;
};

class NumberTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTable, Unsigned32Rule) {
  auto s = std::make_unique<Status>();
  ASSERT_EQ(feed(*s, std::string(R"({"v":1,"seq":)") + GetParam().value + "}"), FeedResult::Taken);
  EXPECT_EQ(s->snapshot.seq, GetParam().u32) << GetParam().value;
}

// seq follows the unsigned 32-bit rule. Numbers are cut toward zero (12.9 gives 12, 1e3 gives
// 1000), but anything above 4294967295, even 4294967295.5, or below zero gives 0. true and false
// give 1 and 0. A string of digits is read as its number. A string with other characters, null or
// an array gives 0.
INSTANTIATE_TEST_SUITE_P(
    Snapshots, NumberTable,
    ::testing::Values(NumberCase{"4294967295", 4294967295u}, NumberCase{"4294967296", 0},
                      NumberCase{"-1", 0}, NumberCase{"12.9", 12}, NumberCase{"4294967295.5", 0},
                      NumberCase{"1e3", 1000}, NumberCase{"true", 1}, NumberCase{"false", 0},
                      NumberCase{"\"42\"", 42}, NumberCase{"\"4x\"", 0}, NumberCase{"null", 0},
                      NumberCase{"[5]", 0}));

// Twenty-five sessions are sent and 20 are kept; more, sent as 2, becomes 7, the 2 plus the 5
// sessions past the limit.
TEST(Status, KeepsTwentySessionsAndCountsTheRest) {
  auto s = std::make_unique<Status>();
  std::string json = R"({"v":1,"more":2,"sessions":[)";
  for (int i = 0; i < 25; ++i) {
    json += (i ? "," : "") + std::string(R"({"id":"s)") + std::to_string(i) +
            R"(","st":"running","name":"same name","tool":"claude"})";
  }
  json += "]}";
  ASSERT_EQ(feed(*s, json), FeedResult::Taken);
  EXPECT_EQ(s->snapshot.session_count, 20);
  EXPECT_EQ(s->snapshot.more, 7);
  // Equal texts are stored once.
  EXPECT_EQ(s->snapshot.pool_used, std::string("same nameclaude").size());
  // The last kept session still reads its name, although pool_used shows one copy of the name
  // serves all twenty.
  EXPECT_EQ(s->snapshot.text(s->snapshot.sessions[19].name), "same name");
}

// An unknown state such as "waiting" reads as Idle, a negative tok and a fractional ctx read as
// their unknown markers, and an id keeps its first 8 bytes. A tok of 3e12 is held at 2147483647,
// and a model of fourteen two-byte characters keeps its first twelve.
TEST(Status, SessionFieldsFallBackToUnknown) {
  auto s = std::make_unique<Status>();
  ASSERT_EQ(feed(*s, R"({"v":1,"sessions":[{"id":"abcdefghij","st":"waiting","tok":-5,"ctx":1.5},)"
                     R"({"id":"b","st":"question","tok":3e12,"ctx":42,"model":"éééééééééééééé"}]})"),
            FeedResult::Taken);
  const Snapshot& snap = s->snapshot;
  EXPECT_EQ(snap.sessions[0].st, SessionState::Idle);
  EXPECT_EQ(snap.sessions[0].tok, kTokensUnknown);
  EXPECT_EQ(snap.sessions[0].ctx, kContextUnknown);
  EXPECT_EQ(snap.sessions[0].id.view(), "abcdefgh");
  EXPECT_EQ(snap.sessions[1].st, SessionState::Question);
  EXPECT_EQ(snap.sessions[1].tok, 2147483647);
  EXPECT_EQ(snap.sessions[1].ctx, 42);
  EXPECT_EQ(snap.text(snap.sessions[1].model), "éééééééééééé");  // 12 characters
}

// Each session brings distinct texts of 20, 32, 32 and 4 bytes (a three-digit tag plus padding).
// The pool never overflows and the first session's 32-byte tool is kept whole. Once room runs out,
// the last session's long det is left empty, yet its 4-byte model still fits, so a text that fails
// does not stop shorter ones after it.
TEST(Status, TextPoolLeavesTextsThatNoLongerFitEmpty) {
  auto s = std::make_unique<Status>();
  std::string json = R"({"v":1,"sessions":[)";
  for (int i = 0; i < 20; ++i) {
    const std::string tag = std::to_string(100 + i);
    json += (i ? "," : "") + std::string(R"({"name":")") + tag + std::string(17, 'n') +
            R"(","tool":")" + tag + std::string(29, 't') +
            R"(","det":")" + tag + std::string(29, 'd') + R"(","model":")" + tag + "m\"}";
  }
  json += "]}";
  ASSERT_EQ(feed(*s, json), FeedResult::Taken);
  const Snapshot& snap = s->snapshot;
  EXPECT_LE(snap.pool_used, kTextPoolBytes);
  EXPECT_EQ(snap.text(snap.sessions[0].tool).size(), 32u);
  EXPECT_TRUE(snap.text(snap.sessions[19].det).empty());
  EXPECT_EQ(snap.text(snap.sessions[19].model), "119m");  // a short text still fits
}

// pct 49.5 becomes 50, so a percentage is rounded, not cut like seq, and 100.4 becomes 100. A d7
// pct given as a string leaves has_pct false, and its reset reads as 0. Of the four limit entries
// only codex is kept. Dollars become thousandths and are cut, so 12.3456 gives 12345. turns 70000
// gives 0, a week total of 1e7 gives 0 and top 7 gives -1.
TEST(Status, LimitsAndAmounts) {
  auto s = std::make_unique<Status>();
  ASSERT_EQ(feed(*s, R"({"v":1,"usage":{"t":"claude","h5":{"pct":49.5,"reset":100,"eta":5},)"
                     R"("d7":{"pct":"7","reset":9}},"lims":[{"t":"","h5":{"pct":1}},)"
                     R"({"t":"codex","d7":{"pct":100.4}},{"t":"x"},{"t":"late","h5":{"pct":3}}],)"
                     R"("today":{"usd":12.3456,"turns":70000},"week":{"usd":1e7,"top":7}})"),
            FeedResult::Taken);
  const Snapshot& snap = s->snapshot;
  EXPECT_EQ(snap.usage.h5.pct, 50);
  EXPECT_TRUE(snap.usage.h5.has_eta);
  EXPECT_EQ(snap.usage.h5.reset, 100u);
  EXPECT_FALSE(snap.usage.d7.has_pct);
  EXPECT_EQ(snap.usage.d7.reset, 0u);
  ASSERT_EQ(snap.lim_count, 1);
  EXPECT_EQ(snap.lims[0].tool.view(), "codex");
  EXPECT_EQ(snap.lims[0].d7.pct, 100);
  EXPECT_EQ(snap.today_usd_milli, 12345u);
  EXPECT_EQ(snap.today_turns, 0);
  EXPECT_EQ(snap.week_usd_milli, 0u);
  EXPECT_EQ(snap.week_top, -1);
}

// The first feed already has alert 4, so in the second feed it is not new, while done 5 is.
// Unknown kinds are dropped. Because 5 still counts as new, the dropped id 9 of the first feed did
// not raise max_alert_id. Of the five zones, only Berlin and C are kept. A zone is stored by the
// hash of its name, and a missing noff reads as 0.
TEST(Status, AlertsAndZones) {
  auto s = std::make_unique<Status>();
  ASSERT_EQ(feed(*s, R"({"v":1,"alerts":[{"kind":"perm","id":4},{"kind":"nope","id":9}]})"),
            FeedResult::Taken);
  ASSERT_EQ(feed(*s, R"({"v":1,"alerts":[{"kind":"perm","id":4},{"kind":"other","id":9},)"
                     R"({"kind":"done","id":5,"sid":"abc"}],)"
                     R"("tz":[{"z":"A","off":1200,"next":1},{"z":"B","off":60},)"
                     R"({"z":"Europe/Berlin","off":60,"next":9,"noff":120},{"z":"C","next":3},)"
                     R"({"z":"D","next":4}]})"),
            FeedResult::Taken);
  const Snapshot& snap = s->snapshot;
  ASSERT_EQ(snap.alert_count, 2);
  EXPECT_FALSE(snap.alerts[0].is_new);
  EXPECT_TRUE(snap.alerts[1].is_new);
  EXPECT_EQ(s->history.max_alert_id, 5u);
  ASSERT_EQ(snap.zone_count, 2);
  EXPECT_EQ(snap.zones[0].noff, 120);
  EXPECT_EQ(snap.zones[1].hash, status_hash("C"));
  EXPECT_EQ(snap.zones[1].noff, 0);
}

// The empty-string value shows the scheme: it starts from the FNV-1a offset basis, mixes in a
// closing byte 255 after the text's own bytes, and multiplies by the FNV prime.
TEST(Status, HashIsFnv1aWithAClosingByte) {
  EXPECT_EQ(status_hash(""), (0x811C9DC5u ^ 255u) * 16777619u);
  EXPECT_NE(status_hash("a"), status_hash("b"));
}

// Builds a snapshot with the server time now and one h5 window for a tool. A change of tool is a
// new source for the history.
std::string usage(std::uint32_t now, int pct, std::uint32_t reset, const char* tool = "claude") {
  return std::string(R"({"v":1,"now":)") + std::to_string(now) + R"(,"usage":{"t":")" + tool +
         R"(","h5":{"pct":)" + std::to_string(pct) + R"(,"reset":)" + std::to_string(reset) + "}}}";
}

// From 40% at t to 60% at t+600, usage grows by 20 points per 600 s. The remaining 40 points take
// 1200 s more, so the limit is reached at t+1800, which is before the reset at t+10000. If the
// reset is itself at t+1800, there is no projection. A reading only 299 s after the first is not
// stored as a sample, so it gives no projection either.
TEST(Status, ProjectsWhenTheLimitIsReached) {
  auto s = std::make_unique<Status>();
  const std::uint32_t t = 1'700'000'000;
  ASSERT_EQ(feed(*s, usage(t, 40, t + 10'000)), FeedResult::Taken);
  EXPECT_FALSE(s->history.has_projection);
  ASSERT_EQ(feed(*s, usage(t + 600, 60, t + 10'000)), FeedResult::Taken);
  ASSERT_TRUE(s->history.has_projection);
  EXPECT_EQ(s->history.projection, t + 1800);
  // Not before the reset: no projection.
  auto late = std::make_unique<Status>();
  ASSERT_EQ(feed(*late, usage(t, 40, t + 1800)), FeedResult::Taken);
  ASSERT_EQ(feed(*late, usage(t + 600, 60, t + 1800)), FeedResult::Taken);
  EXPECT_FALSE(late->history.has_projection);
  // Too young a sample or too little growth: none.
  auto young = std::make_unique<Status>();
  ASSERT_EQ(feed(*young, usage(t, 40, t + 10'000)), FeedResult::Taken);
  ASSERT_EQ(feed(*young, usage(t + 299, 60, t + 10'000)), FeedResult::Taken);
  EXPECT_FALSE(young->history.has_projection);
}

// A repeated pct within 300 s of the last sample is skipped, but a changed pct is stored at once.
// Twelve readings fill the history, and the oldest ones give way, so samples[0] is 43. A new tool
// clears the samples to one and clears any notice.
TEST(Status, SamplesSkipRepeatsWithinFiveMinutes) {
  auto s = std::make_unique<Status>();
  const std::uint32_t t = 1'700'000'000;
  ASSERT_EQ(feed(*s, usage(t, 40, t + 9000)), FeedResult::Taken);
  ASSERT_EQ(feed(*s, usage(t + 299, 40, t + 9000)), FeedResult::Taken);
  EXPECT_EQ(s->history.sample_count, 1);
  ASSERT_EQ(feed(*s, usage(t + 300, 40, t + 9000)), FeedResult::Taken);
  EXPECT_EQ(s->history.sample_count, 2);
  for (std::uint32_t i = 0; i < 10; ++i) {
    ASSERT_EQ(feed(*s, usage(t + 400 + i, 41 + static_cast<int>(i), t + 9000)), FeedResult::Taken);
  }
  EXPECT_EQ(s->history.sample_count, kMaxSamples);
  EXPECT_EQ(s->history.samples[0].pct, 43);
  // Another source starts over.
  ASSERT_EQ(feed(*s, usage(t + 500, 10, t + 9000, "codex")), FeedResult::Taken);
  EXPECT_EQ(s->history.sample_count, 1);
  EXPECT_FALSE(s->history.has_notice);
}

// A fall from 80% to 10% is a reset after high usage: it sets the notice with the new pct and the
// clock passed to feed, and restarts the samples. A fall from 42 to 5 also restarts the samples,
// but 42 is not high, so it gives no notice. A reset time moved 3599 s later is not a reset, but
// one moved a full 3600 s past that is.
TEST(Status, ResetNoticeOnlyAfterHighUsage) {
  const std::uint32_t t = 1'700'000'000;
  auto high = std::make_unique<Status>();
  ASSERT_EQ(feed(*high, usage(t, 80, t + 9000)), FeedResult::Taken);
  ASSERT_EQ(feed(*high, usage(t + 60, 10, t + 9000), 5555), FeedResult::Taken);
  EXPECT_TRUE(high->history.has_notice);
  EXPECT_EQ(high->history.notice_pct, 10);
  EXPECT_EQ(high->history.notice_clock, 5555u);
  EXPECT_EQ(high->history.sample_count, 1);

  auto low = std::make_unique<Status>();
  ASSERT_EQ(feed(*low, usage(t, 40, t + 9000)), FeedResult::Taken);
  ASSERT_EQ(feed(*low, usage(t + 400, 42, t + 9000)), FeedResult::Taken);
  ASSERT_EQ(feed(*low, usage(t + 800, 5, t + 9000)), FeedResult::Taken);
  EXPECT_FALSE(low->history.has_notice);
  EXPECT_EQ(low->history.sample_count, 1);

  // A reset time moved an hour on is a reset too.
  auto moved = std::make_unique<Status>();
  ASSERT_EQ(feed(*moved, usage(t, 60, t + 9000)), FeedResult::Taken);
  ASSERT_EQ(feed(*moved, usage(t + 400, 55, t + 9000 + 3599)), FeedResult::Taken);
  EXPECT_FALSE(moved->history.has_notice);
  ASSERT_EQ(feed(*moved, usage(t + 800, 55, t + 9000 + 3599 + 3600)), FeedResult::Taken);
  EXPECT_TRUE(moved->history.has_notice);
}

// running at since 100 starts the activity, and perm keeps it active without moving the start.
// done at 400 finishes it with 400 - 100 = 300 s busy. idle clears finished, and an empty session
// list frees the slot.
TEST(Status, SessionActivityFollowsStates) {
  auto s = std::make_unique<Status>();
  auto session = [](const char* st, std::uint32_t since) {
    return std::string(R"({"v":1,"sessions":[{"id":"a","st":")") + st + R"(","since":)" +
           std::to_string(since) + "}]}";
  };
  ASSERT_EQ(feed(*s, session("running", 100)), FeedResult::Taken);
  ASSERT_EQ(feed(*s, session("perm", 150)), FeedResult::Taken);
  EXPECT_TRUE(s->history.activity[0].active);
  EXPECT_EQ(s->history.activity[0].start, 100u);
  ASSERT_EQ(feed(*s, session("done", 400)), FeedResult::Taken);
  EXPECT_TRUE(s->history.activity[0].finished);
  EXPECT_EQ(s->history.activity[0].busy, 300u);
  ASSERT_EQ(feed(*s, session("idle", 500)), FeedResult::Taken);
  EXPECT_FALSE(s->history.activity[0].finished);
  ASSERT_EQ(feed(*s, R"({"v":1,"sessions":[]})"), FeedResult::Taken);
  EXPECT_FALSE(s->history.activity[0].used);
}

// Hosts are kept newest first, up to kMaxHosts; seeing c again moves it to the front instead of
// adding it twice.
TEST(Status, RemembersRecentHosts) {
  auto s = std::make_unique<Status>();
  for (const char* host : {"a", "b", "c", "d", "e", "c"}) {
    ASSERT_EQ(feed(*s, std::string(R"({"v":1,"host":")") + host + "\"}"), FeedResult::Taken);
  }
  ASSERT_EQ(s->history.host_count, kMaxHosts);
  EXPECT_EQ(s->history.hosts[0], status_hash("c"));
  EXPECT_EQ(s->history.hosts[1], status_hash("e"));
  EXPECT_EQ(s->history.hosts[3], status_hash("b"));
}

// The clock is 700 plus the count of earlier feeds. host_new_feed is the 1-based number of the
// last feed whose host was not among the recent ones. The very first feed, with nothing to
// compare, leaves 0, a host already seen or an empty host keeps the old mark, and c on the fifth
// feed sets 5. fed_at is the last clock passed, 704.
TEST(Status, MarksTheSnapshotWhoseHostIsNoneOfTheRecentOnes) {
  auto s = std::make_unique<Status>();
  const std::pair<const char*, std::uint32_t> feeds[] = {{"a", 0}, {"b", 2}, {"a", 2}, {"", 2}, {"c", 5}};
  for (const auto& [host, marked] : feeds) {
    ASSERT_EQ(feed(*s, std::string(R"({"v":1,"host":")") + host + "\"}", 700 + s->history.feeds),
              FeedResult::Taken);
    EXPECT_EQ(s->history.host_new_feed, marked) << host;
  }
  EXPECT_EQ(s->history.fed_at, 704u);
}

// The gadget's own keys, shown as the fields that differ from "nothing going on".
std::string gadget(const Snapshot& s) {
  std::string out;
  // Joins name=value pairs with single spaces, so a snapshot with nothing set gives an empty
  // string.
  auto add = [&](const char* name, const std::string& value) { out += (out.empty() ? "" : " ") + (name + ("=" + value)); };
  if (s.dev.state != DevState::None) add("state", std::to_string(static_cast<int>(s.dev.state)));
  if (s.dev.ssid.length) add("ssid", std::string(s.dev.ssid.view()));
  if (s.dev.code.length) add("code", std::string(s.dev.code.view()));
  if (s.dev.pct) add("pct", std::to_string(s.dev.pct));
  if (s.dev.sec) add("sec", std::to_string(s.dev.sec));
  if (s.dev.update.length) add("update", std::string(s.dev.update.view()));
  if (s.dev.url.length) add("url", std::string(s.dev.url.view()));
  // A url flagged too_long prints as "too long" instead of its text, which is then empty.
  if (s.dev.url.too_long) add("url", "too long");
  if (s.timer.end) add("timer", std::to_string(s.timer.end));
  if (s.timer.label.length) add("label", std::string(s.timer.label.view()));
  if (s.focus.end || s.focus.label.length) add("focus", std::to_string(s.focus.end) + std::string(s.focus.label.view()));
  if (s.note.id || s.note.text.length || s.note.from.length)
    add("note", std::to_string(s.note.id) + "/" + std::string(s.note.text.view()) + "/" + std::string(s.note.from.view()));
  if (s.visit.id || s.visit.name.length || s.visit.pet)
    add("visit", std::to_string(s.visit.id) + "/" + std::string(s.visit.name.view()) + "/" + std::to_string(s.visit.pet));
  return out;
}

struct GadgetCase {
  std::string keys;  // inside the snapshot object, after "v"
  std::string read;
};

class GadgetTable : public ::testing::TestWithParam<GadgetCase> {};

TEST_P(GadgetTable, ReadsTheGadgetKeysWithTheSnapshotRules) {
  auto s = std::make_unique<Status>();
  ASSERT_EQ(feed(*s, std::string(R"({"v":1,)") + GetParam().keys + "}"), FeedResult::Taken);
  EXPECT_EQ(gadget(s->snapshot), GetParam().read) << GetParam().keys;
}

// Seventy two-byte characters make 140 bytes, more than the 122 a url may keep; the first 122
// bytes are 61 whole characters.
const std::string k40(40, 'n');
const std::string kEacute70 = [] {
  std::string e;
  for (int i = 0; i < 70; ++i) e += "é";
  return e;
}();

// State names match exactly, so Setup is not setup, and of two state keys the later one wins. A
// numeric state, or a non-object dev, timer, focus, note or visit, is ignored. ssid, code, update
// and timer label are cut to their lengths, while a url is kept whole or marked too long. pct is
// held at 100, a negative pct gives 0 and a fraction is cut. sec above 65535 gives 0. A note or
// visit whose id is 0 or past 32 bits is dropped whole.
INSTANTIATE_TEST_SUITE_P(
    Snapshots, GadgetTable,
    ::testing::Values(
        GadgetCase{R"("dev":{"state":"setup","ssid":"Tovik-1A2B"})", "state=1 ssid=Tovik-1A2B"},
        GadgetCase{R"("dev":{"state":"preview","state":"identify"})", "state=11"},
        GadgetCase{R"("dev":{"state":"Setup","code":"123456789"})", "code=12345678"},
        GadgetCase{R"("dev":{"state":12,"update":"2.10.0-beta.1+build7"})", "update=2.10.0-beta.1+b"},
        GadgetCase{R"("dev":"setup","timer":[1],"focus":null,"note":"hi","visit":true)", ""},
        GadgetCase{R"("dev":{"pct":140,"sec":65535})", "pct=100 sec=65535"},
        GadgetCase{R"("dev":{"pct":"55","sec":65536})", "pct=55"},
        GadgetCase{R"("dev":{"pct":-3,"sec":true})", "sec=1"},
        GadgetCase{R"("dev":{"pct":99.9,"sec":"12.5"})", "pct=99 sec=12"},
        GadgetCase{R"("dev":{"pct":4294967296})", ""},
        // An address is kept whole up to the 122 bytes a QR code holds, or marked too long: a cut
        // one would lead elsewhere.
        GadgetCase{std::string(R"("dev":{"ssid":")").append(k40).append(R"(","url":")").append(kEacute70).append("\"}"),
                   "ssid=" + k40.substr(0, 32) + " url=too long"},
        GadgetCase{std::string(R"("dev":{"url":")").append(kEacute70.substr(0, 122)).append("\"}"),
                   "url=" + kEacute70.substr(0, 122)},
        GadgetCase{std::string(R"("dev":{"url":"http://)").append(std::string(108, 'a')).append(".local/\"}"),
                   "url=http://" + std::string(108, 'a') + ".local/"},
        GadgetCase{std::string(R"("dev":{"url":"http://)").append(std::string(109, 'a')).append(".local/\"}"),
                   "url=too long"},
        GadgetCase{R"("dev":{"url":12})", ""},
        GadgetCase{R"("timer":{"end":"1780000000","label":"Tea time with a long label"})",
                   "timer=1780000000 label=Tea time with a long"},
        GadgetCase{R"("timer":{"end":-5,"label":"x"},"focus":{"end":1780000600,"label":"deep work"})",
                   "label=x focus=1780000600"},
        GadgetCase{R"("note":{"id":0,"text":"no id"},"visit":{"id":4294967296,"name":"Bo"})", ""},
        GadgetCase{R"("note":{"id":7,"text":"Lunch?","from":"Ana"},"visit":{"id":"9","name":"Bo","pet":13})",
                   "note=7/Lunch?/Ana visit=9/Bo/0"},
        GadgetCase{R"("visit":{"id":1,"pet":20})", "visit=1//20"},
        GadgetCase{R"("visit":{"id":1,"pet":21})", "visit=1//0"},
        GadgetCase{R"("visit":{"id":1,"pet":"7"})", "visit=1//7"}));

}  // namespace
}  // namespace tovik::renderer
