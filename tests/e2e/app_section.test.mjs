// The app section through the real program: setup is done and the stand-in plugin program (the
// standalone copy, recent enough that nothing updates) answers. A restart refused as busy is
// asked again to wait for the running work; that wait, cancelled through its job, ends in the
// cancelled note and leaves no plugin run behind. Launch at login writes the autostart entry and
// removes it again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, programHome, standalonePlugin, stopProgram, pluginRuns, pluginWords, removeHome, groupMembers, stopLeftRuns, markSetupDone } from './webdriver.mjs';
import { TEXTS } from '../../ui/src/i18n/texts.js';

const binary = process.env.TOVIK_HUB_BINARY;
const out = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names what is under test');

const en = TEXTS.en;
const REFRESH = 'bridge refresh --json --force';
const REFRESH_WAIT = 'bridge refresh --json --force --wait';

const STATUS = { sessions: [], statusline: 'linked', statuslineSeen: true };
const CHECK = { plugin: { current: '1.44.2', latest: '1.44.2', needsUpdate: false }, devices: [] };

const { home, env } = programHome('tovik-e2e-app-');
const { tovikHome, data, loginShell } = standalonePlugin(home, [
    '[status --screen]',
    `out ${JSON.stringify(STATUS)}`,
    '[app status]',
    `out ${JSON.stringify({ autoUpdate: true, version: '1.44.2' })}`,
    '[update check]',
    `out ${JSON.stringify(CHECK)}`,
    '[server status --json]',
    `out ${JSON.stringify({ server: 'default' })}`,
    '[phone status --json]',
    `out ${JSON.stringify({ on: false, linked: false, name: 'Mesa' })}`,
    `[${REFRESH}]`,
    `out ${JSON.stringify({ status: 'busy', reason: 'task' })}`,
    `[${REFRESH_WAIT}]`,
    'out waiting for the running task to end',
    'hang',
]);
const screens = join(out, 'screens');
mkdirSync(screens, { recursive: true });
const autostartEntry = join(env.XDG_CONFIG_HOME, 'autostart', 'tovik-hub.desktop');

markSetupDone(env);

const pluginCalls = () => pluginRuns(data).map(({ args, pgid }) => ({ words: pluginWords(args).join(' '), pgid }));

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
        log: join(out, 'e2e-app-section-driver.log'),
    });
});

after(async () => {
    await driver?.quit();
    await stopProgram(binary, home);
    stopLeftRuns(data, REFRESH_WAIT);
    await removeHome(home);
});

test('the app section opens with the version of the running program', async () => {
    await waitUntil('the manager, ready', `return !!document.querySelector('.shell.shell-manager main .mbody[data-key$="-ready"]')`);
    await click('.rail .mnav [data-section="app"]');
    await waitUntil('the restart card', `return !!document.querySelector('#restart-card')`);
    const version = await driver.execute(`return document.querySelector('#app-version')?.textContent ?? ''`);
    assert.match(version, /\d+\.\d+\.\d+/);
    await waitUntil('the server status', `return document.querySelector('#server-status')?.textContent === arguments[0]`, [en.m_serverDefault]);
});

test('a waiting restart cancelled through its job ends in the cancelled note', async () => {
    await click('#restart-button');
    await waitUntil('the busy reason', `return !!document.querySelector('#restart-busy')`);
    assert.ok(pluginCalls().some((c) => c.words === REFRESH));
    await click('#restart-anyway');
    await driver.waitFor(() => pluginCalls().some((c) => c.words === REFRESH_WAIT)).catch(() => {
        assert.fail(`no waiting refresh ran: ${pluginCalls().map((c) => c.words).join(', ')}`);
    });
    await waitUntil('the waiting line', `return document.querySelector('#restart-card')?.dataset.state === 'waiting'`);
    const wait = pluginCalls().find((c) => c.words === REFRESH_WAIT);
    assert.ok(wait?.pgid, 'the refresh ran in a process group of its own');
    assert.ok(groupMembers(wait.pgid).length > 0, 'the waiting refresh is still running');
    writeFileSync(join(screens, 'e2e-app-restart-waiting.png'), await driver.screenshot());

    await click('#restart-cancel');
    await waitUntil(
        'the cancelled note',
        `return document.querySelector('#restart-cancelled')?.textContent === arguments[0]
             && document.querySelector('#restart-card')?.dataset.state === 'cancelled'`,
        [en.m_restartCancelled],
        30000,
    );
    assert.equal(await driver.execute(`return !!document.querySelector('#restart-failed')`), false);
    await driver.waitFor(() => groupMembers(wait.pgid).length === 0).catch(() => {
        assert.fail(`still running after the cancel: ${groupMembers(wait.pgid).join(', ')}`);
    });
});

test('launch at login writes the autostart entry and removes it again', async () => {
    assert.equal(existsSync(autostartEntry), false);
    await click('#autostart');
    await toast('toast-ok', en.m_autostartOn);
    assert.equal(existsSync(autostartEntry), true);
    assert.match(readFileSync(autostartEntry, 'utf8'), /--hidden/);
    assert.equal(await driver.execute(`return document.querySelector('#autostart').checked`), true);

    await click('#autostart');
    await toast('toast-ok', en.m_autostartOff);
    assert.equal(existsSync(autostartEntry), false);
    assert.equal(await driver.execute(`return document.querySelector('#autostart').checked`), false);
});
