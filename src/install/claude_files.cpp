/*
 * Saves a Claude Code file's bytes and mode before the install flow changes it, and writes them
 * back later. restore_claude_file either deletes the file or resolves its real path and hands it
 * to replace_through_rename. That function writes a temporary with write_new_file beside the
 * target, renames it over the target, then flushes the folder.
 */
#include "install/claude_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "common/fd.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

// Claude Code's files are small; one far beyond that is not taken whole into memory.
constexpr std::size_t kSavedFileLimit = 16 * 1024 * 1024;

std::string errno_text(int err = errno) { return std::error_code(err, std::system_category()).message(); }

void sync_folder(const fs::path& folder) {
    // A rename is durable only once the folder itself is flushed. Failures are ignored, as the
    // file is already in place.
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

SavedFile save_claude_file(const fs::path& path) {
    SavedFile saved{.path = path};
    // Non-blocking, so that a FIFO in the file's place cannot stall the flow.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        // A missing file is a known state: readable with no bytes, so a restore deletes whatever
        // appears there later. Any other open error leaves the file unreadable.
        saved.readable = errno == ENOENT;
        return saved;
    }
    struct stat info {};
    // Folders, FIFOs and devices are not saved, and so are never restored.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return saved;
    std::string bytes;
    if (read_fully(fd.get(), bytes, kSavedFileLimit) != 0) return saved;
    saved.readable = true;
    saved.bytes = std::move(bytes);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    saved.mode = info.st_mode & 07777;
    return saved;
}

std::expected<void, std::string> restore_claude_file(const SavedFile& saved) {
    if (!saved.readable) return {};
    if (!saved.bytes) {
        // A file already gone counts as restored.
        if (::unlink(saved.path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_text());
        return {};
    }
    fs::path real = saved.path;
    // realpath follows every link, so the rename below replaces the link's target and the link
    // itself stays.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(saved.path.c_str(), nullptr), &std::free);
    if (resolved) {
        real = resolved.get();
    } else if (errno == ENOENT) {
        // Gone meanwhile: made again where it was.
        std::error_code error;
        // Parent folders that were removed meanwhile are made again before writing.
        fs::create_directories(real.parent_path(), error);
        if (error) return std::unexpected(error.message());
    } else {
        return std::unexpected(errno_text());
    }
    return replace_through_rename(real, *saved.bytes, saved.mode);
}

std::expected<void, std::string> replace_through_rename(const fs::path& real, std::string_view bytes,
                                                        std::optional<mode_t> mode) {
    const fs::path folder = real.parent_path();
    // The temporary sits in the target's folder, so the rename stays on one file system and
    // replaces the file in one step. The pid keeps two running processes apart. Example:
    // settings.json is first written as .settings.json.tovik-<pid>.tmp.
    const auto temporary = folder / ("." + real.filename().string() + ".tovik-" + std::to_string(::getpid()) + ".tmp");
    if (auto written = write_new_file(temporary, bytes, mode); !written) return written;
    if (::rename(temporary.c_str(), real.c_str()) != 0) {
        // errno is kept before unlink can change it.
        const int err = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(errno_text(err));
    }
    sync_folder(folder);
    return {};
}

std::expected<void, std::string> write_new_file(const fs::path& path, std::string_view bytes,
                                                std::optional<mode_t> mode) {
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Fd fd(::open(path.c_str(), flags, 0600));
    if (fd.get() < 0 && errno == EEXIST) {
        // A file left by an earlier run under the same name; anything else stays and fails.
        const int open_error = errno;
        if (::unlink(path.c_str()) == 0) {
            fd = Fd(::open(path.c_str(), flags, 0600));
        } else {
            // Only one retry is made. If the unlink fails, errno is set back to EEXIST so the
            // message tells of the clash, not of the unlink.
            errno = open_error;
        }
    }
    if (fd.get() < 0) return std::unexpected(errno_text());
    // The steps run in order and stop at the first failure. The mode is applied only after the
    // bytes are flushed, so the file is 0600 while it is being written.
    const bool written = write_fully(fd.get(), bytes) == 0 && ::fsync(fd.get()) == 0 && (!mode || ::fchmod(fd.get(), *mode) == 0);
    if (!written) {
        const int err = errno;
        ::unlink(path.c_str());
        return std::unexpected(errno_text(err));
    }
    return {};
}

}  // namespace tovik
