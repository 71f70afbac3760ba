// What the bridge lists as waiting for the user at the desk, read into bounded records, and the
// rules of the poll that keeps that list current. Everything here is pure: the bridge is a
// program of its own and its answers are trusted for nothing.
import { codePoints, firstCodePoints } from "../readers/text.js";

export const DESK_MAX = 16;
export const DESK_ID = /^[A-Za-z0-9_-]{22}$/;
export const PLAN_MAX_BYTES = 30_720;
export const FIELD_VALUE_MAX = 2_000;
export const DESK_KINDS = Object.freeze(["approval", "question", "plan"]);
export const DECISIONS = Object.freeze(["here", "deny"]);

const TOOL = /^[A-Za-z0-9_.:-]{1,128}$/;
const SESSION_MAX = 64;
const SUMMARY_MAX = 300;
const RULE_MAX = 200;
const RULES_SHOWN = 3;
const QUESTION_MAX = 500;
const QUESTIONS_SHOWN = 8;
const OPTION_LABEL_MAX = 200;
const OPTION_TEXT_MAX = 500;
const OPTIONS_SHOWN = 12;
const FIELD_KEY_MAX = 60;
const FIELDS_SHOWN = 12;

const SHORT_MS = 3_000;
const LONG_MS = 60_000;
const BACKOFF_STEPS = 10;

const FIELD_LABELS = Object.freeze({
  description: "m_deskFieldDescription",
  command: "m_deskFieldCommand",
  file_path: "m_deskFieldFile",
  path: "m_deskFieldFile",
  notebook_path: "m_deskFieldFile",
  content: "m_deskFieldContent",
  old_string: "m_deskFieldOld",
  new_string: "m_deskFieldNew",
  pattern: "m_deskFieldPattern",
  url: "m_deskFieldUrl",
  prompt: "m_deskFieldPrompt",
});
const CODE_KEYS = new Set(["command", "file_path", "path", "notebook_path", "content", "old_string", "new_string", "pattern", "url"]);

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// ---- Texts ----

// Characters that change how a text reads without showing themselves: controls (line feed
// aside), the soft hyphen, and the marks that steer direction or join and split words.
const INVISIBLE = /[\u0000-\u0009\u000B-\u001F\u007F-\u009F\u00AD\u061C\u180E\u200B-\u200F\u202A-\u202E\u2060-\u2069\uFEFF]/gu;
const INVISIBLE_OR_FORMAT = /[\u0000-\u0009\u000B-\u001F\u007F-\u009F\u00AD\u061C\u180E\u200B-\u200F\u202A-\u202E\u2060-\u2069\uFEFF]|\p{Cf}/gu;

const marker = (ch) => `⟨U+${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")}⟩`;

// A text for one line of the card: nothing hidden, white space as single blanks.
export function cleanedText(value, limit) {
  if (typeof value !== "string") return "";
  return firstCodePoints(value.replace(INVISIBLE_OR_FORMAT, "").replace(/\s+/gu, " ").trim(), limit);
}

// A text shown as it came, with its line breaks and hidden characters made visible.
export function displayText(value, limit) {
  if (typeof value !== "string") return null;
  return firstCodePoints(value.replace(/\r?\n/g, "↵").replace(INVISIBLE, marker), limit);
}

// A field's value: line feeds stay (it shows in a block), hidden characters are marked.
export function fieldValue(value) {
  let text;
  if (typeof value === "string") text = value;
  else if (typeof value === "number" || typeof value === "boolean") text = String(value);
  else text = JSON.stringify(value, null, 2) ?? "";
  text = text.replace(/\r\n/g, "\n").replace(INVISIBLE, marker);
  // The ellipsis counts within the bound.
  return codePoints(text) > FIELD_VALUE_MAX ? `${firstCodePoints(text, FIELD_VALUE_MAX - 1)}…` : text;
}

const utf8Size = (cp) => (cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4);

// The longest start of the text that fits in maxBytes of UTF-8 without splitting a character.
export function cutUtf8(text, maxBytes) {
  let bytes = 0;
  let end = 0;
  for (const ch of text) {
    const size = utf8Size(ch.codePointAt(0));
    if (bytes + size > maxBytes) break;
    bytes += size;
    end += ch.length;
  }
  return text.slice(0, end);
}

// ---- Records ----

// {approvals, questions}: which kinds of waiting item the bridge offers at all.
export function readDeskFeatures(body) {
  const b = isObject(body) ? body : {};
  const list = Array.isArray(b.features) ? b.features : isObject(b.plus) && Array.isArray(b.plus.features) ? b.plus.features : [];
  return { approvals: list.includes("choices"), questions: list.includes("questions") };
}

function readQuestion(value) {
  if (!isObject(value)) return null;
  const question = cleanedText(value.question, QUESTION_MAX);
  if (question === "" || !Array.isArray(value.options)) return null;
  const seen = new Set();
  const options = [];
  for (const option of value.options) {
    if (options.length === OPTIONS_SHOWN) break;
    if (!isObject(option)) continue;
    const label = cleanedText(option.label, OPTION_LABEL_MAX);
    if (label === "" || seen.has(label)) continue;
    seen.add(label);
    options.push({ label, description: cleanedText(option.description, OPTION_TEXT_MAX) });
  }
  return options.length === 0 ? null : { question, options };
}

export function readQuestions(value) {
  if (!Array.isArray(value)) return [];
  const out = [];
  for (const entry of value) {
    if (out.length === QUESTIONS_SHOWN) break;
    const question = readQuestion(entry);
    if (question) out.push(question);
  }
  return out;
}

