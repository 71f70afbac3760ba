// The phone section's confirmations and voice setup through the real program: setup is done and
// the stand-in plugin program (the standalone copy, recent enough that nothing updates) answers
// as a computer signed in to its account with the phone connection on. Turning approvals on
// leaves a code to type on the phone; the scenario is then rewritten so the poll finds it
// applied. A change refused because the bridge is outdated refreshes the bridge once and tries
// again; the program has run this version before, so its status loop has no refresh of its own
// to make meanwhile. A voice setup that reports its engine at 7 % and then hangs is cancelled,
// and nothing of it keeps running.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, KEYS, programHome, standalonePlugin, stopProgram, pluginRuns, pluginWords, removeHome, groupMembers, stopLeftRuns, markSetupDone } from './webdriver.mjs';
import { TEXTS } from '../../ui/src/i18n/texts.js';

const binary = process.env.TOVIK_HUB_BINARY;
const version = process.env.TOVIK_HUB_VERSION;
const out = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names what is under test');
if (!version) throw new Error('TOVIK_HUB_VERSION names its version');

const en = TEXTS.en;
const CONFIRM_ID = 'cf_e2e_approvals_1';
const CODE = '482913';
const VOICE_SETUP = 'voice setup --yes --json';

const STATUS = { sessions: [], phone: { on: true, connected: true }, statusline: 'linked', statuslineSeen: true };
const CHECK = { plugin: { current: '1.44.2', latest: '1.44.2', needsUpdate: false }, devices: [] };
const PLUS = {
    active: true,
    device: 'Mesa',
    email: 'ana@example.com',
    settings: { approvals: false, approvalTimeoutS: 60, replies: false, history: false, taskMaxMin: 30, tasks: false, taskFolders: [], voice: false },
};
const confirmation = (state) => ({
    confirm: {
        id: CONFIRM_ID,
        state,
        ...(state === 'waiting' ? { code: CODE } : {}),
        expiresAt: Date.now() + 10 * 60 * 1000,
        left: 3,
        phones: 1,
        what: { kind: 'settings', on: ['approvals'] },
    },
});
const OUTDATED = { confirm: null, error: 'bridge_outdated', running: '1.44.1', current: '1.44.2' };

// What the stand-in answers; confirmState: where the approvals confirmation stands.
function scenario(confirmState) {
    return [
        '[status --screen]',
        `out ${JSON.stringify(STATUS)}`,
        '[app status]',
        `out ${JSON.stringify({ autoUpdate: true, version: '1.44.2' })}`,
        '[update check]',
        `out ${JSON.stringify(CHECK)}`,
        '[phone status --json]',
        `out ${JSON.stringify({ on: true, linked: true, name: 'Mesa' })}`,
        '[plus status --json]',
        `out ${JSON.stringify(PLUS)}`,
        '[phone list --json]',
        'out []',
        '[phone pending --json]',
        'out []',
        '[term status --json]',
        `out ${JSON.stringify({ helper: { state: 'ready' }, shims: [], ides: [] })}`,
        '[plus approvals on --json]',
        `out ${JSON.stringify(confirmation('waiting'))}`,
        '[plus confirm status --json]',
        `out ${JSON.stringify(confirmation(confirmState))}`,
        '[plus history on --json]',
        `out ${JSON.stringify(OUTDATED)}`,
        '[bridge refresh --json]',
        `out ${JSON.stringify({ status: 'restarted' })}`,
        '[voice status --json]',
        `out ${JSON.stringify({ model: 'missing', on: false, engine: null, supported: true })}`,
        `[${VOICE_SETUP}]`,
        'out progress engine 7',
        'hang',
    ];
}

const { home, env } = programHome('tovik-e2e-phone-');
const { tovikHome, data, loginShell } = standalonePlugin(home, scenario('waiting'));
const screens = join(out, 'screens');
mkdirSync(screens, { recursive: true });

markSetupDone(env);
// The first start of a version refreshes the bridge from the status loop, seconds in: on a slow
// machine that lands beside the page's own refresh, which the test counts.
writeFileSync(join(env.XDG_DATA_HOME, 'tovik-hub', 'last-run-version'), version);

// Replaced whole, so a run that reads it meanwhile sees the old one or the new one.
function writeScenario(lines) {
    const file = join(data, 'scenario');
    writeFileSync(`${file}.new`, [...lines, ''].join('\n'));
    renameSync(`${file}.new`, file);
}

const pluginCalls = () => pluginRuns(data).map(({ args, pgid }) => ({ words: pluginWords(args).join(' '), pgid }));
const changeWords = (words) => words.startsWith('plus ') || words.startsWith('bridge ');

let driver;

const waitUntil = (...args) => driver.waitUntil(...args);
const click = (...args) => driver.click(...args);

const toast = (...args) => driver.toast(...args);

before(async () => {
    driver = await Driver.open({
        binary,
        env: {
            ...env,
            TOVIK_HOME: tovikHome,
            CLAUDE_CONFIG_DIR: join(home, 'claude-config'),
            SHELL: loginShell,
            PATH: '/usr/bin:/bin',
            LANGUAGE: 'en_US',
        },
        log: join(out, 'e2e-phone-driver.log'),
    });
});

after(async () => {
    await driver?.quit();
    await stopProgram(binary, home);
    stopLeftRuns(data, VOICE_SETUP);
    await removeHome(home);
});

test('the phone section opens with the advanced block', async () => {
    await waitUntil('the manager, ready', `return !!document.querySelector('.shell.shell-manager main .mbody[data-key$="-ready"]')`);
    await click('.rail .mnav [data-section="phone"]');
    await waitUntil('the phone section', `return document.querySelector('.rail .mnav [data-section="phone"]')?.getAttribute('aria-current') === 'page'`);
    await waitUntil('the advanced block', `return !!document.querySelector('#advanced-toggle')`);
    await click('#advanced-toggle');
    await waitUntil('the approvals switch', `return !!document.querySelector('#approvals-on')`);
});

