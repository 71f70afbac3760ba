// The permissions section in headless Chromium over the stand-in bridge: the rows and their
// states over the system's answer, the owning sections' operations behind the switches, and the
// settings buttons that only the platforms with those panes get.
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
const PHONE_ID = "AbCdEfGhIjKlMnOpQrStUv";
const MODEL = {
  v: 1,
  panic: false,
  groups: [
    {
      id: "computer",
      items: [
        { id: "account", kind: "account", state: "allowed", subject: "ana@example.org" },
        { id: "phone", kind: "phone", state: "allowed" },
        { id: "approvals", kind: "approvals", state: "denied", widening: true },
        { id: "tasks", kind: "tasks", state: "denied", widening: true },
        { id: `device:${PHONE_ID}`, kind: "phoneDevice", state: "allowed", subject: "Ana's Pixel", detail: { passkey: false } },
        { id: "future", kind: "futureThing", state: "info", label: { pt: "Coisa nova" } },
      ],
    },
    { id: "apps", items: [{ id: "app:weather:alerts", kind: "appAlerts", state: "allowed", app: "weather", subject: "Weather" }] },
    { id: "tools", items: [{ id: "tool:codex", kind: "tool", state: "denied", tool: "codex", subject: "Codex" }] },
    {
      id: "system",
      items: [
        { id: "location", kind: "location", state: "system" },
        { id: "automation", kind: "automation", state: "system" },
        { id: "notifications", kind: "notifications", state: "system" },
      ],
    },
  ],
};
const MAC = { platform: "mac", location: "denied", automation: [{ app: "terminal", state: "denied" }, { app: "iterm", state: "allowed" }] };

const answers = (os = MAC, extra = {}) =>
  managerAnswers({
    "plugin.permissions": { resolve: { ok: true, message: "", json: MODEL } },
    os_permissions: { resolve: os },
    app_typing: { resolve: { supported: true, on: false } },
    ...extra,
  });

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const row = (page, key) => page.locator(`#main .perm-row[data-key="${key}"]`);

async function openPermissions(os = MAC, extra = {}, lang = "en") {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers: answers(os, extra) });
  await page.goto(`${harness.origin}/index.html?lang=${lang}`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  await page.click(".mnav [data-section=permissions]");
  await page.locator("#main .perm-row").first().waitFor();
  return { page, errors };
}

