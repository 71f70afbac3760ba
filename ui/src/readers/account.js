// The Tovik account, the phones and their confirmations.
import {
  ACCOUNT_ERRORS, APPROVAL_TIMEOUT, CONFIRM_FAILURES, CONFIRM_STATES, CONFIRM_SWITCHES,
  DEFAULT_CHANNEL_COMMAND, SECURITY_LEVELS, TASK_TIME_LIMIT,
} from "./constants.js";
import { ACCOUNT_LINK_PAGE, SITE_HOST } from "./site.js";
import { boundedText, finiteOrNull, firstCodePoints, hasPhoneId, isObject, safeText } from "./text.js";
import { versionWord } from "./version.js";

export { safeText };

const DAY_MS = 86_400_000;
const inRange = (value, { min, max }) => Number.isInteger(value) && value >= min && value <= max;

// Only an https address whose parsed host is exactly the site's, with no port or user part.
// The text is checked before parsing because the URL parser silently drops tabs and newlines.
function isSiteAddress(value) {
  if (typeof value !== "string" || value.length > 2048 || /[\u0000-\u0020\u007f-\u009f]/.test(value)) return false;
  let url;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  return url.protocol === "https:" && url.hostname === SITE_HOST && url.port === ""
    && url.username === "" && url.password === "";
}

export function accountLinkState(answer) {
  const a = isObject(answer) ? answer : {};
  if (a.state === "linked" || a.state === "unlinked") return { state: a.state };
  if (a.state === "pending" && typeof a.userCode === "string" && /^[A-Z0-9-]{4,16}$/.test(a.userCode)) {
    return {
      state: "pending",
      userCode: a.userCode,
      verificationUri: isSiteAddress(a.verificationUri) ? a.verificationUri : ACCOUNT_LINK_PAGE,
    };
  }
  if (a.state === "code" && (a.action === "link" || a.action === "unlink")) {
    return { state: "code", action: a.action, device: safeText(a.device, 63), email: safeText(a.email, 254) };
  }
  return { state: "error", error: ACCOUNT_ERRORS.includes(a.error) ? a.error : "unknown" };
}

const EMAIL = /^[^\s@\u0000-\u001f\u007f]+@[^\s@\u0000-\u001f\u007f]+$/u;

export function accountEmail(value) {
  const email = isObject(value) ? value.email : undefined;
  return typeof email === "string" && email.length <= 254 && EMAIL.test(email) ? email : null;
}

export function phoneSettings(answer) {
  const a = isObject(answer) ? answer : {};
  const s = isObject(a.settings) ? a.settings : {};
  const timeout = inRange(s.approvalTimeoutS, APPROVAL_TIMEOUT) ? s.approvalTimeoutS : APPROVAL_TIMEOUT.fallback;
  const timeoutChoices = APPROVAL_TIMEOUT.choices.includes(timeout)
    ? [...APPROVAL_TIMEOUT.choices]
    : [...APPROVAL_TIMEOUT.choices, timeout].sort((x, y) => x - y);
  const replies = s.replies === true;
  return {
    approvals: s.approvals === true,
    timeout,
    timeoutChoices,
    replies,
    permissive: s.repliesPermissive === true,
    taskMax: inRange(s.taskMaxMin, TASK_TIME_LIMIT) ? s.taskMaxMin : TASK_TIME_LIMIT.fallback,
    history: s.history !== false,
    rearm: a.rearm === true,
    channelMissing: replies && a.channelRegistered === false,
    channelCommand: typeof a.channelCommand === "string" && /^claude [\w:. -]{1,120}$/.test(a.channelCommand)
      ? a.channelCommand
      : DEFAULT_CHANNEL_COMMAND,
  };
}

const REARM_COMMAND =
  /^tovik plus set((?: (?:approvals|replies|tasks|history|permissive|tasksauto|viewfiles)=on| timeout=\d{1,5}| taskmax=\d{1,5}){1,9})$/;

// The program's own suggestion for re-arming the phone settings, turned into a typed plugin
// command; any other text is never run.
export function rearmRequest(answer) {
  if (!isObject(answer) || answer.rearm !== true) return null;
  const reason = answer.rearmReason;
  if (reason !== "v1" && reason !== "unsigned") return null;
  const match = typeof answer.rearmCommand === "string" ? REARM_COMMAND.exec(answer.rearmCommand) : null;
  if (!match) return { reason, cmd: null };
  const cmd = { cmd: "plusRearm" };
  for (const item of match[1].trim().split(" ")) {
    const [name, value] = item.split("=");
    cmd[name] = name === "timeout" || name === "taskmax" ? Number(value) : true;
  }
  return { reason, cmd };
}

export function phoneList(list) {
  if (!Array.isArray(list)) return [];
  return list.filter(hasPhoneId).map((p) => {
    const phone = {
      id: p.id,
      name: typeof p.name === "string" && p.name.trim() !== "" ? firstCodePoints(p.name, 40) : "Phone",
      passkey: p.passkey === true,
      addedAt: finiteOrNull(p.addedAt),
      usedAt: finiteOrNull(p.usedAt),
      seenAt: finiteOrNull(p.seenAt),
    };
    if (p.rekeyUnconfirmed === true) phone.rekeyUnconfirmed = true;
    return phone;
  });
}

