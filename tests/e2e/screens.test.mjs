// The real program's screen commands with no bridge to ask: first with no plugin set up, then
// with the standalone copy prepared and its bridge key in place but no bridge on the bridge's
// port. Every fetch answers null, and a slot the argument reader refuses still fails.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, programHome, standalonePlugin, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

const { home, env } = programHome('tovik-e2e-screens-');
const { tovikHome, data, loginShell } = standalonePlugin(home, ['[--check]', 'out ok']);

// Something on the bridge's port that is no bridge: it counts the connections and closes each
// at once, so the program's fetches reach it and get nothing back.
const connections = [];
const notABridge = createServer((socket) => {
    connections.push(Date.now());
    socket.destroy();
});

let driver;

before(async () => {
    await new Promise((resolve) => notABridge.listen(0, '127.0.0.1', resolve));
    driver = await Driver.open({
        binary,
        env: {
            ...env,
            TOVIK_HOME: tovikHome,
            TOVIK_PORT: String(notABridge.address().port),
            CLAUDE_CONFIG_DIR: join(home, 'claude-config'),
            SHELL: loginShell,
            PATH: '/usr/bin:/bin',
        },
        log: join(logs, 'e2e-screens-driver.log'),
    });
});

after(async () => {
    await driver?.quit();
    notABridge.close();
    await removeHome(home);
});

async function fetches() {
    return {
        preview: await driver.invoke('screen_preview', {}),
        frame: await driver.invoke('screen_frame', { slot: 0 }),
        tiles: await driver.invoke('screen_tiles', { slot: 47 }),
        anim: await driver.invoke('screen_anim', { slot: 48 }),
    };
}

function assertAllNull(answers) {
    for (const [name, answer] of Object.entries(answers)) {
        assert.equal(answer.ok, true, `${name}: ${answer.error}`);
        assert.equal(answer.text, 'null', name);
    }
}

test('without a plugin every screen command answers null', async () => {
    assertAllNull(await fetches());
    assert.equal(connections.length, 0);
});

test('with the plugin set up but no bridge running, screen_preview is null', async () => {
    const prepared = await driver.invoke('prepare_pairing', {});
    assert.equal(prepared.ok, true, prepared.error);
    writeFileSync(join(data, 'bridge.key'), `${'0123456789abcdef'.repeat(4)}\n`, { mode: 0o600 });
    // Each fetch goes looking for the bridge once, and slot 48 asks nothing.
    for (const [cmd, args, tries] of [
        ['screen_preview', {}, 1],
        ['screen_frame', { slot: 0 }, 1],
        ['screen_tiles', { slot: 47 }, 1],
        ['screen_anim', { slot: 48 }, 0],
    ]) {
        const before = connections.length;
        const answer = await driver.invoke(cmd, args);
        assert.equal(answer.ok, true, `${cmd}: ${answer.error}`);
        assert.equal(answer.text, 'null', cmd);
        assert.equal(connections.length - before, tries, cmd);
    }
});

test('a slot past 255 is refused by the argument reader', async () => {
    const answer = await driver.invoke('screen_frame', { slot: 256 });
    assert.equal(answer.ok, false);
    assert.equal(answer.error, 'invalid args `slot` for command `screen_frame`: invalid value: integer `256`, expected u8');
});
