// The updates section's operations against a stand-in UiApi: the start-time runtime check, the
// runtime update's results, the update information load, the desktop update and the firmware flow.
import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";
import { makeUiApi } from "../src/core/api.js";
import { initManager, registerSection, setManagerHook } from "../src/manager/core.js";
import { freshManagerState } from "../src/manager/state.js";
import {
  autoUpdateRuntime,
  checkUpdates,
  installAppUpdate,
  loadUpdates,
  openFirmware,
  runtimeTooOld,
  runtimeUpdateOffered,
  sendFirmware,
  updateRuntime,
} from "../src/manager/updates.js";
import { typeFirmwareCode } from "../src/manager/updates-actions.js";
import { translate } from "../src/i18n/lang.js";
import { settle } from "./support/clock.mjs";


const RUNTIME_OK = { runtime: { ok: true, key: "", details: "" }, version: "1.45.0", claude: null };
const check = (current, extra = {}) => ({ ok: true, message: "", json: { plugin: { current, latest: "1.45.0", needsUpdate: true }, devices: [], ...extra } });

let state;
let sent;
let lang;
// answers: plugin tag -> answer (or a function of the cmd); other keys name UiApi methods.
function start(answers = {}, initial = {}, clock) {
  state = freshManagerState({ ready: "ready", ...initial });
  sent = [];
  lang = "en";
  const api = {
    cancelJob: async (job) => sent.push(["cancel_job", job]),
    plugin: async (cmd, job) => {
      sent.push(["plugin", cmd, job]);
      const answer = answers[cmd.cmd];
      if (answer instanceof Error) throw answer;
      return typeof answer === "function" ? answer(cmd) : answer ?? { ok: false, message: "no answer", json: null };
    },
    updateRuntime: async (job) => {
      sent.push(["update_runtime", job]);
      return typeof answers.updateRuntime === "function" ? answers.updateRuntime(job) : answers.updateRuntime ?? RUNTIME_OK;
    },
    checkAppUpdate: async () => {
      sent.push(["app_update_check"]);
      if (answers.checkAppUpdate instanceof Error) throw answers.checkAppUpdate;
      return answers.checkAppUpdate ?? null;
    },
    openLink: async (which) => sent.push(["open_link", which]),
    installAppUpdate: answers.installAppUpdate,
    ...answers.api,
  };
  initManager(
    {
      api: () => api,
      t: (key, vars) => translate(lang, key, vars),
      get: () => state,
      set: (patch) => {
        state = { ...state, ...patch };
      },
      lang: () => lang,
      frozen: () => false,
    },
    { clock },
  );
}

const sentNames = () => sent.map(([name, cmd]) => (name === "plugin" ? `plugin.${cmd.cmd}` : name));

describe("start-time runtime check", () => {
  const rows = [
    { name: "1.43.9 from the update check updates by itself", check: check("1.43.9"), status: null, runs: true },
    { name: "1.44.0 does not", check: check("1.44.0"), status: null, runs: false },
    { name: "a newer one does not", check: check("1.50.2"), status: null, runs: false },
    { name: "no version known does not", check: { ok: false, message: "bridge down", json: null }, status: null, runs: false },
    { name: "a version that is not X.Y.Z is never older", check: check("v1.2.0"), status: null, runs: false },
    { name: "without the check, the app status's version counts", check: { ok: false, message: "x", json: null }, status: { ok: true, message: "", json: { version: "1.40.0" } }, runs: true },
    { name: "the check's version wins over the app status's", check: check("1.44.1"), status: { ok: true, message: "", json: { version: "1.40.0" } }, runs: false },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      start({ updateCheck: row.check, appStatus: row.status ?? { ok: false, message: "", json: null } });
      const result = await autoUpdateRuntime();
      assert.equal(sentNames().includes("update_runtime"), row.runs);
      assert.equal(result, true);
      // It loaded first, since nothing was known.
      assert.ok(sentNames().includes("plugin.updateCheck"));
    });
  }

  test("runtimeTooOld reads the check, then the app status", () => {
    const cases = [
      [{ updates: { plugin: { current: "1.43.9" } } }, true],
      [{ updates: { plugin: { current: "1.44.0" } } }, false],
      [{ updates: { plugin: { current: "1.44" } } }, false],
      [{ updates: { plugin: { current: "1.43" } } }, false],
      [{ updates: { plugin: {} }, app: { version: "1.43.9" } }, true],
      [{ updates: null, app: { version: null } }, false],
      [{ updates: { plugin: { current: "1.43.9-beta" } } }, false],
      [{}, false],
    ];
    for (const [m, want] of cases) assert.equal(runtimeTooOld(m), want, JSON.stringify(m));
  });

  test("a loaded state is not loaded again, and a running update is not started twice", async () => {
    let release;
    start({ updateRuntime: () => new Promise((resolve) => (release = resolve)) }, { updates: check("1.43.9").json });
    const first = autoUpdateRuntime();
    await settle();
    assert.equal(await autoUpdateRuntime(), false);
    assert.deepEqual(sentNames(), ["update_runtime"]);
    release(RUNTIME_OK);
    assert.equal(await first, true);
  });
});

