// The app catalogue as the page reads it: each store entry read again into a checked item (the
// native check is not trusted to match this page's rules), the installed marking from the app
// list, what an update changes in an app's access, the expectation an install carries, and the
// plugin's refusal when the store's listing no longer matches what the app asks. Pure functions.
import { cleanText, normalizeCard } from "../screen/card.js";
import { versionNewer } from "../readers/version.js";
import { accessExtras, CATEGORIES, COMPUTER_WORDS, isAppId, isHostName, readCategory, readVersion, SYSTEM_WORDS } from "./apps-model.js";

const isObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value);
const isText = (value) => typeof value === "string";
const codePoints = (text) => [...text];

export const NAME_MAX = 40;
export const DESCRIPTION_MAX = 2_000;
export const DESCRIPTION_SHOWN = 180;
export const MEDIA_PATH_MAX = 160;
export const QUERY_MAX = 60;
const MAX_HOSTS = 16;
const MEDIA_PATH = /^\/apps\/([a-z0-9][a-z0-9-]{0,47})\/media\/(?:shot-[0-9]{1,2}|icon)\.png(?:\?r=[A-Za-z0-9_]{1,64})?$/;
const WILDCARD_HOST = /^\*\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.[a-z]{2,63}$/;
export const PNG_DATA = "data:image/png;base64,";
export { CATEGORIES };

// A media path of this app's own, or null: a path naming another app must not borrow its pictures.
export function mediaPath(value, id) {
  if (!isText(value) || value.length > MEDIA_PATH_MAX) return null;
  const match = MEDIA_PATH.exec(value);
  return match && match[1] === id ? value : null;
}

export const isAccessHost = (value) => isHostName(value) || (isText(value) && WILDCARD_HOST.test(value));

export function accessHosts(value) {
  if (!Array.isArray(value)) return [];
  const out = [];
  for (const host of value) {
    if (out.length >= MAX_HOSTS) break;
    if (isAccessHost(host) && !out.includes(host)) out.push(host);
  }
  return out;
}

// Over 2,000 characters: cut before the limit at a word's end and marked as cut.
export function catalogueDescription(text) {
  const chars = codePoints(text);
  if (chars.length <= DESCRIPTION_MAX) return text;
  let cut = chars.slice(0, DESCRIPTION_MAX - 1).join("");
  const space = cut.search(/\s\S*$/u);
  if (space > 0) cut = cut.slice(0, space);
  return `${cut.trimEnd()}…`;
}

function entryDescription(value, lang) {
  if (!isObject(value)) return "";
  const other = lang === "pt" ? "en" : "pt";
  const first = cleanText(value[lang]);
  return catalogueDescription(first !== "" ? first : cleanText(value[other]));
}

function readRating(rating) {
  if (!isObject(rating)) return null;
  const { avg, count } = rating;
  if (!Number.isSafeInteger(count) || count <= 0 || !Number.isFinite(avg) || avg < 0 || avg > 5) return null;
  return { avg, count };
}

// The access part of an item, a mismatch or an update, in one form.
export function readAccess(access) {
  const a = isObject(access) ? access : {};
  const out = { network: accessHosts(a.network), sessions: a.sessions === true, alerts: a.alerts === true };
  if (a.plans === true) out.plans = true;
  return { ...out, ...accessExtras(a) };
}

// One entry of the catalogue answer, or null when it has no valid id.
export function readCatalogueItem(entry, lang) {
  if (!isObject(entry) || !isAppId(entry.id)) return null;
  const id = entry.id;
  let name = isObject(entry.names) ? cleanText(entry.names[lang], NAME_MAX) : "";
  if (name === "") name = cleanText(entry.name, NAME_MAX);
  const author = cleanText(entry.author, NAME_MAX);
  const card = isObject(entry.card) ? normalizeCard(withoutBg(entry.card)) : null;
  const item = {
    id,
    name: name === "" ? id : name,
    category: readCategory(entry.category),
    description: entryDescription(entry.description, lang),
    version: readVersion(entry.version),
    author: author === "" ? null : author,
    installs: Number.isSafeInteger(entry.installs) && entry.installs >= 0 ? entry.installs : 0,
    rating: readRating(entry.rating),
    card,
    shot: mediaPath(entry.shot, id),
    icon: mediaPath(entry.icon, id),
    ...readAccess(entry.access),
    installed: entry.installed === true,
    update: false,
  };
  if (entry.firstParty === true) item.firstParty = true;
  if (item.installed) {
    item.installedVersion = readVersion(entry.installedVersion);
    item.update = entry.update === true || versionNewer(item.version, item.installedVersion);
  }
  return item;
}

function withoutBg(card) {
  const copy = { ...card };
  delete copy.bg;
  return copy;
}

// {items, more} of an answer with an items list, else null.
export function readCatalogueAnswer(answer) {
  if (!isObject(answer) || !Array.isArray(answer.items)) return null;
  return { items: answer.items, more: answer.more === true };
}

