#include "instance/single_instance.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace tovik {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

constexpr std::string_view kApp = "tovik-hub-test";

// The socket's folder under this runtime folder.
InstanceFolders in(const fs::path& runtime) { return {.runtime_dir = runtime.string()}; }

// Collects what the primary's serve thread hands out.
class Inbox {
public:
    std::function<void(InstanceMessage)> sink() {
        return [this](InstanceMessage m) {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(m));
            changed_.notify_all();
        };
    }
    // The messages once there are at least n, or what came within ten seconds.
    std::vector<InstanceMessage> wait_for(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return messages_.size() >= n; });
        return messages_;
    }
    // Whether this message came within ten seconds.
    bool wait_for(const InstanceMessage& wanted) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(messages_.begin(), messages_.end(), wanted) != messages_.end();
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<InstanceMessage> messages_;
};

SingleInstance become_primary(const fs::path& runtime) {
    auto primary = SingleInstance::acquire(kApp, {{"/usr/bin/tovik-hub"}, "/"}, in(runtime));
    if (!primary) throw std::runtime_error(primary.error());
    if (!*primary) throw std::runtime_error("expected to become the primary");
    return std::move(**primary);
}

// Sends raw bytes on a fresh connection to the socket and closes it.
void send_raw(const fs::path& socket_path, const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << std::strerror(errno);
    // The server may hang up part way through a frame it has already refused (one too large):
    // a short send is no fault here, what the server does next is the test.
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << std::strerror(errno);
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// A connection to the socket that is left open: connected, nothing sent. -1 when the backlog is
// full and the connection would have to wait.
int connect_nonblocking(const fs::path& socket_path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string frame(const std::string& body, std::uint32_t length) {
    std::string out;
    for (int shift : {24, 16, 8, 0}) out += static_cast<char>((length >> shift) & 0xff);
    return out + body;
}
std::string frame(const std::string& body) { return frame(body, static_cast<std::uint32_t>(body.size())); }

TEST(SingleInstance, SecondStartHandsItsArgumentsToThePrimary) {
    TempDir runtime;
    auto primary = become_primary(runtime.path);
    Inbox inbox;
    primary.serve(inbox.sink());

    const InstanceMessage second{
        {"/opt/Tovik Hub/tovik-hub", "tovik://apps/install/abc", "--hidden", "caf\xc3\xa9 \"q\" \\", "", "bad\xff\xfe"},
        "/home/tester/a folder"};
    auto handed = SingleInstance::acquire(kApp, second, in(runtime.path));
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_FALSE(handed->has_value());

    // Text that is not UTF-8 crosses as U+FFFD, one per invalid byte here; the rest is exact.
    InstanceMessage expected = second;
    expected.argv.back() = "bad\xef\xbf\xbd\xef\xbf\xbd";
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{expected});

    // Ending the primary removes its socket, and the next start becomes primary.
    const fs::path socket = primary.socket_path();
    EXPECT_EQ(socket, runtime.path / kApp / "instance.sock");
    { SingleInstance gone = std::move(primary); }
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
    auto next = SingleInstance::acquire(kApp, second, in(runtime.path));
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(next->has_value());
}

TEST(SingleInstance, StaleSocketIsReplaced) {
    TempDir runtime;
    auto path = instance_socket_path(kApp, in(runtime.path));
    ASSERT_TRUE(path) << path.error();
    // A socket file left by an instance that died: bound, never listening, closed.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path->c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(fs::is_socket(*path));

    auto primary = become_primary(runtime.path);
    Inbox inbox;
    primary.serve(inbox.sink());
    const InstanceMessage second{{"tovik-hub", "tovik://apps/enable/x"}, "/"};
    auto handed = SingleInstance::acquire(kApp, second, in(runtime.path));
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_FALSE(handed->has_value());
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{second});
}

