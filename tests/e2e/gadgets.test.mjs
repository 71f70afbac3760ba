// The manager with a session waiting on the computer and a gadget on the network, through the
// real program: setup is done, the stand-in plugin program reports a running session with its
// usage and today's totals and finds one paired gadget at 127.0.0.9, and the stand-in bridge
// (run as a program on TOVIK_PORT, its key in the plugin's data folder) lists one approval. The
// desk card shows it and sends it back to the terminal; the gadgets section lists the gadget and
// a rename reaches the plugin program. Pictures of both are saved.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, programHome, standalonePlugin, stopProgram, pluginRuns, pluginWords, stopLeftWatchers, removeHome, markSetupDone, bridgeCalls, startFakeBridge, stopFakeBridge } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const fakeBridge = process.env.TOVIK_FAKE_BRIDGE;
const out = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary || !fakeBridge) throw new Error('TOVIK_HUB_BINARY and TOVIK_FAKE_BRIDGE name what is under test');

const GADGET_ID = 'tovik-e2e9';
const GADGET_ADDR = '127.0.0.9';
const NEW_NAME = 'Mesa da Júlia';
const APPROVAL_ID = 'Ab3_dE5-gH7iJ9kL1mN2oP';
const NOW_S = Math.floor(Date.now() / 1000);

const STATUS = {
    sessions: [{ name: 'tovik-hub', harness: 'claude', st: 'running' }],
    usageHarness: 'claude',
    usage: { h5: { pct: 42, reset: NOW_S + 2 * 3600 }, d7: { pct: 18, reset: NOW_S + 4 * 86400 } },
    today: { work: 5400, turns: 42 },
    statusline: 'linked',
    statuslineSeen: true,
};
const FOUND = { event: 'found', id: GADGET_ID, addr: GADGET_ADDR, name: 'Desk', label: 'Tovik-E2E9', paired: true, online: true };
const CHECK = {
    plugin: { current: '1.44.2', latest: '1.44.2', needsUpdate: false },
    devices: [{ id: GADGET_ID, name: 'Desk', fw: '1.4.2', online: true, needsUpdate: false }],
};
const PENDING = {
    pending: [
        {
            id: APPROVAL_ID,
            kind: 'approval',
            session: 'tovik-hub',
            expires: Date.now() + 30 * 60 * 1000,
            tool: 'Bash',
            summary: 'Run the tests',
            input: JSON.stringify({ command: 'npm test', description: 'Run the tests' }),
        },
    ],
};

const { home, env } = programHome('tovik-e2e-gadgets-');
const { tovikHome, data, loginShell } = standalonePlugin(home, [
    '[status --screen]',
    `out ${JSON.stringify(STATUS)}`,
    '[sessions away --json]',
    `out ${JSON.stringify({ sessions: [] })}`,
    '[discover --watch --json]',
    `out ${JSON.stringify(FOUND)}`,
    'hang',
    '[rename ...]',
    'out Renamed.',
    '[app status]',
    `out ${JSON.stringify({ autoUpdate: true, version: '1.44.2' })}`,
    '[update check]',
    `out ${JSON.stringify(CHECK)}`,
]);
const screens = join(out, 'screens');
mkdirSync(screens, { recursive: true });

markSetupDone(env);

// The bridge's routes; once the approval is answered it is no longer pending.
const routes = join(home, 'bridge-routes');
const bridgeLog = join(home, 'bridge-log');
writeFileSync(routes, [
    `GET /plus/status 200 ${JSON.stringify({ features: ['choices', 'questions'] })}`,
    `GET /plus/approval/pending 200 ${JSON.stringify(PENDING)}`,
    `POST /plus/approval/answer 200 ${JSON.stringify({ ok: true })}`,
    `after POST /plus/approval/answer: GET /plus/approval/pending 200 ${JSON.stringify({ pending: [] })}`,
    '',
].join('\n'));

const pluginCalls = () => pluginRuns(data).map(({ args, pgid }) => ({ words: pluginWords(args), pgid }));

let bridge;
let driver;

// ---- the page, through WebDriver ----

const waitUntil = (...args) => driver.waitUntil(...args);
const find = (...args) => driver.find(...args);
const click = (...args) => driver.click(...args);
const typeInto = (...args) => driver.typeInto(...args);

