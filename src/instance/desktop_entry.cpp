/*
 * Registers the program with a Linux desktop as the handler of "tovik:" links and as a login item.
 * The text builders, desktop_entry_text, autostart_entry_text and merge_mimeapps, only produce
 * file contents. register_url_scheme and write_autostart_entry pass those contents to
 * write_atomically, which writes a temporary file beside the target and renames it over.
 * register_url_scheme writes the .desktop file before touching mimeapps.list, so a failed first
 * write leaves the user's defaults unchanged.
 */
#include "instance/desktop_entry.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

namespace tovik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSchemeKey = "x-scheme-handler/tovik";

// Newline is not trimmed because lines are already split on it; "\r" goes, so files with CRLF
// endings still match.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool is_section_header(std::string_view line) {
    line = trim(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Only the key is compared, after trimming, so "x-scheme-handler/tovik = other.desktop" matches
// whatever its value.
bool is_scheme_line(std::string_view line) {
    const auto eq = line.find('=');
    return eq != std::string_view::npos && trim(line.substr(0, eq)) == kSchemeKey;
}

std::string error_text(const fs::path& path, int err) { return path.string() + ": " + std::strerror(err); }

// Replaces target with content in one step, so a reader never sees half a file.
std::expected<void, std::string> write_atomically(const fs::path& target, std::string_view content,
                                                  mode_t mode) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected("cannot create " + target.parent_path().string() + ": " + ec.message());
    // The temporary file sits in the target's own directory, so rename stays within one file
    // system and replaces the target in one step; mkstemp fills in the XXXXXX with a unique
    // suffix.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::unexpected("cannot write " + error_text(target.parent_path(), errno));
    // Every failure after mkstemp closes the descriptor and unlinks the temporary file, leaving
    // the target untouched.
    auto fail = [&](int err) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected("cannot write " + error_text(target, err));
    };
    std::string_view rest = content;
    while (!rest.empty()) {
        // A partial write only advances rest; EINTR retries the write.
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // mkstemp creates the file with mode 0600, so fchmod gives it the wanted mode; fsync puts the
    // data on disk before the rename makes it visible.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected("cannot write " + error_text(target, err));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected("cannot write " + error_text(target, err));
    }
    return {};
}

}  // namespace

// Example: "/opt/a%b" gives "/opt/a%%b" in double quotes; a path a\b gives a\\\\b inside the
// quotes, because the Exec step doubles the backslash and the string step doubles both again.
std::string desktop_exec_argument(std::string_view exec_path) {
    // First the Exec quoting: inside double quotes, `"`, "`", "$" and "\" take a backslash, and
    // a literal "%" is doubled so it is not read as a field code.
    std::string quoted = "\"";
    for (char c : exec_path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Then the escapes of a string value, which the reader undoes before it unquotes.
    std::string out;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string desktop_entry_text(std::string_view exec_path) {
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tovik Hub\n"
        "Exec=";
    text += desktop_exec_argument(exec_path);
    text +=
        " %u\n"
        "MimeType=x-scheme-handler/tovik;\n"
        "NoDisplay=false\n"
        "Terminal=false\n"
        "Categories=Utility;\n";
    return text;
}

// Lines are split on "\n" with no empty line after a final newline and are joined back with a "\n"
// after each, so the result always ends in a newline.
std::string merge_mimeapps(std::string_view existing) {
    const std::string entry = std::string(kSchemeKey) + "=" + std::string(kDesktopFileName);
    std::vector<std::string> lines;
    while (!existing.empty()) {
        auto nl = existing.find('\n');
        lines.emplace_back(existing.substr(0, nl));
        existing.remove_prefix(nl == std::string_view::npos ? existing.size() : nl + 1);
    }

    std::vector<std::string> out;
    bool in_defaults = false;
    bool written = false;
    // Where our line goes when the section has none: after the section's last non-blank line.
    std::optional<std::size_t> insert_at;
    for (const auto& line : lines) {
        if (is_section_header(line)) {
            in_defaults = trim(line) == "[Default Applications]";
            // insert_at starts right after the first [Default Applications] header and then moves
            // past each non-blank line of that section, so the new line lands before the blank
            // lines that end it.
            if (in_defaults && !insert_at) insert_at = out.size() + 1;
            out.push_back(line);
            continue;
        }
        // Scheme lines in other sections are kept as they are.
        if (in_defaults && is_scheme_line(line)) {
            // The first older line is replaced in place; any repeats go.
            if (!written) out.push_back(entry);
            written = true;
            continue;
        }
        out.push_back(line);
        if (in_defaults && !written && !trim(line).empty()) insert_at = out.size();
    }
    if (!written) {
        if (insert_at) {
            // Example: "[Default Applications]\ntext/html=a.desktop\n\n[Added Associations]\n"
            // gives insert_at 2, so the entry follows the text/html line, ahead of the blank line.
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(*insert_at), entry);
        } else {
            // A new section is set off by one blank line unless the text already ends in one.
            if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
            out.emplace_back("[Default Applications]");
            out.push_back(entry);
        }
    }

    std::string text;
    for (const auto& line : out) text += line + "\n";
    return text;
}

std::expected<void, std::string> register_url_scheme(const fs::path& data_home, const fs::path& config_home,
                                                     std::string_view exec_path) {
    auto desktop = write_atomically(data_home / "applications" / std::string(kDesktopFileName),
                                    desktop_entry_text(exec_path), 0644);
    if (!desktop) return desktop;

    fs::path mimeapps = config_home / "mimeapps.list";
    // A linked list file (kept with the user's other settings) is updated where it really lives.
    std::error_code ec;
    // canonical resolves the link so the rename below replaces the real file and the link stays;
    // if it cannot be resolved, the link path itself is used.
    if (fs::is_symlink(mimeapps, ec)) {
        fs::path real = fs::canonical(mimeapps, ec);
        if (!ec) mimeapps = real;
    }
    std::string existing;
    mode_t mode = 0644;
    struct stat st {};
    // An existing file keeps its permission bits; a missing one (ENOENT) starts empty with 0644,
    // and any other stat error stops before mimeapps.list is written.
    if (::stat(mimeapps.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        std::ifstream in(mimeapps, std::ios::binary);
        if (!in) return std::unexpected("cannot read " + mimeapps.string());
        existing.assign(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) return std::unexpected("cannot read " + mimeapps.string());
    } else if (errno != ENOENT) {
        return std::unexpected("cannot read " + error_text(mimeapps, errno));
    }
    return write_atomically(mimeapps, merge_mimeapps(existing), mode);
}

// Unlike the link handler's Exec, no %u is added, and each arg is quoted as its own argument:
// ["--hidden"] gives the quoted path followed by "--hidden" in quotes.
std::string autostart_entry_text(std::string_view exec_path, const std::vector<std::string>& args) {
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tovik Hub\n"
        "Exec=";
    text += desktop_exec_argument(exec_path);
    for (const std::string& arg : args) {
        text += ' ';
        text += desktop_exec_argument(arg);
    }
    text +=
        "\n"
        "Terminal=false\n";
    return text;
}

fs::path autostart_entry_path(const fs::path& config_home) {
    return config_home / "autostart" / std::string(kDesktopFileName);
}

std::expected<void, std::string> write_autostart_entry(const fs::path& config_home,
                                                       std::string_view exec_path,
                                                       const std::vector<std::string>& args) {
    return write_atomically(autostart_entry_path(config_home), autostart_entry_text(exec_path, args), 0644);
}

}  // namespace tovik
