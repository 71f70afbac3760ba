// AI tool detection with five stand-in tools whose "--version" each takes 0.2 s, beside one probe
// of the same kind alone: the probes run side by side, so the whole detection should cost little
// more than its slowest probe.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/detection.h"

namespace {

namespace fs = std::filesystem;

// A home with every tool's configuration folder and a search folder with every tool's program,
// so all five are found and asked for their version.
struct Setup {
    Setup() {
        std::string pattern = (fs::temp_directory_path() / "tovik-bench-tools-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        const fs::path home = root / "home";
        const fs::path bin = root / "bin";
        for (const char* folder : {".codex", ".copilot", ".gemini", ".config/opencode", ".cursor"}) {
            fs::create_directories(home / folder);
        }
        fs::create_directories(bin);
        for (const tovik::AiTool& tool : tovik::kAiTools) {
            const fs::path program = bin / std::string(tool.program);
            std::ofstream(program) << "#!/bin/sh\nsleep 0.2\necho '" << tool.program << " 1.2.3'\n";
            ::chmod(program.c_str(), 0755);
        }
        context = {home.string(), {bin.string()}, {}, "/usr/bin:/bin"};
    }
    ~Setup() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    tovik::ProbeContext context;
};

Setup& setup() {
    static Setup shared;
    return shared;
}

void BM_SingleProbe(benchmark::State& state) {
    const tovik::ProbeContext& context = setup().context;
    for (auto _ : state) {
        const auto info = tovik::tool_probe(context, tovik::kAiTools[0]);
        if (!info.version) state.SkipWithError("no version");
    }
}
BENCHMARK(BM_SingleProbe)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DetectFiveTools(benchmark::State& state) {
    const tovik::ProbeContext& context = setup().context;
    for (auto _ : state) {
        const auto infos = tovik::detect_tools_with(context);
        for (const auto& info : infos) {
            if (!info.version) state.SkipWithError("no version");
        }
    }
}
BENCHMARK(BM_DetectFiveTools)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
