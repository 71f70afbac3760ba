// The module's card: what its reader takes and refuses, and what the drawing puts at known
// pixels, effects included.
#include "renderer/card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "renderer/gfx.h"

namespace tovik::renderer {
namespace {

using gfx::Color;

// The colour every picture starts from unless a test passes another, so any pixel still equal to
// it is one the card left alone.
constexpr Color kBackground = gfx::kBlank;
// The header band's colour; it is not copied in but blended over whatever lies under the band, as
// the first drawing test checks.
constexpr Color kBandBg = gfx::from_hex(0x0b0b0d);
// The unfilled part of rings and bars, and the whole ring while a sweep has not yet reached a
// point.
constexpr Color kTrack = gfx::from_hex(0x262629);
// A ring with no colour named fills in amber, and a pulsing big leaf is tinted with it.
constexpr Color kAmber = gfx::from_hex(0xf5a524);
// Bars fill in blue when no colour is named; it is also the named "blue".
constexpr Color kBlue = gfx::from_hex(0x60a5fa);
// The orbit effect's dot.
constexpr Color kWhite = gfx::from_hex(0xeeeeee);

// The item area of a card with one item, where its single leaf is laid out large.
constexpr int kAreaTop = 38, kAreaBottom = 230, kMiddle = 134;

// Passes the text with its byte length, so the reader gets exactly the JSON's bytes and needs no
// terminator; the answer is the reader's code, kCardOk when the card was taken.
std::uint32_t read(const std::string& json, Card& card) {
  return read_card(json.data(), static_cast<std::uint32_t>(json.size()), card);
}

// EXPECT rather than ASSERT: a refused text records a failure showing the JSON, and the default
// Card is still returned so the calling test can carry on.
Card read_ok(const std::string& json) {
  Card card;
  EXPECT_EQ(read(json, card), kCardOk) << json;
  return card;
}

using Picture = std::vector<std::uint16_t>;

// Fills a kSize by kSize picture with `under` first, so pixels the drawing skips keep it, then
// draws the card as it looks fx_ms into its effects. The pixels are 16-bit and stored row by row.
Picture render(const std::string& json, std::uint32_t fx_ms, std::string_view tool = "", Color under = kBackground) {
  const Card card = read_ok(json);
  Picture screen(gfx::kSize * gfx::kSize, under);
  draw_card(card, tool, fx_ms, screen.data());
  return screen;
}

// Row-major index y × kSize + x with no bounds check; callers keep both coordinates in [0, kSize).
Color at(const Picture& s, int x, int y) { return s[y * gfx::kSize + x]; }

// Wraps one or more comma-separated item objects in a version-1 card, so
// one(R"({"t":"big","value":"1"})") gives {"v":1,"items":[{"t":"big","value":"1"}]}.
std::string one(const std::string& item) { return R"({"v":1,"items":[)" + item + "]}"; }

// --- reading -------------------------------------------------------------------------------

struct CodeCase {
  // Only printed in failure messages by the PrintTo below; the cases themselves are numbered.
  const char* what;
  std::string json;
  // The code read_card must answer for json.
  std::uint32_t code;
};

// Found by argument-dependent lookup, so a failing case shows its description instead of a byte
// dump.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.what; }

class CardCodes : public ::testing::TestWithParam<CodeCase> {};

// Starts from a card that already holds a title, a background and a ring, so a refused read that
// wrote anything would show. The raw bytes are snapshot and compared with memcmp, so any changed
// byte fails; an accepted text may replace the card and is not compared.
TEST_P(CardCodes, AnswersItsCodeAndKeepsTheCardOnAFault) {
  Card card = read_ok(R"({"v":1,"title":"Before","bg":5,"items":[{"t":"ring","value":0.25}]})");
  Card before;
  std::memcpy(static_cast<void*>(&before), &card, sizeof card);
  EXPECT_EQ(read(GetParam().json, card), GetParam().code) << GetParam().json;
  if (GetParam().code != kCardOk) {
    EXPECT_EQ(std::memcmp(&card, &before, sizeof card), 0) << "changed by a refused card";
  }
}

// Limits the cases pin down: at most four items, one mesh per card, one or two leaves per row, two
// live widgets, 40 levels of nesting refused, ring and bar values in [0, 1], a spark of one or of
// 25 values refused, and background slots up to 47. v is compared as a number, so 1.0 passes while
// "1" fails.
INSTANTIATE_TEST_SUITE_P(
    Reader, CardCodes,
    ::testing::Values(
        CodeCase{"accepted", one(R"({"t":"big","value":"42"})"), kCardOk},
        CodeCase{"not JSON", R"({"v":1,"items":[)", kCardNotJson},
        CodeCase{"an array", R"([{"v":1}])", kCardNotJson},
        CodeCase{"nested too deep", one(std::string(40, '[') + std::string(40, ']')), kCardNotJson},
        CodeCase{"v 2", R"({"v":2,"items":[{"t":"big","value":"1"}]})", kCardBadVersion},
        CodeCase{"v as text", R"({"v":"1","items":[{"t":"big","value":"1"}]})", kCardBadVersion},
        CodeCase{"v missing", R"({"items":[{"t":"big","value":"1"}]})", kCardBadVersion},
        CodeCase{"v 1.0 passes", R"({"v":1.0,"items":[{"t":"big","value":"1"}]})", kCardOk},
        CodeCase{"no items", R"({"v":1,"items":[]})", kCardBadItems},
        CodeCase{"items missing", R"({"v":1})", kCardBadItems},
        CodeCase{"five items", one(R"({"t":"big","value":"1"},{"t":"big","value":"1"},{"t":"big","value":"1"},)"
                                   R"({"t":"big","value":"1"},{"t":"big","value":"1"})"),
                 kCardBadItems},
        CodeCase{"two meshes", one(R"({"t":"mesh","mesh":"cube"},{"t":"mesh","mesh":"cube"})"), kCardBadItems},
        CodeCase{"row of three", one(R"({"t":"row","items":[{"t":"big","value":"1"},{"t":"big","value":"2"},)"
                                     R"({"t":"big","value":"3"}]})"),
                 kCardBadItems},
        CodeCase{"empty row", one(R"({"t":"row","items":[]})"), kCardBadItems},
        CodeCase{"row of one passes", one(R"({"t":"row","items":[{"t":"big","value":"1"}]})"), kCardOk},
        CodeCase{"three live widgets",
                 one(R"({"t":"ring","live":{},"id":"a"},{"t":"bar","live":{},"id":"b"},{"t":"ring","live":{},"id":"c"})"),
                 kCardBadItems},
        CodeCase{"title a number", R"({"v":1,"title":5,"items":[{"t":"big","value":"1"}]})", kCardBadTitle},
        CodeCase{"title an object", R"({"v":1,"title":{},"items":[{"t":"big","value":"1"}]})", kCardBadTitle},
        CodeCase{"item not an object", one(R"("big")"), kCardBadItem},
        CodeCase{"unknown kind", one(R"({"t":"dial","value":0.5})"), kCardBadItem},
        CodeCase{"empty big value", one(R"({"t":"big","value":""})"), kCardBadItem},
        CodeCase{"text without value", one(R"({"t":"text"})"), kCardBadItem},
        CodeCase{"ring above 1", one(R"({"t":"ring","value":1.0000001})"), kCardBadItem},
        CodeCase{"bar below 0", one(R"({"t":"bar","value":-0.1})"), kCardBadItem},
        CodeCase{"ring without value", one(R"({"t":"ring"})"), kCardBadItem},
        CodeCase{"live ring without value passes", one(R"({"t":"ring","id":"a","live":{}})"), kCardOk},
        CodeCase{"live on a big", one(R"({"t":"big","value":"1","live":{}})"), kCardBadItem},
        CodeCase{"spark of one value", one(R"({"t":"spark","values":[1]})"), kCardBadItem},
        CodeCase{"spark of 25 values", one(R"({"t":"spark","values":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,)"
                                           R"(18,19,20,21,22,23,24,25]})"),
                 kCardBadItem},
        CodeCase{"spark with a text value", one(R"({"t":"spark","values":[1,"2"]})"), kCardBadItem},
        CodeCase{"colour in capitals", one(R"({"t":"ring","value":0.5,"color":"Amber"})"), kCardBadItem},
        CodeCase{"unknown effect", one(R"({"t":"ring","value":0.5,"fx":"spin"})"), kCardBadItem},
        CodeCase{"orbit too fast", one(R"({"t":"ring","value":0.5,"fx":"orbit","speed":360.5})"), kCardBadItem},
        CodeCase{"row in a row", one(R"({"t":"row","items":[{"t":"row","items":[{"t":"big","value":"1"}]}]})"),
                 kCardBadItem},
        CodeCase{"mesh in a row", one(R"({"t":"row","items":[{"t":"mesh","mesh":"cube"}]})"), kCardBadItem},
        CodeCase{"unknown shape", one(R"({"t":"mesh","mesh":"sphere"})"), kCardBadItem},
        CodeCase{"bg 48", R"({"v":1,"bg":48,"items":[{"t":"big","value":"1"}]})", kCardBadBackground},
        CodeCase{"bg frame:48", R"({"v":1,"bg":"frame:48","items":[{"t":"big","value":"1"}]})", kCardBadBackground},
        CodeCase{"bg three digits", R"({"v":1,"bg":"frame:012","items":[{"t":"big","value":"1"}]})",
                 kCardBadBackground},
        CodeCase{"bg 12.5", R"({"v":1,"bg":12.5,"items":[{"t":"big","value":"1"}]})", kCardBadBackground},
        CodeCase{"bg frame: alone", R"({"v":1,"bg":"frame:","items":[{"t":"big","value":"1"}]})",
                 kCardBadBackground},
        CodeCase{"bg true", R"({"v":1,"bg":true,"items":[{"t":"big","value":"1"}]})", kCardBadBackground}));

// TOVIK_CARD_CASES must be defined when this file is compiled, as a path the ifstream can open.
std::filesystem::path card_cases_path() { return TOVIK_CARD_CASES; }

TEST(CardReader, TakesEveryCardTheCatalogueCheckWrites) {
  // The whole file is read through its buffer; the ASSERT below stops the test, naming the path,
  // unless the text parses to a document with a cases key.
  std::ifstream file(card_cases_path(), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const auto doc = parse_json(text.str());
  ASSERT_TRUE(doc.has_value() && doc->contains("cases")) << card_cases_path();
  // Stays false when no case carries a written form, so an empty or reshaped catalogue fails
  // instead of passing with nothing checked.
  bool any = false;
  for (const Json& c : (*doc)["cases"]) {
    // Cases without a written text have nothing to read and are skipped.
    if (!c.contains("written")) continue;
    any = true;
    const std::string written = c["written"].get<std::string>();
    Card card;
    EXPECT_EQ(read(written, card), kCardOk) << c["name"].get<std::string>() << "\n" << written;
  }
  EXPECT_TRUE(any);
}

// Empty title and label, a null icon, and a live spark with no values and a range are all taken;
// the background comes as "frame:3".
TEST(CardReader, TakesThePagesRecordForm) {
  const Card card = read_ok(
      R"({"v":1,"title":"","items":[{"t":"ring","value":0.5,"label":"","color":"amber"},)"
      R"({"t":"row","items":[{"t":"spark","values":[],"label":"","color":"green","id":"n","range":[0,1],)"
      R"("live":{"hz":10,"seconds":3}}]}],"icon":null,"bg":"frame:3"})");
  EXPECT_EQ(card.title.length, 0);
  EXPECT_EQ(card.item_count, 2);
  EXPECT_EQ(card.background_slot, 3);
  // 0.5 is held in fixed point as half of kValueOne.
  EXPECT_EQ(card.items[0].leaves[0].value, kValueOne / 2);
  EXPECT_EQ(card.items[1].kind, ItemKind::Row);
  EXPECT_EQ(card.items[1].leaf_count, 1);
  // A row item keeps its leaf in leaves[0] of the row, with its own live flag.
  EXPECT_TRUE(card.items[1].leaves[0].live);
}

struct SlotCase {
  // Raw JSON spliced after "bg":, so string forms carry their quotes and null is the bare word.
  const char* bg;
  std::uint8_t slot;
};

class CardBackground : public ::testing::TestWithParam<SlotCase> {};

TEST_P(CardBackground, NamesAFrameSlot) {
  // The bg key comes after items here, so the reader must take it in any position.
  const Card card = read_ok(std::string(R"({"v":1,"items":[{"t":"big","value":"1"}],"bg":)") + GetParam().bg + "}");
  EXPECT_EQ(card.background_slot, GetParam().slot);
}

// "frame:N" and a bare N name the same slot, and null means no frame. With the refused cases
// above, 47 is the highest slot taken and "frame:" needs one or two digits.
INSTANTIATE_TEST_SUITE_P(Reader, CardBackground,
                         ::testing::Values(SlotCase{"\"frame:3\"", 3}, SlotCase{"3", 3}, SlotCase{"\"frame:47\"", 47},
                                           SlotCase{"0", 0}, SlotCase{"null", kNoFrameSlot}));

// Unknown keys are skipped with their whole values, even when those values hold known names such
// as items, t or a row; the item's own "title":5 is skipped too instead of being refused as a card
// title.
TEST(CardReader, SkipsUnknownKeysWhereverTheyAre) {
  const Card card = read_ok(
      R"({"zz":{"deep":[1,{"items":[]}]},"v":1,"tool":"Other","anim":{"steps":[[1,100]]},)"
      R"("items":[{"unit":"C","t":"big","extra":[{"t":"row"}],"value":"7","title":5}],"icon":"sun"})");
  ASSERT_EQ(card.item_count, 1);
  EXPECT_EQ(card.items[0].leaves[0].kind, LeafKind::Big);
  EXPECT_EQ(card.items[0].leaves[0].text.view(), "7");
}

// n copies of a character of the given UTF-8 bytes.
std::string copies(const std::string& ch, int n) {
  // Given a two-byte character and n = 3, the result is 6 bytes long but 3 characters.
  std::string s;
  for (int i = 0; i < n; ++i) s += ch;
  return s;
}

struct CutCase {
  // Picks the field: "title", "label", "big"; anything else goes into a text item.
  const char* what;
  std::string ch;
  // How many characters are written into the field, and how many the reader keeps.
  int given;
  int kept;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }

class CardCuts : public ::testing::TestWithParam<CutCase> {};

// Texts are cut by characters, not bytes: 30 copies of a two-byte é keep 24 characters, 48 bytes,
// as 30 ASCII letters do, and 25 four-byte emoji keep 24.
TEST_P(CardCuts, TextsAreCutByCharacters) {
  const CutCase& c = GetParam();
  const std::string given = copies(c.ch, c.given), kept = copies(c.ch, c.kept);
  const std::string what = c.what;
  // Each branch places the long text in its own field and compares only that field with the
  // expected cut.
  if (what == "title") {
    EXPECT_EQ(read_ok(R"({"v":1,"title":")" + given + R"(","items":[{"t":"big","value":"1"}]})").title.view(), kept);
  } else if (what == "label") {
    EXPECT_EQ(read_ok(one(R"({"t":"bar","value":1,"label":")" + given + R"("})")).items[0].leaves[0].label.view(),
              kept);
  } else if (what == "big") {
    EXPECT_EQ(read_ok(one(R"({"t":"big","value":")" + given + R"("})")).items[0].leaves[0].text.view(), kept);
  } else {
    EXPECT_EQ(read_ok(one(R"({"t":"text","value":")" + given + R"("})")).items[0].leaves[0].text.view(), kept);
  }
}

// The limits shown: a title keeps 24 characters, a label 16, a big value 10 and a text 40; a title
// of exactly 24 is kept whole.
INSTANTIATE_TEST_SUITE_P(Reader, CardCuts,
                         ::testing::Values(CutCase{"title", "T", 30, 24}, CutCase{"title", "\xC3\xA9", 30, 24},
                                           CutCase{"title", "\xF0\x9F\x98\x80", 25, 24},
                                           CutCase{"title", "T", 24, 24}, CutCase{"label", "L", 17, 16},
                                           CutCase{"label", "\xC3\xA7", 40, 16}, CutCase{"big", "9", 13, 10},
                                           CutCase{"big", "\xE2\x82\xAC", 11, 10}, CutCase{"text", "x", 41, 40},
                                           CutCase{"text", "\xC3\xB5", 60, 40}));

// Values are held with four decimals, kValueOne standing for 1: 0.12345 becomes 1235, -2.5 becomes
// -25000, 1e3 becomes 1000 × kValueOne and 0.00001 rounds to 0. A huge value is held at a limit
// above 1000 instead of wrapping, and speed 12.5 is kept in thousandths as 12500.
TEST(CardReader, KeepsExactValuesInFixedPoint) {
  const Card card = read_ok(
      R"({"v":1,"items":[{"t":"ring","value":0.12345},{"t":"spark","values":[-2.5,1e3,0.00001,1e300]},)"
      R"({"t":"ring","value":1,"fx":"orbit","speed":12.5}]})");
  EXPECT_EQ(card.items[0].leaves[0].value, 1235u);  // rounded to the nearest ten-thousandth
  const CardLeaf& spark = card.items[1].leaves[0];
  ASSERT_EQ(spark.value_count, 4);
  EXPECT_EQ(spark.values[0], -25000);
  EXPECT_EQ(spark.values[1], 1000 * kValueOne);
  EXPECT_EQ(spark.values[2], 0);
  EXPECT_GT(spark.values[3], spark.values[1]);  // held, not wrapped
  EXPECT_EQ(card.items[2].leaves[0].speed_milli, 12500u);
}

// --- drawing -------------------------------------------------------------------------------

TEST(CardDraw, HeaderBandIsBlendedOverThePicture) {
  // A white picture underneath, so the band's blend differs from both its own colour and the
  // picture.
  const Color under = 0xFFFF;
  const Picture s = render(one(R"({"t":"big","value":"1"})"), 0, "", under);
  const Color band = gfx::blend(under, kBandBg, 199);
  // Two corners and two inner points of rows 0 to 29: the band spans the full width down to row
  // 29.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 5}, std::pair{239, 29}, std::pair{120, 1}}) {
    EXPECT_EQ(at(s, x, y), band) << x << "," << y;
  }
  // Between the band and the item area the picture shows unchanged.
  for (int x = 0; x < gfx::kSize; ++x) EXPECT_EQ(at(s, x, 33), under) << x;
}

// Whether any pixel of the rectangle differs from c.
bool any_not(const Picture& s, int x0, int y0, int x1, int y1, Color c) {
  // The rectangle is half-open, [x0, x1) by [y0, y1); the scan returns at the first differing
  // pixel.
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (at(s, x, y) != c) return true;
    }
  }
  return false;
}

