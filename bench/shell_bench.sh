#!/bin/sh
# The window shell benchmark, side by side with a minimal WebKitGTK program, on a private
# virtual display: start to first paint, IPC round trip, resident memory.
#
# usage: bench/shell_bench.sh [build-dir] [rounds] [timed calls per IPC run]
# Needs the targets tovik-hub, bench_min_webkit and bench_shell_probe built in build-dir.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-7}
calls=${3:-2000}
for file in src/tovik-hub bench/bench_min_webkit bench/bench_shell_probe.so; do
    if [ ! -x "$build/$file" ] && [ ! -f "$build/$file" ]; then
        echo "shell_bench: $build/$file is missing; build tovik-hub bench_min_webkit bench_shell_probe" >&2
        exit 1
    fi
done
# One session bus for all runs, as on a desktop; without it every start would launch its own.
exec "$here/../tests/platform/with-display" dbus-run-session -- node "$here/shell_bench.mjs" \
    "$build/src/tovik-hub" "$build/bench/bench_min_webkit" "$build/bench/bench_shell_probe.so" \
    "$rounds" "$calls"
