// Every plugin command the page sends, by its tag, with the reading the page gives its answer
// ({ok, message, json}). One table for whoever needs the whole set: the in-browser demo answers
// each row, and a test holds it against the page's own plugin calls, so neither can drift.
import { accountLinkState, confirmState, pendingPhones, phoneList, phoneSettings } from "../readers/account.js";
import { bridgeRefreshResult, sdkState, serverChange, serverState, terminalOpenResult } from "../readers/other.js";
import { sessionMood, statuslineState, usageRows } from "../readers/tools.js";
import { toolsFromAnswers } from "./tools.js";
import { voiceState } from "../readers/voice.js";
import { readAlertHistory, readApps, readCarousel } from "./apps-model.js";
import { awayOpenToast, readAwayList } from "./now-model.js";
import { readAppStatus } from "./updates-actions.js";

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const json = (answer) => (isObject(answer) ? answer.json : undefined);

// What the page keeps of a command that only reports how it went.
export const outcome = (answer) => ({ ok: answer?.ok === true, message: typeof answer?.message === "string" ? answer.message.trim() : "" });
// The same, with the change the phone still has to confirm.
const confirmed = (answer) => ({ ...outcome(answer), confirm: confirmState(json(answer)) });

const readers = {
  // status and the gadgets
  status: (a) => ({ mood: sessionMood(json(a)), usage: usageRows(json(a)).length, statusline: statuslineState(json(a)) }),
  find: outcome,
  forget: outcome,
  mode: outcome,
  panic: outcome,
  panicClear: outcome,
  say: outcome,
  timer: outcome,
  focus: outcome,
  meeting: outcome,
  demo: outcome,
  countdown: outcome,
  remind: (a) => ({ ...outcome(a), lines: String(a?.message ?? "").split("\n").filter((line) => /^\d+\s+\S/.test(line.trim())).length }),
  bridgeRefresh: (a) => bridgeRefreshResult(json(a), a?.message),
  // apps
  appsList: (a) => ({ apps: readApps(json(a), "en").length, carousel: readCarousel(json(a)) }),
  appsStart: outcome,
  appsEnable: outcome,
  appsDisable: outcome,
  appsRemove: outcome,
  appsInstall: outcome,
  appsScreen: outcome,
  appsPeek: outcome,
  appsLogs: outcome,
  appsConfig: outcome,
  appsConnect: outcome,
  appsDisconnect: outcome,
  appsAlerts: outcome,
  appsSessions: outcome,
  appsPlans: outcome,
  appsSystem: outcome,
  appsAlertType: outcome,
  appsAlertTest: outcome,
  appsAlertHistory: (a) => readAlertHistory(json(a)).length,
  appsPin: outcome,
  appsUnpin: outcome,
  appsWhen: outcome,
  appsDwell: outcome,
  appsOrder: outcome,
  appsSessionsBetween: outcome,
  appsQuiet: outcome,
  appsAdd: outcome,
  limitsTop: outcome,
  screenStatus: outcome,
  screenClear: outcome,
  sdk: (a) => ({ state: sdkState(json(a)), ...outcome(a) }),
  // AI tools and updates
  setupList: (a) => toolsFromAnswers(a, null),
  setup: outcome,
  autoUpdate: (a) => ({ ...outcome(a), on: a?.ok === true && String(a?.message ?? "").trim() === "on" }),
  statusline: outcome,
  appStatus: (a) => readAppStatus(json(a)),
  appAutoUpdate: outcome,
  updateCheck: (a) => (isObject(json(a)) ? { plugin: json(a).plugin ?? null, devices: Array.isArray(json(a).devices) ? json(a).devices.length : 0 } : null),
  updateRollback: outcome,
  updateOpen: (a) => ({ ...outcome(a), codeRequired: isObject(json(a)) ? json(a).codeRequired === true : null }),
  updateSend: outcome,
  // sessions that ended while away, the terminal helper
  sessionsAway: (a) => readAwayList(a),
  sessionsAwayOpen: (a) => awayOpenToast(a),
  sessionsAwayDismiss: outcome,
  termHelperInstall: outcome,
  termStatus: (a) => ({ ...outcome(a), shims: Array.isArray(json(a)?.shims) ? json(a).shims.length : 0 }),
  termUse: (a) => ({ ...outcome(a), shims: Array.isArray(json(a)?.shims) ? json(a).shims.length : 0 }),
  // the phone and the account
  phone: outcome,
  phoneStatus: (a) => ({ on: json(a)?.on === true, linked: json(a)?.linked === true }),
  phoneList: (a) => phoneList(json(a)).length,
  phonePending: (a) => pendingPhones(json(a), 0).length,
  phoneRevoke: outcome,
  phoneDeny: outcome,
  accountLink: (a) => accountLinkState(json(a)),
  accountConfirm: (a) => accountLinkState(json(a)),
  accountUnlink: (a) => accountLinkState(json(a)),
  plusStatus: (a) => ({ active: json(a)?.active === true, settings: phoneSettings(json(a)) }),
  plusSwitch: confirmed,
  plusSet: confirmed,
  plusTimeout: confirmed,
  plusSecurity: confirmed,
  plusSessionsWhere: confirmed,
  plusRearm: confirmed,
  plusConfirmStatus: (a) => confirmState(json(a)),
  plusConfirmCancel: confirmed,
  plusConfirmLock: confirmed,
  plusAudit: outcome,
  remoteOff: outcome,
  tasks: outcome,
  tasksMax: outcome,
  tasksOpen: (a) => terminalOpenResult(json(a)),
  taskFolder: outcome,
  voice: (a) => voiceState(json(a)),
  // the relay server
  serverStatus: (a) => serverState(json(a)),
  serverSet: (a) => serverChange(json(a)),
  serverConfirm: (a) => serverChange(json(a)),
  serverReset: (a) => serverChange(json(a)),
  // the permissions list
  permissions: (a) => (isObject(json(a)) && Array.isArray(json(a).groups) ? json(a).groups.length : 0),
};

export const PLUGIN_SENDS = Object.freeze(readers);
export const PLUGIN_TAGS = Object.freeze(Object.keys(readers));

// The page's reading of an answer to the command with this tag; undefined for an unknown tag.
export function readSent(tag, answer) {
  return Object.hasOwn(readers, tag) ? readers[tag](answer) : undefined;
}