TEST(SingleInstance, StartsAtTheSameTimeMakeExactlyOnePrimary) {
    constexpr int kStarts = 6;
    for (int round = 0; round < 20; ++round) {
        TempDir runtime;
        // The others wait for the winner's acknowledgement, so it serves at once, as the program does.
        Inbox inbox;
        std::barrier start(kStarts);
        std::vector<std::optional<SingleInstance>> primaries(kStarts);
        std::vector<std::string> errors(kStarts);
        std::vector<std::thread> threads;
        for (int i = 0; i < kStarts; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                auto r =
                    SingleInstance::acquire(kApp, {{"tovik-hub", std::to_string(i)}, "/"}, in(runtime.path));
                if (!r) {
                    errors[i] = r.error();
                } else if (*r) {
                    primaries[i] = std::move(**r);
                    primaries[i]->serve(inbox.sink());
                }
            });
        }
        for (auto& t : threads) t.join();
        for (const auto& e : errors) ASSERT_EQ(e, "");
        std::vector<int> winners;
        for (int i = 0; i < kStarts; ++i) {
            if (primaries[i]) winners.push_back(i);
        }
        ASSERT_EQ(winners.size(), 1u) << "round " << round;

        // Every other start was handed over, none lost.
        EXPECT_EQ(inbox.wait_for(kStarts - 1).size(), static_cast<std::size_t>(kStarts - 1));
    }
}

// Both places the folder can be: under the runtime folder, and under the cache folder when there
// is no runtime folder.
struct Placement {
    const char* name;
    InstanceFolders (*folders)(const fs::path& base);
    fs::path (*dir)(const fs::path& base);
};
const Placement kPlacements[] = {
    {"runtime folder", [](const fs::path& base) { return in(base); },
     [](const fs::path& base) { return base / kApp; }},
    {"cache folder", [](const fs::path& base) { return InstanceFolders{.cache_home = base.string()}; },
     [](const fs::path& base) { return base / kApp / "run"; }},
};

TEST(SingleInstance, UnsafeFoldersAreRefused) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& base, const fs::path& dir)> make;
        bool other_user = false;  // the folder is ours, but the start runs as another user
    };
    std::vector<Case> cases = {
        {"link to a private folder",
         [](const fs::path& base, const fs::path& dir) {
             fs::create_directory(base / "elsewhere");
             fs::permissions(base / "elsewhere", fs::perms(0700));
             fs::create_directories(dir.parent_path());
             fs::create_directory_symlink(base / "elsewhere", dir);
         }},
        {"a plain file",
         [](const fs::path&, const fs::path& dir) {
             fs::create_directories(dir.parent_path());
             testing::write_file(dir, "x");
         }},
        {"another user's",
         [](const fs::path&, const fs::path& dir) {
             fs::create_directories(dir);
             fs::permissions(dir, fs::perms(0700));
         },
         true},
    };
    // Only root can hand a folder to another user.
    if (::geteuid() == 0) {
        cases.push_back({"owned by another user", [](const fs::path&, const fs::path& dir) {
                             fs::create_directories(dir);
                             fs::permissions(dir, fs::perms(0700));
                             ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
                         }});
    }
    for (const Placement& place : kPlacements) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(place.name) + ": " + c.name);
            TempDir base;
            c.make(base.path, place.dir(base.path));
            InstanceFolders folders = place.folders(base.path);
            if (c.other_user) folders.user = ::geteuid() + 1;
            auto path = instance_socket_path(kApp, folders);
            EXPECT_FALSE(path) << *path;
            auto acquired = SingleInstance::acquire(kApp, {{"tovik-hub"}, "/"}, folders);
            EXPECT_FALSE(acquired);
            EXPECT_FALSE(fs::exists(fs::symlink_status(base.path / "elsewhere" / "instance.sock")));
        }
    }
}

// Only root can hand a file to another user; CI runs the tests as root.
constexpr uid_t kOtherUser = 65534;
bool can_chown() { return ::geteuid() == 0; }

struct Owner {
    uid_t uid;
    mode_t mode;
    bool operator==(const Owner&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Owner& o) {
    return out << "uid " << o.uid << " mode " << std::oct << o.mode << std::dec;
}
// Owner and mode of the thing itself, a link not followed.
Owner owner_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot inspect " + path.string());
    return {st.st_uid, st.st_mode & 07777};
}

void make_dir(const fs::path& dir, mode_t mode, uid_t owner = ::geteuid()) {
    fs::create_directories(dir);
    if (::chmod(dir.c_str(), mode) != 0 ||
        (owner != ::geteuid() && ::chown(dir.c_str(), owner, owner) != 0)) {
        throw std::runtime_error("cannot set up " + dir.string());
    }
}

