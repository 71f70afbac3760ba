// The real program watches for gadgets through the stand-in plugin program, stored as the
// standalone copy under TOVIK_HOME by prepare_pairing: the stand-in's watcher prints one event
// and then hangs. The event reaches the page's listener, and quitting the program leaves nothing
// of the watcher's process group running.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, isRunning, programHome, programPids, stopProgram, standalonePlugin, pluginRuns, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

const { home, env } = programHome('tovik-e2e-discover-');
const { tovikHome, data, loginShell } = standalonePlugin(home, [
    '[--check]',
    'out ok',
    '[discover --watch --json]',
    'out {"event":"found","id":"tovik-a1b2","addr":"192.168.1.20","name":"Desk"}',
    'hang',
]);

// The process group of each stand-in run with those plugin arguments, from its call log.
function groupsOf(words) {
    return pluginRuns(data)
        .filter((run) => run.args.slice(4).join(' ') === words)
        .map((run) => run.pgid);
}

// Processes of that group that still run.
function runningInGroup(group) {
    const found = [];
    for (const name of readdirSync('/proc')) {
        if (!/^\d+$/.test(name)) continue;
        try {
            const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
            const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            if (Number(fields[2]) === group && isRunning(Number(name))) found.push(Number(name));
        } catch {
            // Gone meanwhile.
        }
    }
    return found;
}

let driver;

before(async () => {
    driver = await Driver.open({
        binary,
        env: {
            ...env,
            TOVIK_HOME: tovikHome,
            CLAUDE_CONFIG_DIR: join(home, 'claude-config'),
            SHELL: loginShell,
            PATH: '/usr/bin:/bin',
        },
        log: join(logs, 'e2e-discover-driver.log'),
    });
    await driver.executeAsync(
        `const done = arguments[0];
         window.__e2eDiscover = [];
         window.__TOVIK_IPC__.listen('discover-event', (e) => window.__e2eDiscover.push(JSON.stringify(e.payload))).then(() => done());`,
    );
});

after(async () => {
    await driver?.quit();
    await stopProgram(binary, home);
    await removeHome(home);
});

test('a watch sends the watcher event to the page, and quitting ends the watcher group', async () => {
    const early = await driver.invoke('watch_start', {});
    assert.equal(early.ok, false);
    assert.match(early.error, /Pairing is not ready\./);

    const prepared = await driver.invoke('prepare_pairing', {});
    assert.equal(prepared.ok, true, prepared.error);
    assert.equal(prepared.text, '{"Ok":null}');

    const started = await driver.invoke('watch_start', {});
    assert.equal(started.ok, true, started.error);
    const events = await driver.waitFor(async () => {
        const got = await driver.execute('return window.__e2eDiscover');
        return got.length > 0 ? got : null;
    });
    assert.deepEqual(events, [
        '{"event":"found","id":"tovik-a1b2","label":"Tovik-A1B2","name":"Desk","addr":"192.168.1.20","paired":false,"online":true}',
    ]);

    const groups = groupsOf('discover --watch --json');
    assert.equal(groups.length, 1);
    // The watcher hangs with a helper of its own in its group.
    assert.ok(runningInGroup(groups[0]).length >= 2, `watcher group: ${runningInGroup(groups[0])}`);

    const pids = programPids(binary, home);
    assert.equal(pids.length, 1, `program processes: ${pids}`);
    await driver.execute(`setTimeout(() => window.__TOVIK_IPC__.invoke('quit', {}), 200); return null;`);
    await driver.waitFor(() => !isRunning(pids[0]));
    driver.forget();
    assert.deepEqual(runningInGroup(groups[0]), []);
});
