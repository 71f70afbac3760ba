// The catalogue entry check over one page of 1,000 entries with cards (widgets, rows, live items,
// inline meshes), just under the 524,288 bytes the catalogue command reads, beside a plain parse
// of the same bytes: the checks should cost at most twice the parse.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/entry.h"
#include "common/json.h"

namespace {

using tovik::Json;

constexpr int kEntries = 1000;
constexpr std::size_t kPageLimit = 524'288;

const char* const kCategories[] = {"computer", "money", "daily", "news-dev", "sport", "delights", "other"};

// Four kinds of card in turn; some carry "bg", which the check drops unread.
Json card(int i) {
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

Json entry(int i, std::size_t padding) {
    const std::string id = "a-" + std::to_string(i);
    Json e = Json::object();
    e["id"] = id;
    e["name"] = "App " + std::to_string(i);
    e["category"] = kCategories[i % 7];
    e["description"] = {{"pt", "Relógio."}, {"en", "Clock. " + std::string(padding, 'x')}};
    e["version"] = "1.2";
    e["installs"] = i * 37;
    e["rating"] = {{"count", i + 1}, {"avg", 3.75}};
    e["card"] = card(i);
    e["icon"] = "/apps/" + id + "/media/icon.png";
    e["updatedAt"] = "2024-05-06";
    e["api"] = 1;
    e["access"] = {{"network", {"api.example.org"}}, {"system", {"cpu"}}};
    return e;
}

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
        if (bare >= kPageLimit) {
            std::fprintf(stderr, "the page without padding already has %zu bytes\n", bare);
            std::abort();
        }
        text = page_text((kPageLimit - 1 - bare) / kEntries);
        parsed = Json::parse(text);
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

const Page& page() {
    static const Page shared;
    return shared;
}

void BM_PlainParse(benchmark::State& state) {
    const std::string& text = page().text;
    for (auto _ : state) {
        Json value = Json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CheckEntries(benchmark::State& state) {
    const Json& items = page().parsed.at("items");
    for (auto _ : state) {
        std::size_t accepted = 0;
        for (const Json& item : items) {
            auto written = tovik::catalogue_item_validate(item);
            accepted += written.has_value();
            benchmark::DoNotOptimize(written);
        }
        if (accepted != items.size()) state.SkipWithError("an entry was refused");
    }
    state.counters["entries"] = static_cast<double>(items.size());
}
BENCHMARK(BM_CheckEntries)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
