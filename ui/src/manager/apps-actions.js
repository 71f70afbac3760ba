// The apps section at work: loading the app list, starting the app runner, turning apps on and
// off with their undo, removal, logs, deep links, the programs' SDK access, the App screen and
// adding one's own program. Every command runs through runAction.
import { errorText } from "../core/widgets.js";
import { failureCause } from "../i18n/failures.js";
import { sdkState, sdkToken } from "../readers/other.js";
import { isObject } from "../readers/text.js";
import { readAppsAnswer, readFolds, setupRequests } from "./apps-model.js";
import {
  failureToast,
  isFrozen,
  managerContext,
  mapi,
  mgr,
  mset,
  mt,
  runAction,
  sectionParts,
  setLoadError,
  showSection,
  showToast,
} from "./core.js";
import { LIMITS, withTimeLimit } from "./queue.js";

const LOAD_SLOT = "apps";
const LIST_LIMIT_MS = 40_000;
export const FOLDS_KEY = "tovik.apps.sections";
export const NO_TOKEN = "The plugin gave no token.";
const COPIED_MS = 2_500;
// The local values a fresh list replaces with the stored ones.
const LOCAL_KEYS = Object.freeze(["when", "dwells", "order", "sessionsBetween", "pin", "limitsTop"]);

const failed = (error) => ({ ok: false, message: errorText(error), json: null });
const hasJson = (answer) => answer?.json !== null && answer?.json !== undefined;
const lang = () => managerContext()?.lang?.() ?? "en";
export const parts = () => sectionParts("apps");
export const appsPatch = (patch) => mset({ apps: { ...mgr().apps, ...patch } });
const plugin = (cmd, job = null) =>
  Promise.resolve()
    .then(() => mapi().plugin(cmd, job))
    .catch(failed);

// The list as the page reads it now (the reading is memoised on the answer and the language).
export const appsModel = (m = mgr()) => readAppsAnswer(m.apps.raw, lang());
export const findApp = (id, m = mgr()) => appsModel(m).apps.find((app) => app.id === id) ?? null;

// ---- The list ----

let loading = null;
let again = false;

async function loadOnce() {
  const answer = await withTimeLimit(plugin({ cmd: "appsList" }), LIST_LIMIT_MS);
  if (answer?.ok === true && hasJson(answer)) {
    if (mgr().loadErr[LOAD_SLOT]) setLoadError(LOAD_SLOT, null, null);
    const apps = { ...mgr().apps, raw: answer.json };
    for (const key of LOCAL_KEYS) delete apps[key];
    mset({ apps });
    handleLink();
  } else if (mgr().apps.raw === null) {
    const message = typeof answer?.message === "string" && answer.message !== "" ? answer.message : "(no answer)";
    setLoadError(LOAD_SLOT, "ctx_appsLoad", message, () => {
      setLoadError(LOAD_SLOT, null, null);
      loadApps();
    });
  }
}

// Never two loads at once; one asked meanwhile runs once more when the running one ends, so the
// list after a command always shows its outcome. The promise settles when no load is left.
export function loadApps() {
  if (isFrozen()) return Promise.resolve();
  if (loading) {
    again = true;
    return loading;
  }
  loading = (async () => {
    do {
      again = false;
      await loadOnce();
    } while (again);
  })().finally(() => {
    loading = null;
  });
  return loading;
}

const reload = () => loadApps();

// ---- Starting the apps ----

const PANIC = /\((?:panic|pânico)\)/i;

export async function appsStart() {
  let answer = null;
  const ok = await runAction(
    "appsStart",
    async (job) => {
      answer = await plugin({ cmd: "appsStart" }, job);
      return answer;
    },
    null,
    { key: "ctx_appsStart" },
    undefined,
    { object: "apps", label: "m_appsStarting", okText: null, inlineFailure: true },
  );
  // A time-out has its own toast already; without an answer nothing more is known.
  if (ok || answer === null) return ok;
  const message = String(answer.message ?? "");
  if (failureCause(message) === "needsUpdate" || PANIC.test(message)) return false;
  failureToast("appsStart", answer, { key: "ctx_appsStart" }, () => appsStart());
  return false;
}

// ---- On, off and removal ----

function enableRun(app) {
  const install = parts().installThenEnable;
  if (app.installed === false && install) return (job) => install(app, job);
  return (job) => plugin({ cmd: "appsEnable", id: app.id }, job);
}

