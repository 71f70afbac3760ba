// Installing a 64 MiB update of the program from the stand-in web service through the program's
// own install (download into a temporary folder, minisign check, unpacking beside a stand-in
// Tovik.app, swap), beside the same work done plainly: a libcurl download to a file with the
// BLAKE2b digest taken on the way, libsodium's two Ed25519 checks and a libzip loop that writes
// every entry.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sodium.h>
#include <stdlib.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "fakes/service/fake_service.h"
#include "fakes/service/release_maker.h"
#include "platform/headless_shell.h"
#include "release/app_update_commands.h"
#include "release/update_signing.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVersion = "1.22.0";
// The version offered to the install. seams() reports 1.21.2 as the running version, so every
// round updates to a newer release.
constexpr std::string_view kComment = "timestamp:1700000000\tfile:Tovik.app.zip\tversion:1.22.0";
constexpr int kFiles = 64;
// Letters and digits at random deflate to about three quarters: 64 such files make 64 MiB.
constexpr std::size_t kFileBytes = (64u << 20) / 3 * 4 / kFiles;

// Makes a fresh folder under the system temp directory. mkdtemp rewrites the XXXXXX inside the
// string itself, so the string is passed by data() and returned afterwards. Nothing else can run
// without this folder, so a failure aborts.
fs::path make_root() {
    std::string pattern = (fs::temp_directory_path() / "tovik-bench-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    // The fake service is built on this folder, so any file written into it can be fetched through
    // service.url.
    fs::create_directories(fs::path(pattern) / "served");
    return pattern;
}

struct Setup {
    // root is set before service and shell because the fields are declared in that order. Both
    // take paths under root, so reordering the fields would build them from root before it has a
    // value.
    Setup() : root(make_root()), service(root / "served") {
        // A fixed seed, so every run builds the same archive bytes, and with them the same size
        // and signature.
        std::mt19937 random(11);
        const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // The archive starts with the bundle's directory entry. Its mode sits in the top 16 bits,
        // where zip external attributes keep Unix modes, and it uses method 0 where the files use
        // deflate.
        std::vector<tovik::testing::ZipEntry> entries{{"Tovik.app/", "", 3, 040755u << 16, 0}};
        for (int i = 0; i < kFiles; ++i) {
            std::string data(kFileBytes, ' ');
            // random() yields 32 bits and 64 divides 2^32, so the modulo gives each symbol an
            // equal chance.
            for (char& c : data) c = alphabet[random() % alphabet.size()];
            entries.push_back({"Tovik.app/Contents/Resources/part" + std::to_string(i) + ".bin", std::move(data), 3,
                               0100644u << 16, ZIP_CM_DEFLATE});
        }
        // The new executable's text differs from the one written into the installed copy, so a
        // finished swap shows in a single file.
        entries.push_back({"Tovik.app/Contents/MacOS/tovik", "new", 3, 0100755u << 16, ZIP_CM_DEFLATE});
        const std::string bytes = tovik::testing::make_zip(entries);
        // Kept for the MiB counter that both benchmarks report.
        archive_bytes = bytes.size();
        std::ofstream(root / "served/Tovik.app.zip", std::ios::binary) << bytes;
        // The minisign signature in the form the install receives it in its pending update.
        signature = tovik::testing::minisign_signature(bytes, keys, kComment);

        // The plain path's copy of the same signature, taken apart once.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        // minisign signs an unkeyed BLAKE2b digest of the file rather than the file itself.
        // crypto_generichash_BYTES_MAX gives the 64-byte output.
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           nullptr, 0);
        // The first Ed25519 signature, over the 64-byte digest, kept raw for the plain path's
        // first check.
        crypto_sign_detached(raw_signature, nullptr, digest, sizeof digest,
                             reinterpret_cast<const unsigned char*>(keys.secret_key.data()));
        // The global signature covers the 64 raw signature bytes followed by the trusted comment,
        // so the comment cannot change without breaking it.
        const std::string global_input = std::string(reinterpret_cast<const char*>(raw_signature), sizeof raw_signature) +
                                         std::string(kComment);
        crypto_sign_detached(raw_global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                             global_input.size(), reinterpret_cast<const unsigned char*>(keys.secret_key.data()));
        // The decoded public key bytes that the plain path passes to crypto_sign_verify_detached.
        public_key = *tovik::base64_decode(keys.public_key);

        fs::create_directories(root / "apps/Tovik.app/Contents/MacOS");
        std::ofstream(root / "apps/Tovik.app/Contents/MacOS/tovik") << "old";
        tovik::ReleaseSource source;
        // The feed, the download base and the updater key all point at the fake service and the
        // test key pair.
        source.feed_url = service.url("/latest.json");
        source.feed_key = keys.public_key;
        source.download_base = service.url("/");
        source.updater_key = tovik::testing::minisign_public_file(keys);
        tovik::EnvironmentGroup env;
        env.home_dir = "/home/bench";
        env.platform_code = 0;
        env.tool_env.shell = "/nonexistent/tovik-bench-shell";
        state = std::make_shared<tovik::AppState>(std::string("/usr/bin:/bin"), std::move(env), tovik::ConfigGroup{},
                                                  "/tmp/none", std::move(source));
        (void)shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"});
    }
    // The error_code overload stops a failed removal from throwing out of a destructor, which
    // would end the program.
    ~Setup() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Gives the running version, the CA file that trusts the fake service's HTTPS certificate, and
    // a callback for the executable path. The path is worked out once and captured by value.
    tovik::UpdateSeams seams() const {
        return tovik::UpdateSeams{"1.21.2", tovik::HttpsTrust{service.ca_file().string()},
                                  [exe = (root / "apps/Tovik.app/Contents/MacOS/tovik").string()]()
                                      -> std::expected<std::string, std::string> { return exe; }};
    }

    fs::path root;
    tovik::testing::FakeService service;
    tovik::testing::TestKeyPair keys = tovik::testing::make_test_key_pair();
    std::size_t archive_bytes = 0;
    std::string signature;
    // Raw 64-byte Ed25519 signatures, one over the digest and one over signature plus comment. The
    // constructor fills both.
    unsigned char raw_signature[crypto_sign_BYTES]{};
    unsigned char raw_global[crypto_sign_BYTES]{};
    std::string public_key;
    tovik::HeadlessShell shell{root / "data"};
    std::shared_ptr<tovik::AppState> state;
};

