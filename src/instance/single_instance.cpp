#include "instance/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "common/fd.h"
#include "common/json.h"
#include "common/utf8.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kReadDeadline = std::chrono::seconds(2);
// Connections being read at once. When more wait, the oldest unfinished ones make room, at most
// half the table per round, so a connection taken in one round is read in the next whatever
// crowds in behind it.
constexpr std::size_t kMaxOpenConnections = 64;
constexpr std::size_t kAcceptsPerRound = kMaxOpenConnections / 2;
constexpr int kBacklog = 128;

std::string errno_text(int err) { return std::strerror(err); }

void log_line(const std::string& text) {
    std::string line = "tovik: single instance: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// App ids become one path component: no separators, no dot names.
bool is_safe_app_id(std::string_view app_id) {
    if (app_id.empty() || app_id.size() > 64 || app_id.front() == '.') return false;
    return std::all_of(app_id.begin(), app_id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

// Unset, empty and relative values are ignored, as XDG asks of relative ones.
bool is_absolute_dir(const std::optional<std::string>& dir) { return dir && dir->starts_with('/'); }

// A trailing slash would make the system follow a link that the folder checks must not follow.
fs::path without_trailing_slashes(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof(addr.sun_path)) return std::unexpected("socket path is too long: " + text);
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

std::optional<uid_t> peer_uid(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
}

// Milliseconds left until the deadline, for poll; 0 once it has passed.
int ms_left(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

// Waits for events on one descriptor until the deadline: false when it passed first.
bool wait_for(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, ms_left(deadline));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true;  // the next call on fd reports the trouble
    }
}

enum class HandOver { delivered, nobody_listens };

// Connects to a running instance, sends the frame and waits for its acknowledgement, all before
// the deadline: a stopped or flooded instance must not hold this start.
std::expected<HandOver, std::string> try_hand_over(const sockaddr_un& addr, const std::string& frame,
                                                   SteadyClock::time_point deadline) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected("cannot create a socket: " + errno_text(errno));
    // A local socket never connects in the background: a non-blocking connect to a full backlog
    // fails at once, so a blocking one waits instead, no longer than the send time-out allows.
    int rc;
    do {
        const int left = ms_left(deadline);
        if (left == 0) return std::unexpected(std::string(kInstanceNoAnswer));
        timeval timeout{left / 1000, (left % 1000) * 1000};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) return HandOver::nobody_listens;
        if (errno == EAGAIN) return std::unexpected(std::string(kInstanceNoAnswer));
        return std::unexpected("cannot reach the running instance: " + errno_text(errno));
    }
    // Our arguments go to our own user only, even if the folder checks were somehow bypassed.
    auto uid = peer_uid(fd.get());
    if (!uid || *uid != ::geteuid()) return std::unexpected("the instance socket belongs to another user");
    if (::fcntl(fd.get(), F_SETFL, O_NONBLOCK) != 0) {
        return std::unexpected("cannot hand over to the running instance: " + errno_text(errno));
    }

    std::string_view rest = frame;
    while (!rest.empty()) {
        const ssize_t n = ::send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            rest.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno == EAGAIN) {
            if (!wait_for(fd.get(), POLLOUT, deadline)) return std::unexpected(std::string(kInstanceNoAnswer));
        } else if (errno == EPIPE || errno == ECONNRESET) {
            return std::unexpected(std::string(kInstanceNoAnswer));
        } else if (errno != EINTR) {
            return std::unexpected("cannot hand over to the running instance: " + errno_text(errno));
        }
    }
    // Sent is not taken: the bytes sit in the socket even while the instance is stopped.
    for (;;) {
        char reply = 0;
        const ssize_t n = ::recv(fd.get(), &reply, 1, 0);
        if (n == 1 && reply == kInstanceAck) return HandOver::delivered;
        // Closed without the acknowledgement: dropped unread to make room for others.
        if (n >= 0) return std::unexpected(std::string(kInstanceNoAnswer));
        if (errno == EAGAIN) {
            if (!wait_for(fd.get(), POLLIN, deadline)) return std::unexpected(std::string(kInstanceNoAnswer));
        } else if (errno != EINTR) {
            return std::unexpected(std::string(kInstanceNoAnswer));
        }
    }
}

std::string json_string(std::string_view bytes) { return to_json_text(Json(decode_lossy(bytes))); }

