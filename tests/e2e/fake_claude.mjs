// Claude Code's own files seeded as Claude Code writes them, which the stand-in `claude`
// (tests/fakes/claude) follows, and what the program passes on for the stand-in to fetch from
// the stand-in web service.
import { cpSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const fakeClaude = fileURLToPath(new URL('../fakes/claude/claude', import.meta.url));
const standInPlugin = fileURLToPath(new URL('../fakes/plugin', import.meta.url));
const PLUGIN_ID = 'tovik@tovik';
const WHEN = '2026-01-01T00:00:00.000Z';

// The stand-in trusts the service's authority as Claude Code trusts NODE_EXTRA_CA_CERTS, and
// fetches archives from loopback, where the service listens and Claude Code would refuse.
export function claudeTrusting(ca) {
    return { NODE_EXTRA_CA_CERTS: ca, TOVIK_FAKE_CLAUDE_LOOPBACK: '1' };
}

function writeJson(file, value) {
    mkdirSync(join(file, '..'), { recursive: true });
    writeFileSync(file, JSON.stringify(value, null, 2));
}

// Claude Code in config, afresh: its --version line; the marketplace from the old GitHub
// repository when oldMarketplace; and plugins, each { version, scope = 'user', enabled = true,
// installPath = a copy of the stand-in plugin in the cache }. A project install belongs to the
// folder config/project.
export function seedClaude(config, { version = '2.1.230 (Claude Code)', oldMarketplace = false, plugins = [] } = {}) {
    rmSync(join(config, 'plugins'), { recursive: true, force: true });
    rmSync(join(config, 'settings.json'), { force: true });
    writeJson(join(config, 'fake-claude', 'record.json'), { version });
    if (oldMarketplace) {
        const location = join(config, 'plugins', 'marketplaces', 'tovik');
        writeJson(join(location, '.claude-plugin', 'marketplace.json'), {
            name: 'tovik', owner: { name: 'Tovik' }, plugins: [{ name: 'tovik', version: '1.21.2', source: './' }],
        });
        writeJson(join(config, 'plugins', 'known_marketplaces.json'), {
            tovik: { source: { source: 'github', repo: 'tovik-devices/tovik' }, installLocation: location, lastUpdated: WHEN },
        });
    }
    const records = [];
    const enabledFor = { user: {}, project: {} };
    for (const { version: v, scope = 'user', enabled = true, installPath } of plugins) {
        const copy = installPath ?? join(config, 'plugins', 'cache', 'tovik', 'tovik', v);
        if (!installPath) {
            cpSync(standInPlugin, copy, { recursive: true });
            writeFileSync(join(copy, 'VERSION'), `${v}\n`);
        }
        const record = { scope, installPath: copy, version: v, installedAt: WHEN, lastUpdated: WHEN };
        if (scope === 'project') record.projectPath = join(config, 'project');
        records.push(record);
        enabledFor[scope][PLUGIN_ID] = enabled;
    }
    if (records.length) {
        writeJson(join(config, 'plugins', 'installed_plugins.json'), { version: 2, plugins: { [PLUGIN_ID]: records } });
        writeJson(join(config, 'settings.json'), { enabledPlugins: enabledFor.user });
        writeJson(join(config, 'project', '.claude', 'settings.json'), { enabledPlugins: enabledFor.project });
    }
}
