// The real program's tray against a tray host, each run on a private session bus of its own:
// with a StatusNotifier watcher on the bus the program reports a tray and its item registers;
// with none it reports that there is no tray. Closing the window from the page quits before the
// first-run setup is done, and after it only hides the window while the tray can bring it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, writeFileSync, readFileSync, openSync, closeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Driver, programPids, isRunning, stopProgram, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const watcherProgram = process.env.TOVIK_FAKE_SNI_WATCHER;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');
if (!watcherProgram) throw new Error('TOVIK_FAKE_SNI_WATCHER names the stand-in tray watcher');

// Nothing is started on demand: a watcher that some package installs as an activatable service
// must not turn up in the run that has none.
const busConfig = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

// Resolves with the first line the child writes, or fails when it ends or takes too long first.
function firstLine(child, what, timeout = 10000) {
    return new Promise((resolve, reject) => {
        let text = '';
        const timer = setTimeout(() => finish(new Error(`${what}: nothing after ${timeout} ms`)), timeout);
        const onData = (chunk) => {
            text += chunk;
            const end = text.indexOf('\n');
            if (end >= 0) finish(null, text.slice(0, end));
        };
        const onExit = (code, signal) => finish(new Error(`${what} ended (${code ?? signal}) before answering`));
        function finish(error, line) {
            clearTimeout(timer);
            child.stdout.off('data', onData);
            child.off('exit', onExit);
            if (error) reject(error);
            else resolve(line);
        }
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', onData);
        child.on('exit', onExit);
    });
}

// A child whose standard error goes to the run's log, and which is stopped at the run's end.
function startChild(run, program, args, env = {}) {
    const err = openSync(join(logs, `e2e-tray-${run.name}.log`), 'a');
    const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', err] });
    closeSync(err);
    run.children.push(child);
    return child;
}

async function stopChild(child) {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await ended;
}

// One run of the program: a fresh home, a private bus, optionally the watcher, then the program
// under the driver. Everything started is stopped again, in reverse order.
async function withProgram(name, { watcher }, body) {
    const home = mkdtempSync(join(tmpdir(), `tovik-e2e-tray-${name}-`));
    const runtime = join(home, 'run');
    mkdirSync(runtime, { mode: 0o700 });
    chmodSync(runtime, 0o700);
    const run = { name, children: [] };
    let driver;
    try {
        writeFileSync(join(home, 'bus.conf'), busConfig);
        const bus = startChild(run, 'dbus-daemon', ['--nofork', `--config-file=${join(home, 'bus.conf')}`, '--print-address=1']);
        const address = await firstLine(bus, 'dbus-daemon');
        assert.match(address, /^unix:/);
        const busEnv = { DBUS_SESSION_BUS_ADDRESS: address };

        const registrations = join(home, 'registrations');
        if (watcher) {
            const child = startChild(run, watcherProgram, [registrations], busEnv);
            assert.equal(await firstLine(child, 'the watcher'), 'ready');
        }

        driver = await Driver.open({
            binary,
            env: {
                ...busEnv,
                HOME: home,
                XDG_RUNTIME_DIR: runtime,
                XDG_DATA_HOME: join(home, 'data'),
                XDG_CONFIG_HOME: join(home, 'config'),
                XDG_CACHE_HOME: join(home, 'cache'),
                WEBKIT_DISABLE_COMPOSITING_MODE: '1',
                NO_AT_BRIDGE: '1',
            },
            log: join(logs, `e2e-tray-${name}-driver.log`),
        });
        await body({ driver, busEnv, registrations, home });
    } finally {
        try {
            await driver?.quit();
        } finally {
            await stopProgram(binary, home);
            for (const child of run.children.reverse()) await stopChild(child);
        }
        await removeHome(home);
    }
}

