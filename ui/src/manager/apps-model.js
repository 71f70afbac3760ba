// The installed gadget apps as the plugin's app list gives them, read into checked records, and
// the pure rules on their setting values: what a field shows, which choices it offers, how a
// change ripples to the fields that depend on it, how a value is checked and how a form becomes
// the values the save command sends. Nothing here fails: what breaks a rule is dropped or
// replaced by its default.
import { codePoints } from "../readers/text.js";
import { cleanText, normalizeCard } from "../screen/card.js";

const isObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value);
const isText = (value) => typeof value === "string";
const isInt = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;

export const APP_ID = /^[a-z0-9][a-z0-9-]{0,47}$/;
export const SETTING_KEY = /^[a-z][a-z0-9_]{0,31}$/;
const VERSION = /^\d{1,6}\.\d{1,6}(?:\.\d{1,6})?$/;
const EXTRA_KEY = /^[a-z][A-Za-z0-9_]{0,31}$/;
const ALERT_TYPE_ID = /^[a-z0-9][a-z0-9-]{0,15}$/;
const HH_MM = /^([01]\d|2[0-3]):[0-5]\d$/;
const TIME_FIELD = /^([01]?\d|2[0-3]):[0-5]\d$/;
const PLAIN_NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
const HOST_LABEL = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;

export const MAX_APPS = 64;
export const CATEGORIES = Object.freeze(["computer", "money", "daily", "news-dev", "sport", "delights", "other"]);
const OLD_CATEGORIES = Object.freeze({ day: "daily", news: "news-dev", fun: "delights" });
export const SYSTEM_WORDS = Object.freeze([
  "cpu", "memory", "battery", "network", "gpu", "processes", "containers", "tcpProbe", "disk", "temperature",
  "nowPlaying", "notifications", "calendar",
]);
export const COMPUTER_WORDS = Object.freeze(SYSTEM_WORDS.slice(0, 10));
export const ACCESS_GROUPS = Object.freeze(["computer", "nowPlaying", "notifications", "calendar"]);
// The groups as ids and class names spell them.
export const GROUP_NAMES = Object.freeze({ computer: "computer", nowPlaying: "now-playing", notifications: "notifications", calendar: "calendar" });
export const APP_STATES = Object.freeze(["running", "waiting", "missing", "stopped", "error"]);
export const FIELD_TYPES = Object.freeze(["text", "number", "select", "toggle", "url", "time", "connect"]);
const RESERVED_ALERT_TYPES = new Set(["on", "off", "later", "test", "history"]);
const ALERT_OUTCOMES = Object.freeze(["delivered", "dropped", "queued", "duplicate", "test"]);
const ALERT_WHY = Object.freeze(["alerts_off", "type_off", "quiet", "cooldown", "limit", "no_gadget"]);
export const WHEN_CHOICES = Object.freeze(["rotation", "idle", "request", "manual"]);
export const PIN_WHEN = Object.freeze(["always", "idle", "after", "window"]);
const MAX_OPTIONS = 2_000;
const MAX_FIELDS = 12;
const SEARCH_SHOWN = 50;

const capital = (word) => word.charAt(0).toUpperCase() + word.slice(1);

// ---- Common readers ----

// A text, or an {en, pt} object read for the language (else the other one), cleaned.
export function localText(value, lang, n = 60) {
  if (isText(value)) return cleanText(value, n);
  if (!isObject(value)) return "";
  const other = lang === "pt" ? "en" : "pt";
  const first = isText(value[lang]) ? cleanText(value[lang], n) : "";
  if (first !== "") return first;
  return isText(value[other]) ? cleanText(value[other], n) : "";
}

export const isAppId = (value) => isText(value) && APP_ID.test(value);
export const isSettingKey = (value) => isText(value) && SETTING_KEY.test(value);
export const readVersion = (value) => (isText(value) && VERSION.test(value) ? value : null);

export function readCategory(value) {
  if (!isText(value)) return null;
  if (CATEGORIES.includes(value)) return value;
  return OLD_CATEGORIES[value] ?? null;
}

function uniqueSorted(list, accept, limit) {
  if (!Array.isArray(list)) return [];
  const kept = [...new Set(list.filter(accept))].sort();
  return limit === undefined ? kept : kept.slice(0, limit);
}

