// The catalogue entry check over one page of 1,000 entries with cards (widgets, rows, live items,
// inline meshes), just under the 524,288 bytes the catalogue command reads, beside a plain parse
// of the same bytes: the checks should cost at most twice the parse. The whole answer of the
// command (lossy decoding, parse, checks and installed marks, every tenth app installed) should
// cost at most 3.5 times the parse.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "catalogue/commands.h"
#include "catalogue/entry.h"
#include "common/json.h"

namespace {

using tovik::Json;

// Also the number of entries every check below expects back.
constexpr int kEntries = 1000;
// 524,288 bytes is 512 KiB. The page is padded to end just under it.
constexpr std::size_t kPageLimit = 524'288;

// Entry i takes category i % 7, so all seven categories appear.
const char* const kCategories[] = {"computer", "money", "daily", "news-dev", "sport", "delights", "other"};

// Four kinds of card in turn; some carry "bg", which the check drops unread.
Json card(int i) {
    // i % 4 cycles through the four cards. Entries 0, 4, 8 and so on get the first; entries 3, 7,
    // 11 and so on get the last.
    switch (i % 4) {
        case 0:
            return Json::parse(R"({"v":1,"title":"Room","bg":"#123","items":[)"
                               R"({"t":"big","value":"21°","label":"in","fx":"count"},)"
                               R"({"t":"ring","value":0.42,"fx":"sweep"},{"t":"text","value":"Open"}]})");
        case 1:
            return Json::parse(R"({"v":1,"items":[{"t":"row","items":[)"
                               R"({"t":"ring","live":{"hz":10},"id":"cpu","range":[0,100]},)"
                               R"({"t":"bar","live":{},"id":"mem"}]},{"t":"spark","values":[1,4,3]}]})");
        case 2:
            return Json::parse(R"({"v":1,"items":[{"t":"mesh","mesh":{"vertices":)"
                               R"([[0,0.8,0],[-0.7,-0.4,0.4],[0.7,-0.4,0.4],[0,-0.4,-0.8]],)"
                               R"("faces":[[0,1,2],[0,2,3],[0,3,1],[1,3,2],[0,1]]},"shading":"flat"}]})");
        default:
            return Json::parse(R"({"v":1,"bg":"#fff","items":[{"t":"mesh","mesh":{"v":[[0,0,0],[1,0,0],[0,1,0]],)"
                               R"("f":[[0,1,2]],"e":[[0,1]]},"fx":"spin"},)"
                               R"({"t":"spark","live":{"hz":20},"id":"net","range":[0,1000]}]})");
    }
}

// padding 'x' characters go into the English description only; this is how Page grows the page to
// size.
Json entry(int i, std::size_t padding) {
    const std::string id = "a-" + std::to_string(i);
    Json e = Json::object();
    e["id"] = id;
    e["name"] = "App " + std::to_string(i);
    e["category"] = kCategories[i % 7];
    e["description"] = {{"pt", "Relógio."}, {"en", "Clock. " + std::string(padding, 'x')}};
    e["version"] = "1.2";
    // For example, entry 10 reports 370 installs.
    e["installs"] = i * 37;
    e["rating"] = {{"count", i + 1}, {"avg", 3.75}};
    e["card"] = card(i);
    e["icon"] = "/apps/" + id + "/media/icon.png";
    e["updatedAt"] = "2024-05-06";
    e["api"] = 1;
    e["access"] = {{"network", {"api.example.org"}}, {"system", {"cpu"}}};
    return e;
}

// All 1,000 entries go under items, with more set to true.
std::string page_text(std::size_t padding) {
    Json items = Json::array();
    for (int i = 0; i < kEntries; ++i) items.push_back(entry(i, padding));
    Json page = Json::object();
    page["items"] = std::move(items);
    page["more"] = true;
    return tovik::to_json_text(page);
}

struct Page {
    Page() {
        // The descriptions take up the room left under the limit.
        const std::size_t bare = page_text(0).size();
        // If the bare entries already reach the limit, no padding can help, so the bench aborts
        // rather than measure an oversized page.
        if (bare >= kPageLimit) {
            std::fprintf(stderr, "the page without padding already has %zu bytes\n", bare);
            std::abort();
        }
        // Worked example: with a bare page of 400,000 bytes, (524,287 − 400,000) / 1,000 = 124
        // characters per entry. That adds 124,000 bytes for 524,000 in all, and the floor division
        // keeps the total below the limit.
        text = page_text((kPageLimit - 1 - bare) / kEntries);
        // Parsed once here, so BM_CheckEntries times the checks alone.
        parsed = Json::parse(text);
        // Every entry must pass and keep a non-null card, so the benches time the accepted path. A
        // single refusal aborts and prints the entry's text.
        for (const Json& item : parsed.at("items")) {
            const auto written = tovik::catalogue_item_validate(item);
            if (!written || written->at("card").is_null()) {
                std::fprintf(stderr, "entry or card refused: %s\n", tovik::to_json_text(item).c_str());
                std::abort();
            }
        }
    }
    std::string text;
    Json parsed;
};

// A static: the page is built and checked on first use and shared by all three benchmarks.
const Page& page() {
    static const Page shared;
    return shared;
}

// The baseline that the checks and the whole answer are weighed against.
void BM_PlainParse(benchmark::State& state) {
    const std::string& text = page().text;
    for (auto _ : state) {
        Json value = Json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
// Runs for at least one second of measured time.
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CheckEntries(benchmark::State& state) {
    const Json& items = page().parsed.at("items");
    for (auto _ : state) {
        std::size_t accepted = 0;
        for (const Json& item : items) {
            auto written = tovik::catalogue_item_validate(item);
            // has_value() adds 1 for each accepted entry.
            accepted += written.has_value();
            benchmark::DoNotOptimize(written);
        }
        // Any refusal, for example 999 accepted out of 1,000, marks the run as failed.
        if (accepted != items.size()) state.SkipWithError("an entry was refused");
    }
    state.counters["entries"] = static_cast<double>(items.size());
}
BENCHMARK(BM_CheckEntries)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Claude Code's plugin data folder in a fresh temporary home, with the community file of every
// tenth app; removed when the run ends.
struct Installs {
    Installs() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovik-bench-catalogue-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        home = pattern;
        // Both folders sit inside the fresh temporary home.
        folders = {.data_home = home / ".tovik", .claude_config_dir = home / ".claude"};
        const auto data = folders.claude_config_dir / "plugins" / "data" / "tovik-tovik" / "apps";
        // Steps of 10 give ids a-0, a-10, …, a-990: 100 installed apps.
        for (int i = 0; i < kEntries; i += 10) {
            const std::string id = "a-" + std::to_string(i);
            std::filesystem::create_directories(data / id);
            std::ofstream(data / id / "community.json") << R"({"id":")" << id << R"(","network":["api.example.org"]})";
        }
    }
    // The error_code overload means a failed removal does not throw from the destructor.
    ~Installs() {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::filesystem::path home;
    tovik::CatalogueFolders folders;
};

void BM_WholeAnswer(benchmark::State& state) {
    // Built on each call of the function, outside the timed loop.
    const Installs installs;
    const std::string& text = page().text;
    for (auto _ : state) {
        auto answer = tovik::build_catalogue_answer(installs.folders, text, 1, "example.org");
        // A lost entry stops the run, since the timing would no longer compare like with like.
        if (!answer || answer->at("items").size() != static_cast<std::size_t>(kEntries)) {
            state.SkipWithError("the answer lost entries");
            break;
        }
        std::size_t installed = 0;
        // get<bool>() adds 1 for each installed entry. Every entry must carry an installed field.
        for (const Json& entry : answer->at("items")) installed += entry.at("installed").get<bool>();
        // kEntries / 10 = 100, which matches the files Installs wrote.
        if (installed != kEntries / 10) {
            state.SkipWithError("not every tenth app is installed");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_WholeAnswer)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