// Turning an app on, as the switches, the deep-link dialog and the catalogue use it.
export function enableApp(app, switchId = `app-${app.id}`, okText = mt("m_appOnDone", { name: app.name }), label = "m_appEnabling") {
  return runAction(`app:${app.id}`, enableRun(app), reload, { key: "ctx_appToggle", vars: { name: app.name } }, switchId ? { id: switchId, on: true } : undefined, {
    label,
    timeoutMs: LIMITS.app,
    okText,
  });
}

export function undoToast(app, opposite) {
  const name = app.name;
  showToast({
    key: `app:${app.id}`,
    ok: true,
    text: mt("m_appGone", { name }),
    undo: () =>
      runAction(`app:${app.id}`, (job) => plugin(opposite, job), reload, { key: "ctx_appToggle", vars: { name } }, undefined, {
        label: "m_appEnabling",
        timeoutMs: LIMITS.app,
        okText: mt("m_appBack", { name }),
      }),
  });
}

// The on/off switch (and the screen switch of an official app without a separate one).
export async function setAppOn(app, on) {
  if (on) return enableApp(app);
  const name = app.name;
  const ok = await runAction(
    `app:${app.id}`,
    (job) => plugin({ cmd: "appsDisable", id: app.id }, job),
    reload,
    { key: "ctx_appToggle", vars: { name } },
    { id: `app-${app.id}`, on: false },
    { label: "m_appDisabling", timeoutMs: LIMITS.app, okText: app.official ? null : mt("m_appOffDone", { name }) },
  );
  if (ok && app.official) undoToast(app, { cmd: "appsEnable", id: app.id });
  return ok;
}

// The screen switch of an official app that has one apart from its on/off state.
export async function setAppScreen(app, on) {
  const name = app.name;
  const undo = !on && app.alerts !== true;
  let okText = mt("m_appOnDone", { name });
  if (!on) okText = undo ? null : mt("m_appScreenOffDone", { name });
  const ok = await runAction(
    `app:${app.id}`,
    (job) => plugin({ cmd: "appsScreen", id: app.id, on }, job),
    reload,
    { key: "ctx_appToggle", vars: { name } },
    { id: `app-${app.id}`, on },
    { label: on ? "m_appEnabling" : "m_appDisabling", timeoutMs: LIMITS.app, okText },
  );
  if (ok && undo) undoToast(app, { cmd: "appsScreen", id: app.id, on: true });
  return ok;
}

export async function removeApp(app) {
  const name = app.name;
  const failure = { key: "ctx_appRemove", vars: { name } };
  closeMenu();
  if (app.official) {
    const ok = await runAction(`appRemove:${app.id}`, (job) => plugin({ cmd: "appsDisable", id: app.id }, job), reload, failure, undefined, {
      object: `app:${app.id}`,
      label: "m_removing",
      timeoutMs: LIMITS.app,
      okText: null,
    });
    if (ok) undoToast(app, { cmd: "appsEnable", id: app.id });
    return ok;
  }
  return runAction(`appRemove:${app.id}`, (job) => plugin({ cmd: "appsRemove", id: app.id }, job), reload, failure, undefined, {
    object: "gadgets",
    label: "m_removing",
    okText: mt("m_appRemoveDone", { name }),
  });
}

export function showApp(app) {
  const name = app.name;
  return runAction(`appShow:${app.id}`, (job) => plugin({ cmd: "appsPeek", id: app.id }, job), null, { key: "ctx_appShow", vars: { name } }, undefined, {
    object: "gadgets",
    label: "m_sending",
    okText: mt("m_appShowDone", { name }),
  });
}

export function showLogs(app) {
  return runAction(
    `appLogs:${app.id}`,
    (job) => plugin({ cmd: "appsLogs", id: app.id }, job),
    (answer) => {
      if (answer?.ok !== true) return;
      const apps = mgr().apps;
      mset({ apps: { ...apps, logs: { ...apps.logs, [app.id]: String(answer.message ?? "") }, menu: null } });
    },
    { key: "ctx_appLogs", vars: { name: app.name } },
    undefined,
    { okText: null },
  );
}

export function hideLogs(id) {
  const logs = { ...mgr().apps.logs };
  delete logs[id];
  appsPatch({ logs });
}

// ---- The "more" menu ----

export const closeMenu = () => {
  if (mgr().apps.menu) appsPatch({ menu: null });
};

let menuListening = false;