// system, networkFromSettings and probeFromSettings, each only when not empty.
export function accessExtras(access) {
  const out = {};
  if (!isObject(access)) return out;
  const system = uniqueSorted(access.system, (word) => SYSTEM_WORDS.includes(word));
  if (system.length > 0) out.system = system;
  const extraKey = (key) => isText(key) && EXTRA_KEY.test(key);
  const network = uniqueSorted(access.networkFromSettings, extraKey, 16);
  if (network.length > 0) out.networkFromSettings = network;
  const probe = uniqueSorted(access.probeFromSettings, extraKey, 8);
  if (probe.length > 0) out.probeFromSettings = probe;
  return out;
}

export function isHostName(value) {
  if (!isText(value) || value.length < 1 || value.length > 253) return false;
  const labels = value.split(".");
  return labels.length >= 2 && labels.every((label) => HOST_LABEL.test(label));
}

export function hostList(value) {
  if (!Array.isArray(value)) return [];
  const out = [];
  for (const host of value) {
    if (out.length >= 16) break;
    if (isHostName(host) && !out.includes(host)) out.push(host);
  }
  return out;
}

// ---- Setting fields ----

function readOptions(entry, lang) {
  if (!Array.isArray(entry.options) || entry.options.length === 0) return null;
  const labels = isObject(entry.labels) ? entry.labels : null;
  const choices = [];
  const seen = new Set();
  const end = Math.min(entry.options.length, MAX_OPTIONS);
  for (let i = 0; i < end; i++) {
    const option = entry.options[i];
    const raw = isText(option) ? option : isObject(option) ? option.value : undefined;
    if (!isText(raw)) continue;
    const value = cleanText(raw, 64);
    if (value === "" || seen.has(value)) continue;
    seen.add(value);
    let label = isObject(option) ? localText(option.label, lang) : "";
    if (label === "" && labels && Object.hasOwn(labels, value)) label = localText(labels[value], lang);
    choices.push({ value, label: label === "" ? value : label });
  }
  return choices.length > 0 ? choices : null;
}

const isTextList = (value) => Array.isArray(value) && value.every(isText);
const isSettingValue = (value) => isText(value) || typeof value === "boolean" || Number.isFinite(value) || value === null || isTextList(value);

// One schema entry, or null when it breaks a rule.
export function readSettingField(entry, lang) {
  if (!isObject(entry) || !isSettingKey(entry.key) || !FIELD_TYPES.includes(entry.type)) return null;
  const { key, type } = entry;
  const label = localText(entry.label, lang);
  const field = { key, type, label: label === "" ? key : label, required: entry.required === true, advanced: entry.group === "advanced" };
  if (type === "text" || type === "number" || type === "url" || type === "time") {
    const placeholder = localText(entry.placeholder, lang, 40);
    if (placeholder !== "") field.placeholder = placeholder;
  }
  if (type === "connect") {
    if (entry.provider !== "google" && entry.provider !== "microsoft") return null;
    field.provider = entry.provider;
    field.required = false;
    const help = localText(entry.help, lang, 80);
    if (help !== "") field.help = help;
    return field;
  }
  if (type === "text") {
    field.max = isInt(entry.max, 1, 200) ? entry.max : 100;
    if (entry.suggest === "city" || entry.suggest === "free") {
      field.suggest = entry.suggest;
      if (entry.suggest === "city" && entry.coords === true) field.coords = true;
    }
  } else if (type === "number") {
    if (Number.isFinite(entry.min)) field.min = entry.min;
    if (Number.isFinite(entry.max)) field.max = entry.max;
  } else if (type === "select") {
    const choices = readOptions(entry, lang);
    if (choices === null) return null;
    field.choices = choices;
    field.options = choices.map((choice) => choice.value);
    if (isInt(entry.max, 2, 20)) field.picks = entry.max;
    if (isSettingKey(entry.dependsOn) && entry.dependsOn !== key && isObject(entry.optionsBy)) {
      const known = new Set(field.options);
      const optionsBy = {};
      for (const [parent, allowed] of Object.entries(entry.optionsBy)) {
        if (Array.isArray(allowed)) optionsBy[parent] = allowed.filter((value) => known.has(value));
      }
      field.dependsOn = entry.dependsOn;
      field.optionsBy = optionsBy;
    }
  }
  if (Object.hasOwn(entry, "default") && isSettingValue(entry.default)) field.default = entry.default;
  return field;
}

// ---- Alert kinds and history ----

