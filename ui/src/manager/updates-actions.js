// The three kinds of update as operations: the update information, the plugin program on the
// computer ("runtime"), the desktop program itself and each gadget's firmware.
import { errorText } from "../core/widgets.js";
import { cleanOutput, failureText } from "../i18n/failures.js";
import { MIN_PLUGIN_VERSION } from "../readers/constants.js";
import { isObject } from "../readers/text.js";
import { codeDigits } from "../readers/typed.js";
import { versionOlder } from "../readers/version.js";
import {
  actionQueue,
  clearLoadErrors,
  isFrozen,
  managerContext,
  managerHook,
  mapi,
  mgr,
  mset,
  mt,
  openLink,
  runAction,
  SECTION_IDS,
  sectionParts,
  setLoadError,
  showSection,
  showToast,
} from "./core.js";
import { LIMITS, STOPPED_TEXT } from "./queue.js";

const SECTION = "updates";
const LOAD_SLOT = "updates";

const failed = (error) => ({ ok: false, message: errorText(error), json: null });
const hasJson = (answer) => answer?.json !== null && answer?.json !== undefined;
const listed = (id) => {
  const queue = actionQueue();
  return Boolean(queue && (queue.get(id) || queue.known(id)));
};
const shown = () => mgr().section === SECTION;

// The plugin's app status as the page keeps it: automatic updates count as on unless refused.
export function readAppStatus(json) {
  const value = isObject(json) ? json : {};
  return { autoUpdate: value.autoUpdate !== false, version: typeof value.version === "string" ? value.version : null };
}

// ---- Update information ----

// Only the latest load writes: an older answer arriving late must not undo a newer one.
let loadGeneration = 0;

export async function loadUpdates() {
  const generation = ++loadGeneration;
  const api = mapi();
  const [status, check] = await Promise.all([
    Promise.resolve()
      .then(() => api.plugin({ cmd: "appStatus" }, null))
      .catch(failed),
    Promise.resolve()
      .then(() => api.plugin({ cmd: "updateCheck" }, null))
      .catch(failed),
  ]);
  const result = hasJson(check) ? { ok: true } : { ok: false, message: String(check?.message ?? "") };
  if (generation !== loadGeneration) return result;
  const patch = {};
  if (hasJson(status)) patch.app = readAppStatus(status.json);
  if (hasJson(check)) patch.updates = check.json;
  if (Object.keys(patch).length > 0) mset(patch);
  if (hasJson(check)) {
    if (mgr().loadErr[LOAD_SLOT]) setLoadError(LOAD_SLOT, null, null);
  } else if (!mgr().updates) {
    // Only before the first success: later failures keep what was shown.
    setLoadError(LOAD_SLOT, "ctx_loadUpdates", result.message, () => {
      setLoadError(LOAD_SLOT, null, null);
      loadUpdates();
    });
  }
  return result;
}

// The plugin program's version: the update check's, else the app status's.
export function pluginVersion(m) {
  const current = m?.updates?.plugin?.current;
  if (typeof current === "string" && current !== "") return current;
  const version = m?.app?.version;
  return typeof version === "string" && version !== "" ? version : null;
}

// Only a full X.Y.Z counts as older: anything else may be a build this page cannot judge.
const FULL_VERSION = /^\d{1,9}\.\d{1,9}\.\d{1,9}$/;
export function runtimeTooOld(m) {
  const version = pluginVersion(m);
  return version !== null && FULL_VERSION.test(version) && versionOlder(version, MIN_PLUGIN_VERSION);
}

export const runtimeRunning = (m) => (m?.actions ?? []).some((action) => action.id === "runtime");

// The runtime update is offered when the check says so, and stays while it runs.
export const runtimeUpdateOffered = (m) => m?.updates?.plugin?.needsUpdate === true || runtimeRunning(m);

// ---- Runtime (the plugin program on the computer) ----

function resultToast(key, result) {
  showToast({ key, ok: result.ok, text: result.text, details: result.details, retry: result.retry });
}

