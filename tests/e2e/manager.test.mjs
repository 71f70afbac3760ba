// The manager as a returning user meets it, through the real program (tovik-hub-e2e, which trusts
// the build's throwaway release key): setup is done, so the window opens straight into the
// manager. The plugin program is Claude Code's copy of the stand-in at 1.43.9, older than the
// manager accepts, so the manager updates it by itself from the signed release of the stand-in
// web service. The AI tools section lists what the stand-in's setup command prints, and turning
// Codex on runs its setup. A picture of every section is saved.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, renameSync, writeFileSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import { claudeTrusting, fakeClaude, seedClaude } from './fake_claude.mjs';
import { Driver, programHome, stopProgram, startFakeService, stopFakeService, pluginRuns, pluginWords, removeHome, markSetupDone, releaseTestSetup } from './webdriver.mjs';

const { binary, fakeService, seed, logs: out } = releaseTestSetup();

const OLD = '1.43.9';
const RELEASED = '1.44.2';
const SECTIONS = ['now', 'apps', 'toviks', 'phone', 'hooks', 'tools', 'permissions', 'updates', 'shortcuts', 'app'];

const { home, env } = programHome('tovik-e2e-manager-');
const served = join(home, 'served');
const claudeConfig = join(home, 'claude-config');
const tovikHome = join(home, 'tovik-home');
// Claude Code's copy of the plugin program at OLD and its data folder, where the stand-in reads
// its scenario; the standalone copy installed later keeps using that folder.
const pluginData = join(claudeConfig, 'plugins', 'data', 'tovik-tovik');
const screens = join(out, 'screens');
mkdirSync(served);
seedClaude(claudeConfig, { plugins: [{ version: OLD }] });
mkdirSync(pluginData, { recursive: true });
mkdirSync(screens, { recursive: true });

markSetupDone(env);

const loginShell = join(home, 'login-shell');
writeFileSync(loginShell, `#!/bin/sh\nprintf '\\n%s\\n' '/usr/bin:/bin'\n`);
chmodSync(loginShell, 0o755);

// What the stand-in answers, as the plugin program at `version` would; codexOn: Codex set up.
function scenario(version, { codexOn = false } = {}) {
    const check = { plugin: { current: version, latest: RELEASED, needsUpdate: version !== RELEASED }, devices: [] };
    return [
        '[status --screen]',
        `out ${JSON.stringify({ sessions: [], statusline: 'linked', statuslineSeen: true })}`,
        '[app status]',
        `out ${JSON.stringify({ autoUpdate: true, version })}`,
        '[update check]',
        `out ${JSON.stringify(check)}`,
        '[setup]',
        'out claude\tClaude Code\tconnected',
        `out codex\tCodex\t${codexOn ? 'connected' : 'detected (codex-cli 0.39.0)'}`,
        'out copilot\tGitHub Copilot CLI\tnot found',
        'out gemini\tGemini CLI\tconnected',
        'out opencode\tOpenCode\tnot found',
        'out cursor\tCursor\tnot found',
        '[setup codex]',
        'sleep 1',
        'out Codex is set up: its sessions show on Tovik.',
        '[autoupdate --status]',
        'out on',
        '',
    ].join('\n');
}

// Replaced whole, so a run that reads it meanwhile sees the old one or the new one.
function writeScenario(text) {
    const file = join(pluginData, 'scenario');
    writeFileSync(`${file}.new`, text);
    renameSync(`${file}.new`, file);
}

writeScenario(scenario(OLD));

// Each run of the plugin program as the words it was given after "--data DIR".
function pluginCalls() {
    return pluginRuns(pluginData).map(({ args }) => ({ launcher: args[0], words: pluginWords(args).join(' ') }));
}

let service;
let driver;

// Starts fake-service with a release signed by the build's throwaway key; gives its port.
async function startService() {
    const started = await startFakeService(fakeService, served, RELEASED, seed);
    service = started.child;
    return started.port;
}

// ---- the page, through WebDriver ----

// What the page shows now, for the message of a wait that ran out.
const waitUntil = (...args) => driver.waitUntil(...args);
const click = (...args) => driver.click(...args);

// The section is shown with its own title, nothing in it is still loading, no action
// runs and no element is still on its way in (the face's endless animations aside).
function waitForSection(section) {
    return waitUntil(
        `the ${section} section to settle`,
        `const [section] = arguments;
         const button = document.querySelector('.rail .mnav [data-section="' + section + '"]');
         const title = document.querySelector('main h1.title')?.textContent.trim();
         return button?.getAttribute('aria-current') === 'page'
             && !!document.querySelector('main .mbody[data-key="body-' + section + '-ready"]')
             && !!title
             && !document.querySelector('main .busy, .rail .working-label')
             && document.getAnimations().every((a) =>
                    a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity);`,
        [section],
    );
}

const toolSwitches = () =>
    driver.execute(
        `return [...document.querySelectorAll('main .card.tool')].map((card) => {
             const box = card.querySelector('input[role=switch][id^="tool-"]');
             return [card.querySelector('.switch-label').textContent.trim(), box.id, box.checked, box.disabled];
         })`);