export function readAlertTypes(list, lang) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const entry of list) {
    if (out.length >= 8) break;
    if (!isObject(entry) || !isText(entry.id) || !ALERT_TYPE_ID.test(entry.id) || RESERVED_ALERT_TYPES.has(entry.id)) continue;
    if (out.some((type) => type.id === entry.id)) continue;
    const label = localText(entry.label, lang, 24);
    const type = {
      id: entry.id,
      label: label === "" ? entry.id : label,
      level: entry.level === "important" ? "important" : "info",
      on: typeof entry.on === "boolean" ? entry.on : entry.default !== false,
    };
    if (entry.new === true) type.isNew = true;
    out.push(type);
  }
  return out;
}

export function readAlertHistory(answer) {
  const list = isObject(answer) && Array.isArray(answer.history) ? answer.history.slice(0, 50) : [];
  const out = [];
  for (const entry of list) {
    if (!isObject(entry) || !Number.isFinite(entry.at) || !ALERT_OUTCOMES.includes(entry.outcome)) continue;
    out.push({
      at: entry.at,
      outcome: entry.outcome,
      type: isText(entry.type) && ALERT_TYPE_ID.test(entry.type) ? entry.type : null,
      title: cleanText(entry.title, 40),
      why: ALERT_WHY.includes(entry.why) ? entry.why : null,
      count: Number.isInteger(entry.count) && entry.count > 1 ? entry.count : 1,
    });
  }
  return out;
}

// ---- One installed app ----

function lastExitText(lastExit) {
  if (!isObject(lastExit)) return null;
  const error = cleanText(lastExit.error, 120);
  if (error !== "") return error;
  const signal = cleanText(lastExit.signal, 16);
  if (signal !== "") return `signal ${signal}`;
  if (Number.isFinite(lastExit.code) && lastExit.code !== 0) return `exit ${lastExit.code}`;
  return null;
}

const decided = (value) => value === true || value === false;
const triState = (value) => (decided(value) ? value : null);
// "open" or "later" for a question the app asked and the user has not answered.
const askedState = (state, value, ask) => (state === "asked" && !decided(value) ? (ask === true ? "open" : "later") : null);

function readUpdateAvailable(update) {
  const out = { version: readVersion(update.version), network: hostList(update.network), sessions: update.sessions === true, alerts: update.alerts === true };
  if (update.plans === true) out.plans = true;
  return { ...out, ...accessExtras(update) };
}

function readUpdateWaits(waits) {
  if (!isObject(waits)) return null;
  const version = readVersion(waits.version);
  const firmwareNeeded = [];
  for (const gadget of Array.isArray(waits.firmwareNeeded) ? waits.firmwareNeeded : []) {
    if (firmwareNeeded.length >= 16) break;
    if (!isObject(gadget)) continue;
    const id = cleanText(gadget.id, 40);
    if (id === "") continue;
    const name = cleanText(gadget.name, 40);
    firmwareNeeded.push({ id, name: name === "" ? id : name });
  }
  return version !== null && firmwareNeeded.length > 0 ? { version, firmwareNeeded } : null;
}

