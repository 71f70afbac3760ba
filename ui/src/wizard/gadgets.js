// Gadget rows, addresses, codes and names: shared by the wizard and the gadgets section.
import { codeDigits } from "../readers/typed.js";

export const NAME_MAX = 20;

// "empty" for no rows, "allPaired" when every row is paired, else "some".
export function listState(rows) {
  if (rows.length === 0) return "empty";
  return rows.every((row) => row.paired === true) ? "allPaired" : "some";
}

// Format characters: bidirectional controls, zero-width ones, the byte order mark. A name holding
// one would show other than it reads, so it is refused; control characters are only dropped.
// The joiners stay: emoji sequences and some scripts are written with them.
const FORMAT_CHAR = /(?![\u200C\u200D])\p{Cf}/u;

export const hasInvisibleChar = (text) => FORMAT_CHAR.test(String(text ?? ""));

// A name as the gadget will show it, or null when it is empty, longer than 20 code points or
// holds a format character.
export function cleanGadgetName(text) {
  if (hasInvisibleChar(text)) return null;
  const name = String(text ?? "").replace(/\p{Cc}/gu, "").trim();
  if (name === "" || [...name].length > NAME_MAX) return null;
  return name;
}

// The text key that refuses a typed name, or null for a good one.
export function gadgetNameError(text) {
  if (hasInvisibleChar(text)) return "nameInvisible";
  return cleanGadgetName(text) === null ? "badName" : null;
}

const MONTH_DAYS = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

// Day/month as "DD/MM"; 29 February always counts, the year being unknown.
export function isBirthday(text) {
  const m = /^(\d{2})\/(\d{2})$/.exec(String(text ?? "").trim());
  if (!m) return false;
  const day = Number(m[1]);
  const month = Number(m[2]);
  return month >= 1 && month <= 12 && day >= 1 && day <= MONTH_DAYS[month - 1];
}

// The digits typed so far, at most four, with the slash put in after the day.
export function formatBirthday(text) {
  const digits = String(text ?? "").replace(/\D/g, "").slice(0, 4);
  return digits.length > 2 ? `${digits.slice(0, 2)}/${digits.slice(2)}` : digits;
}

export const withProductPrefix = (name) => (String(name).startsWith("Tovik") ? String(name) : `Tovik ${name}`);

// Wrong codes a selection may take before the user has to pick a gadget again.
export const TRIES = 3;

const isObject = (value) => value !== null && typeof value === "object";

const isOnline = (row) => row.online !== false;
const isOpen = (row) => isOnline(row) && row.paired !== true;

// Keeps a pick that is still there and online; with none, the only online unpaired gadget.
function keptPick(pick, rowOf, openIds) {
  const picked = pick === null || pick === undefined ? undefined : rowOf(pick);
  if (picked !== undefined && isOnline(picked)) return pick;
  return openIds.size === 1 ? openIds.values().next().value : null;
}

// Merges a run of discovery events, in the order they came, in one pass over a map of the rows by
// id: the same rows, in the same order, as merging them one at a time. The native watch names the
// event's kind "event"; "kind" is read too. Rows are never dropped: a lost gadget stays listed as
// offline, and an event without an address keeps the known one. The list given is left as it
// was, and comes back itself when no event is an object.
//
// The pick follows autoPick after each event in turn, as it would with the events one by one
// (the ids are unique, as merging keeps them).
export function mergeDiscoverEvents(rows, events, pick = null) {
  const at = new Map();
  const openIds = new Set();
  rows.forEach((row, index) => {
    if (at.has(row.id)) return;
    at.set(row.id, index);
    if (isOpen(row)) openIds.add(row.id);
  });
  let merged = null;
  const rowOf = (id) => (merged ?? rows)[at.get(id)];
  let picked = keptPick(pick, rowOf, openIds);
  for (const event of events) {
    if (!isObject(event)) continue;
    merged ??= [...rows];
    const { event: eventKind, kind, ...fields } = event;
    const row = (kind ?? eventKind) === "lost" ? { ...fields, online: false } : fields;
    let index = at.get(row.id);
    if (index === undefined) {
      index = merged.length;
      at.set(row.id, index);
      merged.push(row);
    } else {
      const old = merged[index];
      merged[index] = { ...old, ...row, addr: row.addr ? row.addr : old.addr };
    }
    if (isOpen(merged[index])) openIds.add(row.id);
    else openIds.delete(row.id);
    picked = keptPick(picked, rowOf, openIds);
  }
  return { rows: merged ?? rows, pick: picked };
}

