// What the webhooks section reads and decides without touching the page: hooks, presets,
// samples, deliveries and preview outcomes from the bridge's answers, the draft and what Save
// sends of it, the signature header rule, the sample tree and the small formatters. Every reader
// takes any JSON value, never throws and bounds what it keeps.
import { cleanText } from "../screen/card.js";
import { isObject } from "../readers/text.js";

export const MAP_FIELDS = Object.freeze(["title", "text", "level", "type", "key", "filter", "each"]);
export const RESULT_WORDS = Object.freeze(["shown", "filtered", "error", "rejected", "held", "dropped", "test"]);
export const MODES = Object.freeze(["preset", "map", "script"]);
export const MAX_HOOKS = 32;
export const NAME_MAX = 40;
export const LOG_MAX = 50;
export const ALERTS_MAX = 3;
export const TREE_NODES_MAX = 400;
export const TREE_DEPTH_MAX = 8;
export const SAMPLE_BODY_MAX = 65_536;
export const PAYLOAD_BODY_MAX = 70_000;
export const MAP_FIELD_MAX = 4_000;
export const SCRIPT_MAX = 16_384;
// Lists the bridge sends are read only this far: a hook list holds at most 32, a log 50, and a
// sample a handful of headers, so anything past these is noise.
export const HOOKS_READ_MAX = 100;
export const PRESETS_READ_MAX = 64;
export const HEADERS_READ_MAX = 100;
export const LOG_READ_MAX = 1_000;

const HID = /^[a-z0-9]{10}$/;
const DELIVERY_ID = /^[A-Za-z0-9_-]{22}$/;
const PRESET_ID = /^[a-z0-9-]{1,32}$/;
const HOOK_URL = /^https:\/\/\S*\/h\/[A-Za-z0-9_-]{32}$/;
const REASONS = Object.freeze(["not_linked", "self_hosted", "no_room"]);
// Controls other than line breaks and tabs, for texts the user edits over several lines.
const CONTROL_BUT_LINES = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g;

export const isHookId = (value) => typeof value === "string" && HID.test(value);
export const isDeliveryId = (value) => typeof value === "string" && DELIVERY_ID.test(value);
export const isResultWord = (value) => typeof value === "string" && RESULT_WORDS.includes(value);

// The first n code points of a text, without spreading long texts into arrays.
export function cutText(text, n) {
  if (text.length <= n) return text;
  let end = 0;
  let kept = 0;
  while (end < text.length && kept < n) {
    const code = text.charCodeAt(end);
    end += code >= 0xd800 && code <= 0xdbff && end + 1 < text.length ? 2 : 1;
    kept += 1;
  }
  return text.slice(0, end);
}

const line = (value, n) => cleanText(value, n);
const lines = (value, n) => (typeof value === "string" ? cutText(value.replace(CONTROL_BUT_LINES, ""), n) : "");
const raw = (value, n) => (typeof value === "string" ? cutText(value, n) : "");
const numberOr = (value, fallback) => (Number.isFinite(value) ? value : fallback);
const listOf = (value, max) => (Array.isArray(value) ? value.slice(0, max) : []);

// JSON text with two-blank indentation, or null when the value cannot be written (deep nesting
// makes the writer throw even where the reader coped).
function jsonText(value) {
  try {
    const text = JSON.stringify(value, null, 2);
    return typeof text === "string" ? text : null;
  } catch {
    return null;
  }
}

// ---- Hooks, presets and samples ----

export function readMap(value) {
  const source = isObject(value) ? value : {};
  const map = {};
  for (const field of MAP_FIELDS) map[field] = lines(source[field], MAP_FIELD_MAX);
  return map;
}

export function hookUrl(value) {
  return typeof value === "string" && HOOK_URL.test(value) ? value : null;
}

export function readHook(value) {
  if (!isObject(value) || !isHookId(value.hid)) return null;
  const name = line(value.name, NAME_MAX);
  const preset = line(value.preset, 32);
  return {
    hid: value.hid,
    name: name === "" ? value.hid : name,
    preset: preset === "" ? "custom" : preset,
    url: hookUrl(value.url),
    hint: line(value.hint, 8),
    mode: value.mode === "map" || value.mode === "script" ? value.mode : "preset",
    on: value.on !== false,
    level: value.level === "info" ? "info" : "important",
    hasSecret: value.hasSecret === true,
    sigHeader: line(value.sigHeader, 40),
    sigEncoding: value.sigEncoding === "base64" ? "base64" : "hex",
    map: readMap(value.map),
    script: lines(value.script, SCRIPT_MAX),
    lastAt: Number.isFinite(value.lastAt) ? value.lastAt : null,
    lastResult: isResultWord(value.lastResult) ? value.lastResult : null,
    countDay: numberOr(value.countDay, 0),
    countTotal: numberOr(value.countTotal, 0),
  };
}

