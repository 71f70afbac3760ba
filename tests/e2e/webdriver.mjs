// A small W3C WebDriver client for the end-to-end tests: WebKitWebDriver starts the program
// (with --automation) and this speaks to it over HTTP. Only the calls the tests need.
import { spawn } from 'node:child_process';
import { openSync, closeSync, cpSync, mkdtempSync, mkdirSync, chmodSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

async function freePort() {
    return new Promise((resolve, reject) => {
        const server = createServer();
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

export class WebDriverError extends Error {}

// How long any wait of a test goes on before it counts as a hang. One generous limit for all: a
// cold WebKit start or a page step on a loaded two-core machine can take many seconds, and the
// limit is never what a test waits for. A file's ctest limit still bounds the whole run.
export const PATIENCE_MS = 60_000;

// What a test of the program with the throwaway release key needs, from ctest's environment:
// the program, the stand-in web service, the key's seed, and the folder for logs.
export function releaseTestSetup() {
    const binary = process.env.TOVIK_HUB_E2E_BINARY;
    const fakeService = process.env.TOVIK_FAKE_SERVICE;
    const seed = process.env.TOVIK_E2E_RELEASE_SEED;
    if (!binary || !fakeService || !seed) {
        throw new Error('TOVIK_HUB_E2E_BINARY, TOVIK_FAKE_SERVICE and TOVIK_E2E_RELEASE_SEED name what is under test');
    }
    return { binary, fakeService, seed, logs: process.env.TOVIK_E2E_OUT ?? tmpdir() };
}

// A fresh home of the program's own for one run: its data, settings, cache and a private runtime
// folder (the single-instance socket lives there), plus what WebKit needs under Xvfb.
export function programHome(prefix) {
    const home = mkdtempSync(join(tmpdir(), prefix));
    const runtime = join(home, 'run');
    mkdirSync(runtime, { mode: 0o700 });
    chmodSync(runtime, 0o700);
    const env = {
        HOME: home,
        XDG_RUNTIME_DIR: runtime,
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_CACHE_HOME: join(home, 'cache'),
        WEBKIT_DISABLE_COMPOSITING_MODE: '1',
        NO_AT_BRIDGE: '1',
    };
    return { home, runtime, env };
}

// The stand-in plugin program laid out as the standalone copy under <home>/tovik (the program's
// TOVIK_HOME): "current" names a version whose app folder holds bin/hook.js, the launcher sits in
// the data home's own bin, and the data folder holds the scenario (its lines). Also a login shell
// that reports /usr/bin:/bin, so the program's search path is known.
export function standalonePlugin(home, scenario) {
    const standIn = fileURLToPath(new URL('../fakes/plugin/bin', import.meta.url));
    const tovikHome = join(home, 'tovik');
    const data = join(tovikHome, 'data');
    mkdirSync(join(tovikHome, 'app', '1.0.0'), { recursive: true });
    cpSync(standIn, join(tovikHome, 'app', '1.0.0', 'bin'), { recursive: true });
    cpSync(standIn, join(tovikHome, 'bin'), { recursive: true });
    writeFileSync(join(tovikHome, 'current'), '1.0.0\n');
    mkdirSync(data);
    writeFileSync(join(data, 'scenario'), [...scenario, ''].join('\n'));
    const loginShell = join(home, 'login-shell');
    writeFileSync(loginShell, `#!/bin/sh\nprintf '\\n%s\\n' '/usr/bin:/bin'\n`);
    chmodSync(loginShell, 0o755);
    return { tovikHome, data, loginShell };
}

// The running processes of the program under test with the given home, found through /proc: the
// driver starts the program and does not say which process it is.
export function programPids(binary, home) {
    const exe = realpathSync(binary);
    const pids = [];
    for (const name of readdirSync('/proc')) {
        if (!/^\d+$/.test(name)) continue;
        try {
            if (readlinkSync(`/proc/${name}/exe`) !== exe) continue;
            if (!readFileSync(`/proc/${name}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) continue;
            if (isRunning(Number(name))) pids.push(Number(name));
        } catch {
            // Gone meanwhile, or not ours to read.
        }
    }
    return pids;
}

// Whether a process runs: one that ended but was not reaped yet does not.
export function isRunning(pid) {
    try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
    } catch {
        return false;
    }
}

// Stops what is left of the program under test with that home: a window that only hides on a
// close keeps it running after the driver's session ends.
export async function stopProgram(binary, home) {
    for (const pid of programPids(binary, home)) {
        try {
            process.kill(pid, 'SIGKILL');
        } catch {
            // Ended by itself.
        }
    }
    for (let i = 0; i < 100 && programPids(binary, home).length; ++i) await sleep(50);
}

// WebDriver's names of the keys that type no character.
export const KEYS = Object.freeze({ tab: '\uE004', enter: '\uE007', shift: '\uE008', escape: '\uE00C' });

// The key under which WebDriver names an element.
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class Driver {
    #base;
    #child;
    #session;

    // The driver and the program it starts write to log; they must not hold the test runner's
    // own streams, or the runner would wait for them.
    // Starts the program and waits until its page has loaded with the IPC bridge in place.
    static async open(options) {
        const driver = await Driver.start(options);
        // A cold WebKit start on a loaded machine takes far longer than a page's later steps.
        await driver.waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__TOVIK_IPC__'));
        return driver;
    }

    static async start({ binary, args = [], env = {}, log = '/dev/null' }) {
        const port = await freePort();
        const out = openSync(log, 'a');
        const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
            env: { ...process.env, ...env },
            stdio: ['ignore', out, out],
        });
        closeSync(out);
        const driver = new Driver();
        driver.#child = child;
        driver.#base = `http://127.0.0.1:${port}`;
        try {
            const deadline = Date.now() + PATIENCE_MS;
            for (;;) {
                try {
                    await driver.#call('GET', '/status');
                    break;
                } catch (error) {
                    if (Date.now() > deadline) throw error;
                    await sleep(50);
                }
            }
            // The driver waits for the program for ever: one that never comes up (it handed over
            // to another of its home and ended, or died at start) must fail the test, not stall it.
            const session = await driver.#call('POST', '/session', {
                capabilities: {
                    alwaysMatch: {
                        browserName: 'tovik-hub',
                        'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
                    },
                },
            }, 2 * PATIENCE_MS).catch((error) => {
                throw error.name === 'TimeoutError'
                    ? new WebDriverError(`the program did not come up within ${(2 * PATIENCE_MS) / 1000} s`)
                    : error;
            });
            driver.#session = `/session/${session.sessionId}`;
        } catch (error) {
            // A driver left running would keep the test runner waiting for it.
            child.kill('SIGTERM');
            throw error;
        }
        return driver;
    }

    async #call(method, path, body, limitMs) {
        const answer = await fetch(this.#base + path, {
            method,
            headers: body === undefined ? {} : { 'content-type': 'application/json' },
            body: body === undefined ? undefined : JSON.stringify(body),
            signal: limitMs === undefined ? undefined : AbortSignal.timeout(limitMs),
        });
        const json = await answer.json();
        if (!answer.ok) throw new WebDriverError(`${method} ${path}: ${JSON.stringify(json.value)}`);
        return json.value;
    }

    session(method, path, body) {
        return this.#call(method, this.#session + path, body);
    }

    // Runs an async function body in the page; its first argument is `done`.
    executeAsync(script, args = []) {
        return this.session('POST', '/execute/async', { script, args });
    }

    execute(script, args = []) {
        return this.session('POST', '/execute/sync', { script, args });
    }

    // Presses keys as the keyboard would, one chord after another; a chord is a key or a list of
    // keys held together (KEYS.shift with KEYS.tab is Shift+Tab). The events come from the window
    // system, not from page script, so what WebKitGTK makes of them is what is tested.
    async press(...chords) {
        const actions = [];
        for (const chord of chords) {
            const keys = Array.isArray(chord) ? chord : [chord];
            for (const value of keys) actions.push({ type: 'keyDown', value });
            for (const value of [...keys].reverse()) actions.push({ type: 'keyUp', value });
        }
        await this.session('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
        await this.session('DELETE', '/actions');
    }

    // Calls a command through the page's IPC shim: {ok, value} or {ok: false, error}.
    invoke(cmd, args) {
        return this.executeAsync(
            `const [cmd, args, done] = arguments;
             window.__TOVIK_IPC__.invoke(cmd, args).then(
                 (value) => done({ ok: true, value, text: JSON.stringify(value) }),
                 (error) => done({ ok: false, error: String(error) }));`,
            [cmd, args],
        );
    }

    // The window's page as PNG bytes. WebKit takes the picture after the page's next paint, and an
    // idle page has none coming: the root's transparent outline changes width until it is taken.
    async screenshot() {
        let taken = false;
        const picture = this.session('GET', '/screenshot').finally(() => {
            taken = true;
        });
        const deadline = Date.now() + PATIENCE_MS;
        for (let i = 0; !taken && Date.now() < deadline; ++i) {
            await Promise.race([picture.catch(() => {}), sleep(100)]);
            if (!taken) {
                await this.execute(`document.documentElement.style.outline = (arguments[0] % 2 + 1) + 'px solid transparent'; return null;`, [i]);
            }
        }
        if (!taken) throw new WebDriverError('no screenshot came');
        return Buffer.from(await picture, 'base64');
    }

    // The limit only guards against a hang: a busy machine must not fail a wait that would end.
    async waitFor(fn, { timeout = PATIENCE_MS, interval = 50 } = {}) {
        const deadline = Date.now() + timeout;
        for (;;) {
            const value = await fn();
            if (value) return value;
            if (Date.now() > deadline) throw new WebDriverError('timed out waiting');
            await sleep(interval);
        }
    }

    // What the page shows, for failure messages: the shell's classes and its first text.
    async pageSummary() {
        try {
            return await this.execute(
                `const shell = document.querySelector('.shell');
                 return (shell ? shell.className + ' | ' : '') + (document.querySelector('main')?.innerText ?? document.body.innerText).slice(0, 1500);`);
        } catch (error) {
            return String(error);
        }
    }

    // Waits until the page script answers something true; a time-out fails with what the page shows.
    async waitUntil(what, script, args = [], timeout = PATIENCE_MS) {
        try {
            return await this.waitFor(() => this.execute(script, args), { timeout });
        } catch {
            throw new Error(`waiting for ${what}; the page shows: ${await this.pageSummary()}`);
        }
    }

    // The element a CSS selector finds; a miss fails with what the page shows.
    async find(css) {
        try {
            return (await this.session('POST', '/element', { using: 'css selector', value: css }))[ELEMENT];
        } catch (error) {
            throw new Error(`finding ${css}: ${error.message}; the page shows: ${await this.pageSummary()}`);
        }
    }

    // Clicks what the selector finds; a render that replaced it meanwhile is found again. The
    // element is first scrolled to the middle of its scroller, as a user would: WebKit's driver
    // leaves an element that shows only its top edge where it is and then finds its centre out
    // of view ("element not interactable").
    async click(css) {
        for (let attempt = 0; ; attempt += 1) {
            const element = await this.find(css);
            try {
                await this.execute(`arguments[0].scrollIntoView({ block: 'center', inline: 'nearest' });`, [{ [ELEMENT]: element }]);
                await this.session('POST', `/element/${element}/click`, {});
                return;
            } catch (error) {
                if (attempt >= 5 || !/stale element/.test(error.message)) throw error;
            }
        }
    }

    // A toast of the kind ("toast-ok" or another class) that holds text.
    toast(kind, text, timeout = PATIENCE_MS) {
        return this.waitUntil(
            `the toast "${text}"`,
            `return [...document.querySelectorAll('#toasts .' + arguments[0])].some((t) => t.textContent.includes(arguments[1]))`,
            [kind, text],
            timeout,
        );
    }

    async typeInto(css, text) {
        await this.session('POST', `/element/${await this.find(css)}/value`, { text });
    }

    // After the program has quit by itself there is no session left to end.
    forget() {
        this.#session = undefined;
    }

    async quit() {
        try {
            if (this.#session) await this.#call('DELETE', this.#session);
        } finally {
            this.#child.kill('SIGTERM');
        }
    }
}

// Starts the stand-in web service (fake-service) serving `served` with a release of `version`
// signed by the key in `seedFile`, and its further arguments `extra`. Resolves to {child, port}
// once it prints its port; the caller stops it with stopFakeService.
export function startFakeService(binary, served, version, seedFile, extra = []) {
    return new Promise((resolve, reject) => {
        const child = spawn(binary, [served, '--release', version, '--key-file', seedFile, ...extra], {
            stdio: ['ignore', 'pipe', 'inherit'],
        });
        let text = '';
        child.on('error', reject);
        child.on('exit', (code) => reject(new Error(`fake-service ended with ${code}`)));
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', (chunk) => {
            text += chunk;
            if (text.includes('\n')) resolve({ child, port: Number(text.split('\n')[0]) });
        });
    });
}

// The stand-in bridge as a program: it writes its key into dataDir, answers the routes file and
// logs every request as a JSON line. Resolves with {child, port} once it listens.
export function startFakeBridge(program, dataDir, routes, log) {
    return new Promise((resolve, reject) => {
        const child = spawn(program, [dataDir, routes, log], { stdio: ['ignore', 'pipe', 'inherit'] });
        let text = '';
        child.on('error', reject);
        child.on('exit', (code) => reject(new Error(`fake-bridge ended with ${code}`)));
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', (chunk) => {
            text += chunk;
            if (text.includes('\n')) resolve({ child, port: Number(text.split('\n')[0]) });
        });
    });
}

// Every request the stand-in bridge logged, in order; nothing yet gives [].
export function bridgeCalls(log) {
    let text = '';
    try {
        text = readFileSync(log, 'utf8');
    } catch {
        return [];
    }
    return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

export const stopFakeBridge = (child) => stopFakeService(child);

// Setup finished on an earlier run: the program opens the manager.
export function markSetupDone(env) {
    mkdirSync(join(env.XDG_DATA_HOME, 'tovik-hub'), { recursive: true });
    writeFileSync(join(env.XDG_DATA_HOME, 'tovik-hub', 'setup-done'), '');
}

export function stopFakeService(child) {
    child?.removeAllListeners('exit');
    child?.kill('SIGTERM');
}

// Every run the plugin stand-in logged in dataDir/calls.log, in order: {args, pgid}, args being
// its whole argument list. Nothing logged yet gives [].
export function pluginRuns(dataDir) {
    let text = '';
    try {
        text = readFileSync(join(dataDir, 'calls.log'), 'utf8');
    } catch {
        return [];
    }
    return text
        .split('\nend\n')
        .filter((block) => block.startsWith('call '))
        .map((block) => ({
            args: block.split('\n').filter((l) => l.startsWith('arg ')).map((l) => l.slice(4)),
            pgid: Number(/^pgid (\d+)$/m.exec(block)?.[1]),
        }));
}

// The words a plugin run was given after "--data DIR".
export const pluginWords = (args) => args.slice(args.indexOf('--data') + 2);

// Every live process started with this home, whatever it runs: the program and each child it
// left behind, which inherit its HOME.
export function homeProcesses(home) {
    const pids = [];
    for (const name of readdirSync('/proc')) {
        if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
        try {
            if (!readFileSync(`/proc/${name}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) continue;
            if (isRunning(Number(name))) pids.push(Number(name));
        } catch {
            // Gone meanwhile, or not ours to read.
        }
    }
    return pids;
}

// Ends every live process started with this home.
export async function endHomeProcesses(home) {
    for (let i = 0; i < 200; ++i) {
        const left = homeProcesses(home);
        if (!left.length) return;
        for (const pid of left) {
            try {
                process.kill(pid, 'SIGKILL');
            } catch {
                // Ended by itself.
            }
        }
        await sleep(50);
    }
}

// Removes a test's home folder. A child the program started (a plugin run, the runtime update)
// outlives a program that was killed and can keep writing there, so every process still using
// this home is ended first and the folder goes only once they are gone.
export async function removeHome(dir) {
    await endHomeProcesses(dir);
    rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

// Plugin runs given exactly these words that a failed run left behind, each in its own
// process group: ends them.
export function stopLeftRuns(dataDir, words) {
    for (const { args, pgid } of pluginRuns(dataDir)) {
        if (pluginWords(args).join(' ') !== words || !pgid) continue;
        try {
            process.kill(-pgid, 'SIGKILL');
        } catch {
            // Gone meanwhile.
        }
    }
}

export const stopLeftWatchers = (dataDir) => stopLeftRuns(dataDir, 'discover --watch --json');

// The processes left in a process group, found through /proc.
export function groupMembers(pgid) {
    const members = [];
    for (const name of readdirSync('/proc')) {
        if (!/^\d+$/.test(name)) continue;
        try {
            const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
            const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            // fields[0] is the state, fields[2] the process group.
            if (Number(fields[2]) === pgid && fields[0] !== 'Z') members.push(Number(name));
        } catch {
            // Gone meanwhile.
        }
    }
    return members;
}
