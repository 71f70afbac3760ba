// Driver of the shell benchmark; run it through shell_bench.sh, which gives it a display.
//
// Each round starts, one after another and each in a fresh home folder:
//   the program        first paint, resident memory, IPC round trip of "shell"
//   the program with a login shell that takes 10 s to start: first paint (the search path is
//                      settled beside the window, so the paint must not wait for it)
//   the baseline       first paint, resident memory (bench_min_webkit)
//   the bare echo      IPC round trip (bench_min_webkit --echo)
// The preloaded probe reports paint and round trips the same way in every one of them; resident
// memory is read from /proc/<pid>/status, the program's own process only (WebKit's web and
// network processes are not counted).
//
// usage: node shell_bench.mjs <tovik-hub> <bench_min_webkit> <probe.so> [rounds] [calls]
import { spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const [program, baseline, probe, roundsArg = '7', callsArg = '2000'] = process.argv.slice(2);
if (!program || !baseline || !probe) {
    console.error('usage: node shell_bench.mjs <tovik-hub> <bench_min_webkit> <probe.so> [rounds] [calls]');
    process.exit(2);
}
const rounds = Number(roundsArg);
const calls = Number(callsArg);
const timeoutMs = 60000;

function rssKiB(pid) {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const match = /^VmRSS:\s+(\d+) kB/m.exec(status);
    return match ? Number(match[1]) : NaN;
}

// Starts one program, collects what the probe says, then stops it and its helpers.
async function measure(binary, args, { ipc, env: extraEnv = {} }) {
    const home = mkdtempSync(join(tmpdir(), 'tovik-bench-'));
    const runtime = join(home, 'run');
    mkdirSync(runtime, { mode: 0o700 });
    const env = {
        ...process.env,
        HOME: home,
        XDG_RUNTIME_DIR: runtime,
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_CACHE_HOME: join(home, 'cache'),
        LD_PRELOAD: probe,
        TOVIK_BENCH_IPC_CALLS: ipc ? String(calls) : '0',
        ...extraEnv,
    };
    const result = {};
    let lines = '';
    let waiting = null;
    const want = (key) => new Promise((resolve) => { waiting = { key, resolve }; if (key in result) resolve(); });

    env.TOVIK_BENCH_T0_NS = process.hrtime.bigint().toString();
    const child = spawn(binary, args, { env, detached: true, stdio: ['ignore', 'pipe', 'ignore'] });
    child.stdout.on('data', (chunk) => {
        lines += chunk;
        let end;
        while ((end = lines.indexOf('\n')) >= 0) {
            const line = lines.slice(0, end);
            lines = lines.slice(end + 1);
            const words = line.split(' ');
            if (words[0] !== 'tovik-bench') continue;
            if (words[1] === 'load') result.load = Number(words[2]);
            else if (words[1] === 'paint') result.paint = Number(words[2]);
            else if (words[1] === 'ipc') result.ipc = { median: Number(words[3]), mean: Number(words[4]), slowest: Number(words[5]) };
            else result.error = words.slice(1).join(' ');
            if (waiting && (waiting.key in result || 'error' in result)) waiting.resolve();
        }
    });
    const exited = new Promise((resolve) => child.on('exit', (code) => resolve(`exited with ${code}`)));
    const step = async (key) => {
        const outcome = await Promise.race([want(key).then(() => null), exited, sleep(timeoutMs).then(() => 'timed out')]);
        if (outcome || result.error) throw new Error(`${binary} ${args.join(' ')}: ${result.error ?? outcome} waiting for ${key}`);
    };
    const began = Date.now();
    const note = (what) => { if (process.env.TOVIK_BENCH_VERBOSE) process.stderr.write(`${binary} ${args.join(' ')}: ${what} at ${Date.now() - began} ms\n`); };
    try {
        await step('paint');
        note('paint');
        await sleep(500);
        result.rss = rssKiB(child.pid);
        if (ipc) await step('ipc');
        note('done');
    } finally {
        try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone already */ }
        await Promise.race([exited, sleep(5000)]);
        try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
        rmSync(home, { recursive: true, force: true });
        note('stopped');
    }
    return result;
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// A login shell whose start-up files take 10 s, as a slow network mount or a heavy prompt can.
const slowShellDir = mkdtempSync(join(tmpdir(), 'tovik-bench-shell-'));
const slowShell = join(slowShellDir, 'slow-login-shell');
writeFileSync(slowShell, '#!/bin/sh\nsleep 10\nprintf "\\n%s\\n" "$PATH"\n');
chmodSync(slowShell, 0o755);

const runs = { program: [], slow: [], baseline: [], echo: [] };
for (let round = 0; round < rounds; ++round) {
    runs.program.push(await measure(program, [], { ipc: true }));
    runs.slow.push(await measure(program, [], { ipc: false, env: { SHELL: slowShell } }));
    runs.baseline.push(await measure(baseline, [], { ipc: false }));
    runs.echo.push(await measure(baseline, ['--echo'], { ipc: true }));
    process.stderr.write(`round ${round + 1}/${rounds}\n`);
}

const paintP = median(runs.program.map((r) => r.paint));
const paintB = median(runs.baseline.map((r) => r.paint));
const paintS = median(runs.slow.map((r) => r.paint));
const bestP = Math.min(...runs.program.map((r) => r.paint));
const bestB = Math.min(...runs.baseline.map((r) => r.paint));
const loadP = median(runs.program.map((r) => r.load));
const loadB = median(runs.baseline.map((r) => r.load));
const ipcP = median(runs.program.map((r) => r.ipc.median));
const ipcE = median(runs.echo.map((r) => r.ipc.median));
const meanP = median(runs.program.map((r) => r.ipc.mean));
const meanE = median(runs.echo.map((r) => r.ipc.mean));
const slowP = median(runs.program.map((r) => r.ipc.slowest));
const slowE = median(runs.echo.map((r) => r.ipc.slowest));
const rssP = median(runs.program.map((r) => r.rss)) / 1024;
const rssB = median(runs.baseline.map((r) => r.rss)) / 1024;

const row = (cells) => `| ${cells.join(' | ')} |`;
const goal = (ratio, limit) => `${ratio.toFixed(2)}x (goal <= ${limit}x: ${ratio <= limit ? 'met' : 'NOT met'})`;
console.log(`shell benchmark: ${rounds} rounds (medians), ${calls} timed calls per IPC run`);
console.log(row(['measure', 'tovik-hub', 'baseline', 'ratio']));
console.log(row(['---', '---', '---', '---']));
console.log(row(['start to first paint (ms)', paintP.toFixed(1), paintB.toFixed(1), goal(paintP / paintB, 1.1)]));
console.log(row(['start to first paint, login shell taking 10 s (ms)', paintS.toFixed(1), paintB.toFixed(1), goal(paintS / paintB, 1.1)]));
console.log(row(['start to first paint, best run (ms)', bestP.toFixed(1), bestB.toFixed(1), (bestP / bestB).toFixed(2) + 'x']));
console.log(row(['start to page request (ms)', loadP.toFixed(1), loadB.toFixed(1), (loadP / loadB).toFixed(2) + 'x']));
console.log(row(['IPC round trip, median batch (us)', ipcP.toFixed(1), ipcE.toFixed(1), goal(ipcP / ipcE, 1.5)]));
console.log(row(['IPC round trip, mean (us)', meanP.toFixed(1), meanE.toFixed(1), (meanP / meanE).toFixed(2) + 'x']));
console.log(row(['IPC round trip, slowest batch (us)', slowP.toFixed(1), slowE.toFixed(1), (slowP / slowE).toFixed(2) + 'x']));
console.log(row(['resident memory, own process (MiB)', rssP.toFixed(1), rssB.toFixed(1), (rssP / rssB).toFixed(2) + 'x']));
rmSync(slowShellDir, { recursive: true, force: true });
console.log('baseline: bench_min_webkit (paint, memory), bench_min_webkit --echo (IPC);');
console.log('memory is VmRSS of the process started, 0.5 s after first paint; WebKit\'s child processes are not counted.');
