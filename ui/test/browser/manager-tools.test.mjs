// The AI tools section in headless Chromium over the stand-in bridge: the rows it lists, the
// usage-limits box, the Claude Code off dialog, turning Codex on, and the job's progress lines
// under the running action in the rail.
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

const en = TEXTS.en;
const SETUP_LIST = ["claude\tClaude Code\tconnected", "codex\tCodex\tdetected (~/.codex)", "gemini\tGemini CLI\tnot found", "codex\tCodex\tconnected"].join("\n");
const STATUS = { sessions: [], statusline: "linked", limitsWhy: { code: "stale", since: 1_700_000_000 } };
const START = managerAnswers({
  claude_tool_state: { resolve: { found: true, tooOld: false, connected: true, pluginVersion: "1.44.0", minVersion: "2.1.224" } },
  "plugin.setupList": { resolve: { ok: true, message: SETUP_LIST, json: null } },
  "plugin.autoUpdate": { resolve: { ok: true, message: "on\n", json: null } },
  "plugin.status": { resolve: { ok: true, message: "", json: STATUS } },
});

// How many busy marks the window shows, the rail's included.
const busyMarks = (page) => page.locator(".shell .spinner").evaluateAll((marks) => marks.filter((mark) => mark.checkVisibility()).length);
const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const pluginCalls = async (page, tag) => (await calls(page)).filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === tag);

async function openTools(answers = START) {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers });
  await page.goto(`${harness.origin}/index.html?lang=en`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  await page.click(".mnav [data-section=tools]");
  await page.locator("#main .tool").first().waitFor();
  return { page, errors };
}

