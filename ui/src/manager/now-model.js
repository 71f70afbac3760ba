// The now section's readings of the plugin's answers and the status, as pure functions: the
// sessions that ended while the user was away, the app's resource estimate, the limit bars,
// and the texts of the banners and toasts.
import { codePoints } from "../readers/text.js";
import { clockTime, timeLeftText } from "../readers/time.js";

export const AWAY_READ_MAX = 100;
export const BUDGET_SHARE_BYTES = 23_040;
export const BANDS = Object.freeze(["ok", "attention", "over"]);
export const ST_WORDS = Object.freeze(["perm", "question", "running", "done", "idle"]);
export const AWAY_REFUSALS = Object.freeze([
  "no_gui",
  "helper_missing",
  "helper_blocked",
  "helper_unsupported",
  "unsupported_ai",
  "ai_not_found",
  "unknown_folder",
  "bad_session",
  "no_terminal",
  "failed",
]);
export const RESTART_FAILURES = Object.freeze(["timeout", "refused", "conflict", "not_installed", "no_spawn", "locked", "needs_update"]);

const AWAY_ID = /^[A-Za-z0-9_][A-Za-z0-9_-]{0,63}$/;
const AWAY_STATES = ["running", "ended", "failed"];
const AWAY_WHERE = ["terminal", "hosted"];
const AWAY_WHY = ["phone", "move", "autopilot", "plan"];
const DAY_MS = 86_400_000;
const FW_MAX = 20;
const APP_NAME_MAX = 40;

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const finite = (value) => typeof value === "number" && Number.isFinite(value);
// A text within its limit, else the fallback: an outside text that is too long is not cut.
const upTo = (value, max, fallback) => (typeof value === "string" && codePoints(value) <= max ? value : fallback);

// ---- Sessions that ended while the user was away ----

export function readAwayEntry(entry) {
  if (!isObject(entry)) return null;
  const { id, state, where, why, startedAt, agent } = entry;
  if (typeof id !== "string" || !AWAY_ID.test(id)) return null;
  if (!AWAY_STATES.includes(state) || !AWAY_WHERE.includes(where) || !AWAY_WHY.includes(why)) return null;
  if (!finite(startedAt) || startedAt <= 0) return null;
  if (typeof agent !== "string" || codePoints(agent) > 24) return null;
  return {
    id,
    session: upTo(entry.session, 128, ""),
    agent,
    label: upTo(entry.label, 200, ""),
    folder: upTo(entry.folder, 200, ""),
    path: upTo(entry.path, 1024, ""),
    startedAt,
    endedAt: state !== "running" && finite(entry.endedAt) && entry.endedAt > 0 ? entry.endedAt : null,
    state,
    where,
    why,
    summary: upTo(entry.summary, 4000, null),
    canResume: entry.canResume === true,
    seen: entry.seen === true,
  };
}

// The kept entries of a sessions-away answer, or null when it failed or does not read.
export function readAwayList(answer) {
  if (!isObject(answer) || answer.ok !== true || !isObject(answer.json) || !Array.isArray(answer.json.sessions)) return null;
  return answer.json.sessions.slice(0, AWAY_READ_MAX).map(readAwayEntry).filter(Boolean);
}

export const unseenAway = (list) => (Array.isArray(list) ? list.filter((entry) => !entry.seen) : []);

const localeOf = (lang) => (lang === "pt" ? "pt-BR" : "en-US");
const midnight = (ms) => {
  const date = new Date(ms);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
};

// {key, vars} of an entry's time: still running, or when it ended, by local calendar day.
export function awayTimeText(entry, nowMs, lang) {
  if (entry.state === "running" || entry.endedAt === null) return { key: "m_awayRunning", vars: {} };
  const locale = localeOf(lang);
  const time = new Date(entry.endedAt).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
  const prefix = entry.state === "failed" ? "m_awayFailed" : "m_awayEnded";
  const days = Math.round((midnight(nowMs) - midnight(entry.endedAt)) / DAY_MS);
  if (days <= 0) return { key: `${prefix}Today`, vars: { time } };
  if (days === 1) return { key: `${prefix}Yesterday`, vars: { time } };
  const day = new Date(entry.endedAt).toLocaleDateString(locale, { day: "2-digit", month: "2-digit" });
  return { key: `${prefix}On`, vars: { day, time } };
}

// The toast after an open: {ok, key, vars} with the refusal's own text when it failed.
export function awayOpenToast(answer) {
  const json = isObject(answer?.json) ? answer.json : {};
  if (answer?.ok === true && json.opened === true) {
    const app = typeof json.app === "string" && json.app !== "" && codePoints(json.app) <= APP_NAME_MAX ? json.app : "Terminal";
    return { ok: true, key: "m_awayOpened", vars: { app } };
  }
  const reason = AWAY_REFUSALS.includes(json.reason) ? json.reason : "failed";
  return { ok: false, key: `m_awayRefused_${reason}`, vars: {} };
}

export const needsHelper = (answer) => answer?.ok !== true && isObject(answer?.json) && answer.json.reason === "helper_missing";

// ---- Usage limits ----

// One bar of a usage row: n in 0..100 for the width, the shown percent ("–" when unknown),
// "hot" from 80 on, and the time until it resets when that lies ahead.
export function limitBar(part, nowMs) {
  const pct = isObject(part) && finite(part.pct) ? part.pct : null;
  const n = pct === null ? 0 : Math.min(100, Math.max(0, pct));
  return {
    n,
    shown: pct === null ? "–" : `${Math.round(n)}%`,
    hot: n >= 80,
    resets: isObject(part) ? timeLeftText(part.reset, nowMs) : null,
  };
}