test('approvals on shows the code card, then the applied toast once the phone confirmed', async () => {
    await click('#approvals-on');
    await waitUntil(
        'the confirmation card with the spaced code',
        `return document.querySelector('.ask-card .confirm-code')?.textContent.trim() === arguments[0]`,
        [`${CODE.slice(0, 3)} ${CODE.slice(3)}`],
        15000,
    );
    assert.ok(pluginCalls().some((c) => c.words === 'plus approvals on --json'));
    writeFileSync(join(screens, 'e2e-phone-ask.png'), await driver.screenshot());

    // The user types the code on the phone: the service now reports it applied.
    writeScenario(scenario('applied'));
    await toast('toast-ok', en.m_askApplied);
    await waitUntil('the card to go', `return !document.querySelector('.ask-card')`);
    const words = pluginCalls().map((c) => c.words).filter(changeWords);
    const change = words.indexOf('plus approvals on --json');
    assert.ok(change >= 0, words.join('\n'));
    assert.ok(words.slice(change + 1).includes('plus confirm status --json'), words.join('\n'));
    assert.equal(words.slice(0, change).includes('plus confirm status --json'), false, words.join('\n'));
});

test('an outdated bridge is refreshed once, the change tried again, and a second refusal reported', async () => {
    await waitUntil('the history switch', `return !!document.querySelector('#history-on:not(:disabled)')`);
    const before = pluginCalls().length;
    await click('#history-on');
    await toast('toast-err', en.m_refreshFailed);
    const words = pluginCalls().slice(before).map((c) => c.words).filter((w) => w === 'plus history on --json' || w.startsWith('bridge '));
    assert.deepEqual(words, ['plus history on --json', 'bridge refresh --json', 'plus history on --json']);
});

test('the keyboard alone works a dialog in the real window', async () => {
    await waitUntil('the voice setup button', `return !!document.querySelector('#voice-setup:not(:disabled)')`);
    await driver.execute(`document.querySelector('#voice-setup').focus()`);
    await driver.press(KEYS.enter);
    await waitUntil('the setup dialog with Cancel focused', `return document.activeElement?.id === 'confirm-no'`);
    const focused = () => driver.execute(`return document.activeElement?.closest('.confirm') ? document.activeElement.id || document.activeElement.tagName : 'outside: ' + document.activeElement?.outerHTML.slice(0, 80)`);
    // Round and round inside the dialog, both ways: Tab from the last control comes back to the
    // first, Shift+Tab from the first goes to the last.
    const forward = [];
    for (let i = 0; i < 4; ++i) {
        await driver.press(KEYS.tab);
        forward.push(await focused());
    }
    assert.ok(forward.every((id) => !id.startsWith('outside')), forward.join(', '));
    assert.ok(forward.includes('confirm-no') && forward.includes('confirm-yes'), forward.join(', '));
    await driver.execute(`document.querySelector('#confirm-no').focus()`);
    await driver.press([KEYS.shift, KEYS.tab]);
    assert.equal(await focused(), 'confirm-yes');
    await driver.press(KEYS.escape);
    await waitUntil('the dialog closed, focus back on its opener', `return !document.querySelector('.confirm') && document.activeElement?.id === 'voice-setup'`);
});

test('a voice setup shows its progress and, cancelled, leaves nothing running', async () => {
    await waitUntil('the voice setup button', `return !!document.querySelector('#voice-setup:not(:disabled)')`);
    await click('#voice-setup');
    await waitUntil('the setup dialog', `return !!document.querySelector('.confirm #confirm-yes')`);
    await click('#confirm-yes');
    await driver.waitFor(() => pluginCalls().some((c) => c.words === VOICE_SETUP)).catch(() => {
        assert.fail(`no voice setup ran: ${pluginCalls().map((c) => c.words).join(', ')}`);
    });
    await waitUntil(
        'the engine at 7 %',
        `const bar = document.querySelector('#voice-card [role=progressbar]');
         return bar?.getAttribute('aria-valuenow') === '7'
             && document.querySelector('#voice-card .voice-stage')?.textContent.includes(arguments[0]);`,
        [en.m_voiceEngine.replace('{pct}', '7')],
        15000,
    ).catch(async (error) => {
        const card = await driver.execute(`return document.querySelector('#voice-card')?.innerText + ' | ' + (document.querySelector('.rail .working')?.innerText ?? '')`);
        assert.fail(`${error.message.split('\n')[0]}; the voice card shows: ${card}`);
    });
    const setup = pluginCalls().find((c) => c.words === VOICE_SETUP);
    assert.ok(setup?.pgid, 'the setup ran in a process group of its own');
    assert.ok(groupMembers(setup.pgid).length > 0, 'the hanging setup is still running');
    writeFileSync(join(screens, 'e2e-phone-voice-setup.png'), await driver.screenshot());

    await click('#voice-cancel');
    await toast('toast-ok', en.m_voiceCancelled);
    assert.equal(await driver.execute(`return !!document.querySelector('#voice-card .problem')`), false);
    assert.equal(
        await driver.execute(`return [...document.querySelectorAll('#toasts .toast-err')].some((t) => t.textContent.includes(arguments[0]))`, [en.ctx_voiceSetup]),
        false,
    );
    await driver.waitFor(() => groupMembers(setup.pgid).length === 0).catch(() => {
        assert.fail(`still running after the cancel: ${groupMembers(setup.pgid).join(', ')}`);
    });
});