TEST(CardDraw, TitleAndToolShareTheHeader) {
  // The title sits from the left margin at x 12, and the tool text is set to end at x 228, the
  // right margin; both margins stay pure band.
  const Picture both = render(R"({"v":1,"title":"Weather","items":[{"t":"big","value":"1"}]})", 0, "Clock");
  const Color band = gfx::blend(kBackground, kBandBg, 199);
  EXPECT_TRUE(any_not(both, 12, 0, 60, 30, band));     // the title at the left
  EXPECT_TRUE(any_not(both, 180, 0, 228, 30, band));   // the tool text ends at the right margin
  EXPECT_FALSE(any_not(both, 228, 0, 240, 30, band));  // nothing past it
  EXPECT_FALSE(any_not(both, 0, 0, 12, 30, band));
}

// One ring alone: centre (120, 134), outer radius 70, stroke 14 (radii 56 to 70).
TEST(CardDraw, RingOfHalfFillsItsRightHalf) {
  // A half value fills the right half of the ring.
  const Picture s = render(one(R"({"t":"ring","value":0.5})"), 0);
  // Points on the stroke's middle, mirrored about the vertical through the centre.
  for (const auto& [dx, dy] : {std::pair{62, 0}, std::pair{58, -20}, std::pair{58, 20}}) {
    // The left point is taken at 120 - dx - 1, the column mirroring 120 + dx about the centre line
    // between columns 119 and 120.
    EXPECT_EQ(at(s, 120 + dx, kMiddle + dy), kAmber) << dy;      // right half: the value
    EXPECT_EQ(at(s, 120 - dx - 1, kMiddle + dy), kTrack) << dy;  // left half: the track
  }
  // One pixel above the outer radius: row 134 - 71 = 63 keeps the background.
  EXPECT_EQ(at(s, 120, kMiddle - 70 - 1), kBackground);  // outside the ring
}