describe("AI tools section", () => {
  test("lists Claude Code from its own state and the others from the setup list, in label order", async () => {
    const { page, errors } = await openTools();
    assert.equal(await page.locator("#main h1").textContent(), en.m_toolsTitle);
    const rows = await page.locator("#main .tool").evaluateAll((items) => items.map((li) => li.dataset.tool));
    assert.deepEqual(rows, ["claude", "codex", "gemini"]);
    assert.equal(await page.locator("#tool-codex").isChecked(), false);
    assert.equal(await page.locator("#tool-codex").isEnabled(), true);
    assert.equal(await page.locator("#tool-gemini").isDisabled(), true);
    assert.equal(await page.locator("#tool-gemini-help").textContent(), en.m_toolNotFound);
    assert.equal(await page.locator("#tool-claude").isChecked(), true);
    // Connected Claude Code: its limits switch with the why box, its plugin copy, its own updates.
    await page.locator("#claude-auto").waitFor();
    assert.equal(await page.locator("#claude-auto").isChecked(), true);
    assert.equal(await page.locator("#tool-claude-limits").isChecked(), true);
    assert.equal(await page.locator("#tool-claude-limits-help").textContent(), en.m_limits_why);
    const box = page.locator(".limits-why[data-code=stale]");
    assert.match(await box.locator("p").textContent(), /^The last limits came at \d\d:\d\d;/);
    assert.equal(await box.locator("#limits-check").textContent(), en.m_limitsCheck);
    assert.equal(await box.locator("#limits-relink").textContent(), en.m_limitsRelink);
    assert.equal(await box.locator("#limits-update").count(), 0);
    assert.match(await page.locator("#claude-plugin").textContent(), /version 1\.44\.0/);
    // Claude Code is connected, so each load read the auto-update state; nothing else was asked of it.
    const auto = (await pluginCalls(page, "autoUpdate")).map((c) => c.args.cmd);
    assert.ok(auto.length >= 1);
    for (const cmd of auto) assert.deepEqual(cmd, { cmd: "autoUpdate", action: "status" });
    await saveScreen(page, "manager-tools");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the Claude Code off dialog sends claude_tool_set off with a job; its progress's figure shows under the switch", async () => {
    const answers = { ...START, claude_tool_set: { hold: true, resolve: { ok: true, message: "Removed." } } };
    const { page, errors } = await openTools(answers);
    await page.click("#tool-claude");
    await page.locator(".confirm #confirm-title").waitFor();
    assert.equal(await page.locator("#confirm-title").textContent(), en.m_claudeOffTitle);
    assert.equal(await page.locator("#confirm-body").textContent(), en.m_claudeOffBody);
    assert.equal(await page.locator("#tool-claude").isChecked(), true);
    assert.equal((await calls(page)).some((c) => c.cmd === "claude_tool_set"), false);
    await saveScreen(page, "manager-tools-claude-off");

    await page.click("#confirm-yes");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("claude_tool_set") === 1);
    const [sent] = (await calls(page)).filter((c) => c.cmd === "claude_tool_set");
    assert.equal(sent.args.on, false);
    assert.match(sent.args.job, /^tool-claude-[A-Za-z0-9_-]+$/);

    const progress = (job, text) => page.evaluate(([id, line]) => window.__TOVIK_TEST__.emit("job-progress", { job: id, line }), [job, text]);
    const help = page.locator("#tool-claude-help");
    // The program's own words stay out of the page; its figure shows. The switch says it, the
    // rail does not say it again.
    await progress(sent.args.job, "Removing the Tovik plugin from Claude Code");
    assert.equal(await help.textContent(), en.m_saving);
    await progress(sent.args.job, "Removing the Tovik plugin from Claude Code 60%");
    assert.equal(await help.textContent(), `${en.m_saving} 60%`);
    // A line of another job lands nowhere.
    await progress("other-job", "not ours 10%");
    assert.equal(await help.textContent(), `${en.m_saving} 60%`);
    assert.equal(await page.locator(".rail .working-label").count(), 0);
    assert.equal(await page.locator("#tool-claude").isDisabled(), true);

    await page.evaluate(() => window.__TOVIK_TEST__.release("claude_tool_set"));
    await page.locator(".confirm").waitFor({ state: "detached" });
    await page.locator("#tool-claude-help").waitFor({ state: "detached" });
    assert.equal(await page.locator("#toasts .toast-ok .toast-text").textContent(), en.m_toolOffDone.replace("{name}", "Claude Code"));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("turning Codex on sends the setup command with a job; its switch alone says it works, with the figure, not the program's lines", async () => {
    const answers = { ...START, "plugin.setup": { hold: true, resolve: { ok: true, message: "Codex connected.", json: null } } };
    const { page, errors } = await openTools(answers);
    const before = (await pluginCalls(page, "setupList")).length;
    await page.click("#tool-codex");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.setup") === 1);
    const [sent] = await pluginCalls(page, "setup");
    assert.deepEqual(sent.args.cmd, { cmd: "setup", id: "codex", remove: false });
    assert.match(sent.args.job, /^tool-codex-[A-Za-z0-9_-]+$/);
    // The switch shows the asked state, busy, while the action runs.
    assert.equal(await page.locator("#tool-codex").isChecked(), true);
    assert.equal(await page.locator("#tool-codex").isDisabled(), true);
    assert.equal(await page.locator("#tool-codex-help").textContent(), en.m_saving);

    const progress = (line) => page.evaluate(([job, text]) => window.__TOVIK_TEST__.emit("job-progress", { job, line: text }), [sent.args.job, line]);
    await progress("setup codex: hooks written");
    assert.equal(await page.locator("#tool-codex-help").textContent(), en.m_saving);
    await progress("setup codex: hooks written 62%");
    assert.equal(await page.locator("#tool-codex-help").textContent(), `${en.m_saving} 62%`);
    assert.equal(await page.locator(".rail .working-label").count(), 0);
    assert.equal(await busyMarks(page), 1);
    await saveScreen(page, "manager-tools-running");

    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.setup"));
    await page.locator("#toasts .toast-ok").waitFor();
    assert.equal(await page.locator("#toasts .toast-ok .toast-text").textContent(), en.m_toolOnDone.replace("{name}", "Codex"));
    await page.waitForFunction((n) => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === "setupList").length > n, before);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("linking the status line again is said by its button alone; the switch waits", async () => {
    const answers = { ...START, "plugin.statusline": { hold: true, resolve: { ok: true, message: "", json: null } } };
    const { page, errors } = await openTools(answers);
    await page.click("#limits-relink");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.statusline") === 1);
    const [sent] = await pluginCalls(page, "statusline");
    assert.equal(sent.args.cmd.link, true);
    assert.equal(await page.locator("#limits-relink").getAttribute("aria-busy"), "true");
    assert.equal(await page.locator("#tool-claude-limits").isDisabled(), true);
    assert.equal(await page.locator("#tool-claude-limits-help").textContent(), en.m_limits_why);
    assert.equal(await busyMarks(page), 1);
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.statusline"));
    await page.locator("#limits-relink:not([aria-busy])").waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a why the bridge causes offers the runtime update; a copy behind the program offers its own update", async () => {
    const answers = {
      ...START,
      "plugin.status": { resolve: { ok: true, message: "", json: { ...STATUS, limitsWhy: { code: "old-bridge" } } } },
      "plugin.updateCheck": { resolve: { ok: true, message: "", json: { plugin: { current: "1.45.0", latest: "1.46.0", needsUpdate: true }, devices: [] } } },
      "plugin.appStatus": { resolve: { ok: true, message: "", json: { autoUpdate: true, version: "1.45.0" } } },
      update_claude_plugin: { hold: true, resolve: { ok: true, key: "", details: "" } },
    };
    const { page, errors } = await openTools(answers);
    const box = page.locator(".limits-why[data-code=old-bridge]");
    await box.locator("#limits-update").waitFor();
    assert.equal(await box.locator("p").textContent(), en.m_why_old_bridge);
    assert.equal(await box.locator("#limits-update").textContent(), en.m_runtimeUpdateNow);
    await page.locator("#claude-plugin-update").waitFor();
    assert.equal(
      await page.locator("#claude-plugin > span").textContent(),
      `${en.m_claudePlugin} · ${en.m_claudePluginBehind.replace("{version}", "1.44.0").replace("{latest}", "1.45.0")}`,
    );
    await page.click("#claude-plugin-update");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("update_claude_plugin") === 1);
    const [sent] = (await calls(page)).filter((c) => c.cmd === "update_claude_plugin");
    assert.match(sent.args.job, /^claudePlugin-[A-Za-z0-9_-]+$/);
    assert.equal(await page.locator("#claude-plugin-update").getAttribute("aria-busy"), "true");
    await page.evaluate(() => window.__TOVIK_TEST__.release("update_claude_plugin"));
    await page.locator("#toasts .toast-ok").waitFor();
    assert.equal(await page.locator("#toasts .toast-ok .toast-text").textContent(), en.m_claudePluginUpdated);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a setup list that fails before any list shows the load error; its retry loads the list", async () => {
    const failed = { resolve: { ok: false, message: "Error: usage: tovik <command>", json: null } };
    const answers = { ...START, "plugin.setupList": [failed, failed, { resolve: { ok: true, message: SETUP_LIST, json: null } }] };
    const { page, errors } = await harness.newPage({ ...MANAGER, answers });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    // The start sequence reads the list once (it fails); entering the section reads it again.
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "plugin" && c.args.cmd?.cmd === "setupList"));
    await page.click(".mnav [data-section=tools]");
    await page.locator("#main .problem").waitFor();
    assert.equal(await page.locator("#main .problem > p").textContent(), `${en.ctx_loadTools} ${en.why_needsUpdate}`);
    assert.equal(await page.locator("#main .tool").count(), 0);
    await page.click("#main .problem .btn-secondary");
    await page.locator("#main .tool").first().waitFor();
    assert.equal(await page.locator("#main .problem").count(), 0);
    assert.equal((await pluginCalls(page, "setupList")).length, 3);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
