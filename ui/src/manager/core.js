// The manager's frame at work: its context, the start and stop sequences with their timers,
// section switching, the action runner with its toasts, and the quiet background refreshes.
import { failureCause, failureText } from "../i18n/failures.js";
import { errorText } from "../core/widgets.js";
import { discoverEventBatcher, mergeDiscoverEvents } from "../wizard/gadgets.js";
import { createActionQueue, DEFAULT_LIMIT_MS } from "./queue.js";

export const SECTION_IDS = Object.freeze(["now", "apps", "toviks", "phone", "hooks", "tools", "permissions", "updates", "shortcuts", "app"]);

const TOAST_LIMIT = 3;
const OK_TOAST_MS = 4_500;
const UNDO_TOAST_MS = 8_000;
const REFRESH_LIMIT_MS = 40_000;
const AWAY_EVERY_MS = 15_000;

let ctx = null;
let queue = null;
let deferredStatus = null;
let toastCounter = 0;
let listeners = [];
let timers = [];
let inFlight = new Set();
let watchStop = null;
let watchGeneration = 0;
let awayFetchedAt = 0;
let startGeneration = 0;

// What the sections plug in: views and enter/leave hooks by section id; quiet refreshes by key;
// and the named steps of the start sequence that belong to a section.
const sections = new Map();
const refreshers = new Map();
const hooks = {};

// parts: {view(m, t), enter(), leave(), afterRuntimeUpdate()}, each optional.
export function registerSection(id, parts) {
  sections.set(id, { ...(sections.get(id) ?? {}), ...parts });
}
export const sectionParts = (id) => sections.get(id) ?? {};

export function registerRefresh(key, work) {
  refreshers.set(key, work);
}

// Named hooks: appsStart, onDeepLink, loadTools, loadUpdates, autoUpdateRuntime, updateRuntime,
// startDeskPoll, resetDeskPoll, sweep.
export function setManagerHook(name, fn) {
  hooks[name] = fn;
}

// A section's timers and polls that end with the manager.
const stopHandlers = [];
export function onManagerStop(stop) {
  stopHandlers.push(stop);
}
const hook = (name) => hooks[name];
// A section's use of another's step, such as the runtime update behind a button.
export const managerHook = hook;

export const managerContext = () => ctx;
export const mgr = () => ctx.get();
export const mset = (patch) => ctx.set(patch);
export const mt = (key, vars) => ctx.t(key, vars);
export const mapi = () => ctx.api();
export const isFrozen = () => Boolean(ctx?.frozen?.());
export const actionQueue = () => queue;

// The boot hands the context over once; the wizard's finish starts the manager with it later.
export function setManagerContext(context) {
  ctx = context;
}

// options.clock: the action queue's clock (tests give a manual one).
export function initManager(context = ctx, options = {}) {
  ctx = context;
  queue?.stopAll();
  deferredStatus = null;
  hook("resetDeskPoll")?.();
  queue = createActionQueue({
    cancel: (job) => mapi().cancelJob(job),
    onChange: (records) => {
      const patch = { actions: records };
      if (records.length === 0 && deferredStatus !== null) {
        patch.status = deferredStatus;
        deferredStatus = null;
      }
      mset(patch);
    },
    clock: options.clock,
  });
}

const quiet = (work) =>
  Promise.resolve()
    .then(work)
    .catch(() => null);

function listen(subscribe) {
  const generation = startGeneration;
  Promise.resolve()
    .then(subscribe)
    .then((unlisten) => {
      if (typeof unlisten !== "function") return;
      // A listener that arrives after a stop is dropped at once.
      if (generation !== startGeneration) quiet(unlisten);
      else listeners.push(unlisten);
    })
    .catch(() => {});
}

function dropListeners() {
  for (const unlisten of listeners) quiet(unlisten);
  listeners = [];
}

function clearTimers() {
  for (const timer of timers) globalThis.clearInterval(timer);
  timers = [];
}

// A status event: written at once when nothing runs, else held back until the list empties.
export function receiveStatus(status) {
  if (mgr().actions.length === 0) mset({ status });
  else deferredStatus = status;
  if (mgr().section === "now" && Date.now() - awayFetchedAt >= AWAY_EVERY_MS) refreshKey("away");
}