// A process of its own that sets something up and keeps it until the test ends. The set-up runs
// in the child and answers what it must keep alive, or nothing when it failed.
class ForkedChild {
public:
    explicit ForkedChild(const std::function<std::shared_ptr<void>()>& set_up) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(ready[0]);
            const std::shared_ptr<void> kept = set_up();
            if (!kept) ::_exit(1);
            (void)!::write(ready[1], "r", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        const bool up = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!up) throw std::runtime_error("the forked process did not set up");
    }
    ~ForkedChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A primary in a process of its own, serving, until the test ends.
std::shared_ptr<ForkedChild> forked_primary(const fs::path& runtime) {
    return std::make_shared<ForkedChild>([&]() -> std::shared_ptr<void> {
        auto primary = SingleInstance::acquire(kApp, {{"tovik-hub"}, "/"}, in(runtime));
        if (!primary || !*primary) return nullptr;
        auto kept = std::make_shared<SingleInstance>(std::move(**primary));
        kept->serve([](InstanceMessage) {});
        return kept;
    });
}

// Set-up of a listening socket of another user's process, left in a folder that was open to all.
std::function<std::shared_ptr<void>()> listen_as_another_user(const fs::path& path) {
    return [path]() -> std::shared_ptr<void> {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        auto fd = std::make_shared<int>(::socket(AF_UNIX, SOCK_STREAM, 0));
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0 ||
            ::bind(*fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(*fd, 8) != 0) {
            return nullptr;
        }
        return fd;
    };
}

TEST(SingleInstance, TheUsersOwnLooseFolderIsMadePrivateAndUsed) {
    struct Case {
        const char* name;
        mode_t mode;
        bool other_users_socket = false;
    };
    const std::vector<Case> cases = {
        {"readable by others", 0755},
        {"enterable by the group", 0710},
        {"not even writable by us", 0500},
        {"open to all, another user's socket left in it", 0777, true},
    };
    for (const Placement& place : kPlacements) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(place.name) + ": " + c.name);
            if (c.other_users_socket && !can_chown()) continue;
            TempDir base;
            const fs::path dir = place.dir(base.path);
            make_dir(dir, c.mode);
            std::optional<ForkedChild> squatter;
            if (c.other_users_socket) {
                // The other user must reach the folder to leave a socket in it.
                ::chmod(base.path.c_str(), 0711);
                if (dir.parent_path() != base.path) ::chmod(dir.parent_path().c_str(), 0711);
                squatter.emplace(listen_as_another_user(dir / "instance.sock"));
                ASSERT_EQ(owner_of(dir / "instance.sock").uid, kOtherUser);
            }
            auto acquired = SingleInstance::acquire(kApp, {{"tovik-hub"}, "/"}, place.folders(base.path));
            ASSERT_TRUE(acquired) << acquired.error();
            ASSERT_TRUE(acquired->has_value());
            EXPECT_EQ((*acquired)->socket_path(), dir / "instance.sock");
            EXPECT_EQ(owner_of(dir), (Owner{::geteuid(), 0700}));
            EXPECT_EQ(owner_of(dir / "instance.sock").uid, ::geteuid());
        }
    }
}