export function readApp(el, lang) {
  const id = el.id;
  let name = localText(el.names, lang, 24);
  if (name === "") name = localText(el.name, lang, 24);
  const official = el.official === true || el.kind === "official";
  const runsCode = el.kind === "community";
  const state = APP_STATES.includes(el.state) ? el.state : null;
  let error = null;
  if (state === "error") error = cleanText(el.error, 120) || lastExitText(el.lastExit);
  else if (state === "waiting") error = lastExitText(el.lastExit);

  const rawSchema = Array.isArray(el.schema) ? el.schema : Array.isArray(el.settings) ? el.settings : [];
  const schema = [];
  for (const entry of rawSchema.slice(0, MAX_FIELDS)) {
    const field = readSettingField(entry, lang);
    if (field && !schema.some((known) => known.key === field.key)) schema.push(field);
  }
  const values = {};
  const stored = isObject(el.values) ? el.values : {};
  for (const field of schema) {
    if (!Object.hasOwn(stored, field.key)) continue;
    const value = stored[field.key];
    if (isTextList(value)) values[field.key] = value.slice(0, 20);
    else if (isSettingValue(value)) values[field.key] = value;
  }

  const app = {
    id,
    name: name === "" ? id : name,
    promise: localText(el.promise, lang, 90),
    category: readCategory(el.category),
    official,
    firstParty: el.firstParty === true,
    own: el.kind === "own",
    runsCode,
    version: readVersion(el.version),
    enabled: el.enabled === undefined ? el.official !== true && el.kind === undefined : el.enabled === true,
    state,
    error: error || null,
    preview: el.preview === undefined ? null : normalizeCard(el.preview),
    needsSetup: el.needsSetup === true,
    reason: cleanText(el.reason, 80),
    keys: Array.isArray(el.keys) ? el.keys.filter((key) => schema.some((field) => field.key === key)) : [],
    schema,
    values,
    alertsOnly: el.screen === false,
    sessionsWanted: el.sessionsWanted === true,
    sessions: triState(el.sessions),
    sessionsAsked: el.sessionsWanted === true ? askedState(el.sessionsState, el.sessions, el.askSessions) : null,
    plansWanted: el.plansWanted === true,
    plans: triState(el.plans),
    plansAsked: el.plansWanted === true ? askedState(el.plansState, el.plans, el.askPlans) : null,
    systemAccess: [],
    installed: el.installed !== false,
    apiProblem: el.apiProblem === "old" || el.apiProblem === "new" ? el.apiProblem : null,
  };
  if (Object.hasOwn(el, "alerts")) {
    app.alerts = triState(el.alerts);
    app.alertsAsked = askedState(el.alertsState, el.alerts, el.askAlerts);
  }
  if (Array.isArray(el.alertTypes)) app.alertTypes = readAlertTypes(el.alertTypes, lang);
  if (typeof el.showScreen === "boolean") app.showScreen = el.showScreen;
  for (const group of ACCESS_GROUPS) {
    if (el[`${group}Wanted`] !== true) continue;
    const on = typeof el[group] === "boolean" ? el[group] : null;
    const access = { group, on };
    if (on === null && el[`${group}State`] === "asked") access.asked = el[`ask${capital(group)}`] === true ? "open" : "later";
    app.systemAccess.push(access);
  }
  if (isInt(el.dwell, 5, 300)) app.dwell = el.dwell;
  if (runsCode) {
    if (isObject(el.access)) {
      app.access = { network: hostList(el.access.network), sessions: el.access.sessions === true, alerts: el.access.alerts === true };
      if (el.access.plans === true) app.access.plans = true;
      Object.assign(app.access, accessExtras(el.access));
    } else {
      app.access = {
        network: hostList(el.network),
        sessions: app.sessionsWanted || app.sessions === true,
        alerts: app.alertsOnly || (app.alertTypes?.length ?? 0) > 0 || app.alerts === true,
      };
    }
    if (isObject(el.updateAvailable)) app.updateAvailable = readUpdateAvailable(el.updateAvailable);
    const waits = readUpdateWaits(el.updateWaits);
    if (waits) app.updateWaits = waits;
  }
  return app;
}

// The app records of an appsList answer: at most the first 64 elements, each with a new valid id.
export function readApps(answer, lang) {
  const list = Array.isArray(answer) ? answer : isObject(answer) && Array.isArray(answer.apps) ? answer.apps : [];
  const apps = [];
  const seen = new Set();
  for (const el of list.slice(0, MAX_APPS)) {
    if (!isObject(el) || !isAppId(el.id) || seen.has(el.id)) continue;
    seen.add(el.id);
    apps.push(readApp(el, lang));
  }
  return apps;
}

// The user's own list: every app but the official ones that are off.
export const mineApps = (apps) => apps.filter((app) => !app.official || app.enabled);

// An app the user has to act on: it failed, it is missing, it waits for settings, an update or
// a newer Tovik program.
export const appNeedsAttention = (app) =>
  Boolean(app.error) ||
  (app.enabled && app.state === "missing") ||
  app.needsSetup ||
  app.apiProblem === "new" ||
  Boolean(app.updateAvailable) ||
  Boolean(app.updateWaits);

// The apps as the list shows them: those needing the user first, each group in its own order.
export const attentionFirst = (apps) => [...apps.filter(appNeedsAttention), ...apps.filter((app) => !appNeedsAttention(app))];

// ---- Top-level parts of the answer ----

