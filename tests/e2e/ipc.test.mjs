// The real program's command channel under arguments it cannot take: every call the page makes
// is answered, with a refusal that says why where the arguments cannot be read, and the window
// goes on answering afterwards.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, programHome, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

const { home, env } = programHome('tovik-e2e-ipc-');

let driver;

before(async () => {
    driver = await Driver.open({ binary, env, log: join(logs, 'e2e-ipc-driver.log') });
});

after(async () => {
    await driver?.quit();
    await removeHome(home);
});

// Makes the call the expression names in the page (ipc and nest(depth) at hand): {answered, ok,
// value and its JSON text as the page read it, or error}. A call left unanswered for 25 s shows
// as not answered instead of stalling the driver's script (WebDriver gives a script 30 s): a
// guard only, since a loaded machine takes seconds to carry ten megabytes across.
function callInPage(expression) {
    return driver.executeAsync(
        `const done = arguments[0];
         const ipc = window.__TOVIK_IPC__;
         const nest = (depth) => { let v = 0; for (let i = 0; i < depth; ++i) v = [v]; return v; };
         const timer = setTimeout(() => done({ answered: false }), 25000);
         const settle = (outcome) => { clearTimeout(timer); done({ answered: true, ...outcome }); };
         (${expression}).then(
             (value) => settle({ ok: true, value, text: JSON.stringify(value) }),
             (error) => settle({ ok: false, error: String(error) }));`,
    );
}

const cases = [
    {
        name: 'a lone surrogate in an argument',
        call: `ipc.invoke('shell', { lang: String.fromCharCode(0xD800) })`,
        check: (o) => {
            assert.equal(o.ok, false);
            assert.match(o.error, /^invalid args for command `shell`: .*surrogate/);
        },
    },
    {
        name: 'an argument nested 200 levels',
        call: `ipc.invoke('shell', { lang: nest(200) })`,
        check: (o) => {
            assert.equal(o.ok, false);
            assert.equal(o.error.startsWith('invalid args for command `shell`: '), true, o.error);
            assert.match(o.error, /nesting deeper than 128 levels/);
        },
    },
    {
        name: 'an argument nested 127 levels, the deepest there is room for',
        call: `ipc.invoke('shell', { lang: nest(127) })`,
        check: (o) => {
            // Read, and refused by the command for not being a text.
            assert.equal(o.ok, false);
            assert.match(o.error, /^invalid args `lang` for command `shell`: invalid type: sequence/);
        },
    },
    {
        name: 'a ten-megabyte argument',
        call: `ipc.invoke('shell', { lang: 'x'.repeat(10 * 1024 * 1024) })`,
        check: (o) => {
            assert.equal(o.ok, true, o.error);
            assert.match(o.text, /^\{"hasTray":false,"os":"linux","version":"[^"]+"\}$/);
        },
    },
];

for (const c of cases) {
    test(`${c.name} is answered and the window goes on answering`, async () => {
        const outcome = await callInPage(c.call);
        assert.equal(outcome.answered, true);
        c.check(outcome);
        const next = await callInPage(`ipc.invoke('shell', { lang: 'en' })`);
        assert.equal(next.answered, true);
        assert.equal(next.ok, true, next.error);
        assert.equal(next.value.os, 'linux');
    });
}
