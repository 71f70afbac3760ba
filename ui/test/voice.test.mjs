// The voice card's and the terminal card's readings: setup progress and its stage words, what
// the card shows for a status and an error, the declined offer, the terminal status, the merge
// of a switch's answer and the line under each tool.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { voiceErrorKind, voiceState } from "../src/readers/voice.js";
import {
  VOICE_ERROR_TEXTS,
  failedAfterSwitch,
  freshVoice,
  helperDue,
  mergeTools,
  modelMb,
  offerDeclined,
  setupStage,
  stageWords,
  switchedEntry,
  termGettingReady,
  termLine,
  termOfferShown,
  termState,
  termTool,
  termUseTools,
  voiceCardPlan,
} from "../src/manager/voice-model.js";

const status = (fields) => voiceState({ model: "missing", on: false, engine: null, ...fields });
const tool = (ai, fields = {}) => ({ ai, label: ai.toUpperCase(), installed: true, on: false, state: "ready", reason: null, note: null, ...fields });

describe("voice setup progress", () => {
  test("progress lines give the stage and its words", () => {
    const engine = status({});
    const withEngine = status({ engine: "/opt/tovik/whisper" });
    const cases = [
      ["progress engine 7", engine, "m_voiceEngine", { pct: 7 }, 1],
      ["  progress model 250 ", engine, "m_voiceDownloading", { pct: 100, mb: 574 }, 2],
      ["42%", engine, "m_voiceDownloading", { pct: 42, mb: 574 }, 2],
      ["Downloading the model ggml-base.bin", engine, "m_voiceDownloading", { pct: 0, mb: 574 }, 2],
      ["Baixando o modelo ggml", engine, "m_voiceDownloading", { pct: 0, mb: 574 }, 2],
      ["unpacking", engine, "m_voiceEngineStart", {}, 1],
      ["unpacking", withEngine, "m_voiceDownloadStart", { mb: 574 }, 2],
      [null, withEngine, "m_voiceDownloadStart", { mb: 574 }, 2],
      ["progress engine 7 more", engine, "m_voiceEngineStart", {}, 1],
    ];
    for (const [line, st, key, vars, n] of cases) {
      const words = stageWords(setupStage(line, st), modelMb(st));
      assert.deepEqual([words.key, words.vars, words.n], [key, vars, n], String(line));
    }
  });

  test("the model size is read in whole megabytes", () => {
    const cases = [
      [status({}), 574],
      [status({ modelBytes: 1_600_000_000 }), 1600],
      [status({ modelBytes: 141_499_999 }), 141],
      [null, 574],
    ];
    for (const [st, want] of cases) assert.equal(modelMb(st), want);
  });
});

