// fake-service FOLDER [--address IP] [--release VERSION --key-file FILE [--defect NAME]...
//              [--archive-defect NAME]...]
//
// Serves FOLDER over HTTPS (see fake_service.h) on IP (127.0.0.1 unless given) until SIGTERM or
// SIGINT, after writing FOLDER/ca.pem and printing the port on a line of its own. With --release
// it first lays out a signed release under FOLDER/dl, signed with the key in FILE (standard base64
// of a 32-byte seed or a 64-byte secret key), so the marketplace is https://IP:PORT/dl/marketplace.json.
// The release's archive is the stand-in plugin program, with the archive defects named. Later,
//   /_control/release?version=V&defects=a,b&archive_defects=c
// lays out another release there with the same key, replacing the first (defects as above).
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
    std::cerr << "usage: fake-service FOLDER [--address IP] [--release VERSION --key-file FILE [--defect NAME]... "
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

// Adds the defect called name to defects; false for a name that is none.
template <typename Defect, typename Named>
bool add_defect(std::set<Defect>& defects, const std::string& name, Named named) {
    const auto defect = named(name);
    if (defect) defects.insert(*defect);
    return defect.has_value();
}

// The defects of a comma-separated list; throws for an unknown name.
template <typename Defect, typename Named>
std::set<Defect> defects_listed(std::string_view list, Named named) {
    std::set<Defect> defects;
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string name(list.substr(0, comma));
        if (!add_defect(defects, name, named)) throw std::runtime_error("no such defect: " + name);
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
    return defects;
}

std::string query_value(const tovik::testing::ControlQuery& query, std::string_view name) {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

}  // namespace

int main(int argc, char** argv) {
    using tovik::testing::archive_defect_named;
    using tovik::testing::release_defect_named;
    if (argc < 2) return usage();
    const std::string folder = argv[1];
    std::string address = "127.0.0.1";
    tovik::testing::ReleaseSpec release;
    std::set<tovik::testing::ArchiveDefect> archive_defects;
    bool with_release = false;
    std::string key_file;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--address") {
            address = value;
        } else if (arg == "--release") {
            release.version = value;
            with_release = true;
        } else if (arg == "--key-file") {
            key_file = value;
        } else if (arg == "--defect") {
            if (!add_defect(release.defects, value, release_defect_named)) return usage();
        } else if (arg == "--archive-defect") {
            if (!add_defect(archive_defects, value, archive_defect_named)) return usage();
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
        tovik::testing::FakeService service(folder, tovik::testing::ServiceCertificate::trusted, address);
        if (with_release) {
            release.secret_key = secret_key_from_file(key_file);
            release.base_url = service.url("/dl/");
            release.archive = tovik::testing::plugin_archive(release.version, archive_defects);
            tovik::testing::make_release(service.folder() / "dl", release);
            service.on_control("release", [&service, spec = release](const tovik::testing::ControlQuery& query) {
                tovik::testing::ReleaseSpec next = spec;
                next.version = query_value(query, "version");
                if (next.version.empty()) throw std::runtime_error("version");
                next.defects = defects_listed<tovik::testing::ReleaseDefect>(query_value(query, "defects"),
                                                                             release_defect_named);
                next.archive = tovik::testing::plugin_archive(
                    next.version, defects_listed<tovik::testing::ArchiveDefect>(query_value(query, "archive_defects"),
                                                                                archive_defect_named));
                tovik::testing::make_release(service.folder() / "dl", next);
                return std::string("ok\n");
            });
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