// A function-local static: the 64 MiB archive and its signatures are built on first use and shared
// by both benchmarks. Its destructor removes root when the program exits.
Setup& setup() {
    static Setup shared;
    return shared;
}

void BM_ProgramInstall(benchmark::State& state) {
    Setup& s = setup();
    const auto seams = s.seams();
    for (auto _ : state) {
        // The slot reset runs with the clock paused, so only the install itself is timed.
        state.PauseTiming();
        // A successful install ends in a restart and leaves the slot busy; each round starts afresh.
        s.state->app_update.with([&](tovik::AppUpdateSlot& slot) {
            // Clearing installing and restoring the pending update lets install_app_update take
            // the slot again.
            slot.installing = false;
            slot.pending_update = tovik::PendingUpdate{std::string(kVersion), s.service.url("/Tovik.app.zip"), s.signature};
        });
        state.ResumeTiming();
        // On failure the round is skipped with the install's own message and the loop stops, so no
        // later round is timed against a broken state.
        if (auto installed = tovik::install_app_update(s.shell, *s.state, seams); !installed) {
            state.SkipWithError(installed.error().c_str());
            break;
        }
    }
    state.counters["MiB"] = static_cast<double>(s.archive_bytes) / (1 << 20);
    // The number of restarts the shell recorded, reported beside the ten rounds.
    state.counters["restarts"] = static_cast<double>(s.shell.restarts());
}
// A fixed ten rounds keeps the number of 64 MiB downloads bounded. Real time is used because most
// of the cost is waiting on the network and disk, not CPU time on this thread.
BENCHMARK(BM_ProgramInstall)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Passed to libcurl as write data, so each chunk both feeds the BLAKE2b state and goes to the
// file.
struct Download {
    std::FILE* file = nullptr;
    crypto_generichash_state hash{};
};

