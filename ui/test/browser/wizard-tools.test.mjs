// The wizard's AI tools screen and install run in headless Chromium, over the stand-in bridge:
// what the screens show for each answer, what the run sends and leaves out, the rail's steps
// and mood, and the pictures of the screens.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { translate } from "../../src/i18n/lang.js";
import { TEXTS } from "../../src/i18n/texts.js";
import { saveScreen, startHarness } from "./harness.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const T = TEXTS.en;
const tr = (key, vars) => translate("en", key, vars);

const BOOT = {
  setup_state: { resolve: false },
  shell: { resolve: { hasTray: true, os: "linux", version: "0.1.0" } },
  app_place: { resolve: { notInstalled: false } },
};
const CLAUDE = { found: true, path: "/usr/local/bin/claude", version: "2.1.12 (Claude Code)", tooOld: false, minVersion: "2.0.30" };
const NO_CLAUDE = { found: false, path: null, version: null, tooOld: false, minVersion: "2.0.30" };
const CODEX = { id: "codex", label: "Codex", found: true, version: "0.46.0", path: "/opt/homebrew/bin/codex" };
const absent = (id, label) => ({ id, label, found: false, version: null, path: null });
const TOOLS = [CODEX, absent("gemini", "Gemini CLI"), absent("copilot", "GitHub Copilot CLI")];
const NOTHING = [{ ...CODEX, found: false, version: null, path: null }, absent("gemini", "Gemini CLI")];

const INSTALL = {
  install_runtime: { resolve: { Ok: false } },
  prepare_pairing: { resolve: { Ok: null } },
  install_plugin: { resolve: { Ok: { updated: false } } },
  auto_update: { resolve: { ok: true, message: "Claude Code updates the Tovik plugin by itself." } },
  setup_agent: { resolve: { ok: true, message: "Codex connected." } },
  link_statusline: { resolve: { ok: true, message: "Status line linked." } },
};
const answersWith = (extra = {}) => ({
  ...BOOT,
  check_claude: { resolve: CLAUDE },
  detect_tools: { resolve: TOOLS },
  ...INSTALL,
  ...extra,
});

// Keeps what the page copies instead of reaching the real clipboard; every page starts without
// the limits mark of an earlier one (the browser profile is shared).
function stubClipboard() {
  localStorage.removeItem("tovik.limitsAsked");
  window.__copied = [];
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: { writeText: async (text) => void window.__copied.push(text) },
  });
}

async function openWizard(answers) {
  const { page, errors } = await harness.newPage({ answers });
  await page.addInitScript(stubClipboard);
  await page.goto(`${harness.origin}/index.html?lang=en`);
  await page.locator(".screen-welcome h1").waitFor();
  return { page, errors };
}

async function toTools(answers) {
  const opened = await openWizard(answers);
  await opened.page.locator("#start").click();
  await opened.page.locator(".screen-claude").waitFor();
  return opened;
}

async function toInstall(answers, settledTitle = T.installDoneTitle) {
  const opened = await toTools(answers);
  await opened.page.locator("ul.tools").waitFor();
  await button(opened.page, T.continue).click();
  await opened.page.locator("h1.title", { hasText: settledTitle }).waitFor();
  return opened;
}

const button = (page, name) => page.getByRole("button", { name, exact: true });
const commands = async (page) => (await page.evaluate(() => window.__TOVIK_TEST__.calls)).filter((c) => !c.cmd.startsWith("plugin:"));
const sentNames = async (page) => (await commands(page)).map((c) => c.cmd);
const count = async (page, cmd) => (await sentNames(page)).filter((name) => name === cmd).length;

// [class, aria-current, dot, screen-reader suffix] of each step of the rail.
const railSteps = (page) =>
  page.$$eval(".rail ol.steps li", (items) =>
    items.map((li) => [
      li.className,
      li.getAttribute("aria-current"),
      li.querySelector(".step-dot")?.textContent ?? "",
      li.querySelector(".sr-only")?.textContent ?? "",
    ]),
  );
const mood = async (page) => [await page.getAttribute(".rail .device", "class"), await page.textContent(".rail .device-word")];

// [class, mark, name] of each install task.
const tasks = (page) =>
  page.$$eval("ul.tasks li", (items) =>
    items.map((li) => [li.className, li.querySelector(".task-mark").textContent, li.querySelector(".task-name").textContent]),
  );
const noteRows = (page) => page.$$eval("ul.notes li", (items) => items.map((li) => [li.className, li.textContent]));

