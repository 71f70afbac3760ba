/*
 * Tests catalogue_item_validate, which turns one parsed catalogue entry into an object written in
 * a fixed member order, with defaults for missing or unusable members. It also tests the date and
 * media-path helpers that validation relies on. Inputs are JSON text parsed by read(), and outputs
 * are compared as written text: whole through written(), or member by member through the
 * EntryTable parameter table. In these cases a bad member other than the id is replaced by its
 * default rather than refusing the entry.
 */
#include "catalogue/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace tovik {
namespace {

// Parses with parse_json; bad text records a non-fatal failure and yields a default Json, so the
// rest of the test still runs.
Json read(const std::string& text) {
    auto value = parse_json(text);
    if (!value) ADD_FAILURE() << "not JSON: " << text;
    return value ? std::move(*value) : Json();
}

// Gives the validated entry's compact text, or "refused" when no value comes back, so a whole
// entry can be compared as one string.
std::string written(const std::string& input) {
    const auto entry = catalogue_item_validate(read(input));
    if (!entry) return "refused";
    return to_json_text(*entry);
}

// With only an id, name takes the id's text and every other member takes its default, in the same
// fixed order as a full entry.
TEST(CatalogueEntry, OnlyTheIdClock) {
    EXPECT_EQ(written(R"({"id":"clock"})"),
              R"({"id":"clock","name":"clock","category":null,"description":{"pt":"","en":""},"version":"",)"
              R"("author":null,"installs":0,"rating":null,"card":null,"shot":null,"icon":null,"updatedAt":null,)"
              R"("api":null,"access":{"network":[],"sessions":false,"alerts":false}})");
}

TEST(CatalogueEntry, EveryMemberInItsOwnOrder) {
    // The members come in reverse, with unknown ones between: the written order is fixed.
    const std::string input =
        R"({"listed":false,"firstParty":true,"names":{"en":"Clock","pt":"Relógio"},"extra":[1,2],)"
        R"("access":{"probeFromSettings":["host"],"networkFromSettings":["server"],"system":["memory","cpu"],)"
        R"("plans":true,"alerts":true,"sessions":true,"network":["api.example.org","*.example.org"],"other":1},)"
        R"("api":2.0,"updatedAt":"2024-05-06T10:30:00Z","icon":"/apps/clock/media/icon.png?r=k3",)"
        R"("shot":"/apps/clock/media/shot-1.png",)"
        R"("card":{"bg":"#102030","v":1,"title":"Time","items":[{"t":"big","value":"12:30","label":"now"}]},)"
        R"("rating":{"count":12,"avg":4.25},"installs":1200,"author":"  Tovik\nTeam ","version":"1.2.0",)"
        R"("description":{"en":"A clock.","pt":"Um relógio."},"category":"daily","name":" Clock ","id":"clock"})";
    // Traced: name and author are trimmed, and the author's newline is folded to a space.
    // Description and names come pt before en. Rating becomes avg then count, with 4.25 as 4.3.
    // The card loses bg and gains tool from the name. api 2.0 becomes 2, system is sorted, and
    // both extra and access's other member are dropped.
    EXPECT_EQ(written(input),
              R"({"id":"clock","name":"Clock","category":"daily","description":{"pt":"Um relógio.","en":"A clock."},)"
              R"("version":"1.2.0","author":"Tovik Team","installs":1200,"rating":{"avg":4.3,"count":12},)"
              R"("card":{"v":1,"tool":"Clock","title":"Time","items":[{"t":"big","value":"12:30","label":"now"}]},)"
              R"("shot":"/apps/clock/media/shot-1.png","icon":"/apps/clock/media/icon.png?r=k3",)"
              R"("updatedAt":"2024-05-06T10:30:00Z","api":2,)"
              R"("access":{"network":["api.example.org","*.example.org"],"sessions":true,"alerts":true,"plans":true,)"
              R"("system":["cpu","memory"],"networkFromSettings":["server"],"probeFromSettings":["host"]},)"
              R"("names":{"pt":"Relógio","en":"Clock"},"firstParty":true,"listed":false})");
}

// One input; the members of expect must be written with exactly those values and the members of
// absent (space-separated) must be missing. No expect: the entry is refused.
struct EntryCase {
    std::string name;
    std::string input;
    std::string expect;
    std::string absent;
};

std::ostream& operator<<(std::ostream& out, const EntryCase& c) { return out << c.name; }

class EntryTable : public testing::TestWithParam<EntryCase> {};

// Only the members named in expect and absent are checked, so a case states just what it is about
// and the other members may hold anything.
TEST_P(EntryTable, WritesOrRefuses) {
    const EntryCase& c = GetParam();
    const auto entry = catalogue_item_validate(read(c.input));
    if (c.expect.empty()) {
        EXPECT_FALSE(entry.has_value()) << to_json_text(*entry);
        return;
    }
    ASSERT_TRUE(entry.has_value());
    const Json expect = read(c.expect);
    // Values are compared as written text, which also catches a difference in member order or
    // number form.
    for (const auto& [key, value] : expect.items()) {
        ASSERT_TRUE(entry->contains(key)) << key << " missing in " << to_json_text(*entry);
        EXPECT_EQ(to_json_text(entry->at(key)), to_json_text(value)) << key;
    }
    std::istringstream absent(c.absent);
    for (std::string key; absent >> key;) EXPECT_FALSE(entry->contains(key)) << key << " written";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Builds a JSON array of texts, quoted without escaping, with a comma before each text once out
// holds more than the bracket: a and b give ["a","b"].
std::string list_of(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const auto& text : texts) out += (out.size() > 1 ? "," : "") + quoted(text);
    return out + "]";
}

// A minimal card that passes; once written, it gains tool after v, as card_written shows.
const std::string kCard = R"({"v":1,"items":[{"t":"text","value":"hi"}]})";

std::string card_written(const std::string& tool) {
    return R"({"v":1,"tool":")" + tool + R"(","items":[{"t":"text","value":"hi"}]})";
}

std::string named_with_card(const std::string& name) {
    return R"({"id":"clock","name":)" + quoted(name) + R"(,"card":)" + kCard + "}";
}

// Hosts numbered from `from` to `to` - 1 under one domain; hosts(0, 3) gives h0, h1 and h2.
std::vector<std::string> hosts(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back("h" + std::to_string(i) + ".example.org");
    return out;
}

// Gives count keys in descending order, so the input arrives reverse-sorted: setting_keys(3) gives
// kc, kb, ka.
std::vector<std::string> setting_keys(int count) {
    std::vector<std::string> out;
    for (int i = count - 1; i >= 0; --i) out.push_back("k" + std::string(1, static_cast<char>('a' + i)));
    return out;
}

// What access becomes when nothing in it survives. In the cases, a network that is not an array,
// flags other than boolean true, unknown system feeds and an access that is not an object all end
// here.
const std::string kNoAccess = R"({"network":[],"sessions":false,"alerts":false})";

// Traced from the cases: an id of 48 letters passes, while 49 letters, a capital or a leading
// hyphen refuses the entry. Ids 42, null, true, false, ["clock"] and [["ab"]] are kept and copied
// into name, while 1.5, -1, ["a","b"] and [1,null,2] refuse it. A name over 40 characters is cut
// to 40. The card's tool comes from the name, so the card is null when the name is not text or the
// tool exceeds 20 characters. Shot and icon are dropped when the id is not text.
std::vector<EntryCase> entry_cases() {
    const std::string card_null = R"({"card":null})";
    std::vector<std::string> sixteen_hosts = hosts(0, 16);
    // Hosts 0 to 2, host 0 again, then 3 to 19: the first 16 distinct hosts are exactly
    // sixteen_hosts, so the repeat must not take up one of the 16 places.
    std::vector<std::string> hosts_with_repeat = hosts(0, 3);
    hosts_with_repeat.push_back("h0.example.org");
    for (const auto& host : hosts(3, 20)) hosts_with_repeat.push_back(host);
    // The 20 keys sorted and cut to 16 give ka to kp; had the input been cut before sorting, ke to
    // kt would be kept instead.
    std::vector<std::string> sixteen_keys = setting_keys(20);
    std::sort(sixteen_keys.begin(), sixteen_keys.end());
    sixteen_keys.resize(16);
    // Further traces: a rating needs a whole count above 0 and a numeric avg from 0 to 5, with
    // 4.25 written as 4.3, -0.0 as 0 and whole values as integers. A date keeps its text when
    // month, minute and second are in range with at most nine fraction digits, so February 31 and
    // hour 24 pass. A space before the time or any failed check turns the date into null. Shot and
    // icon must be media paths of the entry's own id, and either file name is accepted in either
    // member.
    return {
        // Refusals: the entry's shape and its id's text only.
        {"ArrayEntry", R"([{"id":"clock"}])", "", ""},
        {"TextEntry", R"("clock")", "", ""},
        {"NullEntry", "null", "", ""},
        {"CapitalInId", R"({"id":"Clock"})", "", ""},
        {"IdStartsWithHyphen", R"({"id":"-clock"})", "", ""},
        {"IdOf48", R"({"id":")" + std::string(48, 'a') + R"("})", R"({"id":")" + std::string(48, 'a') + R"("})", ""},
        {"IdOf49", R"({"id":")" + std::string(49, 'a') + R"("})", "", ""},
        {"IdObject", R"({"id":{}})", "", ""},
        {"IdFraction", R"({"id":1.5})", "", ""},
        {"IdNegative", R"({"id":-1})", "", ""},
        {"IdArrayOfTwo", R"({"id":["a","b"]})", "", ""},
        {"IdArrayWithNull", R"({"id":[1,null,2]})", "", ""},
        // Ids that are not texts but whose text matches are kept as the values they were.
        {"IdNumber",
         R"({"id":42,"card":)" + kCard + R"(,"shot":"/apps/42/media/shot-1.png","icon":"/apps/42/media/icon.png"})",
         R"({"id":42,"name":42,"card":null,"shot":null,"icon":null})", "names"},
        {"IdNumberWithName", R"({"id":42,"name":"Clock","card":)" + kCard + "}",
         R"({"id":42,"name":"Clock","card":)" + card_written("Clock") + "}", ""},
        {"IdNull", R"({"id":null,"card":)" + kCard + "}", R"({"id":null,"name":null,"card":null})", ""},
        {"IdTrue", R"({"id":true})", R"({"id":true,"name":true,"card":null})", ""},
        {"IdFalse", R"({"id":false})", R"({"id":false,"name":false})", ""},
        {"IdArrayOfOne", R"({"id":["clock"],"shot":"/apps/clock/media/shot-1.png"})",
         R"({"id":["clock"],"name":["clock"],"shot":null})", ""},
        {"IdNestedArray", R"({"id":[["ab"]]})", R"({"id":[["ab"]],"name":[["ab"]]})", ""},
        {"NoId", R"({"card":)" + kCard + R"(,"shot":"/apps/clock/media/shot-1.png"})",
         R"({"card":null,"shot":null,"icon":null})", "id name"},
        {"NoIdWithName", R"({"name":"Clock","card":)" + kCard + R"(,"shot":"/apps/clock/media/shot-1.png"})",
         R"({"name":"Clock","card":)" + card_written("Clock") + R"(,"shot":null})", "id"},
        // Names and the card's tool text.
        {"NameOf41", R"({"id":"clock","name":")" + std::string(41, 'n') + R"("})",
         R"({"name":")" + std::string(40, 'n') + R"("})", ""},
        {"NameBlank", R"({"id":"clock","name":" \t "})", R"({"name":"clock"})", ""},
        {"NameNotText", R"({"id":"clock","name":7})", R"({"name":"clock"})", ""},
        {"ToolOf20", named_with_card(std::string(20, 't')),
         R"({"card":)" + card_written(std::string(20, 't')) + "}", ""},
        {"ToolOf21", named_with_card(std::string(21, 't')), card_null, ""},
        {"ToolBash", named_with_card("Bash"), R"({"id":"clock","name":"Bash","card":null})", ""},
        {"ToolBashLowerCase", named_with_card("bash"), R"({"card":)" + card_written("bash") + "}", ""},
        {"ToolUnderscore", named_with_card("_clock"), R"({"name":"_clock","card":null})", ""},
        {"CardNotObject", R"({"id":"clock","card":[1]})", card_null, ""},
        {"CardFails", R"({"id":"clock","card":{"v":2,"items":[{"t":"text","value":"hi"}]}})", card_null, ""},
        {"CardBgNotMeasured",
         R"({"id":"clock","card":{"v":1,"bg":")" + std::string(1100, 'b') + R"(","items":[{"t":"text","value":"hi"}]}})",
         R"({"card":)" + card_written("clock") + "}", ""},
        // Rating.
        {"RatingCountZero", R"({"id":"clock","rating":{"count":0,"avg":4}})", R"({"rating":null})", ""},
        {"RatingAbove5", R"({"id":"clock","rating":{"count":3,"avg":5.01}})", R"({"rating":null})", ""},
        {"RatingZero", R"({"id":"clock","rating":{"count":3,"avg":0}})", R"({"rating":{"avg":0,"count":3}})", ""},
        {"RatingNegativeZero", R"({"id":"clock","rating":{"count":3,"avg":-0.0}})",
         R"({"rating":{"avg":0,"count":3}})", ""},
        {"RatingNegative", R"({"id":"clock","rating":{"count":3,"avg":-0.01}})", R"({"rating":null})", ""},
        {"RatingRoundsHalfUp", R"({"id":"clock","rating":{"avg":4.25,"count":3}})",
         R"({"rating":{"avg":4.3,"count":3}})", ""},
        {"RatingWholeAsInteger", R"({"id":"clock","rating":{"count":3.0,"avg":4.0}})",
         R"({"rating":{"avg":4,"count":3}})", ""},
        {"RatingAvgText", R"({"id":"clock","rating":{"count":3,"avg":"4"}})", R"({"rating":null})", ""},
        {"RatingCountFraction", R"({"id":"clock","rating":{"count":2.5,"avg":4}})", R"({"rating":null})", ""},
        // Dates: the groups in range, nothing else judged.
        {"DateDay31OfFebruary", R"({"id":"clock","updatedAt":"2024-02-31"})", R"({"updatedAt":"2024-02-31"})", ""},
        {"DateHour24", R"({"id":"clock","updatedAt":"2024-05-06T24:30"})", R"({"updatedAt":"2024-05-06T24:30"})", ""},
        {"DateMonth13", R"({"id":"clock","updatedAt":"2024-13-01"})", R"({"updatedAt":null})", ""},
        {"DateMonth0", R"({"id":"clock","updatedAt":"2024-00-01"})", R"({"updatedAt":null})", ""},
        {"DateMinute60", R"({"id":"clock","updatedAt":"2024-05-06T10:60"})", R"({"updatedAt":null})", ""},
        {"DateSecond60", R"({"id":"clock","updatedAt":"2024-05-06T10:30:60Z"})", R"({"updatedAt":null})", ""},
        {"DateBareYear", R"({"id":"clock","updatedAt":"2024"})", R"({"updatedAt":"2024"})", ""},
        {"DateTimeAfterYear", R"({"id":"clock","updatedAt":"2024T10:00"})", R"({"updatedAt":"2024T10:00"})", ""},
        {"DateSixDigitYear", R"({"id":"clock","updatedAt":"+002024-05-06"})", R"({"updatedAt":"+002024-05-06"})",
         ""},
        {"DateFull", R"({"id":"clock","updatedAt":"2024-05-06T10:30:59.123456789+01:00"})",
         R"({"updatedAt":"2024-05-06T10:30:59.123456789+01:00"})", ""},
        {"DateTenFractionDigits", R"({"id":"clock","updatedAt":"2024-05-06T10:30:59.1234567890Z"})",
         R"({"updatedAt":null})", ""},
        {"DateWithSpace", R"({"id":"clock","updatedAt":"2024-05-06 10:30"})", R"({"updatedAt":null})", ""},
        {"DateNotText", R"({"id":"clock","updatedAt":20240506})", R"({"updatedAt":null})", ""},
        // Media paths of the entry's own app only.
        {"ShotOfItsApp", R"({"id":"clock","shot":"/apps/clock/media/shot-1.png"})",
         R"({"shot":"/apps/clock/media/shot-1.png"})", ""},
        {"ShotOfAnotherApp", R"({"id":"timer","shot":"/apps/clock/media/shot-1.png"})", R"({"shot":null})", ""},
        {"IconWithRevision", R"({"id":"clock","icon":"/apps/clock/media/icon.png?r=A_9z"})",
         R"({"icon":"/apps/clock/media/icon.png?r=A_9z"})", ""},
        {"ShotOfThreeDigits", R"({"id":"clock","shot":"/apps/clock/media/shot-100.png"})", R"({"shot":null})", ""},
        {"IconAsShot", R"({"id":"clock","shot":"/apps/clock/media/icon.png","icon":"/apps/clock/media/shot-2.png"})",
         R"({"shot":"/apps/clock/media/icon.png","icon":"/apps/clock/media/shot-2.png"})", ""},
        // Access lists.
        {"NetworkHosts",
         R"({"id":"clock","access":{"network":["api.example.org","API.EXAMPLE.ORG","*.example.org",)"
         R"("*.a.example.org","localhost","api.example.org"]}})",
         R"({"access":{"network":["api.example.org","*.example.org"],"sessions":false,"alerts":false}})", ""},
        {"NetworkKeepsOrder", R"({"id":"clock","access":{"network":["b.example.org","a.example.org",5,null]}})",
         R"({"access":{"network":["b.example.org","a.example.org"],"sessions":false,"alerts":false}})", ""},
        {"NetworkStopsAfter16", R"({"id":"clock","access":{"network":)" + list_of(hosts(0, 20)) + "}}",
         R"({"access":{"network":)" + list_of(sixteen_hosts) + R"(,"sessions":false,"alerts":false}})", ""},
        {"NetworkRepeatCountsOnce", R"({"id":"clock","access":{"network":)" + list_of(hosts_with_repeat) + "}}",
         R"({"access":{"network":)" + list_of(sixteen_hosts) + R"(,"sessions":false,"alerts":false}})", ""},
        {"NetworkHostTooLong",
         R"({"id":"clock","access":{"network":[")" + std::string(63, 'a') + "." + std::string(63, 'b') + "." +
             std::string(63, 'c') + "." + std::string(63, 'd') + R"("]}})",
         R"({"access":)" + kNoAccess + "}", ""},
        {"SystemFeeds", R"({"id":"clock","access":{"system":["memory","cpu","cpu","fan"]}})",
         R"({"access":{"network":[],"sessions":false,"alerts":false,"system":["cpu","memory"]}})", ""},
        {"SystemNothingKept", R"({"id":"clock","access":{"system":["fan","CPU"]}})", R"({"access":)" + kNoAccess + "}",
         ""},
        {"SettingKeys",
         R"({"id":"clock","access":{"probeFromSettings":["zeta","alpha","alpha","Bad","9x","a_b"],)"
         R"("networkFromSettings":"server"}})",
         R"({"access":{"network":[],"sessions":false,"alerts":false,"probeFromSettings":["a_b","alpha","zeta"]}})",
         ""},
        {"SettingKeysCutAfterSorting",
         R"({"id":"clock","access":{"networkFromSettings":)" + list_of(setting_keys(20)) + "}}",
         R"({"access":{"network":[],"sessions":false,"alerts":false,"networkFromSettings":)" + list_of(sixteen_keys) +
             "}}",
         ""},
        {"AccessFlagsOnlyTrue",
         R"({"id":"clock","access":{"sessions":"true","alerts":1,"plans":false,"network":"a.example.org"}})",
         R"({"access":)" + kNoAccess + "}", ""},
        {"AccessPlans", R"({"id":"clock","access":{"plans":true,"sessions":true}})",
         R"({"access":{"network":[],"sessions":true,"alerts":false,"plans":true}})", ""},
        {"AccessNotObject", R"({"id":"clock","access":["network"]})", R"({"access":)" + kNoAccess + "}", ""},
        // The other members' defaults.
        {"VersionNumber", R"({"id":"clock","version":1.2})", R"({"version":""})", ""},
        {"VersionCut", R"({"id":"clock","version":")" + std::string(25, '1') + R"("})",
         R"({"version":")" + std::string(20, '1') + R"("})", ""},
        {"AuthorBlank", R"({"id":"clock","author":"\n "})", R"({"author":null})", ""},
        {"CategoryOfTable", R"({"id":"clock","category":"news-dev"})", R"({"category":"news-dev"})", ""},
        {"CategoryCapital", R"({"id":"clock","category":"Daily"})", R"({"category":null})", ""},
        {"InstallsNegative", R"({"id":"clock","installs":-1})", R"({"installs":0})", ""},
        {"InstallsWholeFloat", R"({"id":"clock","installs":3.0})", R"({"installs":3})", ""},
        {"InstallsFraction", R"({"id":"clock","installs":3.5})", R"({"installs":0})", ""},
        {"ApiWholeFloat", R"({"id":"clock","api":2.0})", R"({"api":2})", ""},
        {"ApiNegative", R"({"id":"clock","api":-3})", R"({"api":-3})", ""},
        {"ApiFraction", R"({"id":"clock","api":2.5})", R"({"api":null})", ""},
        {"ApiText", R"({"id":"clock","api":"2"})", R"({"api":null})", ""},
        {"DescriptionNotObject", R"({"id":"clock","description":"text"})", R"({"description":{"pt":"","en":""}})",
         ""},
        {"DescriptionOneLanguage", R"({"id":"clock","description":{"en":" Hi\u0000there "}})",
         R"({"description":{"pt":"","en":"Hi there"}})", ""},
        {"NamesInLanguageOrder", R"({"id":"clock","names":{"en":"Clock","xx":"Uhr","pt":"Relógio"}})",
         R"({"names":{"pt":"Relógio","en":"Clock"}})", ""},
        {"NamesOneLeft", R"({"id":"clock","names":{"pt":"  ","en":"Clock"}})", R"({"names":{"en":"Clock"}})", ""},
        {"NamesNoneLeft", R"({"id":"clock","names":{"pt":" ","en":3}})", R"({"id":"clock"})", "names"},
        {"ListedTrueFirstPartyFalse", R"({"id":"clock","listed":true,"firstParty":false})", R"({"id":"clock"})",
         "listed firstParty"},
        {"FlagsNotBooleans", R"({"id":"clock","listed":0,"firstParty":"true"})", R"({"id":"clock"})",
         "listed firstParty"},
        {"ListedFalse", R"({"id":"clock","listed":false,"firstParty":true})",
         R"({"firstParty":true,"listed":false})", ""},
    };
}