// The cases a runtime folder cannot serve; the cache folder takes its place. Root can write
// anywhere permissions allow, so the folders it cannot write here are ones no permission opens:
// a regular file, a path under one, and /proc, which makes no folders.
TEST(SingleInstance, AnUnusableRuntimeFolderGivesWayToTheCacheFolder) {
    struct Case {
        const char* name;
        // Sets up under root and answers the runtime folder to use.
        std::function<fs::path(const fs::path& root)> make;
        // What must be left as it was: nothing of another user's, nor behind a link, is changed.
        std::vector<fs::path> untouched = {};
        bool needs_chown = false;
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path& root) { return root / "missing"; }},
        {"a regular file",
         [](const fs::path& root) {
             testing::write_file(root / "file", "x");
             return root / "file";
         }},
        {"under a regular file",
         [](const fs::path& root) {
             testing::write_file(root / "file", "x");
             return root / "file" / "run";
         }},
        {"read-only: /proc", [](const fs::path&) { return fs::path("/proc"); }},
        {"a link to a private folder",
         [](const fs::path& root) {
             make_dir(root / "real", 0700);
             fs::create_directory_symlink(root / "real", root / "link");
             return root / "link";
         },
         {"real"}},
        {"writable by others, no sticky bit",
         [](const fs::path& root) {
             make_dir(root / "open", 0777);
             return root / "open";
         },
         {"open"}},
        {"another user's",
         [](const fs::path& root) {
             make_dir(root / "theirs", 0700, kOtherUser);
             return root / "theirs";
         },
         {"theirs"},
         true},
        {"shared, like /tmp, our folder in it another user's",
         [](const fs::path& root) {
             make_dir(root / "tmp", 01777);
             make_dir(root / "tmp" / kApp, 0755, kOtherUser);
             return root / "tmp";
         },
         {fs::path("tmp") / kApp},
         true},
        {"shared, another user's link in place of our folder",
         [](const fs::path& root) {
             make_dir(root / "tmp", 01777);
             make_dir(root / "target", 0755);
             fs::create_directory_symlink(root / "target", root / "tmp" / kApp);
             if (can_chown() && ::lchown((root / "tmp" / kApp).c_str(), kOtherUser, kOtherUser) != 0) {
                 throw std::runtime_error("lchown failed");
             }
             return root / "tmp";
         },
         {"target", fs::path("tmp") / kApp}},
        {"our folder in it a regular file",
         [](const fs::path& root) {
             make_dir(root / "run", 0700);
             testing::write_file(root / "run" / kApp, "x");
             return root / "run";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_chown && !can_chown()) continue;
        TempDir root;
        const fs::path runtime = c.make(root.path);
        std::vector<Owner> before;
        for (const fs::path& p : c.untouched) before.push_back(owner_of(root.path / p));

        const InstanceFolders folders{.runtime_dir = runtime.string(),
                                      .cache_home = (root.path / "cache").string()};
        auto acquired = SingleInstance::acquire(kApp, {{"tovik-hub"}, "/"}, folders);
        ASSERT_TRUE(acquired) << acquired.error();
        ASSERT_TRUE(acquired->has_value());
        const fs::path socket = root.path / "cache" / kApp / "run" / "instance.sock";
        EXPECT_EQ((*acquired)->socket_path(), socket);
        EXPECT_TRUE(fs::is_socket(socket));
        for (std::size_t i = 0; i < c.untouched.size(); ++i) {
            const fs::path p = root.path / c.untouched[i];
            EXPECT_EQ(owner_of(p), before[i]) << p;
            if (fs::is_directory(fs::symlink_status(p))) {
                EXPECT_TRUE(fs::is_empty(p)) << p;
            }
        }
    }
}

TEST(SingleInstance, WithNoSafeFolderTheStartIsRefusedNamingWhatWasTried) {
    TempDir root;
    const fs::path runtime = root.path / "runtime";
    testing::write_file(runtime, "x");
    const fs::path cache = root.path / "cache";
    make_dir(cache / kApp, 0700);
    make_dir(root.path / "target", 0755);
    fs::create_directory_symlink(root.path / "target", cache / kApp / "run");

    const InstanceFolders folders{.runtime_dir = runtime.string(), .cache_home = cache.string()};
    const std::string expected = "no private folder for the instance socket; tried " +
                                 (runtime / kApp).string() + " (" + runtime.string() +
                                 " is not a folder) and " + (cache / kApp / "run").string() + " (" +
                                 (cache / kApp / "run").string() + " is a symbolic link)";
    auto acquired = SingleInstance::acquire(kApp, {{"tovik-hub"}, "/"}, folders);
    ASSERT_FALSE(acquired);
    EXPECT_EQ(acquired.error(), expected);
    // The link was not followed: its target is as it was, with no socket in it.
    EXPECT_EQ(owner_of(root.path / "target"), (Owner{::geteuid(), 0755}));
    EXPECT_TRUE(fs::is_empty(root.path / "target"));
}

