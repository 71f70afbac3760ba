// Frozen screens of the remaining sections: more of the apps area (access questions, updates,
// settings that depend on each other, the advanced cards), a gadget's owner, permissions, the
// usage-limits reasons, runtime updates, shortcuts and the app section.
import { failureText } from "../../i18n/failures.js";
import { sdkState, serverChange, serverState, bridgeRefreshResult } from "../../readers/other.js";
import { freshManagerState, freshMore } from "../../manager/state.js";
import { readOs, readPermissions } from "../../manager/permissions-model.js";
import { loadPermissions } from "../../manager/permissions.js";
import { restartAfter, serverAfter } from "../../manager/app-section-model.js";
import { catalogueKey } from "../../manager/catalogue-actions.js";
import { fieldId } from "../../manager/app-settings-model.js";
import { updateRuntime } from "../../manager/updates-actions.js";
import {
  BRIDGE_BUSY,
  BRIDGE_FAILED,
  CATALOGUE,
  DEMO_APPS,
  DEPLOYS_UPDATE,
  DYN_APP,
  OS_PERMISSIONS,
  OS_PERMISSIONS_LINUX,
  PERMISSIONS,
  PLACE_SUGGESTIONS,
  SERVER_PENDING,
  demoStatus,
  runtimeUpdateAnswer,
  updateCheckJson,
  watchedRows,
} from "../demo-data.js";
import { appsState, community, loaded, manager, readTools, withApps } from "./manager.js";
import { phoneLoaded, running } from "./phone.js";

const state = (fields) => ({ mode: "manager", mgr: freshManagerState(fields) });

// ---- Apps ----

// The catalogue page with these entries, as the catalogue's fetch leaves it.
function catalogue(now, raw = CATALOGUE, extra = {}) {
  const page = community(now);
  return { ...page, community: { ...page.community, key: catalogueKey({ q: "", filter: "all" }), raw: raw.map((item) => structuredClone(item)) }, ...extra };
}

const byId = (id) => CATALOGUE.find((item) => item.id === id);
// The catalogue's Deploys one version ahead of the installed one.
const deploysAhead = () => ({ ...byId("deploys"), version: DEPLOYS_UPDATE.version, access: { ...byId("deploys").access, network: DEPLOYS_UPDATE.network, sessions: true } });
const withUpdate = () => withApps(DEMO_APPS.map((app) => (app.id === "deploys" ? { ...app, updateAvailable: structuredClone(DEPLOYS_UPDATE) } : app)));

const dynApps = () => withApps([...DEMO_APPS, DYN_APP]);
const dynField = (key) => fieldId("tab", DYN_APP.id, key);

const SDK_ON = Object.freeze({ on: true, bridge: "running", sessions: [{ name: "build-bot" }, { name: "weather-station" }] });

// ---- Permissions, updates, app section ----

function loadError(t, slot, key, message, retry) {
  const { text, details, cause } = failureText(t, key, message);
  return { [slot]: { key: slot, ok: false, text, details, retry, needsUpdate: cause === "needsUpdate" } };
}

const perms = (os = OS_PERMISSIONS) => ({ model: readPermissions(structuredClone(PERMISSIONS)), os: readOs(structuredClone(os)), failed: null });
const OLD_PLUGIN = "usage: tovik [command]\nunknown command \"permissions\"";

// What updateRuntime leaves in the section for an answer of update_runtime.
function runtimeResults(t, word) {
  const answer = runtimeUpdateAnswer(word);
  const results = [];
  if (answer.runtime.ok) results.push({ ok: true, text: t("m_runtimeUpdated", { version: answer.version }) });
  else results.push({ ok: false, ...failureText(t, "ctx_runtime", answer.runtime.details), retry: () => updateRuntime() });
  if (answer.claude && answer.claude.ok === false) {
    results.push({ ok: false, key: "claudePlugin", ...failureText(t, "ctx_claudePlugin", answer.claude.details), retry: () => updateRuntime() });
  }
  return results.map(({ cause: _cause, ...result }) => result);
}

const restartFrom = (answer, before = { state: "idle" }) => restartAfter(before, bridgeRefreshResult(answer, ""));
// The app section as its enter leaves it: the phone and the relay server read.
const serverRead = () => ({ ...freshMore().server, st: serverState({ server: "default" }) });
const appSection = (now, extra = {}) => ({ ...loaded(now, "app"), phone: phoneLoaded(now), more: { ...freshMore(), server: serverRead() }, ...extra });
const withRestart = (m, restart) => ({ more: { ...m.more, restart } });

