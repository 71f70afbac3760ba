// The exported entry points: each one settles the start-up defaults, checks its length against
// the bound of the buffer it names before reading a byte, then hands the input to the layer
// that reads it.
#include "renderer/module.h"

#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "renderer/app.h"
#include "renderer/display.h"
#include "renderer/frames.h"
#include "renderer/looks.h"
#include "renderer/pet_file.h"
#include "renderer/player.h"
#include "renderer/screens.h"
#include "renderer/settings.h"
#include "renderer/standalone.h"
#include "renderer/status.h"
#include "renderer/zones.h"

namespace tovik::renderer {
namespace {

// The buffers the page writes into and reads from; their addresses never change.
alignas(16) std::uint8_t g_input[kInputSize];
alignas(16) std::uint8_t g_blob[kBlobSize];
alignas(16) std::uint8_t g_pet_file[kPetFileSize];
alignas(16) std::uint16_t g_screen[kScreenWidth * kScreenHeight];
alignas(16) std::uint8_t g_look_text[kLookBufferSize];
// Pet files in, pictures out: a whole screen's worth, so drawing into it is drawing on a screen.
alignas(16) std::uint16_t g_pet_picture[kPetBufferSize / 2];
static_assert(kPetBufferSize >= kPetFileSize && kPetBufferSize == sizeof g_screen);

// UTF-8 of up to kToolChars characters.
constexpr std::uint32_t kToolBytes = kToolChars * 4;

struct State {
  bool initialised = false;
  InitSettings init;
  std::array<char, kToolBytes> tool{};
  std::uint32_t tool_length = 0;
  Settings settings;
  Look look;
  TimeZone zone;
};

State g_state;
// Large: static storage, never a stack temporary.
Status g_status;
// The pet file last loaded through the pet buffer: the screens' custom pet.
pets::PetFileSlot g_screen_pet;

std::string_view input_text(std::uint32_t length) { return {reinterpret_cast<const char*>(g_input), length}; }

void ensure_init() {
  if (!g_state.initialised) tovik_screen_init(0, 0, 0, 15, 60, 0);
}

// The wall clock of the latest tick: the app exports draw without one of their own.
std::uint32_t g_wall_seconds = 0;

// The bezel's frame and the gadget's light (brightness, night, warmth) over a finished picture,
// at a wall clock: the same over the gadget's own screens and over an app's, so the picture does
// not jump from dim to full when an app takes the screen.
void finish_picture(std::uint32_t wall_seconds, bool asleep) {
  if (g_state.settings.frame && !asleep) display::draw_frame(g_screen);
  const LocalTime now = g_state.zone.local(static_cast<std::int64_t>(wall_seconds));
  display::apply(g_screen, display::adjust_for(g_state.settings, now.hour * 60u + now.minute));
}

// An app screen just composed: finished, then known as the app layer's own picture, so that one
// handed back as a card's background is not finished twice.
void finish_app_picture(std::uint32_t wall_seconds) {
  finish_picture(wall_seconds, false);
  app::mark_drawn(g_screen);
}

}  // namespace

bool initialised() { return g_state.initialised; }
const InitSettings& init_settings() { return g_state.init; }
std::string_view tool_name() { return {g_state.tool.data(), g_state.tool_length}; }
bool has_card() { return app::has_card(); }
const Settings& settings() { return g_state.settings; }
const Look& look() { return g_state.look; }
const TimeZone& zone() { return g_state.zone; }
const Status& status() { return g_status; }
const pets::PetFile* pet_file() { return g_screen_pet.get(); }

void reset() {
  g_state = State{};
  app::reset();
  screens::reset();
  player::reset();
  frames::clear_all();
  standalone::reset();
  g_screen_pet.clear();
  g_status.~Status();
  new (&g_status) Status();
  std::memset(g_input, 0, sizeof g_input);
  std::memset(g_blob, 0, sizeof g_blob);
  std::memset(g_pet_file, 0, sizeof g_pet_file);
  std::memset(g_screen, 0, sizeof g_screen);
  std::memset(g_look_text, 0, sizeof g_look_text);
  std::memset(g_pet_picture, 0, sizeof g_pet_picture);
}

}  // namespace tovik::renderer

using namespace tovik::renderer;