export function newPhones(phones, seenIds, nowMs) {
  const seen = new Set(seenIds ?? []);
  return (Array.isArray(phones) ? phones : []).filter((p) =>
    !seen.has(p.id) && Number.isFinite(p.addedAt) && nowMs - p.addedAt < DAY_MS);
}

export function pendingPhones(list, nowMs) {
  if (!Array.isArray(list)) return [];
  return list.filter(hasPhoneId).map((p) => ({
    id: p.id,
    short: p.id.slice(0, 8),
    name: boundedText(p.name, 40, "Phone"),
    model: boundedText(p.model, 60),
    place: boundedText(p.place, 60),
    passkey: p.passkey === true,
    joinedAt: finiteOrNull(p.joinedAt),
    seenAt: finiteOrNull(p.seenAt),
    expiresAt: Number.isFinite(p.expiresAt) ? p.expiresAt : 0,
    code: typeof p.code === "string" && /^\d{6}$/.test(p.code) ? p.code : null,
    held: p.held === true,
    left: Number.isInteger(p.left) && p.left >= 0 ? p.left : 3,
  })).filter((p) => p.expiresAt > nowMs);
}

export function spacedCode(code) {
  const text = String(code);
  return `${text.slice(0, 3)} ${text.slice(3)}`;
}

export function isLowering(from, to) {
  const a = SECURITY_LEVELS.indexOf(from);
  const b = SECURITY_LEVELS.indexOf(to);
  return a >= 0 && b >= 0 && b < a;
}

export function reachInfo(reach) {
  if (!isObject(reach) || !Number.isInteger(reach.recent) || reach.recent < 0 || !Array.isArray(reach.stale)) return null;
  return {
    recent: reach.recent,
    stale: reach.stale.filter(hasPhoneId).slice(0, 8).map((p) => ({
      id: p.id,
      name: boundedText(p.name, 40, "Phone"),
      lastSeen: finiteOrNull(p.lastSeen),
      addedAt: finiteOrNull(p.addedAt),
    })),
  };
}

// The phone that most likely missed a waiting confirmation: none reached it recently.
export function unreachedPhone(ask) {
  if (!isObject(ask) || ask.state !== "waiting" || !isObject(ask.reach) || ask.reach.recent !== 0) return null;
  return Array.isArray(ask.reach.stale) ? ask.reach.stale[0] ?? null : null;
}

function confirmWhat(what) {
  const w = isObject(what) ? what : {};
  if (w.kind === "admit") {
    return { kind: "admit", name: boundedText(isObject(w.phone) ? w.phone.name : undefined, 40, "Phone") };
  }
  const listed = Array.isArray(w.on) ? w.on : [];
  const result = {
    kind: "settings",
    on: CONFIRM_SWITCHES.filter((name) => listed.includes(name)),
    timeoutS: finiteOrNull(w.timeoutS),
    taskMaxMin: finiteOrNull(w.taskMaxMin),
    folders: (Array.isArray(w.folders) ? w.folders : [])
      .map((f) => boundedText(f, 300))
      .filter((f) => f !== null)
      .slice(0, 12),
  };
  if (SECURITY_LEVELS.includes(w.security)) result.security = w.security;
  return result;
}

export function confirmState(answer) {
  const c = isObject(answer) ? answer.confirm : undefined;
  if (!isObject(c)) return null;
  if (typeof c.id !== "string" || !/^[A-Za-z0-9_-]{8,40}$/.test(c.id)) return null;
  if (!CONFIRM_STATES.includes(c.state)) return null;
  const code = typeof c.code === "string" && /^\d{6}$/.test(c.code) ? c.code : null;
  const waiting = c.state === "waiting";
  if (waiting && code === null) return null;
  const result = {
    id: c.id,
    state: c.state,
    code: waiting ? code : null,
    expiresAt: Number.isFinite(c.expiresAt) ? c.expiresAt : 0,
    left: Number.isFinite(c.left) ? c.left : 3,
    phones: Number.isFinite(c.phones) ? c.phones : 0,
    what: confirmWhat(c.what),
    error: boundedText(c.error, 80),
  };
  if (c.window === true) result.window = true;
  const reach = reachInfo(c.reach);
  if (reach !== null) result.reach = reach;
  return result;
}

export function confirmError(answer) {
  if (!isObject(answer) || !Object.hasOwn(answer, "confirm") || answer.confirm !== null) return null;
  return CONFIRM_FAILURES.includes(answer.error) ? answer.error : "unknown";
}

export function bridgeOutdated(answer) {
  if (confirmError(answer) !== "bridge_outdated") return null;
  return { running: versionWord(answer.running) ?? "?", current: versionWord(answer.current) ?? "?" };
}