const filled = (value) => value !== null && value !== undefined && value !== "";

// What an approval's tool input shows: its questions, or its fields, or nothing.
export function readInputView(input) {
  if (typeof input !== "string") return null;
  let parsed;
  try {
    parsed = JSON.parse(input);
  } catch {
    return null;
  }
  if (!isObject(parsed)) return null;
  const questions = readQuestions(parsed.questions);
  if (questions.length > 0) return { kind: "questions", questions };
  const keys = Object.keys(parsed).filter((key) => filled(parsed[key]));
  const ordered = keys.includes("description") ? ["description", ...keys.filter((key) => key !== "description")] : keys;
  const fields = ordered.slice(0, FIELDS_SHOWN).map((key) => ({
    key: cleanedText(key, FIELD_KEY_MAX),
    label: Object.hasOwn(FIELD_LABELS, key) ? FIELD_LABELS[key] : null,
    value: fieldValue(parsed[key]),
    code: CODE_KEYS.has(key) || isObject(parsed[key]) || Array.isArray(parsed[key]),
  }));
  return fields.length === 0 ? null : { kind: "fields", fields };
}

function readRules(value) {
  if (!Array.isArray(value)) return [];
  return value
    .filter((rule) => typeof rule === "string" && rule !== "" && codePoints(rule) <= RULE_MAX)
    .slice(0, RULES_SHOWN)
    .map((rule) => displayText(rule, RULE_MAX));
}

// One pending entry read at nowMs, or null when it breaks a rule.
export function readDeskItem(entry, nowMs) {
  if (!isObject(entry)) return null;
  const { id, kind } = entry;
  if (typeof id !== "string" || !DESK_ID.test(id) || !DESK_KINDS.includes(kind)) return null;
  const session = cleanedText(entry.session, SESSION_MAX);
  if (session === "") return null;
  if (!Number.isSafeInteger(entry.expires) || entry.expires <= nowMs) return null;
  const item = {
    id,
    kind,
    session,
    expires: entry.expires,
    tool: null,
    summary: displayText(entry.summary, SUMMARY_MAX) ?? "",
    rules: [],
    questions: [],
    plan: null,
    view: null,
  };
  if (kind === "approval") {
    if (typeof entry.tool !== "string" || !TOOL.test(entry.tool)) return null;
    item.tool = entry.tool;
    item.rules = readRules(entry.rules);
    item.view = readInputView(entry.input);
  } else if (kind === "question") {
    item.questions = readQuestions(entry.questions);
    if (item.questions.length === 0) return null;
  } else {
    if (typeof entry.plan !== "string") return null;
    item.plan = cutUtf8(entry.plan, PLAN_MAX_BYTES);
    if (item.plan.trim() === "") return null;
  }
  return item;
}

// The pending body's list in the bridge's order: each id once, only the kinds the features
// allow, at most DESK_MAX.
export function readDeskItems(body, nowMs, features) {
  const list = isObject(body) && Array.isArray(body.pending) ? body.pending : [];
  const seen = new Set();
  const items = [];
  for (const entry of list) {
    if (items.length === DESK_MAX) break;
    const item = readDeskItem(entry, nowMs);
    if (!item || seen.has(item.id)) continue;
    if (item.kind === "approval" ? !features?.approvals : !features?.questions) continue;
    seen.add(item.id);
    items.push(item);
  }
  return items;
}

// Whether a fresh list is worth a render: another count, id or expiry.
export function deskChanged(shown, fresh) {
  if (shown.length !== fresh.length) return true;
  return fresh.some((item, i) => item.id !== shown[i].id || item.expires !== shown[i].expires);
}

// ---- The poll ----

// The wait after a poll that ended in state ("ok", "closed", "old" or "none") with `failures`
// polls failed in a row, this one included.
export function deskDelay(state, failures = 0) {
  if (state === "ok") return SHORT_MS;
  if (state === "closed" || state === "old") return LONG_MS;
  const n = Math.min(Math.max(0, Math.floor(failures)), BACKOFF_STEPS);
  return Math.min(LONG_MS, SHORT_MS * 2 ** n);
}
export const DESK_DEFAULT_MS = SHORT_MS;

// ---- Answers ----

export function answerBody(item, decision) {
  if (!isObject(item) || typeof item.id !== "string" || !DESK_ID.test(item.id) || !DECISIONS.includes(decision)) return null;
  return { id: item.id, decision };
}

// The outcome of an answer call: {state "failed", message}, {state "old"}, {state "done"} or
// {state "gone"}. `answer` is what approval_call gave (null when nothing came).
export function readAnswerOutcome(answer, noBridgeText) {
  if (!isObject(answer) || typeof answer.status !== "number") return { state: "failed", message: noBridgeText };
  if (answer.status === 404) return { state: "old" };
  const body = answer.body;
  if (answer.status === 200 && isObject(body)) {
    if (body.ok === true) return { state: "done" };
    if (body.ok === false && (body.reason === "stale" || body.reason === "unknown")) return { state: "gone" };
  }
  let compact;
  try {
    compact = JSON.stringify(body) ?? "";
  } catch {
    compact = "";
  }
  return { state: "failed", message: `${answer.status} ${firstCodePoints(compact, 300)}` };
}

// The ok toast's key after an answer the bridge took.
export function answerDoneKey(kind, decision) {
  if (decision === "here") return "m_deskHereDone";
  if (kind === "plan") return "m_deskPlanRejected";
  if (kind === "question") return "m_deskQuestionCancelled";
  return "m_deskDenied";
}