describe("runtime update button", () => {
  const rows = [
    ["an equal plugin version shows no button", { updates: { plugin: { current: "1.44.2", latest: "1.44.2", needsUpdate: false } } }, false],
    ["a waiting update shows it", { updates: { plugin: { current: "1.44.2", latest: "1.45.0", needsUpdate: true } } }, true],
    ["a running update keeps it", { updates: null, actions: [{ id: "runtime" }] }, true],
    ["nothing known shows none", { updates: null, actions: [] }, false],
  ];
  for (const [name, m, want] of rows) test(name, () => assert.equal(runtimeUpdateOffered(m), want));
});

describe("runtime update", () => {
  test("a claude not-ok adds its note while the runtime update counts as done", async () => {
    const calls = { claudePlugin: 0, tools: 0, after: 0 };
    setManagerHook("updateClaudePlugin", async () => (calls.claudePlugin += 1));
    setManagerHook("loadTools", async () => (calls.tools += 1));
    registerSection("apps", { afterRuntimeUpdate: () => (calls.after += 1) });
    const answer = { runtime: { ok: true, key: "", details: "" }, version: "1.45.0", claude: { ok: false, key: "claudeUpdate", details: "claude: exit 1" } };
    start({ updateRuntime: answer, updateCheck: check("1.45.0") }, { loadErr: { tools: { text: "old" } } });
    assert.equal(await updateRuntime(), true);
    await settle();
    const [done, note] = state.updResult;
    assert.equal(done.ok, true);
    assert.equal(done.text, translate("en", "m_runtimeUpdated", { version: "1.45.0" }));
    assert.equal(note.ok, false);
    assert.ok(note.text.startsWith(translate("en", "ctx_claudePlugin")), note.text);
    assert.equal(note.details, "claude: exit 1");
    // Shown on another section: both are toasts, neither replacing the other.
    assert.deepEqual(state.toasts.map((t) => t.ok), [true, false]);
    note.retry();
    await settle();
    assert.equal(calls.claudePlugin, 1);
    assert.equal(calls.tools, 1);
    assert.equal(calls.after, 1);
    assert.deepEqual(state.loadErr, {});
    assert.equal(state.actions.length, 0);
  });

  test("a failed update reports the context and cause, with a retry, and clears nothing", async () => {
    const answer = { runtime: { ok: false, key: "runtimeUpdate", details: "curl: (6) Could not resolve host" }, version: null, claude: null };
    start({ updateRuntime: answer, updateCheck: check("1.43.9") }, { section: "updates", loadErr: { tools: { text: "old" } } });
    assert.equal(await updateRuntime(), false);
    assert.equal(state.updResult.length, 1);
    assert.equal(state.updResult[0].text, `${translate("en", "ctx_runtime")} ${translate("en", "why_offline")}`);
    // On the updates section the result shows there, not as a toast.
    assert.deepEqual(state.toasts, []);
    assert.ok(state.loadErr.tools);
    await state.updResult[0].retry();
    assert.equal(sentNames().filter((n) => n === "update_runtime").length, 2);
  });

  test("the key stands in for missing details", async () => {
    start({ updateRuntime: { runtime: { ok: false, key: "noStandalone", details: "" }, version: null }, updateCheck: check("1.43.9") });
    await updateRuntime();
    assert.equal(state.updResult[0].details, "noStandalone");
  });

  test("one that never answers is cancelled after 360 s and says so", async () => {
    const timers = [];
    let now = 0;
    const clock = {
      now: () => now,
      setTimeout: (fn, ms) => timers.push({ fn, at: now + ms }) - 1,
      clearTimeout: (i) => {
        if (timers[i]) timers[i].fn = () => {};
      },
    };
    start({ updateRuntime: () => new Promise(() => {}) }, { section: "updates" }, clock);
    const run = updateRuntime();
    await settle();
    const job = state.actions[0].job;
    assert.equal(state.actions[0].object, "updates");
    const limit = timers.find((t) => t.at === 360_000);
    assert.ok(limit, "a 360 s limit");
    now = 360_000;
    limit.fn();
    assert.equal(await run, false);
    assert.deepEqual(sent.filter(([name]) => name === "cancel_job"), [["cancel_job", job]]);
    assert.equal(state.updResult[0].text, `${translate("en", "ctx_runtime")} ${translate("en", "m_timedOut", { s: 360 })}`);
  });
});

