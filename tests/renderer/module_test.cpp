// The module's exported interface: start-up defaults, length bounds checked before any byte is
// read, and the loaders' own result codes.
#include "renderer/module.h"

#include "renderer/looks.h"
#include "renderer/settings.h"
#include "renderer/status.h"
#include "renderer/zones.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace tovik::renderer {
namespace {

// The largest length an export can receive. Each bound case tries it besides the first refused
// value, so a check must also hold at the far end of the 32-bit range.
constexpr std::uint32_t kHuge = std::numeric_limits<std::uint32_t>::max();

class ModuleTest : public ::testing::Test {
 protected:
  // Resetting before and after each test keeps one test's init flag, settings and loaded blobs
  // from reaching the next. The before-init test relies on starting uninitialised.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

// Copies only the text's bytes, with no terminator. The export then gets the byte count as its
// length, such as 17 for {"brightness":40}.
void write_input(const std::string& text) { std::memcpy(tovik_screen_input(), text.data(), text.size()); }

// Fills a buffer with bytes no reader accepts as a start: a loader that read before checking
// the length would answer "wrong magic" (or the like) instead of the bound's code.
void fill(std::uint8_t* buffer, std::uint32_t size) { std::memset(buffer, 'X', size); }

// One exported entry point with its length bound. The name becomes the test suffix, and the call
// takes the length under test.
struct BoundCase {
  const char* name;
  std::function<std::uint32_t(std::uint32_t)> call;
  std::uint32_t first_refused;  // the smallest length beyond the bound
  std::uint32_t code;
};

class BoundTest : public ModuleTest, public ::testing::WithParamInterface<BoundCase> {};

// Filling all three buffers with 'X' means only a length check can produce the expected code,
// since any read of the content would fail differently.
TEST_P(BoundTest, LengthBeyondTheBufferIsRefusedBeforeReading) {
  const BoundCase& c = GetParam();
  fill(tovik_screen_input(), kInputSize);
  fill(tovik_screen_frame_buffer(), kBlobSize);
  fill(tovik_screen_pet_buffer(), kPetFileSize);
  // first_refused pins the edge. Text readers refuse kInputSize itself, so at most kInputSize - 1
  // bytes are accepted. Card, mesh, pet and the blob loaders accept their maximum and refuse one
  // more.
  EXPECT_EQ(c.call(c.first_refused), c.code);
  EXPECT_EQ(c.call(kHuge), c.code);
}

// Refusal codes differ by family: text readers answer kRefused, pet_load answers kPetBadSize, and
// blob loaders answer kBlobBadLength.
INSTANTIATE_TEST_SUITE_P(
    Exports, BoundTest,
    ::testing::Values(
        BoundCase{"config", [](std::uint32_t n) { return tovik_screen_config(n); }, kInputSize, kRefused},
        BoundCase{"look", [](std::uint32_t n) { return tovik_screen_look(n, 0); }, kInputSize, kRefused},
        BoundCase{"feed", [](std::uint32_t n) { return tovik_screen_feed(n, 1000); }, kInputSize, kRefused},
        BoundCase{"mode7", [](std::uint32_t n) { return tovik_screen_mode7(n); }, kInputSize, kRefused},
        BoundCase{"card", [](std::uint32_t n) { return tovik_screen_card(n, 0); }, kCardMax + 1, kRefused},
        BoundCase{"mesh", [](std::uint32_t n) { return tovik_screen_mesh(n, 0, 0, 200); }, kMeshMax + 1, kRefused},
        BoundCase{"pet_load", [](std::uint32_t n) { return tovik_screen_pet_load(n); }, kPetFileSize + 1,
                  kPetBadSize},
        BoundCase{"frame", [](std::uint32_t n) { return tovik_screen_frame(0, n); }, kFrameMax + 1, kBlobBadLength},
        BoundCase{"tiles", [](std::uint32_t n) { return tovik_screen_tiles(n); }, kTilesMax + 1, kBlobBadLength},
        BoundCase{"anim", [](std::uint32_t n) { return tovik_screen_anim(n, 1, 0); }, kAnimMax + 1,
                  kBlobBadLength}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// too_short is one below the loader's minimum; in_range is exactly the minimum.
struct BlobCase {
  const char* name;
  std::function<std::uint32_t(std::uint32_t)> load;
  std::uint32_t too_short;
  std::uint32_t in_range;
};

class BlobTest : public ModuleTest, public ::testing::WithParamInterface<BlobCase> {};

// Order matters here. A short length is refused before the magic is read. In-range 'X' bytes pass
// the length check but fail the magic check. Length 0 is a clear and succeeds whatever the buffer
// holds.
TEST_P(BlobTest, LengthRangeThenMagicThenClear) {
  const BlobCase& c = GetParam();
  fill(tovik_screen_frame_buffer(), kBlobSize);
  EXPECT_EQ(c.load(c.too_short), kBlobBadLength);
  EXPECT_EQ(c.load(c.in_range), kBlobBadMagic);
  EXPECT_EQ(c.load(0), kBlobOk);
}

INSTANTIATE_TEST_SUITE_P(
    Loaders, BlobTest,
    ::testing::Values(BlobCase{"frame", [](std::uint32_t n) { return tovik_screen_frame(3, n); }, kFrameMin - 1,
                               kFrameMin},
                      BlobCase{"tiles", [](std::uint32_t n) { return tovik_screen_tiles(n); }, kTilesMin - 1,
                               kTilesMin},
                      BlobCase{"anim", [](std::uint32_t n) { return tovik_screen_anim(n, 0, 0); }, kAnimMin - 1,
                               kAnimMin}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The slot is checked before the clear shortcut. kFrameSlots is one past the last slot, so even
// length 0 gets kBlobBadLength there.
TEST_F(ModuleTest, FrameSlotAbove47IsRefusedEvenForAClear) {
  EXPECT_EQ(tovik_screen_frame(kFrameSlots, 0), kBlobBadLength);
  EXPECT_EQ(tovik_screen_frame(kFrameSlots - 1, 0), kBlobOk);
}

TEST_F(ModuleTest, AnimationTickWithNothingLoadedAnswers255AndLeavesTheScreen) {
  // A refused blob (wrong magic after the slot byte) loads nothing.
  std::memcpy(tovik_screen_frame_buffer(), "TANMX", 5);
  EXPECT_EQ(tovik_screen_anim(kAnimMin, 1, 0), kBlobBadMagic);
  // A sentinel pixel: if it is unchanged after the tick, nothing was drawn.
  tovik_screen_fb()[0] = 0x1234;
  EXPECT_EQ(tovik_screen_anim_tick(50), kNoAnimation);
  EXPECT_EQ(tovik_screen_fb()[0], 0x1234);
}

// tovik_screen_tick is enough to trigger init with these defaults.
TEST_F(ModuleTest, AnyExportBeforeInitRunsItWithTheDefaults) {
  ASSERT_FALSE(initialised());
  tovik_screen_tick(0, 0);
  EXPECT_TRUE(initialised());
  const InitSettings& s = init_settings();
  EXPECT_EQ(s.language, 0u);
  EXPECT_EQ(s.pet, 0u);
  EXPECT_EQ(s.mascot, 0u);
  EXPECT_EQ(s.pet_min, 15u);
  EXPECT_EQ(s.sleep_min, 60u);
  EXPECT_EQ(s.mode, 0u);
}

// A second init does overwrite the values. Indices equal to the counts (kLanguages, kModes) are
// one past the end and read back as 0.
TEST_F(ModuleTest, InitIsNotOverriddenByTheDefaultsAndUnknownIndicesReadAsTheFirst) {
  tovik_screen_init(6, 4, 2, 30, 120, 3);
  tovik_screen_tick(0, 0);
  EXPECT_EQ(init_settings().language, 6u);
  EXPECT_EQ(init_settings().mode, 3u);
  EXPECT_EQ(init_settings().pet_min, 30u);

  tovik_screen_init(kLanguages, 0, 0, 15, 60, kModes);
  EXPECT_EQ(init_settings().language, 0u);
  EXPECT_EQ(init_settings().mode, 0u);
}

TEST_F(ModuleTest, ToolNameKeepsTwentyCharactersWithoutSplittingOne) {
  // 19 letters, then three two-byte characters: the cut falls after the first "é".
  write_input(std::string(19, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9");
  // 25 bytes make 22 characters. Keeping 20 gives 19 'a' plus one two-byte é, 21 bytes, and never
  // half an é.
  tovik_screen_tool(19 + 6);
  EXPECT_EQ(tool_name(), std::string(19, 'a') + "\xC3\xA9");

  write_input("mesh");
  tovik_screen_tool(4);
  EXPECT_EQ(tool_name(), "mesh");
}

TEST_F(ModuleTest, ToolTextOfTheWholeBufferCountsAsEmpty) {
  fill(tovik_screen_input(), kInputSize);
  tovik_screen_tool(kInputSize - 1);
  EXPECT_EQ(tool_name(), std::string(kToolChars, 'X'));
  // A length equal to the whole buffer gives an empty name, while kInputSize - 1 still yields the
  // first kToolChars bytes.
  tovik_screen_tool(kInputSize);
  EXPECT_EQ(tool_name(), "");
}

TEST_F(ModuleTest, MeshSizeOutsideItsRangeIsRefused) {
  write_input("{}");
  EXPECT_NE(tovik_screen_mesh(2, 0, 0, kMeshSizeMin - 1), kOk);
  EXPECT_NE(tovik_screen_mesh(2, 0, 0, kMeshSizeMax + 1), kOk);
  // Length 0 with size 200 is accepted; only the size range is under test above.
  EXPECT_EQ(tovik_screen_mesh(0, 0, 0, 200), kOk);
}

TEST_F(ModuleTest, OverlongCardLeavesNoCard) {
  EXPECT_EQ(tovik_screen_card(kCardMax + 1, 0), kRefused);
  EXPECT_FALSE(has_card());
  // With no card loaded, fx_tick reports 0.
  EXPECT_EQ(tovik_screen_fx_tick(0), 0u);
}

// The exports hand their inputs to the readers: applied settings, a look, a zone and a snapshot
// reach the module's state, and a refused one leaves it as it was.
TEST_F(ModuleTest, ConfigLookZoneAndFeedReachTheState) {
  write_input(R"({"brightness":40})");
  EXPECT_EQ(tovik_screen_config(17), kOk);
  EXPECT_EQ(settings().brightness, 40u);
  write_input(R"({"brightness":"50"})");
  // A string where a number is expected gets kRefusedValue and leaves brightness at 40.
  EXPECT_EQ(tovik_screen_config(19), kRefusedValue);
  EXPECT_EQ(settings().brightness, 40u);
  write_input("[1]");
  // A non-object top level gets kRefused, a different code from a bad value.
  EXPECT_EQ(tovik_screen_config(3), kRefused);

  // Init's sleep minutes show up in the applied settings.
  tovik_screen_init(0, 0, 0, 15, 90, 0);
  EXPECT_EQ(settings().sleep_min, 90u);

  write_input("TOVIK1:AAAAAAAAAA");
  EXPECT_EQ(tovik_screen_look(17, 1), kOk);
  EXPECT_TRUE(look().custom_pet);
  write_input("nonsense");
  // A refused look keeps the custom pet set by the accepted one.
  EXPECT_EQ(tovik_screen_look(8, 0), kRefused);
  EXPECT_TRUE(look().custom_pet);

  write_input("Europe/Berlin");
  tovik_screen_tz(13);
  // Midnight UTC on that day; Berlin is on summer time then, two hours ahead, so 7200 seconds.
  const std::int64_t july = days_from_civil(2026, 7, 1) * 86'400;
  EXPECT_EQ(zone().offset_at(july), 7'200);
  write_input("Not/AZone");
  // An unknown zone name leaves the previous zone in place.
  tovik_screen_tz(9);
  EXPECT_EQ(zone().offset_at(july), 7'200);

  write_input(R"({"v":1,"seq":7})");
  EXPECT_EQ(tovik_screen_feed(15, 1'000), 0u);
  EXPECT_EQ(status().snapshot.seq, 7u);
  write_input(R"({"seq":9})");
  // A snapshot lacking "v" answers 3 and the stored seq stays 7.
  EXPECT_EQ(tovik_screen_feed(9, 1'000), 3u);
  EXPECT_EQ(status().snapshot.seq, 7u);
}

}  // namespace
}  // namespace tovik::renderer
