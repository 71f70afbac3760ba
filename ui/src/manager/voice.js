// Voice messages (the local transcription's setup, switch and removal) and the terminal card
// (which AI tools' terminals the phone may follow), both inside the phone section.
import { makeElement } from "../core/dom.js";
import { errorText, plainButton, problemBox, problemLabels } from "../core/widgets.js";
import { voiceErrorKind, voiceReady, voiceState } from "../readers/voice.js";
import { isCancelled } from "../readers/other.js";
import { phoneSettings } from "../readers/account.js";
import { actionButton, actionSwitch, busyDots, confirmDialog } from "./controls.js";
import {
  actionQueue,
  isFrozen,
  managerHook,
  mapi,
  mgr,
  mset,
  mt,
  registerSection,
  runAction,
  sectionParts,
  onManagerStop,
  showToast,
} from "./core.js";
import { LIMITS } from "./queue.js";
import { switchTerminalControl } from "./phone-advanced.js";
import { registerStepReader } from "./view.js";
import {
  OFFER_KEY,
  TERM_CARD_KEY,
  freshVoice,
  helperDue,
  installedTools,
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
  termUseTools,
  VOICE_ERROR_TEXTS,
  failedAfterSwitch,
  voiceCardPlan,
} from "./voice-model.js";

const SETUP = "voiceSetup";
const POLL_MS = 3_000;
const INSTALLING_MS = 15_000;

const failed = (error) => ({ ok: false, message: errorText(error), json: null });
const plugin = (cmd, job = null) =>
  Promise.resolve()
    .then(() => mapi().plugin(cmd, job))
    .catch(failed);

function stored(key) {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}
function store(key, value) {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Asked again next time; harmless.
  }
}

const setPhone = (patch) => mset({ phone: { ...mgr().phone, ...patch } });
const setVoice = (patch) => setPhone({ voice: { ...(mgr().phone.voice ?? freshVoice()), ...patch } });

const setupRecord = () => actionQueue()?.get(SETUP) ?? mgr().actions.find((action) => action.id === SETUP) ?? null;
const onPhone = () => !isFrozen() && mgr().section === "phone";
const voiceSetting = (m) => {
  const value = m.phone.plus?.settings?.voice;
  return typeof value === "boolean" ? value : null;
};

function refreshPermissions() {
  if (isFrozen() || mgr().section !== "permissions") return undefined;
  return sectionParts("permissions").enter?.();
}

// ---- Voice ----

let voiceLoadNumber = 0;
let voiceLoading = null;
let installingTimer = null;

// Entering the phone section reads the voice status afresh; a load still out is dropped.
export function resetVoice() {
  voiceLoadNumber += 1;
  voiceLoading = null;
  globalThis.clearTimeout(installingTimer);
  installingTimer = null;
  if (mgr().phone.voice !== null && mgr().phone.voice !== undefined) setPhone({ voice: null });
}

export function loadVoice() {
  if (isFrozen()) return Promise.resolve();
  const number = ++voiceLoadNumber;
  setVoice({ loading: true });
  const load = plugin({ cmd: "voice", action: "status" }).then((answer) => {
    if (number !== voiceLoadNumber) return;
    const st = voiceState(answer?.json);
    const before = mgr().phone.voice ?? freshVoice();
    setVoice({ st: st ?? before.st, failed: st ? null : String(answer?.message ?? ""), loading: false });
    if (st?.installing) {
      globalThis.clearTimeout(installingTimer);
      installingTimer = globalThis.setTimeout(() => {
        installingTimer = null;
        if (onPhone() && mgr().advancedOpen && !setupRecord()) loadVoice();
      }, INSTALLING_MS);
    }
  });
  const settled = load.finally(() => {
    if (voiceLoading === settled) voiceLoading = null;
  });
  voiceLoading = settled;
  return settled;
}

// The status is read once per visit, and only while the block that shows it is open.
export function loadVoiceWhenDue() {
  const m = mgr();
  if (!onPhone() || !m.advancedOpen || voiceSetting(m) === null || m.phone.voice) return Promise.resolve();
  return loadVoice();
}

// After the phone connection came on: offers the setup once per program version.
export async function voiceOffer() {
  if (isFrozen() || voiceSetting(mgr()) === null || setupRecord()) return;
  if (offerDeclined(stored(OFFER_KEY), mgr().shell?.version)) return;
  await (voiceLoading ?? loadVoice());
  const m = mgr();
  const st = m.phone.voice?.st;
  if (!st || voiceReady(st) || st.supported !== true || m.confirm) return;
  mset({ confirm: { kind: "voiceSetup", offer: true } });
}

export const openVoiceSetup = () => mset({ confirm: { kind: "voiceSetup", offer: false } });

