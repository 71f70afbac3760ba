// The real program finds Claude Code and reads its plugin state through the stand-in `claude`:
// exact answers of check_claude and claude_tool_state, and every run of `claude` made with the
// program's search path as PATH, in a process group of its own, with nothing on standard input.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeClaude, seedClaude } from './fake_claude.mjs';
import { Driver, programHome, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

const { home, env } = programHome('tovik-e2e-claude-');
const config = join(home, 'claude-config');
const own = join(config, 'fake-claude');
mkdirSync(own, { recursive: true });

// A login shell that reports a known PATH, so the program's search path is known too: the login
// shell's folders, then PATH's, then the home folder's usual places and the fixed ones.
const loginShell = join(home, 'login-shell');
writeFileSync(loginShell, `#!/bin/sh\nprintf '\\n%s\\n' '/opt/tovik-e2e/bin:/usr/bin'\n`);
chmodSync(loginShell, 0o755);
const searchPath = [
    '/opt/tovik-e2e/bin', '/usr/bin', '/bin',
    join(home, '.local/bin'), join(home, '.claude/local'), join(home, '.npm-global/bin'),
    '/opt/homebrew/bin', '/usr/local/bin',
].join(':');

function calls() {
    let text = '';
    try {
        text = readFileSync(join(own, 'calls.log'), 'utf8');
    } catch {
        return [];
    }
    return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

let driver;

before(async () => {
    seedClaude(config, {
        version: '2.1.230 (Claude Code)',
        plugins: [{ version: '9.9.9', scope: 'project' }, { version: '1.21.3' }],
    });
    driver = await Driver.open({
        binary,
        env: { ...env, TOVIK_CLAUDE: fakeClaude, CLAUDE_CONFIG_DIR: config, SHELL: loginShell, PATH: '/usr/bin:/bin' },
        log: join(logs, 'e2e-claude-driver.log'),
    });
});

after(async () => {
    await driver?.quit();
    await removeHome(home);
});

test('check_claude and claude_tool_state answer from the stand-in', async () => {
    const already = calls().length;
    const check = await driver.invoke('check_claude', {});
    assert.equal(check.ok, true, check.error);
    assert.equal(
        check.text,
        `{"found":true,"path":${JSON.stringify(fakeClaude)},"version":"2.1.230 (Claude Code)","tooOld":false,"minVersion":"2.1.224"}`,
    );

    const state = await driver.invoke('claude_tool_state', {});
    assert.equal(state.ok, true, state.error);
    assert.equal(state.text, '{"found":true,"tooOld":false,"connected":true,"pluginVersion":"1.21.3","minVersion":"2.1.224"}');

    // The check ran "--version" twice (the search's run and the probe); the tool state used the
    // cached path: one probe, one list.
    const made = calls().slice(already);
    assert.deepEqual(made.map((c) => c.args.join(' ')), ['--version', '--version', '--version', 'plugin list --json']);
    for (const call of made) {
        assert.equal(call.path, searchPath);
        assert.equal(call.stdin, '/dev/null');
        assert.equal(call.pgid, call.pid);
    }
});

test('an old Claude Code with the plugin switched off', async () => {
    seedClaude(config, { version: '2.1.100 (Claude Code)', plugins: [{ version: '1.21.3', enabled: false }] });
    const check = await driver.invoke('check_claude', {});
    assert.equal(
        check.text,
        `{"found":true,"path":${JSON.stringify(fakeClaude)},"version":"2.1.100 (Claude Code)","tooOld":true,"minVersion":"2.1.224"}`,
    );
    const state = await driver.invoke('claude_tool_state', {});
    assert.equal(state.text, '{"found":true,"tooOld":true,"connected":false,"pluginVersion":null,"minVersion":"2.1.224"}');
});
