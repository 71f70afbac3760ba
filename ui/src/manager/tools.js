// The AI tools section: which coding tools show their sessions on the gadget, and for Claude Code
// the usage-limits link, its copy of the plugin and that copy's own updates.
import { makeElement } from "../core/dom.js";
import { codeSpans, errorText, plainButton } from "../core/widgets.js";
import { failureText } from "../i18n/failures.js";
import { markLimitsAsked } from "../readers/other.js";
import { parseSetupList, statuslineState, toolReason, toolRows } from "../readers/tools.js";
import { versionOlder } from "../readers/version.js";
import { actionButton, actionSwitch, confirmDialog, loadSlot } from "./controls.js";
import {
  actionQueue,
  failureToast,
  isFrozen,
  loadStatus,
  mapi,
  mgr,
  mset,
  mt,
  registerSection,
  runAction,
  sectionParts,
  setLoadError,
  setManagerHook,
  showSection,
  showToast,
} from "./core.js";
import { DEFAULT_LIMIT_MS, LIMITS } from "./queue.js";
import { pluginVersion, runtimeUpdateButton } from "./updates.js";
import { sectionPage } from "./view.js";

const CLAUDE = "Claude Code";
const LOAD_SLOT = "tools";
export const LIMITS_SWITCH_ID = "tool-claude-limits";

// Why codes the bridge itself causes: an update of the program on the computer clears them.
const UPDATE_FIXES = Object.freeze(["old-bridge", "tap-refused"]);

const LIMITS_HELP = Object.freeze({
  waiting: "m_limits_waiting",
  why: "m_limits_why",
  unreadable: "m_limits_unreadable",
});

const failed = (error) => ({ ok: false, message: errorText(error), json: null });
const toolFailure = (name) => ({ key: "ctx_tool", vars: { name } });

// The permissions list shows the same switches: keep it current while it is the page shown.
function refreshPermissions() {
  if (isFrozen() || mgr().section !== "permissions") return undefined;
  return sectionParts("permissions").enter?.();
}

// ---- Readings (pure) ----

// The rows of a setup-list answer and a claude_tool_state answer; null when the list failed
// without naming any tool.
export function toolsFromAnswers(listAnswer, claudeState) {
  const rows = parseSetupList(typeof listAnswer?.message === "string" ? listAnswer.message : "");
  if (listAnswer?.ok !== true && rows.length === 0) return null;
  return toolRows(rows, claudeState ?? null);
}

// What the limits switch shows for a status: null hides it.
export function limitsControl(status) {
  const state = statuslineState(status);
  if (state === null) return null;
  let why = null;
  if (state === "why") {
    const limitsWhy = status.limitsWhy;
    why = {
      code: limitsWhy.code,
      reason: toolReason(limitsWhy),
      line: typeof limitsWhy.line === "string" ? limitsWhy.line : "",
      update: UPDATE_FIXES.includes(limitsWhy.code),
    };
  }
  return {
    state,
    on: state === "on" || state === "waiting" || state === "why",
    disabled: state === "unreadable",
    help: LIMITS_HELP[state] ?? "m_limits_help",
    why,
  };
}

// Claude Code's copy of the plugin against the plugin program's own version: null without a
// known copy.
export function claudePluginLine(row, m) {
  if (typeof row?.pluginVersion !== "string") return null;
  const latest = pluginVersion(m);
  const behind = latest !== null && versionOlder(row.pluginVersion, latest);
  return behind
    ? { key: "m_claudePluginBehind", vars: { version: row.pluginVersion, latest }, behind }
    : { key: "m_claudePluginVersion", vars: { version: row.pluginVersion }, behind };
}

// ---- Loading ----

let loadGeneration = 0;

export async function loadTools() {
  if (isFrozen()) return;
  const generation = ++loadGeneration;
  const api = mapi();
  const [list, claude] = await Promise.all([
    Promise.resolve()
      .then(() => api.plugin({ cmd: "setupList" }, null))
      .catch(failed),
    Promise.resolve()
      .then(() => api.claudeTool())
      .catch(() => null),
  ]);
  if (generation !== loadGeneration) return;
  const tools = toolsFromAnswers(list, claude);
  if (tools === null) {
    // A list once read stays; the error shows only until the first one.
    if (mgr().tools === null) {
      setLoadError(LOAD_SLOT, "ctx_loadTools", String(list?.message ?? ""), () => {
        setLoadError(LOAD_SLOT, null, null);
        loadTools();
      });
    }
    return;
  }
  if (mgr().loadErr[LOAD_SLOT]) setLoadError(LOAD_SLOT, null, null);
  mset({ tools });
  let claudeAuto = null;
  if (tools.some((row) => row.id === "claude" && row.connected)) {
    const answer = await Promise.resolve()
      .then(() => api.plugin({ cmd: "autoUpdate", action: "status" }, null))
      .catch(failed);
    if (generation !== loadGeneration) return;
    if (answer?.ok === true) claudeAuto = String(answer.message ?? "").trim() === "on";
  }
  if (mgr().claudeAuto !== claudeAuto) mset({ claudeAuto });
  await refreshPermissions();
}

