// The standalone setup's archive work on a 30 MiB archive of about 3,000 deflated files: reading
// it, checking its size and SHA-256 against the signed release and unpacking it, beside the same
// work done plainly (a whole read, OpenSSL's SHA-256 and a libzip loop that writes every entry).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "fakes/service/release_maker.h"
#include "release/plugin_archive.h"
#include "release/standalone_setup.h"

namespace {

namespace fs = std::filesystem;

// 3,000 files of 13,500 bytes make 40,500,000 raw bytes, about 30.4 million once deflate saves its
// quarter.
constexpr int kFiles = 3000;
constexpr std::size_t kFileBytes = 13'500;

struct Setup {
    Setup() {
        std::string pattern = (fs::temp_directory_path() / "tovik-bench-archive-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        // mkdtemp rewrote the XXXXXX inside pattern, so pattern now names the made folder.
        root = pattern;
        // Letters and digits at random: deflate saves about a quarter, as on scripts and assets.
        std::mt19937 random(7);
        const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::vector<tovik::testing::ZipEntry> entries;
        for (int i = 0; i < kFiles; ++i) {
            std::string data(kFileBytes, ' ');
            for (char& c : data) c = alphabet[random() % alphabet.size()];
            // i % 40 spreads the files over folders part0 to part39, 75 in each. Every entry is a
            // file and none is a directory.
            entries.push_back({"lib/part" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".js", std::move(data),
                               3, 0100644u << 16, ZIP_CM_DEFLATE});
        }
        const std::string bytes = tovik::testing::make_zip(entries);
        archive = root / "tovik-plugin-1.21.3.zip";
        std::ofstream(archive, std::ios::binary) << bytes;
        // The release record holds the version, the path, the lowercase hex SHA-256 and the byte
        // size of exactly these bytes; read_signed_archive checks the file against it.
        release = {"1.21.3", "plugin/tovik-plugin-1.21.3.zip", tovik::hex_lower(tovik::sha256(bytes)), bytes.size()};
    }
    ~Setup() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    fs::path archive;
    tovik::ReleaseInfo release;
};

// A static shared by both benchmarks. Its destructor removes root at exit.
Setup& setup() {
    static Setup shared;
    return shared;
}

// Removal between rounds runs with the clock paused, so only reading, checking and unpacking are
// timed.
void clear(benchmark::State& state, const fs::path& folder) {
    state.PauseTiming();
    fs::remove_all(folder);
    state.ResumeTiming();
}

void BM_SetupArchiveWork(benchmark::State& state) {
    Setup& s = setup();
    const fs::path out = s.root / "plugin";
    for (auto _ : state) {
        // Reads the archive and checks it against the release, then unpacks from memory.
        const auto bytes = tovik::read_signed_archive(s.archive, s.release);
        if (!bytes) state.SkipWithError(bytes.error().details.c_str());
        if (auto unpacked = tovik::unpack_plugin_archive_bytes(*bytes, out); !unpacked) {
            state.SkipWithError(unpacked.error().c_str());
        }
        clear(state, out);
    }
    // About 29 MiB for the archive built here.
    state.counters["MiB"] = static_cast<double>(s.release.size) / (1 << 20);
}
BENCHMARK(BM_SetupArchiveWork)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PlainLibzipLoop(benchmark::State& state) {
    Setup& s = setup();
    const fs::path out = s.root / "plain";
    for (auto _ : state) {
        // Reads the whole archive into one string sized from the file.
        std::string bytes(fs::file_size(s.archive), '\0');
        std::ifstream(s.archive, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
        // Keeps the compiler from dropping the digest, which nothing else reads.
        benchmark::DoNotOptimize(digest);

        zip_error_t error;
        zip_error_init(&error);
        // With freep set to 0, libzip reads the string's buffer without taking it over. The string
        // outlives zip_discard within the round.
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        // On success the archive owns the source, so only the archive is discarded.
        zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!archive) std::abort();
        std::vector<char> buffer;
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            zip_stat_t stat;
            zip_stat_index(archive, index, 0, &stat);
            const fs::path path = out / stat.name;
            fs::create_directories(path.parent_path());
            // Sized to the entry's uncompressed length so one zip_fread takes it whole. The
            // archive has no directory entries, so every name is a file.
            buffer.resize(stat.size);
            zip_file_t* file = zip_fopen_index(archive, index, 0);
            const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
            zip_fclose(file);
            std::FILE* written = std::fopen(path.c_str(), "wb");
            std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), written);
            std::fclose(written);
        }
        zip_discard(archive);
        zip_error_fini(&error);
        clear(state, out);
    }
}
// Twenty fixed rounds, the same as the program's setup path, so the two compare round for round.
BENCHMARK(BM_PlainLibzipLoop)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
