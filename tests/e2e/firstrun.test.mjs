// A first run as a new user makes it, through the real program (tovik-hub-e2e, which trusts the
// build's throwaway release key): the setup wizard finds the stand-in Claude Code and a stand-in
// Codex, installs the plugin program released by the stand-in web service, finds and pairs the
// stand-in gadget, names it and its owner, and hands over to the manager. Every step is a click or
// typing through WebDriver; a picture of each screen is saved on the way.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { claudeTrusting, fakeClaude } from './fake_claude.mjs';
import { Driver, isRunning, programHome, stopProgram, startFakeService, stopFakeService, pluginRuns, pluginWords, stopLeftWatchers, removeHome, releaseTestSetup } from './webdriver.mjs';

const { binary, fakeService, seed, logs: out } = releaseTestSetup();

const GADGET_ADDR = '127.0.0.7';
const GADGET_ID = 'tovik-e2e7';
const CODE = '8339';
const NEW_NAME = 'Mesa da Júlia';
const OWNER = 'Júlia';

const { home, env } = programHome('tovik-e2e-firstrun-');
const served = join(home, 'served');
const claudeConfig = join(home, 'claude-config');
const tovikHome = join(home, 'tovik-home');
// The plugin program reads its scenario from its data folder; the released copy installs into
// the data home and keeps this folder as it is.
const pluginData = join(tovikHome, 'data');
const screens = join(out, 'screens');
mkdirSync(served);
mkdirSync(join(claudeConfig, 'fake-claude'), { recursive: true });
mkdirSync(pluginData, { recursive: true });
mkdirSync(screens, { recursive: true });

writeFileSync(
    join(claudeConfig, 'fake-claude', 'record.json'),
    JSON.stringify({ version: '2.1.230 (Claude Code)' }),
);
writeFileSync(join(pluginData, 'scenario'), [
    '[discover --watch --json]',
    `out {"event":"found","id":"${GADGET_ID}","addr":"${GADGET_ADDR}","name":"Desk"}`,
    'hang',
    `[pair --request ${GADGET_ADDR}]`,
    'out Look at the gadget: the pairing code is on its screen.',
    `[pair ${GADGET_ADDR} ${CODE}]`,
    `out Paired with Desk (${GADGET_ID}) at ${GADGET_ADDR}`,
    `[pair ${GADGET_ADDR} ...]`,
    'out Wrong pairing code.',
    'exit 1',
    '[rename ...]',
    'out Renamed.',
    '[owner ...]',
    'out Saved.',
    '',
].join('\n'));

// A stand-in Codex on PATH: the one other AI tool found.
const tools = join(home, 'tools-bin');
mkdirSync(tools);
writeFileSync(join(tools, 'codex'), `#!/bin/sh\nprintf 'codex-cli 0.39.0\\n'\n`);
chmodSync(join(tools, 'codex'), 0o755);

const loginShell = join(home, 'login-shell');
writeFileSync(loginShell, `#!/bin/sh\nprintf '\\n%s\\n' '/usr/bin:/bin'\n`);
chmodSync(loginShell, 0o755);

// Each run of the plugin program as the words it was given after "--data DIR".
function pluginCalls() {
    return pluginRuns(pluginData).map(({ args, pgid }) => ({ words: pluginWords(args), pgid }));
}

let service;
let driver;

// Starts fake-service with a release signed by the build's throwaway key; gives its port.
async function startService() {
    const started = await startFakeService(fakeService, served, '1.21.3', seed);
    service = started.child;
    return started.port;
}

// ---- the page, through WebDriver ----

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

async function find(using, value) {
    try {
        const found = await driver.session('POST', '/element', { using, value });
        return found[ELEMENT];
    } catch (error) {
        assert.fail(`finding ${value}: ${error.message}; the page shows: ${await driver.pageSummary()}`);
    }
}

const byCss = (css) => find('css selector', css);
const buttonByText = (text) => find('xpath', `//button[normalize-space(.)="${text}"]`);

