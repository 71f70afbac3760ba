// The updates section in headless Chromium: the firmware flow, the desktop update offered once
// with its percentage, the empty gadget list and the runtime update that starts by itself.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { translate } from "../../src/i18n/lang.js";
import { inView, saveScreen, startHarness, titlePlace } from "./harness.mjs";
import { MANAGER, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const DEVICE = { id: "desk-1", name: "Desk by the window", online: true, needsUpdate: true, fw: "2.0.0", latest: "2.1.0" };
const PLUGIN_CURRENT = { current: "1.44.2", latest: "1.44.2", needsUpdate: false };
const APP_LATEST = { current: "1.2.0", latest: "1.3.0", notes: null, installable: true, error: null, checked: true };

const plugin = (json) => ({ resolve: { ok: true, message: "", json } });
function answers({ devices = [DEVICE], pluginState = PLUGIN_CURRENT, appUpd = null, extra = {} } = {}) {
  return managerAnswers({
    shell: { resolve: { hasTray: true, os: "linux", version: "1.2.0" } },
    app_update_state: { resolve: appUpd },
    check_claude: { resolve: { found: true, path: "/usr/bin/claude", version: "2.1.0", tooOld: false, minVersion: "2.0.0" } },
    "plugin.status": plugin({ sessions: [] }),
    "plugin.appStatus": plugin({ autoUpdate: true, version: pluginState.current }),
    "plugin.updateCheck": plugin({ plugin: pluginState, devices }),
    ...extra,
  });
}

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const pluginCalls = async (page, tag) => (await calls(page)).filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === tag);

async function openUpdates(options) {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers: answers(options) });
  await page.goto(`${harness.origin}/index.html?lang=en`);
  await page.locator(".mnav [data-section=updates]").click();
  await page.locator(".mnav [data-section=updates][aria-current=page]").waitFor();
  await page.locator("#main h1", { hasText: TEXTS.en.m_updatesTitle }).waitFor();
  return { page, errors };
}