TEST(SingleInstance, FolderIsMadePrivateUnderTheRuntimeFolderOrTheCache) {
    const fs::path socket = "instance.sock";
    for (const Placement& place : kPlacements) {
        SCOPED_TRACE(place.name);
        TempDir base;
        const mode_t old_mask = ::umask(0);  // a loose umask must not loosen the folder
        auto path = instance_socket_path(kApp, place.folders(base.path));
        ::umask(old_mask);
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(*path, place.dir(base.path) / socket);
        struct stat st {};
        ASSERT_EQ(::lstat(path->parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }

    // Without a usable runtime folder: the cache folder, else ".cache" in the home, made when
    // missing. Never the shared /tmp, where another user may have taken the old name first.
    TempDir home;
    const std::string app = "tovik-hub-test-" + std::to_string(::getpid());
    const fs::path squatted = fs::path("/tmp") / (app + "-" + std::to_string(::geteuid()));
    testing::write_file(squatted, "taken");
    const std::shared_ptr<void> unsquat(nullptr, [&](void*) { fs::remove(squatted); });
    const fs::path cache = home.path / "cache";
    struct Case {
        InstanceFolders folders;
        std::optional<fs::path> dir;
    };
    const std::string home_dir = home.path.string();
    const std::vector<Case> cases = {
        {{.cache_home = cache.string()}, cache / app / "run"},
        {{.runtime_dir = "", .cache_home = cache.string()}, cache / app / "run"},
        {{.runtime_dir = "run/user", .cache_home = cache.string(), .home = home_dir}, cache / app / "run"},
        {{.cache_home = "cache", .home = home_dir}, home.path / ".cache" / app / "run"},
        {{.home = home_dir}, home.path / ".cache" / app / "run"},
        {{.runtime_dir = "run/user", .cache_home = "", .home = "home"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir ? c.dir->string() : "no folder");
        auto path = instance_socket_path(app, c.folders);
        if (!c.dir) {
            EXPECT_FALSE(path) << *path;
            continue;
        }
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(*path, *c.dir / socket);
    }

    for (std::string_view bad : {"", "..", "a/b", ".hidden"}) {
        EXPECT_FALSE(instance_socket_path(bad, in(home.path))) << bad;
    }
}

TEST(SingleInstance, FoldersComeFromTheEnvironmentAndTheHomeFromThePasswordDatabase) {
    // The variables as they were, put back at the end.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        for (const Saved& s : saved) s.value ? ::setenv(s.name, s.value->c_str(), 1) : ::unsetenv(s.name);
    });

    ::setenv("XDG_RUNTIME_DIR", "/run/user/test", 1);
    ::setenv("XDG_CACHE_HOME", "/home/test/cache", 1);
    ::setenv("HOME", "/home/test", 1);
    InstanceFolders folders = instance_folders_from_environment();
    EXPECT_EQ(folders.runtime_dir, "/run/user/test");
    EXPECT_EQ(folders.cache_home, "/home/test/cache");
    EXPECT_EQ(folders.home, "/home/test");
    EXPECT_EQ(folders.user, ::geteuid());

    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("HOME");
    folders = instance_folders_from_environment();
    EXPECT_EQ(folders.runtime_dir, std::nullopt);
    EXPECT_EQ(folders.cache_home, std::nullopt);
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(folders.home, std::string(entry->pw_dir));
}

TEST(SingleInstance, BadFramesAreDroppedAndServingGoesOn) {
    const std::string args257 = [] {
        std::string s = "{\"argv\":[";
        for (int i = 0; i < 257; ++i) s += (i ? ",\"a\"" : "\"a\"");
        return s + "],\"cwd\":\"/\"}";
    }();
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"too large", frame(std::string(70000, ' '), 70000)},
        {"length only, too large", frame("", 64 * 1024 + 1)},
        {"empty", frame("")},
        {"not JSON", frame("{\"argv\":[\"a\"],")},
        {"not an object", frame("[\"a\"]")},
        {"argument not a string", frame(R"({"argv":["a",1],"cwd":"/"})")},
        {"cwd missing", frame(R"({"argv":["a"]})")},
        {"unknown key", frame(R"({"argv":["a"],"cwd":"/","x":1})")},
        {"duplicate key", frame(R"({"argv":["a"],"cwd":"/","cwd":"/"})")},
        {"257 arguments", frame(args257)},
        {"invalid UTF-8 inside the JSON", frame("{\"argv\":[\"\xff\"],\"cwd\":\"/\"}")},
        {"closed half way", frame(R"({"argv":[)", 40)},
    };
    TempDir runtime;
    auto primary = become_primary(runtime.path);
    Inbox inbox;
    primary.serve(inbox.sink());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        send_raw(primary.socket_path(), cases[i].second);
        // The good hand-over after each bad one arrives, and is all that arrives.
        const InstanceMessage good{{"tovik-hub", cases[i].first}, "/"};
        auto handed = SingleInstance::acquire(kApp, good, in(runtime.path));
        ASSERT_TRUE(handed) << handed.error();
        auto got = inbox.wait_for(i + 1);
        ASSERT_EQ(got.size(), i + 1);
        EXPECT_EQ(got.back(), good);
    }
}

