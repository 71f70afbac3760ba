// One signed bridge call (handshake and request: two connections, three MACs) against the
// stand-in bridge, beside one plain HTTP GET to the same server made with libcurl. Each curl
// request uses a fresh easy handle, so it opens a fresh connection just as the bridge client does.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "bridge/exchange.h"
#include "fakes/bridge/fake_bridge.h"

namespace {

tovik::testing::FakeBridge& bridge() {
    static tovik::testing::FakeBridge instance;
    static const bool routed = [] {
        instance.route("GET", "/plus/status", 200, R"({"online":true,"tasks":[]})");
        return true;
    }();
    (void)routed;
    return instance;
}

void BM_SignedBridgeCall(benchmark::State& state) {
    const tovik::BridgeEndpoint endpoint = bridge().endpoint();
    for (auto _ : state) {
        auto answer = tovik::bridge_call(endpoint, "GET", "/plus/status", std::nullopt);
        if (!answer || answer->status != 200) state.SkipWithError("no answer");
        benchmark::DoNotOptimize(answer);
    }
    bridge().clear_requests();
}
BENCHMARK(BM_SignedBridgeCall)->UseRealTime();

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The stand-in answers an unsigned request with a short 401, which is all a plain GET needs.
void BM_PlainCurlGet(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string url = "http://127.0.0.1:" + std::to_string(bridge().port()) + "/plus/status";
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK ||
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 401) {
            state.SkipWithError("request failed");
        }
        curl_easy_cleanup(curl);
    }
    bridge().clear_requests();
    curl_global_cleanup();
}
BENCHMARK(BM_PlainCurlGet)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
