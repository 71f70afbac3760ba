// The real program (tovik-hub-e2e, which trusts a throwaway release key made by the build)
// installs the Tovik plugin through the stand-in `claude` from the stand-in web service: the
// install-progress events in order, then the answers of a first install and of the next one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { claudeTrusting, fakeClaude } from './fake_claude.mjs';
import { Driver, programHome, startFakeService, stopFakeService, removeHome, releaseTestSetup } from './webdriver.mjs';

const { binary, fakeService, seed, logs } = releaseTestSetup();

const { home, env } = programHome('tovik-e2e-install-');
const config = join(home, 'claude-config');
const served = join(home, 'served');
mkdirSync(join(config, 'fake-claude'), { recursive: true });
mkdirSync(served);

// A login shell with a known PATH: curl and the stand-in's python come from /usr/bin.
const loginShell = join(home, 'login-shell');
writeFileSync(loginShell, `#!/bin/sh\nprintf '\\n%s\\n' '/usr/bin:/bin'\n`);
chmodSync(loginShell, 0o755);

let service;
let driver;
let marketplace;
let base;

// Starts fake-service with a release signed by the build's throwaway key; gives its port.
async function startService() {
    const started = await startFakeService(fakeService, served, '1.21.3', seed);
    service = started.child;
    return started.port;
}

async function install() {
    await driver.executeAsync(`const done = arguments[0]; window.__e2eProgress = []; done();`);
    const answer = await driver.invoke('install_plugin', {});
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.value.Err, undefined, answer.text);
    const progress = await driver.waitFor(async () => {
        const got = await driver.execute('return window.__e2eProgress');
        // Events may trail the answer by a moment; the last report is the final claude run's log.
        const last = got[got.length - 1];
        return last?.kind === 'log' && /^\$ claude plugin (install|update) /.test(last.line) ? got : null;
    });
    return { answer, progress };
}

// Each report as "step KEY", "note KEY" or "log FIRST-LINE".
function summary(progress) {
    return progress.map((p) => (p.kind === 'log' ? `log ${p.line.split('\n')[0]}` : `${p.kind} ${p.key}`));
}

before(async () => {
    const port = await startService();
    base = `https://127.0.0.1:${port}/dl/`;
    marketplace = `${base}marketplace.json`;
    driver = await Driver.open({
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
        log: join(logs, 'e2e-install-driver.log'),
    });
    await driver.executeAsync(
        `const done = arguments[0];
         window.__TOVIK_IPC__.listen('install-progress', (e) => window.__e2eProgress?.push(e.payload)).then(() => done());`);
});

after(async () => {
    await driver?.quit();
    stopFakeService(service);
    await removeHome(home);
});

test('install_plugin installs, then updates, through Claude Code', async () => {
    const check = await driver.invoke('check_claude', {});
    assert.equal(check.ok, true, check.error);
    assert.equal(check.value.found, true, check.text);

    const first = await install();
    assert.equal(first.answer.text, '{"Ok":{"updated":false}}');
    assert.deepEqual(summary(first.progress), [
        'step marketplace',
        `log $ curl ${base}releases/latest.json`,
        `log $ curl ${base}releases/latest.json.sig`,
        `log $ curl ${marketplace}`,
        'log Tovik 1.21.3: the marketplace matches its signed release.',
        `log $ claude plugin marketplace add ${marketplace}`,
        'step plugin',
        'log $ claude plugin install --scope user tovik@tovik',
    ]);
    const installed = JSON.parse(readFileSync(join(config, 'plugins', 'installed_plugins.json'), 'utf8'));
    assert.equal(installed.plugins['tovik@tovik'][0].version, '1.21.3');

    const again = await install();
    assert.equal(again.answer.text, '{"Ok":{"updated":true}}');
    assert.deepEqual(summary(again.progress).slice(5), [
        'note refreshing',
        'log $ claude plugin marketplace update tovik',
        'step plugin',
        'note updating',
        'log $ claude plugin update --scope user tovik@tovik',
    ]);
    // After an update the plugin's bridge is refreshed through the copy Claude Code installed.
    const pluginLog = join(config, 'plugins', 'data', 'tovik-tovik', 'calls.log');
    await driver.waitFor(() => existsSync(pluginLog));
    assert.match(readFileSync(pluginLog, 'utf8'), /arg bridge\narg refresh\narg --json\n/);
});
