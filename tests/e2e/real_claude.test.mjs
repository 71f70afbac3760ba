// The install flow of the real program (tovik-hub-e2e) against Claude Code itself, the pinned
// npm package, never signed in, with a private home: the stand-in web service serves the signed
// release on a private network that in-private-network makes (Claude Code refuses archive URLs on
// loopback, and nothing may leave the machine). Each case starts from a state Claude Code made
// itself and looks at Claude Code's own answers afterwards.
//
// The old GitHub marketplace is Claude Code's own github source "tovik-devices/tovik", with git
// told through its environment to clone a local repository in GitHub's place, so that Claude Code
// keeps it as it keeps the real one (a git clone under plugins/marketplaces/tovik) and can
// refresh it offline.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { networkInterfaces } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
    Driver, homeProcesses, isRunning, programHome, removeHome, releaseTestSetup, startFakeService, stopFakeService,
    stopProgram,
} from './webdriver.mjs';

const { binary, fakeService, seed, logs } = releaseTestSetup();
const claudeProgram = process.env.TOVIK_REAL_CLAUDE;
const address = process.env.TOVIK_PRIVATE_ADDRESS;
// A whole flow runs several Claude Code commands; the page's script waits for its answer.
const FLOW_MS = 600_000;

before(() => {
    if (!claudeProgram || !existsSync(claudeProgram)) {
        throw new Error(`Claude Code is not installed at ${claudeProgram}: run scripts/install-deps`);
    }
    const own = Object.values(networkInterfaces()).flat().some((nic) => nic.address === address);
    if (!address || !own) throw new Error('run through tests/e2e/in-private-network: no private address here');
});

// One case's world: a program home with Claude Code's configuration in it, and the stand-in
// service with a release of `version` (plus `args` for fake-service) on the private address.
async function world(name, version, args = []) {
    const { home, env } = programHome(`tovik-e2e-real-${name}-`);
    const config = join(home, 'claude-config');
    const served = join(home, 'served');
    mkdirSync(served);
    const { child, port } = await startFakeService(fakeService, served, version, seed, ['--address', address, ...args]);
    const base = `https://${address}:${port}/`;
    const oldRepo = join(home, 'github', 'tovik-devices', 'tovik');
    // A login shell with a known PATH: git, curl and what Claude Code runs come from /usr/bin.
    const loginShell = join(home, 'login-shell');
    writeFileSync(loginShell, `#!/bin/sh\nprintf '\\n%s\\n' '/usr/bin:/bin'\n`);
    chmodSync(loginShell, 0o755);
    const claudeEnv = {
        HOME: home,
        PATH: '/usr/bin:/bin',
        CLAUDE_CONFIG_DIR: config,
        DISABLE_TELEMETRY: '1',
        DISABLE_AUTOUPDATER: '1',
        CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
        NODE_EXTRA_CA_CERTS: join(served, 'ca.pem'),
        CURL_CA_BUNDLE: join(served, 'ca.pem'),
        GIT_CONFIG_COUNT: '1',
        GIT_CONFIG_KEY_0: `url.file://${oldRepo}.insteadOf`,
        GIT_CONFIG_VALUE_0: 'https://github.com/tovik-devices/tovik.git',
    };
    const w = {
        home,
        config,
        served,
        marketplace: `${base}dl/marketplace.json`,
        settingsFile: join(config, 'settings.json'),
        dataDir: join(config, 'plugins', 'data', 'tovik-tovik'),
        driver: undefined,

        // Claude Code run by the test as the program runs it: {status, output}.
        run(...words) {
            const run = spawnSync(claudeProgram, words, { env: claudeEnv, encoding: 'utf8' });
            return { status: run.status, output: `claude ${words.join(' ')}: ${run.stdout}${run.stderr}` };
        },
        // Its printed JSON; fails unless it exits 0.
        claudeJson(...words) {
            const run = spawnSync(claudeProgram, [...words, '--json'], { env: claudeEnv, encoding: 'utf8' });
            assert.equal(run.status, 0, `claude ${words.join(' ')}: ${run.stdout}${run.stderr}`);
            return JSON.parse(run.stdout);
        },
        claude(...words) {
            const { status, output } = w.run(...words);
            assert.equal(status, 0, output);
        },
        tovik: () => w.claudeJson('plugin', 'list').find((p) => p.id === 'tovik@tovik'),
        // The service's control routes; its certificate is trusted through the file, not by node.
        control(route) {
            const words = ['-sS', '--cacert', join(served, 'ca.pem'), `${base}_control/${route}`];
            const run = spawnSync('curl', words, { encoding: 'utf8' });
            assert.equal(run.status, 0, run.stderr);
            return run.stdout;
        },
        reads: (path) => JSON.parse(w.control('requests')).filter((r) => r.path === path).length,

        // The plugin installed by Claude Code from the old GitHub marketplace, with data of its own.
        installFromOldRepository() {
            mkdirSync(join(oldRepo, '.claude-plugin'), { recursive: true });
            const listed = readFileSync(join(served, 'dl', 'marketplace.json'));
            writeFileSync(join(oldRepo, '.claude-plugin', 'marketplace.json'), listed);
            const git = (...words) =>
                assert.equal(spawnSync('git', words, { cwd: oldRepo, env: claudeEnv }).status, 0, `git ${words}`);
            git('init', '-q', '-b', 'main');
            git('add', '.');
            git('-c', 'user.name=Tovik', '-c', 'user.email=tovik@tovik.invalid', 'commit', '-qm', 'marketplace');
            w.claude('plugin', 'marketplace', 'add', 'tovik-devices/tovik');
            w.claude('plugin', 'install', 'tovik@tovik');
            mkdirSync(w.dataDir, { recursive: true });
            writeFileSync(join(w.dataDir, 'key'), 'the key the phones use\n');
        },

        // The program, started with Claude Code's environment (less what `without` names).
        async start({ without = [] } = {}) {
            const programEnv = { ...env, ...claudeEnv, SHELL: loginShell };
            Object.assign(programEnv, { TOVIK_CLAUDE: claudeProgram, TOVIK_MARKETPLACE_URL: w.marketplace });
            for (const name of without) delete programEnv[name];
            w.driver = await Driver.open({ binary, env: programEnv, log: join(logs, `e2e-real-claude-${name}-driver.log`) });
            await w.driver.session('POST', '/timeouts', { script: FLOW_MS });
            const check = await w.driver.invoke('check_claude', {});
            assert.equal(check.value?.found, true, check.text ?? check.error);
        },
        // Kills the program as a crash would; the `claude` runs it started live on.
        async kill() {
            await stopProgram(binary, home);
            await w.driver.quit().catch(() => {});
            w.driver = undefined;
        },
        async install() {
            const answer = await w.driver.invoke('install_plugin', {});
            assert.equal(answer.ok, true, answer.error);
            return answer.value;
        },
        async end() {
            await w.driver?.quit();
            stopFakeService(child);
            await removeHome(home);
        },
    };
    return w;
}

