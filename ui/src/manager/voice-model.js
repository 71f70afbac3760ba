// The voice card's and the terminal card's readings and decisions, kept pure. Answers come from
// the plugin program and are trusted for nothing.
import { DEFAULT_VOICE_MODEL_BYTES } from "../readers/constants.js";
import { boundedText, isObject } from "../readers/text.js";
import { voiceProgress, voiceReady } from "../readers/voice.js";

export const OFFER_KEY = "tovik.voiceOfferDismissed";
export const TERM_CARD_KEY = "tovik.termCardDone";
export const HELPER_EVERY_MS = 60 * 60_000;

export const freshVoice = () => ({ st: null, loading: false, failed: null, error: null, cancelling: false });

export function modelMb(st) {
  const bytes = isObject(st) && Number.isFinite(st.modelBytes) && st.modelBytes > 0 ? st.modelBytes : DEFAULT_VOICE_MODEL_BYTES;
  return Math.round(bytes / 1_000_000);
}

// The running setup's stage from its last progress line; without a reading, the stage follows
// what is already installed and has no percentage.
export function setupStage(line, st) {
  const read = voiceProgress(line);
  if (read) return read;
  const engine = isObject(st) && typeof st.engine === "string" && st.engine !== "";
  return { stage: engine ? "model" : "engine", pct: null };
}

// The stage line as a text key with its values, the bar's label and the step number.
export function stageWords(stage, mb) {
  if (stage.stage === "engine") {
    return stage.pct === null
      ? { key: "m_voiceEngineStart", vars: {}, label: "m_voiceEngineLabel", n: 1 }
      : { key: "m_voiceEngine", vars: { pct: stage.pct }, label: "m_voiceEngineLabel", n: 1 };
  }
  return stage.pct === null
    ? { key: "m_voiceDownloadStart", vars: { mb }, label: "m_voiceDownloadLabel", n: 2 }
    : { key: "m_voiceDownloading", vars: { pct: stage.pct, mb }, label: "m_voiceDownloadLabel", n: 2 };
}

export const VOICE_ERROR_TEXTS = Object.freeze({
  download: "m_voiceErrDownload",
  verify: "m_voiceErrVerify",
  engine: "m_voiceErrEngine",
  agent: "m_voiceErrAgent",
  consent: "m_voiceErrConsent",
  busy: "m_voiceErrBusy",
  other: "m_voiceErrOther",
  update: "m_restartFailed_needs_update",
});

// What the card shows once a status is known, in its order. repliesOn: replies from the phone.
export function voiceCardPlan(voice, repliesOn) {
  const st = voice.st;
  const ready = voiceReady(st);
  const engine = typeof st.engine === "string" && st.engine !== "";
  const error = voice.error ?? null;
  const unsupported = !ready && !engine && (st.supported === false || error?.kind === "unsupported");
  const shownError = !unsupported && error !== null && error.kind !== "unsupported" ? error : null;
  const bad = st.model === "bad";
  // Nothing to install is offered where no engine exists for the system.
  const offer = !ready && shownError === null && !st.installing && !unsupported;
  let needs = null;
  if (offer && !bad) needs = engine ? "m_voiceNeedsModel" : "m_voiceNeedsBoth";
  return {
    installing: st.installing === true,
    ready,
    unsupported,
    error: shownError,
    modelBad: !ready && bad,
    needs,
    setupButton: offer ? (bad ? "m_voiceRedownload" : "m_voiceSetup") : null,
    remove: ready || bad,
    needsReplies: !repliesOn && !unsupported,
  };
}

// The voice offer is declined for one program version at a time; without a version nothing
// counts as declined, so the offer comes back.
export const offerDeclined = (stored, version) => typeof version === "string" && version !== "" && stored === version;

// ---- The terminal card ----

const WORD = /^[a-z_]{1,40}$/;
const AI = /^[a-z][a-z0-9-]{1,23}$/;
const TOOL_STATES = Object.freeze(["ready", "missing", "blocked", "unsupported"]);
export const LINE_REASONS = Object.freeze(["helper_blocked", "check_failed", "path_unwritable", "system", "copilot_consent"]);