export function readHeaders(value) {
  const headers = {};
  if (!isObject(value)) return headers;
  let kept = 0;
  for (const name of Object.keys(value)) {
    if (kept >= HEADERS_READ_MAX) break;
    const text = value[name];
    if (typeof text !== "string") continue;
    const key = line(name.toLowerCase(), 80);
    if (key === "" || Object.hasOwn(headers, key)) continue;
    headers[key] = line(text, 2_048);
    kept += 1;
  }
  return headers;
}

export function readSample(value) {
  const source = isObject(value) ? value : {};
  let body = "";
  if (typeof source.body === "string") body = source.body;
  else if (source.body !== undefined) body = jsonText(source.body) ?? "";
  return { headers: readHeaders(source.headers), body: cutText(body, SAMPLE_BODY_MAX) };
}

function readLabel(value, id) {
  if (typeof value === "string") {
    const text = line(value, 60);
    return { en: text || id, pt: text || id };
  }
  const source = isObject(value) ? value : {};
  const pt = line(source.pt, 60);
  const en = line(source.en, 60);
  return { pt: pt || id, en: en || pt || id };
}

export function readPreset(value) {
  if (!isObject(value) || typeof value.id !== "string" || !PRESET_ID.test(value.id)) return null;
  return { id: value.id, label: readLabel(value.label, value.id), sample: readSample(value.sample) };
}

// The list answer's body, or null when it cannot be read.
export function readHookList(body) {
  if (!isObject(body) || typeof body.available !== "boolean") return null;
  const presets = listOf(body.presets, PRESETS_READ_MAX).map(readPreset).filter(Boolean);
  const hooks = listOf(body.hooks, HOOKS_READ_MAX).map(readHook).filter(Boolean);
  return {
    available: body.available,
    reason: REASONS.includes(body.reason) ? body.reason : null,
    presets,
    hooks,
  };
}

export const presetLabel = (preset, lang) => (lang === "en" ? preset.label.en : preset.label.pt);

// The sample a freshly opened hook starts from: its preset's, else "generic"'s, else the first.
export function sampleFor(presets, hook) {
  const list = Array.isArray(presets) ? presets : [];
  const preset = list.find((p) => p.id === hook?.preset) ?? list.find((p) => p.id === "generic") ?? list[0] ?? null;
  if (!preset) return { body: "{}", headers: {}, from: null };
  return { body: preset.sample.body, headers: preset.sample.headers, from: { preset: preset.id, label: preset.label } };
}

// ---- Alerts, deliveries, outcomes ----

function readCut(value) {
  const source = isObject(value) ? value : {};
  const whole = (text, n) => (typeof text === "string" && text !== "" ? cutText(text, n) : null);
  return { title: whole(source.title, 1_000), text: whole(source.text, 4_000) };
}

export function readAlert(value) {
  if (!isObject(value)) return null;
  return {
    title: line(value.title, 200),
    text: line(value.text, 400),
    level: value.level === "important" ? "important" : "info",
    type: line(value.type, 32),
    key: line(value.key, 64),
    cut: readCut(value.cut),
  };
}

export function readAlerts(value) {
  const alerts = [];
  if (!Array.isArray(value)) return alerts;
  for (const item of value) {
    if (alerts.length >= ALERTS_MAX) break;
    const alert = readAlert(item);
    if (alert) alerts.push(alert);
  }
  return alerts;
}

function optionalLine(value, n) {
  const text = line(value, n);
  return text === "" ? null : text;
}

export function readDelivery(value) {
  if (!isObject(value) || !isDeliveryId(value.d)) return null;
  return {
    d: value.d,
    at: numberOr(value.at, 0),
    size: numberOr(value.size, 0),
    ct: line(value.ct, 120),
    verified: typeof value.verified === "boolean" ? value.verified : null,
    result: isResultWord(value.result) ? value.result : "error",
    why: optionalLine(value.why, 200),
    error: optionalLine(value.error, 500),
    alerts: readAlerts(value.alerts),
  };
}

// The log answer (a list, or an object holding it under "log" or "deliveries"), newest first
// and at most 50; null when it cannot be read.
export function readLog(body) {
  let list = null;
  if (Array.isArray(body)) list = body;
  else if (isObject(body) && Array.isArray(body.log)) list = body.log;
  else if (isObject(body) && Array.isArray(body.deliveries)) list = body.deliveries;
  if (!list) return null;
  const read = listOf(list, LOG_READ_MAX).map(readDelivery).filter(Boolean);
  return read
    .map((delivery, index) => [delivery, index])
    .sort(([a, i], [b, j]) => b.at - a.at || i - j)
    .slice(0, LOG_MAX)
    .map(([delivery]) => delivery);
}