describe("update information", () => {
  test("the first failure shows the load error with a retry; a success clears it; later failures keep the state", async () => {
    let answer = { ok: false, message: "unknown command: update", json: null };
    start({ updateCheck: () => answer, appStatus: { ok: true, message: "", json: { autoUpdate: false, version: "1.44.0" } } });
    assert.deepEqual(await loadUpdates(), { ok: false, message: "unknown command: update" });
    assert.equal(state.loadErr.updates.needsUpdate, true);
    assert.ok(state.loadErr.updates.text.startsWith(translate("en", "ctx_loadUpdates")));
    assert.deepEqual(state.app, { autoUpdate: false, version: "1.44.0" });
    answer = check("1.44.0");
    await state.loadErr.updates.retry();
    await settle();
    assert.equal(state.loadErr.updates, undefined);
    assert.equal(state.updates.plugin.current, "1.44.0");
    answer = { ok: false, message: "offline", json: null };
    assert.equal((await loadUpdates()).ok, false);
    assert.equal(state.loadErr.updates, undefined);
    assert.equal(state.updates.plugin.current, "1.44.0");
  });

  test("app status: automatic updates are on unless the answer says false", async () => {
    const cases = [
      [{ autoUpdate: false, version: "1.2.3" }, { autoUpdate: false, version: "1.2.3" }],
      [{}, { autoUpdate: true, version: null }],
      [{ autoUpdate: "no", version: 7 }, { autoUpdate: true, version: null }],
    ];
    for (const [json, want] of cases) {
      start({ appStatus: { ok: true, message: "", json }, updateCheck: check("1.44.0") });
      await loadUpdates();
      assert.deepEqual(state.app, want);
    }
  });

  test("a rejected call counts as a failed answer", async () => {
    start({ updateCheck: new Error("bridge gone"), appStatus: new Error("bridge gone") });
    assert.deepEqual(await loadUpdates(), { ok: false, message: "bridge gone" });
    assert.equal(state.app, null);
  });

  test("the check loads and asks the desktop feed; it succeeds when the load did", async () => {
    const appUpd = { current: "1.0.0", latest: "1.1.0", installable: true, error: null, checked: true };
    start({ updateCheck: check("1.44.0"), checkAppUpdate: appUpd });
    assert.equal(await checkUpdates(), true);
    assert.deepEqual(state.appUpd, appUpd);
    assert.equal(state.toasts.at(-1).text, translate("en", "m_checked"));
    start({ updateCheck: { ok: false, message: "timed out", json: null }, checkAppUpdate: new Error("feed down") });
    assert.equal(await checkUpdates(), false);
    assert.ok(state.toasts.at(-1).text.startsWith(translate("en", "ctx_check")));
    assert.equal(typeof state.toasts.at(-1).retry, "function");
  });
});