TEST(CardDraw, RingColourFollowsItsName) {
  // A value of 1 fills the whole ring, so points on both sides show the named colour in place of
  // amber.
  const Picture s = render(one(R"({"t":"ring","value":1,"color":"blue"})"), 0);
  EXPECT_EQ(at(s, 120 - 63, kMiddle), kBlue);
  EXPECT_EQ(at(s, 120 + 62, kMiddle), kBlue);
}

struct BarCase {
  const char* value;
  // For example 0.7 gives 216 × 0.7 = 151.2, so 151 pixels.
  int fill;  // the fill's width: 216 × value, rounded
};

class CardBar : public ::testing::TestWithParam<BarCase> {};

// One bar alone: the track spans x 12 to 228 from y 136, 14 pixels thick.
TEST_P(CardBar, FillIsItsShareOfTheTrack) {
  const Picture s = render(one(std::string(R"({"t":"bar","value":)") + GetParam().value + "}"), 0);
  // Row 143, the middle of the track's rows 136 to 149.
  const int y = 136 + 7;
  const int end = 12 + GetParam().fill;
  // Each check runs only where it stays on its side of the boundary: eight pixels inside the fill
  // when it is wider than ten, the fill's last column, then the first column past end + 1. The
  // column at end itself is not checked, so rounding there is free.
  if (GetParam().fill > 10) {
    EXPECT_EQ(at(s, end - 8, y), kBlue);
  }
  if (GetParam().fill > 0) {
    EXPECT_EQ(at(s, end - 1, y), kBlue);
  }
  if (GetParam().fill < 216) {
    EXPECT_EQ(at(s, end + 1, y), kTrack);
  }
  // Column 220 is blue only for a full bar; every smaller case here ends before it.
  EXPECT_EQ(at(s, 228 - 8, y), GetParam().fill == 216 ? kBlue : kTrack);
  // Column 229 is past the track's right end at 228.
  EXPECT_EQ(at(s, 228 + 1, y), kBackground);
}