extern "C" {

std::uint8_t* tovik_screen_input() {
  ensure_init();
  return g_input;
}

std::uint8_t* tovik_screen_frame_buffer() {
  ensure_init();
  return g_blob;
}

std::uint8_t* tovik_screen_pet_buffer() {
  ensure_init();
  return g_pet_file;
}

std::uint16_t* tovik_screen_fb() {
  ensure_init();
  return g_screen;
}

void tovik_screen_init(std::uint32_t language, std::uint32_t pet, std::uint32_t mascot, std::uint32_t pet_min,
                       std::uint32_t sleep_min, std::uint32_t mode) {
  g_state.initialised = true;
  // An index the module does not know reads as the first entry, as the page's own lists do.
  g_state.init = InitSettings{
      .language = language < kLanguages ? language : 0,
      .pet = pet,
      .mascot = mascot,
      .pet_min = pet_min,
      .sleep_min = sleep_min,
      .mode = mode < kModes ? mode : 0,
  };
  apply_init(g_state.settings, language, pet, mascot, pet_min, sleep_min, mode);
  look_from_settings(g_state.look, g_state.settings, kLookPet | kLookMascot);
}

std::uint32_t tovik_screen_config(std::uint32_t length) {
  ensure_init();
  if (length >= kInputSize) return kRefused;
  std::uint8_t look_keys = 0;
  const SettingText zone_before = g_state.settings.tz;
  const ConfigResult result =
      apply_config(g_state.settings, reinterpret_cast<const char*>(g_input), length, &look_keys);
  if (result != ConfigResult::Applied) return static_cast<std::uint32_t>(result);
  look_from_settings(g_state.look, g_state.settings, look_keys);
  // A changed "tz" moves the display zone, as tovik_screen_tz does; whichever came last holds.
  const std::string_view zone = g_state.settings.tz.view();
  if (!zone.empty() && zone != zone_before.view()) g_state.zone.set(zone);
  return static_cast<std::uint32_t>(result);
}

std::uint32_t tovik_screen_look(std::uint32_t length, std::uint32_t custom_pet) {
  ensure_init();
  if (length >= kInputSize) return kRefused;
  return read_look(input_text(length), custom_pet != 0, g_state.look) ? kOk : kRefused;
}

void tovik_screen_tz(std::uint32_t length) {
  ensure_init();
  // Longer texts are neither zone names nor rules: the previous zone stays.
  if (length > kZoneTextMax) return;
  g_state.zone.set(input_text(length));
}

std::uint32_t tovik_screen_feed(std::uint32_t length, std::uint32_t clock_ms) {
  ensure_init();
  if (length >= kInputSize) return kRefused;
  return static_cast<std::uint32_t>(feed_status(g_status, reinterpret_cast<const char*>(g_input), length, clock_ms));
}

std::uint32_t tovik_screen_pet_load(std::uint32_t length) {
  ensure_init();
  // A refused file keeps the one before (the page turns the custom pet off anyway).
  return g_screen_pet.load(g_pet_file, length);
}

void tovik_screen_tool(std::uint32_t length) {
  ensure_init();
  g_state.tool_length = 0;
  if (length >= kInputSize) return;
  // Cut before the character after the last kept one, counting UTF-8 lead bytes; the byte cap
  // only bites on malformed text.
  std::uint32_t chars = 0;
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < length && kept < kToolBytes; ++i) {
    const bool lead = (g_input[i] & 0xC0) != 0x80;
    if (lead && ++chars > kToolChars) break;
    g_state.tool[kept++] = static_cast<char>(g_input[i]);
  }
  g_state.tool_length = kept;
}

std::uint32_t tovik_screen_card(std::uint32_t length, std::uint32_t background) {
  ensure_init();
  if (length == 0 || length > kCardMax) {
    app::clear_card();
    return length == 0 ? kOk : kRefused;
  }
  const std::uint32_t code = app::set_card(reinterpret_cast<const char*>(g_input), length, background != 0, g_screen);
  if (code == kOk) finish_app_picture(g_wall_seconds);
  return code;
}

std::uint32_t tovik_screen_frame(std::uint32_t slot, std::uint32_t length) {
  ensure_init();
  if (slot >= kFrameSlots) return kBlobBadLength;
  if (length > kFrameMax) return kBlobBadLength;
  return frames::store(slot, g_blob, length);
}

std::uint32_t tovik_screen_tiles(std::uint32_t length) {
  ensure_init();
  if (length > kTilesMax) return kBlobBadLength;
  return player::load_tiles(g_blob, length);
}

