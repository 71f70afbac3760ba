// The AI tools section over a stand-in UiApi: what it reads from the setup list and Claude
// Code's own state, what the limits switch shows for a status, and the commands its switches send.
import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, test } from "node:test";
import { initManager } from "../src/manager/core.js";
import { freshManagerState } from "../src/manager/state.js";
import {
  claudePluginLine,
  limitsControl,
  linkLimits,
  loadTools,
  setClaudeTool,
  setTool,
  updateClaudePlugin,
} from "../src/manager/tools.js";
import { translate } from "../src/i18n/lang.js";
import { manualClock, settle } from "./support/clock.mjs";

const t = (key, vars) => translate("en", key, vars);


// answers: plugin tag -> answer (or a function of the command), plus claudeTool, setClaudeTool,
// updateClaudePlugin; a function value is called with the arguments; an Error value rejects.
function standInApi(answers, calls) {
  const answer = (value, ...args) => {
    const v = typeof value === "function" ? value(...args) : value;
    return v instanceof Error ? Promise.reject(v) : Promise.resolve(v);
  };
  return {
    plugin: (cmd, job) => {
      calls.push({ method: "plugin", cmd, job });
      return answer(answers[cmd.cmd] ?? { ok: true, message: "", json: null }, cmd, job);
    },
    claudeTool: () => {
      calls.push({ method: "claudeTool" });
      return answer(answers.claudeTool ?? null);
    },
    setClaudeTool: (on, job) => {
      calls.push({ method: "setClaudeTool", on, job });
      return answer(answers.setClaudeTool ?? { ok: true, message: "" }, on, job);
    },
    updateClaudePlugin: (job) => {
      calls.push({ method: "updateClaudePlugin", job });
      return answer(answers.updateClaudePlugin ?? { ok: true, key: "", details: "" }, job);
    },
    cancelJob: async (job) => calls.push({ method: "cancelJob", job }),
  };
}

let state;
let calls;
let clock;
let answers;

function start(overrides = {}) {
  state = freshManagerState({ ready: "ready", section: "tools", ...overrides });
  initManager(
    {
      api: () => standInApi(answers, calls),
      t,
      get: () => state,
      set: (patch) => {
        state = { ...state, ...patch };
      },
      lang: () => "en",
      frozen: () => false,
    },
    { clock },
  );
}

beforeEach(() => {
  calls = [];
  clock = manualClock();
  answers = {};
  start();
});

afterEach(() => {
  delete globalThis.localStorage;
});

const list = (...lines) => ({ ok: true, message: lines.join("\n"), json: null });
const claudeState = (fields) => ({ found: true, tooOld: false, connected: false, pluginVersion: null, minVersion: "2.1.224", ...fields });
const pluginCalls = (tag) => calls.filter((c) => c.method === "plugin" && c.cmd.cmd === tag);