export const mergeDiscoverEvent = (rows, event) => mergeDiscoverEvents(rows, [event]).rows;

// Gathers the discovery events that come together and hands them on as one run, so that a burst
// costs one merge and one render rather than one per event. `later` runs the hand-over: in the
// page a zero-delay timer, which lets the events already waiting come first.
export function discoverEventBatcher(apply, later = (handOver) => globalThis.setTimeout(handOver, 0)) {
  let waiting = [];
  return (event) => {
    waiting.push(event);
    if (waiting.length > 1) return;
    later(() => {
      const events = waiting;
      waiting = [];
      apply(events);
    });
  };
}

// Label (when it says more than the name) and address (without the default port).
export function gadgetSubLabel(row) {
  const label = row?.label && row.label !== row.name ? row.label : "";
  const addr = String(row?.addr ?? "").replace(/:80$/, "");
  return [label, addr].filter((part) => part !== "").join(" · ");
}

// Keeps a pick that is still there and online; with none, the only online unpaired gadget.
export const autoPick = (rows, pick) => mergeDiscoverEvents(rows, [], pick).pick;

const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})(?::(\d{1,5}))?$/;

export function isIpAddress(text) {
  const m = IPV4.exec(String(text ?? "").trim());
  if (!m) return false;
  if (m.slice(1, 5).some((part) => Number(part) > 255)) return false;
  if (m[5] === undefined) return true;
  const port = Number(m[5]);
  return port >= 1 && port <= 65535;
}

export { codeDigits };

// Writes the digits of text into the boxes from start onward; focus is the box to move to.
export function spreadDigits(boxes, start, text) {
  const next = [...boxes];
  let at = start;
  for (const digit of codeDigits(text)) {
    if (at > 3) break;
    next[at] = digit;
    at += 1;
  }
  return { boxes: next, focus: Math.min(at, 3) };
}

export const freshAttempts = () => ({ wrong: 0, lockedUntil: 0, notice: null });

export function nextAttempts(attempts, answer, now) {
  switch (answer?.result) {
    case "paired":
      return freshAttempts();
    case "wrong": {
      const wrong = attempts.wrong + 1;
      return { ...attempts, wrong, notice: wrong >= TRIES ? { kind: "outOfTries" } : { kind: "wrong", left: TRIES - wrong } };
    }
    case "locked": {
      const seconds = Number(answer.seconds);
      return { ...attempts, lockedUntil: now + (Number.isFinite(seconds) ? Math.max(seconds, 0) : 0) * 1000, notice: { kind: "locked" } };
    }
    default:
      // "other", and any answer this page does not know, is shown with its message.
      return { ...attempts, notice: { kind: "other", message: answer?.message ?? "" } };
  }
}

export const lockSecondsLeft = (attempts, now) =>
  attempts.lockedUntil > now ? Math.ceil((attempts.lockedUntil - now) / 1000) : 0;

export const canTry = (attempts, now) => attempts.wrong < TRIES && lockSecondsLeft(attempts, now) === 0;

// The same object back while nothing changes, so a ticker can tell an ended lockout apart.
export function clearExpiredLock(attempts, now) {
  if (attempts.lockedUntil && attempts.lockedUntil <= now) return { ...attempts, lockedUntil: 0, notice: null };
  return attempts;
}

export function minutesSeconds(seconds) {
  const whole = Math.max(0, Math.ceil(Number(seconds) || 0));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

// A refused local network shows the panel; the bridge helped when the answer still got through.
export function noteLocalNetwork(localNet, answer) {
  if (answer?.localNetwork !== true) return localNet;
  const reached = answer.result !== "unreachable" && answer.result !== "other";
  return { ...localNet, blocked: true, viaBridge: localNet.viaBridge || reached };
}

export function afterEject(localNet, mount, answer) {
  if (answer?.ok === true) {
    const ejected = localNet.ejected.includes(mount) ? localNet.ejected : [...localNet.ejected, mount];
    return { ...localNet, ejecting: null, failed: null, ejected };
  }
  return { ...localNet, ejecting: null, failed: mount };
}
