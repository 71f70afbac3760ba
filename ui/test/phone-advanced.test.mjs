// The advanced phone controls' readings: the choice lists, what a press on a segmented row does,
// which choice is being saved, the settings read from the cloud status, and the toasts of
// opening Claude Code with the reply channel.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { phoneSettings } from "../src/readers/account.js";
import {
  advancedSettings,
  busyChoice,
  folderName,
  liveTaskRows,
  replyTerminalToast,
  segmentPress,
  taskMaxChoices,
  timeoutChoices,
} from "../src/manager/phone-advanced-model.js";

describe("choice lists", () => {
  test("the current value joins the fixed choices in its place", () => {
    const cases = [
      [timeoutChoices, phoneSettings({ settings: { approvalTimeoutS: 45 } }).timeout, [15, 30, 45, 60, 120, 600, 1800, 3600]],
      [timeoutChoices, phoneSettings({ settings: { approvalTimeoutS: 600 } }).timeout, [15, 30, 60, 120, 600, 1800, 3600]],
      // Out of range reads as the default, which is listed already.
      [timeoutChoices, phoneSettings({ settings: { approvalTimeoutS: 4000 } }).timeout, [15, 30, 60, 120, 600, 1800, 3600]],
      [taskMaxChoices, phoneSettings({ settings: { taskMaxMin: 90 } }).taskMax, [15, 30, 60, 90, 120]],
      [taskMaxChoices, phoneSettings({ settings: { taskMaxMin: 5 } }).taskMax, [5, 15, 30, 60, 120]],
    ];
    for (const [choices, current, want] of cases) assert.deepEqual(choices(current), want, String(current));
  });
});

describe("segmented rows", () => {
  test("a press applies at once, asks the phone, or does nothing", () => {
    const cases = [
      ["security", "balanced", "strict", false, "direct"],
      ["security", "balanced", "practical", false, "ask"],
      ["security", "strict", "balanced", false, "ask"],
      ["security", "practical", "strict", false, "direct"],
      ["security", "balanced", "balanced", false, "ignore"],
      ["security", "balanced", "strict", true, "ignore"],
      ["timeout", 60, 30, false, "ask"],
      ["timeout", 60, 3600, false, "ask"],
      ["timeout", 60, 60, false, "ignore"],
      ["taskmax", 30, 15, false, "ask"],
      ["taskmax", 30, 120, true, "ignore"],
      ["where", "terminal", "hidden", false, "direct"],
      ["where", "hidden", "hidden", false, "ignore"],
    ];
    for (const [row, current, value, running, want] of cases) {
      assert.equal(segmentPress(row, current, value, running), want, `${row} ${current} -> ${value} running=${running}`);
    }
  });

  test("the busy choice is the one whose switch id carries the row's prefix", () => {
    const actions = [
      { id: "approvals", toggle: { id: "approvals-on", on: true } },
      { id: "timeout", toggle: { id: "timeout-300", on: true } },
      { id: "sessionsWhere", toggle: null },
    ];
    const cases = [
      ["timeout-", "300"],
      ["taskmax-", null],
      ["sec-", null],
      ["approvals", "-on"],
    ];
    for (const [prefix, want] of cases) assert.equal(busyChoice(actions, prefix), want, prefix);
    assert.equal(busyChoice(undefined, "timeout-"), null);
  });
});

describe("settings of the cloud status", () => {
  test("fields of the wrong type hide their rows", () => {
    const cases = [
      [{ security: "strict", sessionsWhere: "hidden", movePlain: false, viewFiles: true }, { security: "strict", sessionsWhere: "hidden", movePlain: false, viewFiles: true }],
      [{ security: "paranoid", sessionsWhere: "tmux", movePlain: "yes", viewFiles: 1 }, { security: null, sessionsWhere: null, movePlain: null, viewFiles: null }],
      [{}, { security: null, sessionsWhere: null, movePlain: null, viewFiles: null }],
    ];
    for (const [settings, want] of cases) {
      const read = advancedSettings({ settings });
      const got = { security: read.security, sessionsWhere: read.sessionsWhere, movePlain: read.movePlain, viewFiles: read.viewFiles };
      assert.deepEqual(got, want, JSON.stringify(settings));
    }
  });

  test("the voice setting stays unknown unless it is a bool, and folders and tools keep their valid entries", () => {
    const read = advancedSettings({
      settings: { voice: false, tasks: true, taskFolders: [{ path: "/Users/ana/site" }, { path: "" }, "nope", { path: "/srv/x\u0007" }] },
      taskTools: [{ name: "Claude Code" }, { name: 3 }, null],
    });
    assert.equal(read.voice, false);
    assert.equal(read.tasks, true);
    assert.deepEqual(read.taskFolders, ["/Users/ana/site"]);
    assert.deepEqual(read.taskTools, ["Claude Code"]);
    assert.equal(advancedSettings({ settings: { voice: "on" } }).voice, null);
    assert.equal(advancedSettings(null).voice, null);
  });

  test("a folder is named by its last component", () => {
    const cases = [
      ["/Users/ana/projects/site", "site"],
      ["/Users/ana/projects/site/", "site"],
      ["C:\\work\\app", "app"],
      ["/", "/"],
    ];
    for (const [path, want] of cases) assert.equal(folderName(path), want, path);
  });
});

describe("answers shown as toasts", () => {
  test("opening Claude Code with the reply channel", () => {
    const cases = [
      [{ ok: true, terminal: "iTerm2" }, { ok: true, key: "m_terminalOpened", vars: { terminal: "iTerm2" } }],
      [{ ok: true }, { ok: true, key: "m_terminalOpened", vars: { terminal: "Terminal" } }],
      [
        { ok: false, reason: "notOnPath", found: "/Users/ana/.local/bin/claude" },
        { ok: false, key: "m_terminalNotOnPath", vars: { path: "/Users/ana/.local/bin/claude", dir: "/Users/ana/.local/bin" } },
      ],
      [{ ok: false, reason: "notOnPath", found: null }, { ok: false, key: "m_terminalNoClaude", vars: {} }],
      [{ ok: false, reason: "noTerminal" }, { ok: false, key: "m_terminalNone", vars: {} }],
      [{ ok: false, reason: "failed", details: "boom" }, null],
      [null, null],
    ];
    for (const [answer, want] of cases) assert.deepEqual(replyTerminalToast(answer), want, JSON.stringify(answer));
  });

  test("phone tasks become rows; only a finished Claude Code task opens again", () => {
    const rows = liveTaskRows({
      tasks: [
        { id: "tA1b2C3d", tool: "claude", auto: true, folder: "/srv/site", state: "done", text: "Fix the footer" },
        { id: "tZZZZZZZ", tool: "codex", state: "running" },
        { id: "tQ1w2E3r", tool: "claude", state: "running", text: "Long job" },
        "not a task",
      ],
    });
    assert.deepEqual(
      rows.map((row) => [row.title, row.parts.map((p) => p.key ?? p.text), row.openable]),
      [
        ["Fix the footer", ["Claude Code", "m_taskAuto", "/srv/site", "m_taskStates_done"], true],
        ["tZZZZZZZ", ["Codex", "m_taskStates_running"], false],
        ["Long job", ["Claude Code", "m_taskStates_running"], false],
      ],
    );
    assert.deepEqual(liveTaskRows(null), []);
  });
});
