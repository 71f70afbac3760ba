// The real program pairs a gadget through the stand-in plugin program, installed as the
// standalone copy under TOVIK_HOME: before preparation every gadget command is refused, then the
// launcher's check passes and the code request and the pairing answer from the stand-in's output.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, programHome, standalonePlugin, pluginRuns, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

const { home, env } = programHome('tovik-e2e-pairing-');
const { tovikHome, data, loginShell } = standalonePlugin(home, [
    '[--check]',
    'out ok',
    '[pair --request 192.168.1.40]',
    'out Look at the gadget: the pairing code is on its screen.',
    '[pair 192.168.1.40 4827]',
    'out Paired with Desk (abc123) at 192.168.1.40',
]);

// Each run of the stand-in as its plugin arguments (after "--data DIR"), or "--check".
// The status loop's own poll ("status --screen", every 6 s) lands between the steps whenever the
// machine is slow enough; it is not part of what pairing asks of the plugin program.
function calls() {
    return pluginRuns(data)
        .map(({ args }) => (args[1] === '--check' ? '--check' : args.slice(4).join(' ')))
        .filter((words) => words !== 'status --screen');
}

let driver;

before(async () => {
    driver = await Driver.open({
        binary,
        env: {
            ...env,
            TOVIK_HOME: tovikHome,
            CLAUDE_CONFIG_DIR: join(home, 'claude-config'),
            SHELL: loginShell,
            PATH: '/usr/bin:/bin',
        },
        log: join(logs, 'e2e-pairing-driver.log'),
    });
});

after(async () => {
    await driver?.quit();
    await removeHome(home);
});

test('request_code waits for prepare_pairing, then the stand-in shows a code and pairs', async () => {
    const early = await driver.invoke('request_code', { addr: '192.168.1.40' });
    assert.equal(early.ok, false);
    assert.match(early.error, /Pairing is not ready\./);
    assert.deepEqual(calls(), []);

    const prepared = await driver.invoke('prepare_pairing', {});
    assert.equal(prepared.ok, true, prepared.error);
    assert.equal(prepared.text, '{"Ok":null}');

    const code = await driver.invoke('request_code', { addr: ' 192.168.1.40 ' });
    assert.equal(code.ok, true, code.error);
    assert.equal(code.text, '{"result":"shown","localNetwork":false}');

    const paired = await driver.invoke('pair', { addr: '192.168.1.40', code: '4827' });
    assert.equal(paired.ok, true, paired.error);
    assert.equal(
        paired.text,
        '{"result":"paired","name":"Tovik Desk","id":"abc123","picker":false,"localNetwork":false}',
    );
    assert.deepEqual(calls(), ['--check', 'pair --request 192.168.1.40', 'pair 192.168.1.40 4827']);
});