// One delivery with its payload (the answer itself, or under "delivery"); null when unreadable.
export function readPicked(body) {
  const source = isObject(body) && isObject(body.delivery) ? body.delivery : body;
  const delivery = readDelivery(source);
  if (!delivery) return null;
  const payload = isObject(source.payload) ? source.payload : {};
  return {
    ...delivery,
    payload: { h: readHeaders(payload.h), b: raw(payload.b, PAYLOAD_BODY_MAX), binary: payload.binary === true },
  };
}

function readError(value) {
  if (typeof value === "string") return { field: null, message: line(value, 500) || "error" };
  if (!isObject(value)) return null;
  const field = MAP_FIELDS.includes(value.field) || value.field === "script" ? value.field : null;
  return { field, message: line(value.message, 500) || "error" };
}

// Answers of preview, test and replay.
export function readOutcome(body) {
  const source = isObject(body) ? body : {};
  const error = readError(source.error);
  let result = isResultWord(source.result) ? source.result : null;
  if (result === null && error !== null) result = "error";
  return { result, alerts: readAlerts(source.alerts), error, ms: Number.isFinite(source.ms) ? source.ms : null };
}

export const failedOutcome = (message) => ({ result: "error", alerts: [], error: { field: null, message }, ms: null });

// A picked delivery's mapped result, shown in the same box as a preview.
export const deliveryOutcome = (delivery) => ({
  result: delivery.result,
  alerts: delivery.alerts,
  error: delivery.error === null ? null : { field: null, message: delivery.error },
  ms: null,
});

// ---- Answers of hooks_call ----

export const NO_BRIDGE = "h_noBridge";

// {status, body} or null into {ok, message, json, status, body, reached}: json is the body when
// it is an object; message NO_BRIDGE and reached false when the bridge could not be reached.
export function hookAnswer(answer) {
  if (answer === null || answer === undefined) return { ok: false, message: NO_BRIDGE, json: null, status: null, body: null, reached: false };
  const status = isObject(answer) && Number.isFinite(answer.status) ? answer.status : null;
  const body = isObject(answer) ? answer.body : undefined;
  if (status !== null && status >= 200 && status <= 299) {
    return { ok: true, message: "", json: isObject(body) ? body : null, status, body: body ?? null, reached: true };
  }
  let message = `HTTP ${status ?? "?"}`;
  if (isObject(body) && typeof body.message === "string" && body.message !== "") message = body.message;
  else if (isObject(body) && typeof body.error === "string" && body.error !== "") message = body.error;
  return { ok: false, message: cutText(message, 2_000), json: body ?? null, status, body: body ?? null, reached: true };
}

// ---- Draft and change set ----

export function draftOf(hook) {
  return {
    name: hook.name,
    mode: hook.mode,
    preset: hook.preset,
    map: { ...hook.map },
    script: hook.script,
    level: hook.level,
    sigHeader: hook.sigHeader,
    sigEncoding: hook.sigEncoding,
    secret: null,
    clearSecret: false,
  };
}

export function changeSet(hook, draft) {
  const changes = {};
  if (!hook || !draft) return changes;
  const name = cutText(String(draft.name ?? "").trim(), NAME_MAX);
  if (name !== "" && name !== hook.name) changes.name = name;
  for (const member of ["mode", "preset", "script", "level", "sigEncoding"]) {
    if (draft[member] !== hook[member]) changes[member] = draft[member];
  }
  const sigHeader = String(draft.sigHeader ?? "").trim();
  if (sigHeader !== hook.sigHeader) changes.sigHeader = sigHeader;
  if (MAP_FIELDS.some((field) => (draft.map?.[field] ?? "") !== hook.map[field])) changes.map = { ...draft.map };
  if (draft.clearSecret === true) changes.secret = null;
  else if (typeof draft.secret === "string" && draft.secret !== "") changes.secret = draft.secret;
  return changes;
}