// Runs body on a fresh world and ends it whatever happens.
async function inWorld(name, version, args, body) {
    const w = await world(name, version, args);
    try {
        await body(w);
    } finally {
        await w.end();
    }
}

const installedAnew = { Ok: { updated: false } };

test('a failed add during the move off the old repository leaves the plugin, its data and the settings as they were', async () => {
    await inWorld('failed-add', '1.21.3', [], async (w) => {
        w.installFromOldRepository();
        const settings = readFileSync(w.settingsFile, 'utf8');
        // Our own download trusts the service; Claude Code, without NODE_EXTRA_CA_CERTS, does not.
        await w.start({ without: ['NODE_EXTRA_CA_CERTS'] });
        const answer = await w.install();
        assert.notEqual(answer.Err, undefined, JSON.stringify(answer));

        assert.equal(w.tovik()?.enabled, true, `the flow said ${JSON.stringify(answer)}`);
        assert.equal(readFileSync(join(w.dataDir, 'key'), 'utf8'), 'the key the phones use\n');
        assert.equal(readFileSync(w.settingsFile, 'utf8'), settings);
    });
});

test('a failed copy check during the move leaves Claude Code able to refresh the marketplace', async () => {
    await inWorld('copy-check', '1.21.3', [], async (w) => {
        w.installFromOldRepository();
        // Our check reads the release's marketplace; Claude Code, reading it next, gets another.
        const other = JSON.parse(readFileSync(join(w.served, 'dl', 'marketplace.json'), 'utf8'));
        other.plugins[0].version = '1.21.4';
        writeFileSync(join(w.served, 'dl', 'other-marketplace.json'), JSON.stringify(other, null, 2));
        await w.start();
        assert.equal(w.control('in_turn?path=/dl/marketplace.json&files=dl/marketplace.json,dl/other-marketplace.json'), 'ok\n');
        const answer = await w.install();
        assert.equal(answer.Err?.key, 'runtimeCheck', JSON.stringify(answer));
        assert.equal(w.reads('/dl/marketplace.json'), 2, 'Claude Code read the other one');

        const refresh = w.run('plugin', 'marketplace', 'update', 'tovik');
        assert.equal(refresh.status, 0, refresh.output);
        assert.equal(w.tovik()?.enabled, true);
    });
});

test('a plugin.json version other than the signed release on an update leaves the previous version installed', async () => {
    await inWorld('version', '1.21.0', [], async (w) => {
        await w.start();
        assert.deepEqual(await w.install(), installedAnew);
        // The archive's own plugin.json says 1.21.6-rc.2, which Claude Code records over the 1.21.6 listed.
        assert.equal(w.control('release?version=1.21.6&archive_defects=other_plugin_version'), 'ok\n');
        const answer = await w.install();
        assert.equal(answer.Err?.key, 'runtimeCheck', JSON.stringify(answer));

        const entry = w.tovik();
        assert.deepEqual([entry?.version, entry?.enabled], ['1.21.0', true], JSON.stringify(entry));
    });
});