INSTANTIATE_TEST_SUITE_P(Drawing, CardBar,
                         ::testing::Values(BarCase{"0.5", 108}, BarCase{"0.25", 54}, BarCase{"0.7", 151},
                                           BarCase{"1", 216}, BarCase{"0", 0}));

// The area from 38 to 230 is 192 pixels, split into four cells of 48; for the first bar 38 + 24 +
// 2 + 4 = 68 lies four pixels into its track.
TEST(CardDraw, ItemsShareTheAreaAndStayInIt) {
  const Picture s = render(one(R"({"t":"bar","value":1},{"t":"bar","value":1},{"t":"bar","value":1},)"
                              R"({"t":"bar","value":1})"),
                          0);
  // Four items of 48 pixels: each bar's track starts two pixels below its cell's middle line.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(at(s, 120, kAreaTop + 48 * i + 24 + 2 + 4), kBlue) << i;
  // Nothing is drawn from row 230, the area's bottom, down.
  EXPECT_FALSE(any_not(s, 0, kAreaBottom, gfx::kSize, gfx::kSize, kBackground));
}

TEST(CardDraw, LongTextWrapsOntoTwoLines) {
  // A short text stays on one line; the long one is too wide and wraps onto a second.
  const Picture one_line = render(one(R"({"t":"text","value":"short"})"), 0);
  const Picture two_lines =
      render(one(R"({"t":"text","value":"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk mmmm"})"), 0);
  // One line sits on baseline 139; two lines on 130 and 148.
  EXPECT_TRUE(any_not(one_line, 0, 133, 240, 139, kBackground));
  EXPECT_FALSE(any_not(one_line, 0, 141, 240, 160, kBackground));
  EXPECT_TRUE(any_not(two_lines, 0, 124, 240, 130, kBackground));
  EXPECT_TRUE(any_not(two_lines, 0, 142, 240, 148, kBackground));
  EXPECT_FALSE(any_not(two_lines, 0, 160, 240, 230, kBackground));
}

