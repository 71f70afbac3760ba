// The app section in headless Chromium over the stand-in bridge: launch at login, the relay
// server's code form, the restart card (busy, waiting, cancelled) and uninstalling.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { saveScreen, startHarness } from "./harness.mjs";
import { fillText, MANAGER, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;
const plugin = (json, ok = true, message = "") => ({ resolve: { ok, message, json } });
const START = managerAnswers({
  "plugin.serverStatus": plugin({ server: "default" }),
  "plugin.phoneStatus": plugin({ on: true, linked: true, name: "Studio Mac" }),
  "plugin.plusStatus": plugin({ device: "Studio Mac", email: "ana@example.org", settings: {} }),
  "plugin.phoneList": plugin([]),
});

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const pluginCalls = async (page, tag) => (await calls(page)).filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === tag);

async function openApp(extra = {}) {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers: { ...START, ...extra } });
  await page.goto(`${harness.origin}/index.html?lang=en`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  await page.click(".mnav [data-section=app]");
  await page.locator("#restart-card").waitFor();
  return { page, errors };
}

describe("app section", () => {
  test("launch at login succeeds only when the system answers the asked value", async () => {
    const rows = [
      [true, { ok: true, text: en.m_autostartOn }],
      [false, { ok: false, details: "The system kept the previous setting." }],
    ];
    for (const [answer, want] of rows) {
      const { page, errors } = await openApp({ autostart: [{ resolve: false }, { resolve: answer }] });
      assert.equal(await page.locator("#app-version").textContent(), fillText(en.m_version, { version: "1.21.2" }));
      await page.click("#autostart");
      // The page asks after the click's own turn, not within it.
      await page.waitForFunction(() => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === "autostart").length >= 2);
      const sent = (await calls(page)).filter((c) => c.cmd === "autostart");
      assert.deepEqual(sent.at(-1).args, { on: true });
      if (want.ok) {
        await page.locator("#toasts .toast-ok").waitFor();
        assert.equal(await page.locator("#toasts .toast-ok .toast-text").textContent(), want.text);
        assert.equal(await page.locator("#autostart").isChecked(), true);
      } else {
        await page.locator("#toasts .toast-err").waitFor();
        assert.match(await page.locator("#toasts .toast-err .problem > p").textContent(), new RegExp(`^${en.ctx_autostart}`));
        assert.equal(await page.locator("#toasts .toast-err pre").textContent(), want.details);
        assert.equal(await page.locator("#autostart").isChecked(), false);
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("a pending server change shows the code form; a wrong code keeps it with the wrong-code line", async () => {
    const pending = { state: "pending", origin: "https://relay.mine.org", fingerprint: "SHA256:ab12" };
    const { page, errors } = await openApp({
      "plugin.serverSet": plugin(pending),
      "plugin.serverConfirm": [plugin({ state: "error", error: "bad_code" }, false, "wrong code"), plugin({ state: "done" })],
      "plugin.serverStatus": [plugin({ server: "default" }), plugin({ server: "custom", host: "relay.mine.org", fingerprint: "SHA256:ab12" })],
    });
    await page.locator("#server-status").waitFor();
    assert.equal(await page.locator("#server-status").textContent(), en.m_serverDefault);
    assert.equal(await page.locator("#server-reset").count(), 0);
    await page.fill("#server-url", "relay.mine.org");
    assert.equal(await page.locator("#server-use").isDisabled(), true);
    await page.fill("#server-url", " https://relay.mine.org ");
    assert.equal(await page.locator("#server-use").isEnabled(), true);
    await page.click("#server-use");
    await page.locator("#server-code").waitFor();
    assert.deepEqual((await pluginCalls(page, "serverSet")).at(-1).args.cmd, { cmd: "serverSet", url: "https://relay.mine.org" });
    assert.equal(await page.locator("#server-code-lead").textContent(), fillText(en.m_serverCode, { origin: pending.origin, fp: pending.fingerprint }));
    await page.type("#server-code", "12a3");
    assert.equal(await page.inputValue("#server-code"), "123");
    assert.equal(await page.locator("#server-confirm").isDisabled(), true);
    await page.type("#server-code", "4");
    await page.click("#server-confirm");
    await page.locator("#server-code-wrong").waitFor();
    assert.deepEqual((await pluginCalls(page, "serverConfirm")).at(-1).args.cmd, { cmd: "serverConfirm", code: "1234" });
    assert.equal(await page.locator("#server-code-wrong").textContent(), en.m_codeWrong);
    assert.equal(await page.inputValue("#server-code"), "");
    assert.equal(await page.locator("#toasts .toast-err").count(), 0);
    await page.locator("#server-card").scrollIntoViewIfNeeded();
    await saveScreen(page, "app-section-server-code");

    await page.type("#server-code", "5678");
    assert.equal(await page.locator("#server-code-wrong").count(), 0);
    await page.click("#server-confirm");
    await page.locator("#toasts .toast-ok").waitFor();
    assert.equal(await page.locator("#toasts .toast-ok .toast-text").textContent(), en.m_serverDone);
    await page.locator("#server-reset").waitFor();
    assert.equal(await page.locator("#server-status").textContent(), fillText(en.m_serverCustom, { host: "relay.mine.org", fp: "SHA256:ab12" }));
    assert.equal(await page.locator("#server-code").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a restart running is said by its own button here and by the rail elsewhere, never twice", async () => {
    const { page, errors } = await openApp({ "plugin.bridgeRefresh": { hold: true, resolve: plugin({ status: "done" }) } });
    await page.click("#restart-button");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.bridgeRefresh") === 1);
    await page.locator('#restart-button[aria-busy="true"]').waitFor();
    assert.equal(await page.locator("#restart-button").textContent(), en.m_restarting);
    assert.equal(await page.locator(".rail .working-label").count(), 0);

    await page.click(".mnav [data-section=now]");
    await page.locator(".rail .working-label").waitFor();
    assert.equal(await page.locator(".rail .working-label").textContent(), en.m_restarting);
    await page.click(".mnav [data-section=app]");
    await page.locator('#restart-button[aria-busy="true"]').waitFor();
    assert.equal(await page.locator(".rail .working-label").count(), 0);

    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.bridgeRefresh"));
    await page.locator('#restart-button[aria-busy="true"]').waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a busy answer shows why; a cancelled wait ends cancelled even when the answer comes as failed", async () => {
    const { page, errors } = await openApp({
      "plugin.bridgeRefresh": [
        plugin({ status: "busy", reason: "task" }),
        { hold: true, resolve: { ok: false, message: "(stopped)", json: null } },
      ],
      cancel_job: { resolve: true },
    });
    await page.click("#restart-button");
    await page.locator("#restart-busy").waitFor();
    assert.deepEqual((await pluginCalls(page, "bridgeRefresh"))[0].args.cmd, { cmd: "bridgeRefresh", force: true, wait: false });
    assert.equal(await page.locator("#restart-busy").textContent(), fillText(en.m_restartBusy, { why: en.m_busyWhy_task }));
    assert.equal(await page.locator("#restart-card").getAttribute("data-state"), "busy");
    await page.locator("#restart-card").scrollIntoViewIfNeeded();
    await saveScreen(page, "app-section-restart-busy");

    await page.click("#restart-anyway");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.bridgeRefresh") === 1);
    const wait = (await pluginCalls(page, "bridgeRefresh"))[1];
    assert.deepEqual(wait.args.cmd, { cmd: "bridgeRefresh", force: true, wait: true });
    await page.locator("#restart-waiting").waitFor();
    assert.equal(await page.locator("#restart-waiting").textContent(), fillText(en.m_restartWaiting, { why: en.m_busyWhy_task }));
    assert.equal(await page.locator("#restart-card").getAttribute("data-state"), "waiting");
    // The waiting line says it here; the rail does not say it again.
    assert.equal(await page.locator(".rail .working-label").count(), 0);

    await page.click("#restart-cancel");
    await page.locator("#restart-cancel:disabled").waitFor();
    assert.equal(await page.locator("#restart-card").getAttribute("data-state"), "cancelling");
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "cancel_job"));
    const cancels = (await calls(page)).filter((c) => c.cmd === "cancel_job");
    assert.deepEqual(cancels.map((c) => c.args), [{ job: wait.args.job }]);

    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.bridgeRefresh"));
    await page.locator("#restart-cancelled").waitFor();
    assert.equal(await page.locator("#restart-cancelled").textContent(), en.m_restartCancelled);
    assert.equal(await page.locator("#restart-card").getAttribute("data-state"), "cancelled");
    assert.equal(await page.locator("#restart-failed").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("uninstalling stops the manager's listeners before uninstall_tovik goes out", async () => {
    const { page, errors } = await openApp({ uninstall_tovik: { hold: true, resolve: { ok: true, message: "Removed." } } });
    assert.equal(await page.locator("#app-account-line").textContent(), fillText(en.m_signedInAs, { email: "ana@example.org" }));
    await page.click("#app-uninstall");
    await page.locator(".confirm #confirm-title").waitFor();
    assert.equal(await page.locator("#confirm-title").textContent(), en.m_uninstallTitle);
    assert.equal(await page.locator("#uninstall-purge").isChecked(), false);
    await page.check("#uninstall-purge");
    await page.click("#confirm-yes");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("uninstall_tovik") === 1);
    const all = await calls(page);
    const at = all.findIndex((c) => c.cmd === "uninstall_tovik");
    assert.deepEqual(Object.keys(all[at].args).sort(), ["job", "purge"]);
    assert.equal(all[at].args.purge, true);
    assert.match(all[at].args.job, /^uninstall-[A-Za-z0-9_-]+$/);
    const listened = all.filter((c) => c.cmd === "plugin:event|listen" && ["status", "job-progress", "deep-link", "reply-typed"].includes(c.args.event));
    assert.ok(listened.length >= 4);
    for (const listen of listened) {
      const left = all.findIndex((c) => c.cmd === "plugin:event|unlisten" && c.args.eventId === listen.args.handler);
      assert.ok(left >= 0 && left < at, `${listen.args.event} left before uninstall_tovik`);
    }
    await page.evaluate(() => window.__TOVIK_TEST__.release("uninstall_tovik"));
    await page.locator("#app-uninstalled").waitFor();
    assert.equal(await page.locator("#app-uninstalled").textContent(), en.m_uninstalled);
    assert.equal(await page.locator(".confirm").count(), 0);
    assert.equal(await page.locator("#app-quit").textContent(), en.m_quit);
    await saveScreen(page, "app-section-uninstalled");

    await page.click("#app-run-setup");
    await page.locator(".shell:not(.shell-manager)").waitFor();
    assert.equal(await page.locator("h1").first().textContent(), en.welcomeTitle);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
