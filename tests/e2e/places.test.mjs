// The real program's place, suggestion and location commands on this system, with no plugin
// program and so no bridge: the computer's location is not available here, a suggestion list is
// empty and a place lookup cannot reach the bridge; an image path that is not an app image is
// refused without asking the web service. Each is answered at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, programHome, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

const { home, env } = programHome('tovik-e2e-places-');

let driver;

before(async () => {
    driver = await Driver.open({ binary, env, log: join(logs, 'e2e-places-driver.log') });
});

after(async () => {
    await driver?.quit();
    await removeHome(home);
});

// Makes one call in the page: {answered, ok, value and its JSON text, or error}. A call left
// unanswered for 5 s shows as not answered instead of stalling the driver's script.
function callInPage(command, args) {
    return driver.executeAsync(
        `const [command, args, done] = arguments;
         const timer = setTimeout(() => done({ answered: false }), 5000);
         const settle = (outcome) => { clearTimeout(timer); done({ answered: true, ...outcome }); };
         window.__TOVIK_IPC__.invoke(command, args).then(
             (value) => settle({ ok: true, value, text: JSON.stringify(value) }),
             (error) => settle({ ok: false, error: String(error) }));`,
        [command, args],
    );
}

test('os_location is rejected as unavailable', async () => {
    const outcome = await callInPage('os_location', {});
    assert.equal(outcome.answered, true);
    assert.equal(outcome.ok, false, outcome.text);
    assert.equal(outcome.error, 'unavailable');
});

test('apps_suggest answers an empty list without a bridge', async () => {
    const outcome = await callInPage('apps_suggest', { id: 'weather', key: 'city', q: 'Lisboa' });
    assert.equal(outcome.answered, true);
    assert.equal(outcome.ok, true, outcome.error);
    assert.equal(outcome.text, '[]');
});

test('apps_place is rejected as unreachable without a bridge, even for a position out of range', async () => {
    for (const args of [
        { lat: -15.793889, lon: -47.882778, lang: 'pt' },
        { lat: null, lon: null, lang: 'en' },
        { lat: 91, lon: 0, lang: 'en' },
    ]) {
        const outcome = await callInPage('apps_place', args);
        assert.equal(outcome.answered, true, JSON.stringify(args));
        assert.equal(outcome.ok, false, outcome.text);
        assert.equal(outcome.error, 'unreachable');
    }
});

test('apps_media refuses a path that is not an app image, before any request', async () => {
    const outcome = await callInPage('apps_media', { path: '/apps/clock/media/icon.jpg' });
    assert.equal(outcome.answered, true);
    assert.equal(outcome.ok, false, outcome.text);
    assert.equal(outcome.error, 'Not an app image.');
});