// The setup dialog; the phone section shows it for confirm kind "voiceSetup".
export function voiceSetupDialog(m, t) {
  const offer = m.confirm?.offer === true;
  const later = () => {
    // Declined for this version only, and only when the version is known.
    const version = mgr().shell?.version;
    if (offer && typeof version === "string" && version !== "") store(OFFER_KEY, version);
    mset({ confirm: null });
  };
  return confirmDialog(t("m_voiceSetupTitle"), t("m_voiceSetupBody"), t("m_voiceSetupYes"), () => setupVoice(), null, t("m_voiceSetupLater"), later);
}

export async function setupVoice() {
  if (isFrozen() || setupRecord()) return;
  if (mgr().confirm?.kind === "voiceSetup") mset({ confirm: null });
  setVoice({ error: null, cancelling: false });
  let result = null;
  await runAction(
    SETUP,
    (job) => plugin({ cmd: "voice", action: "setup" }, job),
    (answer) => {
      result = answer ?? { ok: false, message: "", json: null };
    },
    { key: "ctx_voiceSetup" },
    undefined,
    { object: "voice", label: "m_voicePreparing", timeoutMs: LIMITS.voiceSetup, okText: null, inlineFailure: true },
  );
  // No answer: the queue already told about a time-out, or the setup never started.
  if (result === null) {
    if (mgr().phone.voice?.cancelling) setVoice({ cancelling: false });
    return;
  }
  if (mgr().phone.voice?.cancelling || isCancelled(result.json)) {
    setVoice({ cancelling: false, error: null });
    showToast({ key: SETUP, ok: true, text: mt("m_voiceCancelled") });
    loadVoice();
    return;
  }
  const st = voiceState(result.json);
  if (st) setVoice({ st });
  if (result.ok === true) {
    const now = st ?? mgr().phone.voice?.st;
    showToast({ key: SETUP, ok: true, text: mt(now && now.on === false ? "m_voiceInstalledOff" : "m_voiceReadyToast") });
  } else {
    setVoice({ error: { kind: voiceErrorKind(result.json, result.message), details: String(result.message ?? "") } });
  }
}

export function cancelVoiceSetup() {
  const record = setupRecord();
  if (!record || mgr().phone.voice?.cancelling) return;
  setVoice({ cancelling: true });
  Promise.resolve()
    .then(() => mapi().cancelJob(record.job))
    .catch(() => {});
}

export function switchVoice(on, switchId = "voice-on") {
  return runAction(
    "voiceOn",
    (job) => plugin({ cmd: "voice", action: on ? "on" : "off" }, job),
    async (answer) => {
      const st = voiceState(answer?.json);
      if (st) setVoice({ st });
      await refreshPermissions();
    },
    { key: on ? "ctx_voiceOn" : "ctx_voiceOff" },
    { id: switchId, on },
    { object: "voice", label: "m_saving", timeoutMs: LIMITS.voice },
  );
}

export function removeVoice() {
  const fromPath = mgr().phone.voice?.st?.engineSource === "path";
  return runAction(
    "voiceRemove",
    (job) => plugin({ cmd: "voice", action: "remove" }, job),
    (answer) => {
      const st = voiceState(answer?.json);
      if (st) setVoice({ st });
    },
    { key: "ctx_voiceRemove" },
    undefined,
    { object: "voice", label: "m_removing", timeoutMs: LIMITS.voice, okText: mt(fromPath ? "m_voiceRemovedPath" : "m_voiceRemoved") },
  );
}

// The rail's reading of a setup line: the stage's short name under the action's label, never the
// raw output, and its figure apart so that the rail puts it first.
function voiceStep(line) {
  const st = mgr().phone.voice?.st;
  const stage = setupStage(line, st);
  return { pct: stage.pct, text: mt(stageWords(stage, modelMb(st)).label) };
}

function setupRunning(t, record, voice) {
  const stage = setupStage(record.step, voice?.st);
  const words = stageWords(stage, modelMb(voice?.st));
  const pct = stage.pct ?? 0;
  const cancelling = voice?.cancelling === true;
  return makeElement(
    "div",
    { class: "voice-setup", "data-stage": stage.stage },
    makeElement("p", { class: "voice-stage", role: "status" }, makeElement("span", { class: "spinner", "aria-hidden": "true" }), t(words.key, words.vars)),
    makeElement(
      "div",
      {
        class: "voice-bar",
        role: "progressbar",
        "aria-valuemin": "0",
        "aria-valuemax": "100",
        "aria-valuenow": String(pct),
        "aria-label": t(words.label),
      },
      makeElement("span", { class: "voice-bar-fill", style: `width: ${pct}%` }),
    ),
    makeElement("small", { class: "help" }, t("m_voiceStage", { n: words.n })),
    makeElement(
      "div",
      { class: "row-actions" },
      plainButton(cancelling ? t("m_voiceCancelling") : t("m_cancel"), () => cancelVoiceSetup(), "secondary", {
        id: "voice-cancel",
        disabled: cancelling,
      }),
    ),
  );
}