async function click(element) {
    await driver.session('POST', `/element/${element}/click`, {});
}

async function typeInto(element, text) {
    await driver.session('POST', `/element/${element}/value`, { text });
}

// What the page shows now, for the message of a wait that ran out.
const waitUntil = (...args) => driver.waitUntil(...args);

// The wizard's screen is on and its title reads title.
function waitForScreen(screen, title) {
    return waitUntil(
        `the ${screen} screen titled "${title}"`,
        `const [screen, title] = arguments;
         return !!document.querySelector('.shell.screen-' + screen)
             && document.querySelector('main h1.title')?.textContent.trim() === title;`,
        [screen, title],
    );
}

// A button with that text that can be clicked.
async function enabledButton(text) {
    await waitUntil(
        `an enabled "${text}" button`,
        `const [text] = arguments;
         return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === text && !b.disabled);`,
        [text],
    );
    return buttonByText(text);
}

async function saveScreen(name) {
    writeFileSync(join(screens, `e2e-${name}.png`), await driver.screenshot());
}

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
            PATH: `${tools}:/usr/bin:/bin`,
            // The page speaks the browser's language, which follows this.
            LANGUAGE: 'en_US',
        },
        log: join(out, 'e2e-firstrun-driver.log'),
    });
});

after(async () => {
    await driver?.quit();
    await stopProgram(binary, home);
    stopLeftWatchers(pluginData);
    stopFakeService(service);
    // A child the program started (the manager's own runtime update) may still be writing there
    // for a moment after the program is gone.
    await removeHome(home);
});

test('the AI tools screen lists Claude Code and the one other tool found', async () => {
    await waitForScreen('welcome', "Let's set up your Tovik");
    await saveScreen('welcome');
    await click(await byCss('#start'));

    await waitUntil(
        'the checks of the AI tools to end',
        `return !!document.querySelector('.shell.screen-claude ul.tools')`,
        [],
        15000,
    );
    await waitForScreen('claude', 'Your AI tools');
    const found = await driver.execute(
        `return [...document.querySelectorAll('ul.tools li.tool:not(.tool-off)')].map((row) => ({
             text: row.textContent,
             box: row.querySelector('input[type=checkbox][id^="tool-"]:not(#tool-limits)')?.id ?? null,
             ticked: row.querySelector('input[type=checkbox][id^="tool-"]:not(#tool-limits)')?.checked ?? null,
         }))`);
    assert.equal(found.length, 2, JSON.stringify(found));
    assert.match(found[0].text, /^Claude Code/);
    assert.match(found[0].text, /version 2\.1\.230/);
    assert.deepEqual([found[0].box, found[0].ticked], ['tool-claude', true]);
    assert.match(found[1].text, /^Codex/);
    assert.match(found[1].text, /version 0\.39\.0/);
    assert.deepEqual([found[1].box, found[1].ticked], ['tool-codex', true]);
    await saveScreen('tools');
    await click(await enabledButton('Continue'));
});

test('the install run sets Tovik up from the signed release, with every task done', async () => {
    await waitUntil('the install screen', `return !!document.querySelector('.shell.screen-install')`);
    await saveScreen('install-running');
    await waitForScreen('install', 'Tovik is set up');
    const tasks = await driver.execute(
        `return [...document.querySelectorAll('ul.tasks .task')].map((t) => t.className + ': ' + t.textContent.trim())`);
    assert.equal(tasks.length, 5, tasks.join('\n'));
    for (const task of tasks) assert.match(task, /\btask-ok\b/, tasks.join('\n'));
    const warnings = await driver.execute(`return [...document.querySelectorAll('ul.notes li.warn')].map((n) => n.textContent)`);
    assert.deepEqual(warnings, []);
    await saveScreen('install-done');

    // The copy released by the stand-in service is the one that runs, and it set up Codex.
    assert.equal(readFileSync(join(tovikHome, 'current'), 'utf8'), '1.21.3\n');
    const words = pluginCalls().map((c) => c.words.join(' '));
    assert.ok(words.includes('setup codex'), words.join('\n'));
    const installed = JSON.parse(readFileSync(join(claudeConfig, 'plugins', 'installed_plugins.json'), 'utf8'));
    assert.equal(installed.plugins['tovik@tovik'][0].version, '1.21.3');
});

