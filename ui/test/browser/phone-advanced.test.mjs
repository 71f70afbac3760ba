// The phone section's advanced block in headless Chromium over the stand-in bridge: the request
// wait's choices, which security change asks the phone, presses a segmented row ignores, the
// rearm command it sends, and the reply terminal opening while terminal control is being asked.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { startHarness } from "./harness.mjs";
import { MANAGER, fillText, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;
const ok = (json, message = "") => ({ resolve: { ok: true, message, json } });
const SETTINGS = { approvals: true, approvalTimeoutS: 45, replies: true, repliesPermissive: true, history: true, taskMaxMin: 30, security: "balanced", sessionsWhere: "terminal", tasks: false, taskFolders: [] };
const waiting = { confirm: { id: "cf_browser_0001", state: "waiting", code: "314159", expiresAt: 4_102_444_800_000, left: 3, phones: 1, what: { kind: "settings", on: [] } } };

function phoneAnswers({ plus = {}, settings = {}, extra = {} } = {}) {
  return managerAnswers({
    "plugin.status": ok({ sessions: [], phone: { on: true, connected: true } }),
    "plugin.phoneStatus": ok({ on: true, linked: true, name: "Mesa" }),
    "plugin.plusStatus": ok({ active: true, device: "Mesa", email: "ana@example.com", ...plus, settings: { ...SETTINGS, ...settings } }),
    "plugin.phoneList": ok([]),
    "plugin.phonePending": ok([]),
    "plugin.termStatus": ok({ helper: { state: "ready" }, shims: [], ides: [] }),
    app_typing: { resolve: { supported: false, on: null } },
    ...extra,
  });
}

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const pluginCalls = async (page, tag) => (await calls(page)).filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === tag).map((c) => c.args.cmd);

async function openAdvanced(answers) {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers });
  await page.goto(`${harness.origin}/index.html?lang=en`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  await page.click(".mnav [data-section=phone]");
  await page.locator("#advanced-toggle").waitFor();
  await page.click("#advanced-toggle");
  await page.locator("#advanced-body").waitFor();
  return { page, errors };
}

const segIds = (page, prefix) =>
  page.locator(`#advanced .segmented > .seg[id^="${prefix}"]`).evaluateAll((buttons) => buttons.map((b) => [b.id, b.getAttribute("aria-pressed")]));

