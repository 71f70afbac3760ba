// The permissions list as the page reads it: the plugin program's answer, the operating
// system's own states, what each row shows and which control it carries. Pure: every reader
// takes any JSON value and keeps its bounds.
import { boundedText, isObject } from "../readers/text.js";

export const GROUP_IDS = Object.freeze(["computer", "apps", "tools", "system"]);
export const ITEM_STATES = Object.freeze(["allowed", "denied", "asked", "waiting_phone", "system", "info"]);
export const LOCATION_STATES = Object.freeze(["ask", "denied", "allowed", "unavailable", "unknown"]);
export const AUTOMATION_STATES = Object.freeze(["allowed", "ask", "denied", "notRunning", "unknown"]);
export const AUTOMATION_APPS = Object.freeze(["terminal", "iterm"]);
export const NEEDS = Object.freeze(["link", "phone", "tasks", "replies", "rearm"]);
export const KINDS = Object.freeze([
  "account", "phone", "approvals", "replies", "repliesPermissive", "history", "viewFiles", "tasks", "tasksAuto", "voice",
  "plans", "boards", "terminalControl", "taskFolders", "phoneDevice", "gadget", "appSessions", "appPlans",
  "appSystemComputer", "appSystemNowPlaying", "appSystemNotifications", "appSystemCalendar", "appAlerts", "appConnect",
  "appNetwork", "statusApi", "webhooks", "tool", "claudeLimits", "claudeAutoUpdate", "codexLimits", "localNetwork",
  "notifications", "automation", "location", "calendars",
]);

// Bounds of what one answer may put on the page.
export const ITEMS_MAX = 200;
export const ID_MAX = 200;
export const KIND_MAX = 40;
export const LIST_MAX = 50;
const HOST_MAX = 253;
const FOLDER_MAX = 1024;

export const CHIP_KEYS = Object.freeze({
  allowed: "m_perm_allowed",
  denied: "m_perm_denied",
  asked: "m_perm_asked",
  waiting_phone: "m_perm_waiting",
  needs_system: "m_perm_needsSystem",
  system: "m_perm_system",
  info: "m_perm_info",
  open: "m_perm_open",
  absent: "m_perm_notOnLinux",
});

export const GROUP_KEYS = Object.freeze({
  computer: ["m_permsComputer", "m_permsComputerHelp"],
  apps: ["m_permsApps", "m_permsAppsHelp"],
  tools: ["m_permsTools", "m_permsToolsHelp"],
  system: ["m_permsSystem", "m_permsSystemHelp"],
});

// The system rows on Linux, where none of them is a permission: the local network and the
// calendars are open to every program, notifications follow the desktop's own settings, and
// there is neither Apple Events automation nor a location service. Each gives its shown state
// and, where the macOS words would mislead, its own name and description.
const ON_LINUX = Object.freeze({
  localNetwork: { shown: "open" },
  notifications: { shown: "open", what: "m_permWhat_notificationsLinux" },
  automation: { shown: "absent", name: "m_perm_automationLinux", what: "m_permWhat_automationLinux" },
  location: { shown: "absent", what: "m_permWhat_locationLinux" },
  calendars: { shown: "open" },
});
const onLinux = (item, platform) => (platform === "linux" && item.state === "system" && Object.hasOwn(ON_LINUX, item.kind) ? ON_LINUX[item.kind] : null);

// [heading, help] of a group; the system group's help names what holds on the platform.
export function groupKeys(id, platform) {
  if (id === "system" && platform === "linux") return ["m_permsSystem", "m_permsSystemHelpLinux"];
  return GROUP_KEYS[id];
}

// A shown state's chip; "system" on Linux names no System Settings.
export const chipKey = (shown, platform) => (shown === "system" && platform === "linux" ? "m_perm_systemLinux" : CHIP_KEYS[shown]);