// Called by libcurl with size*count bytes each time. Returning fewer bytes than that, as a short
// fwrite would, makes curl_easy_perform fail, and the caller then aborts.
std::size_t write_chunk(char* data, std::size_t size, std::size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const std::size_t length = size * count;
    crypto_generichash_update(&download->hash, reinterpret_cast<const unsigned char*>(data), length);
    return std::fwrite(data, 1, length, download->file);
}

void BM_PlainCurlSodiumLibzip(benchmark::State& state) {
    Setup& s = setup();
    const fs::path archive = s.root / "plain.zip";
    const fs::path out = s.root / "plain";
    const std::string url = s.service.url("/Tovik.app.zip");
    const std::string ca = s.service.ca_file().string();
    const auto* key = reinterpret_cast<const unsigned char*>(s.public_key.data());
    for (auto _ : state) {
        Download download;
        download.file = std::fopen(archive.c_str(), "wb");
        // Unkeyed with 64-byte output: the same digest parameters Setup signed.
        crypto_generichash_init(&download.hash, nullptr, 0, crypto_generichash_BYTES_MAX);
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_chunk);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
        long status = 0;
        // A transport failure or any status other than 200 aborts, since the checks that follow
        // would be meaningless on the wrong file.
        if (curl_easy_perform(curl) != CURLE_OK ||
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
            std::abort();
        }
        // The file is closed before libzip opens it, so any buffered bytes reach the disk first.
        curl_easy_cleanup(curl);
        std::fclose(download.file);

        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&download.hash, digest, sizeof digest);
        // Rebuilt each round exactly as Setup built it.
        const std::string global_input =
            std::string(reinterpret_cast<const char*>(s.raw_signature), sizeof s.raw_signature) + std::string(kComment);
        // Both checks must pass, in minisign's order: first the digest, then the signature plus
        // the trusted comment.
        if (crypto_sign_verify_detached(s.raw_signature, digest, sizeof digest, key) != 0 ||
            crypto_sign_verify_detached(s.raw_global, reinterpret_cast<const unsigned char*>(global_input.data()),
                                        global_input.size(), key) != 0) {
            std::abort();
        }

        int error = 0;
        zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
        if (!zip) std::abort();
        // One 64 KiB buffer, reused for every entry.
        std::vector<char> buffer(1 << 16);
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            zip_stat_t stat;
            zip_stat_index(zip, index, 0, &stat);
            const fs::path path = out / stat.name;
            // Names ending in '/' are directory entries, such as Tovik.app/, and carry no data.
            if (std::string_view(stat.name).ends_with('/')) {
                fs::create_directories(path);
                continue;
            }
            fs::create_directories(path.parent_path());
            zip_file_t* file = zip_fopen_index(zip, index, 0);
            std::FILE* written = std::fopen(path.c_str(), "wb");
            // zip_fread returns 0 at the end of an entry and -1 on error; either one ends the
            // loop.
            for (zip_int64_t got; (got = zip_fread(file, buffer.data(), buffer.size())) > 0;) {
                std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), written);
            }
            std::fclose(written);
            zip_fclose(file);
        }
        // Closes the read-only archive without writing anything back.
        zip_discard(zip);

        // Removing the unpacked tree and the download happens with the clock paused, and it makes
        // each round start from nothing.
        state.PauseTiming();
        fs::remove_all(out);
        fs::remove(archive);
        state.ResumeTiming();
    }
    state.counters["MiB"] = static_cast<double>(s.archive_bytes) / (1 << 20);
}
BENCHMARK(BM_PlainCurlSodiumLibzip)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