// One document-wide listener closes the open menu on a click outside its box.
export function listenForMenuClicks() {
  if (menuListening || typeof document === "undefined") return;
  menuListening = true;
  document.addEventListener("click", (event) => {
    const open = mgr()?.apps?.menu;
    const target = event.target;
    if (!open || !(target instanceof Node) || !target.isConnected) return;
    const box = document.querySelector(`[data-menu-box="${CSS.escape(open)}"]`);
    if (box && box.contains(target)) return;
    appsPatch({ menu: null });
  });
}

const menuItems = (id) => [...(document.getElementById(`app-menu-${id}`)?.querySelectorAll("[role=menuitem]:not([disabled])") ?? [])];

export function toggleMenu(id) {
  if (mgr().apps.menu === id) {
    appsPatch({ menu: null });
    return;
  }
  appsPatch({ menu: id });
  menuItems(id)[0]?.focus();
}

export function menuKey(event, id) {
  if (event.key === "Escape") {
    event.preventDefault();
    appsPatch({ menu: null });
    document.getElementById(`app-more-${id}`)?.focus();
    return;
  }
  if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
  event.preventDefault();
  const items = menuItems(id);
  if (items.length === 0) return;
  const at = items.indexOf(document.activeElement);
  const step = event.key === "ArrowDown" ? 1 : -1;
  const next = at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
  items[next].focus();
}

// ---- Deep links ----

export function onDeepLink(link) {
  mset({ link });
  appsPatch({ catalog: false });
  showSection("apps");
  handleLink();
}

// Needs the list: an app that is on opens its settings; one the catalogue must bring goes there;
// anything else waits in the link dialog.
export function handleLink() {
  const m = mgr();
  const link = m.link;
  if (!link || m.apps.raw === null) return;
  const app = findApp(link.id, m);
  if (app && app.installed && app.enabled) {
    mset({ link: null, apps: { ...m.apps, open: app.id } });
    return;
  }
  if (!app || !app.installed || (link.kind === "install" && !app.official)) {
    mset({ link: null });
    parts().openCatalogue?.({ search: link.id, askedId: link.id });
    return;
  }
  mset({ confirm: { kind: "link" } });
}

export function linkYes(app) {
  const install = mgr().link?.kind === "install";
  mset({ link: null, confirm: null });
  return enableApp(app, null, mt("m_appOnDone", { name: app.name }), install ? "m_appInstalling" : "m_appEnabling");
}

export const linkNo = () => mset({ link: null, confirm: null });

// ---- Folds ----

let foldsText = null;
let folds = {};
// The state each fold was last shown with: a toggle to that same state is the patcher's doing.
const foldShown = new Map();

function storedFolds() {
  let text = null;
  try {
    text = globalThis.localStorage?.getItem(FOLDS_KEY) ?? null;
  } catch {
    text = null;
  }
  if (text !== foldsText) {
    foldsText = text;
    folds = text === null ? {} : readFolds(text);
  }
  return folds;
}

export function foldOpen(id, fallback) {
  const stored = storedFolds()[id];
  const open = typeof stored === "boolean" ? stored : fallback;
  foldShown.set(id, open);
  return open;
}

export function storeFold(id, open) {
  const next = { ...storedFolds(), [id]: open };
  try {
    globalThis.localStorage?.setItem(FOLDS_KEY, JSON.stringify(next));
  } catch {
    // Remembered for this render only; the fold still opens.
  }
  foldShown.set(id, open);
}

export function foldToggled(id, open) {
  if (foldShown.get(id) === open) return;
  storeFold(id, open);
}

// ---- Programs (SDK) ----

const TOKEN_LIKE = /tovik_sdk_[0-9A-Za-z]+/g;
export const maskTokens = (text) => String(text ?? "").replace(TOKEN_LIKE, "[token]");

export async function loadSdk() {
  if (isFrozen()) return;
  const answer = await plugin({ cmd: "sdk", action: "status" });
  let json = hasJson(answer) ? answer.json : null;
  if (json === null && typeof answer?.message === "string") {
    try {
      json = JSON.parse(answer.message);
    } catch {
      json = null;
    }
  }
  const sdk = sdkState(json);
  if (sdk) mset({ more: { ...mgr().more, sdk } });
}

const SDK_OK = Object.freeze({ off: "m_sdkIsOff", start: "m_sdkStarted" });