// A card's picture without the effect, to compare with.
Picture plain(const std::string& item_without_fx, std::uint32_t fx_ms = 0) { return render(one(item_without_fx), fx_ms); }

// Blink works in whole seconds: shown from 0 to 499 ms, hidden from 500 to 999, and 2500 falls in
// a hidden half. A hidden leaf leaves the whole area blank.
TEST(CardEffects, BlinkHidesTheLeafEveryOtherHalfSecond) {
  const std::string blink = one(R"({"t":"big","value":"88","fx":"blink"})");
  const Picture shown = plain(R"({"t":"big","value":"88"})");
  EXPECT_EQ(render(blink, 0), shown);
  EXPECT_EQ(render(blink, 499), shown);
  for (const std::uint32_t ms : {500u, 750u, 999u, 2500u}) {
    EXPECT_FALSE(any_not(render(blink, ms), 0, kAreaTop, gfx::kSize, gfx::kSize, kBackground)) << ms;
  }
  EXPECT_EQ(render(blink, 1000), shown);
}

// The ring starts empty, grows clockwise from the top, and by 600 ms matches the still ring
// exactly.
TEST(CardEffects, SweepGrowsTheRingFromEmpty) {
  const std::string sweep = one(R"({"t":"ring","value":0.5,"fx":"sweep"})");
  const Picture start = render(sweep, 0);
  EXPECT_EQ(at(start, 120 + 62, kMiddle), kTrack);  // nothing yet on the right
  EXPECT_EQ(at(start, 120, kMiddle - 63), kTrack);  // nor at the top
  // A little later the value has begun from the top, clockwise.
  const Picture early = render(sweep, 100);
  EXPECT_EQ(at(early, 120 + 20, kMiddle - 60), kAmber);
  EXPECT_EQ(at(early, 120 + 62, kMiddle + 20), kTrack);
  EXPECT_EQ(render(sweep, 600), plain(R"({"t":"ring","value":0.5})"));
}

