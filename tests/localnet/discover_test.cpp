/*
 * Tests parse_discover_line and parse_discover_output, which turn tab-separated id, label and
 * address lines into DiscoveredGadget values. Also tests the "discover" command, run against
 * DiscoveryFixture's scripted helper. PrintTo makes failed comparisons show a gadget's three
 * fields.
 */
#include "localnet/discover.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "discovery_fixture.h"

namespace tovik {

// Found by argument-dependent lookup, so gtest prints a gadget as its three quoted fields.
void PrintTo(const DiscoveredGadget& gadget, std::ostream* out) {
    *out << ::testing::PrintToString(gadget.id) << " " << ::testing::PrintToString(gadget.label) << " "
         << ::testing::PrintToString(gadget.addr);
}

namespace {

using namespace tovik::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string repeat(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST(DiscoverLine, KeepsThreeFieldsWithTheLabelCleaned) {
    struct Case {
        std::string line;
        std::optional<DiscoveredGadget> expected;
    };
    // Trailing carriage returns are stripped before the address is read, so an address of only
    // "\r" counts as missing. Invisible characters are removed before the 32-character cut, as the
    // forty zero-width spaces show. The 31 two-byte letters plus two emoji keep one emoji.
    const std::vector<Case> cases = {
        {"tovik-a1b2\tKitchen\t192.168.1.20", DiscoveredGadget{"tovik-a1b2", "Kitchen", "192.168.1.20"}},
        // Everything after the second tab is the address, further tabs included.
        {"g1\tDesk\t10.0.0.2\textra\tmore", DiscoveredGadget{"g1", "Desk", "10.0.0.2\textra\tmore"}},
        {"g1\tDesk\t10.0.0.2\r", DiscoveredGadget{"g1", "Desk", "10.0.0.2"}},
        {"g1\tDesk\t10.0.0.2\r\r\r", DiscoveredGadget{"g1", "Desk", "10.0.0.2"}},
        // The label may be empty; the address is not checked.
        {"g_1-Z\t\thost.local", DiscoveredGadget{"g_1-Z", "", "host.local"}},
        // The label is cleaned as every label the page shows: control and format characters go,
        // white space is trimmed.
        {"g1\t  Desk\x01 \t10.0.0.2", DiscoveredGadget{"g1", "Desk", "10.0.0.2"}},
        {"g1\t\x1b[31mDe\x07sk\u202e\u200b\ufeff\u061c\u2066\u200f\t10.0.0.2",
         DiscoveredGadget{"g1", "[31mDesk", "10.0.0.2"}},
        {"g1\t\u202a\u2069\u00a0\t10.0.0.2", DiscoveredGadget{"g1", "", "10.0.0.2"}},
        {"g1\tDesk", std::nullopt},
        {"g1\tDesk\t", std::nullopt},
        {"g1\tDesk\t\r", std::nullopt},
        {"a.b\tDesk\t10.0.0.2", std::nullopt},
        {"\tDesk\t10.0.0.2", std::nullopt},
        {std::string(65, 'a') + "\tDesk\t10.0.0.2", std::nullopt},
        {"g 1\tDesk\t10.0.0.2", std::nullopt},
        {"", std::nullopt},
        // A label keeps its first 32 characters, cut between characters, however long it is.
        {"g1\t" + std::string(32, 'a') + "\t10.0.0.2",
         DiscoveredGadget{"g1", std::string(32, 'a'), "10.0.0.2"}},
        {"g1\t" + std::string(33, 'a') + "\t10.0.0.2",
         DiscoveredGadget{"g1", std::string(32, 'a'), "10.0.0.2"}},
        {"g1\t" + repeat("\xc3\xa9", 31) + "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\t10.0.0.2",
         DiscoveredGadget{"g1", repeat("\xc3\xa9", 31) + "\xf0\x9f\x98\x80", "10.0.0.2"}},
        {"g1\t" + std::string(2'000'000, 'x') + "\t10.0.0.2",
         DiscoveredGadget{"g1", std::string(32, 'x'), "10.0.0.2"}},
        {"g1\t" + repeat("\u200b", 40) + std::string(40, 'x') + "\t10.0.0.2",
         DiscoveredGadget{"g1", std::string(32, 'x'), "10.0.0.2"}},
        // No address is that long: such a line is refused rather than cut into another address.
        {"g1\tDesk\t" + std::string(512, '1'), DiscoveredGadget{"g1", "Desk", std::string(512, '1')}},
        {"g1\tDesk\t" + std::string(513, '1'), std::nullopt},
        {"g1\tDesk\t10.0.0.2\t" + std::string(2'000'000, 'x'), std::nullopt},
    };
    // Only the first 80 characters are traced, so the two-million-character lines stay out of
    // failure output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 80));
        EXPECT_EQ(parse_discover_line(c.line), c.expected);
    }
}

TEST(DiscoverLine, AWholeOutputKeepsOrderAndDuplicates) {
    // The CRLF line reads like the others, "bad line" is skipped, and both g1 entries stay.
    EXPECT_THAT(parse_discover_output("g1\tA\t10.0.0.1\r\nbad line\ng2\t\t10.0.0.2\ng1\tB\t10.0.0.3"),
                ElementsAre(DiscoveredGadget{"g1", "A", "10.0.0.1"}, DiscoveredGadget{"g2", "", "10.0.0.2"},
                            DiscoveredGadget{"g1", "B", "10.0.0.3"}));
    EXPECT_THAT(parse_discover_output(""), IsEmpty());
    EXPECT_THAT(parse_discover_output("\n\n"), IsEmpty());
}

TEST(DiscoverLine, AnOutputGivesAtMostSixtyFourGadgets) {
    // Refused lines take no place; the first 64 accepted ones are kept in order.
    std::string output = "bad line\n";
    std::vector<DiscoveredGadget> first;
    for (int i = 0; i < 100; ++i) {
        const std::string id = "g" + std::to_string(i);
        output += id + "\tL\t10.0.0.1\nnot a gadget\n";
        // Every gadget line is followed by a refused one, so of 201 lines only g0 to g63 are kept.
        if (i < 64) first.push_back({id, "L", "10.0.0.1"});
    }
    EXPECT_EQ(parse_discover_output(output), first);
}

class DiscoverCommand : public DiscoveryFixture {};

TEST_F(DiscoverCommand, BeforePairingIsReadyRunsNothing) {
    // Without store_launch the command fails before running anything, so no call is recorded.
    EXPECT_EQ(call("discover", "{}"), err("Pairing is not ready."));
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(DiscoverCommand, AnswersTheLinesPrintedBeforeAFailingExit) {
    store_launch();
    scenario(
        "[discover]\n"
        "out tovik-a1b2\t\x1b]0;x\x07Kitchen\u202e\t192.168.1.20\r\n"
        "out not a gadget\n"
        "out g2\t\t192.168.1.21:8080\n"
        "err something went wrong\n"
        "exit 1\n");
    // Neither stderr nor exit 1 fails the command. The label loses its ESC, BEL and direction
    // mark, and the port stays because addresses are not checked.
    EXPECT_EQ(call("discover", "{}"), ok(R"([{"id":"tovik-a1b2","name":"]0;xKitchen","addr":"192.168.1.20"},)"
                                         R"({"id":"g2","name":"","addr":"192.168.1.21:8080"}])"));
    EXPECT_THAT(calls(), ElementsAre("discover"));
}

TEST_F(DiscoverCommand, NothingUsableIsAnEmptyList) {
    store_launch();
    // Exit 3 with no usable line still answers an empty array, not an error.
    scenario("[discover]\nout nothing here\nexit 3\n");
    EXPECT_EQ(call("discover", "{}"), ok("[]"));
}

}  // namespace
}  // namespace tovik
