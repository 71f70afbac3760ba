#include "app_typing/setting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "common/unicode.h"
#include "common/utf8.h"

namespace tovik {

namespace {

// The file holds one digit; anything this long is not a setting.
constexpr std::size_t kMaxSettingBytes = 4096;

// The whole content of a regular file, or nothing. Opened without blocking so that a FIFO or a
// device put in the file's place cannot stall the caller.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> content;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string text;
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (n == 0) {
                content = std::move(text);
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > kMaxSettingBytes) break;
        }
    }
    ::close(fd);
    return content;
}

}  // namespace

AppTypingSetting read_app_typing_setting(const std::string& folder) {
    const auto content = read_small_file(std::filesystem::path(folder) / "app-typing");
    if (!content || !is_valid_utf8(*content)) return AppTypingSetting::Unset;
    const std::string_view value = trim_white(*content);
    if (value == "1") return AppTypingSetting::On;
    if (value == "0") return AppTypingSetting::Off;
    return AppTypingSetting::Unset;
}

}  // namespace tovik