// Holds an exclusive lock on a file for its lifetime.
class FileLock {
public:
    // Another start holds the lock only for a hand-over and a bind; one that stays in there past
    // the deadline is stuck, and waiting for it would stick this start too.
    static std::expected<FileLock, std::string> take(const fs::path& path, SteadyClock::time_point deadline) {
        Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) return std::unexpected("cannot open " + path.string() + ": " + errno_text(errno));
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return std::unexpected("cannot lock " + path.string() + ": " + errno_text(errno));
            }
            if (SteadyClock::now() >= deadline) return std::unexpected(std::string(kInstanceNoAnswer));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return FileLock(std::move(fd));
    }

private:
    explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;  // closing it releases the lock
};

struct Connection {
    Fd fd;
    std::string buffer;
    SteadyClock::time_point deadline;
};

// Bytes still wanted to finish the header or the frame; frame_size is known once the header is in.
std::size_t wanted(const Connection& c) {
    if (c.buffer.size() < 4) return 4 - c.buffer.size();
    const auto* b = reinterpret_cast<const unsigned char*>(c.buffer.data());
    std::size_t length =
        (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
    return 4 + length - c.buffer.size();
}

constexpr const char* kSocketName = "instance.sock";
constexpr const char* kLockName = "instance.lock";

// Why a folder on the way to the socket cannot be trusted, or nothing when it can. The socket's
// own folder may be open to others: it is ours, and made private before it is used.
std::optional<std::string> untrusted_folder(const struct stat& st, const fs::path& path, uid_t user,
                                            bool holds_socket) {
    if (!S_ISDIR(st.st_mode)) return path.string() + " is not a folder";
    if (st.st_uid != user) return path.string() + " belongs to another user";
    // Whoever may write here could move our folder aside and put theirs in its place; the sticky
    // bit, as on /tmp, keeps them to their own names.
    if (!holds_socket && (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return path.string() + " is writable by others";
    }
    return std::nullopt;
}

// Why name (in the folder at) could not be opened as a folder; a link that was followed is
// judged by where it leads.
std::string open_failure(int at, const fs::path& name, const fs::path& path, bool followed, int err) {
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode) && !followed) return path.string() + " is a symbolic link";
        if (!S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) return path.string() + " is not a folder";
    }
    return "cannot open " + path.string() + ": " + errno_text(err);
}

// The runtime folder is the session's and must be there as it is; the cache folder is made when
// missing and may be a link the user made (a link of anyone else's is not followed).
enum class BaseFolder { runtime, cache };

// Walks from base down through `below`, making missing folders with mode 0700; the last one
// holds the socket. Each step is opened without following a link and checked on its descriptor,
// and the last folder is set to mode 0700 through that same descriptor: nothing swapped in
// between is checked or changed in its place, and nothing of another user's is ever changed.
std::expected<fs::path, std::string> private_folder(const fs::path& base,
                                                    const std::vector<std::string>& below, BaseFolder kind,
                                                    uid_t user) {
    Fd dir;
    fs::path path;
    for (std::size_t i = 0; i <= below.size(); ++i) {
        const bool at_base = i == 0;
        const fs::path name = at_base ? base : fs::path(below[i - 1]);
        const int at = at_base ? AT_FDCWD : dir.get();
        path = at_base ? base : path / name;
        bool made = false;
        if (!at_base || kind == BaseFolder::cache) {
            if (::mkdirat(at, name.c_str(), 0700) == 0) {
                made = true;
            } else if (errno != EEXIST) {
                return std::unexpected("cannot create " + path.string() + ": " + errno_text(errno));
            }
        }
        int nofollow = O_NOFOLLOW;
        if (at_base && kind == BaseFolder::cache) {
            struct stat link {};
            if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid == user) {
                nofollow = 0;
            }
        }
        Fd next(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow));
        if (!next) return std::unexpected(open_failure(at, name, path, nofollow == 0, errno));
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) {
            return std::unexpected("cannot inspect " + path.string() + ": " + errno_text(errno));
        }
        const bool last = i == below.size();
        if (auto why = untrusted_folder(st, path, user, last)) return std::unexpected(*why);
        // The umask may have taken bits from a folder just made; the socket's folder is set to
        // exactly 0700 whatever it had.
        if ((made || last) && (st.st_mode & 07777) != 0700) {
            if (::fchmod(next.get(), 0700) != 0) {
                return std::unexpected("cannot make " + path.string() + " private: " + errno_text(errno));
            }
            if (!made) {
                char mode[8];
                std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
                log_line("made " + path.string() + " private (it had mode " + mode + ")");
            }
        }
        dir = std::move(next);
    }
    if (::faccessat(dir.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return std::unexpected("cannot write in " + path.string() + ": " + errno_text(errno));
    }
    // Names another user left while the folder was open to them: nobody else can make new ones
    // now, and theirs would stand in for the socket or its lock.
    for (const char* file : {kSocketName, kLockName}) {
        struct stat entry {};
        if (::fstatat(dir.get(), file, &entry, AT_SYMLINK_NOFOLLOW) == 0 && entry.st_uid != user) {
            ::unlinkat(dir.get(), file, 0);
        }
    }
    fs::path socket = path / kSocketName;
    if (auto addr = socket_address(socket); !addr) return std::unexpected(addr.error());
    return socket;
}

}  // namespace