describe("permissions section", () => {
  test("rows show their state over the system's answer", async () => {
    const { page, errors } = await openPermissions();
    const states = await page.locator("#main .perm-row").evaluateAll((rows) => rows.map((r) => [r.dataset.key, r.dataset.state]));
    assert.deepEqual(states, [
      ["perm-account", "allowed"],
      ["perm-phone", "allowed"],
      ["perm-approvals", "denied"],
      ["perm-tasks", "denied"],
      [`perm-device-${PHONE_ID}`, "allowed"],
      ["perm-future", "info"],
      ["perm-app-weather-alerts", "allowed"],
      ["perm-tool-codex", "denied"],
      ["perm-location", "needs_system"],
      ["perm-automation", "needs_system"],
      ["perm-notifications", "system"],
    ]);
    // Location denied by the system: the chip says so and the row opens its pane.
    assert.equal(await row(page, "perm-location").locator(".chip").textContent(), en.m_perm_needsSystem);
    assert.equal(await row(page, "perm-location").locator('[data-action="pane:location"]').textContent(), en.m_permOpenSettings);
    assert.equal(await row(page, "perm-automation").locator(".perm-name").textContent(), en.m_perm_automation);
    // An unknown kind with a Portuguese label only shows that label in the English page.
    assert.equal(await row(page, "perm-future").locator(".perm-name").textContent(), "Coisa nova");
    assert.equal(await row(page, "perm-future").locator(".chip").textContent(), en.m_perm_info);
    // Counts for all groups but the system group.
    const counts = await page.locator("#main .perm-group").evaluateAll((groups) => groups.map((g) => [g.dataset.group, g.querySelector(".perm-count")?.textContent ?? null]));
    assert.deepEqual(counts, [
      ["computer", fillText(en.m_permsCount, { n: 3, total: 5 })],
      ["apps", fillText(en.m_permsCount, { n: 1, total: 1 })],
      ["tools", fillText(en.m_permsCount, { n: 0, total: 1 })],
      ["system", null],
    ]);
    // Notes: the widening hint on a denied widening row; tasks without a folder say so and stay off.
    assert.ok((await row(page, "perm-approvals").textContent()).includes(en.m_permWidening));
    assert.equal(await page.locator("#perm-tasks").isDisabled(), true);
    assert.equal(await row(page, `perm-device-${PHONE_ID}`).locator(".perm-notes").textContent(), en.m_permPhoneViewOnly);
    assert.equal(await page.locator("#perm-automation-typing").isChecked(), false);
    assert.equal(await page.locator("#perms-cli code").textContent(), "tovik permissions");
    await saveScreen(page, "permissions");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("on Linux the system rows say what holds there, in both languages, with no settings buttons", async () => {
    // What the Linux build answers: its platform, and nothing it could ask.
    const linux = { platform: "linux", location: "unknown", automation: [{ app: "terminal", state: "unknown" }, { app: "iterm", state: "unknown" }] };
    for (const lang of ["en", "pt"]) {
      const words = TEXTS[lang];
      const { page, errors } = await openPermissions(linux, {}, lang);
      const system = page.locator('#main .perm-group[data-group="system"]');
      assert.equal(await system.locator(".perm-help").textContent(), words.m_permsSystemHelpLinux);
      const shown = await system.locator(".perm-row").evaluateAll((rows) =>
        rows.map((r) => [r.dataset.key, r.dataset.state, r.querySelector(".perm-name").textContent, r.querySelector(".help").textContent, r.querySelector(".chip").textContent]),
      );
      assert.deepEqual(shown, [
        ["perm-location", "absent", words.m_perm_location, words.m_permWhat_locationLinux, words.m_perm_notOnLinux],
        ["perm-automation", "absent", words.m_perm_automationLinux, words.m_permWhat_automationLinux, words.m_perm_notOnLinux],
        ["perm-notifications", "open", words.m_perm_notifications, words.m_permWhat_notificationsLinux, words.m_perm_open],
      ]);
      const text = await system.textContent();
      for (const mac of ["macOS lets", "System Settings", "Ajustes do Sistema", "iTerm2"]) assert.ok(!text.includes(mac), `${lang}: ${mac}`);
      assert.equal(await page.locator('#main [data-action^="pane:"]').count(), 0);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("row controls run the owning sections' operations", async () => {
    const ok = { resolve: { ok: true, message: "", json: null } };
    const { page, errors } = await openPermissions(MAC, { "plugin.setup": ok, "plugin.appsAlerts": ok, "plugin.setupList": ok });
    const rows = [
      ["#perm-tool-codex", "plugin", (c) => c.args.cmd?.cmd === "setup", { cmd: "setup", id: "codex", remove: false }],
      ["#perm-app-weather-alerts", "plugin", (c) => c.args.cmd?.cmd === "appsAlerts", { cmd: "appsAlerts", id: "weather", on: false }],
      ["#perm-automation-typing", "app_typing", (c) => c.args.on !== null, { on: true }],
    ];
    for (const [selector, cmd, mine, want] of rows) {
      await page.click(selector);
      // A frame at a time until the call is made.
      let sent;
      while ((sent = (await calls(page)).filter((c) => c.cmd === cmd && mine(c))).length === 0) {
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(done)));
      }
      assert.deepEqual(cmd === "plugin" ? sent.at(-1).args.cmd : sent.at(-1).args, want, selector);
    }
    // The phone row's revoke opens the phone section's dialog for that phone.
    await row(page, `perm-device-${PHONE_ID}`).locator(`[data-action="revoke:${PHONE_ID}"]`).click();
    await page.locator(".confirm #confirm-title").waitFor();
    assert.equal(await page.locator("#confirm-title").textContent(), fillText(en.m_revokeTitle, { name: "Ana's Pixel" }));
    await page.click("#confirm-no");
    // Turning the phone off asks first, in the phone section's dialog.
    await page.click("#perm-phone");
    await page.locator(".confirm #confirm-title").waitFor();
    assert.equal(await page.locator("#confirm-title").textContent(), en.m_phoneOffTitle);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a failed first load shows the load error; its retry reads the list", async () => {
    const refused = { resolve: { ok: false, message: "Error: usage: tovik <command>", json: null } };
    const extra = { "plugin.permissions": [refused, { resolve: { ok: true, message: "", json: MODEL } }] };
    const { page, errors } = await harness.newPage({ ...MANAGER, answers: answers(MAC, extra) });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.locator(".mnav [aria-current=page]").waitFor();
    await page.click(".mnav [data-section=permissions]");
    await page.locator("#main .problem").waitFor();
    assert.equal(await page.locator("#main .problem > p").textContent(), `${en.ctx_loadPerms} ${en.why_needsUpdate}`);
    await page.click("#main .problem .btn-secondary");
    await page.locator("#main .perm-row").first().waitFor();
    assert.equal(await page.locator("#main .problem").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("while the plugin program it waits for updates, the section says so once and the rail keeps quiet", async () => {
    const refused = { resolve: { ok: false, message: "Error: usage: tovik <command>", json: null } };
    const extra = {
      "plugin.permissions": refused,
      "plugin.updateCheck": { resolve: { ok: true, message: "", json: { plugin: { current: "1.43.9", latest: "1.45.0", needsUpdate: true }, devices: [] } } },
      update_runtime: { hold: true, resolve: { runtime: { ok: true, key: "", details: "" }, version: "1.45.0", claude: null } },
    };
    const { page, errors } = await harness.newPage({ ...MANAGER, answers: answers(MAC, extra) });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("update_runtime") === 1);
    await page.click(".mnav [data-section=permissions]");
    await page.locator("#runtime-waiting").waitFor();
    assert.equal(await page.locator("#runtime-waiting").textContent(), en.m_runtimeAutoUpdating);
    assert.equal(await page.locator(".rail .working-label").count(), 0);
    const marks = await page.locator(".shell .spinner").evaluateAll((all) => all.filter((mark) => mark.checkVisibility()).length);
    assert.equal(marks, 1);
    // Elsewhere the rail tells of it.
    await page.click(".mnav [data-section=now]");
    assert.equal(await page.locator(".rail .working-label").textContent(), en.m_runtimeUpdating);
    await page.evaluate(() => window.__TOVIK_TEST__.release("update_runtime"));
    assert.deepEqual(errors, []);
    await page.close();
  });
});
