// App cards: the module's own reader of the card JSON (the written form the catalogue check
// produces, and the page's card record) and their drawing over a background, with the eight
// widget effects.
#pragma once

#include <cstdint>
#include <string_view>

#include "renderer/mesh.h"

namespace tovik::renderer {

// tovik_screen_card's answers besides 0 (accepted) and 1 (longer than 1,024 bytes).
enum CardCode : std::uint32_t {
  kCardOk = 0,
  kCardTooLong = 1,
  kCardNotJson = 2,      // not JSON, or not an object
  kCardBadVersion = 3,   // "v" is not 1
  kCardBadItems = 4,     // "items" missing, empty, more than four, or too many meshes/live widgets
  kCardBadTitle = 5,
  kCardBadItem = 6,      // an item breaks its kind's rules
  kCardBadBackground = 7,
  kCardNoMemory = 8,
  // tovik_screen_mesh: a readable card whose item is not a mesh.
  kCardNotMesh = 15,
};

inline constexpr std::uint32_t kNoFrameSlot = 0xFFu;

// Texts are kept cut to these many characters.
inline constexpr std::uint32_t kTitleChars = 24;
inline constexpr std::uint32_t kLabelChars = 16;
inline constexpr std::uint32_t kBigChars = 10;
inline constexpr std::uint32_t kTextChars = 40;
inline constexpr std::uint32_t kSparkMax = 24;
inline constexpr std::uint32_t kCardItemsMax = 4;

// Fixed point of gauge and spark values: 1.0 is 10,000.
inline constexpr std::int64_t kValueOne = 10000;
// Orbit speed when none is given, in degrees per second × 1,000: one turn per 4 s.
inline constexpr std::uint32_t kOrbitSpeedMilli = 90000;

// UTF-8 of at most Chars characters.
template <std::uint32_t Chars>
struct CardText {
  char bytes[Chars * 4] = {};
  std::uint8_t length = 0;
  std::string_view view() const { return {bytes, length}; }
};

enum class LeafKind : std::uint8_t { Big, Ring, Bar, Text, Spark };
enum class CardFx : std::uint8_t { None, Sweep, Count, Slide, Orbit, Ticker, Pulse, Blink, Rain };
enum class ItemKind : std::uint8_t { Leaf, Row, Mesh };

struct CardLeaf {
  LeafKind kind = LeafKind::Text;
  CardFx fx = CardFx::None;
  bool live = false;
  bool has_color = false;
  std::uint16_t color = 0;                       // RGB565 of the named colour
  std::uint32_t value = 0;                       // ring, bar: 0 to kValueOne
  std::uint32_t speed_milli = kOrbitSpeedMilli;  // orbit
  CardText<kTextChars> text;                     // big and text values
  CardText<kLabelChars> label;
  std::int64_t values[kSparkMax] = {};  // spark, in kValueOne units (saturated at ±10^14)
  std::uint8_t value_count = 0;
};

struct CardItem {
  ItemKind kind = ItemKind::Leaf;
  std::uint8_t leaf_count = 0;  // Leaf: 1; Row: 1 or 2; Mesh: 0 (the card's mesh)
  CardLeaf leaves[2];
};

// A read card: what drawing needs, in fixed storage.
struct Card {
  std::uint8_t item_count = 0;
  std::uint8_t background_slot = kNoFrameSlot;  // "bg": "frame:N" or N
  bool has_mesh = false;
  MeshItem mesh;
  CardText<kTitleChars> title;
  CardItem items[kCardItemsMax];
};

// Reads a card; on any fault out is left unchanged.
std::uint32_t read_card(const char* text, std::uint32_t length, Card& out);

// Draws the card over what screen holds (a header band over the picture, then the items), as it
// shows fx_ms milliseconds after it appeared; tool is the app's tool text (at most 20
// characters).
void draw_card(const Card& card, std::string_view tool, std::uint32_t fx_ms, std::uint16_t* screen);

// Whether an effect still moves at fx_ms (the looping ones always do).
bool card_effects_running(const Card& card, std::uint32_t fx_ms);

// The text a counting big value shows fx_ms after the card appeared: its number rolls up from 0
// with its own prefix, suffix and separators; a value with no single number shows at once.
// Answers the length written to out (at most capacity bytes).
std::uint32_t count_text(std::string_view value, std::uint32_t fx_ms, char* out, std::uint32_t capacity);

// Ease-out over the effects' 600 ms, 0 to 65,536.
std::uint32_t ease_out(std::uint32_t fx_ms);

}  // namespace tovik::renderer