describe("the voice card", () => {
  const plan = (st, extra = {}, repliesOn = true) => voiceCardPlan({ ...freshVoice(), st, ...extra }, repliesOn);

  test("what shows for each status", () => {
    const cases = [
      ["nothing installed", status({}), { ready: false, needs: "m_voiceNeedsBoth", setupButton: "m_voiceSetup", remove: false, unsupported: false }],
      ["engine only", status({ engine: "/e" }), { ready: false, needs: "m_voiceNeedsModel", setupButton: "m_voiceSetup", remove: false, unsupported: false }],
      ["ready", status({ engine: "/e", model: "ok", on: true }), { ready: true, needs: null, setupButton: null, remove: true, unsupported: false }],
      ["bad model", status({ engine: "/e", model: "bad" }), { ready: false, needs: null, setupButton: "m_voiceRedownload", remove: true, unsupported: false }],
      ["installing", status({ installing: true }), { ready: false, needs: null, setupButton: null, remove: false, unsupported: false }],
      ["no engine for this system", status({ supported: false }), { ready: false, needs: null, setupButton: null, remove: false, unsupported: true }],
    ];
    for (const [name, st, want] of cases) {
      const got = plan(st);
      assert.deepEqual(
        { ready: got.ready, needs: got.needs, setupButton: got.setupButton, remove: got.remove, unsupported: got.unsupported },
        want,
        name,
      );
    }
  });

  test("a setup error shows its kind's text in the card, unless it says the system is unsupported", () => {
    const cases = [
      [{ error: "manifest_signature" }, "", "m_voiceErrVerify"],
      [{ error: "engine_download_failed" }, "", "m_voiceErrDownload"],
      [{ error: "model_sha" }, "", "m_voiceErrVerify"],
      [{ error: "engine_run" }, "", "m_voiceErrEngine"],
      [{ error: "declined" }, "", "m_voiceErrConsent"],
      [{ error: "what" }, "", "m_voiceErrOther"],
      [null, "Usage: tovik <command>", "m_restartFailed_needs_update"],
    ];
    for (const [json, output, key] of cases) {
      const error = { kind: voiceErrorKind(json, output), details: "x" };
      const got = plan(status({}), { error });
      assert.equal(VOICE_ERROR_TEXTS[got.error.kind], key, JSON.stringify(json));
      assert.equal(got.setupButton, null, "no setup button beside an error");
      assert.equal(got.needs, null);
    }
    const unsupported = plan(status({}), { error: { kind: "unsupported", details: "" } });
    assert.equal(unsupported.unsupported, true);
    assert.equal(unsupported.error, null);
    // With an engine present the system is supported after all: no note.
    assert.equal(plan(status({ engine: "/e" }), { error: { kind: "unsupported", details: "" } }).unsupported, false);
  });

  test("the replies note shows while replies are off, never beside the unsupported note", () => {
    assert.equal(plan(status({}), {}, false).needsReplies, true);
    assert.equal(plan(status({}), {}, true).needsReplies, false);
    assert.equal(plan(status({ supported: false }), {}, false).needsReplies, false);
  });

  test("a declined offer holds for the version it was declined in", () => {
    const cases = [
      ["1.21.2", "1.21.2", true],
      ["1.21.2", "1.22.0", false],
      [null, "1.21.2", false],
      ["1.21.2", undefined, false],
      ["", "", false],
    ];
    for (const [stored, version, want] of cases) assert.equal(offerDeclined(stored, version), want, `${stored} / ${version}`);
  });
});

