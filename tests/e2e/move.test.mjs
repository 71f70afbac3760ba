// The plugin's data (its bridge key, its pairings) survives a program that stops in the middle of
// moving Claude Code's marketplace off the old repository the long way, where Claude Code deletes
// the data folder: a quit during the removal puts it back before the program ends, and after a
// kill at any step the next start on the same home brings it back before any plugin run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { MoveHome } from './claude_move.mjs';
import { programPids } from './webdriver.mjs';

const rig = new MoveHome('tovik-e2e-move-', 'e2e-move');
const { binary, home, own, plugins, data } = rig;

before(() => rig.serve());

after(() => rig.close());

test('a quit during the removal puts the data back before the program ends', async () => {
    rig.oldInstall({ removeRuns: rig.hang('remove') });
    const driver = await rig.start('quit');
    await rig.moveUntil(driver, 'remove');
    assert.equal(existsSync(data), false, 'the removal deleted the data folder');
    await driver.execute(`setTimeout(() => window.__TOVIK_IPC__.invoke('quit', {}), 100); return null;`);
    await rig.until('the program to end', () => programPids(binary, home).length === 0);
    await driver.quit().catch(() => {});
    rig.assertDataHome();
    // The removal was stopped with the program, so nothing deletes the folder afterwards.
    assert.deepEqual(rig.hangingSteps(), []);
});

// Each row: where `claude` is stopped, and the scenario that stops it there. A removal that has
// come rewrites the scenario so that the next step hangs.
const stops = [
    ['after the copy aside', 'uninstall', { 'plugin uninstall --scope user --keep-data tovik@tovik': { sleep: 3600 } }],
    ['during the removal', 'remove', { removeRuns: rig.hang('remove') }],
    ['during the add', 'add', {}],
    ['during the install', 'install', {}],
];

for (const [name, word, given] of stops) {
    test(`a kill ${name}: the next start brings the data back`, async () => {
        let scenario = given;
        if (word === 'add' || word === 'install') {
            const next = word === 'add'
                ? { [`plugin marketplace add ${rig.marketplace}`]: { sleep: 3600 } }
                : { 'plugin install --scope user tovik@tovik': { sleep: 3600 } };
            const later = JSON.stringify({ keepOldSource: true, ...next });
            scenario = { removeRuns: ['/bin/sh', '-c', 'printf "%s" "$1" > "$0"', join(own, 'scenario.json'), later] };
        }
        rig.oldInstall(scenario);
        let driver = await rig.start(`kill-${word}`);
        if (word === 'uninstall') {
            await driver.execute(`window.__TOVIK_IPC__.invoke('install_plugin', {}); return null;`);
            await rig.until('the uninstall', () => rig.calls().includes('plugin uninstall --scope user --keep-data tovik@tovik'));
        } else if (word === 'remove') {
            await rig.moveUntil(driver, 'remove');
        } else {
            const call = word === 'add' ? `plugin marketplace add ${rig.marketplace}` : 'plugin install --scope user tovik@tovik';
            await driver.execute(`window.__TOVIK_IPC__.invoke('install_plugin', {}); return null;`);
            // The second add is the long way's own.
            const wanted = word === 'add' ? 2 : 1;
            await rig.until(`claude in ${call}`, () => rig.calls().filter((c) => c === call).length === wanted);
        }
        await rig.kill(driver);

        driver = await rig.start(`again-${word}`);
        try {
            rig.assertDataHome();
            // The move can then be finished, the data still in place.
            writeFileSync(join(own, 'scenario.json'), JSON.stringify({ keepOldSource: true }));
            const answer = await driver.invoke('install_plugin', {});
            assert.equal(answer.ok, true, answer.error);
            assert.match(answer.text, /^\{"Ok":/, answer.text);
            rig.assertDataHome();
        } finally {
            await rig.kill(driver);
        }
    });
}

test('a kill while the copy went back: the next start finishes the put-back', async () => {
    rig.oldInstall({});
    // What the put-back leaves between its two renames: a fresh start moved out of the way, the
    // copy not yet in.
    cpSync(data, join(plugins, 'tovik-tovik.migrating'), { recursive: true });
    rmSync(data, { recursive: true });
    mkdirSync(join(plugins, 'tovik-tovik.meanwhile'));
    writeFileSync(join(plugins, 'tovik-tovik.meanwhile', 'bridge.key'), 'a fresh key');
    const driver = await rig.start('put-back');
    try {
        rig.assertDataHome();
    } finally {
        await rig.kill(driver);
    }
});