TEST(SingleInstance, SilentConnectionDoesNotHoldUpOthersAndIsClosedAtItsDeadline) {
    TempDir runtime;
    auto primary = become_primary(runtime.path);
    Inbox inbox;
    primary.serve(inbox.sink());

    int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, primary.socket_path().c_str());
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Let the server take the silent connection first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const InstanceMessage second{{"tovik-hub", "tovik://apps/install/abc"}, "/"};
    ASSERT_TRUE(SingleInstance::acquire(kApp, second, in(runtime.path)));
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{second});
    // The hand-over came through while the silent one was still open...
    char byte;
    EXPECT_EQ(::recv(silent, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    // ...and the server gives up on it by itself.
    pollfd p{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);
    ::close(silent);
}

TEST(SingleInstance, AStartGivesUpOnARunningInstanceThatDoesNotAnswer) {
    // Each case leaves the socket's owner unable to take a hand-over; they run side by side, so
    // the whole test takes one hand-over time.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>(const fs::path& runtime)> make;
    };
    std::shared_ptr<SingleInstance> quiet;
    const std::vector<Case> cases = {
        {"a stopped process",
         [](const fs::path& runtime) -> std::shared_ptr<void> {
             auto primary = forked_primary(runtime);
             if (::kill(primary->pid(), SIGSTOP) != 0) throw std::runtime_error("SIGSTOP failed");
             // A signal lands when its process is next scheduled: on a busy machine the primary
             // could still answer the start below. Waiting for the stop makes it stopped.
             int status = 0;
             if (::waitpid(primary->pid(), &status, WUNTRACED) != primary->pid() || !WIFSTOPPED(status)) {
                 throw std::runtime_error("the forked primary did not stop");
             }
             return primary;
         }},
        {"listening, not serving yet",
         [&](const fs::path& runtime) -> std::shared_ptr<void> {
             quiet = std::make_shared<SingleInstance>(become_primary(runtime));
             return quiet;
         }},
        {"never serving, backlog full",
         [](const fs::path& runtime) -> std::shared_ptr<void> {
             auto primary = std::make_shared<SingleInstance>(become_primary(runtime));
             auto held = std::make_shared<std::vector<int>>();
             for (int fd; (fd = connect_nonblocking(primary->socket_path())) >= 0;) held->push_back(fd);
             if (held->empty()) throw std::runtime_error("no connection was queued");
             return std::shared_ptr<void>(new int(0), [primary, held](int* p) {
                 for (int fd : *held) ::close(fd);
                 delete p;
             });
         }},
        {"another start stuck holding the lock",
         [](const fs::path& runtime) -> std::shared_ptr<void> {
             auto socket = instance_socket_path(kApp, in(runtime));
             if (!socket) throw std::runtime_error(socket.error());
             int fd = ::open((socket->parent_path() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             if (fd < 0 || ::flock(fd, LOCK_EX) != 0) throw std::runtime_error("cannot take the lock");
             return std::shared_ptr<void>(new int(fd), [](int* p) {
                 ::close(*p);
                 delete p;
             });
         }},
    };
    std::vector<std::unique_ptr<TempDir>> runtimes;
    std::vector<std::shared_ptr<void>> owners;
    for (const auto& c : cases) {
        runtimes.push_back(std::make_unique<TempDir>());
        owners.push_back(c.make(runtimes.back()->path));
    }
    std::vector<std::string> errors(cases.size());
    std::vector<std::chrono::steady_clock::duration> took(cases.size());
    std::vector<std::thread> starts;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        starts.emplace_back([&, i] {
            const auto begin = std::chrono::steady_clock::now();
            auto r = SingleInstance::acquire(kApp, {{"tovik-hub", "tovik://apps/enable/x"}, "/"},
                                             in(runtimes[i]->path));
            took[i] = std::chrono::steady_clock::now() - begin;
            errors[i] = r ? "<no error>" : r.error();
        });
    }
    for (auto& t : starts) t.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(errors[i], kInstanceNoAnswer);
        EXPECT_LT(took[i], std::chrono::seconds(6));
    }

    // A hand-over reported as failed stays undone when the instance catches up; the next one
    // goes through. The serve thread reads connections in the order they came, so by the time
    // the next start is acknowledged the one that gave up has been dealt with.
    Inbox inbox;
    quiet->serve(inbox.sink());
    const InstanceMessage next{{"tovik-hub", "tovik://apps/enable/y"}, "/"};
    auto handed = SingleInstance::acquire(kApp, next, in(runtimes[1]->path));
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_EQ(inbox.wait_for(1), std::vector<InstanceMessage>{next});
}

