// Replays the renderer scenarios on the native build of the screen module and writes what the
// browser replays must match byte for byte: each checkpoint's screen as <out>/<scenario>/<name>.rgb565
// (115,200 bytes, the module's own little-endian RGB565), a PNG beside it for a person to look
// at, and answers.json, the answer of every call in order (null for calls without one).
//
//   screen_replay [--pictures] <scenarios folder> <blob folder> <out folder>
//
// A scenario is {"about": text, "calls": [call, ...]}; a call is [name, arguments...], optionally
// ending in {"expect": n}. Blob arguments are "blob:<name>" (read from <blob folder>/<name>.bin)
// or null. Each call goes through the same size checks as the page's ScreenRenderer, so both
// replays hand the module the same inputs. Every scenario runs in a fresh child process: the
// module starts from its state right after instantiation, as a fresh instance does in the page.
// Exit status 0 when every expectation held; the screens are written all the same. With
// --pictures a call answering other than expected is only reported: the pictures are what the
// browser replays compare with, and they must be there also while a layer still refuses.
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "renderer/module.h"

namespace {

namespace fs = std::filesystem;
using tovik::Json;
namespace r = tovik::renderer;

// The page wrapper's own bounds (ui/src/screen/renderer.js).
constexpr std::uint32_t kFrameBlobMax = 60140;
// Each bound is checked before a blob is copied into the module's frame buffer, and a longer blob
// answers 2 without calling the module. Frame, tiles and anim blobs all share that one buffer.
constexpr std::uint32_t kTilesBlobMax = 8460;
constexpr std::uint32_t kAnimBlobMax = 37260;
// Card and mesh texts are compared with >, so a text of exactly 1024 bytes is still passed on,
// while 1025 bytes answers 1 without calling the module.
constexpr std::uint32_t kWrapperCardMax = 1024;

struct Failure {
  std::string text;
};

// Reads the whole file in binary mode. Only a file that cannot be opened gives nullopt; an empty
// file gives an empty string.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates any earlier file. The stream's state after the write catches a failed open as well as
// a short write.
bool write_file(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// Big-endian, as PNG needs for lengths, sizes and CRCs: 240 is appended as 00 00 00 F0.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length field counts only the data, while the CRC covers the four type bytes plus the data;
// start marks where the type begins, just after the length.
void put_chunk(std::string& png, const char* type, const std::string& data) {
  put_u32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.append(type, 4);
  png += data;
  const auto* typed = reinterpret_cast<const Bytef*>(png.data() + start);
  put_u32(png, static_cast<std::uint32_t>(crc32(0, typed, static_cast<uInt>(png.size() - start))));
}

// An 8-bit RGB PNG of the screen, each channel widened by repeating its top bits as the page does.
std::optional<std::string> png_of(const std::uint16_t* screen) {
  // Each row is one filter byte followed by three bytes per pixel.
  std::string rows;
  rows.reserve(r::kScreenHeight * (1 + r::kScreenWidth * 3));
  for (std::uint32_t y = 0; y < r::kScreenHeight; ++y) {
    rows.push_back('\0');  // no filter
    for (std::uint32_t x = 0; x < r::kScreenWidth; ++x) {
      const std::uint32_t c = screen[y * r::kScreenWidth + x];
      // Worked case: red 16 becomes 16*8 + 16/4 = 132, and red 31 becomes 248 + 7 = 255. Green
      // uses 6 bits, so 63 becomes 252 + 3 = 255, and the brightest value fills the byte in each
      // channel.
      const std::uint32_t red = c >> 11, green = (c >> 5) & 63, blue = c & 31;
      rows.push_back(static_cast<char>(red * 8 + red / 4));
      rows.push_back(static_cast<char>(green * 4 + green / 16));
      rows.push_back(static_cast<char>(blue * 8 + blue / 4));
    }
  }
  // compressBound gives a size that compress2 cannot outgrow. packed_size then holds the real
  // length, and the resize trims the string to it.
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return std::nullopt;
  }
  packed.resize(packed_size);
  std::string header;
  put_u32(header, r::kScreenWidth);
  put_u32(header, r::kScreenHeight);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

// Scenario, blob and checkpoint names all pass through this test. It admits only lowercase
// letters, digits and '-', up to 64 characters, so no name can hold a '/' or '.' and point outside
// its folder.
bool valid_name(const std::string& name) {
  return !name.empty() && name.size() <= 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Replays one scenario's calls against the module and keeps the outcome. answers_ gets one entry
// per call that could be made, mismatches_ lists broken expectations, and error_ holds the first
// failure that stopped the run. index_ and name_ label every message.
class Replay {
 public:
  Replay(std::string scenario, fs::path blobs, fs::path out)
      : scenario_(std::move(scenario)), blobs_(std::move(blobs)), out_(std::move(out)) {}

  // Runs every call; false after a call that could not be made at all (a malformed scenario or
  // a missing blob). Expectations that did not hold are collected, not fatal.
  bool run(const Json& calls) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // Set before the call is checked, so a failure message names the call's position.
      index_ = i;
      const Json& call = calls[i];
      if (!call.is_array() || call.empty() || !call[0].is_string()) return fail("not [name, arguments...]");
      std::vector<Json> args(call.begin() + 1, call.end());
      std::optional<std::int64_t> expect;
      // Only a trailing object counts as an expectation. An object elsewhere stays among the
      // arguments and fails the type checks of the call it belongs to.
      if (!args.empty() && args.back().is_object()) {
        const Json& e = args.back();
        if (!e.contains("expect") || !e["expect"].is_number_integer()) return fail("an object without an integer \"expect\"");
        expect = e["expect"].get<std::int64_t>();
        args.pop_back();
      }
      name_ = call[0].get<std::string>();
      std::optional<std::uint32_t> answer;
      if (!call_one(args, answer)) return false;
      // Appended only after the call succeeded. When a call fails, the answers stop short at the
      // calls before it.
      answers_.push_back(answer ? Json(*answer) : Json(nullptr));
      // A call that gives no answer, such as init or checkpoint, always counts as a mismatch when
      // it carries an expectation.
      if (expect && (!answer || *answer != *expect)) {
        mismatches_.push_back(where() + ": answered " + (answer ? std::to_string(*answer) : "nothing") +
                              ", expected " + std::to_string(*expect));
      }
    }
    return true;
  }

  const Json& answers() const { return answers_; }
  const std::vector<std::string>& mismatches() const { return mismatches_; }
  const std::string& error() const { return error_; }

 private:
  std::string where() const { return scenario_ + " call " + std::to_string(index_) + " (" + name_ + ")"; }

  bool fail(const std::string& why) {
    error_ = where() + ": " + why;
    return false;
  }

  // A non-integer gives 0. Other values are cut to 32 bits, so -1 becomes 4294967295. Callers
  // check with numbers() first, so the 0 path is reached only for arguments nothing checked.
  static std::uint32_t u32(const Json& value) {
    if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<std::uint32_t>(value.get<std::int64_t>());
    return 0;
  }

  // Needs exactly from + count arguments, and checks only those from position from onward. Earlier
  // ones, such as a leading text, are checked by the caller.
  bool numbers(const std::vector<Json>& args, std::size_t from, std::size_t count) {
    if (args.size() != from + count) return fail("expects " + std::to_string(from + count) + " arguments");
    for (std::size_t i = from; i < args.size(); ++i) {
      if (!args[i].is_number_integer()) return fail("argument " + std::to_string(i + 1) + " is not an integer");
    }
    return true;
  }

  bool text(const Json& value, std::string& out) {
    if (!value.is_string()) return fail("a text argument is not a string");
    out = value.get<std::string>();
    return true;
  }

  // Copies the bytes with no terminator. Each caller first compares the text's size with the bound
  // for that call.
  void put_input(const std::string& text) { std::memcpy(tovik_screen_input(), text.data(), text.size()); }

  // A blob argument: "blob:<name>" or null (nothing).
  bool blob(const Json& value, std::string& out) {
    out.clear();
    if (value.is_null()) return true;
    const std::string prefix = "blob:";
    // rfind with position 0 tests only whether the string starts with "blob:".
    if (!value.is_string() || value.get<std::string>().rfind(prefix, 0) != 0) return fail("a blob is not \"blob:<name>\" or null");
    const std::string name = value.get<std::string>().substr(prefix.size());
    if (!valid_name(name)) return fail("a blob name is not [a-z0-9-]+");
    auto bytes = read_file(blobs_ / (name + ".bin"));
    if (!bytes) return fail("no blob " + (blobs_ / (name + ".bin")).string());
    out = std::move(*bytes);
    return true;
  }

  // Into the blob buffer unless it is beyond max; the answer for an oversized one is 2.
  std::optional<std::uint32_t> put_blob(const std::string& bytes, std::uint32_t max) {
    if (bytes.size() > max) return std::nullopt;
    std::memcpy(tovik_screen_frame_buffer(), bytes.data(), bytes.size());
    return static_cast<std::uint32_t>(bytes.size());
  }

  // Leaves the answer empty, so answers.json records null for a checkpoint.
  bool checkpoint(const std::vector<Json>& args) {
    if (args.size() != 1 || !args[0].is_string() || !valid_name(args[0].get<std::string>())) {
      return fail("a checkpoint takes one name of [a-z0-9-]+");
    }
    const std::string name = args[0].get<std::string>();
    const std::uint16_t* screen = tovik_screen_fb();
    std::vector<std::uint8_t> bytes(r::kScreenBytes);
    // Little-endian, as the module's memory holds it in the page.
    for (std::uint32_t i = 0; i < r::kScreenWidth * r::kScreenHeight; ++i) {
      bytes[2 * i] = static_cast<std::uint8_t>(screen[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(screen[i] >> 8);
    }
    if (!write_file(out_ / (name + ".rgb565"), bytes.data(), bytes.size())) return fail("cannot write " + name + ".rgb565");
    const auto png = png_of(screen);
    if (!png || !write_file(out_ / (name + ".png"), png->data(), png->size())) return fail("cannot write " + name + ".png");
    return true;
  }

  // Dispatches on name_. It returns false only through fail(), which ends the scenario. A module
  // refusal is returned as an answer, never as false.
  bool call_one(const std::vector<Json>& args, std::optional<std::uint32_t>& answer) {
    std::string t;
    if (name_ == "checkpoint") return checkpoint(args);
    if (name_ == "init") {
      if (!numbers(args, 0, 6)) return false;
      tovik_screen_init(u32(args[0]), u32(args[1]), u32(args[2]), u32(args[3]), u32(args[4]), u32(args[5]));
      return true;
    }
    if (name_ == "config" || name_ == "feed" || name_ == "mode7" || name_ == "look") {
      const std::size_t extra = (name_ == "feed" || name_ == "look") ? 1 : 0;
      if (args.size() != 1 + extra || !text(args[0], t) || (extra && !numbers(args, 1, 1))) {
        // text() or numbers() may already have set a more specific error; that one is kept, and
        // the general one is written only when error_ is still empty.
        return error_.empty() ? fail("expects a text" + std::string(extra ? " and a number" : "")) : false;
      }
      // A text of exactly kInputSize bytes already counts as too long. It answers 1 and the module
      // is not called.
      if (t.size() >= r::kInputSize) {
        answer = 1;
        return true;
      }
      put_input(t);
      const auto length = static_cast<std::uint32_t>(t.size());
      if (name_ == "config") answer = tovik_screen_config(length);
      if (name_ == "feed") answer = tovik_screen_feed(length, u32(args[1]));
      if (name_ == "mode7") answer = tovik_screen_mode7(length);
      // The look answer is reduced to 0 or 1, and any nonzero second argument is passed on as 1.
      if (name_ == "look") answer = tovik_screen_look(length, u32(args[1]) != 0 ? 1 : 0) == 0 ? 0 : 1;
      return true;
    }
    // Neither call gives an answer. A text that does not fit skips tz entirely, while tool is
    // still called, with length 0 and nothing copied.
    if (name_ == "tz" || name_ == "tool") {
      if (args.size() != 1 || !text(args[0], t)) return error_.empty() ? fail("expects one text") : false;
      const bool fits = t.size() < r::kInputSize;
      if (fits) put_input(t);
      const auto length = fits ? static_cast<std::uint32_t>(t.size()) : 0;
      if (name_ == "tz" && fits) tovik_screen_tz(length);
      if (name_ == "tool") tovik_screen_tool(length);
      return true;
    }
    if (name_ == "card" || name_ == "mesh") {
      const bool card = name_ == "card";
      // Only card may take null in place of its text. mesh takes three numbers after the text,
      // card takes one flag.
      if (args.empty() || (!args[0].is_string() && !(card && args[0].is_null()))) return fail("expects a text first");
      if (!numbers(args, 1, card ? 1 : 3)) return false;
      const std::uint32_t flag = card && u32(args[1]) != 0 ? 1 : 0;
      // A null card calls the module with length 0 and leaves the input buffer as it was.
      if (args[0].is_null()) {
        answer = tovik_screen_card(0, flag);
        return true;
      }
      t = args[0].get<std::string>();
      if (t.size() > kWrapperCardMax) {
        answer = 1;
        return true;
      }
      put_input(t);
      const auto length = static_cast<std::uint32_t>(t.size());
      answer = card ? tovik_screen_card(length, flag) : tovik_screen_mesh(length, u32(args[1]), u32(args[2]), u32(args[3]));
      return true;
    }
    // A null blob leaves t empty, so the module is asked to load 0 bytes. A blob longer than
    // kPetFileSize answers 1 without a call.
    if (name_ == "pet_load") {
      if (args.size() != 1) return fail("expects one blob");
      if (!blob(args[0], t)) return false;
      if (t.size() > r::kPetFileSize) {
        answer = 1;
        return true;
      }
      std::memcpy(tovik_screen_pet_buffer(), t.data(), t.size());
      answer = tovik_screen_pet_load(static_cast<std::uint32_t>(t.size()));
      return true;
    }
    if (name_ == "frame" || name_ == "tiles" || name_ == "anim") {
      // Argument layout: frame is [slot, blob], tiles is [blob], anim is [blob, flag, number]. So
      // at is the blob's position and after counts the numbers that follow it, giving 2, 1 and 3
      // arguments.
      const std::size_t at = name_ == "frame" ? 1 : 0;
      const std::size_t after = name_ == "anim" ? 2 : 0;
      if (args.size() != at + 1 + after) return fail("wrong number of arguments");
      if (at && !args[0].is_number_integer()) return fail("the slot is not an integer");
      for (std::size_t i = at + 1; i < args.size(); ++i) {
        if (!args[i].is_number_integer()) return fail("argument " + std::to_string(i + 1) + " is not an integer");
      }
      if (!blob(args[at], t)) return false;
      const std::uint32_t max = name_ == "frame" ? kFrameBlobMax : name_ == "tiles" ? kTilesBlobMax : kAnimBlobMax;
      // A null or empty blob is passed as length 0 without copying or a size check.
      const auto length = t.empty() ? std::optional<std::uint32_t>(0) : put_blob(t, max);
      if (!length) {
        answer = 2;
        return true;
      }
      if (name_ == "frame") answer = tovik_screen_frame(u32(args[0]), *length);
      if (name_ == "tiles") answer = tovik_screen_tiles(*length);
      if (name_ == "anim") answer = tovik_screen_anim(*length, u32(args[1]) != 0 ? 1 : 0, u32(args[2]));
      return true;
    }
    using Tick = std::uint32_t (*)(std::uint32_t);
    // Each of these takes one number and answers the module's value as it is, with fx_tick the one
    // exception.
    const std::pair<const char*, Tick> ticks[] = {
        {"anim_tick", tovik_screen_anim_tick}, {"fx_tick", tovik_screen_fx_tick}, {"app", tovik_screen_app}};
    for (const auto& [tick_name, tick] : ticks) {
      if (name_ != tick_name) continue;
      if (!numbers(args, 0, 1)) return false;
      answer = tick(u32(args[0]));
      if (name_ == "fx_tick") answer = *answer == 1 ? 1 : 0;  // the wrapper answers whether it is 1
      return true;
    }
    if (name_ == "tick") {
      if (!numbers(args, 0, 2)) return false;
      answer = tovik_screen_tick(u32(args[0]), u32(args[1]));
      return true;
    }
    if (name_ == "mood") {
      if (!args.empty()) return fail("takes no arguments");
      answer = tovik_screen_mood();
      return true;
    }
    // An unknown name fails the scenario rather than being skipped.
    return fail("no such call");
  }

  std::string scenario_;
  fs::path blobs_;
  fs::path out_;
  std::size_t index_ = 0;
  std::string name_;
  Json answers_ = Json::array();
  std::vector<std::string> mismatches_;
  std::string error_;
};

// In the child: 0 every expectation held, 1 some did not, 2 the scenario could not be replayed.
int replay_scenario(const fs::path& file, const fs::path& blobs, const fs::path& out_root) {
  // Runs in the child process. The file's stem names both the scenario and its output folder.
  const std::string name = file.stem().string();
  const auto text = read_file(file);
  if (!text) {
    std::fprintf(stderr, "%s: cannot read\n", file.c_str());
    return 2;
  }
  // Parsed without exceptions, so malformed JSON comes back as a discarded value and is reported
  // with status 2.
  const Json scenario = Json::parse(*text, nullptr, false);
  if (scenario.is_discarded() || !scenario.is_object() || !scenario.contains("calls") || !scenario["calls"].is_array()) {
    std::fprintf(stderr, "%s: not {\"calls\": [...]}\n", file.c_str());
    return 2;
  }
  const fs::path out = out_root / name;
  std::error_code ec;
  // Clears the folder first, so pictures from an earlier run of this scenario cannot linger next
  // to the new ones.
  fs::remove_all(out, ec);
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", out.c_str(), ec.message().c_str());
    return 2;
  }
  Replay replay(name, blobs, out);
  const bool ran = replay.run(scenario["calls"]);
  const std::string answers = replay.answers().dump() + "\n";
  // Written before the run's error is reported, so a scenario that stopped early still leaves the
  // answers of the calls it made.
  if (!write_file(out / "answers.json", answers.data(), answers.size())) return 2;
  if (!ran) {
    std::fprintf(stderr, "%s\n", replay.error().c_str());
    return 2;
  }
  for (const auto& mismatch : replay.mismatches()) std::fprintf(stderr, "%s\n", mismatch.c_str());
  return replay.mismatches().empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --pictures is recognised only as the first argument, and only with exactly three folders after
  // it.
  const bool pictures_only = argc == 5 && std::strcmp(argv[1], "--pictures") == 0;
  if (argc != 4 + (pictures_only ? 1 : 0)) {
    std::fprintf(stderr, "usage: screen_replay [--pictures] <scenarios folder> <blob folder> <out folder>\n");
    return 2;
  }
  const int first = pictures_only ? 2 : 1;
  const fs::path scenarios = argv[first], blobs = argv[first + 1], out = argv[first + 2];
  std::vector<fs::path> files;
  std::error_code ec;
  // With an error code given, a folder that cannot be read ends the loop with ec set rather than
  // throwing.
  for (const auto& entry : fs::directory_iterator(scenarios, ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  if (ec || files.empty()) {
    std::fprintf(stderr, "%s: no scenario files\n", scenarios.c_str());
    return 2;
  }
  // Sorted so scenarios always run and report in the same order.
  std::sort(files.begin(), files.end());
  int worst = 0;
  for (const auto& file : files) {
    const std::string name = file.stem().string();
    // A scenario whose output folder would be the blob folder is refused, because its replay would
    // delete that folder with remove_all.
    if (!valid_name(name) || out / name == blobs) {
      std::fprintf(stderr, "%s: a scenario's name must be [a-z0-9-]+ and not the blob folder's\n", file.c_str());
      worst = 2;
      continue;
    }
    // Flushed before the fork, so output still buffered in the parent is not written a second time
    // by the child.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 2;
    }
    if (child == 0) {
      // Each scenario runs in a fresh child, so the module starts from its initial state every
      // time.
      const int code = replay_scenario(file, blobs, out);
      std::fflush(nullptr);
      // _exit skips the exit handlers and destructors copied from the parent, and it does not
      // flush stdio, which is why the flush comes first.
      _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
      std::perror("waitpid");
      return 2;
    }
    // A child ended by a signal counts as a scenario that could not be replayed.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    if (!WIFEXITED(status)) std::fprintf(stderr, "%s: the replay ended by signal %d\n", name.c_str(), WTERMSIG(status));
    std::printf("%-20s %s\n", name.c_str(), code == 0 ? "ok" : code == 1 ? "answers differ from the expected" : "failed");
    std::fflush(stdout);
    worst = std::max(worst, code);
  }
  // The program exits with 1 if any scenario could not be replayed, or if answers differed and
  // --pictures was not given, and with 0 otherwise. With --pictures, differing answers alone still
  // exit with 0.
  return worst == 2 || (worst == 1 && !pictures_only) ? 1 : 0;
}