export function readPin(answer) {
  const pin = isObject(answer) ? answer.pin : null;
  if (!isObject(pin) || !isAppId(pin.id) || !PIN_WHEN.includes(pin.when)) return null;
  let from = isInt(pin.from, 0, 23) ? pin.from : 9;
  let to = isInt(pin.to, 0, 23) ? pin.to : 18;
  if (from === to) [from, to] = [9, 18];
  return { id: pin.id, when: pin.when, afterMin: isInt(pin.afterMin, 1, 240) ? pin.afterMin : 15, from, to };
}

export const pinSupported = (answer) => isObject(answer) && Object.hasOwn(answer, "pin");
export const PIN_DRAFT = Object.freeze({ when: "always", afterMin: 15, from: 9, to: 18 });

export const readLimitsTop = (answer) => (isObject(answer) && typeof answer.limitsTop === "boolean" ? answer.limitsTop : null);

function readIdleAfter(value) {
  let n = value;
  if (isText(value) && /^\d{1,6}$/.test(value)) n = Number(value);
  return isInt(n, 10, 3600) ? n : 60;
}

export function readCarousel(answer) {
  const a = isObject(answer) ? answer : {};
  const order = [];
  for (const member of Array.isArray(a.order) ? a.order : []) {
    if (order.length >= 64) break;
    if ((member === "sessions" || member === "pet" || isAppId(member)) && !order.includes(member)) order.push(member);
  }
  return {
    when: WHEN_CHOICES.includes(a.when) ? a.when : null,
    idleAfterS: readIdleAfter(a.idleAfterS),
    sessionsDwell: isInt(a.sessionsDwell, 5, 300) ? a.sessionsDwell : null,
    petDwell: isInt(a.petDwell, 5, 300) ? a.petDwell : null,
    sessionsBetween: typeof a.sessionsBetween === "boolean" ? a.sessionsBetween : null,
    order,
  };
}

export function readQuiet(answer) {
  const quiet = isObject(answer) ? answer.quiet : null;
  if (!isObject(quiet) || typeof quiet.on !== "boolean") return null;
  return {
    on: quiet.on,
    from: isText(quiet.from) && HH_MM.test(quiet.from) ? quiet.from : "22:00",
    to: isText(quiet.to) && HH_MM.test(quiet.to) ? quiet.to : "08:00",
    active: quiet.on && quiet.active === true,
  };
}

// ---- Setup requests from the status ----

function statusApps(status) {
  const snapshot = isObject(status) && isObject(status.screen) && isObject(status.screen.snapshot) ? status.screen.snapshot : null;
  if (snapshot && Array.isArray(snapshot.apps)) return snapshot.apps;
  return isObject(status) && Array.isArray(status.apps) ? status.apps : [];
}

// The questions the status puts to the user about its apps, in the order they are asked, at most 8.
export function setupRequests(status, lang) {
  const apps = statusApps(status).filter((el) => isObject(el) && isAppId(el.id));
  const base = (el) => {
    const name = cleanText(el.name, 24);
    return { id: el.id, name: name === "" ? el.id : name };
  };
  const out = [];
  for (const el of apps) {
    if (el.needsSetup !== true) continue;
    const keys = Array.isArray(el.keys) ? el.keys.filter(isSettingKey).slice(0, 12) : [];
    out.push({ ...base(el), kind: "setup", reason: cleanText(el.reason, 80), keys });
  }
  for (const el of apps) {
    if (el.askAlerts !== true || decided(el.alerts)) continue;
    const request = { ...base(el), kind: "alerts", alerts: true };
    const about = localText(el.alertsFor, lang, 40);
    if (about !== "") request.alertsFor = about;
    out.push(request);
  }
  for (const [kind, ask] of [["sessions", "askSessions"], ["plans", "askPlans"]]) {
    for (const el of apps) {
      if (el[ask] === true && !decided(el[kind])) out.push({ ...base(el), kind, [kind]: true });
    }
  }
  for (const group of ACCESS_GROUPS) {
    for (const el of apps) {
      if (el[`ask${capital(group)}`] === true && !decided(el[group])) out.push({ ...base(el), kind: group, system: group });
    }
  }
  return out.slice(0, 8);
}

// What putting a request off remembers for the rest of the run.
export function requestIdentity(request) {
  if (request.kind === "setup") return JSON.stringify([request.id, "setup", request.reason, request.keys]);
  return JSON.stringify([request.id, request.kind]);
}

// ---- Setting values ----

const isMulti = (field) => field.type === "select" && (field.picks ?? 1) > 1;

