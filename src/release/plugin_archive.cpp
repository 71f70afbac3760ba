#include "release/plugin_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "common/fd.h"
#include "common/utf8.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFirstBuffer = 8 * 1024;
constexpr std::uint32_t kModeMask = 0755;
constexpr std::uint32_t kDosFolder = 0x10;
constexpr std::uint32_t kDosReadOnly = 0x01;

std::string errno_text(int err = errno) { return std::error_code(err, std::generic_category()).message(); }

std::string zip_text(int code) {
    if (code == ZIP_ER_CRC) return std::string(kInvalidChecksum);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string zip_text(zip_error_t* error) {
    if (zip_error_code_zip(error) == ZIP_ER_CRC) return std::string(kInvalidChecksum);
    return zip_error_strerror(error);
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

bool is_folder_name(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

// Reads the entry whole into buffer (kept between entries), growing it by doubling.
std::expected<std::size_t, std::string> read_entry(zip_t* archive, zip_uint64_t index, std::string& buffer) {
    Entry entry(zip_fopen_index(archive, index, 0));
    if (!entry) return std::unexpected(zip_text(zip_get_error(archive)));
    if (buffer.size() < kFirstBuffer) buffer.resize(kFirstBuffer);
    std::size_t length = 0;
    for (;;) {
        if (length == buffer.size()) buffer.resize(buffer.size() * 2);
        const zip_int64_t got = zip_fread(entry.get(), buffer.data() + length, buffer.size() - length);
        if (got < 0) return std::unexpected(zip_text(zip_file_get_error(entry.get())));
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    return length;
}

std::expected<void, std::string> write_entry(const fs::path& path, std::string_view bytes,
                                             std::optional<std::uint32_t> mode) {
    // Never through a link: only this unpacking writes into the folder.
    const Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file) return std::unexpected(errno_text());
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(file.get(), bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text());
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    // A mode that cannot be set leaves the one the file was made with.
    if (mode) (void)::fchmod(file.get(), static_cast<mode_t>(*mode & kModeMask));
    return {};
}

std::expected<void, std::string> unpack_entry(zip_t* archive, zip_uint64_t index, const fs::path& destination,
                                              std::string& buffer) {
    const char* raw_name = zip_get_name(archive, index, 0);
    if (!raw_name) return std::unexpected(zip_text(zip_get_error(archive)));
    const std::string_view name(raw_name);
    const auto inside = archive_entry_path(name);
    if (!inside) return std::unexpected("unsafe path in the archive: " + decode_lossy(name));
    const fs::path out = inside->empty() ? destination : destination / *inside;

    std::error_code error;
    if (is_folder_name(name)) {
        fs::create_directories(out, error);
        if (error) return std::unexpected(error.message());
        return {};
    }
    fs::create_directories(out.parent_path(), error);
    if (error) return std::unexpected(error.message());

    // libzip reads more methods than the plugin's archives use; the rest are refused here.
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
    const auto length = read_entry(archive, index, buffer);
    if (!length) return std::unexpected(length.error());

    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    std::optional<std::uint32_t> mode;
    if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) == 0) {
        mode = archive_entry_mode(host, attributes);
    }
    return write_entry(out, std::string_view(buffer.data(), *length), mode);
}

std::expected<void, std::string> unpack(zip_t* raw, const fs::path& destination) {
    const Archive archive(raw);
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) return std::unexpected(error.message());
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) return std::unexpected(zip_text(zip_get_error(archive.get())));
    std::string buffer;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        if (auto done = unpack_entry(archive.get(), index, destination, buffer); !done) return done;
    }
    return {};
}

// Takes the source (or the error of making it) and opens the archive over it.
std::expected<void, std::string> open_and_unpack(zip_source_t* source, zip_error_t& error,
                                                 const fs::path& destination) {
    zip_t* opened = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!opened) {
        if (source) zip_source_free(source);
        std::string text = zip_text(&error);
        zip_error_fini(&error);
        return std::unexpected(std::move(text));
    }
    zip_error_fini(&error);
    return unpack(opened, destination);
}

}  // namespace

std::optional<std::string> archive_entry_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || name.starts_with('/')) return std::nullopt;
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        // An empty component counts as ".": "a//../.." must not read as one level deep.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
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

std::expected<void, std::string> unpack_plugin_archive(const fs::path& archive, const fs::path& destination) {
    zip_error_t error;
    zip_error_init(&error);
    return open_and_unpack(zip_source_file_create(archive.c_str(), 0, -1, &error), error, destination);
}

std::expected<void, std::string> unpack_plugin_archive_bytes(std::string_view archive, const fs::path& destination) {
    zip_error_t error;
    zip_error_init(&error);
    // The bytes are lent: libzip neither copies nor frees them.
    return open_and_unpack(zip_source_buffer_create(archive.data(), archive.size(), 0, &error), error, destination);
}

}  // namespace tovik