describe("updates section", () => {
  test("firmware whose open needs no code is sent with code null; the gadget must stay plugged in", async () => {
    const extra = {
      "plugin.updateOpen": plugin({ codeRequired: false }),
      "plugin.updateSend": { hold: true, resolve: { ok: true, message: "", json: null } },
    };
    const { page, errors } = await openUpdates({ appUpd: APP_LATEST, extra });
    const button = page.locator("#fw-update-desk-1");
    await button.waitFor();
    assert.equal(await page.locator(".fw-row .fw-state").textContent(), translate("en", "m_fwBehind", { version: "2.0.0", latest: "2.1.0" }));
    await page.locator("#app-update").waitFor();
    await saveScreen(page, "manager-updates");

    await button.click();
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.updateSend") === 1);
    const [send] = await pluginCalls(page, "updateSend");
    assert.deepEqual(send.args.cmd, { cmd: "updateSend", id: "desk-1", code: null });
    assert.match(send.args.job, /^fw-desk-1-[0-9a-z]+-[0-9a-z]+$/);
    const [open] = await pluginCalls(page, "updateOpen");
    assert.deepEqual(open.args.cmd, { cmd: "updateOpen", id: "desk-1" });
    assert.equal(await page.locator(".fw-item [role=alert]").textContent(), translate("en", "m_updateNoUnplug", { name: DEVICE.name }));
    assert.equal(await page.locator("#fw-code").count(), 0);

    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.updateSend"));
    await page.locator(".fw-done").waitFor();
    assert.equal(await page.locator(".fw-done").textContent(), translate("en", "m_fwUpdated", { name: DEVICE.name }));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the code field opens in view with its warning, drops what is not a digit and the button waits for four", async () => {
    const extra = {
      "plugin.updateOpen": plugin({ codeRequired: true }),
      "plugin.updateSend": { resolve: { ok: true, message: "", json: null } },
    };
    const { page, errors } = await openUpdates({ appUpd: APP_LATEST, extra });
    await page.locator("#fw-update-desk-1").click();
    const field = page.locator("#fw-code");
    await field.waitFor();
    // Under the list, below the fold: the section scrolls the field and the warning into view.
    await page.waitForFunction(() => document.querySelector(".shell > main > .body").scrollTop > 0);
    assert.deepEqual([await inView(page, ".fw-no-unplug"), await inView(page, "#fw-code"), await inView(page, "#fw-send")], [true, true, true]);
    assert.deepEqual(await titlePlace(page), { scrolled: 0, inWindow: true });
    await saveScreen(page, "manager-updates-code");
    await field.pressSequentially("4a8");
    assert.equal(await field.inputValue(), "48");
    assert.equal(await page.locator("#fw-send").isDisabled(), true);
    await field.pressSequentially("2x79");
    assert.equal(await field.inputValue(), "4827");
    assert.equal(await page.locator("#fw-send").isDisabled(), false);
    await page.locator("#fw-send").click();
    await page.locator(".fw-done").waitFor();
    const [send] = await pluginCalls(page, "updateSend");
    assert.deepEqual(send.args.cmd, { cmd: "updateSend", id: "desk-1", code: "4827" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the program's update is offered once: in its line here, in the banner elsewhere; a failed install offers Download once", async () => {
    const extra = { app_update_install: { reject: "The download does not match its signature." } };
    const { page, errors } = await openUpdates({ devices: [], appUpd: APP_LATEST, extra });
    const buttons = (label) => page.locator(".shell button", { hasText: new RegExp(`^${label}$`) });
    await page.locator("#app-update").waitFor();
    assert.equal(await page.locator("#app-update-banner").count(), 0);
    assert.equal(await buttons(TEXTS.en.m_update).count(), 1);

    await page.locator("#app-update").click();
    await page.locator("#app-update-failed").waitFor();
    assert.equal(await page.locator("#app-update").textContent(), TEXTS.en.m_appDownload);
    assert.equal(await buttons(TEXTS.en.m_appDownload).count(), 1);
    assert.equal(await page.getByText(TEXTS.en.m_appUpdateFailed).count(), 1);

    // Elsewhere the banner tells of it, with the same one button.
    await page.locator(".mnav [data-section=now]").click();
    const banner = page.locator("#app-update-banner");
    assert.equal(await banner.locator("strong").textContent(), translate("en", "m_appNew", { version: "1.3.0" }));
    assert.equal(await banner.locator("#app-update-go").textContent(), TEXTS.en.m_appDownload);
    assert.equal(await buttons(TEXTS.en.m_appDownload).count(), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the program, the plugin program and a gadget offer their updates in one weight", async () => {
    const pluginState = { current: "1.44.2", latest: "1.45.0", needsUpdate: true };
    const { page, errors } = await openUpdates({ appUpd: APP_LATEST, pluginState });
    await page.locator("#fw-update-desk-1").waitFor();
    const looks = await page.locator("#app-update, #runtime-update, #fw-update-desk-1").evaluateAll((buttons) => buttons.map((button) => button.className));
    assert.equal(looks.length, 3);
    assert.deepEqual(new Set(looks).size, 1, looks.join(" | "));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the program's update shows the download's percentage in its line, then reads the state again", async () => {
    const extra = {
      app_update_install: { hold: true, resolve: null },
      app_update_check: { resolve: { ...APP_LATEST, latest: null } },
    };
    const { page, errors } = await openUpdates({ appUpd: APP_LATEST, extra });
    const line = page.locator("#app-line");
    await page.locator("#app-update").click();
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("app_update_install") === 1);
    await line.getByText(TEXTS.en.m_appDownloading, { exact: true }).waitFor();
    await page.evaluate(() => window.__TOVIK_TEST__.emit("app-update-progress", { done: 1_535, total: 2_048 }));
    await line.getByText(translate("en", "m_appDownloadingPct", { pct: 74 })).waitFor();
    await page.evaluate(() => window.__TOVIK_TEST__.emit("app-update-progress", { done: 4_096, total: 2_048 }));
    await line.getByText(translate("en", "m_appDownloadingPct", { pct: 100 })).waitFor();
    assert.equal(await page.locator("#app-update").count(), 0);

    await page.evaluate(() => window.__TOVIK_TEST__.release("app_update_install"));
    await line.getByText(translate("en", "m_upToDate", { version: "1.2.0" })).waitFor();
    assert.equal(await page.evaluate(() => window.__TOVIK_TEST__.listening("app-update-progress")), 0);
    assert.ok((await calls(page)).some((c) => c.cmd === "app_update_check"));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("an update that is not installable opens the download page", async () => {
    const { page, errors } = await openUpdates({ appUpd: { ...APP_LATEST, installable: false } });
    const go = page.locator("#app-update");
    assert.equal(await go.textContent(), TEXTS.en.m_appDownload);
    await go.click();
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "open_link"));
    const sent = await calls(page);
    assert.deepEqual(sent.find((c) => c.cmd === "open_link").args, { which: "downloadsEn" });
    assert.equal(sent.filter((c) => c.cmd === "app_update_install").length, 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a running runtime update is said once, in its line, with the figure of its progress", async () => {
    const pluginState = { current: "1.44.2", latest: "1.45.0", needsUpdate: true };
    const extra = { update_runtime: { hold: true, resolve: { runtime: { ok: true, key: "", details: "" }, version: "1.45.0", claude: null } } };
    const { page, errors } = await openUpdates({ devices: [], pluginState, extra });
    await page.locator("#runtime-update").click();
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("update_runtime") === 1);
    const job = (await calls(page)).find((c) => c.cmd === "update_runtime").args.job;
    for (const line of ["Downloading tovik-1.45.0-darwin-arm64.zip", "tovik-1.45.0.zip 42.5%"]) {
      await page.evaluate(([id, text]) => window.__TOVIK_TEST__.emit("job-progress", { job: id, line: text }), [job, line]);
    }
    const line = page.locator("#runtime-line");
    assert.equal(await line.locator(".busy-step").textContent(), "42%");
    const said = await page.locator(".shell").evaluate((el, text) => el.textContent.split(text).length - 1, TEXTS.en.m_runtimeUpdating);
    assert.equal(said, 1);
    assert.equal(await page.locator("#runtime-update").count(), 0);
    assert.equal(await page.locator(".rail .working-label").count(), 0);
    await saveScreen(page, "manager-updates-running");

    // Away from the section the rail tells of it.
    await page.locator(".mnav [data-section=now]").click();
    assert.equal(await page.locator(".rail .working-label").textContent(), TEXTS.en.m_runtimeUpdating);
    assert.equal(await page.locator(".rail .working-step").textContent(), "42%");
    await page.evaluate(() => window.__TOVIK_TEST__.release("update_runtime"));
    await page.locator(".rail .working-label").waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("no devices shows the empty line; an equal plugin version offers no update", async () => {
    const { page, errors } = await openUpdates({ devices: [] });
    await page.locator("#fw-none").waitFor();
    assert.equal(await page.locator("#fw-none").textContent(), TEXTS.en.m_noneYet);
    assert.equal(await page.locator("#runtime-line").textContent(), translate("en", "m_upToDate", { version: "1.44.2" }));
    assert.equal(await page.locator("#runtime-update").count(), 0);
    assert.equal(await page.locator(".mnav [data-section=updates] .mnav-dot").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("start-time runtime update", () => {
  test("a plugin program at 1.43.9 is updated by itself", async () => {
    const pluginState = { current: "1.43.9", latest: "1.45.0", needsUpdate: true };
    const extra = {
      update_runtime: { resolve: { runtime: { ok: true, key: "", details: "" }, version: "1.45.0", claude: null } },
    };
    const { page, errors } = await harness.newPage({ ...MANAGER, answers: answers({ pluginState, extra }) });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "update_runtime"));
    const sent = await calls(page);
    const update = sent.find((c) => c.cmd === "update_runtime");
    assert.match(update.args.job, /^runtime-[0-9a-z]+-[0-9a-z]+$/);
    // The update information came first; the runtime update followed without a click.
    assert.ok(sent.indexOf(update) > sent.findIndex((c) => c.cmd === "plugin" && c.args.cmd.cmd === "updateCheck"));
    // Away from the updates section the result is a toast.
    await page.locator(".toast-ok", { hasText: translate("en", "m_runtimeUpdated", { version: "1.45.0" }) }).waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("at 1.44.0 nothing starts by itself", async () => {
    const pluginState = { current: "1.44.0", latest: "1.44.0", needsUpdate: false };
    const { page } = await harness.newPage({ ...MANAGER, answers: answers({ pluginState }) });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "plugin" && c.args.cmd.cmd === "updateCheck"));
    await page.locator(".mnav [data-section=updates]").click();
    await page.locator("#runtime-line").waitFor();
    assert.equal((await calls(page)).filter((c) => c.cmd === "update_runtime").length, 0);
    await page.close();
  });
});
