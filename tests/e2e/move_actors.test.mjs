// The long way of moving Claude Code's marketplace against whoever else acts meanwhile: a `claude`
// run that outlives the program, a second program on the same home, the page's Disconnect, a
// quit; a data folder with nothing safe to copy; and a long way that fails after the uninstall,
// which puts the plugin back as it was.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
    chmodSync, existsSync, lstatSync, mkdirSync, readlinkSync, renameSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { MoveHome, readTree, whole } from './claude_move.mjs';
import { fakeClaude, seedClaude } from './fake_claude.mjs';
import { isRunning, markSetupDone, programPids, stopProgram } from './webdriver.mjs';

const rig = new MoveHome('tovik-e2e-move-actors-', 'e2e-move-actors');
const { binary, home, config, own, plugins, data } = rig;

const UNINSTALL = 'plugin uninstall --scope user --keep-data tovik@tovik';
const REMOVE = 'plugin marketplace remove tovik';
const INSTALL = 'plugin install --scope user tovik@tovik';

// A held `claude` run goes on once this file exists.
const go = join(home, 'go');
const heldIn = (step) => ({ [step]: { holdUntil: go } });
const release = () => writeFileSync(go, '');
// A removal that takes the plugin's data folder along, as Claude Code's own does.
const takesData = { removeRuns: ['/bin/true'] };

before(() => rig.serve());

after(() => rig.close());

beforeEach(() => rmSync(go, { force: true }));

// Sends a command through the page without waiting for it; the returned function waits for its
// answer ({ok, value, text} or {ok: false, error}), however long the command takes.
async function begin(driver, cmd, args) {
    await driver.execute(
        `const [cmd, args] = arguments;
         const slot = (window.__e2eAnswers ??= {})[cmd] = { done: false };
         window.__TOVIK_IPC__.invoke(cmd, args).then(
             (value) => Object.assign(slot, { done: true, ok: true, value, text: JSON.stringify(value) }),
             (error) => Object.assign(slot, { done: true, ok: false, error: String(error) }));
         return null;`,
        [cmd, args],
    );
    return () => driver.waitUntil(`the answer to ${cmd}`, 'const slot = window.__e2eAnswers[arguments[0]]; return slot.done && slot;', [cmd]);
}