describe("desktop update", () => {
  const LATEST = { current: "1.0.0", latest: "1.1.0", installable: true, error: null, checked: true };

  const rows = [
    ["not installable, English", "en", { ...LATEST, installable: false }, null, "downloadsEn"],
    ["not installable, Portuguese", "pt", { ...LATEST, installable: false }, null, "downloads"],
    ["after a failed install", "en", LATEST, { error: "bad signature" }, "downloadsEn"],
  ];
  for (const [name, language, appUpd, appInstall, page] of rows) {
    test(`${name}: opens the download page`, async () => {
      start({ installAppUpdate: async () => assert.fail("no install") }, { appUpd, appInstall });
      lang = language;
      await installAppUpdate();
      assert.deepEqual(sent, [["open_link", page]]);
    });
  }

  test("nothing without a latest version or while a download runs", async () => {
    for (const [appUpd, appInstall] of [[{ ...LATEST, latest: null }, null], [LATEST, { done: 5, total: 10 }]]) {
      start({ installAppUpdate: async () => assert.fail("no install") }, { appUpd, appInstall });
      await installAppUpdate();
      assert.deepEqual(sent, []);
    }
  });

  test("progress shows while it downloads; afterwards the state is read again", async () => {
    const seen = [];
    const after = { ...LATEST, latest: null };
    start({
      checkAppUpdate: after,
      installAppUpdate: async (onProgress) => {
        seen.push(state.appInstall);
        onProgress(10, 100);
        seen.push(state.appInstall);
      },
    }, { appUpd: LATEST });
    await installAppUpdate();
    assert.deepEqual(seen, [{ done: 0, total: null }, { done: 10, total: 100 }]);
    assert.equal(state.appInstall, null);
    assert.deepEqual(state.appUpd, after);
  });

  test("a failed install sets the cleaned error after its listener is gone; later progress is ignored", async () => {
    const order = [];
    let deliver;
    const api = makeUiApi({
      invoke: async (cmd) => {
        order.push(cmd);
        if (cmd === "app_update_install") throw "Error: \u001b[31mthe download did not match its signature\u001b[0m";
        return null;
      },
      listen: async (event, handler) => {
        order.push(`listen ${event}`);
        deliver = (payload) => handler({ payload });
        return () => order.push(`unlisten ${event}`);
      },
    });
    start({ api: { installAppUpdate: api.installAppUpdate } }, { appUpd: LATEST });
    await installAppUpdate();
    assert.deepEqual(order, ["listen app-update-progress", "app_update_install", "unlisten app-update-progress"]);
    assert.deepEqual(state.appInstall, { error: "the download did not match its signature" });
    deliver({ done: 1, total: 2 });
    assert.deepEqual(state.appInstall, { error: "the download did not match its signature" });
    await installAppUpdate();
    assert.deepEqual(sent, [["open_link", "downloadsEn"]]);
  });
});

describe("firmware", () => {
  const DEVICE = { id: "desk-1", name: "Desk", online: true, needsUpdate: true, fw: "2.0.0", latest: "2.1.0" };
  const updates = { plugin: { current: "1.44.0", latest: "1.44.0", needsUpdate: false }, devices: [DEVICE] };

  test("an open answer with codeRequired false is sent at once without a code", async () => {
    start({ updateOpen: { ok: true, message: "", json: { codeRequired: false } }, updateSend: { ok: true, message: "sent", json: null }, updateCheck: { ok: true, message: "", json: updates } }, { updates, section: "updates" });
    assert.equal(await openFirmware("desk-1"), true);
    const sends = sent.filter(([name, cmd]) => name === "plugin" && cmd.cmd === "updateSend");
    assert.equal(sends.length, 1);
    assert.deepEqual(sends[0][1], { cmd: "updateSend", id: "desk-1", code: null });
    assert.match(sends[0][2], /^fw-desk-1-/);
    assert.equal(state.fw.stage, "done");
  });

  test("otherwise the code is asked; the field keeps four digits and the send carries them", async () => {
    start({ updateOpen: { ok: true, message: "", json: { codeRequired: true } }, updateSend: { ok: true, message: "", json: null }, updateCheck: { ok: true, message: "", json: updates } }, { updates });
    await openFirmware("desk-1");
    assert.deepEqual(state.fw, { id: "desk-1", stage: "code", code: "", message: null });
    const typed = [["4a8", "48"], ["48 27 99", "4827"], ["x", ""], ["١٢٣٤", ""]];
    for (const [text, want] of typed) assert.equal(typeFirmwareCode("desk-1", text), want, text);
    typeFirmwareCode("desk-1", "4827");
    assert.equal(state.fw.code, "4827");
    // Not on the updates section: the outcome is a toast too.
    assert.equal(await sendFirmware("desk-1", "Desk"), true);
    assert.deepEqual(sent.find(([, cmd]) => cmd?.cmd === "updateSend")[1], { cmd: "updateSend", id: "desk-1", code: "4827" });
    assert.equal(state.toasts.at(-1).text, translate("en", "m_fwUpdated", { name: "Desk" }));
  });

  test("an ok open answer without JSON fails the open; a failed send keeps the message for its retry", async () => {
    start({ updateOpen: { ok: true, message: "nothing to say", json: null } }, { updates, section: "updates" });
    assert.equal(await openFirmware("desk-1"), false);
    assert.deepEqual(state.fw, { id: "desk-1", stage: "failed", code: null, message: "nothing to say" });
    start({ updateSend: { ok: false, message: "Desk is offline.", json: null } }, { updates, fw: { id: "desk-1", stage: "code", code: "1234", message: null } });
    assert.equal(await sendFirmware("desk-1", "Desk"), false);
    assert.equal(state.fw.stage, "failed");
    assert.equal(state.fw.message, "Desk is offline.");
    const toast = state.toasts.at(-1);
    assert.equal(toast.text, `${translate("en", "ctx_fw", { name: "Desk" })} ${translate("en", "why_gadgetOffline")}`);
  });
});
