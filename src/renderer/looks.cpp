/*
 * Turns a look text into a Look, and copies chosen pet settings into a Look. read_look checks the
 * prefix, unpacks the URL-safe base64 body six bits at a time into at most 28 bytes, then reads
 * seven header bytes and one three-byte colour for each bit set in the colour mask. Any fault
 * returns before out is written. look_from_settings overwrites only the fields whose key flags are
 * set.
 */
#include "renderer/looks.h"

#include "renderer/settings.h"

namespace tovik::renderer {
namespace {

constexpr std::string_view kLookPrefix = "TOVIK1:";

// Value 0 to 63 of one character of the URL-safe base64 alphabet, -1 for any other character.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

bool read_look(std::string_view text, bool custom_pet, Look& out) {
  if (text.substr(0, kLookPrefix.size()) != kLookPrefix) return false;
  const std::string_view body = text.substr(kLookPrefix.size());
  // 10 characters carry 60 bits, the seven header bytes; 38 carry 228 bits, 28 bytes, which fills
  // bytes exactly. A length of 4k+1 leaves six bits over, never a whole byte.
  if (body.size() < 10 || body.size() > 38 || body.size() % 4 == 1) return false;

  std::uint8_t bytes[28] = {};
  std::uint32_t count = 0;
  std::uint32_t bits = 0;
  std::uint32_t pending = 0;
  for (const char c : body) {
    const int v = sextet(c);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      bytes[count++] = static_cast<std::uint8_t>(bits >> pending);
      bits &= (1u << pending) - 1;
    }
  }
  if (bits != 0) return false;  // leftover bits must be zero

  Look look;
  look.pet = bytes[0];
  look.style = bytes[1];
  look.eyes = bytes[2];
  look.head = bytes[3];
  look.face = bytes[4];
  look.neck = bytes[5];
  look.color_mask = bytes[6];
  if (look.pet > 20 || look.pet == 13 || look.style > 3 || look.eyes > 2 || look.head > 10 ||
      (look.face != 0 && !face_accessory_valid(look.face)) ||
      (look.neck != 0 && !neck_accessory_valid(look.neck)) || (look.color_mask & 0x80) != 0) {
    return false;
  }
  // Colours follow in bit order, three bytes each, and nothing may trail: mask 0x05 needs exactly
  // 13 bytes.
  std::uint32_t at = 7;
  for (std::uint32_t i = 0; i < 7; ++i) {
    if ((look.color_mask & (1u << i)) == 0) continue;
    if (at + 3 > count) return false;
    look.colors[i] = (std::uint32_t{bytes[at]} << 16) | (std::uint32_t{bytes[at + 1]} << 8) |
                     bytes[at + 2];
    at += 3;
  }
  if (at != count) return false;
  look.custom_pet = custom_pet;
  out = look;
  return true;
}

void look_from_settings(Look& look, const Settings& s, std::uint8_t keys) {
  if (keys & kLookPet) {
    // A custom pet leaves pet at its last value; shown_pet answers kCustomPet instead.
    look.custom_pet = s.pet == kCustomPet;
    if (!look.custom_pet) look.pet = static_cast<std::uint8_t>(s.pet);
  }
  if (keys & kLookMascot) look.style = static_cast<std::uint8_t>(s.mascot);
  if (keys & kLookEyes) look.eyes = static_cast<std::uint8_t>(s.pet_eyes);
  if (keys & kLookHead) look.head = static_cast<std::uint8_t>(s.acc_head);
  if (keys & kLookFace) look.face = static_cast<std::uint8_t>(s.acc_face);
  if (keys & kLookNeck) look.neck = static_cast<std::uint8_t>(s.acc_neck);
  if (keys & kLookColors) {
    look.color_mask = 0;
    for (std::uint32_t i = 0; i < kPetColorCount; ++i) {
      const bool given = (s.pet_colors[i] & kPetColorSet) != 0;
      look.colors[i] = given ? s.pet_colors[i] & 0xFFFFFF : 0;
      if (given) look.color_mask = static_cast<std::uint8_t>(look.color_mask | 1u << i);
    }
  }
}

}  // namespace tovik::renderer
