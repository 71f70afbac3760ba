// The terminal card in the phone section: which AI tools' terminals the phone may follow, and
// terminal control turned on once one of them is.
import { makeElement } from "../core/dom.js";
import { plainButton } from "../core/widgets.js";
import { actionButton, actionSwitch } from "./controls.js";
import { isFrozen, mgr, mset, onManagerStop, registerSection, runAction } from "./core.js";
import { switchTerminalControl } from "./phone-advanced.js";
import { onPhoneLive, plugin, setPhone, store, stored } from "./phone-state.js";
import { LIMITS } from "./queue.js";
import {
  TERM_CARD_KEY,
  failedAfterSwitch,
  helperDue,
  installedTools,
  mergeTools,
  switchedEntry,
  termGettingReady,
  termLine,
  termOfferShown,
  termState,
  termUseTools,
} from "./voice-model.js";

const POLL_MS = 3_000;

let termTimer = null;
let helperInstalledAt = null;

export function stopTermPoll() {
  globalThis.clearTimeout(termTimer);
  termTimer = null;
}

// What the manager's stop forgets of this card: its timer and when the helper was installed.
function stopAll() {
  stopTermPoll();
  helperInstalledAt = null;
}

const switchOff = (ai) => plugin({ cmd: "termUse", ai, on: false });

export async function loadTerm() {
  if (isFrozen()) return;
  stopTermPoll();
  const answer = await plugin({ cmd: "termStatus" });
  const term = termState(answer?.json);
  setPhone({ term });
  if (term) {
    for (const tool of term.shims) if (tool.on && !tool.installed) switchOff(tool.ai);
    if (helperDue(term, helperInstalledAt, Date.now())) installTermHelper();
  }
  pollTermWhileReady();
}

// Reads again while a tool gets ready, only on the phone section, and not while the page is hidden.
export function pollTermWhileReady() {
  stopTermPoll();
  if (!onPhoneLive() || !termGettingReady(mgr().phone.term)) return;
  const tick = () => {
    termTimer = null;
    if (!onPhoneLive()) return;
    if (globalThis.document?.hidden) {
      termTimer = globalThis.setTimeout(tick, POLL_MS);
      return;
    }
    loadTerm();
  };
  termTimer = globalThis.setTimeout(tick, POLL_MS);
}

export async function installTermHelper() {
  helperInstalledAt = Date.now();
  await plugin({ cmd: "termHelperInstall" });
  if (onPhoneLive()) await loadTerm();
}

export function autoTerminalControl() {
  const m = mgr();
  const plus = m.phone.plus;
  if (!plus || typeof plus !== "object") return;
  const on = typeof m.phone.st?.on === "boolean" ? m.phone.st.on : m.status?.phone?.on === true;
  if (!on || plus.settings?.terminalControl === true) return;
  if (m.actions.some((action) => action.id === "terminal") || m.ask) return;
  switchTerminalControl(true);
}

const failedIds = () => mgr().phone.termFailed ?? [];

export async function switchTermTool(tool, on, switchId = `term-${tool.ai}`) {
  let leftOn = false;
  const ran = await runAction(
    `term:${tool.ai}`,
    async (job) => {
      const answer = await plugin({ cmd: "termUse", ai: tool.ai, on }, job);
      const answered = termUseTools(answer?.json);
      const entry = switchedEntry(tool, on, answered);
      leftOn = on && entry.on;
      const others = answered.filter((t) => t.ai !== tool.ai);
      const termFailed = failedAfterSwitch(failedIds(), tool.ai, on, entry);
      setPhone({ term: mergeTools(mgr().phone.term, [entry, ...others]), termFailed });
      return { ok: true, message: "" };
    },
    undefined,
    undefined,
    { id: switchId, on },
    { object: "term", label: "m_saving", timeoutMs: LIMITS.terminalOne, okText: null },
  );
  if (ran && leftOn) autoTerminalControl();
  pollTermWhileReady();
}

