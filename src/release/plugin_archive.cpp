#include "release/plugin_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "common/fd.h"
#include "common/utf8.h"
#include "release/archive_end.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

// One buffer for the whole unpacking: an entry never sits in memory whole.
constexpr std::size_t kCopyBuffer = 64 * 1024;
// Far beyond any path the systems take (macOS: 1,024 bytes).
constexpr std::size_t kMaxLinkTarget = 4'096;
constexpr std::uint32_t kModeMask = 0755;
constexpr std::uint32_t kFileType = 0170000;
constexpr std::uint32_t kLinkType = 0120000;
constexpr std::uint32_t kDosFolder = 0x10;
constexpr std::uint32_t kDosReadOnly = 0x01;

std::string errno_text(int err = errno) { return std::error_code(err, std::generic_category()).message(); }

std::string zip_text(zip_error_t* error) {
    if (zip_error_code_zip(error) == ZIP_ER_CRC) return std::string(kInvalidChecksum);
    return zip_error_strerror(error);
}

// The reader's text for one of its codes; err is the system's, for the codes that carry one
// ("Read error: ...").
std::string zip_text(int code, int err = 0) {
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, code, err);
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return text;
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// The path's components split at "/", without the empty and "." ones: neither names a level, so
// "a//../.." must not read as one level deep.
std::vector<std::string_view> path_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (!part.empty() && part != ".") parts.push_back(part);
    }
    return parts;
}

bool is_folder_name(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

std::string too_many_bytes(const UnpackOptions& options) {
    return "the archive unpacks to more than " + std::to_string(options.max_bytes) + " bytes";
}

// The central directory's own counts, so an archive past the caps writes nothing at all. The
// bytes are counted again while they are read: a declared size is only a claim.
std::expected<void, std::string> check_caps(zip_t* archive, zip_uint64_t count, const UnpackOptions& options) {
    if (count > options.max_entries) {
        return std::unexpected("the archive holds more than " + std::to_string(options.max_entries) + " entries");
    }
    std::uint64_t total = 0;
    for (zip_uint64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // An entry that cannot be read fails when its turn comes.
        if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) continue;
        if (stat.size > options.max_bytes - total) return std::unexpected(too_many_bytes(options));
        total += stat.size;
    }
    return {};
}

struct Unpacking {
    zip_t* archive;
    const fs::path& destination;
    const UnpackOptions& options;
    std::uint64_t bytes_left;
    bool made_link = false;
    std::vector<char> buffer = std::vector<char>(kCopyBuffer);
};

// Hands the entry's data to sink piece by piece, counted against the bytes left. The reader
// checks the CRC-32 only at the end, so a sink may see data that fails afterwards.
template <typename Sink>
std::expected<void, std::string> stream_entry(Unpacking& run, zip_uint64_t index, Sink&& sink) {
    Entry entry(zip_fopen_index(run.archive, index, 0));
    if (!entry) return std::unexpected(zip_text(zip_get_error(run.archive)));
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), run.buffer.data(), run.buffer.size());
        if (got < 0) return std::unexpected(zip_text(zip_file_get_error(entry.get())));
        if (got == 0) return {};
        const auto length = static_cast<std::uint64_t>(got);
        if (length > run.bytes_left) return std::unexpected(too_many_bytes(run.options));
        run.bytes_left -= length;
        if (auto taken = sink(std::string_view(run.buffer.data(), static_cast<std::size_t>(length))); !taken) {
            return taken;
        }
    }
}

std::expected<void, std::string> write_entry(Unpacking& run, zip_uint64_t index, const fs::path& path,
                                             std::optional<std::uint32_t> mode) {
    // Never through a link: the last component is opened without following one, and the folders
    // above it were checked.
    const Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file) return std::unexpected(errno_text());
    if (auto copied = stream_entry(run, index, [&](std::string_view piece) -> std::expected<void, std::string> {
            if (const int err = write_fully(file.get(), piece)) return std::unexpected(errno_text(err));
            return {};
        });
        !copied) {
        // Half an entry, or one whose checksum failed, is not left to look like a good one.
        (void)::unlink(path.c_str());
        return copied;
    }
    // A mode that cannot be set leaves the one the file was made with.
    if (mode) (void)::fchmod(file.get(), static_cast<mode_t>(*mode & kModeMask));
    return {};
}