describe("loading the tools", () => {
  const rows = [
    {
      name: "a codex line whose state starts with detected: found, not connected",
      setupList: list("codex\tCodex\tdetected (~/.codex)"),
      claude: null,
      tools: [{ id: "codex", label: "Codex", connected: false, found: true }],
    },
    {
      name: "a second codex line is ignored",
      setupList: list("codex\t Codex \tconnected", "codex\tCodex again\tdetected"),
      claude: null,
      tools: [{ id: "codex", label: "Codex", connected: true, found: true }],
    },
    {
      name: "a claude line of the list is dropped; without claude_tool_state there is no Claude row",
      setupList: list("claude\tClaude Code\tconnected", "gemini\tGemini CLI\tnot found"),
      claude: null,
      tools: [{ id: "gemini", label: "Gemini CLI", connected: false, found: false }],
    },
    {
      name: "the Claude row comes from claude_tool_state, not from the list's claude line",
      setupList: list("claude\tClaude Code\tconnected", "codex\tCodex\tconnected"),
      claude: claudeState({ connected: false }),
      tools: [
        { id: "claude", label: "Claude Code", connected: false, found: true, tooOld: false, pluginVersion: null },
        { id: "codex", label: "Codex", connected: true, found: true },
      ],
    },
    {
      name: "sorted by label: Claude Code before Codex, wherever the lines stand",
      setupList: list("opencode\tOpenCode\tdetected", "codex\tCodex\tdetected", "copilot\tGitHub Copilot CLI\tconnected"),
      claude: claudeState({ found: false, connected: true, tooOld: true }),
      ids: ["claude", "codex", "copilot", "opencode"],
    },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      answers = { setupList: row.setupList, claudeTool: row.claude };
      await loadTools();
      if (row.tools) assert.deepEqual(state.tools, row.tools);
      if (row.ids) assert.deepEqual(state.tools.map((r) => r.id), row.ids);
      // A Claude Code that found is false is never connected.
      if (row.claude?.found === false) assert.equal(state.tools[0].connected, false);
      assert.equal(state.loadErr.tools, undefined);
    });
  }

  test("both reads go out together, before either answers", async () => {
    let release;
    answers = { setupList: () => new Promise((r) => (release = r)), claudeTool: claudeState({}) };
    const done = loadTools();
    await settle();
    assert.deepEqual(calls.map((c) => c.method), ["plugin", "claudeTool"]);
    release(list("codex\tCodex\tdetected"));
    await done;
    assert.equal(state.tools.length, 2);
  });

  const autoRows = [
    { name: "connected, status on", claude: claudeState({ connected: true }), status: { ok: true, message: " on\n" }, asked: true, claudeAuto: true },
    { name: "connected, status off", claude: claudeState({ connected: true }), status: { ok: true, message: "off" }, asked: true, claudeAuto: false },
    { name: "connected, status failed", claude: claudeState({ connected: true }), status: { ok: false, message: "on" }, asked: true, claudeAuto: null },
    { name: "connected, status rejected", claude: claudeState({ connected: true }), status: new Error("gone"), asked: true, claudeAuto: null },
    { name: "found but not connected", claude: claudeState({ connected: false }), status: { ok: true, message: "on" }, asked: false, claudeAuto: null },
    { name: "connected but not found", claude: claudeState({ found: false, connected: true }), status: { ok: true, message: "on" }, asked: false, claudeAuto: null },
    { name: "no claude_tool_state", claude: new Error("refused"), status: { ok: true, message: "on" }, asked: false, claudeAuto: null },
  ];
  for (const row of autoRows) {
    test(`claudeAuto: ${row.name}`, async () => {
      start({ claudeAuto: true });
      answers = { setupList: list("codex\tCodex\tdetected"), claudeTool: row.claude, autoUpdate: row.status };
      await loadTools();
      const asked = pluginCalls("autoUpdate");
      assert.equal(asked.length, row.asked ? 1 : 0);
      if (row.asked) assert.deepEqual(asked[0].cmd, { cmd: "autoUpdate", action: "status" });
      assert.equal(state.claudeAuto, row.claudeAuto);
    });
  }

  test("a failed list without tool lines sets the load error only before the first list", async () => {
    answers = { setupList: { ok: false, message: "Error: could not resolve host", json: null }, claudeTool: claudeState({}) };
    await loadTools();
    assert.equal(state.tools, null);
    assert.equal(state.loadErr.tools.text, `${t("ctx_loadTools")} ${t("why_offline")}`);

    answers.setupList = list("codex\tCodex\tdetected");
    await state.loadErr.tools.retry();
    await settle();
    assert.equal(state.loadErr.tools, undefined);
    assert.deepEqual(state.tools.map((r) => r.id), ["claude", "codex"]);

    answers.setupList = new Error("bridge gone");
    await loadTools();
    assert.deepEqual(state.tools.map((r) => r.id), ["claude", "codex"]);
    assert.equal(state.loadErr.tools, undefined);
  });

  test("a failed list that still names tools gives its rows", async () => {
    answers = { setupList: { ok: false, message: "codex\tCodex\tconnected\nwarning: cursor hooks unreadable", json: null } };
    await loadTools();
    assert.deepEqual(state.tools, [{ id: "codex", label: "Codex", connected: true, found: true }]);
  });
});