function rawValue(field, app, draft) {
  if (draft && Object.hasOwn(draft, field.key)) return draft[field.key];
  const stored = app?.values?.[field.key];
  if (stored !== undefined && stored !== null) return stored;
  return Object.hasOwn(field, "default") ? field.default : null;
}

const splitList = (text) => text.split(",").map((part) => part.trim()).filter((part) => part !== "");

// What a field shows: a toggle true or false, a multi-pick a list, anything else a text.
export function shownValue(field, app, draft) {
  const raw = rawValue(field, app, draft);
  if (field.type === "toggle") return raw === true;
  if (isMulti(field)) {
    if (Array.isArray(raw)) return raw.filter(isText);
    return isText(raw) ? splitList(raw) : [];
  }
  if (raw === null || raw === undefined) return "";
  if (Array.isArray(raw)) return raw.join(",");
  return String(raw);
}

const fieldByKey = (app, key) => app?.schema?.find((field) => field.key === key);

// The choices a select offers now: a dependent one only those listed for its parent's value.
export function offeredChoices(field, app, draft) {
  const choices = field.choices ?? [];
  if (!field.dependsOn) return choices;
  const parent = fieldByKey(app, field.dependsOn);
  const parentValue = parent ? shownValue(parent, app, draft) : "";
  const key = Array.isArray(parentValue) ? parentValue.join(",") : String(parentValue);
  const allowed = Object.hasOwn(field.optionsBy, key) ? new Set(field.optionsBy[key]) : new Set();
  return choices.filter((choice) => allowed.has(choice.value));
}

// The draft after a change: dependants whose value is no longer offered fall back to their first
// offered value (a multi-pick to none), and so on down to their own dependants.
export function changeDraft(app, draft, key, value) {
  const next = { ...(draft ?? {}), [key]: value };
  const seen = new Set([key]);
  const pending = [key];
  while (pending.length > 0) {
    const parent = pending.shift();
    for (const field of app?.schema ?? []) {
      if (field.dependsOn !== parent || seen.has(field.key)) continue;
      seen.add(field.key);
      const offered = offeredChoices(field, app, next).map((choice) => choice.value);
      const shown = shownValue(field, app, next);
      if (isMulti(field)) {
        if (!shown.every((item) => offered.includes(item))) next[field.key] = [];
      } else if (!offered.includes(shown)) {
        next[field.key] = offered[0] ?? "";
      }
      pending.push(field.key);
    }
  }
  return next;
}

const numberFrom = (text) => {
  const plain = text.trim().replace(",", ".");
  return PLAIN_NUMBER.test(plain) ? Number(plain) : Number.NaN;
};