// A property of the registered item, read over the bus the way a host reads it.
function itemProperty(busEnv, line, property) {
    const [sender, service] = line.split(' ');
    const [dest, path] = service.startsWith('/') ? [sender, service] : [service, '/StatusNotifierItem'];
    const got = spawnSync('gdbus', ['call', '--session', '--dest', dest, '--object-path', path,
        '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', property], {
        env: { ...process.env, ...busEnv },
        encoding: 'utf8',
        timeout: 10000,
    });
    assert.equal(got.status, 0, `${property}: ${got.stderr}`);
    return got.stdout.trim();
}

test('with a tray host on the bus the program has a tray and its item registers', async () => {
    await withProgram('host', { watcher: true }, async ({ driver, busEnv, registrations }) => {
        const shell = await driver.invoke('shell', { lang: 'en' });
        assert.equal(shell.ok, true, shell.error);
        assert.match(shell.text, /^\{"hasTray":true,"os":"linux","version":"[^"]+"\}$/);

        const lines = await driver.waitFor(() => {
            const text = readFileSync(registrations, 'utf8');
            return text ? text.trimEnd().split('\n') : null;
        });
        assert.equal(lines.length, 1, lines.join('\n'));
        assert.match(lines[0], /^:\d+\.\d+ \S+$/);
        // The registration is the program's own item, shown as active.
        assert.equal(itemProperty(busEnv, lines[0], 'Id'), "(<'tovik-hub'>,)");
        assert.equal(itemProperty(busEnv, lines[0], 'Status'), "(<'Active'>,)");
    });
});

test('without a tray host the program reports no tray', async () => {
    await withProgram('no-host', { watcher: false }, async ({ driver }) => {
        const shell = await driver.invoke('shell', { lang: 'en' });
        assert.equal(shell.ok, true, shell.error);
        assert.match(shell.text, /^\{"hasTray":false,"os":"linux","version":"[^"]+"\}$/);
    });
});

// How the X server shows the main window: IsViewable, IsUnMapped or IsUnviewable.
function mainWindowMapState() {
    const info = spawnSync('xwininfo', ['-name', 'Tovik Hub'], { encoding: 'utf8', timeout: 10000 });
    return /Map State: (\w+)/.exec(info.stdout)?.[1] ?? `no window: ${info.stderr.trim()}`;
}

test('before setup, closing the window from the page quits the program even with a tray', async () => {
    await withProgram('close-before-setup', { watcher: true }, async ({ driver, home }) => {
        const shell = await driver.invoke('shell', { lang: 'en' });
        assert.match(shell.text, /^\{"hasTray":true,/);
        assert.deepEqual(await driver.invoke('setup_state', {}), { ok: true, value: false, text: 'false' });
        const pids = programPids(binary, home);
        assert.equal(pids.length, 1, `program processes: ${pids}`);
        // Made after the script has returned: the page goes away with the program.
        await driver.execute(`setTimeout(() => window.__TOVIK_IPC__.invoke('plugin:window|close', {}), 200);
                              return null;`);
        await driver.waitFor(() => !isRunning(pids[0]));
        driver.forget();
    });
});

test('after setup, closing the window from the page hides it and the program stays in the tray', async () => {
    await withProgram('close-after-setup', { watcher: true }, async ({ driver, home }) => {
        const shell = await driver.invoke('shell', { lang: 'en' });
        assert.match(shell.text, /^\{"hasTray":true,/);
        assert.deepEqual(await driver.invoke('setup_state', { done: true }), { ok: true, value: true, text: 'true' });
        const pids = programPids(binary, home);
        assert.equal(pids.length, 1, `program processes: ${pids}`);
        await driver.waitFor(() => mainWindowMapState() === 'IsViewable');

        assert.deepEqual(await driver.invoke('plugin:window|close', {}), { ok: true, value: null, text: 'null' });
        await driver.waitFor(() => mainWindowMapState() === 'IsUnMapped');
        await sleep(500);
        assert.ok(isRunning(pids[0]), 'the program quit');
        const again = await driver.invoke('shell', { lang: 'en' });
        assert.equal(again.ok, true, again.error);
        assert.equal(mainWindowMapState(), 'IsUnMapped');
        // Ending the session would only hide the window again.
        await stopProgram(binary, home);
        driver.forget();
    });
});
