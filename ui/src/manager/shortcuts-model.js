// The shortcuts' field rules and command objects. Pure: every function takes any value.
import { reminderText } from "../readers/typed.js";
import { codePoints } from "../readers/text.js";

export const MINUTE_MAX = Object.freeze({ meeting: 480, focus: 180, timer: 1440 });
export const MINUTE_KINDS = Object.freeze(["meeting", "focus", "timer"]);
export const REMIND_KINDS = Object.freeze(["in", "at", "daily", "weekdays"]);
export const SAY_MAX = 60;
export const REMIND_TEXT_MAX = 40;
export const REMIND_MINUTES_MAX = 1440;
export const LABEL_MAX = 20;
export const DATE_TYPED_MAX = 10;

const text = (value) => (typeof value === "string" ? value : "");
// A word that starts with a dash would reach the plugin's command line as an option.
const dashWord = (value) => value.split(/\s+/u).some((word) => word.startsWith("-"));

// What stays of a typed value: the allowed characters, cut to the field's length.
export const typedDigits = (value, max = 4) => text(value).replace(/\D/g, "").slice(0, max);
export const typedTime = (value) => text(value).replace(/[^\d:]/g, "").slice(0, 5);
export const typedDate = (value) => text(value).replace(/[^\d/]/g, "").slice(0, DATE_TYPED_MAX);

// 1 to 4 digits from 1 to max, as a number; else null.
export function minutesIn(value, max) {
  const typed = text(value);
  if (!/^\d{1,4}$/.test(typed)) return null;
  const n = Number(typed);
  return n >= 1 && n <= max ? n : null;
}

export const customMinutes = (kind, value) => (Object.hasOwn(MINUTE_MAX, kind) ? minutesIn(value, MINUTE_MAX[kind]) : null);

// The say field's rule is the readers' short-text rule.
export const sayText = (value) => reminderText(value);

export function remindText(value) {
  const clean = text(value).trim();
  if (clean === "" || codePoints(clean) > REMIND_TEXT_MAX || dashWord(clean)) return null;
  return clean;
}

// H:MM or HH:MM, hours 0 to 23; answered with two-digit hours, as the plugin reads it.
export function remindTime(value) {
  const m = /^(\d{1,2}):([0-5]\d)$/.exec(text(value));
  if (!m || Number(m[1]) > 23) return null;
  return `${m[1].padStart(2, "0")}:${m[2]}`;
}

export function countdownLabel(value) {
  const clean = text(value).trim();
  if (clean === "" || codePoints(clean) > LABEL_MAX || dashWord(clean) || clean.toLowerCase() === "off") return null;
  return clean;
}

export const countdownDate = (value) => (/^\d{1,2}\/\d{1,2}(?:\/\d{4})?$/.test(text(value)) ? text(value) : null);

// The set-reminder command for the typed fields, or null while one is refused.
export function remindCommand(remind) {
  const r = remind !== null && typeof remind === "object" ? remind : {};
  const kind = REMIND_KINDS.includes(r.kind) ? r.kind : null;
  const words = remindText(r.text);
  if (kind === null || words === null) return null;
  if (kind === "in") {
    const minutes = minutesIn(r.minutes, REMIND_MINUTES_MAX);
    return minutes === null ? null : { cmd: "remind", kind, minutes, time: null, text: words, n: null };
  }
  const time = remindTime(r.time);
  return time === null ? null : { cmd: "remind", kind, minutes: null, time, text: words, n: null };
}

export function countdownCommand(countdown) {
  const c = countdown !== null && typeof countdown === "object" ? countdown : {};
  const label = countdownLabel(c.label);
  const date = countdownDate(c.date);
  return label === null || date === null ? null : { cmd: "countdown", label, date, off: false };
}

export function minutesCommand(kind, minutes) {
  if (kind === "meeting") return { cmd: "meeting", minutes, off: false };
  if (kind === "focus") return { cmd: "focus", minutes, stop: false };
  return { cmd: "timer", minutes };
}

const remindOff = (n) => ({ cmd: "remind", kind: "off", minutes: null, time: null, text: null, n });

// The buttons whose command needs no typed value, by action key.
export const FIXED_COMMANDS = Object.freeze({
  meeting30: minutesCommand("meeting", 30),
  meeting60: minutesCommand("meeting", 60),
  meetingOff: { cmd: "meeting", minutes: null, off: true },
  focus25: minutesCommand("focus", 25),
  focus50: minutesCommand("focus", 50),
  focusStop: { cmd: "focus", minutes: null, stop: true },
  timer5: minutesCommand("timer", 5),
  timer15: minutesCommand("timer", 15),
  timerStop: { cmd: "timer", minutes: null },
  sayOff: { cmd: "say", text: null },
  remindList: { cmd: "remind", kind: "list", minutes: null, time: null, text: null, n: null },
  remindOff: remindOff(null),
  countdownShow: { cmd: "countdown", label: null, date: null, off: false },
  countdownOff: { cmd: "countdown", label: null, date: null, off: true },
  demo10: { cmd: "demo", minutes: 10, stop: false },
  demoStop: { cmd: "demo", minutes: null, stop: true },
  findAll: { cmd: "find", id: null },
});

export const removeCommand = (n) => remindOff(n);

// The removable lines of a reminder list: one digit 1 to 8, blanks, then the text.
export function reminderLines(output) {
  const lines = [];
  for (const line of text(output).split(/\r?\n/)) {
    const m = /^\s*([1-8])[ \t]+(\S.*?)\s*$/.exec(line);
    if (m) lines.push({ n: Number(m[1]), text: m[2] });
  }
  return lines;
}