// The stand-in `claude` run here on the home's Claude Code, for what Claude Code itself lists.
function claudeList(...words) {
    const run = spawnSync(fakeClaude, [...words, '--json'], { env: { ...process.env, CLAUDE_CONFIG_DIR: config }, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout);
}

const userPlugin = () => claudeList('plugin', 'list').find((p) => p.id === 'tovik@tovik' && p.scope === 'user');

function assertOk(answer) {
    assert.equal(answer.ok, true, answer.error);
    assert.match(answer.text, /^\{"Ok":/, answer.text);
}

const mode = (path) => statSync(path).mode & 0o777;

test('a `claude` removal that outlives the program and deletes the data folder after the restart: the data comes back', async () => {
    rig.oldInstall({ ...takesData, ...heldIn(REMOVE) });
    let driver = await rig.start('survivor');
    try {
        await begin(driver, 'install_plugin', {});
        await rig.until('the removal', () => rig.calls().includes(REMOVE));
        const survivor = rig.callRecords().find((c) => c.args.join(' ') === REMOVE).pid;
        await stopProgram(binary, home);
        await driver.quit().catch(() => {});
        assert.ok(isRunning(survivor), 'the removal outlived the program');

        // The start finds the copy aside beside a whole data folder, and the removal, still to
        // come, holds on: it does its work only now, after the restart, and ends.
        driver = await rig.start('survivor-again');
        release();
        await rig.until('the removal to end', () => !isRunning(survivor));
        await rig.until('the data back in place', () => rig.dataHome());

        rig.scenario({});
        assertOk(await driver.invoke('install_plugin', {}));
        rig.assertDataHome();
    } finally {
        await rig.kill(driver);
    }
});

test('a second program started while the move holds in its uninstall leaves the copy aside alone', async () => {
    rig.oldInstall({ ...takesData, ...heldIn(UNINSTALL) });
    const first = await rig.start('first');
    let second;
    try {
        const moved = await begin(first, 'install_plugin', {});
        await rig.until('the uninstall', () => rig.calls().includes(UNINSTALL));
        assert.ok(existsSync(rig.aside), 'the move has set the data aside');

        // The same home and Claude Code; its own runtime folder, so single-instance lets it start.
        const runtime = join(home, 'run-second');
        mkdirSync(runtime, { mode: 0o700 });
        second = await rig.start('second', { XDG_RUNTIME_DIR: runtime });
        const keptAside = existsSync(rig.aside);

        release();
        assertOk(await moved());
        await rig.until('nothing left beside the data folder', () => rig.beside().length === 0);
        rig.assertDataHome();
        assert.ok(keptAside, 'the second start deleted the copy aside while the move needed it');
    } finally {
        await rig.kill(first, second);
    }
});

test('the page\'s Disconnect while the move holds in its uninstall: the data survives', async () => {
    rig.oldInstall({ ...takesData, ...heldIn(UNINSTALL) });
    markSetupDone(rig.env);
    const driver = await rig.start('disconnect');
    try {
        const moved = await begin(driver, 'install_plugin', {});
        await rig.until('the uninstall', () => rig.calls().includes(UNINSTALL));
        const disconnected = await begin(driver, 'uninstall_tovik', { purge: false });
        // The Disconnect forgets the setup first, then starts its flow: it is under way once the
        // setup is forgotten.
        await driver.waitFor(async () => (await driver.invoke('setup_state', {})).value === false);

        release();
        assertOk(await moved());
        const answer = await disconnected();
        assert.equal(answer.ok, true, answer.error);
        assert.equal(answer.value.ok, true, answer.text);
        assert.doesNotMatch(answer.text, /\.migrating/);
        rig.assertDataHome();
    } finally {
        await rig.kill(driver);
    }
});

test('a data folder that is a link to a folder elsewhere: the move waits, nothing is uninstalled', async () => {
    rig.oldInstall({});
    const elsewhere = join(home, 'data-elsewhere');
    rmSync(elsewhere, { recursive: true, force: true });
    renameSync(data, elsewhere);
    symlinkSync(elsewhere, data);
    const driver = await rig.start('link');
    try {
        const answer = await driver.invoke('install_plugin', {});
        const calls = rig.calls();
        assert.ok(!calls.some((c) => c.startsWith('plugin uninstall') || c.startsWith('plugin marketplace remove')), calls.join(' | '));
        assert.equal(answer.text, '{"Ok":{"updated":true}}', answer.error);
        assert.ok(lstatSync(data).isSymbolicLink());
        assert.equal(readlinkSync(data), elsewhere);
        // The plugin kept runs on it (its bridge refresh) and logs there; the data stays.
        const tree = readTree(elsewhere);
        for (const [name, content] of Object.entries(whole)) assert.equal(tree[name], content, name);
        assert.deepEqual(rig.beside(), []);
    } finally {
        await rig.kill(driver);
    }
});

test('no data folder at all: the long way goes on and installs the plugin', async () => {
    rig.oldInstall({});
    rmSync(data, { recursive: true });
    const driver = await rig.start('no-data');
    try {
        assertOk(await driver.invoke('install_plugin', {}));
        assert.ok(rig.calls().includes(REMOVE), 'the long way was taken');
        const plugin = userPlugin();
        assert.ok(plugin, 'tovik@tovik is installed for the user');
        assert.equal(plugin.enabled, true);
    } finally {
        await rig.kill(driver);
    }
});

test('the data folder\'s modes survive the long way', async () => {
    rig.oldInstall(takesData);
    chmodSync(join(data, 'pairings', 'phone.json'), 0o600);
    chmodSync(join(data, 'pairings'), 0o700);
    chmodSync(data, 0o700);
    const driver = await rig.start('modes');
    try {
        assertOk(await driver.invoke('install_plugin', {}));
        assert.ok(rig.calls().includes(REMOVE), 'the long way was taken');
        rig.assertDataHome();
        assert.deepEqual(
            [mode(data), mode(join(data, 'pairings')), mode(join(data, 'pairings', 'phone.json'))].map((m) => m.toString(8)),
            ['700', '700', '600']);
    } finally {
        await rig.kill(driver);
    }
});

// Each row: the step of the long way that fails after the uninstall, its scenario, what the
// answer's details begin with, and what `claude` said. The last add fails through an override
// the removal writes, as the first add must succeed.
const failures = [
    ['the removal', () => ({ removeFails: true }),
        'Claude Code could not remove the old Tovik marketplace', "Failed to remove marketplace 'tovik'"],
    ['the last add', () => ({
        removeRuns: ['/bin/sh', '-c', 'printf "%s" "$1" > "$0"', join(own, 'scenario.json'), JSON.stringify({
            keepOldSource: true,
            [`plugin marketplace add ${rig.marketplace}`]: { exit: 1, stderr: '✘ Failed to add marketplace: the network is down\n' },
        })],
    }), 'Claude Code could not add the Tovik marketplace from its new address', 'the network is down'],
];

for (const [step, scenario, begins, output] of failures) {
    test(`${step} of the long way fails: the plugin is back as it was`, async () => {
        rig.oldInstall(scenario());
        const driver = await rig.start(`fails-${step.replace(/ /g, '-')}`);
        try {
            const answer = await driver.invoke('install_plugin', {});
            assert.equal(answer.ok, true, answer.error);
            assert.ok(rig.calls().includes(UNINSTALL), 'the long way was taken');
            const failed = answer.value.Err;
            assert.equal(failed?.key, 'marketplaceMove', answer.text);
            assert.equal(failed.details.slice(0, begins.length), begins, failed.details);
            assert.ok(failed.details.includes(output), failed.details);

            const plugin = userPlugin();
            assert.ok(plugin, 'tovik@tovik is installed for the user again');
            assert.equal(plugin.enabled, true);
            assert.equal(plugin.version, '1.21.2');
            assert.equal(plugin.errors, undefined, JSON.stringify(plugin.errors));
            assert.ok(existsSync(join(plugin.installPath, 'VERSION')), 'its copy is in place');
            assert.equal(existsSync(join(plugin.installPath, '.orphaned_at')), false, 'its copy is not marked for sweeping');
            assert.ok(claudeList('plugin', 'marketplace', 'list').some((m) => m.name === 'tovik'), 'the marketplace is listed');
            rig.assertDataHome();
        } finally {
            await rig.kill(driver);
        }
    });
}

test('a quit while an install\'s `claude` run is under way leaves no `claude` running', async () => {
    seedClaude(config);
    rig.scenario(heldIn(INSTALL));
    rmSync(join(own, 'calls.log'), { force: true });
    rmSync(plugins, { recursive: true, force: true });
    const driver = await rig.start('quit');
    try {
        await begin(driver, 'install_plugin', {});
        await rig.until('the install', () => rig.calls().includes(INSTALL));
        await driver.execute(`setTimeout(() => window.__TOVIK_IPC__.invoke('quit', {}), 100); return null;`);
        await rig.until('the program to end', () => programPids(binary, home).length === 0);
        await driver.quit().catch(() => {});
        assert.deepEqual(rig.claudeRuns(), [], 'a `claude` run outlived the program');
    } finally {
        await rig.kill(driver);
    }
});