before(async () => {
    const port = await startService();
    const ca = join(served, 'ca.pem');
    driver = await Driver.open({
        binary,
        env: {
            ...env,
            TOVIK_HOME: tovikHome,
            TOVIK_CLAUDE: fakeClaude,
            CLAUDE_CONFIG_DIR: claudeConfig,
            TOVIK_MARKETPLACE_URL: `https://127.0.0.1:${port}/dl/marketplace.json`,
            CURL_CA_BUNDLE: ca,
            ...claudeTrusting(ca),
            TOVIK_TEST_CA: ca,
            SHELL: loginShell,
            PATH: '/usr/bin:/bin',
            LANGUAGE: 'en_US',
        },
        log: join(out, 'e2e-manager-driver.log'),
    });
});

after(async () => {
    await driver?.quit();
    await stopProgram(binary, home);
    stopFakeService(service);
    // A child the program started (the manager's own runtime update) may still be writing there
    // for a moment after the program is gone.
    await removeHome(home);
});

test('with setup done the manager opens at 900 x 640', async () => {
    await waitUntil(
        'the manager at 900 x 640',
        `return !!document.querySelector('.shell.shell-manager') && window.innerWidth === 900 && window.innerHeight === 640`,
        [],
        15000,
    );
    await waitUntil('the start sequence', `return !!document.querySelector('main .mbody[data-key$="-ready"]')`);
    assert.equal(await driver.execute(`return document.querySelector('.rail .mnav [aria-current=page]')?.dataset.section`), 'now');
});

test(`the plugin program at ${OLD} is updated by itself from the signed release`, async () => {
    await waitUntil(
        'the runtime update to report',
        `return [...document.querySelectorAll('#toasts .toast-ok')].some((t) => t.textContent.includes(arguments[0]))`,
        [`Tovik on your computer is updated to ${RELEASED} (the device is unchanged).`],
    );
    // The released copy is the standalone one now, installed from the archive the service signed.
    assert.equal(readFileSync(join(tovikHome, 'current'), 'utf8'), `${RELEASED}\n`);
    assert.equal(readFileSync(join(tovikHome, 'app', RELEASED, 'VERSION'), 'utf8'), `${RELEASED}\n`);
    const calls = pluginCalls();
    assert.ok(
        calls.some((c) => c.words.startsWith('app install --zip ') && c.words.endsWith('.zip')),
        calls.map((c) => c.words).join('\n'),
    );
    // Claude Code's copy went along to the same release.
    const installed = JSON.parse(readFileSync(join(claudeConfig, 'plugins', 'installed_plugins.json'), 'utf8'));
    assert.equal(installed.plugins['tovik@tovik'][0].version, RELEASED);
    // From here on the stand-in answers as the released copy.
    writeScenario(scenario(RELEASED));
});

test('the AI tools section lists the setup output, and turning Codex on sets it up', async () => {
    await click('.rail .mnav [data-section="tools"]');
    await waitForSection('tools');
    assert.deepEqual(await toolSwitches(), [
        ['Claude Code', 'tool-claude', true, false],
        ['Codex', 'tool-codex', false, false],
        ['Cursor', 'tool-cursor', false, true],
        ['Gemini CLI', 'tool-gemini', true, false],
        ['GitHub Copilot CLI', 'tool-copilot', false, true],
        ['OpenCode', 'tool-opencode', false, true],
    ]);
    assert.equal(pluginCalls().some((c) => c.words === 'setup codex'), false);

    await click('#tool-codex');
    await driver.waitFor(() => pluginCalls().some((c) => c.words === 'setup codex')).catch(() => {
        assert.fail(`turning Codex on ran no setup: ${pluginCalls().map((c) => c.words).join(', ')}`);
    });
    // While it sets Codex up, the stand-in learns to list Codex as connected: the list read
    // after the change shows it on.
    writeScenario(scenario(RELEASED, { codexOn: true }));
    await waitUntil(
        'the Codex done toast',
        `return [...document.querySelectorAll('#toasts .toast-ok')].some((t) => t.textContent.includes(arguments[0]))`,
        ['Codex is on. Restart it to show its sessions on Tovik.'],
        15000,
    );
    assert.deepEqual(pluginCalls().filter((c) => c.words.startsWith('setup ')).map((c) => c.words), ['setup codex']);
    await waitUntil(
        'the Codex switch on',
        `const box = document.querySelector('#tool-codex'); return box.checked && !box.disabled`,
    );
});

test('a picture of every section', async () => {
    for (const section of SECTIONS) {
        await click(`.rail .mnav [data-section="${section}"]`);
        await waitForSection(section);
        if (section === 'updates') {
            await waitUntil(
                'the updated plugin program',
                `return document.querySelector('#runtime-line')?.textContent.trim() === arguments[0]`,
                [`${RELEASED}, up to date`],
            );
            assert.match(
                await driver.execute(`return document.querySelector('#upd-results')?.textContent ?? ''`),
                new RegExp(`updated to ${RELEASED.replaceAll('.', '\\.')}`),
            );
        }
        writeFileSync(join(screens, `e2e-manager-${section}.png`), await driver.screenshot());
    }
});
