// Answers of the SDK, the relay server, the terminal helper and the app list.
import { BRIDGE_BUSY_REASONS, BRIDGE_DONE_STATUSES, LIMITS_ASKED_KEY } from "./constants.js";
import { cleanOutput, failureCause } from "../i18n/failures.js";
import { RELAY_HOST } from "./site.js";
import { boundedText, compactText, isObject } from "./text.js";

export function sdkState(answer) {
  if (!isObject(answer) || typeof answer.on !== "boolean") return null;
  const sessions = Array.isArray(answer.sessions) ? answer.sessions : [];
  return {
    on: answer.on,
    bridge: answer.bridge === "running",
    programs: sessions
      .map((s) => boundedText(isObject(s) ? s.name : s, 40))
      .filter((name) => name !== null)
      .slice(0, 12),
  };
}

export function sdkToken(text) {
  if (typeof text !== "string") return null;
  const m = /\btovik_sdk_[0-9a-f]{64}\b/.exec(text);
  return m ? m[0] : null;
}

export function serverState(answer) {
  if (!isObject(answer) || !["default", "custom", "invalid"].includes(answer.server)) return null;
  let host = RELAY_HOST;
  if (typeof answer.host === "string") host = answer.host;
  else if (typeof answer.origin === "string") host = answer.origin.replace(/^https?:\/\//, "");
  return {
    kind: answer.server,
    host: compactText(host, 120),
    fingerprint: typeof answer.fingerprint === "string" ? compactText(answer.fingerprint, 120) : null,
  };
}

export function serverChange(answer) {
  const a = isObject(answer) ? answer : {};
  if (a.state === "pending" && typeof a.origin === "string") {
    return {
      state: "pending",
      origin: compactText(a.origin, 200),
      fingerprint: typeof a.fingerprint === "string" ? a.fingerprint.slice(0, 80) : null,
    };
  }
  if (a.state === "done") return { state: "done" };
  return { state: "error", error: typeof a.error === "string" && /^[a-z_]{1,40}$/.test(a.error) ? a.error : "failed" };
}

const TERMINAL_ERRORS = ["agent", "unknown_task", "not_resumable", "folder_changed", "no_terminal"];

export function terminalOpenResult(answer) {
  const a = isObject(answer) ? answer : {};
  if (a.state === "opened") {
    return { ok: true, terminal: typeof a.terminal === "string" && /^[\w .-]{1,40}$/.test(a.terminal) ? a.terminal : "Terminal" };
  }
  return { ok: false, error: TERMINAL_ERRORS.includes(a.error) ? a.error : "failed" };
}

export function isCancelled(answer) {
  return isObject(answer) && (answer.error === "cancelled" || answer.state === "cancelled" || answer.cancelled === true);
}

export function bridgeRefreshResult(answer, output) {
  if (!isObject(answer) && failureCause(cleanOutput(output)) === "needsUpdate") {
    return { state: "failed", status: "needs_update" };
  }
  const a = isObject(answer) ? answer : {};
  const status = typeof a.status === "string" && /^[a-z_]{1,24}$/.test(a.status) ? a.status : "unknown";
  if (BRIDGE_DONE_STATUSES.includes(status)) return { state: "done", status };
  if (status === "busy") return { state: "busy", reason: BRIDGE_BUSY_REASONS.includes(a.reason) ? a.reason : null };
  if (status === "cancelled" || a.error === "cancelled") return { state: "cancelled" };
  return { state: "failed", status };
}

export function isShownApp(app) {
  return !isObject(app) || app.bundled !== true || app.enabled === true;
}

// A storage failure counts as asked, so a broken storage never nags on every start.
export function limitsAsked() {
  try {
    return globalThis.localStorage.getItem(LIMITS_ASKED_KEY) === "1";
  } catch {
    return true;
  }
}

export function markLimitsAsked() {
  try {
    globalThis.localStorage.setItem(LIMITS_ASKED_KEY, "1");
  } catch {
    // Asked again next time; harmless.
  }
}
