// The pet file: the loader's answer for the committed sample and for each fault, and the loaded
// pet standing in for the custom pet wherever the look asks for it.
#include "renderer/pet_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "blob_support.h"
#include "renderer/gfx.h"
#include "renderer/looks.h"
#include "renderer/module.h"
#include "renderer/pet_art.h"
#include "renderer/pets.h"
#include "renderer/screens.h"

namespace tovik::renderer {
namespace {

using test::Bytes;
using Picture = std::vector<std::uint16_t>;

// Reads the whole sample pet as raw bytes. If the file named by TOVIK_SAMPLE_PET cannot be opened,
// the stream yields nothing and the result is empty, which the loaders treat as a clear rather
// than a fault.
Bytes pet_sample() {
  std::ifstream file(TOVIK_SAMPLE_PET, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// The sample's palette (ui/art/pets/sample.txt), as the loader must read it.
constexpr std::uint32_t kSamplePalette[] = {0x3A2418, 0xE08A3C, 0xB0602A, 0xF6C27A, 0x9ED8C8,
                                            0x6FB0A0, 0x1A1A22, 0xFFFFFF, 0xF59AB0};

// A pet file written field by field, wrong values and all; bytes() adds the CRC.
struct Fields {
  // Version 2 adds a skin, anchor and rise block after the moods. bytes() writes that block only
  // when this is exactly 2, so any other version byte goes out with the version 1 layout.
  std::uint8_t version = 1;
  // Each colour is written as three bytes, red first. The count byte comes from the vector's size,
  // so the palette-count cases clear or grow this vector.
  std::vector<std::uint32_t> palette = {0xD03030, 0x30D030};
  // Each is written as one byte. Every frame must hold w × h values for the pixel block to have
  // the length the header implies; one_frame keeps this when it changes them.
  std::uint8_t w = 4, h = 4;
  // Pixel values. The cases read value v as palette entry v − 1, with 0 drawing nothing: with the
  // two default colours, 1 is red and 2 is green.
  std::vector<Bytes> frames;  // pixel values, w × h each
  // Six moods of ten bytes each. The cases read byte 0 as the idle step count, bytes 1–4 as idle
  // frame numbers, byte 5 as the walk step count and bytes 6–9 as walk frame numbers.
  std::array<Bytes, 6> moods;  // 10 bytes each
  // Sixteen bits, written only in version 2. The cases treat it as one bit per palette entry: bit
  // 2 with the two default colours is refused, and bit 0 makes palette entry 0 skin.
  std::uint16_t skin = 0;
  // Eleven bytes, written after the skin in version 2. The cases use index 4 as the head top,
  // index 5 as a head half and index 8 as a neck half, and they refuse 24 at index 9 as off the
  // grid.
  Bytes anchors = {8, 13, 14, 11, 14, 4, 11, 20, 3, 19, 12};
  // Rise in cells, one value per frame. bytes() pads or cuts a copy to the frame count, so an
  // empty vector gives every frame a rise of 0.
  Bytes rise;  // one per frame (version 2)
  // Fills the low half of a frame's last pixel byte when the frame has an odd number of values.
  // The loader refuses anything but 0 here.
  std::uint8_t pad = 0;
  // When 0 or more, this value goes into the frame-count byte instead of the real count, while the
  // frames written stay the same. This is how no_frames and frames_25 claim a count the file does
  // not hold.
  int frame_count = -1;  // -1: the number of frames

  Fields() {
    // Two frames: a red square and a green one; idle shows the red, walking the green.
    frames = {Bytes(16, 1), Bytes(16, 2)};
    // Each mood gets one idle step on frame 0 and one walk step on frame 1.
    for (auto& m : moods) m = {1, 0, 0, 0, 0, 1, 1, 0, 0, 0};
  }

  Bytes bytes() const {
    // Writes the magic, the version byte and the palette count, in that order.
    Bytes b = {'T', 'P', 'E', 'T', version, static_cast<std::uint8_t>(palette.size())};
    for (const std::uint32_t rgb : palette)
      for (const int shift : {16, 8, 0}) b.push_back(static_cast<std::uint8_t>(rgb >> shift));
    b.push_back(w);
    b.push_back(h);
    // Any negative override writes the real number of frames.
    b.push_back(static_cast<std::uint8_t>(frame_count >= 0 ? frame_count : static_cast<int>(frames.size())));
    for (const Bytes& m : moods) b.insert(b.end(), m.begin(), m.end());
    // The version 2 block: two skin bytes through put16, the eleven anchor bytes, then one rise
    // byte per frame.
    if (version == 2) {
      test::put16(b, skin);
      b.insert(b.end(), anchors.begin(), anchors.end());
      Bytes r = rise;
      // Resizing a copy leaves the const object untouched and makes the rise block exactly one
      // byte per frame, whatever rise holds.
      r.resize(frames.size(), 0);
      b.insert(b.end(), r.begin(), r.end());
    }
    for (const Bytes& f : frames) {
      // Packs two values to a byte, the first in the high half. A 5 × 5 frame has 25 values, so
      // its thirteenth byte carries value 24 high and pad low.
      for (std::size_t i = 0; i < f.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(f[i] << 4 | (i + 1 < f.size() ? f[i + 1] : pad)));
    }
    // Four zero bytes hold the CRC's place before seal writes it. Every file built here therefore
    // passes the CRC check unless a case changes bytes afterwards.
    b.insert(b.end(), 4, 0);
    test::seal(b);
    return b;
  }
};

template <class Change>
Bytes file_with(Change change) {
  // Starts from the default two-frame version 1 file, which loads as it is. Each case then differs
  // from a loadable file only in the field its change touches.
  Fields s;
  change(s);
  return s.bytes();
}

Bytes v2(Fields s = {}) {
  // The Fields are taken by value, so the caller's copy keeps its version. With no argument this
  // yields the loadable smallest_v2 file.
  s.version = 2;
  return s.bytes();
}

template <class Change>
Bytes v2_with(Change change) {
  Fields s;
  // The version is set before the change runs, so version-2-only fields edited by the change are
  // actually written.
  s.version = 2;
  change(s);
  return s.bytes();
}

// One frame, shown in every mood.
void one_frame(Fields& s, std::uint8_t w, std::uint8_t h, std::uint8_t value) {
  s.w = w;
  s.h = h;
  // w × h values of one colour, e.g. 5 × 5 = 25 values for the odd_frame case.
  s.frames = {Bytes(std::size_t{w} * h, value)};
  // Every mood gets one idle step on frame 0 and no walk steps. This way no mood names a frame
  // that a single-frame file lacks.
  for (auto& m : s.moods) m = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Every count at its most.
Bytes largest() {
  Fields s;
  s.version = 2;
  // Fifteen colours; sixteen_colours shows that one more is refused.
  s.palette.assign(15, 0x102030);
  one_frame(s, 24, 24, 15);
  // Copies the 24 × 24 frame of value 15, the top palette entry, until there are 24 frames.
  s.frames.resize(24, s.frames[0]);
  return s.bytes();
}

Bytes cut(Bytes b, std::size_t size) {
  // Truncates a copy of the file to the first size bytes.
  b.resize(size);
  return b;
}

Bytes header(const char* magic, std::uint8_t version, std::size_t size) {
  // A zero-filled file with only the magic and version set. Each case built from it expects a
  // size, magic or version code, so nothing past byte 4 matters.
  Bytes b(size, 0);
  std::memcpy(b.data(), magic, 4);
  b[4] = version;
  return b;
}

struct PetReadCase {
  // One loader input and the code that both loaders must answer for it; name becomes the test's
  // name through case_name.
  const char* name;
  Bytes file;
  std::uint32_t code;
};

class PetFileRead : public ::testing::TestWithParam<PetReadCase> {
 protected:
  // Resets before and after each case, so a pet kept by one case is never seen by the next.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

std::uint32_t screen_load(const Bytes& file) {
  // Copies at most kPetFileSize bytes but reports the file's full length. An oversized file is
  // therefore judged by its real size without overrunning the buffer, and an empty file copies
  // nothing and loads with size 0.
  std::memcpy(tovik_screen_pet_buffer(), file.data(), std::min<std::size_t>(file.size(), kPetFileSize));
  return tovik_screen_pet_load(static_cast<std::uint32_t>(file.size()));
}

std::uint32_t own_load(const Bytes& file) {
  // The same as screen_load, for the renderer's own buffer, bounded by kPetBufferSize.
  std::memcpy(tovik_pet_buffer(), file.data(), std::min<std::size_t>(file.size(), kPetBufferSize));
  return tovik_pet_load(static_cast<std::uint32_t>(file.size()));
}

// Both loaders read alike, and only a loaded file is kept.
TEST_P(PetFileRead, AnswersItsCode) {
  const PetReadCase& c = GetParam();
  EXPECT_EQ(screen_load(c.file), c.code);
  // A pet is kept only when loading succeeds with a non-empty file. An empty load answers
  // kPetLoaded yet leaves pet_file() null.
  EXPECT_EQ(pet_file() != nullptr, c.code == kPetLoaded && !c.file.empty());
  EXPECT_EQ(own_load(c.file), c.code);
}

// cut_by_one and a_byte_after_the_crc show that the length must match exactly what the header
// implies. v2_header_on_a_v1_body is resealed after its version byte changes, so it is refused for
// its length rather than its CRC.
INSTANTIATE_TEST_SUITE_P(
    Files, PetFileRead,
    ::testing::Values(
        PetReadCase{"sample", pet_sample(), kPetLoaded},
        PetReadCase{"smallest_v1", Fields{}.bytes(), kPetLoaded},
        PetReadCase{"smallest_v2", v2(), kPetLoaded},
        PetReadCase{"odd_frame", file_with([](Fields& s) { one_frame(s, 5, 5, 2); }), kPetLoaded},
        PetReadCase{"largest", largest(), kPetLoaded},
        PetReadCase{"cleared", {}, kPetLoaded},
        PetReadCase{"too_short", header("TPET", 1, 80), kPetBadSize},
        PetReadCase{"too_long", header("TPET", 1, kPetFileSize + 1), kPetBadSize},
        PetReadCase{"cut_by_one", cut(pet_sample(), pet_sample().size() - 1), kPetBadSize},
        PetReadCase{"cut_in_the_pixels", cut(pet_sample(), 300), kPetBadSize},
        PetReadCase{"a_byte_after_the_crc", [] { Bytes b = pet_sample(); b.push_back(0); return b; }(), kPetBadSize},
        PetReadCase{"v2_header_on_a_v1_body", [] { Bytes b = Fields{}.bytes(); b[4] = 2; test::seal(b); return b; }(),
                 kPetBadSize},
        PetReadCase{"wrong_magic", header("TPAT", 1, 81), kPetBadMagic},
        PetReadCase{"version_0", header("TPET", 0, 200), kPetBadVersion},
        PetReadCase{"version_3", header("TPET", 3, 81), kPetBadVersion},
        PetReadCase{"no_colours", file_with([](Fields& s) { s.palette.clear(); }), kPetBadPalette},
        PetReadCase{"sixteen_colours", file_with([](Fields& s) { s.palette.assign(16, 0x102030); }), kPetBadPalette},
        PetReadCase{"width_3", file_with([](Fields& s) { s.w = 3; }), kPetBadSizes},
        PetReadCase{"height_25", file_with([](Fields& s) { s.h = 25; }), kPetBadSizes},
        PetReadCase{"no_frames", file_with([](Fields& s) { s.frame_count = 0; }), kPetBadSizes},
        PetReadCase{"frames_25", file_with([](Fields& s) { s.frame_count = 25; }), kPetBadSizes},
        PetReadCase{"no_idle_step", file_with([](Fields& s) { s.moods[3][0] = 0; }), kPetBadMoods},
        PetReadCase{"five_idle_steps", file_with([](Fields& s) { s.moods[0][0] = 5; }), kPetBadMoods},
        PetReadCase{"five_walk_steps", file_with([](Fields& s) { s.moods[5][5] = 5; }), kPetBadMoods},
        PetReadCase{"frame_number_past_the_frames", file_with([](Fields& s) { s.moods[2][1] = 2; }), kPetBadMoods},
        PetReadCase{"unused_step_not_0", file_with([](Fields& s) { s.moods[1][9] = 1; }), kPetBadMoods},
        PetReadCase{"skin_past_the_palette", v2_with([](Fields& s) { s.skin = 1u << 2; }), kPetBadAnchors},
        PetReadCase{"anchor_off_the_grid", v2_with([](Fields& s) { s.anchors[9] = 24; }), kPetBadAnchors},
        PetReadCase{"head_half_0", v2_with([](Fields& s) { s.anchors[5] = 0; }), kPetBadAnchors},
        PetReadCase{"neck_half_13", v2_with([](Fields& s) { s.anchors[8] = 13; }), kPetBadAnchors},
        PetReadCase{"rise_5", v2_with([](Fields& s) { s.rise = {0, 5}; }), kPetBadAnchors},
        PetReadCase{"pixel_past_the_palette", file_with([](Fields& s) { s.frames[1][7] = 3; }), kPetBadPixels},
        PetReadCase{"padding_not_0", file_with([](Fields& s) { one_frame(s, 5, 5, 1), s.pad = 1; }), kPetBadPixels},
        PetReadCase{"crc_mismatch", [] { Bytes b = pet_sample(); b.back() ^= 0x01; return b; }(), kPetBadCrc}),
    test::case_name<PetReadCase>);

TEST(PetFileLayout, ItsSmallestAndLargestFilesFitTheLoadersBounds) {
  Fields smallest;
  smallest.palette = {0x102030};
  one_frame(smallest, 4, 4, 1);
  // 6 header bytes + 3 for one colour + 3 for w, h and count + 60 mood bytes + 8 bytes for 16
  // packed pixels + 4 CRC bytes = 84.
  EXPECT_EQ(smallest.bytes().size(), 84u);
  // 6 + 45 colour bytes + 3 + 60 + 2 skin + 11 anchors + 24 rises + 24 frames × 288 pixel bytes +
  // 4 CRC bytes = 7067.
  EXPECT_EQ(largest().size(), 7067u);
  // Checked at compile time, so loader bounds that shut out either file fail the build.
  static_assert(kPetFileMin <= 84 && 7067 <= kPetFileMax);
}

class PetFileShown : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static Picture draw(const Look& look, pets::Mood mood = pets::Mood::Calm, std::uint32_t frame = 0,
                      bool walking = false, bool left = false) {
    // Draws at x 120 on baseline 200 at scale 5, so a 24-cell grid spans up to 120 pixels each
    // way.
    Picture screen(gfx::kSize * gfx::kSize, gfx::kBlank);
    pets::draw_pet(look, mood, frame, walking, left, 120, 200, 5, screen.data());
    return screen;
  }
  static Look custom() {
    Look look;
    // Pet 4 with the custom flag set; the flag, not the pet number, asks for the loaded pet.
    look.pet = 4;
    look.custom_pet = true;
    return look;
  }
};

std::size_t count(const Picture& p, std::uint32_t rgb) {
  std::size_t n = 0;
  // A pixel matches only when it equals the colour after conversion through gfx::from_hex.
  for (const auto px : p) n += px == gfx::from_hex(rgb) ? 1 : 0;
  return n;
}

bool has_sample_colours(const Picture& p) {
  for (const std::uint32_t rgb : kSamplePalette)
    if (rgb != 0xFFFFFF && count(p, rgb) == 0) return false;
  return true;
}

TEST_F(PetFileShown, TheLoadedPetStandsInForTheCustomPetUntilCleared) {
  Look own = custom();
  own.custom_pet = false;
  const Picture pet_zero = draw(Look{});
  // With nothing loaded, the custom pet draws exactly as the default look does.
  EXPECT_EQ(draw(custom()), pet_zero);  // nothing loaded yet

  ASSERT_EQ(screen_load(pet_sample()), kPetLoaded);
  const pets::PetFile& pet = *pet_file();
  EXPECT_EQ(pet.palette_count, std::size(kSamplePalette));
  for (std::size_t i = 0; i < std::size(kSamplePalette); ++i) EXPECT_EQ(pet.palette[i], kSamplePalette[i]) << i;
  const Picture shown = draw(custom());
  EXPECT_TRUE(has_sample_colours(shown));
  EXPECT_FALSE(has_sample_colours(draw(own)));  // the flag, not byte 0, picks the pet file

  // A refused file keeps the loaded one; an empty load drops it.
  EXPECT_EQ(screen_load(file_with([](Fields& s) { s.frame_count = 0; })), kPetBadSizes);
  // A refused file must neither replace nor clear the loaded pet.
  EXPECT_EQ(draw(custom()), shown);
  EXPECT_EQ(screen_load({}), kPetLoaded);
  EXPECT_EQ(draw(custom()), pet_zero);
}

TEST_F(PetFileShown, MoodsStepsAndWalkingPickTheirFrames) {
  // Idle: red; walking: green. Needs-you idles on a third frame.
  ASSERT_EQ(screen_load(file_with([](Fields& s) {
              // A third frame, blank except for value 1 at index 5: a single red cell.
              s.frames.push_back(Bytes(16, 0));
              s.frames[2][5] = 1;
              // Mood slot 2 idles on frame 0, then frame 2, with no walk steps. The draws below
              // reach it through Mood::NeedsYou.
              s.moods[2] = {2, 0, 2, 0, 0, 0, 0, 0, 0, 0};
            })),
            kPetLoaded);
  const std::uint32_t red = 0xD03030, green = 0x30D030;
  // 4 × 4 cells at scale 5, standing bottom-centred: 400 pixels.
  EXPECT_EQ(count(draw(custom()), red), 400u);
  EXPECT_EQ(count(draw(custom(), pets::Mood::Calm, 7, true), green), 400u);
  // The first of the two NeedsYou idle steps is frame 0, so all 16 red cells show: 16 × 25 = 400
  // pixels.
  EXPECT_EQ(count(draw(custom(), pets::Mood::NeedsYou, 0), red), 400u);
  EXPECT_EQ(count(draw(custom(), pets::Mood::NeedsYou, 1), red), 25u);  // one cell of frame 2
  // Without walk steps a pet walks with its idle ones.
  EXPECT_EQ(draw(custom(), pets::Mood::NeedsYou, 1, true), draw(custom(), pets::Mood::NeedsYou, 1));
}

TEST_F(PetFileShown, StandsBottomCentredAndMirrorsLikeTheBuiltInPets) {
  ASSERT_EQ(screen_load(pet_sample()), kPetLoaded);
  const Picture right = draw(custom());
  const Picture left = draw(custom(), pets::Mood::Calm, 0, false, true);
  ASSERT_NE(left, right);
  // Column 120 + dx of the left-facing picture must equal column 119 − dx of the right-facing one.
  // The mirror line therefore falls between columns 119 and 120.
  for (int y = 0; y < gfx::kSize; ++y)
    for (int dx = 0; dx < 120; ++dx)
      ASSERT_EQ(left[y * gfx::kSize + 120 + dx], right[y * gfx::kSize + 119 - dx]) << dx << "," << y;
  // Nothing leaves the 24 × 24 box; the bottom row of the frame sits on the baseline.
  bool on_baseline = false;
  for (int y = 0; y < gfx::kSize; ++y) {
    for (int x = 0; x < gfx::kSize; ++x) {
      if (right[y * gfx::kSize + x] == gfx::kBlank) continue;
      // The box is 24 cells × 5 pixels centred on 120 (columns 60 to 179) and stands 120 pixels
      // above the baseline 200 (rows 80 to 199).
      EXPECT_TRUE(x >= 60 && x < 180 && y >= 80 && y < 200) << x << "," << y;
      on_baseline = on_baseline || y == 199;
    }
  }
  EXPECT_TRUE(on_baseline);
}

TEST_F(PetFileShown, AnchorsOfVersion2CarryTheLooksAccessoriesAndRiseWithTheFrame) {
  Look dressed = custom();
  dressed.head = 3;  // crown
  dressed.neck = 17;  // bow tie
  dressed.face = 15;  // blush: only on skin
  // Version 1 has no anchors: the accessories stay off.
  ASSERT_EQ(screen_load(Fields{}.bytes()), kPetLoaded);
  // A version 1 file has no anchors, so the dressed and plain pictures must be identical.
  EXPECT_EQ(draw(dressed), draw(custom()));

  // A 16 × 16 square standing on the grid's columns 4 to 19 and rows 8 to 23.
  Fields s;
  s.version = 2;
  s.w = s.h = 16;
  // Two frames of value 1, so every pixel is red, palette entry 0.
  s.frames = {Bytes(256, 1), Bytes(256, 1)};
  s.anchors[4] = 8;  // head top
  // Frame 1, the walk frame of the default moods, rises 2 cells.
  s.rise = {0, 2};
  ASSERT_EQ(screen_load(s.bytes()), kPetLoaded);
  const Picture plain = draw(custom());
  const Picture worn = draw(dressed);
  EXPECT_NE(worn, plain);
  EXPECT_EQ(count(worn, 0xF58BA0), 0u);  // no skin, no blush
  // Bit 0 marks palette entry 0, the square's red, as skin, so the blush can now show.
  s.skin = 1;
  ASSERT_EQ(screen_load(s.bytes()), kPetLoaded);
  EXPECT_GT(count(draw(dressed), 0xF58BA0), 0u);
  // Frame 1 (walking) rises 2 cells: the accessories are the same picture 10 pixels higher.
  Look crowned = custom();
  crowned.head = 3;
  const Picture still = draw(crowned);
  const Picture risen = draw(crowned, pets::Mood::Calm, 0, true);
  // The accessories are located by the accessory role colour of the custom pet's built-in art.
  const std::uint16_t accessory = gfx::from_hex(pets::pet_art(kCustomPet).colors[pets::kAccessory]);
  int still_top = -1, risen_top = -1;
  // The scan runs in row order, so the first match gives each picture's top accessory row.
  for (int i = 0; i < gfx::kSize * gfx::kSize && (still_top < 0 || risen_top < 0); ++i) {
    if (still_top < 0 && still[i] == accessory) still_top = i / gfx::kSize;
    if (risen_top < 0 && risen[i] == accessory) risen_top = i / gfx::kSize;
  }
  ASSERT_GE(still_top, 0);
  // A rise of 2 cells at scale 5 is 10 pixels.
  EXPECT_EQ(risen_top, still_top - 10);
}

TEST_F(PetFileShown, TheDeskShowsTheLoadedPetWhenTheLookAsksForIt) {
  const auto put = [](const std::string& text) {
    // Copies text into the screen's input buffer and returns its length for the call that reads
    // it.
    std::memcpy(tovik_screen_input(), text.data(), text.size());
    return static_cast<std::uint32_t>(text.size());
  };
  const auto desk = [&] {
    // Resets, sets colours undimmed, feeds one message at 2,000 ms, then ticks 60,000 ms later,
    // which must answer kDesk.
    reset();
    tovik_screen_tick(0, 0);
    EXPECT_EQ(tovik_screen_config(put(R"({"petMin":1,"sleepMin":0,"brightness":100})")), 0u);  // undimmed colours
    EXPECT_EQ(tovik_screen_feed(put(R"({"v":1,"seq":1})"), 2'000), 0u);
    EXPECT_EQ(tovik_screen_tick(2'000, 0), screens::kMain);
    EXPECT_EQ(tovik_screen_tick(2'000 + 60'000, 0), screens::kDesk);
    return Picture(tovik_screen_fb(), tovik_screen_fb() + gfx::kSize * gfx::kSize);
  };
  const auto with = [&](bool flag, bool loaded) {
    // Redraws the desk with a look whose flag is set or not and, optionally, with the sample
    // loaded.
    desk();
    EXPECT_EQ(tovik_screen_look(put("TOVIK1:AAAAAAAAAA"), flag ? 1 : 0), 0u);
    if (loaded) {
      EXPECT_EQ(screen_load(pet_sample()), kPetLoaded);
    }
    EXPECT_EQ(tovik_screen_tick(2'000 + 60'000, 0), screens::kDesk);
    return Picture(tovik_screen_fb(), tovik_screen_fb() + gfx::kSize * gfx::kSize);
  };
  // The sample's colours show only when both the flag is set and a pet is loaded.
  EXPECT_TRUE(has_sample_colours(with(true, true)));
  EXPECT_FALSE(has_sample_colours(with(false, true)));
  EXPECT_FALSE(has_sample_colours(with(true, false)));
}

}  // namespace
}  // namespace tovik::renderer