TEST(CardEffects, SweepGrowsTheBar) {
  const std::string sweep = one(R"({"t":"bar","value":1,"fx":"sweep"})");
  // Column 30 is track at the start: the fill begins at zero width.
  EXPECT_EQ(at(render(sweep, 0), 30, 143), kTrack);
  // Eased out: by half time seven eighths are filled.
  const Picture half = render(sweep, 300);
  // 216 × 7 / 8 = 189, so the fill ends near x 201: column 198 is filled and 204 is still track.
  EXPECT_EQ(at(half, 12 + 216 * 7 / 8 - 3, 143), kBlue);
  EXPECT_EQ(at(half, 12 + 216 * 7 / 8 + 3, 143), kTrack);
  // Past the 600 ms of the sweep the bar matches the still one.
  EXPECT_EQ(render(sweep, 700), plain(R"({"t":"bar","value":1})"));
}

TEST(CardEffects, CountRollsTheNumberUp) {
  // Each stage is compared with a plain card showing that text, so the exact digits drawn are
  // checked: 1.25 × 7/8 = 1.09375 shows as 1.094.
  const std::string count = one(R"({"t":"big","value":"1.250","fx":"count"})");
  EXPECT_EQ(render(count, 0), plain(R"({"t":"big","value":"0"})"));
  EXPECT_EQ(render(count, 300), plain(R"({"t":"big","value":"1.094"})"));
  EXPECT_EQ(render(count, 600), plain(R"({"t":"big","value":"1.250"})"));
}

struct RollCase {
  const char* value;
  std::uint32_t ms;
  const char* shown;
};

class CardCount : public ::testing::TestWithParam<RollCase> {};

TEST_P(CardCount, KeepsPrefixSuffixAndSeparators) {
  char out[64];
  // count_text writes the rolled text into out, which holds 64 bytes, and returns its length, so
  // the string is built from that length and needs no terminator.
  const std::uint32_t n = count_text(GetParam().value, GetParam().ms, out, sizeof out);
  // At 300 ms, "$12" gives 12 × 7/8 = 10.5, shown as $11; "12,5 kg" gives 10.9375, shown as 10,9
  // kg with its comma and unit; 1,234,567 keeps its grouping. Texts without one clear number, such
  // as "up", "1a2" or "9.9.9", stay as written at any time.
  EXPECT_EQ(std::string(out, n), GetParam().shown) << GetParam().value << " at " << GetParam().ms;
}

// At 300 ms the ease-out has covered seven eighths of the way.
INSTANTIATE_TEST_SUITE_P(
    Drawing, CardCount,
    ::testing::Values(RollCase{"1.250", 0, "0"}, RollCase{"1.250", 300, "1.094"}, RollCase{"1.250", 600, "1.250"},
                      RollCase{"$12", 300, "$11"}, RollCase{"12,5 kg", 0, "0,0 kg"}, RollCase{"12,5 kg", 300, "10,9 kg"},
                      RollCase{"-8", 300, "-7"}, RollCase{"-8\xC2\xB0" "C", 0, "0\xC2\xB0" "C"},
                      RollCase{"1,234,567", 300, "1,080,246"}, RollCase{"up", 0, "up"}, RollCase{"1a2", 0, "1a2"},
                      RollCase{"9.9.9", 599, "9.9.9"}));

