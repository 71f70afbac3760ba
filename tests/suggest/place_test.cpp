#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "hub/dispatcher.h"
#include "platform/headless_shell.h"
#include "suggest/suggest.h"
#include "support/ipc_answers.h"

namespace tovik {
namespace {

using testing::BridgeLookupTest;
using testing::TempDir;
using testing::err;
using testing::ok;

// Non-finite coordinates must be refused as positions, and these two values feed those cases.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The path routed for Brasília has both coordinates in six fixed decimals, then the language, so a
// request formed any other way misses the route.
const std::string kBrasilia = "/plus/apps/place?lat=-15.793889&lon=-47.882778&lang=pt";
const std::string kPlaceBody =
    R"({"place":{"name":"Brasília","region":"Distrito Federal","lat":-15.793889,"lon":-47.882778,"approx":false}})";

// Degrees are rounded to six decimals, not cut: 12.3456789 gives 12.345679 and 179.9999999 rounds
// up to 180.000000, while 1e-7 and 0.0000004 both fall to 0.000000.
TEST(CoordinateText, SixDecimalsFixed) {
    struct Case {
        double degrees;
        std::string text;
    };
    const std::vector<Case> cases = {
        {-15.793889, "-15.793889"}, {0, "0.000000"},
        {90, "90.000000"},          {-180, "-180.000000"},
        {0.0000004, "0.000000"},    {12.3456789, "12.345679"},
        {1e-7, "0.000000"},         {179.9999999, "180.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(coordinate_text(c.degrees), c.text);
    }
}

// Coordinates join the query only when both are present, and one alone is dropped without a range
// check, so lat 91 with no lon gives the bare language path. With both present, a latitude outside
// -90..90, a longitude outside -180..180, infinity or NaN gives the bad-position error. Only the
// exact "en" stays en; "EN", "en-US", "pt-BR" and "" all become pt.
TEST(PlacePath, CoordinatesOnlyWhenBothAreGiven) {
    using Path = std::expected<std::string, std::string_view>;
    const auto bad = std::unexpected(kPlaceBadPosition);
    struct Case {
        const char* name;
        std::optional<double> lat, lon;
        std::string lang;
        Path path;
    };
    const std::vector<Case> cases = {
        {"both", -15.793889, -47.882778, "pt", Path(kBrasilia)},
        {"edges", 90, -180, "en", Path("/plus/apps/place?lat=90.000000&lon=-180.000000&lang=en")},
        {"zero", 0, 0, "en", Path("/plus/apps/place?lat=0.000000&lon=0.000000&lang=en")},
        {"lat_alone_is_none", 91, std::nullopt, "en", Path("/plus/apps/place?lang=en")},
        {"lon_alone_is_none", std::nullopt, 500, "pt", Path("/plus/apps/place?lang=pt")},
        {"neither", std::nullopt, std::nullopt, "en", Path("/plus/apps/place?lang=en")},
        {"lat_past_90", 90.000001, 0, "en", bad},
        {"lat_past_minus_90", -90.000001, 0, "en", bad},
        {"lon_past_180", 0, 180.000001, "en", bad},
        {"lon_past_minus_180", 0, -180.5, "en", bad},
        {"lat_infinite", kInf, 0, "en", bad},
        {"lon_not_a_number", 0, kNaN, "en", bad},
        {"upper_case_lang", std::nullopt, std::nullopt, "EN", Path("/plus/apps/place?lang=pt")},
        {"lang_with_region", std::nullopt, std::nullopt, "pt-BR", Path("/plus/apps/place?lang=pt")},
        {"english_with_region", std::nullopt, std::nullopt, "en-US", Path("/plus/apps/place?lang=pt")},
        {"empty_lang", std::nullopt, std::nullopt, "", Path("/plus/apps/place?lang=pt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(place_path(c.lat, c.lon, c.lang), c.path);
    }
}

// ---- against the stand-in bridge ----

using PlaceTest = BridgeLookupTest;

// pt-BR narrows to pt, so this lookup must hit the kBrasilia route as one authenticated GET.
TEST_F(PlaceTest, AsksWithTheSixDecimalCoordinates) {
    bridge.route("GET", kBrasilia, 200, kPlaceBody);
    const auto place = lookup_place(*state, -15.793889, -47.882778, "pt-BR");
    ASSERT_TRUE(place) << place.error();
    EXPECT_EQ(
        to_json_text(*place),
        R"({"name":"Brasília","region":"Distrito Federal","lat":-15.793889,"lon":-47.882778,"approx":false})");
    const auto calls = bridge.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].authenticated);
    EXPECT_EQ(calls[0].method, "GET");
    EXPECT_EQ(calls[0].path, kBrasilia);
    EXPECT_NE(calls[0].path.find("-15.793889"), std::string::npos);
}

// With only a latitude the request carries no coordinates, and an answer lacking region and approx
// reads back with region empty and approx true.
TEST_F(PlaceTest, OneCoordinateAsksForTheApproximatePlace) {
    bridge.route("GET", "/plus/apps/place?lang=en", 200,
                 R"({"place":{"name":"Lisboa","lat":38.7,"lon":-9.1}})");
    const auto place = lookup_place(*state, 38.7, std::nullopt, "en");
    ASSERT_TRUE(place) << place.error();
    EXPECT_EQ(to_json_text(*place), R"({"name":"Lisboa","region":"","lat":38.7,"lon":-9.1,"approx":true})");
    ASSERT_EQ(bridge.calls().size(), 1u);
    EXPECT_EQ(bridge.calls()[0].path, "/plus/apps/place?lang=en");
}

TEST_F(PlaceTest, BadPositionSendsNothing) {
    for (const auto& [lat, lon] :
         std::vector<std::pair<double, double>>{{90.000001, 0}, {0, -180.000001}, {kNaN, 1}}) {
        const auto place = lookup_place(*state, lat, lon, "en");
        ASSERT_FALSE(place);
        EXPECT_EQ(place.error(), "bad_position");
    }
    EXPECT_TRUE(bridge.requests().empty());
}

// Clearing the launch record means no bridge is found, and that check comes first: the invalid lat
// 91 gets unreachable like the valid lat 10, not bad_position.
TEST_F(PlaceTest, NoBridgeIsUnreachableBeforeTheArgumentsAreJudged) {
    forget_launch();
    for (const auto& lat : {std::optional<double>(91), std::optional<double>(10)}) {
        const auto place = lookup_place(*state, lat, 10, "en");
        ASSERT_FALSE(place);
        EXPECT_EQ(place.error(), "unreachable");
    }
    EXPECT_TRUE(bridge.requests().empty());
}

// Every lookup asks the same coordinate-free pt path, and one route is replaced per case, so only
// the answer varies. A present but invalid place, or a 404 with a JSON body, gives not_found. A
// wrong status, a body that is not an object holding "place", or nesting too deep gives
// unreachable.
TEST_F(PlaceTest, ReadsTheAnswer) {
    const std::string path = "/plus/apps/place?lang=pt";
    const std::string name40(40, 'n');
    struct Case {
        const char* name;
        std::uint16_t status;
        std::string body;
        std::string answer;  // the place's JSON, or the rejection's word
    };
    // Name and region are trimmed. A name must be 1 to 40 characters with no control characters,
    // while a bad region only becomes empty. approx is false only for the literal false.
    // Coordinates must be in-range JSON numbers, and whole ones are written back as 41.0. The deep
    // case is 129 levels: the outer object plus 128 brackets.
    const std::vector<Case> cases = {
        {"approx_false", 200,
         R"({"place":{"name":" Porto ","region":" PT ","lat":41,"lon":-8.6,"approx":false}})",
         R"({"name":"Porto","region":"PT","lat":41.0,"lon":-8.6,"approx":false})"},
        {"approx_text_is_true", 200, R"({"place":{"name":"Porto","lat":41.1,"lon":-8.6,"approx":"false"}})",
         R"({"name":"Porto","region":"","lat":41.1,"lon":-8.6,"approx":true})"},
        {"approx_zero_is_true", 200, R"({"place":{"name":"Porto","lat":41.1,"lon":-8.6,"approx":0}})",
         R"({"name":"Porto","region":"","lat":41.1,"lon":-8.6,"approx":true})"},
        {"approx_null_is_true", 200, R"({"place":{"name":"Porto","lat":41.1,"lon":-8.6,"approx":null}})",
         R"({"name":"Porto","region":"","lat":41.1,"lon":-8.6,"approx":true})"},
        {"edges", 200, R"({"place":{"name":"Pole","lat":-90,"lon":180,"approx":true}})",
         R"({"name":"Pole","region":"","lat":-90.0,"lon":180.0,"approx":true})"},
        {"name_of_40", 200, R"({"place":{"name":")" + name40 + R"(","lat":1,"lon":2}})",
         R"({"name":")" + name40 + R"(","region":"","lat":1.0,"lon":2.0,"approx":true})"},
        {"region_too_long_is_empty", 200,
         R"({"place":{"name":"P","region":")" + std::string(41, 'r') + R"(","lat":1,"lon":2}})",
         R"({"name":"P","region":"","lat":1.0,"lon":2.0,"approx":true})"},
        {"region_not_text_is_empty", 200, R"({"place":{"name":"P","region":7,"lat":1,"lon":2}})",
         R"({"name":"P","region":"","lat":1.0,"lon":2.0,"approx":true})"},

        {"lat_as_text", 200, R"({"place":{"name":"P","lat":"12.5","lon":2}})", "not_found"},
        {"lat_missing", 200, R"({"place":{"name":"P","lon":2}})", "not_found"},
        {"lat_past_90", 200, R"({"place":{"name":"P","lat":90.5,"lon":2}})", "not_found"},
        {"lon_past_180", 200, R"({"place":{"name":"P","lat":1,"lon":-180.01}})", "not_found"},
        {"lon_huge_integer", 200, R"({"place":{"name":"P","lat":1,"lon":18446744073709551615}})",
         "not_found"},
        {"name_missing", 200, R"({"place":{"lat":1,"lon":2}})", "not_found"},
        {"name_empty", 200, R"({"place":{"name":"  ","lat":1,"lon":2}})", "not_found"},
        {"name_of_41", 200, R"({"place":{"name":")" + std::string(41, 'n') + R"(","lat":1,"lon":2}})",
         "not_found"},
        {"name_with_control", 200, R"({"place":{"name":"a\u0007b","lat":1,"lon":2}})", "not_found"},
        {"place_not_an_object", 200, R"({"place":"Porto"})", "not_found"},
        {"status_404_with_json", 404, R"({"error":"nowhere"})", "not_found"},

        {"status_404_empty_body", 404, "", "unreachable"},
        {"status_500", 500, kPlaceBody, "unreachable"},
        {"status_204", 204, kPlaceBody, "unreachable"},
        {"body_not_json", 200, "Porto", "unreachable"},
        {"body_an_array", 200, R"([{"place":{"name":"P","lat":1,"lon":2}}])", "unreachable"},
        {"place_missing", 200, R"({"name":"P","lat":1,"lon":2})", "unreachable"},
        {"nested_129_deep", 200, R"({"place":)" + std::string(128, '[') + std::string(128, ']') + "}",
         "unreachable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.route("GET", path, c.status, c.body);
        const auto place = lookup_place(*state, std::nullopt, std::nullopt, "pt");
        EXPECT_EQ(place ? to_json_text(*place) : place.error(), c.answer);
    }
}

// ---- the commands as the interface calls them ----

TEST_F(PlaceTest, CommandsAnswerThroughTheDispatcher) {
    // The shell gets its own temporary folder, apart from the fixture's dir holding the bridge
    // key.
    const TempDir shell_dir;
    HeadlessShell shell(shell_dir.path);
    App app{shell, state, std::make_shared<PendingLink>()};
    ASSERT_TRUE(shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
    // Each invoke from the window goes through dispatch_command with this app, which shares the
    // fixture's state.
    shell.set_ipc_handler([&](IpcCall call) { return dispatch_command(app, std::move(call)); });
    bridge.route("GET", kBrasilia, 200, kPlaceBody);
    // This route expects the query trimmed and percent-encoded: " brasíl " becomes bras%C3%ADl.
    bridge.route("GET", "/plus/apps/weather/suggest?key=city&q=bras%C3%ADl", 200,
                 R"({"options":[{"value":"Brasília","label":"Brasília, DF"}]})");

    struct Case {
        std::string command, args;
        IpcAnswer expected;
    };
    // With null coordinates and lang en, the bare ?lang=en path has no route and is expected to
    // give not_found. The one-character "b" comes back as an empty list, not an error.
    const std::vector<Case> cases = {
        {"apps_place", R"({"lat": -15.793889, "lon": -47.882778, "lang": "pt"})",
         ok(R"({"name":"Brasília","region":"Distrito Federal","lat":-15.793889,"lon":-47.882778,"approx":false})")},
        {"apps_place", R"({"lat": 91, "lon": 0, "lang": "pt"})", err("bad_position")},
        {"apps_place", R"({"lat": null, "lon": null, "lang": "en"})", err("not_found")},
        {"apps_suggest", R"({"id": "weather", "key": "city", "q": " brasíl "})",
         ok(R"([{"value":"Brasília","label":"Brasília, DF"}])")},
        {"apps_suggest", R"({"id": "weather", "key": "city", "q": "b"})", ok("[]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args);
        EXPECT_EQ(shell.invoke("main", c.command, c.args), c.expected);
    }
    // Once the launch record is cleared, the place command reports unreachable while the suggest
    // command still answers an empty list.
    forget_launch();
    EXPECT_EQ(shell.invoke("main", "apps_place", R"({"lat": 1, "lon": 2, "lang": "en"})"),
              err("unreachable"));
    EXPECT_EQ(shell.invoke("main", "apps_suggest", R"({"id": "weather", "key": "city", "q": "brasíl"})"),
              ok("[]"));
}

}  // namespace
}  // namespace tovik
