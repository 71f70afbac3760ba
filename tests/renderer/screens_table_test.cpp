// The written table of the gadget's screens, walked case by case through the module's exports.
// The page's test walks the same file through the built wasm module (ui/test/renderer-screens.test.mjs).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "renderer/module.h"
#include "renderer/screens.h"
#include "renderer/text_fit.h"
#include "module_input.h"

namespace tovik::renderer {
namespace {


// Position is the module's screen id: screen_name reads the id a tick returns through this array,
// and ReachesEveryScreen starts its missing list from it. So each entry must sit at its id and be
// spelled as the table's tick steps spell it.
constexpr std::array<std::string_view, 33> kScreenNames = {
    "Boot",     "Setup",     "WrongPassword", "JoinFailed",  "Welcome",  "Paired",   "PairCode",
    "PresenceCode", "Updating", "Disconnected", "AlertFlash", "AlertHero", "Main", "HardResetCountdown",
    "Desk",     "Roam",      "UpdateAvailable", "LimitReset", "Summary", "Visit",    "Hello",
    "Focus",    "Timer",     "Note",          "Cue",         "Find",     "Nudge",    "DayEnd",
    "WeekRecap", "Fanfare",  "Passerby",      "Preview",     "Identify"};
// Indexed by the state's main_page when a tick step checks "page", so the order must follow the
// module's page numbers.
constexpr std::array<std::string_view, 4> kPages = {"mode", "sessions", "app", "pet"};

// The asleep id is tested before the bound. Any other id past the 33 names comes back as its
// digits, so a wrong answer still prints readably.
std::string screen_name(std::uint32_t id) {
  if (id == kScreenAsleep) return "asleep";
  return id < kScreenNames.size() ? std::string(kScreenNames[id]) : std::to_string(id);
}

// body holds the whole case object: its "steps" and, when present, its "settings". wall is the
// wall-clock second its ticks start from.
struct TableCase {
  std::string name;
  Json body;
  std::uint32_t wall = 0;
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

// A file that cannot be read or parsed, or that has no "cases", gives an empty list, so the
// written suite then has no tests.
std::vector<TableCase> load_cases() {
  std::ifstream file(TOVIK_SCREEN_TABLE, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const auto doc = parse_json(text.str());
  std::vector<TableCase> cases;
  if (!doc.has_value() || !doc->contains("cases")) return cases;
  for (const Json& c : (*doc)["cases"]) {
    // A case's own "wall" wins; otherwise the file's top-level "wall" is used.
    cases.push_back({c["name"].get<std::string>(), c, c.value("wall", (*doc)["wall"].get<std::uint32_t>())});
  }
  return cases;
}

// The texts one tick wrote on the screen.
void note_text(std::string_view text, void* context) { static_cast<std::vector<std::string>*>(context)->emplace_back(text); }

// How many of the texts hold the part.
std::size_t holding(const std::vector<std::string>& texts, const std::string& part) {
  return static_cast<std::size_t>(
      std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; }));
}

class ScreensTable : public ::testing::TestWithParam<TableCase> {
 protected:
  void SetUp() override { reset(); }
  // The listener is cleared before reset, so no later tick writes into the test's local vector
  // after it is gone.
  void TearDown() override {
    listen_to_texts(nullptr, nullptr);
    reset();
  }
};

TEST_P(ScreensTable, EveryStepAnswersAsWritten) {
  const TableCase& c = GetParam();
  if (c.body.contains("settings")) {
    ASSERT_EQ(tovik_screen_config(put(c.body["settings"].dump())), 0u);
  }
  const Json& steps = c.body["steps"];
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Json& step = steps[i];
    // Each step is an array led by its kind. A card step's null passes 0 instead of a snapshot,
    // and a feed step gains "v":1 when it lacks one.
    const std::string kind = step[0].get<std::string>();
    SCOPED_TRACE("step " + std::to_string(i) + ": " + step.dump());
    if (kind == "config") {
      ASSERT_EQ(tovik_screen_config(put(step[1].dump())), 0u);
    } else if (kind == "card") {
      ASSERT_EQ(tovik_screen_card(step[1].is_null() ? 0 : put(step[1].dump()), 0), 0u);
    } else if (kind == "feed") {
      Json snapshot = step[2];
      if (!snapshot.contains("v")) snapshot["v"] = 1;
      ASSERT_EQ(tovik_screen_feed(put(snapshot.dump()), step[1].get<std::uint32_t>()), 0u);
    } else {
      ASSERT_EQ(kind, "tick");
      // The wall clock follows the page clock in whole seconds: wall 1000 and clock 2500 tick at
      // wall 1002.
      const auto clock = step[1].get<std::uint32_t>();
      std::vector<std::string> texts;
      listen_to_texts(note_text, &texts);
      EXPECT_EQ(screen_name(tovik_screen_tick(clock, c.wall + clock / 1000)), step[2].get<std::string>());
      listen_to_texts(nullptr, nullptr);
      // The optional fourth element holds the checks made on the state and the texts this tick
      // wrote.
      if (step.size() < 4) continue;
      const screens::State& st = screens::state();
      const Json& extra = step[3];
      if (extra.contains("page")) {
        EXPECT_EQ(kPages[st.main_page], extra["page"].get<std::string>());
      }
      if (extra.contains("variant")) {
        // A Timer screen that is not from the queue has no event, so it counts as the running
        // variant.
        ASSERT_TRUE(st.from_queue || st.current == screens::kTimer);
        EXPECT_EQ(st.from_queue ? st.events[0].variant : std::uint8_t{screens::kTimerRunning},
                  extra["variant"].get<std::uint32_t>());
      }
      if (extra.contains("left")) {
        EXPECT_EQ(st.dev_left, extra["left"].get<std::uint32_t>());
      }
      // Each string listed under key is counted across the tick's texts. "shows" needs at least
      // one text holding it, "hides" none and "once" exactly one.
      const auto check = [&](const char* key, auto holds) {
        for (const Json& part : extra.value(key, Json::array()))
          EXPECT_TRUE(holds(holding(texts, part.get<std::string>())))
              << key << " " << part << ": " << ::testing::PrintToString(texts);
      };
      check("shows", [](std::size_t n) { return n > 0; });
      check("hides", [](std::size_t n) { return n == 0; });
      check("once", [](std::size_t n) { return n == 1; });
    }
  }
}

// The index prefix keeps ids unique when names collapse alike. Each run of other characters
// becomes one underscore, and trailing ones are dropped: index 3 with "Wi-Fi: bad" gives
// "3_Wi_Fi_bad". The id is then cut to 60 characters.
std::string case_id(const ::testing::TestParamInfo<TableCase>& info) {
  std::string id = std::to_string(info.index) + "_";
  for (const char ch : info.param.name) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) id += ch;
    else if (id.back() != '_') id += '_';
  }
  while (id.back() == '_') id.pop_back();
  return id.substr(0, 60);
}

INSTANTIATE_TEST_SUITE_P(Written, ScreensTable, ::testing::ValuesIn(load_cases()), case_id);

// The table reaches every screen the module names, and sleep; an unreadable file reaches none.
TEST(ScreensTableFile, ReachesEveryScreen) {
  // std::erase drops every copy of each name a tick expects. With no cases, all 34 names stay and
  // the test fails.
  std::vector<std::string> missing(kScreenNames.begin(), kScreenNames.end());
  missing.emplace_back("asleep");
  for (const TableCase& c : load_cases()) {
    for (const Json& step : c.body["steps"]) {
      if (step[0] != "tick") continue;
      std::erase(missing, step[2].get<std::string>());
    }
  }
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
}  // namespace tovik::renderer