function validUrl(text) {
  if (text.length > 512) return false;
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

// A problem {kind, ...} with a value, or null. offered: the values the field offers now.
export function checkValue(field, value, offered = (field.choices ?? []).map((choice) => choice.value)) {
  if (field.type === "toggle" || field.type === "connect") return null;
  if (Array.isArray(value)) {
    if (value.length === 0) return field.required ? { kind: "required" } : null;
    const max = field.picks ?? 1;
    if (value.length > max) return { kind: "picks", max };
    if (value.some((item, i) => !offered.includes(item) || value.indexOf(item) !== i)) return { kind: "choice" };
    return null;
  }
  const text = value === null || value === undefined ? "" : String(value);
  if (text.trim() === "") return field.required ? { kind: "required" } : null;
  switch (field.type) {
    case "text": {
      const max = field.max ?? 100;
      return codePoints(text) > max ? { kind: "tooLong", max } : null;
    }
    case "number": {
      const n = numberFrom(text);
      const fits = Number.isFinite(n) && !(field.min !== undefined && n < field.min) && !(field.max !== undefined && n > field.max);
      return fits ? null : { kind: "number", min: field.min, max: field.max };
    }
    case "select":
      return offered.includes(text) ? null : { kind: "choice" };
    case "url":
      return validUrl(text) ? null : { kind: "url" };
    case "time":
      return TIME_FIELD.test(text) ? null : { kind: "time" };
    default:
      return null;
  }
}

// The dictionary key and variables of a problem.
export function problemText(problem) {
  switch (problem?.kind) {
    case "required":
      return { key: "m_appRequired" };
    case "tooLong":
      return { key: "m_appTooLong", vars: { n: problem.max } };
    case "number":
      return problem.min !== undefined && problem.max !== undefined
        ? { key: "m_appNumberRange", vars: { min: problem.min, max: problem.max } }
        : { key: "m_appNumberAny" };
    case "choice":
      return { key: "m_appChoice" };
    case "picks":
      return { key: "m_appPicks", vars: { n: problem.max } };
    case "url":
      return { key: "m_appUrl" };
    case "time":
      return { key: "m_appTime" };
    default:
      return null;
  }
}

// The problem a field shows in a form now, checked against the choices it offers now.
export function fieldProblem(field, app, draft) {
  const offered = field.type === "select" ? offeredChoices(field, app, draft).map((choice) => choice.value) : undefined;
  return checkValue(field, shownValue(field, app, draft), offered);
}

// The values list of the save command, or null when there is nothing to save or any value has
// a problem. keys: a setup form's fields.
export function valuesToSave(app, draft, keys) {
  const fields = (app?.schema ?? []).filter((field) => field.type !== "connect" && (!keys || keys.includes(field.key)));
  if (fields.length === 0) return null;
  const out = [];
  for (const field of fields) {
    if (fieldProblem(field, app, draft)) return null;
    const shown = shownValue(field, app, draft);
    let value;
    if (Array.isArray(shown)) value = shown.join(",");
    else if (field.type === "toggle") value = shown ? "true" : "false";
    else if (field.type === "number" && shown.trim() !== "") value = String(numberFrom(shown));
    else value = String(shown).trim();
    if (keys && !field.required && value === "" && field.type !== "toggle") continue;
    out.push({ key: field.key, value });
  }
  return out.length > 0 ? out : null;
}

// ---- Carousel and choice lists ----

// The member moved one place among the shown members: {order, position} (1-based), or null.
export function moveMember(order, shown, member, direction) {
  const at = shown.indexOf(member);
  const neighbour = at < 0 ? undefined : shown[at + direction];
  if (neighbour === undefined || !order.includes(member) || !order.includes(neighbour)) return null;
  const rest = order.filter((item) => item !== member);
  const near = rest.indexOf(neighbour);
  rest.splice(direction < 0 ? near : near + 1, 0, member);
  return { order: rest, position: rest.indexOf(member) + 1 };
}

const withCurrent = (base, current) => {
  const list = Number.isFinite(current) ? [...base, current] : [...base];
  return [...new Set(list)].sort((a, b) => a - b);
};
export const dwellChoices = (current) => withCurrent([5, 10, 15, 20, 30, 45, 60, 90, 120], current);
export const idleChoices = (current) => withCurrent([10, 30, 60, 120, 300, 600, 1800, 3600], current);
export const pinDelayChoices = (current) => withCurrent([5, 15, 30, 60], current);
export const pinHours = () => Array.from({ length: 24 }, (_, hour) => ({ value: hour, label: `${String(hour).padStart(2, "0")}:00` }));

const folded = (text) => String(text).normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

// Long option lists: the first 50 choices whose label and value hold the query, and the count.
export function searchChoices(choices, query) {
  const q = folded(query ?? "").trim();
  const matches = q === "" ? choices : choices.filter((choice) => folded(`${choice.label} ${choice.value}`).includes(q));
  return { shown: matches.slice(0, SEARCH_SHOWN), total: matches.length };
}

// ---- Folds ----

const FOLD_ID = /^[a-z]{1,16}$/;

// The stored open state of the folds: entries of another form are ignored.
export function readFolds(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return {};
  }
  const out = {};
  if (!isObject(value)) return out;
  for (const [id, open] of Object.entries(value)) {
    if (FOLD_ID.test(id) && typeof open === "boolean") out[id] = open;
  }
  return out;
}

// ---- The section's reading of the list, memoised ----

let memo = { raw: undefined, lang: undefined, value: null };

// Everything the page reads from one appsList answer; the same answer and language give the same
// object, so a render that changed nothing else reads nothing again.
export function readAppsAnswer(raw, lang) {
  if (memo.raw === raw && memo.lang === lang && memo.value) return memo.value;
  const apps = readApps(raw, lang);
  const value = {
    apps,
    mine: mineApps(apps),
    pin: readPin(raw),
    pinSupported: pinSupported(raw),
    limitsTop: readLimitsTop(raw),
    carousel: readCarousel(raw),
    quiet: readQuiet(raw),
  };
  memo = { raw, lang, value };
  return value;
}
