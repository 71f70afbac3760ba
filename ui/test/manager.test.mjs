// The manager's action layer with a manual clock: the queue, the runner's toasts, job ids and
// the status hold-back.
import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";
import fc from "fast-check";
import { createActionQueue, newJobId, withTimeLimit } from "../src/manager/queue.js";
import { initManager, receiveStatus, runAction, showToast } from "../src/manager/core.js";
import { freshManagerState } from "../src/manager/state.js";
import { translate } from "../src/i18n/lang.js";
import { deferred, manualClock, settle } from "./support/clock.mjs";

describe("action queue", () => {
  test("a second run of the same id joins the first: one record, one command", async () => {
    const clock = manualClock();
    const reports = [];
    const queue = createActionQueue({ cancel: () => {}, onChange: (list) => reports.push(list), clock });
    const answer = deferred();
    let runs = 0;
    const spec = { id: "runtime", label: "busy", run: () => ((runs += 1), answer.promise) };
    const first = queue.run(spec);
    const second = queue.run(spec);
    assert.equal(first, second);
    assert.equal(queue.list().length, 1);
    await settle();
    assert.equal(runs, 1);
    answer.resolve({ ok: true, message: "" });
    assert.deepEqual(await first, { ok: true, message: "" });
    assert.deepEqual(reports.at(-1), []);
  });

  test("an action on a busy object waits its turn, then runs", async () => {
    const clock = manualClock();
    const queue = createActionQueue({ cancel: () => {}, onChange: () => {}, clock });
    const first = deferred();
    const order = [];
    queue.run({ id: "a", object: "updates", run: () => (order.push("a"), first.promise) });
    const second = queue.run({ id: "b", object: "updates", run: async () => (order.push("b"), { ok: true }) });
    queue.run({ id: "c", object: "other", run: async () => (order.push("c"), { ok: true }) });
    await settle();
    assert.deepEqual(queue.list().map((r) => [r.id, r.status]), [["a", "running"], ["b", "queued"]]);
    assert.deepEqual(order, ["a", "c"]);
    first.resolve({ ok: false, message: "no" });
    assert.deepEqual(await second, { ok: true });
    assert.deepEqual(order, ["a", "c", "b"]);
    assert.deepEqual(queue.list(), []);
  });

  test("a command that never answers is cancelled on its job at the limit", async () => {
    const clock = manualClock();
    const cancelled = [];
    const queue = createActionQueue({ cancel: (job) => cancelled.push(job), onChange: () => {}, clock });
    const promise = queue.run({ id: "hang", run: () => new Promise(() => {}) });
    const job = queue.get("hang").job;
    await settle();
    await clock.advance(44_999);
    assert.deepEqual(cancelled, []);
    await clock.advance(1);
    assert.deepEqual(cancelled, [job]);
    assert.deepEqual(await promise, { ok: false, message: "(stopped: it took too long)", timedOut: true, limitMs: 45_000 });
  });

  test("progress lines land on the record of their job; after stopAll nothing is reported or settles", async () => {
    const clock = manualClock();
    const reports = [];
    const cancelled = [];
    const queue = createActionQueue({ cancel: (job) => cancelled.push(job), onChange: (list) => reports.push(list), clock });
    const answer = deferred();
    let settled = false;
    queue.run({ id: "x", run: () => answer.promise }).then(() => {
      settled = true;
    });
    const job = queue.get("x").job;
    queue.progress(job, "step one");
    assert.equal(reports.at(-1)[0].step, "step one");
    queue.progress("other-job", "ignored");
    assert.equal(queue.get("x").step, "step one");
    const count = reports.length;
    queue.stopAll();
    await settle();
    assert.deepEqual(cancelled, [job]);
    answer.resolve({ ok: true });
    await settle();
    assert.equal(reports.length, count);
    assert.equal(settled, false);
  });

  test("withTimeLimit: a rejection and an expiry both become failed answers", async () => {
    const clock = manualClock();
    assert.deepEqual(await withTimeLimit(Promise.reject(new Error("boom")), 10, clock), { ok: false, message: "boom", json: null });
    const late = withTimeLimit(new Promise(() => {}), 10, clock);
    await clock.advance(10);
    assert.deepEqual(await late, { ok: false, message: "(stopped: it took too long)", json: null });
  });

  test("newJobId always meets the native job id rule", () => {
    fc.assert(
      fc.property(fc.string({ unit: "binary", maxLength: 200 }), fc.nat(), (id, now) => /^[A-Za-z0-9_-]{1,64}$/.test(newJobId(id, now))),
    );
    assert.match(newJobId("app:pet/x", 36), /^app-pet-x-10-[0-9a-z]+$/);
  });
});

