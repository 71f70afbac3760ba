// The table of cards in cards.json: each input card with the compact text it is written as, or
// the error text it fails with. The page's own card tests read the same table.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "catalogue/card.h"
#include "common/json.h"

namespace tovik {
namespace {

Json read_cases() {
    std::ifstream file(TOVIK_CARD_CASES, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    auto parsed = parse_json(text.str());
    if (!parsed) return Json::object();
    return std::move(*parsed);
}

TEST(CardCases, EveryCardIsWrittenOrRefusedAsListed) {
    const Json doc = read_cases();
    ASSERT_TRUE(doc.contains("cases")) << "cards.json missing or unreadable at " << TOVIK_CARD_CASES;
    ASSERT_FALSE(doc["cases"].empty());
    std::set<std::string> names;
    for (const Json& c : doc["cases"]) {
        const std::string name = c.at("name").get<std::string>();
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second) << "name used twice";
        const std::string tool = c.contains("tool") ? c["tool"].get<std::string>() : "Clock";
        const auto result = validate_card_view(c.at("card"), tool);
        if (c.contains("error")) {
            ASSERT_FALSE(result.has_value()) << compact_json_text(*result);
            EXPECT_EQ(result.error(), c["error"].get<std::string>());
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(compact_json_text(*result), c.at("written").get<std::string>());
        // What the check wrote passes the check again (less the tool, which the caller supplies).
        Json again = *result;
        again.erase("tool");
        const auto second = validate_card_view(again, tool);
        EXPECT_TRUE(second.has_value()) << (second ? "" : second.error());
    }
}

}  // namespace
}  // namespace tovik