// Each case becomes its own test, named by its name field. The other cases show version kept only
// as text, cut to 20 characters; installs only as a whole non-negative number; api as any whole
// number. Network hosts are deduplicated in input order and cut at 16, and system feeds and
// setting keys are sorted and deduplicated. Names are written pt before en and left out when none
// remains. listed is written only when false, and firstParty only when true.
INSTANTIATE_TEST_SUITE_P(CatalogueEntry, EntryTable, testing::ValuesIn(entry_cases()),
                         [](const testing::TestParamInfo<EntryCase>& param) { return param.param.name; });

TEST(CatalogueEntry, DateDigitsOfOtherScriptsPassOnlyOutsideTheRanges) {
    // The pattern takes any decimal digit, so a full-width year passes; the ranged groups are read
    // as ASCII numbers only, so a full-width month is out of range.
    const std::string year = "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94";  // ２０２４
    const std::string month = "\xEF\xBC\x90\xEF\xBC\x95";                            // ０５
    // The full-width year falls in no ranged group, so the pattern alone decides and the date
    // passes.
    EXPECT_TRUE(is_catalogue_date(year + "-05-06"));
    EXPECT_FALSE(is_catalogue_date("2024-" + month + "-06"));

    // Validation follows the same rule: the date text is kept as given when it passes, and written
    // as null when a ranged group fails.
    const auto passes = catalogue_item_validate(read(R"({"id":"clock","updatedAt":")" + year + R"(-05-06"})"));
    ASSERT_TRUE(passes.has_value());
    EXPECT_EQ(passes->at("updatedAt"), year + "-05-06");
    const auto fails = catalogue_item_validate(read(R"({"id":"clock","updatedAt":"2024-)" + month + R"(-06"})"));
    ASSERT_TRUE(fails.has_value());
    EXPECT_TRUE(fails->at("updatedAt").is_null());

    const std::string date = "2024-" + month + "-06T10:30";
    const auto match = match_catalogue_date(date);
    ASSERT_TRUE(match.has_value());
    // Groups are read as ASCII numbers: the full-width month reads as 99, past the month range,
    // day 06 reads as 6 and the hour as 10. Group 5 matches nothing in this date, so it gives
    // nullopt.
    EXPECT_EQ(date_part(*match, 1), 99);
    EXPECT_EQ(date_part(*match, 2), 6);
    EXPECT_EQ(date_part(*match, 3), 10);
    EXPECT_EQ(date_part(*match, 5), std::nullopt);
}