TEST(CardEffects, SlideBringsTheLineInFromTheRight) {
  const std::string slide = one(R"({"t":"spark","values":[1,5,2,8],"fx":"slide"})");
  const Picture still = plain(R"({"t":"spark","values":[1,5,2,8]})");
  const Picture start = render(slide, 0);
  // The start picture differs from the still line: its points are shifted right.
  EXPECT_NE(start, still);
  // The line's start moved right: its first point (x 14) is not drawn yet.
  EXPECT_TRUE(any_not(still, 12, kAreaTop, 18, kAreaBottom, kBackground));
  // The still line draws near its first point at x 14; at the start nothing shows left of x 18.
  EXPECT_FALSE(any_not(start, 0, kAreaTop, 18, kAreaBottom, kBackground));
  // Nothing leaves the leaf's box.
  EXPECT_FALSE(any_not(start, 229, kAreaTop, gfx::kSize, kAreaBottom, kBackground));
  EXPECT_EQ(render(slide, 600), still);
}

TEST(CardEffects, OrbitDotGoesRoundTheRing) {
  const std::string orbit = one(R"({"t":"ring","value":0,"fx":"orbit"})");
  // Radius 63, the middle of the stroke from 56 to 70, where the dot travels.
  const int path = 70 - 7;  // the middle of the stroke
  EXPECT_EQ(at(render(orbit, 0), 120, kMiddle - path), kWhite);           // starts at the top
  // The default speed is a quarter turn a second: the top at 0, the right at 1000 ms, the bottom
  // at 2000, and the same picture again at 4000.
  EXPECT_EQ(at(render(orbit, 1000), 120 + path - 1, kMiddle), kWhite);    // a quarter turn a second
  EXPECT_EQ(at(render(orbit, 2000), 120, kMiddle + path - 1), kWhite);
  // The dot is not left behind: at 2000 ms the top point is plain track again.
  EXPECT_EQ(at(render(orbit, 2000), 120, kMiddle - path), kTrack);
  EXPECT_EQ(render(orbit, 4000), render(orbit, 0));
  // 360 degrees a second: a quarter turn in a quarter second.
  const std::string fast = one(R"({"t":"ring","value":0,"fx":"orbit","speed":360})");
  EXPECT_EQ(at(render(fast, 250), 120 + path - 1, kMiddle), kWhite);
  // Speed 0 holds the dot at its start for any time.
  const std::string still = one(R"({"t":"ring","value":0,"fx":"orbit","speed":0})");
  EXPECT_EQ(render(still, 1234), render(still, 0));
}

TEST(CardEffects, TickerScrollsOnlyATextTooLongForItsBox) {
  // Forty characters at most, so wide letters make a line wider than the box.
  const std::string long_text = one(R"({"t":"text","value":"MMMM WWWW MMMM WWWW MMMM WWWW MMMM WWWW","fx":"ticker"})");
  // Frames 1000 ms apart differ, and drawing the same time twice gives the same frame.
  const Picture a = render(long_text, 0), b = render(long_text, 1000);
  EXPECT_NE(a, b);
  EXPECT_EQ(render(long_text, 1000), b);
  for (const Picture* s : {&a, &b}) {
    // The scrolling text is clipped to the box from x 12 to 228 in every frame.
    EXPECT_FALSE(any_not(*s, 0, kAreaTop, 12, kAreaBottom, kBackground));
    EXPECT_FALSE(any_not(*s, 228, kAreaTop, gfx::kSize, kAreaBottom, kBackground));
  }
  const std::string short_text = one(R"({"t":"text","value":"news","fx":"ticker"})");
  // A text that fits does not move and matches the text with no effect.
  EXPECT_EQ(render(short_text, 0), render(short_text, 3000));
  EXPECT_EQ(render(short_text, 3000), plain(R"({"t":"text","value":"news"})"));
}

TEST(CardEffects, PulseFadesBehindTheLeafAndComesBack) {
  const std::string pulse = one(R"({"t":"big","value":"1","fx":"pulse"})");
  // x 9 lies inside the pulse's rectangle (four pixels wider than the box) and clear of the leaf.
  const Color start = at(render(pulse, 0), 9, kMiddle);
  // The tint follows the leaf's colour, amber for a big leaf and blue for a bar.
  EXPECT_EQ(start, gfx::blend(kBackground, kAmber, 71));
  const Color later = at(render(pulse, 400), 9, kMiddle);
  EXPECT_NE(later, start);
  EXPECT_NE(later, kBackground);
  // Faded out by 800 ms and back at its start value by 1600.
  EXPECT_EQ(at(render(pulse, 800), 9, kMiddle), kBackground);
  EXPECT_EQ(at(render(pulse, 1600), 9, kMiddle), start);
  EXPECT_EQ(at(render(one(R"({"t":"bar","value":0.5,"fx":"pulse"})"), 0), 9, 60), gfx::blend(kBackground, kBlue, 71));
}

