// The webhooks section through the real program and the stand-in bridge (run as a program on
// TOVIK_PORT, its key in the plugin's data folder): the inspector reads the hook's log, a picked
// delivery is replayed ({"d": ...} reaches the bridge, the outcome shows under it), a test is
// sent with an empty object, a typed secret goes out once in the save body and stays out of the
// page and the program's log, and without the bridge's key the section says the bridge is away.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, programHome, standalonePlugin, stopProgram, removeHome, bridgeCalls, startFakeBridge, stopFakeBridge } from './webdriver.mjs';
import { TEXTS } from '../../ui/src/i18n/texts.js';

const binary = process.env.TOVIK_HUB_BINARY;
const fakeBridge = process.env.TOVIK_FAKE_BRIDGE;
const out = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary || !fakeBridge) throw new Error('TOVIK_HUB_BINARY and TOVIK_FAKE_BRIDGE name what is under test');

const en = TEXTS.en;
const HID = 'gh7k2m9q4x';
const D = 'Ab3_dE5-gH7iJ9kL1mN2oP';
const SECRET = 'whsec-e2e-7Q2x9LmN4pR';
const MAP = { title: 'Push to {{ payload.repository.name }}', text: '', level: '', type: '', key: '', filter: '', each: '' };
const HOOK = {
    hid: HID,
    name: 'GitHub',
    preset: 'github',
    url: `https://hooks.tovik.test/h/${'Ab3_dE5-gH7iJ9kL1mN2oP4qR6sT8uV0'}`,
    mode: 'map',
    on: true,
    level: 'important',
    hasSecret: false,
    sigHeader: '',
    map: MAP,
    countDay: 1,
    countTotal: 1,
};
const ALERT = (title) => ({ title, text: 'tovik-hub', level: 'important', type: 'issue', key: '' });
const DELIVERY = { d: D, at: Date.now() - 60_000, size: 48, ct: 'application/json', verified: null, result: 'shown', alerts: [ALERT('Issue opened')] };
const LIST = {
    available: true,
    presets: [{ id: 'github', label: 'GitHub', sample: { headers: { 'X-GitHub-Event': 'issues' }, body: { action: 'opened', repository: { name: 'tovik-hub' } } } }],
    hooks: [HOOK],
};

const { home, env } = programHome('tovik-e2e-hooks-');
const { tovikHome, data, loginShell } = standalonePlugin(home, [
    '[status --screen]',
    `out ${JSON.stringify({ sessions: [] })}`,
    '[sessions away --json]',
    `out ${JSON.stringify({ sessions: [] })}`,
    '[app status]',
    `out ${JSON.stringify({ autoUpdate: true, version: '1.44.2' })}`,
    '[update check]',
    `out ${JSON.stringify({ plugin: { current: '1.44.2', latest: '1.44.2', needsUpdate: false }, devices: [] })}`,
]);
const screens = join(out, 'screens');
mkdirSync(screens, { recursive: true });
mkdirSync(join(env.XDG_DATA_HOME, 'tovik-hub'), { recursive: true });
writeFileSync(join(env.XDG_DATA_HOME, 'tovik-hub', 'setup-done'), '');

const hookPath = (tail = '') => `/plus/hooks/${HID}${tail}`;
const routes = join(home, 'bridge-routes');
const bridgeLog = join(home, 'bridge-log');
const driverLog = join(out, 'e2e-hooks-driver.log');
writeFileSync(routes, [
    `GET /plus/hooks 200 ${JSON.stringify(LIST)}`,
    `POST ${hookPath('/preview')} 200 ${JSON.stringify({ result: 'shown', alerts: [ALERT('Issue opened')], ms: 3 })}`,
    `GET ${hookPath('/log')} 200 ${JSON.stringify({ log: [DELIVERY] })}`,
    `GET ${hookPath(`/log/${D}`)} 200 ${JSON.stringify({ ...DELIVERY, payload: { h: { 'x-github-event': 'issues' }, b: '{"action":"opened"}' } })}`,
    `POST ${hookPath('/replay')} 200 ${JSON.stringify({ result: 'shown', alerts: [ALERT('Replayed issue')], ms: 5 })}`,
    `POST ${hookPath('/test')} 200 ${JSON.stringify({ result: 'test', alerts: [ALERT('Test alert')], ms: 2 })}`,
    `POST ${hookPath()} 200 ${JSON.stringify({ hook: { ...HOOK, hasSecret: true } })}`,
    `after POST ${hookPath()}: GET /plus/hooks 200 ${JSON.stringify({ ...LIST, hooks: [{ ...HOOK, hasSecret: true }] })}`,
    '',
].join('\n'));

let bridge;
let driver;

const waitUntil = (...args) => driver.waitUntil(...args);
const find = (...args) => driver.find(...args);
const click = (...args) => driver.click(...args);
const typeInto = (...args) => driver.typeInto(...args);