// The OS answer, its platform taken from the shell's answer ("os") when the OS answer is missing
// or names none: both come from the program, which knows where it runs.
export function osWithPlatform(os, shell) {
  if (os && os.platform !== "unknown") return os;
  const platform = typeof shell?.os === "string" && /^[a-z]{1,16}$/.test(shell.os) ? shell.os : null;
  if (platform === null) return os ?? null;
  return { location: "unknown", automation: [], ...os, platform };
}

// System Settings panes by platform, as open-link keys.
const PANES = Object.freeze({
  mac: { localNetwork: "localNetwork", notifications: "paneNotifications", automation: "paneAutomation", location: "paneLocation", calendars: "paneCalendars" },
  windows: { notifications: "paneNotifications", location: "paneLocation" },
});

export const paneFor = (kind, platform) => (Object.hasOwn(PANES, platform) && Object.hasOwn(PANES[platform], kind) ? PANES[platform][kind] : null);

// Texts that are ids: non-empty, no control characters, at most max characters.
function idText(value, max) {
  if (typeof value !== "string" || value === "" || /[\u0000-\u001f\u007f]/.test(value)) return null;
  return [...value].length <= max ? value : null;
}

function textList(value, max) {
  if (!Array.isArray(value)) return [];
  const out = [];
  for (const entry of value) {
    if (out.length >= LIST_MAX) break;
    const text = boundedText(entry, max);
    if (text !== null) out.push(text);
  }
  return out;
}

// Only the members the rows read; each kept within its bounds.
function readDetail(detail) {
  if (!isObject(detail)) return null;
  const out = {};
  if (Object.hasOwn(detail, "hosts")) out.hosts = textList(detail.hosts, HOST_MAX);
  if (Object.hasOwn(detail, "folders")) out.folders = textList(detail.folders, FOLDER_MAX);
  if (typeof detail.passkey === "boolean") out.passkey = detail.passkey;
  return out;
}

function readLabel(label) {
  if (!isObject(label) || (!Object.hasOwn(label, "pt") && !Object.hasOwn(label, "en"))) return null;
  return { pt: boundedText(label.pt, 200), en: boundedText(label.en, 200) };
}

export function readItem(entry) {
  if (!isObject(entry)) return null;
  const id = idText(entry.id, ID_MAX);
  const kind = idText(entry.kind, KIND_MAX);
  if (id === null || kind === null || !ITEM_STATES.includes(entry.state)) return null;
  const item = { id, kind, state: entry.state };
  const subject = boundedText(entry.subject, 200);
  if (subject !== null) item.subject = subject;
  const app = boundedText(entry.app, 40);
  if (app !== null) item.app = app;
  const tool = boundedText(entry.tool, 40);
  if (tool !== null) item.tool = tool;
  if (entry.widening === true) item.widening = true;
  const needs = boundedText(entry.needs, 20);
  if (needs !== null) item.needs = needs;
  const on = boundedText(entry.on, 200);
  if (on !== null) item.on = on;
  const off = boundedText(entry.off, 200);
  if (off !== null) item.off = off;
  const detail = readDetail(entry.detail);
  if (detail !== null) item.detail = detail;
  const label = readLabel(entry.label);
  if (label !== null) item.label = label;
  return item;
}

// {v, panic, groups}, or null without a groups list. A group id seen twice keeps its first list.
export function readPermissions(answer) {
  if (!isObject(answer) || !Array.isArray(answer.groups)) return null;
  const v = typeof answer.v === "number" && Number.isFinite(answer.v) && answer.v !== 0 ? answer.v : 1;
  const groups = [];
  for (const group of answer.groups) {
    if (!isObject(group) || !GROUP_IDS.includes(group.id) || !Array.isArray(group.items)) continue;
    if (groups.some((seen) => seen.id === group.id)) continue;
    const items = [];
    for (const entry of group.items) {
      if (items.length >= ITEMS_MAX) break;
      const item = readItem(entry);
      if (item !== null) items.push(item);
    }
    groups.push({ id: group.id, items });
  }
  return { v, panic: answer.panic === true, groups };
}

