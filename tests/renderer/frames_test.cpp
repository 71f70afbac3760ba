// CRC-32 and the frame store: the loader's result codes, what a stored frame paints, and which
// frame counts as the most recent.
#include "renderer/frames.h"

#include <gtest/gtest.h>

#include "blob_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::renderer {
namespace {

using test::Bytes;
using test::case_name;
using test::put16;
using test::seal;

// A TFRM1 frame: full form unless partial; runs are raw (count, index) bytes.
struct Frame {
  // Set to write the partial form: the top bit of the count byte plus four rectangle bytes.
  bool partial = false;
  // Rectangle bytes, written only in the partial form; the defaults span the full 240 by 240
  // screen.
  std::uint8_t x = 0, y = 0, w = 240, h = 240;
  // Two RGB565 colours: index 0 is red (0xF800) and index 1 green (0x07E0), the values the drawing
  // tests look for.
  std::vector<std::uint16_t> palette = {0xF800, 0x07E0};
  // Raw run bytes, two per run, appended by add_run.
  Bytes runs;
  // Written first; the magic case swaps it to get code 3.
  std::string magic = "TFRM1";
  int palette_count = -1;  // written instead of the palette's size when set
  int data_length = -1;    // written instead of the runs' size when set

  // Serialises the frame as magic, a count byte, the rectangle when partial, each palette colour
  // and then the run data length through put16, the runs, and four zero bytes. The whole buffer is
  // handed to seal. edit runs before seal, so a cut or extended blob is sealed like a normal one;
  // the crc case has to corrupt the result after bytes() returns.
  Bytes bytes(const std::function<void(Bytes&)>& edit = nullptr) const {
    Bytes b(magic.begin(), magic.end());
    const auto n = palette_count >= 0 ? static_cast<std::uint32_t>(palette_count) : palette.size();
    // The palette count shares one byte with the partial flag. A partial two-colour frame writes
    // 0x82, and palette_count 65 on a full frame writes 0x41.
    b.push_back(static_cast<std::uint8_t>((partial ? 0x80 : 0) | n));
    if (partial) b.insert(b.end(), {x, y, w, h});
    for (const auto c : palette) put16(b, c);
    // The data length is the run byte count unless data_length overrides it; for full_frame it is
    // 960, from 240 rows of two runs.
    put16(b, data_length >= 0 ? static_cast<std::uint32_t>(data_length) : static_cast<std::uint32_t>(runs.size()));
    b.insert(b.end(), runs.begin(), runs.end());
    b.insert(b.end(), 4, 0);
    if (edit) edit(b);
    seal(b);
    return b;
  }
};

// A run is its pixel count followed by its palette index.
void add_run(Bytes& runs, std::uint8_t count, std::uint8_t index) { runs.insert(runs.end(), {count, index}); }

// Each row: `left` pixels of colour 0, then the rest of colour 1.
Frame two_band(std::uint32_t width, std::uint32_t height, std::uint8_t left) {
  Frame f;
  f.w = static_cast<std::uint8_t>(width);
  f.h = static_cast<std::uint8_t>(height);
  for (std::uint32_t row = 0; row < height; ++row) {
    add_run(f.runs, left, 0);
    // Counts are one byte, so the rest of a row is split into runs of at most 255. At width 240
    // with left 100 this leaves a single (140, 1) run.
    for (std::uint32_t rest = width - left; rest > 0;) {
      const std::uint32_t n = rest > 255 ? 255 : rest;
      add_run(f.runs, static_cast<std::uint8_t>(n), 1);
      rest -= n;
    }
  }
  return f;
}

// 240 by 240 with the colour change at column 100: 480 runs and 960 bytes of run data.
Frame full_frame() { return two_band(240, 240, 100); }

// A 4 by 3 rectangle at (10, 20) covering x 10 to 13 and y 20 to 22. Each row is one pixel of
// colour 0 then three of colour 1, giving 12 bytes of run data.
Frame partial_frame() {
  Frame f = two_band(4, 3, 1);
  f.partial = true;
  f.x = 10;
  f.y = 20;
  return f;
}

// 64 colours and 125 runs in every row: the longest frame there is.
Frame largest_frame() {
  // Each row holds 115 runs of 2 and 10 runs of 1, which is 240 pixels in 125 runs. Run data is
  // 240 × 250 = 60000 bytes and the blob is 5 + 1 + 128 + 2 + 60000 + 4 = 60140 bytes. The indexes
  // (row + i) % 64 reach every colour.
  Frame f;
  f.palette.clear();
  for (std::uint16_t i = 0; i < 64; ++i) f.palette.push_back(static_cast<std::uint16_t>(0x1000 + i));
  for (int row = 0; row < 240; ++row) {
    for (int i = 0; i < 125; ++i) add_run(f.runs, i < 115 ? 2 : 1, static_cast<std::uint8_t>((row + i) % 64));
  }
  return f;
}

// An allocator that fails every request, to drive store's out-of-memory path.
void* no_memory(std::size_t) { return nullptr; }

class FrameStoreTest : public ::testing::Test {
 protected:
  // The frame store is state shared by every test, so each test starts and ends with
  // set_allocator(nullptr) and every slot cleared. Without that, a failing allocator or a stored
  // frame would carry into the next test.
  void SetUp() override {
    frames::set_allocator(nullptr);
    frames::clear_all();
  }
  void TearDown() override {
    frames::set_allocator(nullptr);
    frames::clear_all();
  }