describe("AI tools screen", () => {
  test("welcome: no step list, the face says hi", async () => {
    const { page, errors } = await openWizard(answersWith());
    assert.equal(await page.locator(".rail .rail-spacer").count(), 1);
    assert.equal(await page.locator(".rail ol.steps").count(), 0);
    assert.deepEqual(await mood(page), ["device mood-idle", T.scr_welcome]);
    await saveScreen(page, "welcome");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("checking, then Claude Code and one found tool", async () => {
    const { page, errors } = await toTools(answersWith({ check_claude: { resolve: CLAUDE, hold: true } }));
    await page.locator(".busy[role=status]", { hasText: T.toolsChecking }).waitFor();
    assert.deepEqual(await mood(page), ["device mood-working", T.scr_looking]);
    assert.deepEqual(await railSteps(page), [
      ["step step-now", "step", "1", ""],
      ["step step-next", null, "2", ""],
      ["step step-next", null, "3", ""],
      ["step step-next", null, "4", ""],
      ["step step-next", null, "5", ""],
      ["step step-next", null, "6", ""],
    ]);
    assert.equal(await page.locator(".main .actions").count(), 0);

    await page.evaluate(() => window.__TOVIK_TEST__.release("check_claude"));
    await page.locator("ul.tools").waitFor();
    const rows = await page.$$eval("ul.tools > li", (items) =>
      items.map((li) => [
        li.className,
        li.querySelector(".gadget-led").className,
        li.querySelector(".tool-name").textContent,
        li.querySelector(".tool-sub").textContent,
        li.querySelector("input.tool-check, .tool-check input")?.id ?? null,
        li.querySelector(".sr-only").textContent,
      ]),
    );
    assert.deepEqual(rows, [
      ["tool", "gadget-led on", "Claude Code", tr("toolVersion", { version: "2.1.12" }), "tool-claude", "claude"],
      ["tool", "gadget-led on", "Codex", tr("toolVersion", { version: "0.46.0" }), "tool-codex", "codex"],
      ["tool tool-off", "gadget-led off", "Gemini CLI", T.toolNotFound, null, "gemini"],
      ["tool tool-off", "gadget-led off", "GitHub Copilot CLI", T.toolNotFound, null, "copilot"],
    ]);
    assert.equal(await page.isChecked("#tool-claude"), true);
    assert.equal(await page.isChecked("#tool-codex"), true);
    assert.equal(await page.isChecked("#tool-limits"), true);
    assert.equal(await page.isEnabled("#tool-limits"), true);
    assert.equal(await page.getAttribute("#tool-limits", "aria-describedby"), "tool-limits-help");
    assert.equal(await page.textContent("#tool-limits-help"), `${T.toolLimitsHelp} ${T.toolLimitsCodex}`);
    assert.equal(await page.textContent(".tool-paths pre"), `Claude Code: /usr/local/bin/claude (${T.toolViaPlugin})\nCodex: /opt/homebrew/bin/codex`);
    assert.equal(await page.locator(".callout").count(), 0);
    assert.equal(await button(page, T.checkAgain).count(), 0);
    assert.deepEqual(await mood(page), ["device mood-done", T.scr_found]);
    await saveScreen(page, "claude");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("unticking Claude Code disables and unticks the limits box, and the limits task goes", async () => {
    const { page, errors } = await toTools(answersWith());
    await page.locator("ul.tools").waitFor();
    await page.uncheck("#tool-claude");
    assert.equal(await page.isChecked("#tool-limits"), false);
    assert.equal(await page.isDisabled("#tool-limits"), true);
    assert.equal(await page.textContent("#tool-limits-help"), T.toolLimitsOff);
    assert.equal(await page.getAttribute(".tool-limits", "class"), "tool-limits tool-limits-off");
    // The limits choice itself is kept for when Claude Code comes back.
    await page.check("#tool-claude");
    assert.equal(await page.isChecked("#tool-limits"), true);
    await page.uncheck("#tool-claude");

    await button(page, T.continue).click();
    await page.locator("h1.title", { hasText: T.installDoneTitle }).waitFor();
    assert.deepEqual((await tasks(page)).map(([, , name]) => name), [T.installDownload, T.installNode, T.installRuntime, T.installTools]);
    const sent = await commands(page);
    assert.ok(!sent.some((c) => c.cmd === "install_plugin" || c.cmd === "link_statusline" || c.cmd === "auto_update"));
    assert.deepEqual(sent.filter((c) => c.cmd === "setup_agent"), [{ cmd: "setup_agent", args: { id: "codex" } }]);
    // Claude Code can show its limits, so the manager need not ask about them again.
    assert.equal(await page.evaluate(() => localStorage.getItem("tovik.limitsAsked")), "1");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("Claude Code too old: no check box, the callout names both versions, nothing of it installs", async () => {
    const old = { ...CLAUDE, version: "1.0.80 (Claude Code)", tooOld: true };
    const { page, errors } = await toTools(answersWith({ check_claude: { resolve: old } }));
    await page.locator("ul.tools").waitFor();
    assert.equal(await page.locator("#tool-claude").count(), 0);
    assert.equal(await page.locator("#tool-limits").count(), 0);
    assert.equal(await page.textContent("ul.tools > li:first-child .tool-sub"), tr("toolVersion", { version: "1.0.80" }));
    const callout = page.locator(".callout");
    assert.equal(await callout.textContent(), tr("toolsClaudeOld", { version: "1.0.80", min: "2.0.30" }));
    assert.equal(await callout.locator("code").textContent(), "claude update");
    assert.equal(await page.textContent(".tool-paths pre"), "Claude Code: /usr/local/bin/claude\nCodex: /opt/homebrew/bin/codex");

    await button(page, T.continue).click();
    await page.locator("h1.title", { hasText: T.installDoneTitle }).waitFor();
    const names = await sentNames(page);
    for (const cmd of ["install_plugin", "auto_update", "link_statusline"]) assert.ok(!names.includes(cmd), cmd);
    assert.ok(names.includes("setup_agent"));
    assert.deepEqual((await tasks(page)).map(([, , name]) => name), [T.installDownload, T.installNode, T.installRuntime, T.installTools]);
    assert.equal(await page.evaluate(() => localStorage.getItem("tovik.limitsAsked")), null);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("no tool found: Check again asks once more; the install still runs and ends with noneChosen", async () => {
    const { page, errors } = await toTools(answersWith({ check_claude: { resolve: NO_CLAUDE }, detect_tools: { resolve: NOTHING } }));
    await page.locator("ul.tools").waitFor();
    assert.equal(await page.textContent(".callout"), T.toolsNone);
    // Nothing found: no lead saying Tovik found these.
    assert.equal(await page.locator(".main p.lead").count(), 0);
    assert.deepEqual(await mood(page), ["device mood-needs", T.scr_needs]);
    assert.equal(await page.locator(".tool-paths").count(), 0);
    assert.equal(await page.locator("p.help[role=status]").count(), 0);
    await button(page, T.checkAgain).click();
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === "detect_tools").length === 2);
    await page.locator("ul.tools").waitFor();
    assert.equal(await count(page, "check_claude"), 2);

    await button(page, T.continue).click();
    await page.locator("h1.title", { hasText: T.installDoneTitle }).waitFor();
    assert.deepEqual((await tasks(page)).map(([, , name]) => name), [T.installDownload, T.installNode, T.installRuntime]);
    assert.deepEqual(await noteRows(page), [["", T.note_noneChosen]]);
    const names = await sentNames(page);
    for (const cmd of ["install_plugin", "setup_agent", "link_statusline"]) assert.ok(!names.includes(cmd), cmd);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("failed checks end the checking screen as nothing found", async () => {
    const { page } = await toTools(answersWith({ check_claude: { reject: "no answer" }, detect_tools: { reject: "no answer" } }));
    await page.locator("ul.tools").waitFor();
    assert.deepEqual(await page.$$eval("ul.tools > li .tool-sub", (subs) => subs.map((s) => s.textContent)), [T.toolNotFound]);
    assert.equal(await button(page, T.checkAgain).count(), 1);
    await page.close();
  });

  test("a found tool unticked with nothing else planned says so", async () => {
    const { page, errors } = await toTools(answersWith({ check_claude: { resolve: NO_CLAUDE } }));
    await page.locator("ul.tools").waitFor();
    assert.equal(await page.locator("p.help[role=status]").count(), 0);
    await page.uncheck("#tool-codex");
    assert.equal(await page.textContent("p.help[role=status]"), T.toolsNoneChosen);
    assert.equal(await button(page, T.checkAgain).count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("install run", () => {
  test("running, then set up: tasks, rail, commands and the limits mark", async () => {
    const { page, errors } = await toTools(answersWith({ install_runtime: { resolve: { Ok: false }, hold: true } }));
    await page.locator("ul.tools").waitFor();
    await button(page, T.continue).click();
    await page.locator("h1.title", { hasText: T.installTitle }).waitFor();
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("install_runtime") === 1);
    await page.evaluate(() => {
      const progress = (payload) => window.__TOVIK_TEST__.emit("install-progress", payload);
      progress({ kind: "log", line: "Tovik 1.21.2 checked against its signed release." });
      progress({ kind: "step", key: "node" });
    });
    await page.locator("li.task-run", { hasText: T.installNode }).waitFor();
    assert.deepEqual(await tasks(page), [
      ["task task-ok", "✓", T.installDownload],
      ["task task-run", "", T.installNode],
      ["task task-wait", "", T.installRuntime],
      ["task task-wait", "", T.installTools],
      ["task task-wait", "", T.installLimits],
    ]);
    assert.equal(await page.getAttribute("ul.tasks", "aria-live"), "polite");
    assert.equal(await page.textContent("details.log pre"), "Tovik 1.21.2 checked against its signed release.");
    assert.equal(await page.locator(".main .actions").count(), 0);
    assert.deepEqual(await mood(page), ["device mood-working", T.scr_installing]);
    assert.deepEqual(await railSteps(page), [
      ["step step-past", null, "✓", ` (${T.stepDone})`],
      ["step step-now", "step", "2", ""],
      ["step step-next", null, "3", ""],
      ["step step-next", null, "4", ""],
      ["step step-next", null, "5", ""],
      ["step step-next", null, "6", ""],
    ]);
    await saveScreen(page, "install-running");

    await page.evaluate(() => window.__TOVIK_TEST__.release("install_runtime"));
    await page.locator("h1.title", { hasText: T.installDoneTitle }).waitFor();
    assert.deepEqual(
      (await tasks(page)).map(([cls, mark]) => [cls, mark]),
      Array(5).fill(["task task-ok", "✓"]),
    );
    assert.equal(await page.locator("ul.notes").count(), 0);
    assert.equal(
      await page.textContent("details.log pre"),
      ["Tovik 1.21.2 checked against its signed release.", INSTALL.auto_update.resolve.message, "Codex connected.", "Status line linked."].join("\n"),
    );
    const sent = (await commands(page)).filter((c) => !["setup_state", "shell", "app_place", "check_claude", "detect_tools"].includes(c.cmd));
    assert.deepEqual(sent, [
      { cmd: "install_runtime", args: {} },
      { cmd: "prepare_pairing", args: {} },
      { cmd: "install_plugin", args: {} },
      { cmd: "auto_update", args: {} },
      { cmd: "setup_agent", args: { id: "codex" } },
      { cmd: "link_statusline", args: {} },
    ]);
    assert.equal(await page.evaluate(() => localStorage.getItem("tovik.limitsAsked")), "1");
    assert.deepEqual(await mood(page), ["device mood-done", T.scr_installed]);
    // Leaving pairing has one name wherever it is offered.
    assert.equal(await page.textContent("#pair-later"), T.skipPairing);
    assert.equal(await page.textContent("#pair-now"), T.pairNow);
    await saveScreen(page, "install-ok");
    await page.click("#pair-later");
    await page.locator(".shell.screen-done").waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("an update reads Tovik is up to date", async () => {
    const { page } = await toInstall(answersWith({ install_runtime: { resolve: { Ok: true } } }), T.installUpdatedTitle);
    assert.equal(await page.textContent("h1.title"), T.installUpdatedTitle);
    await page.close();
  });

  test("limits chosen but the Claude Code plugin failed: warn marks and no status line", async () => {
    const { page, errors } = await toInstall(
      answersWith({ install_plugin: { resolve: { Err: { key: "pluginInstall", details: "claude: plugin install failed" } } } }),
    );
    const shown = await tasks(page);
    assert.deepEqual(shown.slice(3), [
      ["task task-warn", "!", T.installTools],
      ["task task-warn", "!", T.installLimits],
    ]);
    assert.deepEqual(await noteRows(page), [["warn", T.note_claudeFailed]]);
    const names = await sentNames(page);
    assert.ok(!names.includes("link_statusline"));
    assert.ok(!names.includes("auto_update"));
    assert.ok(names.includes("setup_agent"));
    assert.deepEqual(errors, []);
    await page.close();
  });

  // A step that failed leaves a warning on the page, and the face says so rather than "all set".
  const FAILED_STEPS = [
    ["the usage limits", { link_statusline: { resolve: { ok: false, message: "settings.json is not writable" } } }, "limitsFailed"],
    ["an AI tool", { setup_agent: { resolve: { ok: false, message: "Could not read ~/.codex/config.toml" } } }, "toolsFailed"],
    ["Claude Code's own updates", { auto_update: { resolve: { ok: false, message: "claude: unknown option" } } }, "autoUpdateFailed"],
  ];
  for (const [name, failing, note] of FAILED_STEPS) {
    test(`set up with ${name} failed: the face says uh-oh beside the warning`, async () => {
      const { page, errors } = await toInstall(answersWith(failing));
      assert.deepEqual(await noteRows(page), [["warn", T[`note_${note}`]]]);
      assert.deepEqual(await mood(page), ["device mood-needs", T.scr_oops]);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test("a download the server does not have yet: not-published text, copy, then try again", async () => {
    const details = "curl: (22) The requested URL returned error: 404";
    const log = (line) => ["install-progress", { kind: "log", line }];
    const { page, errors } = await toInstall(
      answersWith({
        install_runtime: [
          { resolve: { Err: { key: "runtimeCheck", details } }, emit: [log("Fetching the release feed"), log("Downloading tovik-1.21.2.zip")] },
          { resolve: { Ok: false } },
        ],
      }),
      T.installFailedTitle,
    );
    assert.equal(await page.textContent(".problem[role=alert] > p"), `${T.ctx_runtime} ${T.why_notPublished}`);
    assert.equal(await page.textContent(".problem details.log pre"), details);
    assert.equal(await page.locator(".problem button").count(), 0);
    assert.deepEqual(await mood(page), ["device mood-needs", T.scr_oops]);
    assert.equal(await page.locator("ul.tasks").count(), 0, "the failure page shows the problem, not the task list");
    await saveScreen(page, "install-failed");

    await button(page, T.copyDetails).click();
    await button(page, T.copied).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__copied), [
      ["Fetching the release feed", "Downloading tovik-1.21.2.zip", details].join("\n"),
    ]);

    await button(page, T.tryAgain).click();
    await page.locator("h1.title", { hasText: T.installDoneTitle }).waitFor();
    assert.equal(await count(page, "install_runtime"), 2);
    assert.deepEqual(errors, []);
    await page.close();
  });

  const failures = [
    ["an Err with a known key", { resolve: { Err: { key: "runtimeNode", details: "node: command not found" } } }, T.err_runtimeNode, "node: command not found"],
    ["an Err with another key", { resolve: { Err: { key: "runtimeUpdate", details: "exit 3" } } }, T.err_generic, "exit 3"],
    ["a rejected call", { reject: "install_runtime is not allowed here" }, T.err_generic, "install_runtime is not allowed here"],
  ];
  for (const [name, row, text, details] of failures) {
    test(`failure page for ${name}`, async () => {
      const { page } = await toInstall(answersWith({ install_runtime: row }), T.installFailedTitle);
      assert.equal(await page.textContent(".problem > p"), text);
      assert.equal(await page.textContent(".problem details.log pre"), details);
      await button(page, T.copyDetails).click();
      await button(page, T.copied).waitFor();
      assert.deepEqual(await page.evaluate(() => window.__copied), [details]);
      assert.equal(await count(page, "prepare_pairing"), 0);
      await page.close();
    });
  }

  test("Node.js missing for pairing: its page, Get Node.js, and Try again runs the install again", async () => {
    const reason = "node v16.20.0 is older than 20";
    const { page, errors } = await toInstall(
      answersWith({ prepare_pairing: [{ resolve: { Err: { key: "noNode", reason } } }, { resolve: { Ok: null } }] }),
      T.nodeTitle,
    );
    // The check's English reason stands apart from the sentence, in the program's own words.
    assert.equal(await page.textContent(".main p.lead"), tr("nodeLead"));
    assert.equal(await page.textContent(".main .node-reason code"), reason);
    assert.deepEqual(await mood(page), ["device mood-needs", T.scr_needs]);
    assert.deepEqual(
      await page.$$eval(".main .actions button", (buttons) => buttons.map((b) => [b.className, b.textContent])),
      [
        ["btn btn-quiet", T.skipPairing],
        ["btn btn-secondary", T.tryAgain],
        ["btn btn-primary", T.getNode],
      ],
    );
    await button(page, T.getNode).click();
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "open_link"));
    assert.deepEqual((await commands(page)).filter((c) => c.cmd === "open_link"), [{ cmd: "open_link", args: { which: "nodejs" } }]);
    await button(page, T.tryAgain).click();
    await page.locator("h1.title", { hasText: T.installDoneTitle }).waitFor();
    assert.equal(await count(page, "install_runtime"), 2);
    assert.equal(await count(page, "prepare_pairing"), 2);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a failed readiness call counts as the plugin not found; Skip pairing goes to the end", async () => {
    const { page, errors } = await toInstall(answersWith({ prepare_pairing: { reject: "no answer" } }), T.noPluginTitle);
    assert.equal(await page.textContent(".main p.lead"), T.noPluginLead);
    assert.equal(await count(page, "install_plugin"), 0);
    await button(page, T.skipPairing).click();
    await page.locator(".shell.screen-done").waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });
});
