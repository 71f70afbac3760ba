// Times and durations as the short texts the sections show.
import { isObject } from "./text.js";

const pad2 = (n) => String(n).padStart(2, "0");

export function clockTime(ms) {
  if (!Number.isFinite(ms)) return null;
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return null;
  return `${pad2(date.getHours())}:${pad2(date.getMinutes())}`;
}

export function durationText(seconds) {
  const m = Math.floor(Math.max(0, Number.isFinite(seconds) ? seconds : 0) / 60);
  if (m >= 1440) return `${Math.floor(m / 1440)} d ${Math.floor((m % 1440) / 60)} h`;
  if (m >= 60) return `${Math.floor(m / 60)} h ${pad2(m % 60)} min`;
  return `${m} min`;
}

// until in epoch seconds.
export function timeLeftText(until, nowMs) {
  if (!Number.isFinite(until)) return null;
  const left = until - Math.floor(nowMs / 1000);
  return left > 0 ? durationText(left) : null;
}

export function countdownText(untilMs, nowMs) {
  const raw = Math.ceil((untilMs - nowMs) / 1000);
  const s = Number.isFinite(raw) ? Math.max(0, raw) : 0;
  return `${Math.floor(s / 60)}:${pad2(s % 60)}`;
}

// A duration as a dictionary key and its number, in the largest whole unit.
export function durationWords(seconds) {
  if (seconds >= 3600 && seconds % 3600 === 0) return { key: "m_hours", n: seconds / 3600 };
  if (seconds >= 120 && seconds % 60 === 0) return { key: "m_minutes", n: seconds / 60 };
  return { key: "m_seconds", n: seconds };
}

export function confirmWindowMinutes(status, nowMs) {
  const until = isObject(status) ? status.confirmWindowUntil : undefined;
  if (!Number.isFinite(until) || until <= nowMs) return null;
  return Math.min(60, Math.max(1, Math.ceil((until - nowMs) / 60000)));
}

export function percent(done, total) {
  if (!Number.isFinite(total) || total <= 0) return null;
  const value = Math.floor((done / total) * 100);
  return Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
}

// The whole percentage a program's progress line reports (its last figure followed by "%",
// 0 to 100), or null. A JSON line is an answer, not progress, whatever it holds.
export function lineProgress(line) {
  if (typeof line !== "string") return null;
  const text = line.trim();
  if (text.startsWith("{") || text.startsWith("[")) return null;
  let found = null;
  for (const match of text.matchAll(/(?<![\w.,])(\d{1,3})(?:[.,]\d+)?\s?%/g)) {
    const value = Number(match[1]);
    if (value <= 100) found = value;
  }
  return found;
}
