// The real program under a display, driven through WebKit's WebDriver: the page is served from
// the embedded assets, calls pass the command gate, events arrive, a second launch hands its
// deep link over, and the window keeps to its own origin. Without a display it stops at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, programHome, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const shots = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

const { home, env } = programHome('tovik-e2e-');

let driver;

before(async () => {
    driver = await Driver.open({ binary, env, log: join(shots, 'e2e-driver.log') });
});

after(async () => {
    await driver?.quit();
    await removeHome(home);
});

test('the page comes from the program and boots into the wizard', async () => {
    assert.equal(await driver.session('GET', '/url'), 'tovik-app://localhost/index.html');
    assert.equal(await driver.session('GET', '/title'), 'Tovik Hub');
    await driver.waitFor(() => driver.execute('return document.body.innerText.includes("Let\'s set up your Tovik")'));
    // A picture of the whole display, for a person to look at.
    spawnSync('import', ['-window', 'root', join(shots, 'e2e-main-window.png')], { timeout: 10000 });
});

test('answers keep their key order and refusals name the command', async () => {
    const shell = await driver.invoke('shell', { lang: 'pt' });
    assert.equal(shell.ok, true);
    // The page's own parse keeps the order the program wrote.
    assert.match(shell.text, /^\{"hasTray":false,"os":"linux","version":/);

    for (const cmd of ['plugin:window|set_position', 'plugin:dialog|open', 'no_such_command']) {
        const refused = await driver.invoke(cmd, {});
        assert.equal(refused.ok, false, cmd);
        assert.ok(refused.error.includes(cmd), `${cmd}: ${refused.error}`);
    }
    const bad = await driver.invoke('cancel_job', { job: 42 });
    assert.equal(bad.ok, false);
});

test('the window opens at its configured size and follows the page\'s resize calls', async () => {
    const size = () => driver.execute('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(await size(), [720, 520]);
    const resized = await driver.executeAsync(
        `const done = arguments[0];
         const ipc = window.__TOVIK_IPC__;
         ipc.set_min_size(600, 460).then(() => ipc.set_size(900, 640)).then(() => ipc.center())
            .then(() => done('ok'), (e) => done(String(e)));`);
    assert.equal(resized, 'ok');
    await driver.waitFor(async () => {
        const [w, h] = await size();
        return w === 900 && h === 640;
    });
});

test('a second launch hands its deep link to the running program', async () => {
    await driver.executeAsync(
        `const done = arguments[0];
         window.__e2eLinks = [];
         window.__TOVIK_IPC__.listen('deep-link', (e) => window.__e2eLinks.push(e.payload)).then(() => done());`);
    const second = spawnSync(binary, ['tovik://apps/install/weather'], {
        env: { ...process.env, ...env },
        timeout: 20000,
    });
    assert.equal(second.status, 0, String(second.stderr));
    const links = await driver.waitFor(async () => {
        const got = await driver.execute('return window.__e2eLinks');
        return got.length ? got : null;
    });
    assert.deepEqual(links, [{ kind: 'install', id: 'weather' }]);
    const taken = await driver.invoke('deep_link_take', {});
    assert.deepEqual(taken.value, { kind: 'install', id: 'weather' });
});

test('the main window does not leave its own origin', async () => {
    for (const target of ['http://127.0.0.1:9/', 'about:blank']) {
        await driver.execute('window.location.href = arguments[0]; return null;', [target]);
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.equal(await driver.session('GET', '/url'), 'tovik-app://localhost/index.html', target);
    }
    const missing = await driver.executeAsync(
        `const done = arguments[0];
         fetch('/assets/no-such-file.js').then((r) => done(r.status), (e) => done(String(e)));`);
    assert.equal(missing, 404);
});

test('the policy blocks inline script but lets WebAssembly compile', async () => {
    const outcome = await driver.executeAsync(
        `const done = arguments[0];
         window.__inlineRan = false;
         const script = document.createElement('script');
         script.textContent = 'window.__inlineRan = true;';
         document.head.append(script);
         // The smallest module: magic and version, nothing else.
         const empty = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]);
         WebAssembly.instantiate(empty).then(
             (made) => done({ inline: window.__inlineRan, wasm: made.instance instanceof WebAssembly.Instance }),
             (e) => done({ inline: window.__inlineRan, wasm: String(e) }));`);
    assert.deepEqual(outcome, { inline: false, wasm: true });
});

test('without a display the program stops with the build failure and its cause', async () => {
    const { home: own, env: ownEnv } = programHome('tovik-e2e-no-display-');
    try {
        const bare = { ...process.env, ...ownEnv };
        for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'GDK_BACKEND']) delete bare[name];
        const run = spawnSync(binary, [], { env: bare, encoding: 'utf8', timeout: 20000 });
        assert.equal(run.signal, null, 'the program had to be killed');
        assert.equal(run.status, 101);
        assert.equal(run.stderr.trim().split('\n').at(-1), 'error while building Tovik Installer: cannot open the display');
    } finally {
        await removeHome(own);
    }
});
