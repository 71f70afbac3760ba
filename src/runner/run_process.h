// The one way this program runs an external program to completion: own process group, standard
// input from the null device, both outputs captured and streamed line by line to the calling
// thread's current job, and the whole group stopped on time-out or cancel.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tovik {

struct RunOutput {
    // Lossily decoded. A stream over 16 MiB keeps its first and last 8 MiB, with a note of how
    // much was cut where the middle was.
    std::string stdout_text;
    std::string stderr_text;
    // Exit status, present only when the child ended by itself (not by a signal, no hard kill).
    std::optional<std::int32_t> code;
    bool timed_out = false;
    bool cancelled = false;  // stopped, or never started, because the job was cancelled

    // By the exit code alone; an answer to the user also counts a cancelled run as failed.
    bool succeeded() const { return code == 0; }
};

// Blocks for the whole run: call it from blocking-pool threads or threads of their own, never
// from the main thread or the run time's workers.
//
// path_value, when given, becomes the child's PATH (and is where a program name without a slash
// is looked up). Returns the system's error when the child cannot be started or waiting fails.
//
// Every output line reaches the job, kept or not. Once the child has exited, the pipes are read
// for at most another second: a descendant that holds them open is left running, and its later
// output is not waited for.
std::expected<RunOutput, std::error_code> run_process(const std::optional<std::string>& path_value,
                                                      const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      std::chrono::nanoseconds limit);

// What a run was asked for, as the calling thread passed it to run_process.
struct RunRequest {
    std::string program;
    std::vector<std::string> args;
    std::chrono::nanoseconds limit{};
};

// The seam where tests see the limits a caller passes: while one lives, every run_process call
// on the thread that made it is noted here before it starts, and then runs as usual. Not nested.
class RunRecorder {
public:
    RunRecorder();
    ~RunRecorder();
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    const std::vector<RunRequest>& runs() const { return runs_; }

private:
    friend std::expected<RunOutput, std::error_code> run_process(const std::optional<std::string>&,
                                                                 const std::string&,
                                                                 const std::vector<std::string>&,
                                                                 std::chrono::nanoseconds);
    std::vector<RunRequest> runs_;
};

// While one lives, every child that run_process starts on the thread that made it keeps a copy
// of fd (as its descriptor 3), so that a lock held through fd outlives this process for as long
// as such a child runs. The descriptor stays the caller's. Not nested.
class ChildrenKeep {
public:
    explicit ChildrenKeep(int fd);
    ~ChildrenKeep();
    ChildrenKeep(const ChildrenKeep&) = delete;
    ChildrenKeep& operator=(const ChildrenKeep&) = delete;
};

// The text commands show for a run: each non-blank stream without its trailing white space and
// with a newline, then the stop notes, with token values hidden.
std::string plugin_output_text(const RunOutput& output);

inline constexpr std::string_view kStoppedTooLongNote = "(stopped: it took too long)\n";
inline constexpr std::string_view kStoppedCancelledNote = "(stopped: cancelled)\n";

}  // namespace tovik
