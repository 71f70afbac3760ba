// The screen renderer module's exported interface: the functions the page calls through
// WebAssembly (the same functions link natively for the tests, the benchmarks and the fuzzers).
// Data crosses only through the fixed buffers below, whose addresses the buffer exports answer;
// every other argument and result is an unsigned 32-bit number. Lengths are bytes the caller
// wrote into the named buffer, and every export checks a length against its bound before it
// reads a byte.
//
// Single-threaded: the page calls the module from one thread, and so must native callers.
#pragma once

#include <cstdint>
#include <string_view>

#include "renderer/pet_file.h"

#if defined(__wasm__)
#define TOVIK_SCREEN_EXPORT(name) __attribute__((export_name(#name)))
#else
#define TOVIK_SCREEN_EXPORT(name)
#endif

namespace tovik::renderer {

inline constexpr std::uint32_t kScreenWidth = 240;
inline constexpr std::uint32_t kScreenHeight = 240;

// Buffer sizes. Texts in the input buffer must be shorter than it.
inline constexpr std::uint32_t kInputSize = 6144;
inline constexpr std::uint32_t kBlobSize = 60144;
inline constexpr std::uint32_t kPetFileSize = kPetFileMax;
inline constexpr std::uint32_t kScreenBytes = kScreenWidth * kScreenHeight * 2;
// The stand-alone renderers' buffers (the page does not use them): a look text, shorter than
// its buffer; and the pet buffer, which takes a pet file (at most kPetFileSize bytes) and gives
// back pictures (RGB565, row-major, each row as wide as the picture: at most 240 × 240) and
// colours.
inline constexpr std::uint32_t kLookBufferSize = 64;
inline constexpr std::uint32_t kPetBufferSize = kScreenBytes;

// Bounds of the inputs.
inline constexpr std::uint32_t kFrameSlots = 48;
inline constexpr std::uint32_t kFrameMin = 16, kFrameMax = 60140;
inline constexpr std::uint32_t kTilesMin = 62, kTilesMax = 8460;
inline constexpr std::uint32_t kAnimMin = 1816, kAnimMax = 37260;
inline constexpr std::uint32_t kCardMax = 1024;
inline constexpr std::uint32_t kMeshMax = 992;
inline constexpr std::uint32_t kMeshSizeMin = 8, kMeshSizeMax = 240;
inline constexpr std::uint32_t kZoneTextMax = 47;
inline constexpr std::uint32_t kToolChars = 20;

inline constexpr std::uint32_t kLanguages = 7;  // en, pt-BR, pt-PT, es, fr, it, de
inline constexpr std::uint32_t kModes = 4;      // overview, limits, sessions, app

// What the page hears from tovik_screen_tick: a screen index, or these two.
inline constexpr std::uint32_t kScreenAsleep = 255;
inline constexpr std::uint32_t kScreenUnnamed = 33;
// tovik_screen_anim_tick with no animation loaded.
inline constexpr std::uint32_t kNoAnimation = 255;

// Result codes shared by several exports.
enum Result : std::uint32_t {
  kOk = 0,
  // config, look, feed, mode7, card: the input is beyond its bound (or refused outright).
  kRefused = 1,
  // config: a key with a wrong type or value; feed: unreadable; mode7: no animation loaded.
  kRefusedValue = 2,
  // feed: no positive "v".
  kNoVersion = 3,
};

// The blob loaders' codes (frame, tiles, anim): the ones this layer answers by itself.
enum BlobResult : std::uint32_t {
  kBlobOk = 0,
  kBlobTruncatedOrNoMemory = 1,  // tiles: no memory
  kBlobBadLength = 2,            // frame: also a bad slot or no memory
  kBlobBadMagic = 3,
  kAnimNoTiles = 9,
};

// The pet file loaders (tovik_screen_pet_load, tovik_pet_load) answer a PetResult (pet_file.h).

// The stand-alone pictures. A pet or a look is a square of 24 × scale pixels a side on the blank
// colour 0x0841; a strip cell is as wide as tovik_screen_strip_geom says and kStripCellHeight
// high.
inline constexpr std::uint32_t kPictureScaleMax = 10;
inline constexpr std::uint32_t kPoseMoods = 6;  // the moods tovik_screen_mood answers
enum PoseFlags : std::uint32_t { kPoseWalking = 1, kPoseFacingLeft = 2 };
inline constexpr std::uint32_t kStripCellsMax = 8;
inline constexpr std::uint32_t kStripCellMin = 24;
inline constexpr std::uint32_t kStripCellHeight = 20;
inline constexpr std::uint32_t kStripGap = 2;
enum PictureResult : std::uint32_t {
  kPictureDrawn = 0,
  kPictureRefused = 1,   // not a look, a pose out of range, or a strip cell width out of range
  kPictureBadScale = 2,  // a pet or look scale outside 1 to kPictureScaleMax
  kPictureNoPet = 3,     // tovik_pet_render with no pet file loaded
  kStripNoSession = 2,   // tovik_screen_strip_cell past the last session: the cell is drawn empty
};

// The arguments of tovik_screen_init, as last applied.
struct InitSettings {
  std::uint32_t language = 0;
  std::uint32_t pet = 0;
  std::uint32_t mascot = 0;
  std::uint32_t pet_min = 15;
  std::uint32_t sleep_min = 60;
  std::uint32_t mode = 0;
};

struct Settings;
struct Look;
class TimeZone;
struct Status;

// Read access for the module's other layers and the native tools.
bool initialised();
const InitSettings& init_settings();
std::string_view tool_name();
bool has_card();
const Settings& settings();
const Look& look();
const TimeZone& zone();
const Status& status();
// The pet file the screens show for the custom pet, or nullptr when none is loaded.
const pets::PetFile* pet_file();
// Back to the state right after instantiation (the native scenario replays start from it).
void reset();

}  // namespace tovik::renderer

