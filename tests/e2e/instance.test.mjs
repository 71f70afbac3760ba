// The real program's single-instance hand-over when the running program cannot take it: a second
// launch gives up with one plain line and a failure status, instead of hanging behind a stopped
// first one. How soon it gives up is the unit tests' business: on a loaded machine the program's
// own start can take longer than its three seconds of waiting.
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

        const second = spawnSync(binary, ['tovik://apps/install/weather'], {
            env: { ...process.env, ...env },
            encoding: 'utf8',
            timeout: PATIENCE_MS,
        });
        const said = `status ${second.status}, stderr:\n${second.stderr}`;
        assert.equal(second.signal, null, `the second launch hung and had to be killed; ${said}`);
        assert.notEqual(second.status, 0, said);
        assert.equal(second.stderr.trim().split('\n').at(-1), 'Tovik Hub is already running but does not answer.', said);
    } finally {
        first.kill('SIGCONT');
        await stopProgram(binary, home);
        await removeHome(home);
    }
});