export function sdkAction(action) {
  return runAction(
    `sdk:${action}`,
    async (job) => {
      const answer = await plugin({ cmd: "sdk", action }, job);
      if (answer?.ok !== true) return { ...answer, ok: false, message: maskTokens(answer?.message) };
      if (action === "token" || action === "rotate") {
        const token = sdkToken(answer.message);
        if (!token) return { ok: false, message: NO_TOKEN, json: null };
        mset({ more: { ...mgr().more, token, tokenCopied: false } });
      }
      if (action === "off") mset({ more: { ...mgr().more, token: null, tokenCopied: false } });
      return { ...answer, message: maskTokens(answer.message) };
    },
    async () => {
      if (mgr().confirm && mgr().confirm.kind !== "sdkToken") mset({ confirm: null });
      await loadSdk();
    },
    { key: "ctx_sdk" },
    undefined,
    { object: "sdk", okText: SDK_OK[action] ? mt(SDK_OK[action]) : null },
  );
}

let copiedTimer = null;

export async function copyToken() {
  const token = mgr().more.token;
  if (!token) return;
  try {
    await mapi().copy(token);
  } catch (error) {
    showToast({ key: "sdk-copy", ok: false, text: mt("m_copyFailedToken"), details: maskTokens(errorText(error)) });
    return;
  }
  mset({ more: { ...mgr().more, tokenCopied: true } });
  globalThis.clearTimeout(copiedTimer);
  copiedTimer = globalThis.setTimeout(() => {
    if (mgr().more.tokenCopied) mset({ more: { ...mgr().more, tokenCopied: false } });
  }, COPIED_MS);
}

// ---- The App screen ----

export function screenStatus() {
  return runAction(
    "screenStatus",
    (job) => plugin({ cmd: "screenStatus" }, job),
    (answer) => {
      if (answer?.ok === true) mset({ more: { ...mgr().more, screen: String(answer.message ?? "") } });
    },
    { key: "ctx_screen" },
    undefined,
    { okText: null },
  );
}

export function screenShowNow() {
  return runAction("modeApp", (job) => plugin({ cmd: "mode", mode: "app", id: null }, job), null, { key: "ctx_shortcut" }, undefined, {
    object: "gadgets",
    label: "m_sending",
    okText: mt("m_sentDone"),
  });
}

export function screenPreview() {
  return runAction(
    "screenPreview",
    async () => {
      const answer = await mapi().screenPreview();
      mset({ more: { ...mgr().more, preview: typeof answer === "string" ? answer : "" } });
      return { ok: true, message: "", json: null };
    },
    null,
    { key: "ctx_screen" },
    undefined,
    { okText: null },
  );
}

export function screenClear() {
  return runAction("screenClear", (job) => plugin({ cmd: "screenClear" }, job), () => mset({ confirm: null }), { key: "ctx_screen" }, undefined, {
    object: "gadgets",
    label: "m_sending",
    okText: mt("m_screenCleared"),
  });
}

export const hideScreen = () => mset({ more: { ...mgr().more, screen: null, preview: null } });

// ---- One's own program ----

export function programReady(program) {
  const command = String(program?.command ?? "").trim();
  return command !== "" && !command.startsWith("-") && typeof program?.cwd === "string" && program.cwd !== "";
}

export const setProgram = (patch) => mset({ more: { ...mgr().more, program: { ...mgr().more.program, ...patch } } });

export async function pickProgramFolder() {
  let path;
  try {
    path = await mapi().pickFolder(mt("m_programFolderTitle"));
  } catch (error) {
    showToast({ key: "pickFolder", ok: false, text: mt("m_pickFailed"), details: errorText(error) });
    return;
  }
  if (typeof path === "string" && path !== "") setProgram({ cwd: path });
}

export function addProgram() {
  const program = mgr().more.program;
  if (!programReady(program)) return Promise.resolve(false);
  const command = program.command.trim();
  return runAction(
    "appsAdd",
    (job) => plugin({ cmd: "appsAdd", command, cwd: program.cwd }, job),
    async (answer) => {
      if (answer?.ok === true) setProgram({ command: "", cwd: null });
      await loadApps();
    },
    { key: "ctx_appsAdd" },
    undefined,
    { object: "apps", label: "m_saving", okText: mt("m_programAdded") },
  );
}

// ---- The rail's dot ----

let requestsMemo = { status: undefined, lang: undefined, value: [] };

export function statusRequests(m) {
  const language = lang();
  if (requestsMemo.status !== m.status || requestsMemo.lang !== language) {
    requestsMemo = { status: m.status, lang: language, value: setupRequests(m.status, language) };
  }
  return requestsMemo.value;
}

// An app asks to be set up: the status says so, or the list read last does.
export function needsSetup(m) {
  if (statusRequests(m).some((request) => request.kind === "setup")) return true;
  return isObject(m.apps) && m.apps.raw !== null && appsModel(m).mine.some((app) => app.needsSetup);
}