export async function updateRuntime() {
  if (isFrozen() || listed("runtime")) return false;
  mset({ updResult: null });
  let outcome = null;
  const ok = await runAction(
    "runtime",
    async (job) => {
      let answer;
      try {
        answer = await mapi().updateRuntime(job);
      } catch (error) {
        outcome = { ok: false, message: errorText(error), json: null };
        return outcome;
      }
      const runtime = isObject(answer?.runtime) ? answer.runtime : {};
      outcome = { ok: runtime.ok === true, message: String(runtime.details || runtime.key || ""), json: answer };
      return outcome;
    },
    () => loadUpdates(),
    { key: "ctx_runtime" },
    undefined,
    { object: "updates", label: "m_runtimeUpdating", timeoutMs: LIMITS.long, okText: null, inlineFailure: true },
  );

  const answer = isObject(outcome?.json) ? outcome.json : {};
  const results = [];
  if (ok) {
    results.push({ ok: true, text: mt("m_runtimeUpdated", { version: typeof answer.version === "string" ? answer.version : "" }) });
  } else {
    // No answer, or an answer that came after the limit: the queue stopped it.
    const timedOut = outcome === null || outcome.ok;
    const retry = () => updateRuntime();
    if (timedOut) {
      results.push({ ok: false, text: `${mt("ctx_runtime")} ${mt("m_timedOut", { s: Math.round(LIMITS.long / 1000) })}`, details: STOPPED_TEXT, retry });
    } else {
      const { text, details } = failureText(mt, "ctx_runtime", outcome.message);
      results.push({ ok: false, text, details, retry });
    }
  }
  const claude = isObject(answer.claude) ? answer.claude : null;
  if (claude && claude.ok === false) {
    const { text, details } = failureText(mt, "ctx_claudePlugin", String(claude.details || claude.key || ""));
    results.push({ ok: false, key: "claudePlugin", text, details, retry: () => managerHook("updateClaudePlugin")?.() });
  }
  mset({ updResult: results });
  if (!shown()) for (const result of results) resultToast(result.key ?? "runtime", result);
  if (claude) Promise.resolve().then(() => managerHook("loadTools")?.()).catch(() => {});
  if (ok) afterRuntimeUpdate();
  return ok;
}

// A new plugin program can answer what the old one could not: every load runs again.
export function afterRuntimeUpdate() {
  clearLoadErrors();
  showSection(mgr().section);
  for (const id of SECTION_IDS) {
    Promise.resolve()
      .then(() => sectionParts(id).afterRuntimeUpdate?.())
      .catch(() => {});
  }
}

// At manager start: a plugin program older than the manager accepts is updated at once.
export async function autoUpdateRuntime() {
  if (!mgr().updates && !mgr().app) await loadUpdates();
  if (!runtimeTooOld(mgr())) return true;
  if (listed("runtime")) return false;
  return updateRuntime();
}

// ---- Check, automatic updates, roll back ----

export function checkUpdates() {
  if (listed("check")) return Promise.resolve(false);
  return runAction(
    "check",
    async () => {
      const [load] = await Promise.all([
        loadUpdates(),
        Promise.resolve()
          .then(() => mapi().checkAppUpdate())
          .then((appUpd) => {
            if (isObject(appUpd)) mset({ appUpd });
          })
          .catch(() => {}),
      ]);
      return { ok: load.ok, message: load.message ?? "", json: null };
    },
    null,
    { key: "ctx_check" },
    undefined,
    { object: "updates", label: "m_checking", timeoutMs: LIMITS.check, okText: mt("m_checked") },
  );
}

export function setAppAutoUpdate(on) {
  return runAction(
    "au",
    (job) => mapi().plugin({ cmd: "appAutoUpdate", on }, job),
    () => loadUpdates(),
    { key: "ctx_save" },
    { id: "auto-update", on },
    { object: "updates" },
  );
}

export function rollback() {
  return runAction(
    "rollback",
    (job) => mapi().plugin({ cmd: "updateRollback" }, job),
    () => {
      mset({ confirm: null });
      return loadUpdates();
    },
    { key: "ctx_rollback" },
    undefined,
    { object: "updates", label: "m_updating", timeoutMs: LIMITS.long },
  );
}

// ---- The desktop program ----

const downloadPage = () => (managerContext().lang() === "en" ? "downloadsEn" : "downloads");