// Runs the start sequence; does nothing on a frozen page.
export async function startManager() {
  if (isFrozen()) return;
  startGeneration += 1;
  const generation = startGeneration;
  const api = mapi();
  const stale = () => generation !== startGeneration;
  mset({ ready: "preparing" });
  const shell = await quiet(() => api.shell(ctx.lang()));
  const autostart = await quiet(() => api.autostart());
  if (stale()) return;
  mset({ shell: shell ?? null, autostart: autostart === true });

  dropListeners();
  listen(() => api.onAppUpdate((appUpd) => mset({ appUpd })));
  const appUpd = await quiet(() => api.appUpdate());
  if (stale()) return;
  if (appUpd?.checked) mset({ appUpd });

  await quiet(() => api.checkClaude());
  let notReady = null;
  try {
    notReady = await api.preparePairing();
  } catch (error) {
    notReady = { key: "noPlugin", reason: errorText(error) };
  }
  if (stale()) return;
  if (notReady) {
    // Kept for the failed page: its cause, and the check's own words behind a fold.
    mset({ ready: "failed", notReady });
    return;
  }
  mset({ ready: "ready" });

  listen(() => api.onJobProgress((job, line) => queue?.progress(job, line)));
  listen(() => api.onStatus(receiveStatus));
  listen(() => api.onReplyTyped((payload) => showToast({ key: "reply-typed", text: String(payload?.text ?? ""), ok: payload?.ok === true })));
  listen(() => api.onDeepLink((link) => hook("onDeepLink")?.(link)));

  const link = await quiet(() => api.deepLinkTake());
  if (stale()) return;
  if (link) mset({ section: "apps", link });

  hook("appsStart")?.();
  loadStatus();
  showSection(mgr().section);
  startTimers();

  if (mgr().section !== "tools") quiet(() => hook("loadTools")?.());
  if (mgr().section !== "updates" && mgr().section !== "toviks") {
    await quiet(() => hook("loadUpdates")?.());
    if (stale()) return;
  }
  quiet(() => hook("autoUpdateRuntime")?.());
}

function startTimers() {
  clearTimers();
  refreshKey("newPhones");
  refreshKey("pending");
  timers.push(globalThis.setInterval(() => refreshKey("newPhones"), 30_000));
  let tick = 0;
  timers.push(
    globalThis.setInterval(() => {
      tick += 1;
      if (tick % 5 === 0) refreshKey("pending");
      const m = mgr();
      if (m.ask?.state === "waiting" || m.pending.some((p) => p.held)) refreshKey("ask");
    }, 2_000),
  );
  hook("startDeskPoll")?.();
  timers.push(globalThis.setInterval(sweep, 1_000));
}

// Drops what has expired and keeps countdowns moving; writes only while one is shown.
function sweep() {
  const m = mgr();
  const now = Date.now();
  const patch = {};
  if (m.pending.length > 0) {
    const pending = m.pending.filter((p) => !(typeof p.expiresAt === "number" && p.expiresAt <= now));
    patch.pending = pending;
  } else if (m.ask?.state === "waiting") {
    patch.ask = { ...m.ask };
  }
  if (m.desk.length > 0) patch.desk = m.desk.filter((item) => !(typeof item.expires === "number" && item.expires <= now));
  if (Object.keys(patch).length > 0) mset(patch);
}

export function stopManager() {
  startGeneration += 1;
  dropListeners();
  stopGadgetWatch();
  clearTimers();
  for (const stop of stopHandlers) quiet(stop);
  hook("resetDeskPoll")?.();
  inFlight = new Set();
}

function refreshKey(key) {
  const work = refreshers.get(key);
  if (!work) return;
  if (key === "away") awayFetchedAt = Date.now();
  refreshInBackground(key, work);
}

// A quiet refresh: never on a frozen page, before ready, beside a listed action, or twice at once.
export function refreshInBackground(key, work) {
  if (isFrozen() || mgr().ready !== "ready" || mgr().actions.length > 0 || inFlight.has(key)) return;
  const set = inFlight;
  set.add(key);
  let timer = null;
  const limit = new Promise((resolve) => {
    timer = globalThis.setTimeout(resolve, REFRESH_LIMIT_MS);
  });
  Promise.race([quiet(work), limit]).finally(() => {
    globalThis.clearTimeout(timer);
    set.delete(key);
  });
}

function startGadgetWatch() {
  if (watchStop) return;
  const generation = ++watchGeneration;
  watchStop = () => {};
  const take = discoverEventBatcher((events) => {
    if (generation === watchGeneration) mset({ gadgets: mergeDiscoverEvents(mgr().gadgets, events).rows });
  });
  Promise.resolve()
    .then(() =>
      mapi().watch((event) => {
        if (generation === watchGeneration) take(event);
      }),
    )
    .then((stop) => {
      if (generation !== watchGeneration) quiet(stop);
      else watchStop = stop;
    })
    .catch(() => {
      if (generation === watchGeneration) watchStop = null;
    });
}

function stopGadgetWatch() {
  watchGeneration += 1;
  const stop = watchStop;
  watchStop = null;
  if (stop) quiet(stop);
}

export function showSection(section) {
  const m = mgr();
  const patch = { section, confirm: null };
  if (section !== "apps" && m.more.token) patch.more = { ...m.more, token: null, tokenCopied: false };
  const leaving = m.section;
  mset(patch);
  if (isFrozen() || mgr().ready !== "ready") return;
  if (leaving !== section) quiet(() => sectionParts(leaving).leave?.());
  if (section === "toviks") {
    startGadgetWatch();
    if (!mgr().updates) quiet(() => hook("loadUpdates")?.());
  } else {
    stopGadgetWatch();
  }
  if (section === "tools") {
    quiet(() => hook("loadTools")?.());
    loadStatus();
  }
  if (section === "updates") quiet(() => hook("loadUpdates")?.());
  if (section === "now") refreshKey("away");
  quiet(() => sectionParts(section).enter?.());
}