extern "C" {

// Buffers.
TOVIK_SCREEN_EXPORT(tovik_screen_input) std::uint8_t* tovik_screen_input();
TOVIK_SCREEN_EXPORT(tovik_screen_frame_buffer) std::uint8_t* tovik_screen_frame_buffer();
TOVIK_SCREEN_EXPORT(tovik_screen_pet_buffer) std::uint8_t* tovik_screen_pet_buffer();
TOVIK_SCREEN_EXPORT(tovik_screen_fb) std::uint16_t* tovik_screen_fb();

// Set-up and inputs.
TOVIK_SCREEN_EXPORT(tovik_screen_init)
void tovik_screen_init(std::uint32_t language, std::uint32_t pet, std::uint32_t mascot, std::uint32_t pet_min,
                       std::uint32_t sleep_min, std::uint32_t mode);
TOVIK_SCREEN_EXPORT(tovik_screen_config) std::uint32_t tovik_screen_config(std::uint32_t length);
TOVIK_SCREEN_EXPORT(tovik_screen_look) std::uint32_t tovik_screen_look(std::uint32_t length, std::uint32_t custom_pet);
TOVIK_SCREEN_EXPORT(tovik_screen_tz) void tovik_screen_tz(std::uint32_t length);
TOVIK_SCREEN_EXPORT(tovik_screen_feed) std::uint32_t tovik_screen_feed(std::uint32_t length, std::uint32_t clock_ms);
TOVIK_SCREEN_EXPORT(tovik_screen_pet_load) std::uint32_t tovik_screen_pet_load(std::uint32_t length);
TOVIK_SCREEN_EXPORT(tovik_screen_tool) void tovik_screen_tool(std::uint32_t length);

// The app layer.
TOVIK_SCREEN_EXPORT(tovik_screen_card) std::uint32_t tovik_screen_card(std::uint32_t length, std::uint32_t background);
TOVIK_SCREEN_EXPORT(tovik_screen_frame) std::uint32_t tovik_screen_frame(std::uint32_t slot, std::uint32_t length);
TOVIK_SCREEN_EXPORT(tovik_screen_tiles) std::uint32_t tovik_screen_tiles(std::uint32_t length);
TOVIK_SCREEN_EXPORT(tovik_screen_anim)
std::uint32_t tovik_screen_anim(std::uint32_t length, std::uint32_t loop, std::uint32_t fps);
TOVIK_SCREEN_EXPORT(tovik_screen_anim_tick) std::uint32_t tovik_screen_anim_tick(std::uint32_t elapsed_ms);
TOVIK_SCREEN_EXPORT(tovik_screen_mode7) std::uint32_t tovik_screen_mode7(std::uint32_t length);
TOVIK_SCREEN_EXPORT(tovik_screen_mesh)
std::uint32_t tovik_screen_mesh(std::uint32_t length, std::uint32_t turn_x, std::uint32_t turn_y, std::uint32_t size);
TOVIK_SCREEN_EXPORT(tovik_screen_fx_tick) std::uint32_t tovik_screen_fx_tick(std::uint32_t clock_ms);
TOVIK_SCREEN_EXPORT(tovik_screen_app) std::uint32_t tovik_screen_app(std::uint32_t wall_seconds);

// The gadget's own screens.
TOVIK_SCREEN_EXPORT(tovik_screen_tick) std::uint32_t tovik_screen_tick(std::uint32_t clock_ms, std::uint32_t wall_seconds);
TOVIK_SCREEN_EXPORT(tovik_screen_mood) std::uint32_t tovik_screen_mood();

// The stand-alone renderers: pictures drawn into the pet buffer, never the screen, from state of
// their own (a pose and a pet file), so they leave the gadget's screens as they are. The page
// does not call them.
TOVIK_SCREEN_EXPORT(tovik_look_buffer) std::uint8_t* tovik_look_buffer();
TOVIK_SCREEN_EXPORT(tovik_pet_buffer) std::uint8_t* tovik_pet_buffer();
// The pose of the next pictures: mood 0 to 5 (as tovik_screen_mood answers), step (any number,
// wrapping as the screens' steps do), flags (PoseFlags). 0 set; 1 refused, the pose stays.
// Until set: calm, step 0, standing, facing right.
TOVIK_SCREEN_EXPORT(tovik_look_mood)
std::uint32_t tovik_look_mood(std::uint32_t mood, std::uint32_t step, std::uint32_t flags);
// The look text (length bytes in the look buffer) drawn as its pet in the pose at scale 1 to 10:
// a 24·scale square picture in the pet buffer. With custom_pet set, the pet file tovik_pet_load
// holds stands in for the custom pet (without one it looks like pet 0, as on the screens).
// 0 drawn; 1 not a look (length kLookBufferSize or more, or refused as tovik_screen_look
// refuses); 2 bad scale. Nothing is drawn unless 0.
TOVIK_SCREEN_EXPORT(tovik_look_render)
std::uint32_t tovik_look_render(std::uint32_t length, std::uint32_t custom_pet, std::uint32_t scale);
// A pet file (length bytes in the pet buffer; 0 clears) checked as tovik_screen_pet_load checks
// it, with the same answers, and copied: the buffer is free again for pictures, and the
// screens' own pet file stays as it was.
TOVIK_SCREEN_EXPORT(tovik_pet_load) std::uint32_t tovik_pet_load(std::uint32_t length);
// The loaded pet file alone (no accessories) in the pose, as tovik_look_render draws a look.
// 0 drawn; 2 bad scale; 3 no pet file loaded.
TOVIK_SCREEN_EXPORT(tovik_pet_render) std::uint32_t tovik_pet_render(std::uint32_t scale);
// The loaded pet file's palette written into the pet buffer, red, green and blue bytes per
// entry; answers the entry count, 0 (nothing written) when no pet file is loaded.
TOVIK_SCREEN_EXPORT(tovik_pet_colors) std::uint32_t tovik_pet_colors();

// The live widget: a strip of cells side by side, one per session of the last snapshot fed.
// For count cells (1 to kStripCellsMax) across width pixels (at most 240), kStripGap apart:
// answers the cell width | kStripCellHeight << 16, the cell width being
// (width - kStripGap × (count - 1)) ÷ count rounded down; cell i starts at i × (cell width +
// kStripGap). 0 when count or width is out of range or a cell would be narrower than
// kStripCellMin.
TOVIK_SCREEN_EXPORT(tovik_screen_strip_geom)
std::uint32_t tovik_screen_strip_geom(std::uint32_t count, std::uint32_t width);
// Session index's cell, cell_width × kStripCellHeight into the pet buffer: its state's mark, then
// its name (its id when unnamed; its number when "discreet" is on) fitted to the rest.
// 0 drawn; 1 bad cell width (nothing drawn); 2 no such session (an empty cell drawn).
TOVIK_SCREEN_EXPORT(tovik_screen_strip_cell)
std::uint32_t tovik_screen_strip_cell(std::uint32_t index, std::uint32_t cell_width);

}  // extern "C"