std::string encode_instance_frame(const InstanceMessage& message) {
    static constexpr std::string_view kHead = "{\"argv\":[";
    static constexpr std::string_view kMiddle = "],\"cwd\":";
    std::string cwd = json_string(message.cwd);
    if (kHead.size() + kMiddle.size() + cwd.size() + 1 > kInstanceMaxFrame) cwd = "\"\"";
    std::size_t size = kHead.size() + kMiddle.size() + cwd.size() + 1;

    std::string args;
    const std::size_t count = std::min(message.argv.size(), kInstanceMaxArgs);
    for (std::size_t i = 0; i < count; ++i) {
        std::string arg = json_string(message.argv[i]);
        const std::size_t extra = arg.size() + (i == 0 ? 0 : 1);
        if (size + extra > kInstanceMaxFrame) break;
        if (i != 0) args += ',';
        args += arg;
        size += extra;
    }

    std::string frame(4, '\0');
    frame[0] = static_cast<char>((size >> 24) & 0xff);
    frame[1] = static_cast<char>((size >> 16) & 0xff);
    frame[2] = static_cast<char>((size >> 8) & 0xff);
    frame[3] = static_cast<char>(size & 0xff);
    frame.reserve(4 + size);
    frame.append(kHead).append(args).append(kMiddle).append(cwd).append("}");
    return frame;
}

std::expected<InstanceMessage, std::string> decode_instance_message(std::string_view body) {
    auto parsed = parse_json(body, JsonReadOptions{.refuse_duplicate_keys = true, .max_depth = 4});
    if (!parsed) return std::unexpected("not JSON: " + parsed.error().message);
    const Json& value = *parsed;
    if (!value.is_object()) return std::unexpected("not a JSON object");
    for (const auto& [key, _] : value.items()) {
        if (key != "argv" && key != "cwd") return std::unexpected("unknown key \"" + key + "\"");
    }
    auto argv = value.find("argv");
    auto cwd = value.find("cwd");
    if (argv == value.end() || !argv->is_array()) return std::unexpected("\"argv\" is not an array");
    if (cwd == value.end() || !cwd->is_string()) return std::unexpected("\"cwd\" is not a string");
    if (argv->size() > kInstanceMaxArgs) return std::unexpected("too many arguments");
    InstanceMessage message;
    for (const auto& arg : *argv) {
        if (!arg.is_string()) return std::unexpected("an argument is not a string");
        message.argv.push_back(arg.get<std::string>());
    }
    message.cwd = cwd->get<std::string>();
    return message;
}

InstanceFolders instance_folders_from_environment() {
    const auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    InstanceFolders folders;
    folders.runtime_dir = variable("XDG_RUNTIME_DIR");
    folders.cache_home = variable("XDG_CACHE_HOME");
    folders.home = variable("HOME");
    if (!is_absolute_dir(folders.home)) {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(folders.user, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir) {
            folders.home = found->pw_dir;
        }
    }
    return folders;
}

std::expected<fs::path, std::string> instance_socket_path(std::string_view app_id,
                                                          const InstanceFolders& folders) {
    if (!is_safe_app_id(app_id)) return std::unexpected("unusable app id: " + std::string(app_id));
    // The runtime folder first, then the cache folder; never a shared folder such as /tmp, where
    // another user could take the name first and keep the program from starting.
    std::vector<std::string> tried;
    if (is_absolute_dir(folders.runtime_dir)) {
        const fs::path runtime = without_trailing_slashes(*folders.runtime_dir);
        auto socket = private_folder(runtime, {std::string(app_id)}, BaseFolder::runtime, folders.user);
        if (socket) return socket;
        tried.push_back((runtime / std::string(app_id)).string() + " (" + socket.error() + ")");
    }
    fs::path cache;
    if (is_absolute_dir(folders.cache_home)) {
        cache = without_trailing_slashes(*folders.cache_home);
    } else if (is_absolute_dir(folders.home)) {
        cache = without_trailing_slashes(*folders.home) / ".cache";
    }
    if (!cache.empty()) {
        auto socket = private_folder(cache, {std::string(app_id), "run"}, BaseFolder::cache, folders.user);
        if (socket) {
            if (!tried.empty()) {
                log_line("not using " + tried.front() + "; using " + socket->parent_path().string());
            }
            return socket;
        }
        tried.push_back((cache / std::string(app_id) / "run").string() + " (" + socket.error() + ")");
    }
    if (tried.empty()) {
        return std::unexpected(
            std::string("no private folder for the instance socket: neither a runtime "
                        "folder nor a home folder is known"));
    }
    std::string message = "no private folder for the instance socket; tried " + tried.front();
    if (tried.size() > 1) message += " and " + tried.back();
    return std::unexpected(message);
}