function voiceErrorBox(t, error) {
  const key = VOICE_ERROR_TEXTS[error.kind] ?? VOICE_ERROR_TEXTS.other;
  const next =
    error.kind === "update"
      ? {
          label: t("m_runtimeUpdateNow"),
          onClick: async () => {
            setVoice({ error: null });
            await managerHook("updateRuntime")?.();
          },
        }
      : undefined;
  return makeElement(
    "div",
    { class: "voice-error", "data-kind": error.kind },
    problemBox(t(key), error.details || undefined, problemLabels(t), () => openVoiceSetup(), next),
  );
}

function voiceBody(m, t, repliesOn) {
  const voice = m.phone.voice;
  const record = setupRecord();
  if (record) return [setupRunning(t, record, voice)];
  if (!voice?.st) {
    if (voice?.failed !== null && voice?.failed !== undefined && !voice.loading) {
      return [problemBox(t("m_voiceStatusFailed"), voice.failed || undefined, problemLabels(t), () => loadVoice())];
    }
    return [busyDots(t("m_voiceChecking"))];
  }
  const plan = voiceCardPlan(voice, repliesOn);
  const mb = modelMb(voice.st);
  const out = [];
  if (plan.installing) {
    out.push(
      makeElement(
        "p",
        { class: "voice-line", role: "status" },
        makeElement("span", { class: "spinner", "aria-hidden": "true" }),
        t(plan.ready ? "m_voiceInstallingReady" : "m_voiceInstalling"),
      ),
    );
  }
  if (plan.ready) {
    out.push(makeElement("p", { class: "voice-line status-ok" }, t(voice.st.on ? "m_voiceReady" : "m_voiceReadyOff")));
    out.push(actionSwitch("voice-on", t("m_voiceOn"), voice.st.on, (on) => switchVoice(on), t("m_voiceOnHelp", { model: voice.st.modelName, mb })));
  }
  if (plan.unsupported) {
    out.push(
      makeElement(
        "div",
        { class: "note voice-unsupported" },
        makeElement("strong", {}, t("m_voiceUnsupportedTitle")),
        makeElement("p", {}, t("m_voiceUnsupported")),
      ),
    );
  } else if (plan.error) {
    out.push(voiceErrorBox(t, plan.error));
  }
  if (plan.modelBad) out.push(makeElement("p", { class: "voice-line status-warn" }, t("m_voiceModelBad")));
  if (plan.needs) out.push(makeElement("p", { class: "voice-line" }, t(plan.needs, { mb })));
  const buttons = [];
  if (plan.setupButton) {
    buttons.push(actionButton(SETUP, t(plan.setupButton), () => openVoiceSetup(), "primary", { id: "voice-setup" }));
  }
  if (plan.remove) buttons.push(actionButton("voiceRemove", t("m_voiceRemove"), () => removeVoice(), "quiet", { id: "voice-remove" }));
  if (buttons.length > 0) out.push(makeElement("div", { class: "row-actions" }, buttons));
  if (plan.needsReplies) out.push(makeElement("p", { class: "help voice-replies" }, t("m_voiceNeedsReplies")));
  return out;
}

// The voice card, shown while the cloud status carries the voice setting.
export function voiceCard(m, t) {
  if (voiceSetting(m) === null) return null;
  const repliesOn = phoneSettings(m.phone.plus).replies;
  return makeElement(
    "section",
    { class: "card voice-card", id: "voice-card", "aria-labelledby": "voice-title" },
    makeElement("h3", { id: "voice-title" }, t("m_voiceTitle")),
    makeElement("p", { class: "help" }, t("m_voiceLead")),
    voiceBody(m, t, repliesOn),
  );
}

// ---- Terminal card ----

let termTimer = null;
let helperInstalledAt = null;

export function stopTermPoll() {
  globalThis.clearTimeout(termTimer);
  termTimer = null;
}

// What the manager's stop forgets of this card: its timers and when the helper was installed.
function stopAll() {
  stopTermPoll();
  globalThis.clearTimeout(installingTimer);
  installingTimer = null;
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
  if (!onPhone() || !termGettingReady(mgr().phone.term)) return;
  const tick = () => {
    termTimer = null;
    if (!onPhone()) return;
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
  if (onPhone()) await loadTerm();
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
registerStepReader(SETUP, voiceStep);
onManagerStop(stopAll);
