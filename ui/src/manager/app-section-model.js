// The app section's readings: the restart card's states, the relay server's steps and fields.
// Pure: every function takes any value.
import { RESTART_FAILURES } from "./now-model.js";
import { RELAY_HOST } from "../readers/site.js";

export const RESTART_STATES = Object.freeze(["idle", "waiting", "cancelling", "cancelled", "busy", "done", "failed"]);
export const SERVER_URL_MAX = 200;
export const SHOW_FPS_KEY = "tovik.showFps";
export const DEFAULT_RELAY_ORIGIN = `https://${RELAY_HOST}`;

const object = (value) => (value !== null && typeof value === "object" && !Array.isArray(value) ? value : {});

export const whyKey = (reason) => (typeof reason === "string" && reason !== "" ? `m_busyWhy_${reason}` : "m_busyWhy_other");

export const restartFailureKey = (status) => (RESTART_FAILURES.includes(status) ? `m_restartFailed_${status}` : "m_restartFailed");

// The card's state after an answer, read by bridgeRefreshResult: a cancel asked for wins over
// whatever the answer says, since a stopped job comes back as a failure.
export function restartAfter(before, result) {
  const prev = object(before);
  const r = object(result);
  if (r.state === "done") return { state: "done" };
  if (r.state === "cancelled" || prev.state === "cancelling") return { state: "cancelled" };
  if (r.state === "busy") return { state: "busy", reason: typeof r.reason === "string" ? r.reason : null };
  return { state: "failed", status: typeof r.status === "string" ? r.status : "unknown" };
}

// The card's data-state: a cancel left over from a wait that already ended reads as cancelled.
export function restartShown(restart, waitRunning) {
  const state = RESTART_STATES.includes(object(restart).state) ? restart.state : "idle";
  if (state === "cancelling" && !waitRunning) return "cancelled";
  return state;
}

// http:// or https:// and 3 to 190 characters without blanks; the trimmed address or null.
export function serverUrl(value) {
  const url = typeof value === "string" ? value.trim() : "";
  return /^https?:\/\/[^\s]{3,190}$/u.test(url) ? url : null;
}

export { codeDigits as typedCode } from "../readers/typed.js";
export const codeReady = (value) => /^\d{4}$/.test(typeof value === "string" ? value : "");

export const isDefaultOrigin = (origin) => typeof origin === "string" && origin.replace(/\/+$/, "").toLowerCase() === DEFAULT_RELAY_ORIGIN.toLowerCase();

const SERVER_ERRORS = Object.freeze({
  bad_code: "m_codeWrong",
  locked: "m_codeLocked",
  nothing_pending: "m_codeExpired",
  agent: "m_serverAgent",
  refused: "m_serverRefused",
});

// The server card after a change answer (read by serverChange): the new `more.server`, the
// toast to show ({ok, key, vars}) or null, and whether the status is read again.
export function serverAfter(server, change) {
  const s = { st: null, url: "", step: null, digits: "", wrong: false, ...object(server) };
  const c = object(change);
  if (c.state === "pending") return { server: { ...s, step: c, digits: "", wrong: false }, toast: null, reload: false };
  if (c.state === "done") return { server: { ...s, step: null, url: "", digits: "", wrong: false }, toast: { ok: true, key: "m_serverDone", vars: {} }, reload: true };
  const error = typeof c.error === "string" ? c.error : "failed";
  if (error === "bad_code") return { server: { ...s, digits: "", wrong: true }, toast: null, reload: false };
  // The answer's error word is the program's, not a sentence: it goes with the details.
  const key = SERVER_ERRORS[error] ?? "m_serverFailed";
  return { server: { ...s, step: null }, toast: { ok: false, key, vars: {}, code: error }, reload: false };
}

// The status line: [key, vars].
export function serverLine(st) {
  if (st === null || st === undefined) return ["m_loading", {}];
  if (st.kind === "custom") return ["m_serverCustom", { host: st.host, fp: st.fingerprint ?? "?" }];
  if (st.kind === "invalid") return ["m_serverInvalid", {}];
  return ["m_serverDefault", {}];
}

// "1" or "0" in storage; a storage that fails keeps the overlay off.
export function storeShowFps(on, storage = globalThis.localStorage) {
  try {
    storage?.setItem(SHOW_FPS_KEY, on ? "1" : "0");
  } catch {
    // the switch still holds for this run
  }
}
