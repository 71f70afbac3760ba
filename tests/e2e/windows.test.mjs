// The real program's launch at login and gadget-page windows, driven through the main page's
// IPC. A gadget page is served by loopback servers of the test itself; what the window asks them
// for shows where it went and what the page could reach.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync, existsSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Driver, programHome, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

const { home, env } = programHome('tovik-e2e-windows-');

// A loopback server that answers every request with page(path) and keeps the paths asked for.
async function pageServer(page) {
    const seen = [];
    const server = createServer((request, response) => {
        seen.push(request.url);
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', connection: 'close' });
        response.end(page(request.url));
    });
    // A TLS hello or other junk is a request too: it must show up.
    server.on('clientError', (error, socket) => {
        seen.push(`junk: ${error.code}`);
        socket.destroy();
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return { server, seen, port: server.address().port };
}

let driver;
let gadget;
let elsewhere;

before(async () => {
    elsewhere = await pageServer(() => '<!doctype html><p>elsewhere</p>');
    const away = `http://127.0.0.1:${elsewhere.port}`;
    // Each visit reports what the page can reach and counts itself in the window's session storage,
    // which only survives while the same window is reused. The first visit then tries to leave
    // for another port, in place and in a new window, and goes on to a page of its own.
    gadget = await pageServer((path) => {
        if (path.startsWith('/report')) return '';
        return `<!doctype html><html><body>${path}<script>
            const visit = Number(sessionStorage.getItem('visit') || 0) + 1;
            sessionStorage.setItem('visit', String(visit));
            const ipc = [typeof window.__TOVIK_IPC__, typeof window.webkit?.messageHandlers?.tovik].join(',');
            fetch('/report?visit=' + visit + '&ipc=' + ipc).then(() => {
                if (visit !== 1) return;
                window.open('${away}/popup');
                location.href = '${away}/away';
                setTimeout(() => { location.href = '/second'; }, 700);
            });
        </script></body></html>`;
    });
    driver = await Driver.open({ binary, env, log: join(logs, 'e2e-windows-driver.log') });
});

after(async () => {
    await driver?.quit();
    gadget?.server.close();
    elsewhere?.server.close();
    await removeHome(home);
});

test('launch at login writes and removes its autostart entry', async () => {
    const entry = join(env.XDG_CONFIG_HOME, 'autostart', 'tovik-hub.desktop');
    assert.deepEqual(await driver.invoke('autostart', {}), { ok: true, value: false, text: 'false' });

    assert.deepEqual(await driver.invoke('autostart', { on: true }), { ok: true, value: true, text: 'true' });
    const text = readFileSync(entry, 'utf8');
    assert.match(text, /^\[Desktop Entry\]\n/);
    const exec = text.split('\n').find((line) => line.startsWith('Exec='));
    assert.equal(exec, `Exec="${realpathSync(binary)}" "--hidden"`);
    assert.deepEqual(await driver.invoke('autostart', { on: null }), { ok: true, value: true, text: 'true' });

    assert.deepEqual(await driver.invoke('autostart', { on: false }), { ok: true, value: false, text: 'false' });
    assert.equal(existsSync(entry), false);
});

test('a gadget page keeps to its host and port and cannot reach the program', async () => {
    const addr = `127.0.0.1:${gadget.port}`;
    const opened = await driver.invoke('open_gadget_page', { addr: ` ${addr} `, title: 'Gadget' });
    assert.deepEqual(opened, { ok: true, value: null, text: 'null' });

    // The refused address to another port is tried before "/second" is asked for.
    await driver.waitFor(() => gadget.seen.includes('/report?visit=2&ipc=undefined,undefined'));
    await sleep(500);
    assert.deepEqual(gadget.seen, [
        '/',
        '/report?visit=1&ipc=undefined,undefined',
        '/second',
        '/report?visit=2&ipc=undefined,undefined',
    ]);
    assert.deepEqual(elsewhere.seen, []);

    // Asked again, the same window goes back to the page: its session storage counts on.
    const again = await driver.invoke('open_gadget_page', { addr });
    assert.equal(again.ok, true, again.error);
    await driver.waitFor(() => gadget.seen.length === 6);
    assert.deepEqual(gadget.seen.slice(4), ['/', '/report?visit=3&ipc=undefined,undefined']);
    assert.deepEqual(elsewhere.seen, []);

    const refused = await driver.invoke('open_gadget_page', { addr: 'localhost:1' });
    assert.deepEqual(refused, { ok: false, error: 'not an IP address' });
});