describe("action runner and toasts", () => {
  let state;
  let clock;
  let cancelled;
  beforeEach(() => {
    state = freshManagerState({ ready: "ready" });
    clock = manualClock();
    cancelled = [];
    initManager(
      {
        api: () => ({ cancelJob: async (job) => cancelled.push(job) }),
        t: (key, vars) => translate("en", key, vars),
        get: () => state,
        set: (patch) => {
          state = { ...state, ...patch };
        },
        lang: () => "en",
        frozen: () => false,
      },
      { clock },
    );
  });

  test("two presses start one action; a timed-out one cancels its job and names 45 s", async () => {
    let runs = 0;
    const run = () => ((runs += 1), new Promise(() => {}));
    const first = runAction("runtime", run, null, { key: "ctx_generic" });
    assert.equal(await runAction("runtime", run, null, { key: "ctx_generic" }), false);
    await settle();
    assert.equal(runs, 1);
    const job = state.actions[0].job;
    await clock.advance(45_000);
    assert.equal(await first, false);
    assert.deepEqual(cancelled, [job]);
    assert.equal(state.toasts.length, 1);
    assert.equal(state.toasts[0].ok, false);
    assert.match(state.toasts[0].text, /^Couldn't do that\. It took more than 45 s/);
  });

  test("a failure toast carries the cause, details and a retry that runs again", async () => {
    let runs = 0;
    const ok = await runAction("x", async () => ((runs += 1), { ok: false, message: "Usage: tovik <cmd>", json: null }), null, { key: "ctx_generic" });
    assert.equal(ok, false);
    const [toast] = state.toasts;
    assert.equal(toast.text, `${translate("en", "ctx_generic")} ${translate("en", "why_needsUpdate")}`);
    assert.equal(toast.needsUpdate, true);
    assert.equal(toast.details, "Usage: tovik <cmd>");
    await toast.retry();
    assert.equal(runs, 2);
  });

  test("the fourth toast drops the oldest; a same-text or same-key toast replaces", () => {
    for (const text of ["one", "two", "three", "four"]) showToast({ text, ok: false });
    assert.deepEqual(state.toasts.map((t) => t.text), ["two", "three", "four"]);
    showToast({ text: "three", ok: false });
    assert.deepEqual(state.toasts.map((t) => t.text), ["two", "four", "three"]);
    showToast({ key: "k", text: "keyed", ok: false });
    showToast({ key: "k", text: "keyed again", ok: false });
    assert.deepEqual(state.toasts.map((t) => t.text), ["four", "three", "keyed again"]);
  });

  test("a status event during an action waits until the list empties; the last one wins", async () => {
    const answer = deferred();
    const done = runAction("x", () => answer.promise, null, null, null, { okText: null });
    await settle();
    receiveStatus({ n: 1 });
    receiveStatus({ n: 2 });
    assert.equal(state.status, null);
    answer.resolve({ ok: true, message: "" });
    assert.equal(await done, true);
    assert.deepEqual(state.status, { n: 2 });
    receiveStatus({ n: 3 });
    assert.deepEqual(state.status, { n: 3 });
  });
});

describe("start sequence timers", () => {
  test("quiet refreshes: newPhones now and every 30 s, pending now and every fifth 2 s tick; the sweep drops what expired; stop ends them", async (t) => {
    t.mock.timers.enable({ apis: ["setInterval", "setTimeout"] });
    const { registerRefresh, startManager, stopManager } = await import("../src/manager/core.js");
    const counts = { newPhones: 0, pending: 0 };
    registerRefresh("newPhones", async () => {
      counts.newPhones += 1;
    });
    registerRefresh("pending", async () => {
      counts.pending += 1;
    });
    let state = freshManagerState();
    const unlisten = async () => () => {};
    const api = {
      shell: async () => ({ hasTray: true }),
      autostart: async () => false,
      onAppUpdate: unlisten,
      appUpdate: async () => null,
      checkClaude: async () => null,
      preparePairing: async () => null,
      onJobProgress: unlisten,
      onStatus: unlisten,
      onReplyTyped: unlisten,
      onDeepLink: unlisten,
      deepLinkTake: async () => null,
      plugin: async () => ({ ok: true, message: "", json: null }),
      watch: async () => () => {},
      cancelJob: async () => true,
    };
    initManager({
      api: () => api,
      t: (key, vars) => translate("en", key, vars),
      get: () => state,
      set: (patch) => {
        state = { ...state, ...patch };
      },
      lang: () => "en",
      frozen: () => false,
    });
    await startManager();
    await settle();
    assert.equal(state.ready, "ready");
    assert.deepEqual(counts, { newPhones: 1, pending: 1 });

    const now = Date.now();
    state = { ...state, pending: [{ id: "old", expiresAt: now - 1 }, { id: "new", expiresAt: now + 3_600_000 }] };
    t.mock.timers.tick(1_000);
    assert.deepEqual(state.pending.map((p) => p.id), ["new"]);

    t.mock.timers.tick(9_000);
    await settle();
    assert.deepEqual(counts, { newPhones: 1, pending: 2 });
    // Refreshes settle between ticks, as they do between real timer firings.
    for (let step = 0; step < 2; step += 1) {
      t.mock.timers.tick(10_000);
      await settle();
    }
    assert.deepEqual(counts, { newPhones: 2, pending: 4 });

    stopManager();
    t.mock.timers.tick(60_000);
    await settle();
    assert.deepEqual(counts, { newPhones: 2, pending: 4 });
  });
});