const HEADER_CHARS = /^[a-z0-9`!#$%&'*+.^_|~-]{1,40}$/;
const FORBIDDEN_HEADERS = Object.freeze(["authorization", "cookie", "set-cookie", "x-real-ip", "true-client-ip"]);

export function sigHeaderOk(value) {
  const name = String(value ?? "").trim().toLowerCase();
  if (name === "") return true;
  if (!HEADER_CHARS.test(name) || FORBIDDEN_HEADERS.includes(name)) return false;
  return !name.startsWith("cf-") && !name.startsWith("x-forwarded-");
}

// ---- The sample tree ----

const NAME_PATH = /^[\p{L}_$][\p{L}0-9_$-]*$/u;

export const childPath = (path, name) => (NAME_PATH.test(name) ? `${path}.${name}` : `${path}[${JSON.stringify(name)}]`);

function kindOf(value) {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  if (typeof value === "object") return "object";
  if (typeof value === "string") return "string";
  if (typeof value === "number") return "number";
  return "boolean";
}

function shownOf(kind, value, size) {
  if (kind === "array") return `[${size}]`;
  if (kind === "object") return `{${size}}`;
  const text = JSON.stringify(value) ?? String(value);
  if (kind !== "string" || cutText(text, 80).length === text.length) return text;
  return `${cutText(text, 79)}…`;
}

// The body as a JSON value when its trimmed text parses, else the text itself.
export function sampleValue(text) {
  const source = typeof text === "string" ? text : "";
  const trimmed = source.trim();
  if (trimmed !== "") {
    try {
      return JSON.parse(trimmed);
    } catch {
      // a text body
    }
  }
  return source;
}

// Nodes depth-first from the root, at most 400 and 8 levels; walked with a stack of cursors so
// no nesting reaches the call stack.
export function treeNodes(value, root = "payload") {
  const nodes = [];
  const visit = (key, path, item, depth) => {
    const kind = kindOf(item);
    const keys = kind === "object" ? Object.keys(item) : null;
    const size = kind === "array" ? item.length : keys ? keys.length : 0;
    nodes.push({ path, key, kind, shown: shownOf(kind, item, size), depth });
    return (kind === "array" || kind === "object") && size > 0 && depth + 1 < TREE_DEPTH_MAX ? { item, keys, path, depth, next: 0, size } : null;
  };
  const stack = [];
  const first = visit(root, root, value, 0);
  if (first) stack.push(first);
  while (stack.length > 0 && nodes.length < TREE_NODES_MAX) {
    const top = stack[stack.length - 1];
    if (top.next >= top.size) {
      stack.pop();
      continue;
    }
    const index = top.next;
    top.next += 1;
    const key = top.keys ? top.keys[index] : String(index);
    const path = top.keys ? childPath(top.path, key) : `${top.path}[${index}]`;
    const child = visit(key, path, top.keys ? top.item[key] : top.item[index], top.depth + 1);
    if (child) stack.push(child);
  }
  return nodes;
}

// ---- Editing helpers ----

// How a clicked path goes into a field: as it is in the script and the filter, else as a
// template placeholder.
export const wrapPath = (path, field) => (field === "script" || field === "filter" ? path : `{{ ${path} }}`);

// The text with the insert in place of [start, end) (at the end when there is no selection),
// and the caret after it.
export function insertText(text, insert, start, end) {
  const length = text.length;
  const valid = Number.isInteger(start) && Number.isInteger(end) && start >= 0 && start <= end && end <= length;
  const from = valid ? start : length;
  const to = valid ? end : length;
  return { text: text.slice(0, from) + insert + text.slice(to), caret: from + insert.length };
}

// Shown for scripts, and in a mapping that runs an expression or filters.
export const usesJavaScript = (draft) =>
  draft?.mode === "script" || (draft?.mode === "map" && (MAP_FIELDS.some((field) => String(draft.map?.[field] ?? "").includes("{{=")) || String(draft.map?.filter ?? "").trim() !== ""));

// A delivery's body indented when it parses and can be written again; else as it came.
export function shownBody(text) {
  const source = typeof text === "string" ? text : "";
  const trimmed = source.trim();
  if (trimmed === "") return source;
  let value;
  try {
    value = JSON.parse(trimmed);
  } catch {
    return source;
  }
  return jsonText(value) ?? source;
}

export const EXAMPLE_SCRIPT = [
  "export default (payload, headers) => {",
  "  if (!payload.action) return null;",
  "  return {",
  '    title: payload.repository?.name ?? "Webhook",',
  "    text: payload.action,",
  '    level: "info",',
  "  };",
  "};",
  "",
].join("\n");

// ---- Formatters ----

const pad2 = (n) => String(n).padStart(2, "0");

export function dateText(ms, lang) {
  if (!Number.isFinite(ms) || ms <= 0) return "–";
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return "–";
  const day = pad2(date.getDate());
  const month = pad2(date.getMonth() + 1);
  const time = `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
  return lang === "en" ? `${month}/${day} ${time}` : `${day}/${month} ${time}`;
}

export function sizeText(bytes) {
  const n = Number.isFinite(bytes) && bytes > 0 ? Math.floor(bytes) : 0;
  if (n < 1_024) return `${n} B`;
  const kb = n / 1_024;
  return kb < 10 ? `${kb.toFixed(1)} KB` : `${Math.round(kb)} KB`;
}

export const signatureMark = (verified) => (verified === true ? "✓" : verified === false ? "✗" : "–");