TEST(CardEffects, RainFallsInsideTheLeafAndIsTheSameForTheSameTime) {
  const std::string rain = one(R"({"t":"text","value":"wet","color":"blue","fx":"rain"})");
  const Picture dry = plain(R"({"t":"text","value":"wet","color":"blue"})");
  const Picture a = render(rain, 700);
  // Drops depend only on the time: the same time gives the same picture, and another time a
  // different one.
  EXPECT_EQ(render(rain, 700), a);
  EXPECT_NE(render(rain, 1100), a);
  bool drops = false;
  for (int y = 0; y < gfx::kSize; ++y) {
    for (int x = 0; x < gfx::kSize; ++x) {
      if (at(a, x, y) == at(dry, x, y)) continue;
      // Every changed pixel lies inside the leaf's box and takes the leaf's colour.
      EXPECT_TRUE(x >= 12 && x < 228 && y >= kAreaTop && y < kAreaBottom) << x << "," << y;
      EXPECT_EQ(at(a, x, y), kBlue);
      drops = true;
    }
  }
  // At least one drop must show, so a rain that draws nothing fails.
  EXPECT_TRUE(drops);
}

TEST(CardEffects, LiveWidgetsCarryNoEffect) {
  // The reader drops the effect of a live widget instead of refusing the card, so nothing keeps
  // running for it.
  const Card card = read_ok(one(R"({"t":"ring","id":"a","live":{},"value":0.5,"fx":"sweep"})"));
  EXPECT_EQ(card.items[0].leaves[0].fx, CardFx::None);
  EXPECT_FALSE(card_effects_running(card, 0));
}

struct RunningCase {
  const char* item;
  std::uint32_t ms;
  bool running;
};

class CardRunning : public ::testing::TestWithParam<RunningCase> {};

// Sweep, count and slide are one-shots, running at 599 ms and stopped from 600; orbit, ticker,
// pulse, blink, rain and a mesh's spin loop at any time. One blinking leaf in a row is enough, and
// a card without effects never runs. Spin is taken on a mesh though refused on a ring.
TEST_P(CardRunning, OneShotsStopAfterTheirTimeLoopsNever) {
  const Card card = read_ok(one(GetParam().item));
  EXPECT_EQ(card_effects_running(card, GetParam().ms), GetParam().running) << GetParam().item << " at "
                                                                           << GetParam().ms;
}

INSTANTIATE_TEST_SUITE_P(
    Effects, CardRunning,
    ::testing::Values(RunningCase{R"({"t":"ring","value":0.5,"fx":"sweep"})", 0, true},
                      RunningCase{R"({"t":"ring","value":0.5,"fx":"sweep"})", 599, true},
                      RunningCase{R"({"t":"ring","value":0.5,"fx":"sweep"})", 600, false},
                      RunningCase{R"({"t":"big","value":"12","fx":"count"})", 300, true},
                      RunningCase{R"({"t":"big","value":"12","fx":"count"})", 600, false},
                      RunningCase{R"({"t":"spark","values":[1,2],"fx":"slide"})", 599, true},
                      RunningCase{R"({"t":"spark","values":[1,2],"fx":"slide"})", 5000, false},
                      RunningCase{R"({"t":"ring","value":0.5,"fx":"orbit"})", 4000000, true},
                      RunningCase{R"({"t":"text","value":"a","fx":"ticker"})", 4000000, true},
                      RunningCase{R"({"t":"big","value":"1","fx":"pulse"})", 4000000, true},
                      RunningCase{R"({"t":"big","value":"1","fx":"blink"})", 4000000, true},
                      RunningCase{R"({"t":"spark","values":[1,2],"fx":"rain"})", 4000000, true},
                      RunningCase{R"({"t":"row","items":[{"t":"big","value":"1"},{"t":"bar","value":1,"fx":"blink"}]})",
                                  9000, true},
                      RunningCase{R"({"t":"ring","value":0.5})", 0, false},
                      RunningCase{R"({"t":"mesh","mesh":"cube","fx":"spin"})", 9000, true},
                      RunningCase{R"({"t":"mesh","mesh":"cube"})", 0, false}));

TEST(CardDraw, MeshItemDrawsInItsBox) {
  // Two items split the area into halves of 96 rows; the mesh's half has its middle at row 38 + 48
  // = 86.
  const Picture s = render(one(R"({"t":"mesh","mesh":"cube","shading":"flat"},{"t":"big","value":"1"})"), 0);
  EXPECT_NE(at(s, 120, kAreaTop + 48), kBackground);  // the middle of the first half
  // The mesh stays inside its box, leaving the left margin blank.
  EXPECT_FALSE(any_not(s, 0, kAreaTop, 12, kAreaTop + 96, kBackground));
}

TEST(CardDraw, RowLeavesSitSideBySide) {
  const Picture s = render(one(R"({"t":"row","items":[{"t":"bar","value":1},{"t":"bar","value":1,"color":"red"}]})"),
                          0);
  // Two boxes of 102 pixels with a gap of 12: x 12 to 114 and 126 to 228.
  const int y = kMiddle + 2 + 5;
  EXPECT_EQ(at(s, 60, y), kBlue);
  // x 120 falls in the 12-pixel gap between the two boxes, so it keeps the background.
  EXPECT_EQ(at(s, 120, y), kBackground);
  // The second bar's "red" fill.
  EXPECT_EQ(at(s, 180, y), gfx::from_hex(0xef4444));
}

}  // namespace
}  // namespace tovik::renderer