// ---- The live figure ----

// A figure with at most one decimal (exactly one when fixed), written as the page's language
// writes it: "12,3" in Portuguese.
const oneDecimal = (value, lang, fixed = false) =>
  value.toLocaleString(localeOf(lang), { minimumFractionDigits: fixed ? 1 : 0, maximumFractionDigits: 1, useGrouping: false });
const orDash = (value, lang) => (finite(value) ? oneDecimal(value, lang) : "—");

export const fpsText = (stats, lang) => `${orDash(stats?.fps, lang)} fps · ${orDash(stats?.drawMs, lang)} ms`;

export const kbText = (bytes, lang) => `${oneDecimal(Math.round(bytes / 100) / 10, lang, true)} KB`;

const number0 = (value) => (finite(value) ? value : 0);
const numberOrNull = (value) => (finite(value) ? value : null);
const banded = (value) => isObject(value) && BANDS.includes(value.band);

// The app's resource estimate, or null unless it and each of its three parts carry a band.
export function readBudget(budget) {
  if (!banded(budget) || !banded(budget.ram) || !banded(budget.storage) || !banded(budget.cpu)) return null;
  const { ram, storage, cpu } = budget;
  return {
    band: budget.band,
    fw: typeof budget.fw === "string" ? Array.from(budget.fw).slice(0, FW_MAX).join("") : null,
    ram: { band: ram.band, need: number0(ram.need), ok: number0(ram.ok), max: number0(ram.max) },
    storage: { band: storage.band, slots: number0(storage.slots), bytes: number0(storage.bytes), share: numberOrNull(storage.share) },
    cpu: { band: cpu.band, loadPct: number0(cpu.loadPct), fps: numberOrNull(cpu.fps), realFps: numberOrNull(cpu.realFps) },
  };
}

// The budget inside a status: the snapshot's screen part carries it.
export const statusBudget = (status) => readBudget(status?.screen?.snapshot?.screen?.budget);

// The three rows: how full each is (the bar never narrower than 3 % so it stays visible; the
// value announced keeps the true fill) and its value text in the page's language (t translates).
export function budgetRows(budget, t, lang) {
  const { ram, storage, cpu } = budget;
  const row = (name, band, fill, value) => ({
    name,
    key: `m_budget_${name}`,
    band,
    width: Math.round(Math.min(1, Math.max(0.03, fill)) * 100),
    valueNow: Math.max(0, Math.round(Math.min(1, fill) * 100)),
    value,
  });
  const rates = cpu.fps !== null && cpu.realFps !== null ? ` · ${oneDecimal(cpu.realFps, lang)}/${oneDecimal(cpu.fps, lang)} fps` : "";
  const slots = t(storage.slots === 1 ? "m_budgetSlotsOne" : "m_budgetSlots", { n: oneDecimal(storage.slots, lang) });
  return [
    row("ram", ram.band, ram.need / Math.max(1, ram.max), kbText(ram.need, lang)),
    row("storage", storage.band, storage.bytes / Math.max(1, storage.share ?? BUDGET_SHARE_BYTES), `${slots} · ${kbText(storage.bytes, lang)}`),
    row("cpu", cpu.band, cpu.loadPct / 90, `${oneDecimal(cpu.loadPct, lang)} %${rates}`),
  ];
}

// The app's name on the "app screen" chip.
export const appChipName = (app) => app?.tool || app?.card?.title || "App";

// ---- Banners ----

// {key, vars} of the panic banner's lead, or null without a panic.
export function panicLead(panic) {
  if (!isObject(panic)) return null;
  const time = clockTime(panic.at);
  if (panic.by === "phone") return time === null ? { key: "m_panicByPhone", vars: {} } : { key: "m_panicByPhoneAt", vars: { time } };
  return time === null ? { key: "m_panicHere", vars: {} } : { key: "m_panicHereAt", vars: { time } };
}

export const panicEnded = (panic) => (isObject(panic) && Number.isInteger(panic.ended) && panic.ended >= 0 ? panic.ended : 0);

export const panicActive = (status) => isObject(status) && isObject(status.panic);

// The local-network banner's lead and second step for the program macOS blocks.
export function localNetTexts(blocked) {
  const responsible = isObject(blocked) && typeof blocked.responsible === "string" ? blocked.responsible.trim() : "";
  if (responsible === "Tovik Bridge") return { lead: { key: "m_lnLeadBridge", vars: {} }, step2: { key: "m_lnStep2Bridge", vars: {} } };
  if (responsible !== "" && responsible !== "Tovik") {
    const app = Array.from(responsible).slice(0, APP_NAME_MAX).join("");
    return { lead: { key: "m_lnLeadApp", vars: { app } }, step2: { key: "m_lnStep2", vars: { app } } };
  }
  return { lead: { key: "m_lnLead", vars: {} }, step2: { key: "m_lnStep2", vars: { app: "Tovik Hub" } } };
}

// The toast after a restart of the background program, from bridgeRefreshResult's reading;
// null when there is nothing to say.
export function restartToast(result) {
  if (result.state === "done") return { key: "restart:done", ok: true, text: { key: "m_restartDone", vars: {} } };
  if (result.state === "busy") {
    const why = result.reason ? `m_busyWhy_${result.reason}` : "m_busyWhy_other";
    return { key: "restart:busy", ok: false, text: { key: "m_restartBusy", vars: {} }, why };
  }
  if (result.state === "failed") {
    const key = RESTART_FAILURES.includes(result.status) ? `m_restartFailed_${result.status}` : "m_restartFailed";
    return { key: "restart:failed", ok: false, text: { key, vars: {} }, needsUpdate: result.status === "needs_update" };
  }
  return null;
}