// The entry's name in a refusal: what it says, then the name as text.
std::unexpected<std::string> refusal(std::string_view what, std::string_view name) {
    return std::unexpected(std::string(what) + decode_lossy(name));
}

std::expected<void, std::string> make_link(Unpacking& run, zip_uint64_t index, std::string_view name,
                                           std::string_view inside, const fs::path& path) {
    constexpr std::string_view kUnsafe = "unsafe symbolic link in the archive: ";
    std::string target;
    auto read = stream_entry(run, index, [&](std::string_view piece) -> std::expected<void, std::string> {
        if (piece.size() > kMaxLinkTarget - target.size()) return refusal(kUnsafe, name);
        target += piece;
        return {};
    });
    if (!read) return read;
    if (!archive_link_stays_inside(inside, target)) return refusal(kUnsafe, name);
    if (::symlink(target.c_str(), path.c_str()) != 0) return std::unexpected(errno_text());
    run.made_link = true;
    return {};
}

// Whether a folder on the way to the entry (with whole, the entry itself too) is a link: a path
// through a link made earlier could end anywhere. Asked of the disk, so a name that differs only
// in case or form still meets the link on a file system that folds them.
bool passes_through_link(const fs::path& destination, std::string_view inside, bool whole) {
    const std::vector<std::string_view> parts = path_parts(inside);
    fs::path at = destination;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i + 1 == parts.size() && !whole) return false;
        at /= parts[i];
        struct stat st {};
        // Nothing there yet, so nothing below it either.
        if (::lstat(at.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

// libzip reads more methods than our archives use; the rest are refused here.
std::expected<void, std::string> check_method(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) return std::unexpected(zip_text(zip_get_error(archive)));
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        return std::unexpected(zip_text(ZIP_ER_ENCRNOTSUPP));
    }
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
        return std::unexpected(zip_text(ZIP_ER_COMPNOTSUPP));
    }
    return {};
}

std::expected<void, std::string> unpack_entry(Unpacking& run, zip_uint64_t index) {
    const char* raw_name = zip_get_name(run.archive, index, 0);
    if (!raw_name) return std::unexpected(zip_text(zip_get_error(run.archive)));
    const std::string_view name(raw_name);
    const auto inside = archive_entry_path(name);
    if (!inside) return refusal("unsafe path in the archive: ", name);
    const fs::path out = inside->empty() ? run.destination : run.destination / *inside;

    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    std::optional<std::uint32_t> mode;
    if (zip_file_get_external_attributes(run.archive, index, 0, &host, &attributes) == 0) {
        mode = archive_entry_mode(host, attributes);
    }
    const bool link = host == ZIP_OPSYS_UNIX && mode && (*mode & kFileType) == kLinkType;
    if (link && run.options.links == ArchiveLinks::refuse) {
        return refusal("symbolic link in the archive: ", name);
    }
    const bool folder = !link && is_folder_name(name);
    if (run.made_link && passes_through_link(run.destination, *inside, folder)) {
        return refusal("unsafe path in the archive: ", name);
    }

    std::error_code error;
    if (folder) {
        fs::create_directories(out, error);
        if (error) return std::unexpected(error.message());
        return {};
    }
    fs::create_directories(out.parent_path(), error);
    if (error) return std::unexpected(error.message());
    if (auto method = check_method(run.archive, index); !method) return method;
    if (link) return make_link(run, index, name, *inside, out);
    return write_entry(run, index, out, mode);
}

std::expected<void, std::string> unpack(zip_t* raw, const fs::path& destination, const UnpackOptions& options) {
    const Archive archive(raw);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) return std::unexpected(zip_text(zip_get_error(archive.get())));
    if (auto fits = check_caps(archive.get(), static_cast<zip_uint64_t>(count), options); !fits) return fits;
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) return std::unexpected(error.message());
    Unpacking run{archive.get(), destination, options, options.max_bytes};
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        if (auto done = unpack_entry(run, index); !done) return done;
    }
    return {};
}

// Takes the source (or the error of making it) and opens the archive over it.
std::expected<void, std::string> open_and_unpack(zip_source_t* source, zip_error_t& error,
                                                 const fs::path& destination, const UnpackOptions& options) {
    zip_t* opened = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!opened) {
        if (source) zip_source_free(source);
        std::string text = zip_text(&error);
        zip_error_fini(&error);
        return std::unexpected(std::move(text));
    }
    zip_error_fini(&error);
    return unpack(opened, destination, options);
}

