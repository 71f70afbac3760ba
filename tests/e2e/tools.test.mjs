// The real program detects the AI tools on its own search path: a stand-in codex on the PATH it
// was started with is found, run for its version, and answered in the tools' fixed order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, programHome, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

const { home, env } = programHome('tovik-e2e-tools-');
const tools = join(home, 'tools-bin');
mkdirSync(tools, { recursive: true });
const codex = join(tools, 'codex');
const codexArgs = join(home, 'codex-args');
writeFileSync(codex, `#!/bin/sh\nprintf '%s\\n' "$@" > '${codexArgs}'\nprintf '\\ncodex-cli 0.39.0-beta.2\\n'\n`);
chmodSync(codex, 0o755);

const loginShell = join(home, 'login-shell');
writeFileSync(loginShell, `#!/bin/sh\nprintf '\\n%s\\n' '/usr/bin:/bin'\n`);
chmodSync(loginShell, 0o755);

let driver;

before(async () => {
    driver = await Driver.open({
        binary,
        env: { ...env, SHELL: loginShell, PATH: `${tools}:/usr/bin:/bin` },
        log: join(logs, 'e2e-tools-driver.log'),
    });
});

after(async () => {
    await driver?.quit();
    await removeHome(home);
});

test('detect_tools finds the stand-in codex with its version', async () => {
    const answer = await driver.invoke('detect_tools', {});
    assert.equal(answer.ok, true, answer.error);
    const rows = JSON.parse(answer.text);
    assert.deepEqual(rows.map((r) => r.id), ['codex', 'copilot', 'gemini', 'opencode', 'cursor']);
    assert.equal(
        JSON.stringify(rows[0]),
        `{"id":"codex","label":"Codex","found":true,"version":"0.39.0-beta.2","path":${JSON.stringify(codex)}}`,
    );
    for (const row of rows.slice(1)) assert.equal(row.found, false, row.id);
    assert.ok(existsSync(codexArgs));
    assert.equal(readFileSync(codexArgs, 'utf8'), '--version\n');
});
