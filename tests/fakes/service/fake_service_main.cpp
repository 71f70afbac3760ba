// fake-service FOLDER [--release VERSION --key-file FILE [--defect NAME]... [--archive-defect NAME]...]
//
// Serves FOLDER over HTTPS (see fake_service.h) until SIGTERM or SIGINT, after writing
// FOLDER/ca.pem and printing the port on a line of its own. With --release it first lays out a
// signed release under FOLDER/dl, signed with the key in FILE (standard base64 of a 32-byte seed
// or a 64-byte secret key), so the marketplace is https://127.0.0.1:PORT/dl/marketplace.json.
// The release's archive is the stand-in plugin program, with the archive defects named.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

#include "common/base64.h"
#include "common/unicode.h"
#include "fakes/service/fake_service.h"
#include "fakes/service/release_maker.h"

namespace {

int usage() {
    std::cerr << "usage: fake-service FOLDER [--release VERSION --key-file FILE [--defect NAME]... "
                 "[--archive-defect NAME]...]\n";
    return 2;
}

std::string secret_key_from_file(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    auto bytes = tovik::base64_decode(tovik::trim_white(text));
    if (!bytes) throw std::runtime_error("the key file is not base64");
    if (bytes->size() == 32) return tovik::testing::key_pair_from_seed(*bytes).secret_key;
    if (bytes->size() == 64) return *bytes;
    throw std::runtime_error("the key file holds neither a seed nor a secret key");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string folder = argv[1];
    tovik::testing::ReleaseSpec release;
    std::set<tovik::testing::ArchiveDefect> archive_defects;
    bool with_release = false;
    std::string key_file;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--release") {
            release.version = value;
            with_release = true;
        } else if (arg == "--key-file") {
            key_file = value;
        } else if (arg == "--defect") {
            const auto defect = tovik::testing::release_defect_named(value);
            if (!defect) return usage();
            release.defects.insert(*defect);
        } else if (arg == "--archive-defect") {
            const auto defect = tovik::testing::archive_defect_named(value);
            if (!defect) return usage();
            archive_defects.insert(*defect);
        } else {
            return usage();
        }
    }
    if (with_release == key_file.empty()) return usage();

    // Taken by sigwait below; blocked before any thread starts so that every thread inherits it.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        tovik::testing::FakeService service(folder);
        if (with_release) {
            release.secret_key = secret_key_from_file(key_file);
            release.base_url = service.url("/dl/");
            release.archive = tovik::testing::plugin_archive(release.version, archive_defects);
            tovik::testing::make_release(service.folder() / "dl", release);
        }
        std::cout << service.port() << std::endl;
        int signal = 0;
        sigwait(&stop_signals, &signal);
    } catch (const std::exception& e) {
        std::cerr << "fake-service: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