const okToast = (text) => driver.toast('toast-ok', text);

async function saveScreen(name) {
    writeFileSync(join(screens, `e2e-${name}.png`), await driver.screenshot());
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
        log: join(out, 'e2e-gadgets-driver.log'),
    });
});

after(async () => {
    await driver?.quit();
    await stopProgram(binary, home);
    stopLeftWatchers(data);
    stopFakeBridge(bridge);
    await removeHome(home);
});

test('the manager opens on the now section, and the stand-in bridge lists the approval', async () => {
    await waitUntil('the manager, ready', `return !!document.querySelector('.shell.shell-manager main .mbody[data-key="body-now-ready"]')`);
    const pending = await driver.invoke('approval_call', { op: 'pending' });
    assert.equal(pending.ok, true, pending.error);
    assert.equal(pending.value.status, 200);
    assert.deepEqual(pending.value.body.pending.map((item) => item.id), [APPROVAL_ID]);
});

test('the desk card shows the approval; "here" sends it back to the terminal and the card leaves', async () => {
    await waitUntil('the desk card', `return !!document.querySelector('[data-testid="desk-card"] #desk-here')`);
    const shown = await driver.execute(`return document.querySelector('[data-testid="desk-card"]').textContent`);
    await saveScreen('gadgets-desk');
    await click('#desk-here');
    await driver.waitFor(() => bridgeCalls(bridgeLog).some((c) => c.path === '/plus/approval/answer')).catch(() => {
        assert.fail(`no answer reached the bridge: ${JSON.stringify(bridgeCalls(bridgeLog).map((c) => c.path))}`);
    });
    const answers = bridgeCalls(bridgeLog).filter((c) => c.path === '/plus/approval/answer');
    assert.equal(answers.length, 1);
    assert.equal(answers[0].method, 'POST');
    assert.equal(answers[0].authenticated, true);
    assert.deepEqual(JSON.parse(answers[0].body), { id: APPROVAL_ID, decision: 'here' });
    await waitUntil('the desk card to leave', `return !document.querySelector('[data-testid="desk-card"]')`);
    // What the session wants to run was on the card.
    assert.match(shown, /npm test/);
    assert.match(shown, /Run the tests/);
});

test('the gadgets section lists the gadget the watch finds, and a rename reaches the plugin program', async () => {
    await click('.rail .mnav [data-section="toviks"]');
    const row = `[data-key="gadget-${GADGET_ID}"]`;
    await waitUntil('the gadget row', `return !!document.querySelector(arguments[0] + ' .gadget')`, [row]);
    assert.equal(await driver.execute(`return document.querySelector(arguments[0] + ' .gadget-name').textContent`, [row]), 'Desk');
    await waitUntil(
        'the address with the firmware version',
        `return document.querySelector(arguments[0] + ' .gadget-sub')?.textContent === arguments[1]`,
        [row, `Tovik-E2E9 · ${GADGET_ADDR} · firmware 1.4.2`],
        15000,
    );
    await click(`${row} .gadget`);
    await click(`#rename-${GADGET_ID}`);
    await waitUntil('the rename field', `return document.querySelector('#rename-input')?.value === 'Desk'`);
    // Emptied the way a user's select-all and delete would, then typed key by key.
    await driver.execute(
        `const box = document.querySelector('#rename-input');
         box.focus();
         box.value = '';
         box.dispatchEvent(new Event('input', { bubbles: true }));
         return null;`);
    await typeInto('#rename-input', NEW_NAME);
    await waitUntil('the typed name', `return document.querySelector('#rename-input').value === arguments[0]`, [NEW_NAME]);
    await click('#rename-save');
    await okToast(`It's called ${NEW_NAME} now.`);
    const renames = pluginCalls().filter((c) => c.words[0] === 'rename').map((c) => c.words);
    assert.deepEqual(renames, [['rename', GADGET_ID, NEW_NAME]]);
    assert.equal(await driver.execute(`return document.querySelector(arguments[0] + ' .gadget-name').textContent`, [row]), NEW_NAME);
    // The picture once the done toasts have gone by themselves.
    await waitUntil('the toasts to go', `return !document.querySelector('#toasts .toast')`);
    await saveScreen('gadgets');
});