const shown = (css) => waitUntil(css, `return !!document.querySelector(arguments[0])`, [css]);
const okToast = (text) => driver.toast('toast-ok', text);
const waitForCall = (what, match) =>
    driver.waitFor(() => bridgeCalls(bridgeLog).some(match)).catch(() => {
        assert.fail(`${what} never reached the bridge: ${JSON.stringify(bridgeCalls(bridgeLog).map((c) => `${c.method} ${c.path}`))}`);
    });

// Every file under a folder, for looking through what the program wrote.
function filesUnder(folder) {
    const found = [];
    for (const name of readdirSync(folder)) {
        const full = join(folder, name);
        let info;
        try {
            info = statSync(full);
        } catch {
            continue;
        }
        if (info.isDirectory()) found.push(...filesUnder(full));
        else if (info.isFile() && info.size < 8 * 1024 * 1024) found.push(full);
    }
    return found;
}

before(async () => {
    const started = await startFakeBridge(fakeBridge, data, routes, bridgeLog);
    bridge = started.child;
    driver = await Driver.open({
        binary,
        env: {
            ...env,
            TOVIK_HOME: tovikHome,
            TOVIK_PORT: String(started.port),
            CLAUDE_CONFIG_DIR: join(home, 'claude-config'),
            SHELL: loginShell,
            PATH: '/usr/bin:/bin',
            LANGUAGE: 'en_US',
        },
        log: driverLog,
    });
    await waitUntil('the manager, ready', `return !!document.querySelector('.shell.shell-manager main .mbody[data-key="body-now-ready"]')`);
});

after(async () => {
    await driver?.quit();
    await stopProgram(binary, home);
    stopFakeBridge(bridge);
    await removeHome(home);
});

test('the inspector reads the log; a picked delivery is replayed and its outcome shows under it', async () => {
    await click('.rail .mnav [data-section="hooks"]');
    await shown(`#hook-inspect-${HID}`);
    await click(`#hook-inspect-${HID}`);
    await shown(`[data-key="log-${D}"] .hook-when`);
    await click(`[data-key="log-${D}"] .hook-when`);
    await waitUntil('the picked body', `return document.querySelector('#hook-body')?.textContent === arguments[0]`, [JSON.stringify({ action: 'opened' }, null, 2)]);
    await click('#hook-replay');
    await waitUntil('the replayed outcome', `return document.querySelector('#hook-replayed')?.textContent.includes('Replayed issue')`);
    // The stand-in bridge writes its log on its next tick, which may come after its answer.
    await waitForCall('the replay', (c) => c.path === hookPath('/replay'));
    const replays = bridgeCalls(bridgeLog).filter((c) => c.path === hookPath('/replay'));
    assert.equal(replays.length, 1);
    assert.equal(replays[0].method, 'POST');
    assert.equal(replays[0].authenticated, true);
    assert.deepEqual(JSON.parse(replays[0].body), { d: D });
    writeFileSync(join(screens, 'e2e-hooks-inspector.png'), await driver.screenshot());
});

test('a test is sent with an empty object', async () => {
    await click('#hook-test');
    await okToast(en.h_testSent);
    await waitForCall('the test', (c) => c.path === hookPath('/test'));
    const tests = bridgeCalls(bridgeLog).filter((c) => c.path === hookPath('/test'));
    assert.equal(tests.length, 1);
    assert.equal(tests[0].method, 'POST');
    assert.equal(tests[0].body, '{}');
});

test('a typed secret is sent once, in the save body, and is in neither the page nor the program log', async () => {
    await click('#hook-tab-edit');
    await shown('#hook-sig summary');
    await click('#hook-sig summary');
    await typeInto('#hook-secret', SECRET);
    await waitUntil('the save button', `return document.querySelector('#hook-save')?.disabled === false`);
    await click('#hook-save');
    await okToast(en.h_saved);
    await waitForCall('the save', (c) => String(c.body).includes(SECRET));
    const carrying = bridgeCalls(bridgeLog).filter((c) => String(c.body).includes(SECRET));
    assert.equal(carrying.length, 1);
    assert.equal(carrying[0].method, 'POST');
    assert.equal(carrying[0].path, hookPath());
    assert.deepEqual(JSON.parse(carrying[0].body), { secret: SECRET });
    await waitUntil('the emptied secret field', `return document.querySelector('#hook-secret')?.value === ''`);
    assert.equal(await driver.execute(`return document.documentElement.outerHTML.includes(arguments[0])`, [SECRET]), false);
    const leaks = [driverLog, ...filesUnder(home)].filter((file) => file !== bridgeLog && readFileSync(file).includes(SECRET));
    assert.deepEqual(leaks, []);
});

test('without the bridge key the section says the bridge is not reachable', async () => {
    rmSync(join(data, 'bridge.key'));
    await click('#hook-all');
    await waitUntil('the reason page', `return document.querySelector('#hooks-why')?.textContent === arguments[0]`, [en.h_noBridge]);
    writeFileSync(join(screens, 'e2e-hooks-no-bridge.png'), await driver.screenshot());
});