export async function allTermToolsOn() {
  store(TERM_CARD_KEY, "1");
  let anyOn = false;
  await runAction(
    "term:all",
    async (job) => {
      const answer = await plugin({ cmd: "termUse", ai: "all", on: true }, job);
      const term = mergeTools(mgr().phone.term, termUseTools(answer?.json));
      const installed = installedTools(term);
      anyOn = installed.some((t) => t.on);
      const termFailed = installed.filter((t) => !t.on && t.state !== "unsupported").map((t) => t.ai);
      setPhone({ term, termFailed });
      return { ok: true, message: "" };
    },
    undefined,
    undefined,
    undefined,
    { object: "term", label: "m_saving", timeoutMs: LIMITS.terminalAll, okText: null },
  );
  if (anyOn) autoTerminalControl();
  pollTermWhileReady();
}

function notNow() {
  store(TERM_CARD_KEY, "1");
  // Nothing else changes: a write redraws without the offer.
  mset({ phone: { ...mgr().phone } });
}

function toolRow(m, t, tool, allRunning) {
  const line = termLine(tool, m.phone.termFailed ?? []);
  return makeElement(
    "li",
    { class: "term-tool", "data-key": `term-${tool.ai}`, "data-ai": tool.ai },
    actionSwitch(
      `term-${tool.ai}`,
      t("m_termUse", { name: tool.label }),
      tool.on,
      (on) => switchTermTool(tool, on),
      line ? t(`m_termLine_${line}`, { name: tool.label }) : undefined,
      tool.state === "unsupported" || allRunning,
    ),
  );
}

// The terminal card, shown while at least one AI tool is installed.
export function terminalCard(m, t) {
  const term = m.phone.term;
  const installed = installedTools(term);
  if (installed.length === 0) return null;
  const allRunning = m.actions.some((action) => action.id === "term:all");
  const on = installed.filter((tool) => tool.on);
  const offer = termOfferShown(term, stored(TERM_CARD_KEY) === "1");
  const supported = installed.filter((tool) => tool.state !== "unsupported");
  const blocked = on.length > 0 ? term.ides.filter((ide) => ide.state === "blocked") : [];
  return makeElement(
    "section",
    { class: "card term-card-box", id: "term-section", "aria-labelledby": "term-title" },
    makeElement("h3", { id: "term-title" }, t("m_termTitle")),
    makeElement("p", { class: "help" }, installed.length === 1 ? t("m_termPrivacy", { name: installed[0].label }) : t("m_termPrivacyAll")),
    offer
      ? makeElement(
          "div",
          { class: "term-offer", id: "term-card" },
          makeElement("strong", {}, t("m_termCardTitle")),
          makeElement("p", {}, t("m_termCardFound", { names: supported.map((tool) => tool.label).join(", ") })),
          makeElement(
            "div",
            { class: "row-actions" },
            actionButton("term:all", t("m_termAllOn"), () => allTermToolsOn(), "primary", { id: "term-all-on" }),
            plainButton(t("m_termNotNow"), notNow, "quiet", { id: "term-not-now" }),
          ),
        )
      : null,
    makeElement("ul", { class: "term-tools" }, installed.map((tool) => toolRow(m, t, tool, allRunning))),
    blocked.map((ide) =>
      makeElement(
        "p",
        { class: "help term-ide", "data-key": `ide-${ide.id ?? ide.name}` },
        on.length === 1 ? t("m_termIdeBlocked", { ide: ide.name, name: on[0].label }) : t("m_termIdeBlockedAll", { ide: ide.name }),
      ),
    ),
  );
}

// After a runtime update: the terminal status once more, and the helper when a tool is on.
async function afterRuntimeUpdate() {
  if (isFrozen()) return;
  const answer = await plugin({ cmd: "termStatus" });
  const term = termState(answer?.json);
  if (!term) return;
  setPhone({ term });
  if (installedTools(term).some((tool) => tool.on)) installTermHelper();
}

registerSection("phone", { afterRuntimeUpdate });
onManagerStop(stopAll);