test('settings declaring the marketplace at another address are rewritten and the add succeeds', async () => {
    await inWorld('declared', '1.21.3', [], async (w) => {
        const elsewhere = w.marketplace.replace('/dl/', '/elsewhere/');
        mkdirSync(w.config, { recursive: true });
        const declared = { extraKnownMarketplaces: { tovik: { source: { source: 'url', url: elsewhere } } } };
        writeFileSync(w.settingsFile, JSON.stringify(declared, null, 2));
        await w.start();
        assert.deepEqual(await w.install(), installedAnew);

        const settings = JSON.parse(readFileSync(w.settingsFile, 'utf8'));
        assert.deepEqual(settings.extraKnownMarketplaces.tovik.source, { source: 'url', url: w.marketplace });
        assert.equal(w.tovik()?.version, '1.21.3');
    });
});

test('a cache folder that Claude Code left orphaned is not a plugin to start', async () => {
    await inWorld('orphaned', '1.21.3', [], async (w) => {
        await w.start();
        assert.deepEqual(await w.install(), installedAnew);
        w.claude('plugin', 'marketplace', 'remove', 'tovik');
        assert.deepEqual(w.claudeJson('plugin', 'list'), []);
        assert.ok(existsSync(join(w.config, 'plugins', 'cache', 'tovik', 'tovik', '1.21.3', '.orphaned_at')));

        const prepared = await w.driver.invoke('prepare_pairing', {});
        assert.equal(prepared.text, '{"Err":{"key":"noPlugin"}}', prepared.error);
    });
});

test('a marketplace without an owner is refused by our check before Claude Code is asked to add it', async () => {
    await inWorld('no-owner', '1.21.3', ['--defect', 'marketplace_no_owner'], async (w) => {
        await w.start();
        const answer = await w.install();
        assert.equal(answer.Err?.key, 'runtimeCheck', JSON.stringify(answer));
        // Only our own download read it: Claude Code's add would have read it again.
        assert.equal(w.reads('/dl/marketplace.json'), 1);
        assert.deepEqual(w.claudeJson('plugin', 'marketplace', 'list'), []);
    });
});

// The live `claude` runs of this home whose command line holds words, found through /proc.
function claudeRuns(home, words) {
    return homeProcesses(home).filter((pid) => {
        try {
            return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').includes(words);
        } catch {
            return false;
        }
    });
}

test('a program killed during the add of the move leaves a declaration that its next start puts right', async () => {
    await inWorld('killed-add', '1.21.3', [], async (w) => {
        w.installFromOldRepository();
        const recorded = JSON.parse(readFileSync(w.settingsFile, 'utf8')).extraKnownMarketplaces.tovik.source;
        const adding = `plugin marketplace add ${w.marketplace}`;
        let survivor;
        try {
            // Claude Code does not trust the service, so the add fails, though not at once.
            await w.start({ without: ['NODE_EXTRA_CA_CERTS'] });
            await w.driver.execute(`window.__TOVIK_IPC__.invoke('install_plugin', {}); return null;`);
            [survivor] = await w.driver.waitFor(() => {
                const runs = claudeRuns(w.home, adding);
                return runs.length ? runs : null;
            }, { interval: 5 });
            // Well inside the add, which takes the better part of a second to fail even on a fast machine.
            await sleep(150);
            await w.kill();
            // The add, in a process group of its own, lives on and fails by itself meanwhile. The
            // settings declare the new address, which Claude Code does not record: it ignores its
            // marketplace, and the installed plugin shows the error.
            const declared = JSON.parse(readFileSync(w.settingsFile, 'utf8')).extraKnownMarketplaces.tovik.source;
            assert.deepEqual(declared, { source: 'url', url: w.marketplace });
            assert.notEqual(w.tovik()?.errors, undefined, 'Claude Code took the declaration the kill left');

            // Still untrusted, so the add fails again: only a start that puts the declaration back
            // to what Claude Code records leaves it consistent. A trusted add would make the
            // declaration true by itself and hide a start that does nothing. The add that lived on
            // may still hold the lock when the program comes back; the start waits for it.
            await w.start({ without: ['NODE_EXTRA_CA_CERTS'] });
            const answer = await w.install();
            assert.notEqual(answer.Err, undefined, JSON.stringify(answer));

            const entry = w.tovik();
            assert.equal(entry?.enabled, true, JSON.stringify(entry));
            assert.deepEqual([entry.errors, entry.errorDetails], [undefined, undefined], JSON.stringify(entry));
            const refresh = w.run('plugin', 'marketplace', 'update', 'tovik');
            assert.equal(refresh.status, 0, refresh.output);
            assert.deepEqual(JSON.parse(readFileSync(w.settingsFile, 'utf8')).extraKnownMarketplaces.tovik.source, recorded);
            assert.equal(readFileSync(join(w.dataDir, 'key'), 'utf8'), 'the key the phones use\n');
        } finally {
            try {
                if (survivor && isRunning(survivor)) process.kill(-survivor, 'SIGKILL');
            } catch {
                // Ended by itself meanwhile.
            }
        }
    });
});