std::uint32_t tovik_screen_anim(std::uint32_t length, std::uint32_t loop, std::uint32_t fps) {
  ensure_init();
  app::clear_mesh();  // an animation load ends the mesh layer
  if (length > kAnimMax) return kBlobBadLength;
  return player::load_anim(g_blob, length, loop != 0, fps);
}

std::uint32_t tovik_screen_anim_tick(std::uint32_t elapsed_ms) {
  ensure_init();
  bool drawn = false;
  const std::uint32_t step = app::anim_tick(elapsed_ms, g_screen, drawn);
  if (drawn) finish_app_picture(g_wall_seconds);
  return step;
}

std::uint32_t tovik_screen_mode7(std::uint32_t length) {
  ensure_init();
  if (length >= kInputSize) return kRefused;
  return player::set_mode7(reinterpret_cast<const char*>(g_input), length);
}

std::uint32_t tovik_screen_mesh(std::uint32_t length, std::uint32_t turn_x, std::uint32_t turn_y,
                                std::uint32_t size) {
  ensure_init();
  if (length == 0) {
    app::clear_mesh();
    return kOk;
  }
  if (length > kMeshMax || size < kMeshSizeMin || size > kMeshSizeMax) return kRefused;
  return app::set_mesh(reinterpret_cast<const char*>(g_input), length, turn_x, turn_y, size, g_screen);
}

std::uint32_t tovik_screen_fx_tick(std::uint32_t clock_ms) {
  ensure_init();
  if (!app::has_card()) return 0;
  const std::uint32_t moving = app::fx_tick(clock_ms, g_screen);
  finish_app_picture(g_wall_seconds);
  return moving;
}

std::uint32_t tovik_screen_app(std::uint32_t wall_seconds) {
  ensure_init();
  app::draw(g_screen);
  finish_app_picture(wall_seconds);
  return 0;
}

std::uint32_t tovik_screen_tick(std::uint32_t clock_ms, std::uint32_t wall_seconds) {
  ensure_init();
  g_wall_seconds = wall_seconds;
  const std::uint32_t shown = screens::tick(clock_ms, wall_seconds, g_screen);
  finish_picture(wall_seconds, shown == kScreenAsleep);
  return shown;
}

std::uint32_t tovik_screen_mood() {
  ensure_init();
  return static_cast<std::uint32_t>(screens::mood(screens::state()));
}

std::uint8_t* tovik_look_buffer() {
  ensure_init();
  return g_look_text;
}

std::uint8_t* tovik_pet_buffer() {
  ensure_init();
  return reinterpret_cast<std::uint8_t*>(g_pet_picture);
}

std::uint32_t tovik_look_mood(std::uint32_t mood, std::uint32_t step, std::uint32_t flags) {
  ensure_init();
  return standalone::set_pose(mood, step, flags);
}

std::uint32_t tovik_look_render(std::uint32_t length, std::uint32_t custom_pet, std::uint32_t scale) {
  ensure_init();
  if (length >= kLookBufferSize) return kPictureRefused;
  Look look;
  if (!read_look({reinterpret_cast<const char*>(g_look_text), length}, custom_pet != 0, look)) return kPictureRefused;
  if (scale == 0 || scale > kPictureScaleMax) return kPictureBadScale;
  standalone::draw_look(look, scale, g_pet_picture);
  return kPictureDrawn;
}

std::uint32_t tovik_pet_load(std::uint32_t length) {
  ensure_init();
  return standalone::load_pet(reinterpret_cast<const std::uint8_t*>(g_pet_picture), length);
}

std::uint32_t tovik_pet_render(std::uint32_t scale) {
  ensure_init();
  if (scale == 0 || scale > kPictureScaleMax) return kPictureBadScale;
  if (standalone::pet() == nullptr) return kPictureNoPet;
  Look look;
  look.custom_pet = true;
  standalone::draw_look(look, scale, g_pet_picture);
  return kPictureDrawn;
}

std::uint32_t tovik_pet_colors() {
  ensure_init();
  return standalone::pet_colors(reinterpret_cast<std::uint8_t*>(g_pet_picture));
}

std::uint32_t tovik_screen_strip_geom(std::uint32_t count, std::uint32_t width) {
  ensure_init();
  return standalone::strip_geom(count, width);
}

std::uint32_t tovik_screen_strip_cell(std::uint32_t index, std::uint32_t cell_width) {
  ensure_init();
  if (cell_width < kStripCellMin || cell_width > kScreenWidth) return kPictureRefused;
  return standalone::strip_cell(index, cell_width, g_pet_picture);
}

}  // extern "C"