test('Pair now finds the stand-in gadget, and its code 8339 pairs it', async () => {
    await click(await byCss('#pair-now'));
    await waitForScreen('find', 'Find your Tovik');
    await waitUntil(
        'the gadget row, picked',
        `return [...document.querySelectorAll('.gadgets .gadget')].some((row) =>
             row.getAttribute('aria-checked') === 'true' && row.textContent.includes(arguments[0]))`,
        [GADGET_ADDR],
        15000,
    );
    await saveScreen('find');
    await click(await enabledButton('Pair this Tovik'));

    await waitForScreen('pair', 'Type the code on its screen');
    await waitUntil(
        'the code-shown lead',
        `return document.querySelector('main .body')?.textContent.includes(arguments[0])`,
        ['Desk now shows a 4-digit pairing code on its screen. Type it here.'],
        15000,
    );
    // Leaving the find screen ended the watcher.
    const watches = pluginCalls().filter((c) => c.words.join(' ') === 'discover --watch --json');
    assert.equal(watches.length, 1);
    await driver.waitFor(() => !isRunning(watches[0].pgid)).catch(() => {
        assert.fail('the discovery watcher still runs on the pair screen');
    });
    for (const [i, digit] of [...CODE].entries()) {
        await typeInto(await byCss(`#digit-${i}`), digit);
        await waitUntil(`digit ${i + 1}`, `return document.querySelector('#digit-' + arguments[0])?.value === arguments[1]`, [i, digit]);
    }
    await waitUntil('the Pair button', `return document.querySelector('#pair-btn')?.disabled === false`);
    await saveScreen('pair');
    await click(await byCss('#pair-btn'));

    await waitForScreen('extras', 'Make it yours');
    const pairs = pluginCalls().filter((c) => c.words[0] === 'pair' && c.words[1] !== '--request');
    assert.deepEqual(pairs.map((c) => c.words.join(' ')), [`pair ${GADGET_ADDR} ${CODE}`]);
});

test('the typed name and owner reach the gadget', async () => {
    await typeInto(await byCss('#f-name'), NEW_NAME);
    await typeInto(await byCss('#f-owner'), OWNER);
    await waitUntil(
        'the typed texts',
        `return document.querySelector('#f-name').value === arguments[0] && document.querySelector('#f-owner').value === arguments[1]`,
        [NEW_NAME, OWNER],
    );
    await saveScreen('extras');
    await click(await enabledButton('Save and finish'));

    await waitForScreen('done', `Tovik ${NEW_NAME} is ready`);
    await saveScreen('done');
    const words = pluginCalls().map((c) => c.words);
    assert.deepEqual(words.filter((w) => w[0] === 'rename'), [['rename', GADGET_ID, NEW_NAME]]);
    assert.deepEqual(words.filter((w) => w[0] === 'owner'), [['owner', GADGET_ID, '--name', OWNER]]);
});

test('Open Tovik Hub marks setup done and opens the manager at 900 x 640', async () => {
    const marker = join(env.XDG_DATA_HOME, 'tovik-hub', 'setup-done');
    assert.equal(existsSync(marker), false);
    await click(await enabledButton('Open Tovik Hub'));
    await waitUntil(
        'the window at 900 x 640',
        'return window.innerWidth === 900 && window.innerHeight === 640',
        [],
        10000,
    );
    assert.equal(await driver.execute("return !!document.querySelector('.shell.shell-manager')"), true);
    assert.ok(existsSync(marker));
    assert.deepEqual(await driver.invoke('setup_state', {}), { ok: true, value: true, text: 'true' });
    await saveScreen('manager');
});
