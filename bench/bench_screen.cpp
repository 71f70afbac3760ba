// One app-screen frame of the screen module, native build: a looping tile animation with
// sprites under a mode7 rotation, a card with effects over it, then the RGBA copy the page
// makes. bench/screen_module_bench.mjs runs the same frame in the wasm build in headless
// Chromium and sets the two side by side (goal: wasm at most 2x native, and at least 30x
// headroom in the 33 ms of a 30 fps frame).
//
// The inputs are the script's: it writes the blob fixtures of the scenario builder
// (tests/renderer/scenarios/blobs.mjs) and the frame's texts into the folder named by
// TOVIK_SCREEN_FRAME, so both builds draw the same frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "renderer/module.h"

namespace {

namespace r = tovik::renderer;

// Milliseconds per frame at 30 fps, as the script ticks the wasm build.
constexpr std::uint32_t kFrameMs = 33;

std::optional<std::string> frame_file(const char* name) {
    const char* dir = std::getenv("TOVIK_SCREEN_FRAME");
    if (!dir) return std::nullopt;
    std::ifstream in(std::string(dir) + "/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t put(std::uint8_t* buffer, std::uint32_t size, const std::string& bytes) {
    if (bytes.size() >= size) return 0;
    std::memcpy(buffer, bytes.data(), bytes.size());
    return static_cast<std::uint32_t>(bytes.size());
}

// The page's toRgba: each channel widened by repeating its top bits, alpha 255.
void to_rgba(const std::uint16_t* pixels, std::uint8_t* rgba) {
    for (std::uint32_t i = 0; i < r::kScreenWidth * r::kScreenHeight; ++i) {
        const std::uint32_t c = pixels[i];
        const std::uint32_t red = c >> 11, green = (c >> 5) & 63, blue = c & 31;
        rgba[4 * i] = static_cast<std::uint8_t>(red * 8 + (red >> 2));
        rgba[4 * i + 1] = static_cast<std::uint8_t>(green * 4 + (green >> 4));
        rgba[4 * i + 2] = static_cast<std::uint8_t>(blue * 8 + (blue >> 2));
        rgba[4 * i + 3] = 255;
    }
}

// The script's set-up of the wasm build, call for call; the reason when something is refused.
const char* set_up() {
    const auto tiles = frame_file("tiles.bin"), anim = frame_file("anim.bin");
    const auto mode7 = frame_file("mode7.json"), card = frame_file("card.json"), tool = frame_file("tool.txt");
    if (!tiles || !anim || !mode7 || !card || !tool) return "TOVIK_SCREEN_FRAME names no frame folder: run bench/screen_module_bench.mjs";
    r::reset();
    tovik_screen_init(0, 0, 0, 15, 60, 3);
    if (tovik_screen_tiles(put(tovik_screen_frame_buffer(), r::kBlobSize, *tiles)) != 0) return "tiles refused";
    if (tovik_screen_anim(put(tovik_screen_frame_buffer(), r::kBlobSize, *anim), 1, 0) != 0) return "animation refused";
    tovik_screen_anim_tick(0);
    if (tovik_screen_mode7(put(tovik_screen_input(), r::kInputSize, *mode7)) != 0) return "mode7 refused";
    tovik_screen_tool(put(tovik_screen_input(), r::kInputSize, *tool));
    if (tovik_screen_card(put(tovik_screen_input(), r::kInputSize, *card), 0) != 0) return "card refused";
    return nullptr;
}

void BM_AppScreenFrame(benchmark::State& state) {
    if (const char* why = set_up()) {
        state.SkipWithError(why);
        return;
    }
    std::vector<std::uint8_t> rgba(r::kScreenWidth * r::kScreenHeight * 4);
    std::uint32_t clock = 1000;
    for (auto _ : state) {
        clock += kFrameMs;
        benchmark::DoNotOptimize(tovik_screen_anim_tick(kFrameMs));
        benchmark::DoNotOptimize(tovik_screen_fx_tick(clock));
        to_rgba(tovik_screen_fb(), rgba.data());
        benchmark::DoNotOptimize(rgba.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AppScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
