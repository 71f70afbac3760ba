// One running program per user: the first start listens on a Unix socket in a private folder,
// later starts hand it their arguments and working folder and exit.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// What a later start hands over: its argument list (program path first) and working folder.
// Both cross as JSON text, so bytes that are not UTF-8 arrive as U+FFFD (decode_lossy); deep
// links are plain ASCII and arrive exactly.
struct InstanceMessage {
    std::vector<std::string> argv;
    std::string cwd;
    bool operator==(const InstanceMessage&) const = default;
};

// Limits of one hand-over; a larger one is cut by the sender and refused by the receiver.
inline constexpr std::size_t kInstanceMaxFrame = 64 * 1024;
inline constexpr std::size_t kInstanceMaxArgs = 256;

// A later start gives up on a running instance that has not taken its hand-over (connected,
// read and acknowledged) within this time, and fails with kInstanceNoAnswer.
inline constexpr std::chrono::seconds kInstanceHandOverTime{3};
inline constexpr std::string_view kInstanceNoAnswer = "the running instance does not answer";
// The one byte the running instance answers once it has taken a message.
inline constexpr char kInstanceAck = '\x06';

// The frame on the wire: 4-byte big-endian length, then the JSON object {"argv":[...],"cwd":"..."}.
// Arguments past kInstanceMaxArgs, then trailing arguments while the frame is too large, are
// left out (the program path is always kept).
std::string encode_instance_frame(const InstanceMessage& message);
// Reads a frame body (without the length); an error names why it was refused.
std::expected<InstanceMessage, std::string> decode_instance_message(std::string_view body);

// Where the socket's folder may go, as the environment gives it; unset, empty and relative
// values count as missing.
struct InstanceFolders {
    std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR
    std::optional<std::string> cache_home;   // XDG_CACHE_HOME
    std::optional<std::string> home;         // HOME, else the user's home in the password database
    uid_t user = ::geteuid();                // whose folder it must be
};

InstanceFolders instance_folders_from_environment();

// "<runtime_dir>/<app_id>/instance.sock"; when there is no runtime folder or it cannot be used
// (missing, not a folder, a link, not `user`'s, writable by others, or our folder in it is
// someone else's or cannot be made or written) "<cache_home or home/.cache>/<app_id>/run/instance.sock";
// never a shared folder such as /tmp, where another user could take the name first. The folder
// is created when missing, must be a real folder (not a link) of `user`, and is set to mode 0700.
// The error names each folder tried and why it was refused.
std::expected<std::filesystem::path, std::string> instance_socket_path(std::string_view app_id,
                                                                       const InstanceFolders& folders);

class SingleInstance {
public:
    // Becomes the primary instance (listening on the socket), or hands `self` to the running one
    // and answers nothing. Errors only when neither can be done; kInstanceNoAnswer when the
    // running one (or another start holding the socket lock) does not answer within
    // kInstanceHandOverTime. The first form takes the folders from the environment.
    static std::expected<std::optional<SingleInstance>, std::string> acquire(std::string_view app_id,
                                                                              const InstanceMessage& self);
    static std::expected<std::optional<SingleInstance>, std::string> acquire(std::string_view app_id,
                                                                             const InstanceMessage& self,
                                                                             const InstanceFolders& folders);

    // Accepts hand-overs on a thread of its own; on_message is called on that thread, one
    // message at a time, and each message is acknowledged after it returns. Only the first call
    // starts the thread; until then later starts wait for their acknowledgement.
    void serve(std::function<void(InstanceMessage)> on_message);

    const std::filesystem::path& socket_path() const;

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    // Stops the thread and removes the socket.
    ~SingleInstance();

    struct Impl;

private:
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovik
