// The install plan made of the AI tools screen's choices, the install run against a recording
// stand-in api, and the choice of the failure text.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { installFailureText, installSteps } from "../src/wizard/install.js";
import { installPlan, somethingPlanned } from "../src/wizard/plan.js";

const claude = (info) => ({ status: "done", info: { found: true, path: "/bin/claude", version: "2.1.0 (Claude Code)", tooOld: false, minVersion: "2.0.0", ...info } });
const row = (id, found = true) => ({ id, label: id, found, version: null, path: found ? `/bin/${id}` : null });
const stateOf = ({ info = {}, list = [], chosen = {}, limits = true } = {}) => ({
  claude: claude(info),
  tools: { status: "done", list, chosen, limits },
});

describe("install plan", () => {
  const rows = [
    ["Claude Code chosen with limits and one tool", stateOf({ list: [row("codex")] }), { claude: true, limits: true, tools: ["codex"] }],
    ["Claude Code too old", stateOf({ info: { tooOld: true }, list: [row("codex")] }), { claude: false, limits: false, tools: ["codex"] }],
    ["Claude Code unticked keeps the limits out", stateOf({ chosen: { claude: false } }), { claude: false, limits: false, tools: [] }],
    ["limits unticked", stateOf({ limits: false }), { claude: true, limits: false, tools: [] }],
    [
      "tools not found or unticked are left out, list order kept",
      stateOf({ list: [row("opencode"), row("codex", false), row("gemini"), row("cursor")], chosen: { gemini: false } }),
      { claude: true, limits: true, tools: ["opencode", "cursor"] },
    ],
    ["a scan row for Claude Code is not a second tool", stateOf({ list: [row("claude"), row("codex")] }), { claude: true, limits: true, tools: ["codex"] }],
    ["nothing found", stateOf({ info: { found: false, path: null, version: null }, list: [row("codex", false)] }), { claude: false, limits: false, tools: [] }],
  ];
  for (const [name, state, want] of rows) {
    test(name, () => assert.deepEqual(installPlan(state), want));
  }

  test("something planned", () => {
    assert.equal(somethingPlanned({ claude: false, limits: false, tools: [] }), false);
    assert.equal(somethingPlanned({ claude: true, limits: false, tools: [] }), true);
    assert.equal(somethingPlanned({ claude: false, limits: false, tools: ["codex"] }), true);
  });
});

// A stand-in UiApi: each method records its call and answers from `answers` (a value, or a
// function of the onProgress callback or the argument); a thrown answer is a rejected call.
function recordingApi(answers = {}) {
  const calls = [];
  const answer = async (name, arg) => {
    calls.push(name === "setupAgent" ? `${name}:${arg}` : name);
    const value = answers[name];
    const result = typeof value === "function" ? await value(arg) : value;
    if (result instanceof Error) throw result;
    return result;
  };
  const api = {
    installRuntime: (onProgress) => answer("installRuntime", onProgress),
    preparePairing: () => answer("preparePairing"),
    installPlugin: (onProgress) => answer("installPlugin", onProgress),
    autoUpdate: () => answer("autoUpdate"),
    setupAgent: (id) => answer("setupAgent", id),
    linkStatusline: () => answer("linkStatusline"),
  };
  return { api, calls };
}

const GOOD = {
  installRuntime: { ok: true, updated: false },
  preparePairing: null,
  installPlugin: { ok: true, updated: false },
  autoUpdate: { ok: true, message: "auto-update on" },
  setupAgent: (id) => ({ ok: true, message: `${id} connected` }),
  linkStatusline: { ok: true, message: "status line linked" },
};

// Runs the steps and keeps everything the callbacks heard, in order.
async function run(plan, answers = {}) {
  const { api, calls } = recordingApi({ ...GOOD, ...answers });
  const heard = [];
  const result = await installSteps(api, plan, {
    step: (key) => heard.push(["step", key]),
    note: (key, warn) => heard.push(["note", key, warn]),
    log: (line) => heard.push(["log", line]),
  });
  return { result, calls, heard };
}

const notes = (heard) => heard.filter(([kind]) => kind === "note").map(([, key, warn]) => [key, warn]);
const steps = (heard) => heard.filter(([kind]) => kind === "step").map(([, key]) => key);
const logs = (heard) => heard.filter(([kind]) => kind === "log").map(([, line]) => line);

describe("installSteps", () => {
  const FULL = { claude: true, limits: true, tools: ["codex", "gemini"] };

  test("everything planned: commands in order, results and limits", async () => {
    const { result, calls, heard } = await run(FULL);
    assert.deepEqual(calls, [
      "installRuntime", "preparePairing", "installPlugin", "autoUpdate", "setupAgent:codex", "setupAgent:gemini", "linkStatusline",
    ]);
    assert.deepEqual(steps(heard), ["download", "node", "tools", "limits"]);
    assert.deepEqual(notes(heard), []);
    assert.deepEqual(logs(heard), ["auto-update on", "codex connected", "gemini connected", "status line linked"]);
    assert.deepEqual(result, {
      kind: "ok",
      updated: false,
      limitsOk: true,
      results: {
        claude: { ok: true, message: "" },
        codex: { ok: true, message: "codex connected" },
        gemini: { ok: true, message: "gemini connected" },
      },
    });
  });

  test("the runtime's progress reaches the callbacks and its updated flag the result", async () => {
    const installRuntime = (onProgress) => {
      onProgress({ kind: "step", key: "node" });
      onProgress({ kind: "step", key: "elsewhere" });
      onProgress({ kind: "note", key: "slowMirror", warn: true });
      onProgress({ kind: "note", key: "plain" });
      onProgress({ kind: "log", line: "Tovik 1.2.3 checked" });
      onProgress({ kind: "step", key: "runtime" });
      return { ok: true, updated: true };
    };
    const { result, heard } = await run({ claude: false, limits: false, tools: ["codex"] }, { installRuntime });
    assert.deepEqual(heard.slice(0, 6), [
      ["step", "download"],
      ["step", "node"],
      ["note", "slowMirror", true],
      ["note", "plain", false],
      ["log", "Tovik 1.2.3 checked"],
      ["step", "runtime"],
    ]);
    assert.equal(result.updated, true);
  });

  test("of the plugin install only log lines and warning notes count", async () => {
    const installPlugin = (onProgress) => {
      onProgress({ kind: "step", key: "marketplace" });
      onProgress({ kind: "note", key: "refreshing", warn: false });
      onProgress({ kind: "note", key: "refreshFailed", warn: true });
      onProgress({ kind: "log", line: "claude plugin install tovik" });
      onProgress({ kind: "step", key: "plugin" });
      return { ok: true, updated: true };
    };
    const { heard } = await run({ claude: true, limits: false, tools: [] }, { installPlugin });
    assert.deepEqual(steps(heard), ["download", "node", "tools"]);
    assert.deepEqual(notes(heard), [["refreshFailed", true]]);
    assert.deepEqual(logs(heard), ["claude plugin install tovik", "auto-update on"]);
  });

  test("a failed plugin install: no status line, limits and tools warned", async () => {
    const { result, calls, heard } = await run(FULL, {
      installPlugin: { ok: false, key: "pluginInstall", details: "claude: plugin not installed" },
    });
    assert.deepEqual(calls, ["installRuntime", "preparePairing", "installPlugin", "setupAgent:codex", "setupAgent:gemini"]);
    assert.deepEqual(steps(heard), ["download", "node", "tools"]);
    assert.deepEqual(notes(heard), [["claudeFailed", true]]);
    assert.equal(logs(heard)[0], "claude: plugin not installed");
    assert.equal(result.limitsOk, false);
    assert.deepEqual(result.results.claude, { ok: false, message: "claude: plugin not installed" });
  });

  test("a rejected plugin install counts as failed with its error's text", async () => {
    const { result, calls } = await run(FULL, { installPlugin: () => new Error("bridge gone") });
    assert.ok(!calls.includes("linkStatusline"));
    assert.ok(!calls.includes("autoUpdate"));
    assert.deepEqual(result.results.claude, { ok: false, message: "bridge gone" });
    assert.equal(result.limitsOk, false);
  });

  test("limits not planned: no status line and no limitsOk at all", async () => {
    const { result, calls } = await run({ claude: true, limits: false, tools: [] });
    assert.ok(!calls.includes("linkStatusline"));
    assert.equal(Object.hasOwn(result, "limitsOk"), false);
  });

  test("failures of the small commands become warning notes and do not stop the run", async () => {
    const { result, calls, heard } = await run(FULL, {
      autoUpdate: () => new Error("auto update refused"),
      setupAgent: (id) => (id === "codex" ? { ok: false, message: "codex: no config" } : new Error("gemini gone")),
      linkStatusline: { ok: false, message: "settings.json is broken" },
    });
    assert.deepEqual(calls.at(-1), "linkStatusline");
    assert.deepEqual(notes(heard), [
      ["autoUpdateFailed", true],
      ["toolsFailed", true],
      ["limitsFailed", true],
    ]);
    assert.deepEqual(logs(heard), ["auto update refused", "codex: no config", "gemini gone", "settings.json is broken"]);
    assert.deepEqual(result.results.gemini, { ok: false, message: "gemini gone" });
    assert.equal(result.limitsOk, false);
  });

  test("nothing planned: the note noneChosen, no tools step", async () => {
    const { result, calls, heard } = await run({ claude: false, limits: false, tools: [] });
    assert.deepEqual(calls, ["installRuntime", "preparePairing"]);
    assert.deepEqual(steps(heard), ["download", "node"]);
    assert.deepEqual(notes(heard), [["noneChosen", false]]);
    assert.deepEqual(result, { kind: "ok", updated: false, results: {} });
  });

  test("not ready for pairing ends the run before the tools", async () => {
    const rows = [
      ["an answer", { key: "noNode", reason: "node 18 is too old" }, { key: "noNode", reason: "node 18 is too old" }],
      ["a rejected call", () => new Error("no answer"), { key: "noPlugin" }],
    ];
    for (const [name, preparePairing, notReady] of rows) {
      const { result, calls } = await run(FULL, { preparePairing });
      assert.deepEqual(result, { kind: "notReady", notReady }, name);
      assert.deepEqual(calls, ["installRuntime", "preparePairing"], name);
    }
  });

  test("a failed runtime install ends the run at once", async () => {
    const rows = [
      ["an Err answer", { ok: false, key: "runtimeCheck", details: "sha256 mismatch" }, { kind: "failed", key: "runtimeCheck", details: "sha256 mismatch" }],
      ["a rejected call", () => new Error("command refused"), { kind: "failed", key: null, details: "command refused" }],
      ["a rejected call with a plain value", () => { throw "gate closed"; }, { kind: "failed", key: null, details: "gate closed" }],
    ];
    for (const [name, installRuntime, want] of rows) {
      const { result, calls, heard } = await run(FULL, { installRuntime });
      assert.deepEqual(result, want, name);
      assert.deepEqual(calls, ["installRuntime"], name);
      assert.deepEqual(steps(heard), ["download"], name);
    }
  });
});

describe("install failure text", () => {
  const t = (key) => `<${key}>`;
  const rows = [
    [{ key: "runtimeDownload", details: "curl: (22) The requested URL returned error: 404" }, "<ctx_runtime> <why_notPublished>"],
    [{ key: "runtimeInstall", details: "\u001b[31mError: release 1.2.3 not found on the server\u001b[0m" }, "<ctx_runtime> <why_notPublished>"],
    [{ key: null, details: "HTTP 404" }, "<ctx_runtime> <why_notPublished>"],
    [{ key: "runtimeDownload", details: "could not resolve host" }, "<err_runtimeDownload>"],
    [{ key: "runtimeCheck", details: "sha256 mismatch" }, "<err_runtimeCheck>"],
    [{ key: "runtimeNode", details: "node 18" }, "<err_runtimeNode>"],
    [{ key: "runtimeInstall", details: "exit 1" }, "<err_runtimeInstall>"],
    [{ key: "runtimeUpdate", details: "exit 1" }, "<err_generic>"],
    [{ key: null, details: "command refused" }, "<err_generic>"],
    [{ key: "runtimeDownload", details: "error 4040 bytes" }, "<err_runtimeDownload>"],
    [undefined, "<err_generic>"],
  ];
  for (const [failure, want] of rows) {
    test(JSON.stringify(failure) ?? "no failure", () => assert.equal(installFailureText(t, failure), want));
  }
});