TEST(SingleInstance, AFloodOfHandOversDoesNotStarveALaterOne) {
    TempDir runtime;
    auto primary = become_primary(runtime.path);
    Inbox inbox;
    primary.serve(inbox.sink());

    std::atomic<bool> stop = false;
    std::vector<std::thread> flood;
    // Starts that hand over again and again...
    for (int i = 0; i < 4; ++i) {
        flood.emplace_back([&] {
            while (!stop)
                (void)SingleInstance::acquire(kApp, {{"tovik-hub", "flood"}, "/"}, in(runtime.path));
        });
    }
    // ...and connections that say nothing, reopened as fast as they are closed, with the
    // backlog kept full.
    flood.emplace_back([&] {
        std::vector<int> open;
        while (!stop) {
            for (int fd; open.size() < 400 && (fd = connect_nonblocking(primary.socket_path())) >= 0;) {
                open.push_back(fd);
            }
            std::vector<pollfd> fds;
            for (int fd : open) fds.push_back({fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 1);
            open.clear();
            for (const pollfd& p : fds) {
                if (p.revents != 0) ::close(p.fd);
                else open.push_back(p.fd);
            }
        }
        for (int fd : open) ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const InstanceMessage later{{"tovik-hub", "tovik://apps/install/later"}, "/"};
    const auto begin = std::chrono::steady_clock::now();
    auto handed = SingleInstance::acquire(kApp, later, in(runtime.path));
    const auto took = std::chrono::steady_clock::now() - begin;
    stop = true;
    for (auto& t : flood) t.join();
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_FALSE(handed->has_value());
    EXPECT_TRUE(inbox.wait_for(later));
    // Taken without waiting for the silent ones to reach their two-second deadline.
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(InstanceFrame, LargeHandOversAreCutToFit) {
    struct Case {
        const char* name;
        InstanceMessage message;
        std::size_t kept_args;
        bool cwd_kept;
    };
    std::vector<std::string> many(300, "tovik://apps/enable/a");
    std::vector<std::string> big{"tovik-hub", "one", std::string(70000, 'x'), "after"};
    std::vector<std::string> wide(200, std::string(1000, 'y'));
    const std::vector<Case> cases = {
        {"small", {{"tovik-hub", "a"}, "/here"}, 2, true},
        {"over 256 arguments", {many, "/"}, 256, true},
        {"one argument too large", {big, "/"}, 2, true},
        {"too many bytes in all", {wide, "/"}, 65, true},
        {"working folder too large", {{"tovik-hub"}, std::string(70000, 'c')}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = encode_instance_frame(c.message);
        ASSERT_GE(f.size(), 4u);
        const std::string body = f.substr(4);
        EXPECT_LE(body.size(), kInstanceMaxFrame);
        EXPECT_EQ(f.substr(0, 4), frame("", static_cast<std::uint32_t>(body.size())));
        auto decoded = decode_instance_message(body);
        ASSERT_TRUE(decoded) << decoded.error();
        const std::vector<std::string> prefix(c.message.argv.begin(), c.message.argv.begin() + c.kept_args);
        EXPECT_EQ(decoded->argv, prefix);
        EXPECT_EQ(decoded->cwd, c.cwd_kept ? c.message.cwd : "");
    }
}

}  // namespace
}  // namespace tovik
