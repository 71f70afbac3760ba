// The plugin's data (its bridge key, its pairings) survives a program that stops in the middle of
// moving Claude Code's marketplace off the old repository the long way, where Claude Code deletes
// the data folder: a quit during the removal puts it back before the program ends, and after a
// kill at any step the next start on the same home brings it back before any plugin run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { claudeTrusting, fakeClaude, seedClaude } from './fake_claude.mjs';
import {
    Driver, PATIENCE_MS, endHomeProcesses, homeProcesses, programHome, programPids, releaseTestSetup, removeHome,
    startFakeService, stopFakeService, stopProgram,
} from './webdriver.mjs';

const { binary, fakeService, seed, logs } = releaseTestSetup();

const { home, env } = programHome('tovik-e2e-move-');
const config = join(home, 'claude-config');
const own = join(config, 'fake-claude');
const served = join(home, 'served');
const plugins = join(config, 'plugins', 'data');
const data = join(plugins, 'tovik-tovik');
const waiting = join(home, 'claude-waits');
mkdirSync(own, { recursive: true });
mkdirSync(served);

const loginShell = join(home, 'login-shell');
writeFileSync(loginShell, `#!/bin/sh\nprintf '\\n%s\\n' '/usr/bin:/bin'\n`);
chmodSync(loginShell, 0o755);

const whole = { 'bridge.key': 'the only key', 'pairings/phone.json': '{"id":"phone"}' };

let service;
let marketplace;

// Claude Code with the marketplace from the old repository, which neither the add nor the
// refresh moves, and the plugin installed from it with its data in place.
function oldInstall(scenario) {
    seedClaude(config, { oldMarketplace: true, plugins: [{ version: '1.21.2' }] });
    writeFileSync(join(own, 'scenario.json'), JSON.stringify({ keepOldSource: true, ...scenario }));
    rmSync(join(own, 'calls.log'), { force: true });
    rmSync(waiting, { force: true });
    rmSync(plugins, { recursive: true, force: true });
    for (const [name, content] of Object.entries(whole)) {
        mkdirSync(join(data, name, '..'), { recursive: true });
        writeFileSync(join(data, name), content);
    }
}

// A run that says it has come and then never ends: `claude` stopped inside a step.
const hang = (word) => ['/bin/sh', '-c', 'echo "$1" > "$0"; exec sleep 3600', waiting, word];

function claudeCalls() {
    try {
        return readFileSync(join(own, 'calls.log'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l).args.join(' '));
    } catch {
        return [];
    }
}

async function until(what, check) {
    const deadline = Date.now() + PATIENCE_MS;
    for (;;) {
        if (await check()) return;
        if (Date.now() > deadline) throw new Error(`waiting for ${what}; claude was called with: ${claudeCalls().join(' | ')}`);
        await sleep(50);
    }
}

async function start(name) {
    const driver = await Driver.open({
        binary,
        env: {
            ...env,
            TOVIK_CLAUDE: fakeClaude,
            CLAUDE_CONFIG_DIR: config,
            TOVIK_MARKETPLACE_URL: marketplace,
            CURL_CA_BUNDLE: join(served, 'ca.pem'),
            ...claudeTrusting(join(served, 'ca.pem')),
            SHELL: loginShell,
            PATH: '/usr/bin:/bin',
        },
        log: join(logs, `e2e-move-${name}.log`),
    });
    const check = await driver.invoke('check_claude', {});
    assert.equal(check.value?.found, true, check.text);
    return driver;
}

// Starts the install, which takes the long way, and returns once `claude` waits inside word.
async function moveUntil(driver, word) {
    await driver.execute(`window.__TOVIK_IPC__.invoke('install_plugin', {}); return null;`);
    await until(`claude waiting in ${word}`, () => existsSync(waiting) && readFileSync(waiting, 'utf8').trim() === word);
}

// The `claude` steps of this home that hang: the sleep a step waits in.
function hangingSteps() {
    return homeProcesses(home).filter((pid) => {
        try {
            return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').includes('sleep 3600');
        } catch {
            return false;
        }
    });
}

async function kill(driver) {
    await stopProgram(binary, home);
    await driver.quit().catch(() => {});
    // A `claude` that outlived the killed program would otherwise keep its step going.
    await endHomeProcesses(home);
}

