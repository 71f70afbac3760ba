// 200,000 short lines from a child into a job (each line cleaned and sent as a "job-progress"
// event), beside the same lines read raw from `cat` through a pipe. The runs of 2,000,000 lines
// (about 69 MB) pass the runner's bound on kept output, so the keeping of the start and the end
// is measured too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "jobs/progress.h"
#include "platform/headless_shell.h"
#include "runner/run_process.h"

extern char** environ;

namespace {

// Counts the events that reach the page instead of recording them: the bench measures the job
// path, not the test double's memory.
class CountingShell final : public tovik::HeadlessShell {
public:
    std::atomic<std::size_t> events = 0;

private:
    tovik::ShellResult<> emit_impl(const std::string&, const std::string&, const std::string&) override {
        ++events;
        return {};
    }
};

const std::string& lines_file(std::int64_t lines) {
    static std::map<std::int64_t, std::string> made;
    auto [at, fresh] = made.try_emplace(lines);
    if (fresh) {
        auto file =
            std::filesystem::temp_directory_path() / ("tovik-bench-lines-" + std::to_string(lines) + ".txt");
        std::ofstream out(file);
        for (std::int64_t i = 0; i < lines; ++i) out << "progress line " << i << " of the bench\n";
        at->second = file.string();
    }
    return at->second;
}

void BM_JobLines(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    const std::string& file = lines_file(lines);
    // The shell's main thread runs its loop beside the run, as in the program, draining events
    // while the lines arrive. The shell outlives that thread: exit() must not meet a shell that
    // the ended loop already destroyed.
    CountingShell shell;
    (void)shell.create_window({.label = "main", .title = "Bench", .url = "tovik://localhost/"});
    std::thread main_thread([&] { shell.run(); });
    auto job = std::make_shared<tovik::JobHandle>(tovik::job_progress_callback(shell, "bench"));
    for (auto _ : state) {
        auto out = tovik::with_current_job(job, [&] {
            return tovik::run_process(std::nullopt, "/bin/cat", {file}, std::chrono::seconds(60));
        });
        // Every event has reached the page.
        while (shell.events.load() < std::size_t(lines)) std::this_thread::yield();
        if (!out || out->code != 0) state.SkipWithError("run failed");
        shell.events = 0;
    }
    shell.exit(0);
    main_thread.join();
    state.counters["lines_per_second"] =
        benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JobLines)->Arg(200'000)->Arg(2'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawPipeLines(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    const std::string& file = lines_file(lines);
    for (auto _ : state) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) state.SkipWithError("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::string arg0 = "/bin/cat", arg1 = file;
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        pid_t pid = 0;
        posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char buf[8192];
        std::int64_t seen = 0;
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; ++i) seen += buf[i] == '\n';
        }
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (seen != lines) state.SkipWithError("lines lost");
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawPipeLines)->Arg(200'000)->Arg(2'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