describe("the limits switch", () => {
  const rows = [
    { name: "linked, code busy: waiting help, no box", status: { statusline: "linked", limitsWhy: { code: "busy" } }, state: "waiting", on: true, help: "m_limits_waiting", why: null },
    {
      name: "linked, code stale: the why box",
      status: { statusline: "linked", limitsWhy: { code: "stale", since: 1_700_000_000 } },
      state: "why",
      on: true,
      help: "m_limits_why",
      why: { code: "stale", key: "m_why_stale", update: false },
    },
    {
      name: "linked, code tap-refused: the box offers the runtime update",
      status: { statusline: "linked", limitsWhy: { code: "tap-refused", tap: { at: 1_700_000_000_000 } } },
      state: "why",
      on: true,
      help: "m_limits_why",
      why: { code: "tap-refused", key: "m_why_tap_refused", update: true },
    },
    {
      name: "linked, an unknown code: the box shows the line as it came",
      status: { statusline: "linked", limitsWhy: { code: "new-thing", line: "Something new happened." } },
      state: "why",
      on: true,
      help: "m_limits_why",
      why: { code: "new-thing", key: null, line: "Something new happened.", update: false },
    },
    { name: "linked and seen: on", status: { statusline: "linked", limitsSeen: true, limitsWhy: { code: "stale" } }, state: "on", on: true, help: "m_limits_help", why: null },
    { name: "not linked: off", status: { statusline: "not linked" }, state: "off", on: false, help: "m_limits_help", why: null },
    { name: "any other value: unreadable and disabled", status: { statusline: "half" }, state: "unreadable", on: false, help: "m_limits_unreadable", why: null, disabled: true },
  ];
  for (const row of rows) {
    test(row.name, () => {
      const control = limitsControl(row.status);
      assert.equal(control.state, row.state);
      assert.equal(control.on, row.on);
      assert.equal(control.help, row.help);
      assert.equal(control.disabled, row.disabled === true);
      if (row.why === null) {
        assert.equal(control.why, null);
      } else {
        assert.equal(control.why.code, row.why.code);
        assert.equal(control.why.reason?.key ?? null, row.why.key);
        assert.equal(control.why.update, row.why.update);
        if (row.why.line) assert.equal(control.why.line, row.why.line);
      }
    });
  }

  test("no statusline in the status hides the switch", () => {
    assert.equal(limitsControl({ limitsSeen: true }), null);
    assert.equal(limitsControl(null), null);
  });

  test("the first link marks the question answered, in storage and in the state", async () => {
    const stored = new Map();
    globalThis.localStorage = { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, String(v)) };
    start({ limitsAsked: false });
    await linkLimits(true);
    assert.equal(stored.get("tovik.limitsAsked"), "1");
    assert.equal(state.limitsAsked, true);
    const [sent] = pluginCalls("statusline");
    assert.deepEqual(sent.cmd, { cmd: "statusline", link: true });
    assert.match(sent.job, /^limits-/);
  });
});

describe("Claude Code's copy of the plugin", () => {
  const row = (pluginVersion) => ({ id: "claude", pluginVersion });
  const cases = [
    { name: "equal to the program: no update", pluginVersion: "1.44.0", m: { updates: { plugin: { current: "1.44.0" } } }, key: "m_claudePluginVersion", behind: false },
    { name: "older than the program: behind, with the program's version", pluginVersion: "1.43.2", m: { updates: { plugin: { current: "1.44.0" } } }, key: "m_claudePluginBehind", behind: true, latest: "1.44.0" },
    { name: "newer than the program: no update", pluginVersion: "1.45.0", m: { updates: { plugin: { current: "1.44.0" } } }, key: "m_claudePluginVersion", behind: false },
    { name: "no update check: the app status's version stands in", pluginVersion: "1.43.2", m: { updates: null, app: { version: "1.44.1" } }, key: "m_claudePluginBehind", behind: true, latest: "1.44.1" },
    { name: "no program version known: no update", pluginVersion: "1.0.0", m: { updates: null, app: null }, key: "m_claudePluginVersion", behind: false },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const line = claudePluginLine(row(c.pluginVersion), c.m);
      assert.equal(line.key, c.key);
      assert.equal(line.behind, c.behind);
      assert.equal(line.vars.version, c.pluginVersion);
      if (c.latest) assert.equal(line.vars.latest, c.latest);
    });
  }

  test("no known copy: no line", () => {
    assert.equal(claudePluginLine(row(null), { updates: { plugin: { current: "1.44.0" } } }), null);
  });

  test("a failed update reports its details; on the updates section it joins the list, keeping successes", async () => {
    const ok = { ok: true, text: "earlier" };
    start({ section: "updates", updResult: [ok, { ok: false, text: "older failure" }] });
    answers = { updateClaudePlugin: { ok: false, key: "claudePluginUpdate", details: "claude: marketplace unreachable (ECONNREFUSED)" } };
    assert.equal(await updateClaudePlugin(), false);
    assert.equal(state.updResult.length, 2);
    assert.deepEqual(state.updResult[0], ok);
    const [, result] = state.updResult;
    assert.equal(result.ok, false);
    assert.equal(result.text, `${t("ctx_claudePluginOnly")} ${t("why_offline")}`);
    assert.equal(result.details, "claude: marketplace unreachable (ECONNREFUSED)");
    assert.equal(typeof result.retry, "function");
    assert.deepEqual(state.toasts, []);
    // The tools reload whatever happened.
    assert.equal(pluginCalls("setupList").length, 1);
  });

  test("elsewhere the result is a toast; without details the key is the message", async () => {
    answers = { updateClaudePlugin: { ok: false, key: "claudePluginUpdate", details: "" } };
    assert.equal(await updateClaudePlugin(), false);
    assert.equal(state.toasts.length, 1);
    assert.equal(state.toasts[0].details, "claudePluginUpdate");
    assert.match(state.toasts[0].text, /^Couldn't update the Tovik plugin inside Claude Code\. /);
    answers.updateClaudePlugin = { ok: true, key: "", details: "" };
    assert.equal(await updateClaudePlugin(), true);
    assert.deepEqual(state.toasts.map((x) => [x.ok, x.text]), [[true, t("m_claudePluginUpdated")]]);
    assert.equal(state.updResult, null);
  });

  test("an update that never answers is cancelled after 6 minutes, not 45 s", async () => {
    answers = { updateClaudePlugin: () => new Promise(() => {}) };
    const done = updateClaudePlugin();
    await settle();
    const { job } = calls.find((c) => c.method === "updateClaudePlugin");
    await clock.advance(45_000);
    assert.equal(calls.some((c) => c.method === "cancelJob"), false);
    await clock.advance(315_000);
    assert.equal(await done, false);
    assert.deepEqual(calls.filter((c) => c.method === "cancelJob").map((c) => c.job), [job]);
    assert.equal(state.toasts[0].text, `${t("ctx_claudePluginOnly")} ${t("m_timedOut", { s: 360 })}`);
  });
});

