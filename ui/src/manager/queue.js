// The action queue: one running action per object, a job id and a time limit per action, and
// the job cancelled on the native side when its limit passes.
import { errorText } from "../core/widgets.js";

export const STOPPED_TEXT = "(stopped: it took too long)";
export const DEFAULT_LIMIT_MS = 45_000;

const systemClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle),
};

let jobCounter = 0;

// The native side takes 1 to 64 characters of A-Z, a-z, 0-9, "_" and "-".
export function newJobId(actionId, now = Date.now()) {
  const stem = String(actionId ?? "").replace(/[^A-Za-z0-9_-]/g, "-").slice(0, 40);
  const id = `${stem}-${Math.max(0, Math.floor(now)).toString(36)}-${(jobCounter++).toString(36)}`;
  return id;
}

// The promise's answer, or a failed answer once ms have passed; a rejection becomes a failed answer.
export function withTimeLimit(promise, ms, clock = systemClock) {
  return new Promise((resolve) => {
    const timer = clock.setTimeout(() => resolve({ ok: false, message: STOPPED_TEXT, json: null }), ms);
    Promise.resolve(promise).then(
      (value) => {
        clock.clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clock.clearTimeout(timer);
        resolve({ ok: false, message: errorText(error), json: null });
      },
    );
  });
}

// hooks: cancel(job), onChange(records), clock (now, setTimeout, clearTimeout).
export function createActionQueue({ cancel, onChange, clock = systemClock }) {
  clock = clock ?? systemClock;
  const records = [];
  const promises = new Map();
  const chains = new Map();
  let stopped = false;

  const report = () => {
    if (!stopped) onChange(records.map((record) => ({ ...record })));
  };
  const recordOf = (id) => records.find((record) => record.id === id);

  async function execute(record, spec) {
    if (record.status !== "running") {
      record.status = "running";
      record.startedAt = clock.now();
      report();
    }
    let timer = null;
    const expired = new Promise((resolve) => {
      timer = clock.setTimeout(() => {
        Promise.resolve()
          .then(() => cancel(record.job))
          .catch(() => {});
        resolve({ ok: false, message: STOPPED_TEXT, timedOut: true, limitMs: spec.timeoutMs });
      }, spec.timeoutMs);
    });
    const work = Promise.resolve()
      .then(() => spec.run(record.job))
      .catch((error) => ({ ok: false, message: errorText(error) }));
    const answer = await Promise.race([work, expired]);
    clock.clearTimeout(timer);
    return answer;
  }

  function run(spec) {
    const known = promises.get(spec.id);
    if (known) return known;
    const timeoutMs = spec.timeoutMs ?? DEFAULT_LIMIT_MS;
    const object = spec.object ?? spec.id;
    const record = {
      id: spec.id,
      object,
      status: "queued",
      label: spec.label ?? "",
      step: null,
      job: newJobId(spec.id, clock.now()),
      startedAt: clock.now(),
      toggle: spec.toggle ?? null,
    };
    const before = chains.get(object);
    if (!before) record.status = "running";
    records.push(record);
    report();

    const step = (before ? before.then(() => {}, () => {}) : Promise.resolve()).then(() => execute(record, { ...spec, timeoutMs }));
    const settled = step.then((answer) => {
      const at = records.indexOf(record);
      if (at >= 0) records.splice(at, 1);
      promises.delete(spec.id);
      if (chains.get(object) === chain) chains.delete(object);
      report();
      return answer;
    });
    const chain = settled.then(() => {}, () => {});
    chains.set(object, chain);
    // A stopped queue's callers never go on.
    const promise = settled.then((answer) => (stopped ? new Promise(() => {}) : answer));
    promises.set(spec.id, promise);
    return promise;
  }

  return {
    run,
    get: (id) => {
      const record = recordOf(id);
      return record ? { ...record } : undefined;
    },
    list: () => records.map((record) => ({ ...record })),
    known: (id) => promises.has(id),
    progress(job, line) {
      const record = records.find((r) => r.job === job);
      if (!record) return;
      record.step = line;
      report();
    },
    stopAll() {
      stopped = true;
      for (const record of records) {
        Promise.resolve()
          .then(() => cancel(record.job))
          .catch(() => {});
      }
    },
  };
}

// Time limits of the actions that do not take the default.
export const LIMITS = Object.freeze({
  app: 200_000,
  long: 360_000,
  check: 150_000,
  firmware: 660_000,
  voice: 125_000,
  voiceSetup: 61 * 60_000,
  terminalOne: 200_000,
  terminalAll: 400_000,
  bridgeWait: 32 * 60_000,
  bridge: 90_000,
});
