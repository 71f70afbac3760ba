// The Linux build has no hdiutil and is never run from a disk image: the real program lists no
// disk images, ejects none, and says it is installed where it is.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, programHome, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');

const { home, env } = programHome('tovik-e2e-disks-');

let driver;

before(async () => {
    driver = await Driver.open({ binary, env, log: join(logs, 'e2e-disks-driver.log') });
});

after(async () => {
    await driver?.quit();
    await removeHome(home);
});

test('tovik_disks lists no disk image', async () => {
    const answer = await driver.invoke('tovik_disks', {});
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.text, '[]');
});

test('eject_disk refuses a mount point that is not one of ours', async () => {
    const answer = await driver.invoke('eject_disk', { mount: '/Volumes/Tovik' });
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.text, '{"ok":false,"message":"That disk is not a mounted Tovik disk image."}');
});

test('eject_disk without a mount point fails before anything runs', async () => {
    const answer = await driver.invoke('eject_disk', {});
    assert.equal(answer.ok, false);
});

test('app_place says the program is installed', async () => {
    const answer = await driver.invoke('app_place', {});
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.text, '{"notInstalled":false}');
});

// The Linux build has no bundle to swap: an update is shown, never installed.
test('app_update_install has nothing to install', async () => {
    const answer = await driver.invoke('app_update_install', {});
    assert.equal(answer.ok, false);
    assert.match(answer.error, /No update to install\./);
});
