// The manager's frame in headless Chromium: the start sequence's commands in order, the page
// when the plugin program cannot start, the face following the status events and the page, and
// the rail's working line, which shows a person's words and never a program's raw output.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { saveScreen, startHarness } from "./harness.mjs";
import { MANAGER, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const START = managerAnswers({ autostart: { resolve: true } });

const face = (page) => page.locator(".rail .device").evaluate((el) => [el.className.match(/mood-(\w+)/)?.[1], el.querySelector(".device-word").textContent]);

const sent = async (page) => (await page.evaluate(() => window.__TOVIK_TEST__.calls)).map((c) => c.cmd).filter((c) => !c.startsWith("plugin:"));

describe("manager start", () => {
  test("the start sequence's commands go out in order, then the section shows", async () => {
    const { page, errors } = await harness.newPage({ ...MANAGER, answers: START });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.locator(".shell-manager .mnav [aria-current=page]").waitFor();
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "plugin" && c.args.cmd.cmd === "status"));
    const order = await sent(page);
    const firstSeven = order.filter((c) => ["setup_state", "shell", "autostart", "app_update_state", "check_claude", "prepare_pairing", "deep_link_take"].includes(c));
    assert.deepEqual(firstSeven, ["setup_state", "shell", "autostart", "app_update_state", "check_claude", "prepare_pairing", "deep_link_take"]);
    assert.ok(order.indexOf("plugin") > order.indexOf("deep_link_take"));
    // shell goes out once, through the start sequence alone.
    assert.equal(order.filter((c) => c === "shell").length, 1);
    const listened = (await page.evaluate(() => window.__TOVIK_TEST__.calls)).filter((c) => c.cmd === "plugin:event|listen").map((c) => c.args.event);
    for (const event of ["app-update", "job-progress", "status", "reply-typed", "deep-link"]) assert.ok(listened.includes(event), event);
    assert.equal(await page.locator(".mnav [aria-current=page]").textContent(), TEXTS.en.m_now);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a failed prepare_pairing leaves the not-ready page with its two ways out", async () => {
    const answers = { ...START, prepare_pairing: [{ reject: "no node" }, { resolve: { Ok: null } }] };
    const { page, errors } = await harness.newPage({ ...MANAGER, answers });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.locator("#main .lead").waitFor();
    assert.equal(await page.locator("#main .lead").textContent(), TEXTS.en.m_notReady);
    assert.equal(await page.locator("#run-setup").textContent(), TEXTS.en.m_runSetup);
    assert.deepEqual(await face(page), ["needs", TEXTS.en.scr_oops]);
    // The cause, the words of the failure behind a fold, and a way to copy them.
    assert.equal(await page.locator("#main .problem > p").textContent(), TEXTS.en.noPluginLead);
    assert.equal(await page.locator("#main .problem pre").textContent(), "no node");
    assert.equal(await page.locator('#main .problem [data-action="copy-details"]').count(), 1);
    await saveScreen(page, "manager-not-ready");
    await page.click("#retry");
    await page.locator(".mnav [aria-current=page]").waitFor();
    await page.locator("#main .lead").waitFor({ state: "detached" });
    assert.equal((await sent(page)).filter((c) => c === "prepare_pairing").length, 2);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a readiness check that names its cause says it on the not-ready page, with the check's words", async () => {
    const answers = { ...START, prepare_pairing: { resolve: { Err: { key: "noNode", reason: "node v18.19.0 is older than 20" } } } };
    const { page, errors } = await harness.newPage({ ...MANAGER, answers });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.locator("#main .problem").waitFor();
    assert.equal(await page.locator("#main .problem > p").textContent(), TEXTS.en.nodeLead);
    assert.equal(await page.locator("#main .problem pre").textContent(), "node v18.19.0 is older than 20");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a status event with a running session turns the face to working", async () => {
    const { page } = await harness.newPage({ ...MANAGER, answers: START });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.waitForFunction(() => window.__TOVIK_TEST__.listening("status") > 0);
    assert.equal(await page.locator(".device.device-small.mood-done").count(), 1);
    await page.evaluate(() => window.__TOVIK_TEST__.emit("status", { sessions: [{ st: "running" }] }));
    await page.locator(".device.mood-working").waitFor();
    assert.deepEqual(await face(page), ["working", TEXTS.en.scr_working]);
    await page.close();
  });

  test("the face follows the page: all good beside no problem, uh-oh beside a section's error", async () => {
    const answers = { ...START, "plugin.updateCheck": { resolve: { ok: false, message: "Error: something broke", json: null } } };
    const { page, errors } = await harness.newPage({ ...MANAGER, answers });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "plugin" && c.args.cmd.cmd === "updateCheck"));
    await page.locator(".mnav [aria-current=page]").waitFor();
    // The load failed already, but the now section does not show it.
    assert.deepEqual(await face(page), ["done", TEXTS.en.scr_paired]);
    await page.locator(".mnav [data-section=updates]").click();
    await page.locator("#main .problem").waitFor();
    assert.deepEqual(await face(page), ["needs", TEXTS.en.scr_oops]);
    await page.locator(".mnav [data-section=now]").click();
    await page.locator("#main .problem").waitFor({ state: "detached" });
    assert.deepEqual(await face(page), ["done", TEXTS.en.scr_paired]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a desktop update that could not be installed turns the face to uh-oh, on any section", async () => {
    const latest = { current: "1.21.2", latest: "1.22.0", notes: null, installable: true, error: null, checked: true };
    const answers = { ...START, app_update_state: { resolve: latest }, app_update_install: { reject: "signature does not match the release key" } };
    const { page, errors } = await harness.newPage({ ...MANAGER, answers });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.locator("#app-update-go").waitFor();
    // Offered, not failed: nothing to worry about yet.
    assert.deepEqual(await face(page), ["done", TEXTS.en.scr_paired]);
    await page.click("#app-update-go");
    await page.locator("#app-update-banner", { hasText: TEXTS.en.m_appUpdateFailed }).waitFor();
    assert.deepEqual(await face(page), ["needs", TEXTS.en.scr_oops]);
    await page.locator(".mnav [data-section=tools]").click();
    await page.locator(".mnav [data-section=tools][aria-current=page]").waitFor();
    assert.deepEqual(await face(page), ["needs", TEXTS.en.scr_oops]);
    await saveScreen(page, "manager-app-update-failed");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("the rail's working line", () => {
  // Lines a job may print, and what a person reads of each: a percentage's figure, nothing else.
  const LINES = [
    ['{"confirm":{"id":"conf-0001","state":"waiting","code":"905172"}}', null],
    ['["50%", "ok"]', null],
    ["setup codex: hooks written", null],
    ["Downloading tovik-1.45.0-darwin-arm64.zip", null],
    ["Baixando tovik-1.45.0.zip … 42%", "42%"],
    ["  37.5%", "37%"],
    ["######################################################################## 100.0%", "100%"],
    ["checked 150% of the budget", null],
    ["progress model 7", null],
  ];

  test("shows the figure of a progress line first and never JSON or a program's chatter", async () => {
    const answers = { ...START, "plugin.appsStart": { hold: true, resolve: { ok: true, message: "", json: null } } };
    const { page, errors } = await harness.newPage({ ...MANAGER, answers });
    await page.goto(`${harness.origin}/index.html?lang=pt`);
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.appsStart") === 1);
    const working = page.locator(".rail .working");
    await working.locator(".working-label").waitFor();
    assert.equal(await working.locator(".working-label").textContent(), TEXTS.pt.m_appsStarting);
    const job = await page.evaluate(() => window.__TOVIK_TEST__.calls.find((c) => c.args?.cmd?.cmd === "appsStart").args.job);
    for (const [line, shown] of LINES) {
      await page.evaluate(([id, text]) => window.__TOVIK_TEST__.emit("job-progress", { job: id, line: text }), [job, line]);
      const step = working.locator(".working-step");
      assert.equal((await step.count()) === 0 ? null : await step.textContent(), shown, line);
      assert.equal((await page.locator(".rail").innerHTML()).includes(line.trim()), false, line);
      if (shown === "42%") await saveScreen(page, "manager-working-pt");
    }
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.appsStart"));
    await working.locator(".working-label").waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });
});