// Reads the file's bytes for the end's check, failing in the reader's words as it would have.
std::expected<std::string_view, std::string> read_file_at(int fd, std::uint64_t offset, std::size_t length,
                                                          std::string& buffer) {
    buffer.resize(length);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t read = ::pread(fd, buffer.data() + got, length - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return std::unexpected(zip_text(ZIP_ER_READ, errno));
        if (read == 0) return std::unexpected(zip_text(ZIP_ER_EOF));
        got += static_cast<std::size_t>(read);
    }
    return std::string_view(buffer);
}

}  // namespace

std::optional<std::string> archive_entry_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || name.starts_with('/')) return std::nullopt;
    std::vector<std::string_view> kept;
    for (const std::string_view part : path_parts(name)) {
        if (part != "..") {
            kept.push_back(part);
            continue;
        }
        if (kept.empty()) return std::nullopt;
        kept.pop_back();
    }
    std::string path;
    for (const std::string_view part : kept) {
        if (!path.empty()) path += '/';
        path += part;
    }
    return path;
}

std::optional<std::uint32_t> archive_entry_mode(std::uint8_t host_system, std::uint32_t attributes) {
    if (attributes == 0) return std::nullopt;
    if (host_system == ZIP_OPSYS_UNIX) return attributes >> 16;
    if (host_system == ZIP_OPSYS_DOS) {
        std::uint32_t mode = (attributes & kDosFolder) ? 040775 : 0100664;
        if (attributes & kDosReadOnly) mode &= 0555;
        return mode;
    }
    return std::nullopt;
}

bool archive_link_stays_inside(std::string_view entry_path, std::string_view target) {
    if (entry_path.empty() || target.empty() || target.find('\0') != std::string_view::npos ||
        target.starts_with('/')) {
        return false;
    }
    // The folders the link may climb: "app/a/link" may reach "app", never the folder above it.
    std::ptrdiff_t room = std::count(entry_path.begin(), entry_path.end(), '/') - 1;
    // A link at the top would be the top folder itself.
    if (room < 0) return false;
    bool named = false;
    for (const std::string_view part : path_parts(target)) {
        if (part != "..") {
            named = true;
            continue;
        }
        if (named || --room < 0) return false;
    }
    return true;
}

std::expected<void, std::string> unpack_plugin_archive(const fs::path& archive, const fs::path& destination,
                                                       const UnpackOptions& options) {
    // One open file for the check and the reader, so the reader takes the bytes that were checked.
    const Fd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(errno == ENOENT ? zip_text(ZIP_ER_NOENT) : zip_text(ZIP_ER_OPEN, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(zip_text(ZIP_ER_READ, errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto read_at = [&](std::uint64_t offset, std::size_t length, std::string& buffer) {
        return read_file_at(fd.get(), offset, length, buffer);
    };
    if (auto checked = check_archive_end(size, read_at, options.max_entries); !checked) return checked;

    const int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    std::FILE* file = copy < 0 ? nullptr : ::fdopen(copy, "rb");
    if (!file) {
        const int err = errno;
        if (copy >= 0) ::close(copy);
        return std::unexpected(zip_text(ZIP_ER_OPEN, err));
    }
    zip_error_t error;
    zip_error_init(&error);
    // The size checked, whatever is added to the file later.
    zip_source_t* source = zip_source_filep_create(file, 0, static_cast<zip_int64_t>(size), &error);
    if (!source) std::fclose(file);
    return open_and_unpack(source, error, destination, options);
}

std::expected<void, std::string> unpack_plugin_archive_bytes(std::string_view archive, const fs::path& destination,
                                                             const UnpackOptions& options) {
    const auto read_at = [&](std::uint64_t offset, std::size_t length, std::string&) {
        return std::expected<std::string_view, std::string>(archive.substr(static_cast<std::size_t>(offset), length));
    };
    if (auto checked = check_archive_end(archive.size(), read_at, options.max_entries); !checked) return checked;
    zip_error_t error;
    zip_error_init(&error);
    // The bytes are lent: libzip neither copies nor frees them.
    return open_and_unpack(zip_source_buffer_create(archive.data(), archive.size(), 0, &error), error, destination,
                           options);
}

}  // namespace tovik
