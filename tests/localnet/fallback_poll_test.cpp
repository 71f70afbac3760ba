#include "localnet/fallback_poll.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "discovery_fixture.h"

namespace tovik {
namespace {

using namespace tovik::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// How long a test waits for what the program does before it gives up: only a fault comes near
// it, however busy the machine.
constexpr auto kPatience = 60s;

WatchEvent ev(std::string kind, std::string id, std::string label, std::string name, std::string addr, bool paired,
              bool online) {
    return {std::move(kind), std::move(id), std::move(label), std::move(name), std::move(addr), paired, online};
}

DiscoveredGadget seen(std::string id, std::string label, std::string addr) {
    return {std::move(id), std::move(label), std::move(addr)};
}

// ---- reading the status output ----

TEST(StatusDevice, IsReadFromAnElementOrLeftOut) {
    struct Case {
        std::string element;
        std::optional<StatusDevice> expected;
    };
    const std::vector<Case> cases = {
        {R"({"id":"tovik-a1b2","name":"Desk","addr":"192.168.1.20"})",
         StatusDevice{"tovik-a1b2", "Desk", "192.168.1.20"}},
        {R"({"id":"g1","name":" \u0001Kit\tchen ","addr":"10.0.0.2:8080","extra":1})",
         StatusDevice{"g1", "Kitchen", "10.0.0.2:8080"}},
        // An address of another type reads as empty; a missing or odd name as empty.
        {R"({"id":"g1","addr":7,"name":5})", StatusDevice{"g1", "", ""}},
        {R"({"id":"g1","addr":null})", StatusDevice{"g1", "", ""}},
        {R"({"id":"g1","addr":""})", StatusDevice{"g1", "", ""}},
        {R"({"id":"g1","addr":"host.local"})", std::nullopt},
        {R"({"id":"g1","addr":"300.1.1.1"})", std::nullopt},
        {R"({"name":"Desk"})", std::nullopt},
        {R"({"id":"a.b"})", std::nullopt},
        {R"({"id":5})", std::nullopt},
        {R"(["g1","Desk"])", std::nullopt},
        {R"("g1")", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(device_from_status(*parse_json(c.element)), c.expected);
    }
}

TEST(StatusDevice, OnlyAnObjectWithADevicesArrayCounts) {
    EXPECT_THAT(read_status_devices("  {\"devices\":[{\"id\":\"g1\"},3,{\"id\":\"\"},{\"id\":\"g2\",\"name\":\"B\"}]}\n"),
                ElementsAre(StatusDevice{"g1", "", ""}, StatusDevice{"g2", "B", ""}));
    for (const std::string output : {"", "ok", "[]", R"({"devices":{}})", R"({"device":[{"id":"g1"}]})",
                                     R"({"devices":[{"id":"g1"}]} trailing)"}) {
        EXPECT_THAT(read_status_devices(output), IsEmpty()) << output;
    }
    // Nesting past the reader's limit is not JSON at all, even with a usable devices array.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    EXPECT_THAT(read_status_devices(R"({"devices":[{"id":"g1"}],"x":)" + deep + "}"), IsEmpty());
    const std::string shallow = std::string(100, '[') + std::string(100, ']');
    EXPECT_THAT(read_status_devices(R"({"devices":[{"id":"g1"}],"x":)" + shallow + "}"), ElementsAre(StatusDevice{"g1", "", ""}));
}

// ---- one poll's comparison, poll after poll ----

struct Poll {
    std::vector<DiscoveredGadget> discovered;
    std::string status;  // the status output; empty for a failed run
    std::vector<WatchEvent> expected;
};

struct PollCase {
    std::string name;
    std::vector<Poll> polls;
};

const std::string kDeskPaired = R"({"devices":[{"id":"g1","name":"Paired name"}]})";
const std::string kShelf = R"({"devices":[{"id":"tovik-00ff","name":"Shelf","addr":"192.168.1.30"}]})";

const std::vector<PollCase> kPollCases = {
    {"FirstPollNetworkThenStatusOnly",
     {{{seen("tovik-a1b2", "Kitchen", "192.168.1.20"), seen("g2", "", "192.168.1.21")},
       R"({"devices":[{"id":"tovik-00ff","name":"Shelf","addr":"192.168.1.30"},{"id":"g2","name":"Desk"}]})",
       {ev("found", "tovik-a1b2", "Tovik-A1B2", "Kitchen", "192.168.1.20", false, true),
        ev("found", "g2", "", "", "192.168.1.21", true, true),
        ev("found", "tovik-00ff", "Tovik-00FF", "Shelf", "192.168.1.30", true, false)}}}},
    // The discover label reaches the poll cleaned, through the one-shot discover's reading; the
    // address goes out as the plugin wrote it.
    {"CleanedLabelRawAddress",
     {{{*parse_discover_line("g1\t  De\x1bsk\x07\u202e \thost.local")},
       "",
       {ev("found", "g1", "", "Desk", "host.local", false, true)}}}},
    {"LabelChangeIsOneUpdate",
     {{{seen("tovik-a1b2", "Kitchen", "10.0.0.2")}, "", {ev("found", "tovik-a1b2", "Tovik-A1B2", "Kitchen", "10.0.0.2", false, true)}},
      {{seen("tovik-a1b2", "Hall", "10.0.0.2")}, "", {ev("update", "tovik-a1b2", "Tovik-A1B2", "Hall", "10.0.0.2", false, true)}},
      {{seen("tovik-a1b2", "Hall", "10.0.0.2")}, "", {}}}},
    {"AddressChangeIsAnUpdate",
     {{{seen("g1", "A", "10.0.0.2")}, "", {ev("found", "g1", "", "A", "10.0.0.2", false, true)}},
      {{seen("g1", "A", "10.0.0.3")}, "", {ev("update", "g1", "", "A", "10.0.0.3", false, true)}}}},
    {"OneMissIsNothingTwoAreLostAndBackIsAnUpdate",
     {{{seen("g1", "Desk", "10.0.0.2")}, kDeskPaired, {ev("found", "g1", "", "Desk", "10.0.0.2", true, true)}},
      {{}, kDeskPaired, {}},
      {{seen("g1", "Desk", "10.0.0.2")}, kDeskPaired, {}},
      {{}, kDeskPaired, {}},
      {{}, kDeskPaired, {ev("lost", "g1", "", "Desk", "10.0.0.2", true, false)}},
      {{}, kDeskPaired, {}},
      {{}, kDeskPaired, {}},
      {{seen("g1", "Desk", "10.0.0.2")}, kDeskPaired, {ev("update", "g1", "", "Desk", "10.0.0.2", true, true)}},
      {{}, kDeskPaired, {}},
      {{}, kDeskPaired, {ev("lost", "g1", "", "Desk", "10.0.0.2", true, false)}}}},
    {"AStatusOnlyGadgetIsNeverLost",
     {{{}, kShelf, {ev("found", "tovik-00ff", "Tovik-00FF", "Shelf", "192.168.1.30", true, false)}},
      {{}, "", {}},
      {{}, "", {}},
      {{}, "", {}},
      {{}, kShelf, {}}}},
    // Stored offline, so the same report on the network is still a change.
    {"AStatusOnlyGadgetSeenOnTheNetworkComesOnline",
     {{{}, kShelf, {ev("found", "tovik-00ff", "Tovik-00FF", "Shelf", "192.168.1.30", true, false)}},
      {{}, kShelf, {}},
      {{seen("tovik-00ff", "Shelf", "192.168.1.30")}, kShelf,
       {ev("update", "tovik-00ff", "Tovik-00FF", "Shelf", "192.168.1.30", true, true)}},
      {{}, kShelf, {}},
      {{}, kShelf, {ev("lost", "tovik-00ff", "Tovik-00FF", "Shelf", "192.168.1.30", true, false)}}}},
    {"AnIdTwiceInOneOutput",
     {{{seen("g1", "A", "10.0.0.2"), seen("g1", "B", "10.0.0.2")}, "",
       {ev("found", "g1", "", "A", "10.0.0.2", false, true), ev("update", "g1", "", "B", "10.0.0.2", false, true)}},
      {{seen("g1", "B", "10.0.0.2"), seen("g1", "B", "10.0.0.2")}, "", {}}}},
    {"AFailedStatusRunUnpairs",
     {{{seen("g1", "Desk", "10.0.0.2")}, kDeskPaired, {ev("found", "g1", "", "Desk", "10.0.0.2", true, true)}},
      {{seen("g1", "Desk", "10.0.0.2")}, "", {ev("update", "g1", "", "Desk", "10.0.0.2", false, true)}}}},
    {"ANumericStatusAddressReadsEmpty",
     {{{}, R"({"devices":[{"id":"g5","name":"Far","addr":12},{"name":"no id"}]})", {ev("found", "g5", "", "Far", "", true, false)}}}},
    {"AnUnknownIdWithAnEmptyLabel",
     {{{seen("g2", "", "10.0.0.9")}, "", {ev("found", "g2", "", "", "10.0.0.9", false, true)}}}},
    // Sightings, then status-only gadgets, then losses; losses in byte order of the ids.
    {"QueueOrder",
     {{{seen("b1", "A", "10.0.0.1"), seen("B2", "C", "10.0.0.3"), seen("a3", "D", "10.0.0.4")}, "",
       {ev("found", "b1", "", "A", "10.0.0.1", false, true), ev("found", "B2", "", "C", "10.0.0.3", false, true),
        ev("found", "a3", "", "D", "10.0.0.4", false, true)}},
      {{seen("b1", "A", "10.0.0.1")}, "", {}},
      {{seen("b1", "New", "10.0.0.1")}, kShelf,
       {ev("update", "b1", "", "New", "10.0.0.1", false, true),
        ev("found", "tovik-00ff", "Tovik-00FF", "Shelf", "192.168.1.30", true, false),
        ev("lost", "B2", "", "C", "10.0.0.3", false, false), ev("lost", "a3", "", "D", "10.0.0.4", false, false)}}}},
};

class PollTable : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollTable, SendsWhatChanged) {
    KnownGadgets known;
    for (std::size_t i = 0; i < GetParam().polls.size(); ++i) {
        const Poll& poll = GetParam().polls[i];
        SCOPED_TRACE("poll " + std::to_string(i + 1));
        EXPECT_EQ(compare_poll(known, poll.discovered, read_status_devices(poll.status)), poll.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Polls, PollTable, ::testing::ValuesIn(kPollCases),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(PollTable, KnownGadgetsStayKnown) {
    KnownGadgets known;
    compare_poll(known, {seen("g1", "A", "10.0.0.1")}, read_status_devices(kShelf));
    for (int i = 0; i < 4; ++i) compare_poll(known, {}, {});
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known.at("g1").event, ev("lost", "g1", "", "A", "10.0.0.1", false, false));
    EXPECT_EQ(known.at("tovik-00ff").misses, 0u);
}

// The table of known gadgets holds at most 64: a new gadget, from the network or the status list,
// takes the place of one reported lost, and is left out while there is none.
TEST(PollTable, AtMostSixtyFourGadgetsAreKnown) {
    KnownGadgets known;
    std::vector<DiscoveredGadget> network;
    for (int i = 0; i < 64; ++i) network.push_back(seen("g" + std::to_string(i), "", "10.0.0.1"));
    const std::vector<StatusDevice> far = read_status_devices(R"({"devices":[{"id":"far","name":"Far"}]})");
    EXPECT_EQ(compare_poll(known, network, far).size(), 64u);
    EXPECT_FALSE(known.contains("far"));

    // g0 and g1 leave the network: lost after two polls. New gadgets then take their places,
    // from the network first, then from the status list.
    std::vector<DiscoveredGadget> rest(network.begin() + 2, network.end());
    EXPECT_THAT(compare_poll(known, rest, far), IsEmpty());
    EXPECT_THAT(compare_poll(known, rest, far),
                ElementsAre(ev("lost", "g0", "", "", "10.0.0.1", false, false),
                            ev("lost", "g1", "", "", "10.0.0.1", false, false)));
    rest.push_back(seen("n1", "New", "10.0.0.2"));
    EXPECT_THAT(compare_poll(known, rest, far),
                ElementsAre(ev("found", "n1", "", "New", "10.0.0.2", false, true),
                            ev("found", "far", "", "Far", "", true, false)));
    EXPECT_EQ(known.size(), 64u);
    EXPECT_FALSE(known.contains("g0"));
    EXPECT_FALSE(known.contains("g1"));
    // One more finds no place; nor does a gadget back on the network whose place was taken.
    rest.push_back(seen("n2", "Newer", "10.0.0.3"));
    rest.push_back(seen("g0", "", "10.0.0.1"));
    EXPECT_THAT(compare_poll(known, rest, far), IsEmpty());
    EXPECT_FALSE(known.contains("n2"));
}

// ---- the watch polling the stand-in ----

constexpr const char* kCannotStream =
    "[discover --watch --json]\n"
    "exit 0\n";

class FallbackPoll : public DiscoveryFixture {
protected:
    // The values of one kind of line of the stand-in's call log ("pid", "pgid"), call by call.
    std::vector<std::string> logged(const std::string& key) const {
        std::vector<std::string> values;
        std::istringstream lines(read_file(data / "calls.log").value_or(""));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(key + " ")) values.push_back(line.substr(key.size() + 1));
        }
        return values;
    }
};

TEST_F(FallbackPoll, AWatcherThatOnlyExitsLeadsToPolls) {
    store_launch();
    scenario(std::string(kCannotStream) +
             "[discover]\n"
             "out tovik-a1b2\tKitchen\t192.168.1.20\n"
             "out g2\t\t192.168.1.21\r\n"
             "[status]\n"
             R"(out {"devices":[{"id":"g2","name":"Desk"},{"id":"tovik-00ff","name":"Shelf","addr":"192.168.1.30"}]})"
             "\n");
    ASSERT_EQ(start_watch(), ok("null"));
    ASSERT_TRUE(shell.run_until([&] { return discover_events().size() >= 3; }, kPatience));
    EXPECT_THAT(
        discover_events(),
        ElementsAre(
            R"({"event":"found","id":"tovik-a1b2","label":"Tovik-A1B2","name":"Kitchen","addr":"192.168.1.20","paired":false,"online":true})",
            R"({"event":"found","id":"g2","label":"","name":"","addr":"192.168.1.21","paired":true,"online":true})",
            R"({"event":"found","id":"tovik-00ff","label":"Tovik-00FF","name":"Shelf","addr":"192.168.1.30","paired":true,"online":false})"));
    EXPECT_THAT(calls(), ElementsAre("discover --watch --json", "discover", "status"));

    // Stopped in the 3 s pause: the thread ends without another run.
    EXPECT_EQ(call("watch_stop", "{}"), ok("null"));
    EXPECT_TRUE(shell.run_until([&] { return thread_ended(started.at(0)); }, kPatience));
    EXPECT_THAT(calls(), ElementsAre("discover --watch --json", "discover", "status"));
    EXPECT_EQ(discover_events().size(), 3u);
}

TEST_F(FallbackPoll, NoPollRunsWhileThePluginRunsAreHeld) {
    store_launch();
    scenario(std::string(kCannotStream));
    ASSERT_EQ(start_watch(), ok("null"));
    ASSERT_TRUE(shell.run_until([&] { return calls().size() >= 3; }, kPatience));
    PluginRunGate& gate = app.state->plugin_runs;
    std::optional<PluginRunGate::Hold> hold(std::in_place, gate);
    const std::uint64_t refused = gate.refusals();
    // After its pause the thread asks, and is held back.
    ASSERT_TRUE(shell.run_until([&] { return gate.refusals() >= refused + 2; }, kPatience));
    EXPECT_THAT(calls(), ElementsAre("discover --watch --json", "discover", "status"));
    hold.reset();
    EXPECT_TRUE(shell.run_until([&] { return calls().size() >= 5; }, kPatience));
}

TEST_F(FallbackPoll, AStopDuringDiscoverLetsItFinishAndRunsNoStatus) {
    store_launch();
    scenario(std::string(kCannotStream) +
             "[discover]\n"
             "out g1\tDesk\t10.0.0.2\n"
             "hang\n");
    ASSERT_EQ(start_watch(), ok("null"));
    ASSERT_TRUE(shell.run_until([&] { return calls().size() >= 2; }, kPatience));
    // The run is not the watcher: the stop neither waits for it nor ends it. The run lasts until
    // the test ends it, so the thread is still in it.
    EXPECT_EQ(call("watch_stop", "{}"), ok("null"));
    EXPECT_FALSE(thread_ended(started.at(0)));
    const std::vector<std::string> groups = logged("pgid");
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(::kill(-std::stoi(groups[1]), SIGKILL), 0);
    EXPECT_TRUE(shell.run_until([&] { return thread_ended(started.at(0)); }, kPatience));
    EXPECT_THAT(calls(), ElementsAre("discover --watch --json", "discover"));
    EXPECT_THAT(discover_events(), IsEmpty());
}

TEST_F(FallbackPoll, AWatcherThatCannotStartMakesTheThreadPollUntilTheStop) {
    app.state->live.with([&](LiveState& live) {
        live.launch = PluginLaunchNode{(dir.path / "no-such-node").string(), (dir.path / "tovik.js").string(),
                                       data.string()};
    });
    ASSERT_EQ(start_watch(), ok("null"));
    shell.run_until([] { return false; }, 500ms);
    // Still running: held by the live slot, this test and the thread.
    EXPECT_EQ(started.at(0).stop_flag.use_count(), 3);
    EXPECT_EQ(call("watch_stop", "{}"), ok("null"));
    EXPECT_TRUE(shell.run_until([&] { return thread_ended(started.at(0)); }, kPatience));
    EXPECT_THAT(discover_events(), IsEmpty());
}

}  // namespace
}  // namespace tovik
