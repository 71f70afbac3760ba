// The real program on Linux, where there is no Apple Events automation: phone-reply typing says
// it is not supported, and the permission report says "unknown" for everything it would ask.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, programHome, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

const { home, env } = programHome('tovik-e2e-typing-');

let driver;

before(async () => {
    driver = await Driver.open({ binary, env, log: join(logs, 'e2e-typing-driver.log') });
});

after(async () => {
    await driver?.quit();
    await removeHome(home);
});

// The command's answer as the page received it: {ok, text} or {ok: false, error}.
function invoke(command, args = {}) {
    return driver.executeAsync(
        `const done = arguments[0];
         const timer = setTimeout(() => done({ ok: false, error: 'no answer within 10 s' }), 10000);
         window.__TOVIK_IPC__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}).then(
             (value) => { clearTimeout(timer); done({ ok: true, text: JSON.stringify(value) }); },
             (error) => { clearTimeout(timer); done({ ok: false, error: String(error) }); });`,
    );
}

test('os_permissions reports every entry unknown on Linux', async () => {
    const answer = await invoke('os_permissions');
    assert.equal(answer.ok, true, answer.error);
    assert.equal(
        answer.text,
        '{"platform":"linux","location":"unknown","automation":[{"app":"terminal","state":"unknown"},{"app":"iterm","state":"unknown"}]}',
    );
});

test('app_typing says typing is not supported and keeps the setting', async () => {
    let answer = await invoke('app_typing');
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.text, '{"supported":false,"on":null}');
    answer = await invoke('app_typing', { on: true });
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.text, '{"supported":false,"on":true}');
});