// The plugin's status; a refusal for the account's terms shows the legal banner instead.
export async function loadStatus() {
  let answer;
  try {
    answer = await mapi().plugin({ cmd: "status" }, null);
  } catch {
    return;
  }
  const legal = answer?.ok === false && (answer?.json?.error === "legal_acceptance_required" || failureCause(answer?.message) === "legalAccept");
  if (legal) mset({ phone: { ...mgr().phone, legal: true } });
  else if (answer?.json !== undefined && answer?.json !== null) mset({ status: answer.json });
}

export function showToast(toast) {
  toastCounter += 1;
  const fresh = { ...toast, id: toastCounter };
  const kept = mgr().toasts.filter((old) => old.text !== fresh.text && !(fresh.key !== undefined && fresh.key !== null && old.key === fresh.key));
  mset({ toasts: [...kept, fresh].slice(-TOAST_LIMIT) });
  if (fresh.ok) {
    globalThis.setTimeout(() => closeToast(fresh.id), fresh.undo ? UNDO_TOAST_MS : OK_TOAST_MS);
  } else {
    globalThis.requestAnimationFrame?.(() => document.querySelector(`[data-key="toast-${fresh.id}"]`)?.scrollIntoView?.({ block: "nearest" }));
  }
  return fresh.id;
}

export function closeToast(id) {
  const toasts = mgr().toasts;
  if (toasts.some((toast) => toast.id === id)) mset({ toasts: toasts.filter((toast) => toast.id !== id) });
}

export function dropToasts(key) {
  const toasts = mgr().toasts;
  if (toasts.some((toast) => toast.key === key)) mset({ toasts: toasts.filter((toast) => toast.key !== key) });
}

// The failure toast of an answer: context text, then the cause's; legal and update causes
// carry their way out.
export function failureToast(key, answer, failure, retry) {
  const context = failure ?? { key: "ctx_generic" };
  const { text, details, cause } = failureText(mt, context.key, answer?.message, context.vars);
  const toast = { key, ok: false, text, details, retry };
  if (answer?.timedOut) {
    toast.text = `${mt(context.key, context.vars)} ${mt("m_timedOut", { s: Math.round((answer.limitMs ?? DEFAULT_LIMIT_MS) / 1000) })}`;
  } else if (cause === "legalAccept") {
    mset({ phone: { ...mgr().phone, legal: true } });
    toast.action = { label: mt("m_openAccount"), link: ctx.lang() === "en" ? "accountEn" : "account" };
  } else if (cause === "needsUpdate") {
    toast.needsUpdate = true;
    toast.action = {
      label: mt("m_runtimeUpdateNow"),
      run: async () => {
        const updated = await hook("updateRuntime")?.();
        if (updated && retry) retry();
      },
    };
  }
  return showToast(toast);
}

export function openLink(which) {
  return Promise.resolve()
    .then(() => mapi().openLink(which))
    .catch((error) => showToast({ key: "link", ok: false, text: mt("m_linkFailed2"), details: errorText(error) }));
}

// The one way sections run a command. Answers true when the action succeeded.
export async function runAction(id, run, after, failure, toggle, options = {}) {
  if (isFrozen() || !queue) return false;
  if (queue.get(id) || queue.known(id)) return false;
  const { object = id, label = "m_busy", timeoutMs = DEFAULT_LIMIT_MS, inlineFailure = false, asks } = options;
  const okText = Object.hasOwn(options, "okText") ? options.okText : mt("m_done");
  let full = null;
  const answer = await queue.run({
    id,
    object,
    label: mt(label),
    timeoutMs,
    toggle,
    run: async (job) => {
      const result = await run(job);
      full = result;
      try {
        await after?.(result);
      } catch {
        // a follow-up's own failure is not the action's
      }
      return { ok: result?.ok === true, message: result?.message ?? "" };
    },
  });
  if (answer.ok) {
    if (okText === null) dropToasts(id);
    else showToast({ key: id, ok: true, text: okText });
    return true;
  }
  if (!answer.timedOut && asks?.(full ?? answer)) {
    dropToasts(id);
    return false;
  }
  if (!inlineFailure || answer.timedOut) {
    failureToast(id, answer, failure, () => runAction(id, run, after, failure, toggle, options));
  }
  return false;
}

// A section's load failure under its slot, or none when message is null.
export function setLoadError(slot, key, message, retry) {
  const loadErr = { ...mgr().loadErr };
  if (message === null || message === undefined) delete loadErr[slot];
  else {
    const { text, details, cause } = failureText(mt, key, message);
    loadErr[slot] = { key: slot, ok: false, text, details, retry, needsUpdate: cause === "needsUpdate" };
  }
  mset({ loadErr });
}

export const clearLoadErrors = () => mset({ loadErr: {} });
