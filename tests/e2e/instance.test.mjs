// The real program's single-instance hand-over when the running program cannot take it: a second
// launch gives up after a few seconds with one plain line and a failure status, instead of
// hanging behind a stopped first one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { PATIENCE_MS, programHome, stopProgram, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

test('a second launch gives up on a stopped first one', async () => {
    const { home, runtime, env } = programHome('tovik-e2e-instance-');
    const first = spawn(binary, [], { env: { ...process.env, ...env }, stdio: 'ignore' });
    try {
        const socket = join(runtime, 'tovik-hub', 'instance.sock');
        for (const deadline = Date.now() + PATIENCE_MS; !existsSync(socket) && Date.now() < deadline; ) await sleep(50);
        assert.ok(existsSync(socket), 'the first launch never listened');
        first.kill('SIGSTOP');

        const begin = Date.now();
        const second = spawnSync(binary, ['tovik://apps/install/weather'], {
            env: { ...process.env, ...env },
            encoding: 'utf8',
            timeout: 20000,
        });
        const took = Date.now() - begin;
        assert.equal(second.signal, null, 'the second launch had to be killed');
        assert.notEqual(second.status, 0);
        assert.equal(second.stderr.trim().split('\n').at(-1), 'Tovik Hub is already running but does not answer.');
        // Three seconds of waiting, with room for a slow machine.
        assert.ok(took < 10000, `took ${took} ms`);
    } finally {
        first.kill('SIGCONT');
        await stopProgram(binary, home);
        await removeHome(home);
    }
});
