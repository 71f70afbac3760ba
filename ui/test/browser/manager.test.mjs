// The manager's frame in headless Chromium: the start sequence's commands in order, the page
// when the plugin program cannot start, and the face following the status events.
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
    await saveScreen(page, "manager-not-ready");
    await page.click("#retry");
    await page.locator(".mnav [aria-current=page]").waitFor();
    await page.locator("#main .lead").waitFor({ state: "detached" });
    assert.equal((await sent(page)).filter((c) => c === "prepare_pairing").length, 2);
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
    await page.close();
  });
});