const word = (value) => (typeof value === "string" && WORD.test(value) ? value : null);

export function termTool(entry) {
  if (!isObject(entry)) return null;
  const { ai, label } = entry;
  if (typeof ai !== "string" || !AI.test(ai) || ai === "status" || ai === "all") return null;
  if (typeof label !== "string" || label.length > 60 || label.trim() === "" || /[\u0000-\u001f\u007f-\u009f]/.test(label)) return null;
  if (typeof entry.installed !== "boolean" || typeof entry.on !== "boolean" || !TOOL_STATES.includes(entry.state)) return null;
  return { ai, label, installed: entry.installed, on: entry.on, state: entry.state, reason: word(entry.reason), note: word(entry.note) };
}

const tools = (list) => (Array.isArray(list) ? list.map(termTool).filter((tool) => tool !== null) : []);

// The terminal status; null without a list of tools.
export function termState(answer) {
  if (!isObject(answer) || !Array.isArray(answer.shims)) return null;
  const helper = isObject(answer.helper) ? answer.helper : {};
  const ides = (Array.isArray(answer.ides) ? answer.ides : [])
    .filter(isObject)
    .map((ide) => ({ id: boundedText(ide.id, 40), name: boundedText(ide.name, 40), state: word(ide.state) }))
    .filter((ide) => ide.name !== null);
  return {
    helper: { state: word(helper.state) ?? "missing", reason: word(helper.reason) },
    shims: tools(answer.shims),
    ides,
  };
}

// A switch answer: its list of tools, or the answer itself as one tool.
export function termUseTools(answer) {
  if (isObject(answer) && Array.isArray(answer.shims)) return tools(answer.shims);
  const one = termTool(answer);
  return one ? [one] : [];
}

// Tools merged into the status by ai; new ones go at the end.
export function mergeTools(term, changed) {
  const base = term ?? { helper: { state: "missing", reason: null }, shims: [], ides: [] };
  const shims = base.shims.map((tool) => changed.find((c) => c.ai === tool.ai) ?? tool);
  for (const tool of changed) if (!shims.some((s) => s.ai === tool.ai)) shims.push(tool);
  return { ...base, shims };
}

// The entry a switch leaves for its tool: the answer's, or, when the answer does not list it,
// off (and blocked by a failed check when it was being switched on).
export function switchedEntry(tool, on, answered) {
  const entry = answered.find((t) => t.ai === tool.ai);
  if (entry) return entry;
  return on ? { ...tool, on: false, state: "blocked", reason: "check_failed" } : { ...tool, on: false };
}

// The tools whose last switch-on failed, after a switch of ai that left entry.
export function failedAfterSwitch(failed, ai, on, entry) {
  const rest = failed.filter((id) => id !== ai);
  return on && !entry.on ? [...rest, ai] : rest;
}

// The reason line under a tool, or null.
export function termLine(tool, failed) {
  if (tool.reason === "system") return "system";
  if ((tool.on || failed.includes(tool.ai)) && LINE_REASONS.includes(tool.reason)) return tool.reason;
  if (LINE_REASONS.includes(tool.note)) return tool.note;
  return null;
}

export const installedTools = (term) => (term ? term.shims.filter((tool) => tool.installed) : []);

// The one-time offer to switch every supported tool on.
export function termOfferShown(term, done) {
  const installed = installedTools(term);
  return !done && installed.some((tool) => tool.state !== "unsupported") && !installed.some((tool) => tool.on);
}

// A tool is getting ready: the terminal status is read again shortly.
export const termGettingReady = (term) => installedTools(term).some((tool) => tool.on && tool.reason === "getting_ready");

export function helperDue(term, lastInstallAt, now) {
  if (!term || term.helper.state !== "missing") return false;
  if (!installedTools(term).some((tool) => tool.on)) return false;
  return lastInstallAt === null || now - lastInstallAt >= HELPER_EVERY_MS;
}