export const SECTION_PRESETS = {
  // access questions before an install or an update
  "m-apps-community-ask": ({ now }) => manager(now, "apps", { apps: appsState(withApps(), catalogue(now, CATALOGUE, { ask: "crypto-ticker" })) }),
  "m-apps-community-ask-sessions": ({ now }) => manager(now, "apps", { apps: appsState(withApps(), catalogue(now, CATALOGUE, { ask: "standup" })) }),
  "m-apps-first-party-ask": ({ now }) => manager(now, "apps", { apps: appsState(withApps(), catalogue(now, CATALOGUE, { ask: "focus-board" })) }),
  "m-apps-update-ask": ({ now }) => manager(now, "apps", { apps: appsState(withUpdate(), { update: "deploys" }) }),
  "m-apps-community-update": ({ now }) =>
    manager(now, "apps", { apps: appsState(withApps(), catalogue(now, CATALOGUE.map((item) => (item.id === "deploys" ? deploysAhead() : item)))) }),
  "m-apps-community-update-ask": ({ now }) =>
    manager(now, "apps", { apps: appsState(withApps(), catalogue(now, CATALOGUE.map((item) => (item.id === "deploys" ? deploysAhead() : item)), { ask: "deploys" })) }),
  // settings that search, pick several, suggest and depend on each other
  "m-apps-dyn-combo": ({ now }) => manager(now, "apps", { apps: appsState(dynApps(), { open: DYN_APP.id, combo: { id: dynField("line"), q: "2", active: 1 } }) }),
  "m-apps-dyn-multi": ({ now }) => manager(now, "apps", { apps: appsState(dynApps(), { open: DYN_APP.id, combo: { id: dynField("stops"), q: "", active: 0 } }) }),
  "m-apps-dyn-suggest": ({ now }) =>
    manager(now, "apps", {
      apps: appsState(dynApps(), {
        open: DYN_APP.id,
        drafts: { [DYN_APP.id]: { city: "Li" } },
        combo: { id: dynField("city"), q: "Li", active: 0 },
        suggest: { [`${DYN_APP.id}:city`]: { q: "Li", options: PLACE_SUGGESTIONS.map((place) => ({ ...place })) } },
      }),
    }),
  // Another line offers other directions: the dependent field falls back to the first one.
  "m-apps-dyn-depends": ({ now }) =>
    manager(now, "apps", { apps: appsState(dynApps(), { open: DYN_APP.id, drafts: { [DYN_APP.id]: { line: "15", direction: "Belém" } } }) }),
  // the advanced cards
  "m-apps-programs": ({ now }) =>
    manager(now, "apps", { more: { ...freshMore(), sdk: sdkState(SDK_ON), program: { command: "python3 weather_station.py", cwd: "/Users/ana/code/weather-station" } } }),
  "m-apps-sdk-off": ({ now }) => manager(now, "apps", { more: { ...freshMore(), sdk: sdkState({ on: false, bridge: "stopped", sessions: [] }) } }),
  // a gadget's owner
  "m-toviks-owner": ({ now }) => {
    const gadget = watchedRows()[1];
    return manager(now, "toviks", { pick: gadget.id, more: { ...freshMore(), owner: { id: gadget.id, name: "Ana", birthday: "14/03", bad: false } } });
  },
  // permissions
  "m-permissions": ({ now }) => state({ ...loaded(now, "permissions"), phone: phoneLoaded(now), perms: perms() }),
  // The same list where the program runs on Linux, as its shell and OS answers say.
  "m-permissions-linux": ({ now }) => {
    const m = loaded(now, "permissions");
    return state({ ...m, shell: { ...m.shell, os: "linux" }, phone: phoneLoaded(now, { typing: { on: null, supported: false } }), perms: perms(OS_PERMISSIONS_LINUX) });
  },
  "m-permissions-old": ({ now, t }) =>
    state({ ...loaded(now, "permissions"), perms: { model: null, os: null, failed: OLD_PLUGIN }, loadErr: loadError(t, "perms", "ctx_loadPerms", OLD_PLUGIN, () => loadPermissions()) }),
  "m-permissions-updating": ({ now, t }) =>
    state({
      ...loaded(now, "permissions"),
      perms: { model: null, os: null, failed: OLD_PLUGIN },
      loadErr: loadError(t, "perms", "ctx_loadPerms", OLD_PLUGIN, () => loadPermissions()),
      updates: updateCheckJson({ behind: true, firmware: false }),
      actions: [running(t, now, "runtime", "m_runtimeUpdating", { object: "updates" })],
    }),
  // why the usage limits do not show
  "m-tools-why-plan": ({ now }) => manager(now, "tools", { status: demoStatus(now, { limits: "plan" }) }),
  "m-tools-why-gitbash": ({ now }) => manager(now, "tools", { status: demoStatus(now, { limits: "gitbash" }) }),
  "m-tools-why-project": ({ now }) => manager(now, "tools", { status: demoStatus(now, { limits: "project" }) }),
  "m-tools-why-relinking": ({ now, t }) =>
    manager(now, "tools", {
      status: demoStatus(now, { limits: "conflict" }),
      actions: [running(t, now, "limits", "m_busy", { object: "tools" })],
    }),
  // a tool turned on, its setup under way
  "m-tools-turning-on": ({ now, t }) =>
    manager(now, "tools", {
      tools: readTools("on", { codex: false }),
      actions: [running(t, now, "tool:codex", "m_busy", { object: "tools", toggle: { id: "tool-codex", on: true }, step: "Linking Codex 62%" })],
    }),
  // runtime updates
  "m-updates-running": ({ now, t }) =>
    manager(now, "updates", {
      updates: updateCheckJson({ behind: true, firmware: true }),
      actions: [running(t, now, "runtime", "m_runtimeUpdating", { object: "updates", step: "tovik-runtime-1.46.0-darwin-arm64.zip  11.7 of 18.2 MB  64%" })],
    }),
  "m-updates-claude-failed": ({ now, t }) => manager(now, "updates", { updResult: runtimeResults(t, "claude") }),
  "m-updates-failed": ({ now, t }) => manager(now, "updates", { updates: updateCheckJson({ behind: true, firmware: true }), updResult: runtimeResults(t, "fail") }),
  // shortcuts
  "m-shortcuts": ({ now }) => manager(now, "shortcuts"),
  "m-shortcuts-noclaude": ({ now }) => manager(now, "shortcuts", { tools: readTools("missing"), status: demoStatus(now, { noClaude: true }) }),
  "m-shortcuts-more": ({ now }) =>
    manager(now, "shortcuts", {
      say: "Back at 3pm",
      more: {
        ...freshMore(),
        minutes: { meeting: "45", focus: "", timer: "" },
        remind: { kind: "at", minutes: "15", time: "16:30", text: "Call the bank" },
        reminders: "1  Stand up\n2  Water the plants",
        countdown: { label: "Lisbon trip", date: "20/07", shown: "Lisbon trip: 42 days" },
      },
    }),
  // the app itself
  "m-app": ({ now }) => state(appSection(now)),
  "m-app-notray": ({ now }) => state(appSection(now, { shell: { ...loaded(now, "app").shell, hasTray: false } })),
  "m-app-server": ({ now }) => {
    const before = { ...serverRead(), url: "https://relay.example.org" };
    const { server } = serverAfter(before, serverChange(structuredClone(SERVER_PENDING)));
    return state(appSection(now, { more: { ...freshMore(), server: { ...server, digits: "52" } } }));
  },
  "m-app-restart-running": ({ now, t }) => state(appSection(now, { actions: [running(t, now, "restart", "m_restarting", { object: "bridge" })] })),
  "m-app-restart-busy": ({ now }) => {
    const m = appSection(now);
    return state({ ...m, ...withRestart(m, restartFrom(BRIDGE_BUSY)) });
  },
  "m-app-restart-waiting": ({ now, t }) => {
    const m = appSection(now);
    return state({ ...m, ...withRestart(m, { state: "waiting", reason: restartFrom(BRIDGE_BUSY).reason }), actions: [running(t, now, "restartWait", "m_restarting", { object: "bridge" })] });
  },
  "m-app-restart-cancelling": ({ now, t }) => {
    const m = appSection(now);
    return state({ ...m, ...withRestart(m, { state: "cancelling", reason: restartFrom(BRIDGE_BUSY).reason }), actions: [running(t, now, "restartWait", "m_restarting", { object: "bridge" })] });
  },
  "m-app-restart-cancelled": ({ now }) => {
    const m = appSection(now);
    return state({ ...m, ...withRestart(m, restartFrom({ status: "cancelled" }, { state: "cancelling" })) });
  },
  "m-app-restart-failed": ({ now }) => {
    const m = appSection(now);
    return state({ ...m, ...withRestart(m, restartFrom(BRIDGE_FAILED)) });
  },
  "m-uninstall": ({ now }) => state(appSection(now, { confirm: { kind: "uninstall", purge: false } })),
  "m-uninstalled": ({ now }) => state(appSection(now, { uninstalled: true })),
};