describe("switching tools", () => {
  test("another tool: the setup command with its job, the switch busy meanwhile, a toast, then a reload", async () => {
    let release;
    answers = { setup: () => new Promise((r) => (release = r)), setupList: list("codex\tCodex\tconnected") };
    const done = setTool("codex", "Codex", true);
    await settle();
    const [sent] = pluginCalls("setup");
    assert.deepEqual(sent.cmd, { cmd: "setup", id: "codex", remove: false });
    assert.match(sent.job, /^tool-codex-/);
    assert.deepEqual(state.actions.map((a) => [a.id, a.object, a.toggle]), [["tool:codex", "tools", { id: "tool-codex", on: true }]]);
    release({ ok: true, message: "Codex connected.", json: null });
    assert.equal(await done, true);
    assert.deepEqual(state.toasts.map((x) => x.text), [t("m_toolOnDone", { name: "Codex" })]);
    assert.equal(pluginCalls("setupList").length, 1);
  });

  test("turning a tool off sends remove true; its failure names the tool", async () => {
    answers = { setup: { ok: false, message: "Error: cursor hooks.json is not valid JSON", json: null } };
    assert.equal(await setTool("cursor", "Cursor", false), false);
    assert.deepEqual(pluginCalls("setup")[0].cmd, { cmd: "setup", id: "cursor", remove: true });
    assert.match(state.toasts[0].text, /^Couldn't change Cursor\. /);
  });

  test("Claude Code off asks first; its confirm sends claude_tool_set off with a job and closes the dialog", async () => {
    answers = { setupList: list(), claudeTool: claudeState({}) };
    await setTool("claude", "Claude Code", false);
    assert.deepEqual(state.confirm, { kind: "claudeOff" });
    assert.equal(calls.length, 0);
    assert.equal(await setClaudeTool(false), true);
    const [sent] = calls.filter((c) => c.method === "setClaudeTool");
    assert.equal(sent.on, false);
    assert.match(sent.job, /^tool-claude-/);
    assert.equal(state.confirm, null);
    // The tools and the status are read again.
    assert.equal(pluginCalls("setupList").length, 1);
    assert.equal(pluginCalls("status").length, 1);
  });

  test("Claude Code on runs at once, with the 6-minute limit", async () => {
    answers = { setClaudeTool: () => new Promise(() => {}) };
    const done = setTool("claude", "Claude Code", true);
    await settle();
    assert.equal(state.confirm, null);
    await clock.advance(359_999);
    assert.equal(calls.some((c) => c.method === "cancelJob"), false);
    await clock.advance(1);
    assert.equal(await done, false);
    assert.equal(state.toasts[0].text, `${t("ctx_tool", { name: "Claude Code" })} ${t("m_timedOut", { s: 360 })}`);
  });
});