  // Passes a blob's data and size in the form frames::store takes; the result is the loader's
  // code, 0 on success.
  static std::uint32_t store(std::uint32_t slot, const Bytes& b) {
    return frames::store(slot, b.data(), static_cast<std::uint32_t>(b.size()));
  }

  // Filled with 0x1234 so any pixel a draw leaves untouched can be recognised.
  std::vector<std::uint16_t> screen = std::vector<std::uint16_t>(240 * 240, 0x1234);
  std::uint16_t at(int x, int y) const { return screen[y * 240 + x]; }
};

// crc32 over fixed texts must give their known check values, and the empty input must give 0.
TEST(Crc32, PublishedCheckValues) {
  struct Case {
    std::string text;
    std::uint32_t crc;
  };
  for (const Case& c : {Case{"", 0x00000000u}, Case{"a", 0xE8B7BE43u}, Case{"123456789", 0xCBF43926u},
                        Case{"The quick brown fox jumps over the lazy dog", 0x414FA339u}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(crc32(reinterpret_cast<const std::uint8_t*>(c.text.data()), static_cast<std::uint32_t>(c.text.size())),
              c.crc);
  }
}

// One loader case: a name for the test, a blob built on demand, the expected code and the slot to
// store into.
struct FrameCodeCase {
  const char* name;
  std::function<Bytes()> blob;
  std::uint32_t code;
  std::uint32_t slot = 0;
};

class FrameCodeTest : public FrameStoreTest, public ::testing::WithParamInterface<FrameCodeCase> {};

// header succeeds exactly when store answered 0, so a refused blob leaves no header in its slot.
TEST_P(FrameCodeTest, AnswersItsResultCode) {
  const FrameCodeCase& c = GetParam();
  const Bytes blob = c.blob();
  EXPECT_EQ(store(c.slot, blob), c.code);
  frames::Header h;
  EXPECT_EQ(frames::header(c.slot, h), c.code == 0);
}

Frame with(Frame f, const std::function<void(Frame&)>& edit) {
  edit(f);
  return f;
}

// Codes by case: 0 accepted, 1 header cut short, 2 bad slot or blob length, 3 wrong magic, 4 bad
// palette count or rectangle, 5 bad run data length, 6 a bad run, 7 rows missing, short or extra,
// 8 CRC mismatch. Slot 47 loads and slot 48 gives 2. length_60141 is one byte past the 60140-byte
// largest frame. Palette counts 1 and 65 are refused while 2 and 64 load.
INSTANTIATE_TEST_SUITE_P(
    Loader, FrameCodeTest,
    ::testing::Values(
        FrameCodeCase{"full", [] { return full_frame().bytes(); }, 0},
        FrameCodeCase{"partial", [] { return partial_frame().bytes(); }, 0},
        FrameCodeCase{"largest", [] { return largest_frame().bytes(); }, 0},
        FrameCodeCase{"last_slot", [] { return full_frame().bytes(); }, 0, 47},
        FrameCodeCase{"header_cut_short",
                 [] {
                   Frame f = partial_frame();
                   f.palette.assign(64, 0x0841);
                   // With 64 colours the partial header is 5 + 1 + 4 + 128 + 2 = 140 bytes, so
                   // cutting the blob to 100 ends inside the palette and gives code 1.
                   return f.bytes([](Bytes& b) { b.resize(100); });
                 },
                 1},
        FrameCodeCase{"slot_48", [] { return full_frame().bytes(); }, 2, 48},
        FrameCodeCase{"length_15", [] { return partial_frame().bytes([](Bytes& b) { b.resize(15); }); }, 2},
        FrameCodeCase{"length_60141", [] { return largest_frame().bytes([](Bytes& b) { b.push_back(0); }); }, 2},
        FrameCodeCase{"total_mismatch", [] { return full_frame().bytes([](Bytes& b) { b.push_back(0); }); }, 2},
        FrameCodeCase{"magic", [] { return with(full_frame(), [](Frame& f) { f.magic = "TFRM2"; }).bytes(); }, 3},
        FrameCodeCase{"palette_1",
                 [] { return with(full_frame(), [](Frame& f) { f.palette = {0xFFFF}; }).bytes(); }, 4},
        FrameCodeCase{"palette_65", [] { return with(full_frame(), [](Frame& f) { f.palette_count = 65; }).bytes(); }, 4},
        FrameCodeCase{"x_200_w_41",
                 [] {
                   return with(partial_frame(), [](Frame& f) {
                            // 200 + 41 = 241 reaches past the 240-pixel width, so the rectangle is
                            // answered 4.
                            f.x = 200;
                            f.w = 41;
                          }).bytes();
                 },
                 4},
        FrameCodeCase{"h_0", [] { return with(partial_frame(), [](Frame& f) { f.h = 0; }).bytes(); }, 4},
        FrameCodeCase{"odd_data_length",
                 [] { return with(full_frame(), [](Frame& f) { f.runs.push_back(1); }).bytes(); }, 5},
        FrameCodeCase{"no_run_data", [] { return with(partial_frame(), [](Frame& f) { f.runs.clear(); }).bytes(); }, 5},
        FrameCodeCase{"partial_59998",
                 [] {
                   Frame f = partial_frame();
                   // Padding the 12 run bytes with 1s to 59998 gives a partial frame a data length
                   // that is answered 5.
                   f.runs.resize(59998, 1);
                   return f.bytes();
                 },
                 5},
        FrameCodeCase{"full_60002",
                 [] {
                   Frame f = full_frame();
                   // 60002 bytes of run data on a full frame is answered 5; that is two past the
                   // largest frame's 60000.
                   f.runs.resize(60002, 1);
                   return f.bytes();
                 },
                 5},
        FrameCodeCase{"run_of_0", [] { return with(full_frame(), [](Frame& f) { f.runs[0] = 0; }).bytes(); }, 6},
        FrameCodeCase{"index_not_below_n",
                 [] { return with(full_frame(), [](Frame& f) { f.runs[1] = 2; }).bytes(); }, 6},
        FrameCodeCase{"run_into_next_row",
                 [] {
                   // 200 + 140 + 100 = two rows of pixels, but the middle run crosses a row end.
                   Frame f = full_frame();
                   // The runs are rebuilt from empty. The 140 run starts at column 200 with only
                   // 40 pixels left in row 0, so it crosses into row 1; rows 2 to 239 are a clean
                   // 40 + 200 each.
                   f.runs = {};
                   add_run(f.runs, 200, 0);
                   add_run(f.runs, 140, 1);
                   add_run(f.runs, 100, 0);
                   for (int row = 2; row < 240; ++row) {
                     add_run(f.runs, 240 - 200, 0);
                     add_run(f.runs, 200, 1);
                   }
                   return f.bytes();
                 },
                 6},
        FrameCodeCase{"partial_run_past_row",
                 [] { return with(partial_frame(), [](Frame& f) { f.runs[2] = 4; }).bytes(); }, 6},
        FrameCodeCase{"row_missing",
                 [] { return with(full_frame(), [](Frame& f) { f.runs.resize(f.runs.size() - 4); }).bytes(); }, 7},
        FrameCodeCase{"row_cut_short",
                 [] { return with(partial_frame(), [](Frame& f) { f.runs.resize(f.runs.size() - 2); }).bytes(); },
                 7},
        FrameCodeCase{"extra_row",
                 [] { return with(partial_frame(), [](Frame& f) { add_run(f.runs, 4, 1); }).bytes(); }, 7},
        FrameCodeCase{"crc",
                 [] {
                   Bytes b = full_frame().bytes();
                   // Flipping the low bit of the last byte after bytes() returns leaves every
                   // other field valid, so the result is code 8.
                   b.back() ^= 0x01;
                   return b;
                 },
                 8}),
    case_name<FrameCodeCase>);

// With a failing allocator, store answers 2 and drops the frame slot 4 held, leaving no most
// recent frame. Restoring the allocator lets the same store succeed.
TEST_F(FrameStoreTest, NoMemoryAnswersBadLengthAndKeepsNothing) {
  ASSERT_EQ(store(4, full_frame().bytes()), 0u);
  frames::set_allocator(no_memory);
  EXPECT_EQ(store(4, partial_frame().bytes()), 2u);
  frames::Header h;
  EXPECT_FALSE(frames::header(4, h));
  EXPECT_EQ(frames::most_recent(), frames::kMostRecent);
  frames::set_allocator(nullptr);
  EXPECT_EQ(store(4, partial_frame().bytes()), 0u);
}

// The recorded header must mirror what was written, with the CRC read little-endian from the
// blob's last four bytes.
TEST_F(FrameStoreTest, RecordsTheHeader) {
  const Frame f = partial_frame();
  const Bytes b = f.bytes();
  ASSERT_EQ(store(9, b), 0u);
  frames::Header h;
  ASSERT_TRUE(frames::header(9, h));
  EXPECT_EQ(h.length, b.size());
  EXPECT_EQ(h.crc, static_cast<std::uint32_t>(b[b.size() - 4] | b[b.size() - 3] << 8 | b[b.size() - 2] << 16 |
                                               b[b.size() - 1] << 24));
  EXPECT_TRUE(h.partial);
  EXPECT_EQ(h.palette_count, f.palette.size());
  EXPECT_EQ(h.data_length, f.runs.size());
  EXPECT_EQ(h.x, f.x);
  EXPECT_EQ(h.y, f.y);
  EXPECT_EQ(h.w, f.w);
  EXPECT_EQ(h.h, f.h);
}

// Zeroing the caller's buffer after store must not change what draw paints, so store must keep its
// own copy.
TEST_F(FrameStoreTest, KeepsAPrivateCopy) {
  Bytes b = full_frame().bytes();
  ASSERT_EQ(store(0, b), 0u);
  std::memset(b.data(), 0, b.size());
  ASSERT_TRUE(frames::draw(0, screen.data()));
  EXPECT_EQ(at(0, 0), 0xF800);
  EXPECT_EQ(at(100, 0), 0x07E0);
}

// Columns 0 to 99 take colour 0 and columns 100 to 239 take colour 1, on the first, a middle and
// the last row.
TEST_F(FrameStoreTest, FullFramePaintsEveryPixel) {
  ASSERT_EQ(store(0, full_frame().bytes()), 0u);
  ASSERT_TRUE(frames::draw(0, screen.data()));
  struct Pixel {
    int x, y;
    std::uint16_t color;
  };
  for (const Pixel& p : {Pixel{0, 0, 0xF800}, Pixel{99, 0, 0xF800}, Pixel{100, 0, 0x07E0}, Pixel{239, 0, 0x07E0},
                         Pixel{0, 239, 0xF800}, Pixel{99, 120, 0xF800}, Pixel{239, 239, 0x07E0}}) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(at(p.x, p.y), p.color);
  }
}

// Pixels just left of, above, right of and below the rectangle keep the 0x1234 fill. Inside it,
// column 10 takes colour 0 and columns 11 to 13 take colour 1.
TEST_F(FrameStoreTest, PartialFramePaintsOnlyItsRectangle) {
  ASSERT_EQ(store(0, partial_frame().bytes()), 0u);
  ASSERT_TRUE(frames::draw(0, screen.data()));
  struct Pixel {
    int x, y;
    std::uint16_t color;
  };
  for (const Pixel& p : {Pixel{9, 20, 0x1234}, Pixel{10, 19, 0x1234}, Pixel{10, 20, 0xF800}, Pixel{11, 20, 0x07E0},
                         Pixel{13, 22, 0x07E0}, Pixel{10, 22, 0xF800}, Pixel{14, 22, 0x1234},
                         Pixel{10, 23, 0x1234}}) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(at(p.x, p.y), p.color);
  }
}

