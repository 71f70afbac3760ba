// One run of /bin/true through run_process, beside the bare minimum that does the same work:
// posix_spawn with both outputs piped, read to end of file, waitpid.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "runner/run_process.h"

extern char** environ;

namespace {

// Calls run_process with no first argument, no arguments and a 10-second limit. Any failure or
// non-zero exit marks the run as failed.
void BM_RunProcessTrue(benchmark::State& state) {
    for (auto _ : state) {
        auto out = tovik::run_process(std::nullopt, "/bin/true", {}, std::chrono::seconds(10));
        if (!out || out->code != 0) state.SkipWithError("run failed");
    }
}
BENCHMARK(BM_RunProcessTrue)->UseRealTime();

// Reads until end of file or an error, discarding the bytes.
void drain(int fd) {
    char buf[8192];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

void BM_BareSpawnTrue(benchmark::State& state) {
    for (auto _ : state) {
        int out[2], err[2];
        // O_CLOEXEC closes every inherited pipe end in the child at exec, except the ends dup2
        // places on 1 and 2. So once the parent closes its write ends, end of file arrives when
        // the child exits.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) state.SkipWithError("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        char arg0[] = "/bin/true";
        char* argv[] = {arg0, nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, "/bin/true", &actions, nullptr, argv, environ) != 0)
            state.SkipWithError("spawn failed");
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // Draining stdout fully before stderr works here because /bin/true writes nothing, so
        // neither pipe can fill and stall the child.
        drain(out[0]);
        drain(err[0]);
        ::close(out[0]);
        ::close(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_BareSpawnTrue)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
