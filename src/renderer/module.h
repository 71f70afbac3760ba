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
inline constexpr std::uint32_t kPetFileSize = 8192;
inline constexpr std::uint32_t kScreenBytes = kScreenWidth * kScreenHeight * 2;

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


// Pet file bounds and codes.
inline constexpr std::uint32_t kPetFileMin = 81;
enum PetResult : std::uint32_t { kPetBadSize = 1, kPetBadMagic = 2, kPetBadVersion = 3, kPetBadDrawing = 4 };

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

}  // extern "C"
