#include "common/small_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/fd.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

std::string system_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// A fresh hidden name beside the file: ".<name>." and 12 random letters and digits.
std::expected<fs::path, std::string> temporary_name(const fs::path& path) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[12];
    std::size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    std::string name = "." + path.filename().string() + ".";
    for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
    return path.parent_path() / name;
}

}  // namespace

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Only a regular file of our own counts: a link, FIFO or device put in its place reads as
    // nothing, and opening never waits.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string text;
    if (read_fully(fd.get(), text, max_bytes) != 0) return std::nullopt;
    return text;
}

std::expected<void, std::string> write_small_file(const fs::path& path, std::string_view bytes) {
    // The content goes to a new file beside the old one and then takes its name: whatever sits at
    // the name (a link included) is replaced, never written through, and a reader sees the old
    // content or the new one, never half of it.
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        auto name = temporary_name(path);
        if (!name) return std::unexpected(name.error());
        fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return std::unexpected(system_error_text(errno));
        if (fd >= 0) temporary = std::move(*name);
    }
    if (fd < 0) return std::unexpected(system_error_text(EEXIST));

    std::expected<void, std::string> result;
    if (const int err = write_fully(fd, bytes)) result = std::unexpected(system_error_text(err));
    if (result && ::fsync(fd) != 0) result = std::unexpected(system_error_text(errno));
    // After a failed close the descriptor is gone all the same; only the error is kept.
    if (::close(fd) != 0 && result && errno != EINTR) result = std::unexpected(system_error_text(errno));
    if (result && ::rename(temporary.c_str(), path.c_str()) != 0) {
        result = std::unexpected(system_error_text(errno));
    }
    if (!result) {
        ::unlink(temporary.c_str());
        return result;
    }
    // The new name lasts a crash only once the folder is on disk too; that is best effort.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) (void)::fsync(dir.get());
    return {};
}

std::expected<void, std::string> make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

bool something_at(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

void remove_everything_at(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace tovik