// The answer of os_permissions, or null when it is not an object.
export function readOs(answer) {
  if (!isObject(answer)) return null;
  const platform = typeof answer.platform === "string" && /^[a-z]{1,16}$/.test(answer.platform) ? answer.platform : "unknown";
  const location = LOCATION_STATES.includes(answer.location) ? answer.location : "unknown";
  const automation = [];
  if (Array.isArray(answer.automation)) {
    for (const entry of answer.automation) {
      if (automation.length >= AUTOMATION_APPS.length * 2) break;
      if (!isObject(entry) || !AUTOMATION_APPS.includes(entry.app)) continue;
      automation.push({ app: entry.app, state: AUTOMATION_STATES.includes(entry.state) ? entry.state : "unknown" });
    }
  }
  return { platform, location, automation };
}

// denied wins over allowed, allowed over ask; an empty list says nothing.
export function automationState(list) {
  const states = Array.isArray(list) ? list.map((entry) => entry?.state) : [];
  if (states.length === 0) return "none";
  if (states.includes("denied")) return "denied";
  if (states.includes("allowed")) return "allowed";
  if (states.includes("ask")) return "ask";
  return "unknown";
}

export function shownState(item, os) {
  if (item.state !== "system") return item.state;
  const linux = onLinux(item, os?.platform);
  if (linux) return linux.shown;
  let resolved = null;
  if (os && item.kind === "location") resolved = os.location;
  else if (os && item.kind === "automation") resolved = automationState(os.automation);
  if (resolved === "allowed") return "allowed";
  if (resolved === "denied") return "needs_system";
  return "system";
}

export const rowKey = (id) => `perm-${String(id).replace(/[^A-Za-z0-9_-]/g, "-")}`;

export const isKnownKind = (kind) => KINDS.includes(kind);

const NAMED_BY_SUBJECT = Object.freeze(["tool", "phoneDevice", "gadget"]);

// The kind's own name: the dictionary's for a known kind, else the item's label in the page's
// language, then English, then Portuguese.
export function kindName(item, lang, t, platform = null) {
  const vars = { name: item.subject ?? item.app ?? item.tool ?? "" };
  const platformName = onLinux(item, platform)?.name;
  if (platformName) return t(platformName, vars);
  if (isKnownKind(item.kind)) return t(`m_perm_${item.kind}`, vars);
  const label = item.label;
  const own = label ? (lang === "pt" ? label.pt : label.en) : null;
  return own ?? label?.en ?? label?.pt ?? t("m_perm_unknown", vars);
}

export function itemName(item, lang, t, platform = null) {
  const name = kindName(item, lang, t, platform);
  if (NAMED_BY_SUBJECT.includes(item.kind)) return item.subject ?? name;
  if (item.subject !== undefined && item.kind !== "account") return `${item.subject} · ${name}`;
  return name;
}

// The task folders listed in the item itself or in the computer group's taskFolders item.
export function hasTaskFolder(item, groups) {
  if ((item.detail?.folders ?? []).length > 0) return true;
  const computer = (groups ?? []).find((group) => group.id === "computer");
  return (computer?.items ?? []).some((entry) => entry.kind === "taskFolders" && (entry.detail?.folders ?? []).length > 0);
}

