// The real program (tovik-hub-e2e, which trusts a throwaway release key made by the build) sets
// up the plugin program on its own from the stand-in web service: the install-progress steps in
// order, a plugin command through the new copy, then the uninstall that forgets it all.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, programHome, startFakeService, stopFakeService, removeHome, releaseTestSetup } from './webdriver.mjs';

const { binary, fakeService, seed, logs } = releaseTestSetup();

const { home, env } = programHome('tovik-e2e-setup-');
const served = join(home, 'served');
const dataHome = join(home, 'tovik-home');
mkdirSync(served);

let service;
let driver;

// Starts fake-service with a release signed by the build's throwaway key; gives its port.
async function startService() {
    const started = await startFakeService(fakeService, served, '1.21.3', seed);
    service = started.child;
    return started.port;
}

before(async () => {
    const port = await startService();
    driver = await Driver.open({
        binary,
        env: {
            ...env,
            TOVIK_HOME: dataHome,
            TOVIK_CLAUDE: '/nonexistent/claude',
            CLAUDE_CONFIG_DIR: join(home, 'claude-config'),
            TOVIK_MARKETPLACE_URL: `https://127.0.0.1:${port}/dl/marketplace.json`,
            CURL_CA_BUNDLE: join(served, 'ca.pem'),
            SHELL: '/nonexistent/shell',
            PATH: '/usr/bin:/bin',
        },
        log: join(logs, 'e2e-setup-driver.log'),
    });
    await driver.executeAsync(
        `const done = arguments[0];
         window.__e2eProgress = [];
         window.__TOVIK_IPC__.listen('install-progress', (e) => window.__e2eProgress.push(e.payload)).then(() => done());`);
});

after(async () => {
    await driver?.quit();
    stopFakeService(service);
    await removeHome(home);
});

test('install_runtime sets up the plugin program, and uninstall_tovik forgets it', async () => {
    const answer = await driver.invoke('install_runtime', {});
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.text, '{"Ok":false}');
    const steps = await driver.waitFor(async () => {
        const got = await driver.execute('return window.__e2eProgress');
        const last = got[got.length - 1];
        return last?.kind === 'log' && last.line.startsWith('$ tovik app install --zip ') ? got : null;
    });
    assert.deepEqual(steps.filter((p) => p.kind === 'step').map((p) => p.key), ['download', 'node', 'runtime']);
    assert.equal(readFileSync(join(dataHome, 'current'), 'utf8'), '1.21.3\n');

    // A plugin command now runs from the copy in the data home.
    const status = await driver.invoke('plugin', { cmd: { cmd: 'status' } });
    assert.equal(status.ok, true, status.error);
    const calls = join(dataHome, 'data', 'calls.log');
    assert.ok(existsSync(calls));
    assert.ok(readFileSync(calls, 'utf8').includes(`arg ${join(dataHome, 'bin', 'tovik-run')}\narg tovik.js\n`));

    assert.deepEqual(await driver.invoke('setup_state', { done: true }), { ok: true, value: true, text: 'true' });
    const removed = await driver.invoke('uninstall_tovik', { purge: false });
    assert.equal(removed.ok, true, removed.error);
    assert.equal(removed.value.ok, true, removed.text);
    assert.ok(readFileSync(calls, 'utf8').includes('arg uninstall\n'));

    const after = await driver.invoke('plugin', { cmd: { cmd: 'status' } });
    assert.equal(after.ok, false);
    assert.equal(after.error, 'Pairing is not ready.');
    assert.deepEqual(await driver.invoke('setup_state', {}), { ok: true, value: false, text: 'false' });
});