struct SingleInstance::Impl {
    fs::path path;
    Fd listener;
    dev_t device = 0;
    ino_t inode = 0;
    Fd wake_read;
    Fd wake_write;
    std::thread thread;

    ~Impl() {
        if (thread.joinable()) {
            char byte = 1;
            while (::write(wake_write.get(), &byte, 1) < 0 && errno == EINTR) {
            }
            thread.join();
        }
        // Remove the socket only while it is still the one we bound.
        struct stat st {};
        if (listener && ::lstat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) {
            ::unlink(path.c_str());
        }
    }

    // Connections closed to make room, not yet logged; the serve thread's own.
    std::size_t evicted = 0;
    SteadyClock::time_point evicted_logged{};

    void run(const std::function<void(InstanceMessage)>& on_message);
    void accept_new(std::vector<Connection>& connections);
};

namespace {

// Reads what the connection has, up to the end of its one frame: a connection hands over one
// message and is closed after it, whatever else it sends. True once it is finished with.
bool read_from(Connection& c, const std::function<void(InstanceMessage)>& on_message) {
    for (;;) {
        char chunk[16384];
        const ssize_t n = ::read(c.fd.get(), chunk, std::min(sizeof(chunk), wanted(c)));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            log_line("dropped a hand-over: " + errno_text(errno));
            return true;
        }
        if (n == 0) {
            log_line("dropped a hand-over: the connection closed before a whole message");
            return true;
        }
        c.buffer.append(chunk, static_cast<std::size_t>(n));
        if (c.buffer.size() == 4) {
            const std::size_t length = wanted(c);
            if (length > kInstanceMaxFrame) {
                log_line("dropped a hand-over: a message of " + std::to_string(length) + " bytes is too large");
                return true;
            }
            if (length == 0) {
                log_line("dropped a hand-over: empty message");
                return true;
            }
        }
        if (c.buffer.size() > 4 && wanted(c) == 0) {
            auto message = decode_instance_message(std::string_view(c.buffer).substr(4));
            if (!message) {
                log_line("dropped a hand-over: " + message.error());
                return true;
            }
            // A sender that stopped waiting has told its user the hand-over failed; acting on it
            // now, when this instance catches up, would open what was reported as not opened.
            pollfd hang_up{c.fd.get(), POLLRDHUP, 0};
            if (::poll(&hang_up, 1, 0) > 0 && (hang_up.revents & (POLLRDHUP | POLLHUP)) != 0) {
                log_line("dropped a hand-over: its sender stopped waiting for it");
                return true;
            }
            on_message(std::move(*message));
            // The sender waits for this byte. Nothing was sent on this socket before, so it fits.
            const char ack = kInstanceAck;
            (void)::send(c.fd.get(), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            return true;
        }
    }
}

}  // namespace

// Takes waiting connections, at most half the table per round; when the table is full the
// oldest unfinished connections are closed to make room. The backlog keeps moving, so those who
// reconnect fast cannot keep a newcomer from being taken and read.
void SingleInstance::Impl::accept_new(std::vector<Connection>& connections) {
    std::size_t dropped = 0;
    for (std::size_t taken = 0; taken < kAcceptsPerRound; ++taken) {
        Fd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) log_line("accept failed: " + errno_text(errno));
            break;
        }
        auto uid = peer_uid(fd.get());
        if (!uid || *uid != ::geteuid()) {
            log_line("dropped a connection from another user");
            continue;
        }
        // Connections are kept in the order they came, so the oldest is first.
        if (connections.size() >= kMaxOpenConnections) {
            connections.erase(connections.begin());
            ++dropped;
        }
        connections.push_back(Connection{std::move(fd), {}, SteadyClock::now() + kReadDeadline});
    }
    // A flood would make a line per round; one a second tells the same.
    evicted += dropped;
    const auto now = SteadyClock::now();
    if (evicted != 0 && now - evicted_logged >= std::chrono::seconds(1)) {
        log_line("dropped " + std::to_string(evicted) + " unfinished hand-overs to make room for newer ones");
        evicted = 0;
        evicted_logged = now;
    }
}