// ---- Changes ----

// switchId: the switch that shows the change (the permissions list passes its own).
export function setTool(id, label, on, switchId = `tool-${id}`) {
  if (id === "claude") {
    if (on) return setClaudeTool(true);
    mset({ confirm: { kind: "claudeOff" } });
    return Promise.resolve(false);
  }
  return runAction(
    `tool:${id}`,
    (job) => mapi().plugin({ cmd: "setup", id, remove: !on }, job),
    () => loadTools(),
    toolFailure(label),
    { id: switchId, on },
    { object: "tools", okText: mt(on ? "m_toolOnDone" : "m_toolOffDone", { name: label }) },
  );
}

export function setClaudeTool(on) {
  return runAction(
    "tool:claude",
    (job) => mapi().setClaudeTool(on, job),
    async () => {
      if (mgr().confirm?.kind === "claudeOff") mset({ confirm: null });
      await Promise.all([loadTools(), loadStatus()]);
    },
    toolFailure(CLAUDE),
    { id: "tool-claude", on },
    { object: "tools", timeoutMs: LIMITS.long, okText: mt(on ? "m_toolOnDone" : "m_toolOffDone", { name: CLAUDE }) },
  );
}

export function setClaudeAutoUpdate(on, switchId = "claude-auto") {
  return runAction(
    "claudeAuto",
    (job) => mapi().plugin({ cmd: "autoUpdate", action: on ? "on" : "off" }, job),
    () => loadTools(),
    toolFailure(CLAUDE),
    { id: switchId, on },
    { object: "tools" },
  );
}

// switchId null: no switch shows it, the button that asked says it is busy.
export function linkLimits(link, switchId = LIMITS_SWITCH_ID) {
  if (!mgr().limitsAsked) {
    markLimitsAsked();
    mset({ limitsAsked: true });
  }
  return runAction(
    "limits",
    (job) => mapi().plugin({ cmd: "statusline", link }, job),
    () => Promise.all([loadStatus(), refreshPermissions()]),
    toolFailure(CLAUDE),
    switchId === null ? null : { id: switchId, on: link },
    { object: "tools" },
  );
}

export function checkLimits() {
  return runAction(
    "limitsCheck",
    (job) => mapi().plugin({ cmd: "status" }, job),
    (answer) => {
      if (answer?.json !== null && typeof answer?.json === "object") mset({ status: answer.json });
    },
    toolFailure(CLAUDE),
    null,
    { object: "limits", label: "m_checking", okText: null },
  );
}

// The result of a Claude Code plugin update as the updates section lists it.
function pluginUpdateResult(outcome, retry) {
  if (outcome.ok) return { ok: true, text: mt("m_claudePluginUpdated") };
  const context = "ctx_claudePluginOnly";
  if (outcome.timedOut) {
    const s = Math.round((outcome.limitMs ?? DEFAULT_LIMIT_MS) / 1000);
    return { ok: false, text: `${mt(context)} ${mt("m_timedOut", { s })}`, retry };
  }
  const { text, details } = failureText(mt, context, outcome.message);
  return { ok: false, text, details, retry };
}

// Skipped while it runs. On the updates section the result joins that section's list (earlier
// successes stay); elsewhere it is a toast. The tools reload whatever happened.
export async function updateClaudePlugin() {
  const queue = actionQueue();
  const id = "claudePlugin";
  if (isFrozen() || !queue || queue.get(id) || queue.known(id)) return false;
  const outcome = await queue.run({
    id,
    object: "tools",
    label: mt("m_updating"),
    timeoutMs: LIMITS.long,
    run: async (job) => {
      const answer = await mapi().updateClaudePlugin(job);
      const message = answer?.details || answer?.key || "";
      return { ok: answer?.ok === true, message: String(message) };
    },
  });
  const retry = () => updateClaudePlugin();
  if (mgr().section === "updates") {
    const kept = (mgr().updResult ?? []).filter((result) => result.ok);
    mset({ updResult: [...kept, pluginUpdateResult(outcome, retry)] });
  } else if (outcome.ok) {
    showToast({ key: id, ok: true, text: mt("m_claudePluginUpdated") });
  } else {
    failureToast(id, outcome, { key: "ctx_claudePluginOnly" }, retry);
  }
  await loadTools();
  return outcome.ok === true;
}

// ---- View ----

const limitsAction = (m) => m.actions.find((action) => action.id === "limits");