// most_recent names the slot of the last successful store.
TEST_F(FrameStoreTest, MostRecentFollowsStoresAndClears) {
  ASSERT_EQ(store(3, full_frame().bytes()), 0u);
  ASSERT_EQ(store(5, partial_frame().bytes()), 0u);
  EXPECT_EQ(frames::most_recent(), 5u);
  // Passing kMostRecent as the slot draws whichever frame most_recent names.
  ASSERT_TRUE(frames::draw(frames::kMostRecent, screen.data()));
  EXPECT_EQ(at(0, 0), 0x1234);  // the partial frame, not the full one
  EXPECT_EQ(at(10, 20), 0xF800);

  // Clearing a slot that is not the most recent leaves it be.
  EXPECT_EQ(frames::store(3, nullptr, 0), 0u);
  EXPECT_EQ(frames::most_recent(), 5u);

  // Clearing the most recent leaves none, even with other frames stored.
  ASSERT_EQ(store(7, full_frame().bytes()), 0u);
  ASSERT_EQ(store(5, partial_frame().bytes()), 0u);
  // A null blob with length 0 clears the slot and answers 0.
  EXPECT_EQ(frames::store(5, nullptr, 0), 0u);
  EXPECT_EQ(frames::most_recent(), frames::kMostRecent);
  // With no most recent frame, drawing kMostRecent paints nothing and returns false, while slot 7
  // still draws.
  EXPECT_FALSE(frames::draw(frames::kMostRecent, screen.data()));
  EXPECT_TRUE(frames::draw(7, screen.data()));
}

// A refused blob replaces what the slot held. The earlier good frame is gone, most_recent is
// cleared, and draw leaves the screen alone.
TEST_F(FrameStoreTest, RefusedFrameLeavesTheSlotCleared) {
  ASSERT_EQ(store(2, full_frame().bytes()), 0u);
  Bytes broken = full_frame().bytes();
  // Flipping the top bit of the last byte breaks the CRC, so the store answers 8.
  broken.back() ^= 0x80;
  EXPECT_EQ(store(2, broken), 8u);
  EXPECT_FALSE(frames::draw(2, screen.data()));
  EXPECT_EQ(frames::most_recent(), frames::kMostRecent);
  EXPECT_EQ(at(0, 0), 0x1234);
}

// With nothing stored, slot 0, slot 48 past the last valid slot, and kMostRecent all return false
// and paint nothing.
TEST_F(FrameStoreTest, EmptySlotsDrawNothing) {
  EXPECT_FALSE(frames::draw(0, screen.data()));
  EXPECT_FALSE(frames::draw(48, screen.data()));
  EXPECT_FALSE(frames::draw(frames::kMostRecent, screen.data()));
  EXPECT_EQ(at(0, 0), 0x1234);
}

}  // namespace
}  // namespace tovik::renderer