export function itemNotes(item, shown, groups, t, platform = null) {
  const notes = [];
  const vars = { name: item.subject ?? item.app ?? item.tool ?? "" };
  const platformWhat = onLinux(item, platform)?.what;
  if (platformWhat) notes.push(t(platformWhat, vars));
  else if (item.kind === "account" && item.subject !== undefined) notes.push(t("m_permWhat_accountAs", { email: item.subject }));
  else notes.push(t(isKnownKind(item.kind) ? `m_permWhat_${item.kind}` : "m_permWhat_unknown", vars));
  const hosts = item.detail?.hosts ?? [];
  if (hosts.length > 0) notes.push(hosts.join(", "));
  const folders = item.detail?.folders ?? [];
  if (folders.length > 0) notes.push(folders.join(", "));
  if (item.kind === "phoneDevice" && item.detail?.passkey === false) notes.push(t("m_permPhoneViewOnly"));
  if (shown !== "allowed") {
    if (item.needs !== undefined) {
      if (NEEDS.includes(item.needs)) notes.push(t(`m_permNeeds_${item.needs}`));
    } else if (item.kind === "tasks" && !hasTaskFolder(item, groups)) {
      notes.push(t("m_tasksNeedFolder"));
    } else if (item.widening === true && shown === "denied") {
      notes.push(t("m_permWidening"));
    }
  }
  return notes;
}

// {n, total}: rows shown allowed, of those whose state is not info.
export function groupCount(items, os) {
  let n = 0;
  let total = 0;
  for (const item of items) {
    if (shownState(item, os) === "allowed") n += 1;
    if (item.state !== "info") total += 1;
  }
  return { n, total };
}

const CLOUD_KINDS = Object.freeze(["approvals", "history", "viewFiles", "tasksAuto"]);
const PHONE_SWITCHES = Object.freeze(["replies", "repliesPermissive", "tasks", "voice", "plans", "boards", "terminalControl"]);
export const APP_ACCESS = Object.freeze({
  appSessions: "sessions",
  appPlans: "plans",
  appAlerts: "alerts",
  appSystemComputer: "computer",
  appSystemNowPlaying: "nowPlaying",
  appSystemNotifications: "notifications",
  appSystemCalendar: "calendar",
});
const GO_TO = Object.freeze({ taskFolders: "phone", gadget: "toviks", appConnect: "apps", appNetwork: "apps", statusApi: "apps", webhooks: "hooks" });

// Which control a row carries: {type, ...}. type is "switch" (with op and disabled), "rearm",
// "revoke", "account", "go" (with section), "pane" (with link) or "none".
export function rowControl(item, shown, { platform = null, groups = [] } = {}) {
  const allowed = shown === "allowed";
  if (item.needs === "rearm" && !allowed) return { type: "rearm" };
  const gated = item.needs !== undefined && !allowed && item.needs !== "rearm";
  if (CLOUD_KINDS.includes(item.kind)) return { type: "switch", op: "cloud", disabled: gated };
  if (PHONE_SWITCHES.includes(item.kind)) {
    const noFolder = item.kind === "tasks" && !allowed && !hasTaskFolder(item, groups);
    return { type: "switch", op: item.kind, disabled: gated || noFolder };
  }
  if (item.kind === "phone") return { type: "switch", op: "phone", disabled: gated };
  if (Object.hasOwn(APP_ACCESS, item.kind)) return { type: "switch", op: "app", access: APP_ACCESS[item.kind], disabled: false };
  if (item.kind === "tool") return { type: "switch", op: "tool", disabled: false };
  if (item.kind === "claudeLimits") return { type: "switch", op: "limits", disabled: gated };
  if (item.kind === "claudeAutoUpdate") return { type: "switch", op: "claudeAuto", disabled: false };
  if (item.kind === "phoneDevice") return { type: "revoke" };
  if (item.kind === "account") return { type: "account", signOut: allowed };
  if (Object.hasOwn(GO_TO, item.kind)) return { type: "go", section: GO_TO[item.kind] };
  const pane = item.state === "system" ? paneFor(item.kind, platform) : null;
  if (pane !== null) return { type: "pane", link: pane };
  return { type: "none" };
}

// The phone of a phoneDevice row: the item id after its seven-character prefix.
export function phoneOfItem(item) {
  return { id: item.id.slice(7), name: item.subject ?? item.id.slice(7), passkey: item.detail?.passkey !== false };
}