export async function installAppUpdate() {
  const { appUpd, appInstall } = mgr();
  if (!appUpd?.latest) return;
  if (appInstall && !appInstall.error) return;
  if (!appUpd.installable || appInstall?.error) {
    openLink(downloadPage());
    return;
  }
  mset({ appInstall: { done: 0, total: null } });
  let settled = false;
  try {
    await mapi().installAppUpdate((done, total) => {
      if (!settled) mset({ appInstall: { done, total } });
    });
  } catch (error) {
    settled = true;
    mset({ appInstall: { error: cleanOutput(errorText(error)) } });
    return;
  }
  settled = true;
  let checked = null;
  try {
    checked = await mapi().checkAppUpdate();
  } catch {
    // the state shown stays as it was
  }
  mset(isObject(checked) ? { appInstall: null, appUpd: checked } : { appInstall: null });
}

// ---- Firmware ----

const fwAction = (id) => `fw:${id}`;
const fwOptions = (id, label, timeoutMs) => ({ object: `gadget:${id}`, label, timeoutMs, okText: null, inlineFailure: true });

// The shown progress belongs to one gadget: a later start for another replaces it.
function setFw(id, fields) {
  const fw = mgr().fw;
  if (fields.stage !== "opening" && fields.stage !== "sending" && fw?.id !== id) return;
  mset({ fw: { id, stage: fields.stage, code: fields.code ?? null, message: fields.message ?? null } });
}

function deviceName(id) {
  const device = (mgr().updates?.devices ?? []).find((d) => isObject(d) && d.id === id);
  return typeof device?.name === "string" && device.name.trim() !== "" ? device.name : id;
}

export async function openFirmware(id) {
  if (isFrozen() || listed(fwAction(id))) return false;
  const name = deviceName(id);
  setFw(id, { stage: "opening" });
  let outcome = null;
  const ok = await runAction(
    fwAction(id),
    async (job) => {
      try {
        outcome = await mapi().plugin({ cmd: "updateOpen", id }, job);
      } catch (error) {
        outcome = failed(error);
      }
      return { ok: outcome?.ok === true && hasJson(outcome), message: String(outcome?.message ?? ""), json: outcome?.json ?? null };
    },
    null,
    { key: "ctx_fw", vars: { name } },
    undefined,
    fwOptions(id, "m_opening", LIMITS.check),
  );
  if (!ok) {
    setFw(id, { stage: "failed", message: outcome === null ? STOPPED_TEXT : String(outcome.message ?? "") });
    return false;
  }
  if (isObject(outcome.json) && outcome.json.codeRequired === false) return sendFirmware(id, name);
  setFw(id, { stage: "code", code: "" });
  return true;
}

export async function sendFirmware(id, name = deviceName(id)) {
  if (isFrozen() || listed(fwAction(id))) return false;
  const fw = mgr().fw;
  const code = fw?.id === id && typeof fw.code === "string" && /^\d{4}$/.test(fw.code) ? fw.code : null;
  setFw(id, { stage: "sending", code });
  let outcome = null;
  const ok = await runAction(
    fwAction(id),
    async (job) => {
      try {
        outcome = await mapi().plugin({ cmd: "updateSend", id, code }, job);
      } catch (error) {
        outcome = failed(error);
      }
      return { ok: outcome?.ok === true, message: String(outcome?.message ?? ""), json: outcome?.json ?? null };
    },
    null,
    { key: "ctx_fw", vars: { name } },
    undefined,
    fwOptions(id, "m_updating", LIMITS.firmware),
  );
  // Without an answer the queue stopped it and has said so in its own toast.
  const timedOut = !ok && (outcome === null || outcome.ok === true);
  const message = ok ? null : timedOut ? STOPPED_TEXT : String(outcome.message ?? "");
  setFw(id, { stage: ok ? "done" : "failed", message });
  if (!shown()) {
    if (ok) showToast({ key: fwAction(id), ok: true, text: mt("m_fwUpdated", { name }) });
    else if (!timedOut) {
      const { text, details } = failureText(mt, "ctx_fw", message, { name });
      showToast({ key: fwAction(id), ok: false, text, details, retry: () => openFirmware(id) });
    }
  }
  if (ok) await loadUpdates();
  return ok;
}

// Typing in the code field: digits only, at most four.
export function typeFirmwareCode(id, text) {
  const code = codeDigits(text);
  const fw = mgr().fw;
  if (fw?.id === id && fw.stage === "code" && fw.code !== code) mset({ fw: { ...fw, code } });
  return code;
}