// The items of the collected entries, once per id, with the app list's word on what is installed:
// only apps that are neither official nor one's own count.
export function readItems(raw, lang, apps = []) {
  const byId = new Map(apps.filter((app) => app.installed && !app.official && !app.own).map((app) => [app.id, app]));
  const out = [];
  const seen = new Set();
  for (const entry of Array.isArray(raw) ? raw : []) {
    const item = readCatalogueItem(entry, lang);
    if (!item || seen.has(item.id)) continue;
    seen.add(item.id);
    out.push(markInstalled(item, byId.get(item.id)));
  }
  return out;
}

export function markInstalled(item, app) {
  if (!app) return item;
  const installedVersion = app.version ?? item.version;
  return { ...item, installed: true, installedVersion, update: item.update || versionNewer(item.version, installedVersion) };
}

// ---- Search ----

// The query as it is sent: cleaned, without leading dashes (never an option), at most 60.
export function searchQuery(text) {
  const clean = cleanText(text).replace(/^-+/u, "");
  return codePoints(clean).slice(0, QUERY_MAX).join("").trim();
}

export const searchKey = (text, filter) => `${searchQuery(text)}|${filter}`;

export const folded = (text) => String(text ?? "").normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

// Official apps that are off, in the category, whose name, promise and id hold the query.
export function officialOffered(apps, filter, text) {
  const q = folded(searchQuery(text));
  return apps.filter(
    (app) => app.official && !app.enabled && (filter === "all" || app.category === filter) && folded(`${app.name} ${app.promise} ${app.id}`).includes(q),
  );
}

// ---- Consent ----

const LIST_PARTS = Object.freeze([
  ["network", "added", "dropped"],
  ["system", "systemAdded", "systemDropped"],
  ["networkFromSettings", "settingsAdded", "settingsDropped"],
  ["probeFromSettings", "probeAdded", "probeDropped"],
]);

function flagChange(before, after) {
  if (before === after) return null;
  return after ? "added" : "dropped";
}

// What the item asks beyond (or no longer asks of) the installed app's access.
export function consentChange(before, after) {
  const out = {};
  for (const [part, addedKey, droppedKey] of LIST_PARTS) {
    const old = before?.[part] ?? [];
    const fresh = after?.[part] ?? [];
    const added = fresh.filter((value) => !old.includes(value));
    const dropped = old.filter((value) => !fresh.includes(value));
    if (added.length > 0) out[addedKey] = added;
    if (dropped.length > 0) out[droppedKey] = dropped;
  }
  for (const flag of ["sessions", "alerts", "plans"]) {
    const change = flagChange(before?.[flag] === true, after?.[flag] === true);
    if (change) out[flag] = change;
  }
  return out;
}

export const isChange = (change) => Object.keys(change ?? {}).length > 0;

// The expectation the install command carries: exactly the access the user agreed to.
export function installExpect(item) {
  const expect = {};
  if (item.version) expect.version = item.version;
  expect.hosts = [...(item.network ?? [])];
  expect.sessions = item.sessions === true;
  expect.alerts = item.alerts === true;
  if (item.plans === true) expect.plans = true;
  for (const part of ["system", "networkFromSettings", "probeFromSettings"]) {
    if ((item[part]?.length ?? 0) > 0) expect[part] = [...item[part]];
  }
  return expect;
}

// The plugin's refusal of an install whose listing no longer matches the app, for this id.
export function readConsentMismatch(answer, id) {
  const json = answer?.json;
  if (answer?.ok === true || !isObject(json) || json.error !== "consent_mismatch" || json.id !== id) return null;
  return { id, version: readVersion(json.version), ...readAccess(json.access) };
}

const ACCESS_PARTS = Object.freeze(["network", "sessions", "alerts", "plans", "system", "networkFromSettings", "probeFromSettings"]);

// The item as the app really asks, after a refusal for it.
export function mergeChanged(item, changed) {
  if (!item || !changed || changed.id !== item.id) return item;
  const merged = { ...item };
  for (const part of ACCESS_PARTS) delete merged[part];
  for (const part of ACCESS_PARTS) if (Object.hasOwn(changed, part)) merged[part] = changed[part];
  if (changed.version) merged.version = changed.version;
  return merged;
}

// The update offered from the app list, as a catalogue item.
export function updateItem(app) {
  const update = app.updateAvailable ?? {};
  const item = {
    id: app.id,
    name: app.name,
    category: app.category,
    description: "",
    version: update.version ?? null,
    author: null,
    installs: 0,
    rating: null,
    card: null,
    shot: null,
    icon: null,
    network: [...(update.network ?? [])],
    sessions: update.sessions === true,
    alerts: update.alerts === true,
    installed: true,
    installedVersion: app.version,
    update: true,
  };
  if (update.plans === true) item.plans = true;
  for (const part of ["system", "networkFromSettings", "probeFromSettings"]) if (update[part]) item[part] = [...update[part]];
  if (app.firstParty) item.firstParty = true;
  return item;
}

// Computer-information words asked, in display order.
export const computerWords = (item) => SYSTEM_WORDS.filter((word) => COMPUTER_WORDS.includes(word) && (item.system ?? []).includes(word));