void SingleInstance::Impl::run(const std::function<void(InstanceMessage)>& on_message) {
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({wake_read.get(), POLLIN, 0});
        fds.push_back({listener.get(), POLLIN, 0});
        for (const auto& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});

        int timeout_ms = -1;
        if (!connections.empty()) {
            auto first =
                std::min_element(connections.begin(), connections.end(),
                                 [](const auto& a, const auto& b) { return a.deadline < b.deadline; });
            timeout_ms = ms_left(first->deadline);
        }
        if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
            if (errno == EINTR) continue;
            log_line("poll failed: " + errno_text(errno));
            return;
        }
        if (fds[0].revents != 0) return;

        // Finished or refused connections are closed by erasing them.
        std::vector<bool> done(connections.size(), false);
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (fds[i + 2].revents != 0) done[i] = read_from(connections[i], on_message);
        }
        const auto now = SteadyClock::now();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (!done[i] && connections[i].deadline <= now) {
                log_line("dropped a hand-over: no whole message within the deadline");
                done[i] = true;
            }
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (done[i]) continue;
            if (kept != i) connections[kept] = std::move(connections[i]);
            ++kept;
        }
        connections.resize(kept);

        if (fds[1].revents != 0) accept_new(connections);
    }
}

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

const fs::path& SingleInstance::socket_path() const { return impl_->path; }

std::expected<std::optional<SingleInstance>, std::string> SingleInstance::acquire(
    std::string_view app_id, const InstanceMessage& self) {
    return acquire(app_id, self, instance_folders_from_environment());
}

std::expected<std::optional<SingleInstance>, std::string> SingleInstance::acquire(
    std::string_view app_id, const InstanceMessage& self, const InstanceFolders& folders) {
    auto path = instance_socket_path(app_id, folders);
    if (!path) return std::unexpected(path.error());
    auto addr = socket_address(*path);
    if (!addr) return std::unexpected(addr.error());
    const std::string frame = encode_instance_frame(self);
    const auto deadline = SteadyClock::now() + kInstanceHandOverTime;

    auto first = try_hand_over(*addr, frame, deadline);
    if (!first) return std::unexpected(first.error());
    if (*first == HandOver::delivered) return std::optional<SingleInstance>{};

    // Two starts at once would both find nobody listening, and the later one would unlink the
    // earlier one's fresh socket; the lock makes the look-again-then-bind step one at a time.
    auto lock = FileLock::take(path->parent_path() / kLockName, deadline);
    if (!lock) return std::unexpected(lock.error());

    for (int attempt = 0; attempt < 2; ++attempt) {
        auto again = try_hand_over(*addr, frame, deadline);
        if (!again) return std::unexpected(again.error());
        if (*again == HandOver::delivered) return std::optional<SingleInstance>{};

        // Nobody listens: whatever file is there is left over from an instance that died.
        if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
            return std::unexpected("cannot remove the stale socket " + path->string() + ": " +
                                   errno_text(errno));
        }
        auto impl = std::make_unique<Impl>();
        impl->path = *path;
        impl->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!impl->listener) return std::unexpected("cannot create a socket: " + errno_text(errno));
        if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
            // A start that does not take the lock got there in between: hand over to it instead.
            if (errno == EADDRINUSE && attempt == 0) continue;
            return std::unexpected("cannot bind " + path->string() + ": " + errno_text(errno));
        }
        struct stat st {};
        if (::lstat(path->c_str(), &st) == 0) {
            impl->device = st.st_dev;
            impl->inode = st.st_ino;
        }
        if (::listen(impl->listener.get(), kBacklog) != 0) {
            return std::unexpected("cannot listen on " + path->string() + ": " + errno_text(errno));
        }
        return std::optional<SingleInstance>(SingleInstance(std::move(impl)));
    }
    return std::unexpected("cannot bind " + path->string() + ": the address stays in use");
}

void SingleInstance::serve(std::function<void(InstanceMessage)> on_message) {
    if (!impl_ || impl_->thread.joinable()) return;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        log_line("cannot start serving: " + errno_text(errno));
        return;
    }
    impl_->wake_read = Fd(pipe_fds[0]);
    impl_->wake_write = Fd(pipe_fds[1]);
    Impl* impl = impl_.get();
    impl_->thread = std::thread([impl, callback = std::move(on_message)] { impl->run(callback); });
}

}  // namespace tovik
