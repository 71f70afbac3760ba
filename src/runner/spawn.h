// Starting a child process: shared by the runner and the long-running discovery watcher.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tovik {

// Descriptors the child gets as its standard streams; -1 means the null device.
struct ChildStreams {
    int input = -1;
    int output = -1;
    int error = -1;
    // A further descriptor the child keeps, as its descriptor 3; -1 for none. A lock held on it
    // stays held for as long as the child (or what it starts) lives.
    int kept = -1;
};

// A program name without a slash is looked up in path_value (or this process's PATH when none
// is given), in absolute folders only: a program is never taken from the working folder.
std::expected<std::string, std::error_code> resolve_program(const std::string& program,
                                                            const std::optional<std::string>& path_value);

// Starts program with args in a new process group of its own (its id is the child's pid), with
// default signal dispositions, an empty signal mask and no inherited descriptors beyond the three
// streams and the kept one. path_value, when given, replaces PATH in the child's environment. working_dir, when
// given, is the child's working folder; a folder the child cannot enter fails the start.
std::expected<pid_t, std::error_code> spawn_in_own_group(const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         const std::optional<std::string>& path_value,
                                                         ChildStreams streams,
                                                         const std::optional<std::string>& working_dir = std::nullopt);

}  // namespace tovik
