/*
 * Starts a child process through posix_spawn. The program name is turned into a path first: a name
 * with a slash is kept as it is, and any other name is searched for in a colon list of folders.
 * File actions wire descriptors 0–2 and the optional kept descriptor 3, close everything above
 * them and optionally change folder. Spawn attributes put the child in a new process group and
 * reset its signal state. The environment is copied from this process, with PATH swapped for
 * path_value when one is given. Every failure comes back as a system-category error code.
 */
#include "runner/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace tovik {

namespace {

// posix_spawn and its setup calls return the error number instead of setting errno, so their rc
// values are wrapped here too.
std::error_code errno_code(int err) { return {err, std::system_category()}; }

// A directory with execute permission fails S_ISREG, and a missing file fails stat before access
// is asked.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// With no path_value the environment passes through whole, PATH included. With one, every PATH=
// entry is dropped and exactly one replacement is appended.
std::vector<std::string> child_environment(const std::optional<std::string>& path_value) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (path_value && std::strncmp(*e, "PATH=", 5) == 0) continue;
        env.emplace_back(*e);
    }
    if (path_value) env.push_back("PATH=" + *path_value);
    return env;
}

// The pointers aim into strings, so that vector must outlive the result and must not be resized.
// The trailing null ends the array as posix_spawn requires.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Pairs each init with its destroy, so every early return from spawn_in_own_group releases both
// objects.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A negative fd opens /dev/null at target in the child; otherwise fd is duplicated onto target.
// Returns 0 or an error number.
int add_stream(posix_spawn_file_actions_t& actions, int fd, int target, int null_flags) {
    if (fd < 0) return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
    return posix_spawn_file_actions_adddup2(&actions, fd, target);
}

}  // namespace

std::expected<std::string, std::error_code> resolve_program(const std::string& program,
                                                            const std::optional<std::string>& path_value) {
    if (program.empty()) return std::unexpected(errno_code(ENOENT));
    // Relative or absolute, a name with a slash is returned unchecked; a bad path surfaces as
    // posix_spawn's error.
    if (program.find('/') != std::string::npos) return program;
    std::string_view search;
    if (path_value) {
        search = *path_value;
    } else if (const char* env = std::getenv("PATH")) {
        search = env;
    } else {
        search = "/usr/bin:/bin";
    }
    // Example: search "/opt/bin::bin:/usr/bin" and program "ls" tries "/opt/bin/ls" and then
    // "/usr/bin/ls". The empty entry and "bin" are skipped. The first match wins, and the last
    // entry is handled by substr(0, npos) before the break.
    while (true) {
        auto colon = search.find(':');
        std::string_view dir = search.substr(0, colon);
        if (dir.starts_with('/')) {
            std::string candidate = std::string(dir) + "/" + program;
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        search.remove_prefix(colon + 1);
    }
    return std::unexpected(errno_code(ENOENT));
}

std::expected<pid_t, std::error_code> spawn_in_own_group(const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         const std::optional<std::string>& path_value,
                                                         ChildStreams streams,
                                                         const std::optional<std::string>& working_dir) {
    auto path = resolve_program(program, path_value);
    if (!path) return std::unexpected(path.error());

    SpawnSetup s;
    int rc = add_stream(s.actions, streams.input, 0, O_RDONLY);
    if (rc == 0) rc = add_stream(s.actions, streams.output, 1, O_WRONLY);
    if (rc == 0) rc = add_stream(s.actions, streams.error, 2, O_WRONLY);
    if (rc == 0 && streams.kept >= 0) rc = posix_spawn_file_actions_adddup2(&s.actions, streams.kept, 3);
    // Descriptors opened without close-on-exec by libraries must not leak into children.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, streams.kept >= 0 ? 4 : 3);
    if (rc == 0 && working_dir) rc = posix_spawn_file_actions_addchdir_np(&s.actions, working_dir->c_str());

    // Own process group; default dispositions and an empty mask, whatever this process set
    // (an ignored SIGPIPE would otherwise be inherited).
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Group id 0 makes the new group's id equal to the child's pid.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&s.attr, 0);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&s.attr,
                                      POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The attribute values above only take effect because their flags are set here.
    if (rc != 0) return std::unexpected(errno_code(rc));

    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = child_environment(path_value);
    auto c_argv = c_strings(argv);
    auto c_env = c_strings(env);
    pid_t pid = 0;
    // pid is only meaningful when rc is 0.
    rc = posix_spawn(&pid, path->c_str(), &s.actions, &s.attr, c_argv.data(), c_env.data());
    if (rc != 0) return std::unexpected(errno_code(rc));
    return pid;
}

}  // namespace tovik