function readTree(root) {
    const tree = {};
    const walk = (folder, prefix) => {
        for (const entry of readdirSync(folder, { withFileTypes: true })) {
            if (entry.isDirectory()) walk(join(folder, entry.name), `${prefix}${entry.name}/`);
            else tree[`${prefix}${entry.name}`] = readFileSync(join(folder, entry.name), 'utf8');
        }
    };
    if (existsSync(root)) walk(root, '');
    return tree;
}

function assertDataHome() {
    const tree = readTree(data);
    for (const [name, content] of Object.entries(whole)) assert.equal(tree[name], content, name);
    assert.deepEqual(readdirSync(plugins), ['tovik-tovik'], 'nothing is left beside the data folder');
}

before(async () => {
    const started = await startFakeService(fakeService, served, '1.21.3', seed);
    service = started.child;
    marketplace = `https://127.0.0.1:${started.port}/dl/marketplace.json`;
});

after(async () => {
    stopFakeService(service);
    await removeHome(home);
});

test('a quit during the removal puts the data back before the program ends', async () => {
    oldInstall({ removeRuns: hang('remove') });
    const driver = await start('quit');
    await moveUntil(driver, 'remove');
    assert.equal(existsSync(data), false, 'the removal deleted the data folder');
    await driver.execute(`setTimeout(() => window.__TOVIK_IPC__.invoke('quit', {}), 100); return null;`);
    await until('the program to end', () => programPids(binary, home).length === 0);
    await driver.quit().catch(() => {});
    assertDataHome();
    // The removal was stopped with the program, so nothing deletes the folder afterwards.
    assert.deepEqual(hangingSteps(), []);
});

// Each row: where `claude` is stopped, and the scenario that stops it there. A removal that has
// come rewrites the scenario so that the next step hangs.
const stops = [
    ['after the copy aside', 'uninstall', { 'plugin uninstall --scope user --keep-data tovik@tovik': { sleep: 3600 } }],
    ['during the removal', 'remove', { removeRuns: hang('remove') }],
    ['during the add', 'add', {}],
    ['during the install', 'install', {}],
];

for (const [name, word, given] of stops) {
    test(`a kill ${name}: the next start brings the data back`, async () => {
        let scenario = given;
        if (word === 'add' || word === 'install') {
            const next = word === 'add'
                ? { [`plugin marketplace add ${marketplace}`]: { sleep: 3600 } }
                : { 'plugin install --scope user tovik@tovik': { sleep: 3600 } };
            const later = JSON.stringify({ keepOldSource: true, ...next });
            scenario = { removeRuns: ['/bin/sh', '-c', 'printf "%s" "$1" > "$0"', join(own, 'scenario.json'), later] };
        }
        oldInstall(scenario);
        let driver = await start(`kill-${word}`);
        if (word === 'uninstall') {
            await driver.execute(`window.__TOVIK_IPC__.invoke('install_plugin', {}); return null;`);
            await until('the uninstall', () => claudeCalls().includes('plugin uninstall --scope user --keep-data tovik@tovik'));
        } else if (word === 'remove') {
            await moveUntil(driver, 'remove');
        } else {
            const call = word === 'add' ? `plugin marketplace add ${marketplace}` : 'plugin install --scope user tovik@tovik';
            await driver.execute(`window.__TOVIK_IPC__.invoke('install_plugin', {}); return null;`);
            // The second add is the long way's own.
            const wanted = word === 'add' ? 2 : 1;
            await until(`claude in ${call}`, () => claudeCalls().filter((c) => c === call).length === wanted);
        }
        await kill(driver);

        driver = await start(`again-${word}`);
        try {
            assertDataHome();
            // The move can then be finished, the data still in place.
            writeFileSync(join(own, 'scenario.json'), JSON.stringify({ keepOldSource: true }));
            const answer = await driver.invoke('install_plugin', {});
            assert.equal(answer.ok, true, answer.error);
            assert.match(answer.text, /^\{"Ok":/, answer.text);
            assertDataHome();
        } finally {
            await kill(driver);
        }
    });
}

test('a kill while the copy went back: the next start finishes the put-back', async () => {
    oldInstall({});
    // What the put-back leaves between its two renames: a fresh start moved out of the way, the
    // copy not yet in.
    cpSync(data, join(plugins, 'tovik-tovik.migrating'), { recursive: true });
    rmSync(data, { recursive: true });
    mkdirSync(join(plugins, 'tovik-tovik.meanwhile'));
    writeFileSync(join(plugins, 'tovik-tovik.meanwhile', 'bridge.key'), 'a fresh key');
    const driver = await start('put-back');
    try {
        assertDataHome();
    } finally {
        await kill(driver);
    }
});
