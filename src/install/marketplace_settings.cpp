#include "install/marketplace_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "common/fd.h"
#include "common/json.h"
#include "common/utf8.h"

namespace tovik {

namespace {

std::string errno_text(int err = errno) { return std::error_code(err, std::system_category()).message(); }

struct ReadFailure {
    bool missing = false;
    std::string message;
};

std::expected<std::string, ReadFailure> read_whole(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO in the file's place reads as empty instead of stalling the flow.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(ReadFailure{errno == ENOENT, errno_text()});
    std::string text;
    char buffer[16384];
    while (true) {
        const auto n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            return std::unexpected(ReadFailure{false, errno_text()});
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (!is_valid_utf8(text)) return std::unexpected(ReadFailure{false, "the file is not valid UTF-8"});
    return text;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Creates path as a new file (0600, never through a link), writes bytes, flushes them to disk
// and gives it mode. A file it made is removed again when a step fails.
std::expected<void, std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                std::optional<mode_t> mode) {
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Fd fd(::open(path.c_str(), flags, 0600));
    if (fd.get() < 0 && errno == EEXIST) {
        // A file left by an earlier run under the same name; anything else stays and fails.
        const int open_error = errno;
        if (::unlink(path.c_str()) == 0) {
            fd = Fd(::open(path.c_str(), flags, 0600));
        } else {
            errno = open_error;
        }
    }
    if (fd.get() < 0) return std::unexpected(errno_text());
    const bool written = write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0 && (!mode || ::fchmod(fd.get(), *mode) == 0);
    if (!written) {
        const int err = errno;
        ::unlink(path.c_str());
        return std::unexpected(errno_text(err));
    }
    return {};
}

void sync_folder(const std::filesystem::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

std::uint64_t system_unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::expected<std::optional<std::string>, std::string> moved_settings_text(std::string_view text,
                                                                           std::string_view url) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto marketplaces = parsed->find("extraKnownMarketplaces");
    if (marketplaces == parsed->end() || !marketplaces->is_object()) return std::nullopt;
    const auto entry = marketplaces->find("tovik");
    if (entry == marketplaces->end() || !entry->is_object()) return std::nullopt;
    // Anywhere in the entry counts, not only its source.
    if (to_json_text(*entry).find(kOldMarketplaceRepo) == std::string::npos) return std::nullopt;

    Json source = Json::object();
    source["source"] = "url";
    source["url"] = std::string(url);
    (*entry)["source"] = std::move(source);  // an existing member keeps its place
    try {
        return parsed->dump(2) + "\n";
    } catch (const Json::exception& e) {
        return std::unexpected(json_library_message(e.what()));
    }
}

std::expected<bool, std::string> move_marketplace_source(const std::filesystem::path& settings, std::string_view url,
                                                         const UnixSecondsSource& now) {
    const std::string shown = settings.string();
    auto text = read_whole(settings);
    if (!text) {
        if (text.error().missing) return false;
        return std::unexpected("could not read " + shown + ": " + text.error().message);
    }
    auto moved = moved_settings_text(*text, url);
    if (!moved) return std::unexpected(std::move(moved.error()));
    if (!*moved) return false;

    // A linked settings file stays a link: its target is replaced, beside the target.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(settings.c_str(), nullptr), &std::free);
    if (!resolved) return std::unexpected(errno_text());
    const std::filesystem::path real(resolved.get());
    const auto folder = real.parent_path();
    const auto name = real.filename().string();
    if (folder.empty()) return std::unexpected(std::string("no folder"));
    if (name.empty()) return std::unexpected(std::string("no file name"));

    std::optional<mode_t> mode;
    if (struct stat info {}; ::stat(real.c_str(), &info) == 0) mode = info.st_mode & 07777;

    const auto backup = folder / (name + ".tovik-backup-" + std::to_string(now()));
    if (auto copied = write_new_file(backup, *text, mode); !copied) {
        return std::unexpected("could not back up " + shown + ": " + copied.error());
    }

    const auto temporary = folder / ("." + name + ".tovik-" + std::to_string(::getpid()) + ".tmp");
    if (auto written = write_new_file(temporary, **moved, mode); !written) {
        return std::unexpected("could not write " + shown + ": " + written.error());
    }
    if (::rename(temporary.c_str(), real.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return std::unexpected("could not write " + shown + ": " + errno_text(err));
    }
    sync_folder(folder);
    return true;
}

}  // namespace tovik