describe("the terminal card", () => {
  test("tools failing a rule are dropped", () => {
    const cases = [
      [tool("codex"), true],
      [tool("github-copilot"), true],
      [tool("all"), false],
      [tool("status"), false],
      [tool("x"), false],
      [tool("Codex"), false],
      [tool("codex", { label: "" }), false],
      [tool("codex", { label: "Co\u0001dex" }), false],
      [tool("codex", { installed: "yes" }), false],
      [tool("codex", { state: "broken" }), false],
      [tool("codex", { reason: "Not A Word" }), true],
    ];
    for (const [entry, kept] of cases) assert.equal(termTool(entry) !== null, kept, JSON.stringify(entry));
    assert.equal(termTool(tool("codex", { reason: "Not A Word" })).reason, null);
  });

  test("the status needs a list of tools; the helper defaults to missing", () => {
    assert.equal(termState({ helper: { state: "ready" } }), null);
    const term = termState({ shims: [tool("codex"), { ai: "bad" }], ides: [{ id: "vscode", name: "VS Code", state: "blocked" }, { id: "x" }] });
    assert.deepEqual(term.helper, { state: "missing", reason: null });
    assert.deepEqual(term.shims.map((t) => t.ai), ["codex"]);
    assert.deepEqual(term.ides, [{ id: "vscode", name: "VS Code", state: "blocked" }]);
  });

  test("a switch answer is its list of tools or one tool", () => {
    assert.deepEqual(termUseTools({ shims: [tool("codex", { on: true }), tool("gemini")] }).map((t) => [t.ai, t.on]), [["codex", true], ["gemini", false]]);
    assert.deepEqual(termUseTools(tool("codex", { on: true })).map((t) => t.ai), ["codex"]);
    assert.deepEqual(termUseTools({ ok: true }), []);
  });

  test("a tool missing from its switch-on answer is blocked by a failed check and says so", () => {
    const codex = tool("codex");
    const cases = [
      [true, [], { on: false, state: "blocked", reason: "check_failed" }, "check_failed"],
      [false, [], { on: false, state: "ready", reason: null }, null],
      [true, [tool("codex", { on: true, reason: "getting_ready" })], { on: true, state: "ready", reason: "getting_ready" }, null],
    ];
    for (const [on, answered, want, line] of cases) {
      const entry = switchedEntry(codex, on, answered);
      assert.deepEqual({ on: entry.on, state: entry.state, reason: entry.reason }, want);
      assert.equal(termLine(entry, failedAfterSwitch(["gemini", "codex"], "codex", on, entry)), line);
    }
    // A later switch that leaves it on, or switches it off, takes it off the failed list.
    assert.deepEqual(failedAfterSwitch(["codex", "gemini"], "codex", true, { on: true }), ["gemini"]);
    assert.deepEqual(failedAfterSwitch(["codex"], "codex", false, { on: false }), []);
  });

  test("the line under a tool", () => {
    const cases = [
      [tool("codex", { reason: "system" }), [], "system"],
      [tool("codex", { on: true, reason: "helper_blocked" }), [], "helper_blocked"],
      [tool("codex", { reason: "helper_blocked" }), [], null],
      [tool("codex", { reason: "path_unwritable" }), ["codex"], "path_unwritable"],
      [tool("copilot", { note: "copilot_consent" }), [], "copilot_consent"],
      [tool("codex", { on: true, reason: "getting_ready", note: "check_failed" }), [], "check_failed"],
      [tool("codex", { on: true, reason: "getting_ready" }), [], null],
    ];
    for (const [entry, failed, want] of cases) assert.equal(termLine(entry, failed), want, JSON.stringify(entry));
  });

  test("merging keeps the order and adds new tools last", () => {
    const term = termState({ shims: [tool("codex"), tool("gemini")] });
    const merged = mergeTools(term, [tool("gemini", { on: true }), tool("opencode")]);
    assert.deepEqual(merged.shims.map((t) => [t.ai, t.on]), [["codex", false], ["gemini", true], ["opencode", false]]);
    assert.deepEqual(mergeTools(null, [tool("codex")]).shims.map((t) => t.ai), ["codex"]);
  });

  test("the offer, the ready poll and the helper install", () => {
    const state = (...shims) => termState({ helper: { state: "missing" }, shims });
    const cases = [
      ["one supported, none on", state(tool("codex")), false, { offer: true, poll: false }],
      ["already answered", state(tool("codex")), true, { offer: false, poll: false }],
      ["only unsupported", state(tool("codex", { state: "unsupported" })), false, { offer: false, poll: false }],
      ["one on", state(tool("codex", { on: true, reason: "getting_ready" })), false, { offer: false, poll: true }],
      ["getting ready but not installed", state(tool("codex", { on: true, installed: false, reason: "getting_ready" })), false, { offer: false, poll: false }],
    ];
    for (const [name, term, done, want] of cases) {
      assert.deepEqual({ offer: termOfferShown(term, done), poll: termGettingReady(term) }, want, name);
    }
    const on = state(tool("codex", { on: true }));
    const hour = 60 * 60_000;
    const due = [
      [on, null, 0, true],
      [on, 1_000, 1_000 + hour - 1, false],
      [on, 1_000, 1_000 + hour, true],
      [state(tool("codex")), null, 0, false],
      [termState({ helper: { state: "ready" }, shims: [tool("codex", { on: true })] }), null, 0, false],
      [null, null, 0, false],
    ];
    for (const [term, last, now, want] of due) assert.equal(helperDue(term, last, now), want, `${last} ${now}`);
  });
});