// The path must make up the whole text: /apps/, the id, /media/ and a file name with an optional
// ?r= revision. An id like my-app-2 passes while a capital or 49 letters fail. An empty revision,
// a hyphen in it, a host in front or a trailing newline all give nullopt.
TEST(CatalogueEntry, MediaPathAppId) {
    EXPECT_EQ(media_path_app_id("/apps/clock/media/icon.png"), "clock");
    EXPECT_EQ(media_path_app_id("/apps/clock/media/shot-2.png?r=k3"), "clock");
    EXPECT_EQ(media_path_app_id("/apps/my-app-2/media/shot-10.png"), "my-app-2");
    EXPECT_EQ(media_path_app_id("/apps/Clock/media/icon.png"), std::nullopt);
    EXPECT_EQ(media_path_app_id("/apps/clock/media/icon.png?r="), std::nullopt);
    EXPECT_EQ(media_path_app_id("/apps/clock/media/icon.png?r=a-b"), std::nullopt);
    EXPECT_EQ(media_path_app_id("https://x/apps/clock/media/icon.png"), std::nullopt);
    EXPECT_EQ(media_path_app_id("/apps/clock/media/icon.png\n"), std::nullopt);
    EXPECT_EQ(media_path_app_id("/apps/" + std::string(49, 'a') + "/media/icon.png"), std::nullopt);
}

}  // namespace
}  // namespace tovik