describe("advanced phone controls", () => {
  test("a request wait of 45 s is listed in its place among the choices, pressed", async () => {
    const { page, errors } = await openAdvanced(phoneAnswers());
    const ids = await segIds(page, "timeout-");
    assert.deepEqual(ids.map(([id]) => id), ["timeout-15", "timeout-30", "timeout-45", "timeout-60", "timeout-120", "timeout-600", "timeout-1800", "timeout-3600"]);
    assert.deepEqual(ids.filter(([, pressed]) => pressed === "true").map(([id]) => id), ["timeout-45"]);
    assert.equal(await page.locator("#timeout-1800").textContent(), fillText(en.m_minutes, { n: 30 }));
    assert.equal(await page.locator("#timeout-3600").textContent(), fillText(en.m_hours, { n: 1 }));
    assert.equal(await page.locator("#timeout-45").textContent(), fillText(en.m_seconds, { n: 45 }));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a higher security level applies at once; a lower one asks the phone", async () => {
    const cases = [
      ["sec-strict", "strict", en.m_saving, false],
      ["sec-practical", "practical", en.m_asking, true],
    ];
    for (const [button, level, label, asks] of cases) {
      const answers = phoneAnswers({ extra: { "plugin.plusSecurity": { hold: true, ...ok(asks ? waiting : { ok: true }) } } });
      const { page, errors } = await openAdvanced(answers);
      await page.click(`#${button}`);
      await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.plusSecurity") === 1);
      assert.equal(await page.locator(".rail .working .working-label").textContent(), label, button);
      // The pressed button is the one being saved; the others wait.
      assert.equal(await page.locator(`#${button}`).getAttribute("aria-pressed"), "true");
      assert.equal(await page.locator("#sec-balanced").isDisabled(), true);
      await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.plusSecurity"));
      await page.locator(".rail .working-label").waitFor({ state: "detached" });
      assert.deepEqual(await pluginCalls(page, "plusSecurity"), [{ cmd: "plusSecurity", level }]);
      assert.equal(await page.locator(".ask-card").count(), asks ? 1 : 0, button);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("a segmented row ignores its current value and presses while its change runs", async () => {
    const answers = phoneAnswers({ extra: { "plugin.tasksMax": { hold: true, ...ok(waiting) } } });
    const { page, errors } = await openAdvanced(answers);
    await page.click("#taskmax-30");
    await page.click("#sec-balanced");
    await page.click("#where-terminal");
    await page.click("#taskmax-60");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.tasksMax") === 1);
    assert.equal(await page.locator("#taskmax-60 .spinner").count(), 1);
    // The row's help reads saving; its other buttons are disabled, and a forced press sends nothing.
    assert.equal(await page.locator('#advanced .seg-row[data-row="taskmax"] > .help').textContent(), en.m_saving);
    await page.locator("#taskmax-120").dispatchEvent("click");
    await page.locator("#taskmax-60").dispatchEvent("click");
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.tasksMax"));
    await page.locator(".rail .working-label").waitFor({ state: "detached" });
    assert.deepEqual(await pluginCalls(page, "tasksMax"), [{ cmd: "tasksMax", minutes: 60 }]);
    assert.deepEqual(await pluginCalls(page, "plusSecurity"), []);
    assert.deepEqual(await pluginCalls(page, "plusSessionsWhere"), []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("signed settings to confirm again send the rearm command the status names", async () => {
    const plus = { rearm: true, rearmReason: "v1", rearmCommand: "tovik plus set approvals=on timeout=300" };
    const { page, errors } = await openAdvanced(phoneAnswers({ plus, extra: { "plugin.plusRearm": ok(waiting) } }));
    assert.equal(await page.locator("#advanced .rearm-note p").textContent(), en.m_rearmV1);
    await page.click("#rearm-now");
    await page.locator(".ask-card").waitFor();
    assert.deepEqual(await pluginCalls(page, "plusRearm"), [{ cmd: "plusRearm", approvals: true, timeout: 300 }]);
    await page.close();

    // A name outside the known switches: the note stays, without the button.
    const odd = { ...plus, rearmCommand: "tovik plus set approvals=on sudo=on" };
    const second = await openAdvanced(phoneAnswers({ plus: odd }));
    assert.equal(await second.page.locator("#advanced .rearm-note p").textContent(), en.m_rearmV1);
    assert.equal(await second.page.locator("#rearm-now").count(), 0);
    assert.deepEqual([...errors, ...second.errors], []);
    await second.page.close();
  });

  test("the reply terminal opens while terminal control is being asked on the phone", async () => {
    const codex = { ai: "codex", label: "Codex", installed: true, on: false, state: "ready", reason: null, note: null };
    const answers = phoneAnswers({
      settings: { terminalControl: false },
      extra: {
        "plugin.termStatus": ok({ helper: { state: "ready" }, shims: [codex], ides: [] }),
        "plugin.termUse": ok({ shims: [{ ...codex, on: true }] }),
        "plugin.plusSet": { hold: true, ...ok(waiting) },
        open_channel_terminal: { resolve: { ok: true, terminal: "iTerm2", reason: null, found: null, details: "" } },
      },
    });
    const { page, errors } = await openAdvanced(answers);
    // Switching a tool on asks for terminal control by itself.
    await page.click("#term-codex");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.plusSet") === 1);
    assert.deepEqual(await pluginCalls(page, "plusSet"), [{ cmd: "plusSet", switches: [{ key: "terminal", on: true }] }]);
    await page.click("#open-terminal");
    await page.locator("#toasts .toast-ok", { hasText: fillText(en.m_terminalOpened, { terminal: "iTerm2" }) }).waitFor();
    const opened = (await calls(page)).filter((c) => c.cmd === "open_channel_terminal");
    assert.equal(opened.length, 1);
    assert.match(opened[0].args.job, /^replyTerminal-/);
    assert.equal(await page.evaluate(() => window.__TOVIK_TEST__.holding("plugin.plusSet")), 1, "the ask is still out");
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.plusSet"));
    await page.locator(".ask-card").waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });
});
