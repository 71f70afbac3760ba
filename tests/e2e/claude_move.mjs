// A home where Claude Code's Tovik marketplace still comes from the old repository, so that the
// real program's install moves it the long way (uninstall, removal, add again) with the stand-in
// `claude`, and what the tests of that move look at: the calls, the data folder, the programs.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { claudeTrusting, fakeClaude, seedClaude } from './fake_claude.mjs';
import {
    Driver, PATIENCE_MS, endHomeProcesses, homeProcesses, programHome, releaseTestSetup, removeHome,
    startFakeService, stopFakeService, stopProgram,
} from './webdriver.mjs';

// The plugin's data: its bridge key and its pairings.
export const whole = { 'bridge.key': 'the only key', 'pairings/phone.json': '{"id":"phone"}' };

export function readTree(root) {
    const tree = {};
    const walk = (folder, prefix) => {
        for (const entry of readdirSync(folder, { withFileTypes: true })) {
            if (entry.isDirectory()) walk(join(folder, entry.name), `${prefix}${entry.name}/`);
            else tree[`${prefix}${entry.name}`] = readFileSync(join(folder, entry.name), 'utf8');
        }
    };
    if (existsSync(root)) walk(root, '');
    return tree;
}

export class MoveHome {
    // prefix names the home's folder, logName the program logs' files.
    constructor(prefix, logName) {
        Object.assign(this, releaseTestSetup());
        const { home, env } = programHome(prefix);
        this.home = home;
        this.env = env;
        this.logName = logName;
        this.config = join(home, 'claude-config');
        this.own = join(this.config, 'fake-claude');
        this.served = join(home, 'served');
        this.plugins = join(this.config, 'plugins', 'data');
        this.data = join(this.plugins, 'tovik-tovik');
        this.aside = join(this.plugins, 'tovik-tovik.migrating');
        this.waiting = join(home, 'claude-waits');
        mkdirSync(this.own, { recursive: true });
        mkdirSync(this.served);
        this.loginShell = join(home, 'login-shell');
        writeFileSync(this.loginShell, `#!/bin/sh\nprintf '\\n%s\\n' '/usr/bin:/bin'\n`);
        chmodSync(this.loginShell, 0o755);
    }

    // Starts the stand-in web service; its marketplace URL is this.marketplace.
    async serve() {
        const started = await startFakeService(this.fakeService, this.served, '1.21.3', this.seed);
        this.service = started.child;
        this.marketplace = `https://127.0.0.1:${started.port}/dl/marketplace.json`;
    }

    async close() {
        stopFakeService(this.service);
        await removeHome(this.home);
    }

    scenario(value) {
        writeFileSync(join(this.own, 'scenario.json'), JSON.stringify(value));
    }

    // Claude Code with the marketplace from the old repository, which neither the add nor the
    // refresh moves, and the plugin installed from it with its data in place.
    oldInstall(scenario) {
        seedClaude(this.config, { oldMarketplace: true, plugins: [{ version: '1.21.2' }] });
        this.scenario({ keepOldSource: true, ...scenario });
        rmSync(join(this.own, 'calls.log'), { force: true });
        rmSync(this.waiting, { force: true });
        rmSync(this.plugins, { recursive: true, force: true });
        for (const [name, content] of Object.entries(whole)) {
            mkdirSync(join(this.data, name, '..'), { recursive: true });
            writeFileSync(join(this.data, name), content);
        }
    }

    // A run that says it has come and then never ends: `claude` stopped inside a step.
    hang(word) {
        return ['/bin/sh', '-c', 'echo "$1" > "$0"; exec sleep 3600', this.waiting, word];
    }

    // Every logged call of the stand-in: {args, pid, ...}.
    callRecords() {
        try {
            return readFileSync(join(this.own, 'calls.log'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
        } catch {
            return [];
        }
    }

    calls() {
        return this.callRecords().map((c) => c.args.join(' '));
    }

    // Waits until check() answers something true; the limit only guards against a hang.
    async until(what, check) {
        const deadline = Date.now() + PATIENCE_MS;
        for (;;) {
            const value = await check();
            if (value) return value;
            if (Date.now() > deadline) throw new Error(`waiting for ${what}; claude was called with: ${this.calls().join(' | ')}`);
            await sleep(50);
        }
    }

    // Starts the program on this home (more: environment entries of its own) and lets it find
    // the stand-in `claude`.
    async start(name, more = {}) {
        const ca = join(this.served, 'ca.pem');
        const driver = await Driver.open({
            binary: this.binary,
            env: {
                ...this.env,
                TOVIK_CLAUDE: fakeClaude,
                CLAUDE_CONFIG_DIR: this.config,
                TOVIK_MARKETPLACE_URL: this.marketplace,
                CURL_CA_BUNDLE: ca,
                ...claudeTrusting(ca),
                SHELL: this.loginShell,
                PATH: '/usr/bin:/bin',
                ...more,
            },
            log: join(this.logs, `${this.logName}-${name}.log`),
        });
        const check = await driver.invoke('check_claude', {});
        assert.equal(check.value?.found, true, check.text);
        return driver;
    }

    // Starts the install, which takes the long way, and returns once `claude` waits inside word.
    async moveUntil(driver, word) {
        await driver.execute(`window.__TOVIK_IPC__.invoke('install_plugin', {}); return null;`);
        await this.until(`claude waiting in ${word}`, () => existsSync(this.waiting) && readFileSync(this.waiting, 'utf8').trim() === word);
    }

    // The `claude` processes of this home (the stand-in's runs), found through /proc.
    claudeRuns() {
        return this.#homeProcessesRunning((cmdline) => cmdline.includes(fakeClaude));
    }

    // The `claude` steps of this home that hang: the sleep a step waits in.
    hangingSteps() {
        return this.#homeProcessesRunning((cmdline) => cmdline.includes('sleep 3600'));
    }

    #homeProcessesRunning(matches) {
        return homeProcesses(this.home).filter((pid) => {
            try {
                return matches(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' '));
            } catch {
                return false;
            }
        });
    }

    // Kills the program and everything else of the home: a `claude` that outlived the killed
    // program would otherwise keep its step going.
    async kill(...drivers) {
        await stopProgram(this.binary, this.home);
        for (const driver of drivers) await driver?.quit().catch(() => {});
        await endHomeProcesses(this.home);
    }

    // What lies beside the data folder: a copy, a journal, or the lock of an owner that has not
    // ended, none of which may stay once a flow or start has.
    beside() {
        return readdirSync(this.plugins).filter((name) => name !== 'tovik-tovik');
    }

    dataHome() {
        const tree = readTree(this.data);
        return Object.entries(whole).every(([name, content]) => tree[name] === content) && this.beside().length === 0;
    }

    assertDataHome() {
        const tree = readTree(this.data);
        for (const [name, content] of Object.entries(whole)) assert.equal(tree[name], content, name);
        assert.deepEqual(this.beside(), [], 'nothing is left beside the data folder');
    }
}