function whyBox(why, m, t) {
  const text = why.reason ? t(why.reason.key, why.reason.vars) : why.line;
  return makeElement(
    "div",
    { class: "alert limits-why", "data-code": why.code },
    makeElement("p", {}, text),
    makeElement(
      "div",
      { class: "detail-actions" },
      why.update ? runtimeUpdateButton("limits-update", () => checkLimits(), "secondary") : null,
      actionButton("limitsCheck", t("m_limitsCheck"), () => checkLimits(), "secondary", {
        id: "limits-check",
        class: "btn btn-secondary btn-small",
      }),
      // A change of the switch runs as the same action: the switch says it, the button waits.
      limitsAction(m)?.toggle
        ? plainButton(t("m_limitsRelink"), undefined, "secondary", { id: "limits-relink", class: "btn btn-secondary btn-small", disabled: true })
        : actionButton("limits", t("m_limitsRelink"), () => linkLimits(true, null), "secondary", {
            id: "limits-relink",
            class: "btn btn-secondary btn-small",
          }),
    ),
  );
}

// The usage-limits switch with its why box; the permissions list and the now section show it
// too, under their own label and class. Nothing while the status says nothing about the link.
export function usageLimitsSwitch(m, t, { label = t("m_limits_label"), id = LIMITS_SWITCH_ID, extraClass = "" } = {}) {
  const control = limitsControl(m.status);
  if (control === null) return null;
  return makeElement(
    "div",
    { class: "limits", "data-key": `limits-${id}`, "data-state": control.state },
    // While the link is made again from the button, the switch waits without saying it too.
    actionSwitch(id, label, control.on, (on) => linkLimits(on, id), t(control.help), control.disabled || limitsAction(m) !== undefined, extraClass),
    control.why ? whyBox(control.why, m, t) : null,
  );
}

function claudePluginRow(row, m, t) {
  const line = claudePluginLine(row, m);
  if (line === null) return null;
  return makeElement(
    "p",
    { class: "tool-plugin", id: "claude-plugin" },
    makeElement("span", {}, `${t("m_claudePlugin")} · ${t(line.key, line.vars)}`),
    line.behind
      ? actionButton("claudePlugin", t("m_claudePluginUpdate"), () => updateClaudePlugin(), "secondary", {
          id: "claude-plugin-update",
          class: "btn btn-secondary btn-small",
        })
      : null,
  );
}

function claudeExtras(row, m, t) {
  return makeElement(
    "div",
    { class: "tool-more" },
    usageLimitsSwitch(m, t),
    claudePluginRow(row, m, t),
    m.claudeAuto === null
      ? null
      : actionSwitch("claude-auto", t("m_claudeAutoUpdate"), m.claudeAuto, (on) => setClaudeAutoUpdate(on), t("m_claudeAutoUpdateHelp")),
  );
}

function toolHelp(row, t) {
  if (!row.found) return t("m_toolNotFound");
  if (row.tooOld) return codeSpans(t("m_toolTooOld"));
  if (row.id === "codex" && row.connected) return t("m_codexLimits");
  return undefined;
}

function toolItem(row, m, t) {
  return makeElement(
    "div",
    { class: "card tool", "data-key": `tool-${row.id}`, "data-tool": row.id },
    actionSwitch(
      `tool-${row.id}`,
      row.label,
      row.connected,
      (on) => setTool(row.id, row.label, on),
      toolHelp(row, t),
      !row.found || row.tooOld,
    ),
    row.id === "claude" && row.connected ? claudeExtras(row, m, t) : null,
  );
}

// The dialog before Claude Code is turned off; the permissions list opens it too.
export function claudeOffDialog(m, t) {
  if (m.confirm?.kind !== "claudeOff") return null;
  return confirmDialog(t("m_claudeOffTitle"), t("m_claudeOffBody"), t("m_turnOff"), () => setClaudeTool(false), "tool:claude");
}

export function toolsView(m, t) {
  return sectionPage(t("m_toolsTitle"), [
    makeElement("p", { class: "lead" }, t("m_toolsLead")),
    makeElement(
      "p",
      { class: "perms-link" },
      plainButton(t("m_permsSeeAll"), () => showSection("permissions"), "quiet", { id: "perms-see-all" }),
    ),
    ...(m.tools === null ? [loadSlot(LOAD_SLOT)] : m.tools.map((row) => toolItem(row, m, t))),
  ]);
}

registerSection("tools", {
  view: toolsView,
  confirm: claudeOffDialog,
  // Entering the section loads them already.
  afterRuntimeUpdate: () => (mgr().section === "tools" ? undefined : loadTools()),
});
setManagerHook("loadTools", loadTools);
setManagerHook("updateClaudePlugin", updateClaudePlugin);
