#include "renderer/app.h"

#include <cstring>

#include "renderer/card.h"
#include "renderer/trig.h"
#include "renderer/frames.h"
#include "renderer/gfx.h"
#include "renderer/mesh.h"
#include "renderer/module.h"
#include "renderer/player.h"

namespace tovik::renderer::app {
namespace {

constexpr std::uint32_t kPixels = kScreenWidth * kScreenHeight;
constexpr char kMeshHead[] = R"({"v":1,"tool":"mesh","items":[)";
constexpr char kMeshTail[] = "]}";
constexpr std::uint32_t kMeshHeadLength = sizeof kMeshHead - 1;
constexpr std::uint32_t kMeshTailLength = sizeof kMeshTail - 1;
constexpr std::uint32_t kNoClock = 0xFFFFFFFFu;

struct CardState {
  bool shown = false;
  Card card;
  // The card's own text, so that sending the same card again keeps its effects' clock.
  char text[kCardMax] = {};
  std::uint32_t length = 0;
  bool captured = false;  // background holds pixels taken from the screen
  std::uint32_t fx_start = kNoClock;
  std::uint32_t fx_ms = 0;
};

struct MeshLayer {
  bool shown = false;
  MeshItem item;
  std::int32_t turn_x = 0, turn_y = 0;
  int size = 0;
  std::uint32_t clock_ms = 0;
};

// Large: static storage. The work card is read into apart, so a refused card leaves the shown
// one as it was.
CardState g_card;
Card g_work_card;
MeshLayer g_mesh;
alignas(16) std::uint16_t g_background[kPixels];
// What lay under the card in the last drawing, and a fingerprint of what that drawing left on
// the screen: a page that hands the module's own picture back as a card's background gets the
// picture without the card, not a card drawn over itself.
alignas(16) std::uint16_t g_under[kPixels];
std::uint32_t g_drawn_print = 0;
bool g_drawn = false;
char g_mesh_text[kMeshHeadLength + kMeshMax + kMeshTailLength];

std::uint32_t fingerprint(const std::uint16_t* screen) {
  std::uint32_t hash = 2166136261u;
  for (std::uint32_t i = 0; i < kPixels; ++i) hash = (hash ^ screen[i]) * 16777619u;
  return hash;
}

void draw_under(std::uint16_t* screen) {
  if (player::loaded()) {
    player::draw(screen);
  } else if (g_card.shown && g_card.captured) {
    gfx::copy(screen, g_background);
  } else {
    gfx::fill(screen, gfx::kBlank);
    const std::uint32_t slot = g_card.shown && g_card.card.background_slot != kNoFrameSlot
                                   ? g_card.card.background_slot
                                   : frames::kMostRecent;
    frames::draw(slot, screen);
  }
  if (g_mesh.shown) {
    std::int32_t tx = 0, ty = 0;
    mesh_effect_turns(g_mesh.item, g_mesh.clock_ms, tx, ty);
    draw_mesh(g_mesh.item, g_mesh.turn_x + tx, g_mesh.turn_y + ty, 120, 120, g_mesh.size, screen);
  }
}

void compose(std::uint16_t* screen) {
  draw_under(screen);
  if (g_card.shown) {
    gfx::copy(g_under, screen);
    draw_card(g_card.card, tool_name(), g_card.fx_ms, screen);
  }
  g_drawn_print = fingerprint(screen);
  g_drawn = true;
}

}  // namespace

std::uint32_t set_card(const char* text, std::uint32_t length, bool background, std::uint16_t* screen) {
  const std::uint32_t code = read_card(text, length, g_work_card);
  if (code != kCardOk) return code;
  const bool same = g_card.shown && g_card.length == length && std::memcmp(g_card.text, text, length) == 0;
  if (background) {
    const bool own = g_drawn && fingerprint(screen) == g_drawn_print && g_card.shown;
    gfx::copy(g_background, own ? g_under : screen);
  }
  g_card.card = g_work_card;
  g_card.shown = true;
  g_card.captured = background;
  std::memcpy(g_card.text, text, length);
  g_card.length = length;
  if (!same) {
    g_card.fx_start = kNoClock;
    g_card.fx_ms = 0;
  }
  compose(screen);
  return kCardOk;
}

void clear_card() {
  g_card.shown = false;
  g_card.length = 0;
  g_card.captured = false;
  g_card.fx_start = kNoClock;
  g_card.fx_ms = 0;
}

bool has_card() { return g_card.shown; }

std::uint32_t set_mesh(const char* text, std::uint32_t length, std::uint32_t turn_x, std::uint32_t turn_y,
                       std::uint32_t size, std::uint16_t* screen) {
  // The mesh is read as the only item of a card, with the card's own rules.
  std::memcpy(g_mesh_text, kMeshHead, kMeshHeadLength);
  std::memcpy(g_mesh_text + kMeshHeadLength, text, length);
  std::memcpy(g_mesh_text + kMeshHeadLength + length, kMeshTail, kMeshTailLength);
  const std::uint32_t code = read_card(g_mesh_text, kMeshHeadLength + length + kMeshTailLength, g_work_card);
  if (code != kCardOk) return code;
  if (!g_work_card.has_mesh || g_work_card.item_count != 1) return kCardNotMesh;
  g_mesh.item = g_work_card.mesh;
  g_mesh.turn_x = static_cast<std::int32_t>(turn_x & (kTurn - 1));
  g_mesh.turn_y = static_cast<std::int32_t>(turn_y & (kTurn - 1));
  g_mesh.size = static_cast<int>(size);
  g_mesh.clock_ms = 0;
  g_mesh.shown = true;
  gfx::fill(screen, gfx::kBlank);
  draw_mesh(g_mesh.item, g_mesh.turn_x, g_mesh.turn_y, 120, 120, g_mesh.size, screen);
  g_drawn = false;
  return kCardOk;
}

void clear_mesh() { g_mesh.shown = false; }

std::uint32_t anim_tick(std::uint32_t elapsed_ms, std::uint16_t* screen, bool& drawn) {
  const std::uint32_t step = player::advance(elapsed_ms);
  if (g_mesh.shown) g_mesh.clock_ms += elapsed_ms;
  drawn = step != kNoAnimation || g_mesh.shown;
  if (!drawn) return kNoAnimation;
  compose(screen);
  return step;
}

std::uint32_t fx_tick(std::uint32_t clock_ms, std::uint16_t* screen) {
  if (!g_card.shown) return 0;
  if (g_card.fx_start == kNoClock) g_card.fx_start = clock_ms;
  // The clock may be reset by the page; time never runs backwards for an effect.
  g_card.fx_ms = clock_ms >= g_card.fx_start ? clock_ms - g_card.fx_start : 0;
  compose(screen);
  return card_effects_running(g_card.card, g_card.fx_ms) ? 1 : 0;
}

void draw(std::uint16_t* screen) { compose(screen); }

void mark_drawn(const std::uint16_t* screen) {
  if (g_drawn) g_drawn_print = fingerprint(screen);
}

void reset() {
  clear_card();
  g_mesh = MeshLayer{};
  g_drawn = false;
  g_drawn_print = 0;
}

}  // namespace tovik::renderer::app
