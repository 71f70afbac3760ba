// Frozen manager screens: one section in one situation each. Every preset starts from what the
// manager holds after reading the demo's answers with the page's own readers, then changes the
// few fields its situation needs.
import { freshManagerState } from "../../manager/state.js";
import { toolsFromAnswers } from "../../manager/tools.js";
import { readAppStatus } from "../../manager/updates-actions.js";
import { readAwayList } from "../../manager/now-model.js";
import { readHookList } from "../../manager/hooks-model.js";
import { catalogueKey } from "../../manager/catalogue-actions.js";
import {
  APP_UPDATE_BAD_SIGNATURE,
  APPS_TOP,
  CATALOGUE,
  DEMO_APPS,
  DEMO_VERSION,
  demoHookList,
  PLUGIN_VERSION,
  appUpdateState,
  appsAnswer,
  awaySessions,
  claudeToolState,
  demoStatus,
  setupListText,
  updateCheckJson,
  watchedRows,
} from "../demo-data.js";

export const ok = (json, message = "") => ({ ok: true, message, json });
const SHELL = { hasTray: true, os: "mac", version: DEMO_VERSION };

export function readTools(word = "on", connected = { codex: true, gemini: false, cursor: false }) {
  return toolsFromAnswers(ok(null, setupListText(connected)), claudeToolState(word));
}

export const appsState = (raw = appsAnswer(), extra = {}) => ({ raw, filter: "all", open: null, drafts: {}, logs: {}, ...extra });

// What the manager holds once its start sequence and the first loads have read the demo.
export function loaded(now, section, extra = {}) {
  return {
    section,
    ready: "ready",
    shell: SHELL,
    autostart: true,
    status: demoStatus(now),
    gadgets: watchedRows(),
    tools: readTools(),
    claudeAuto: true,
    app: readAppStatus({ autoUpdate: true, version: PLUGIN_VERSION }),
    updates: updateCheckJson({ firmware: false }),
    appUpd: appUpdateState("none", now),
    apps: appsState(),
    away: { list: [], busy: null },
    limitsAsked: true,
    ...extra,
  };
}

export const manager = (now, section, extra) => ({ mode: "manager", mgr: freshManagerState(loaded(now, section, extra)) });

// A preset that changes the loaded state through a function of it.
export const shaped = (section, change) => ({ now }) => {
  const m = loaded(now, section);
  return { mode: "manager", mgr: freshManagerState({ ...m, ...change(m, now) }) };
};

export const withApps = (apps, top = APPS_TOP) => appsAnswer(apps, top);
export const appById = (id) => DEMO_APPS.find((app) => app.id === id);
export const community = (now, extra = {}) => ({
  catalog: true,
  q: "",
  filter: "all",
  community: { key: catalogueKey({ q: "", filter: "all" }), raw: CATALOGUE.map((item) => ({ ...item })), more: false, pageNo: 1, error: null, loading: false },
  ...extra,
});

const CALENDAR_APP = {
  id: "agenda",
  official: true,
  enabled: true,
  state: "waiting",
  needsSetup: true,
  reason: "Connect a calendar to see your day.",
  names: { en: "Agenda", pt: "Agenda" },
  promise: { en: "Your next meetings", pt: "Suas próximas reuniões" },
  category: "daily",
  version: "1.1.0",
  schema: [{ key: "account", type: "connect", provider: "google", label: { en: "Calendar", pt: "Calendário" } }],
  keys: ["account"],
  calendarWanted: true,
};

export const MANAGER_PRESETS = {
  "m-preparing": ({ now }) => ({ mode: "manager", mgr: freshManagerState({ ...loaded(now, "now"), ready: "preparing", status: null }) }),
  "m-error": ({ now }) => ({
    mode: "manager",
    mgr: freshManagerState({ ...loaded(now, "now"), ready: "failed", status: null, notReady: { key: "noNode", reason: "node v18.19.0 is older than 20" } }),
  }),
  // now
  "m-now": ({ now }) => manager(now, "now"),
  "m-now-app": ({ now }) => manager(now, "now", { status: demoStatus(now, { app: "card" }) }),
  "m-now-anim": ({ now }) => manager(now, "now", { status: demoStatus(now, { app: "anim" }) }),
  "m-now-app-layer": ({ now }) => manager(now, "now", { status: demoStatus(now, { app: "card" }), showFps: true }),
  "m-app-fps": ({ now }) => manager(now, "now", { status: demoStatus(now, { app: "anim" }), showFps: true }),
  "m-now-empty": ({ now }) => manager(now, "now", { status: demoStatus(now, { noSessions: true }) }),
  "m-now-away": ({ now }) => manager(now, "now", { away: { list: readAwayList(ok({ sessions: awaySessions(now) })), busy: null } }),
  "m-now-nogadget": ({ now }) => manager(now, "now", { status: demoStatus(now, { noGadget: true }), gadgets: [] }),
  "m-now-limits-why": ({ now }) => manager(now, "now", { status: demoStatus(now, { limits: "why" }) }),
  "m-now-limits-off": ({ now }) => manager(now, "now", { status: demoStatus(now, { limits: "off" }) }),
  "m-now-limits-ask": ({ now }) => manager(now, "now", { status: demoStatus(now, { limits: "off" }), limitsAsked: false }),
  "m-now-noclaude": ({ now }) => manager(now, "now", { status: demoStatus(now, { noClaude: true }), tools: readTools("missing") }),
  "m-now-localnet": ({ now }) => manager(now, "now", { status: demoStatus(now, { localNet: "Tovik Hub" }) }),
  "m-now-localnet-terminal": ({ now }) => manager(now, "now", { status: demoStatus(now, { localNet: "Terminal" }) }),
  "m-now-localnet-opened": shaped("now", (m, now) => ({ status: demoStatus(now, { localNet: "Tovik Hub" }), more: { ...m.more ?? freshManagerState().more, lnOpened: true } })),
  "m-alerts-card": ({ now }) => manager(now, "now", { status: demoStatus(now, { askAlerts: true }) }),
  // The card reads the app's settings from the apps list, which a frozen page never loads.
  "m-setup-card": ({ now }) =>
    manager(now, "now", { status: demoStatus(now, { setupApp: true }), apps: appsState(withApps([...DEMO_APPS, CALENDAR_APP])) }),
  "m-setup-card-agenda": ({ now }) =>
    manager(now, "apps", { status: demoStatus(now, { setupApp: true }), apps: appsState(withApps([...DEMO_APPS, CALENDAR_APP])) }),
  // apps
  "m-apps": ({ now }) => manager(now, "apps"),
  "m-apps-anim": ({ now }) => manager(now, "apps", { status: demoStatus(now, { app: "anim" }) }),
  "m-apps-pinned": ({ now }) => manager(now, "apps", { apps: appsState(withApps(DEMO_APPS, { ...APPS_TOP, pin: { id: "weather", when: "always" } })) }),
  "m-apps-none": ({ now }) => manager(now, "apps", { apps: appsState(withApps(DEMO_APPS.filter((app) => app.official).map((app) => ({ ...app, enabled: false })))) }),
  "m-apps-catalog": ({ now }) => manager(now, "apps", { apps: appsState(appsAnswer(), community(now)) }),
  "m-apps-community": ({ now }) => manager(now, "apps", { apps: appsState(appsAnswer(), community(now, { filter: "all" })) }),
  "m-apps-community-installed": ({ now }) =>
    manager(now, "apps", { apps: appsState(withApps([...DEMO_APPS, { ...appById("deploys"), id: "pomodoro", name: "Pomodoro", version: "1.1.0" }]), community(now)) }),
  "m-apps-money": ({ now }) =>
    manager(now, "apps", {
      apps: appsState(appsAnswer(), { ...community(now), filter: "money", community: { ...community(now).community, key: catalogueKey({ q: "", filter: "money" }), raw: CATALOGUE.filter((item) => item.category === "money") } }),
    }),
  "m-apps-settings": ({ now }) => manager(now, "apps", { apps: appsState(appsAnswer(), { open: "weather" }) }),
  "m-apps-agenda": ({ now }) => manager(now, "apps", { apps: appsState(withApps([...DEMO_APPS, CALENDAR_APP]), { open: "agenda" }) }),
  "m-apps-agenda-connected": ({ now }) =>
    manager(now, "apps", {
      apps: appsState(withApps([...DEMO_APPS, { ...CALENDAR_APP, state: "running", needsSetup: false, values: { account: "ana@example.com" }, calendar: true }]), { open: "agenda" }),
    }),
  "m-apps-gone": ({ now }) => manager(now, "apps", { apps: appsState(withApps(DEMO_APPS.map((app) => (app.id === "deploys" ? { ...app, state: "missing", installed: false } : app)))) }),
  "m-apps-link": ({ now }) => manager(now, "apps", { link: { kind: "enable", id: "clock" } }),
  // webhooks
  "m-hooks": ({ now }) => manager(now, "hooks", { hooks: { list: readHookList(demoHookList(now)) } }),
  // the chips an app may carry: made for another Tovik, alerts not decided
  "m-apps-chips": ({ now }) =>
    manager(now, "apps", {
      apps: appsState(
        withApps(
          DEMO_APPS.map((app) =>
            app.id === "weather"
              ? { ...app, apiProblem: "old" }
              : app.id === "stocks"
                ? { ...app, apiProblem: "new", alertsState: "asked", alerts: null, askAlerts: false }
                : app,
          ),
        ),
      ),
    }),
  "m-apps-update": ({ now }) =>
    manager(now, "apps", {
      apps: appsState(withApps(DEMO_APPS.map((app) => (app.id === "deploys" ? { ...app, updateAvailable: { version: "0.5.0", access: app.access } } : app)))),
    }),
  // the gadgets
  "m-toviks": ({ now }) => manager(now, "toviks"),
  "m-toviks-empty": ({ now }) => manager(now, "toviks", { gadgets: [] }),
  "m-toviks-outdated": ({ now }) => manager(now, "toviks", { status: demoStatus(now, { outdated: true }), updates: updateCheckJson({ firmware: true, deskFw: "1.4.2" }) }),
  "m-toviks-open": ({ now }) => manager(now, "toviks", { pick: watchedRows()[1].id }),
  "m-forget": ({ now }) => manager(now, "toviks", { pick: watchedRows()[1].id, confirm: { kind: "forget", g: watchedRows()[1] } }),
  // AI tools
  "m-tools": ({ now }) => manager(now, "tools"),
  "m-tools-off": ({ now }) => manager(now, "tools", { tools: readTools("on", { codex: false, gemini: false, cursor: false }) }),
  "m-tools-claude-off": ({ now }) => manager(now, "tools", { tools: readTools("off"), claudeAuto: null }),
  "m-tools-claude-old": ({ now }) => manager(now, "tools", { tools: readTools("old"), claudeAuto: null }),
  "m-tools-claude-confirm": ({ now }) => manager(now, "tools", { confirm: { kind: "claudeOff" } }),
  "m-tools-claude-behind": ({ now }) => manager(now, "tools", { updates: updateCheckJson({ behind: true, firmware: false }) }),
  "m-tools-waiting": ({ now }) => manager(now, "tools", { status: demoStatus(now, { limits: "waiting" }) }),
  "m-tools-why": ({ now }) => manager(now, "tools", { status: demoStatus(now, { limits: "why" }) }),
  // updates and the app itself
  "m-updates": ({ now }) => manager(now, "updates", { updates: updateCheckJson({ firmware: true }) }),
  "m-updates-all": ({ now }) => manager(now, "updates", { updates: updateCheckJson({ behind: true, firmware: true }), appUpd: appUpdateState("ready", now) }),
  "m-updates-code": ({ now }) => manager(now, "updates", { updates: updateCheckJson({ firmware: true }), fw: { id: "tvk-8c1d", stage: "code", code: "", message: null } }),
  "m-updates-rollback": ({ now }) => manager(now, "updates", { confirm: { kind: "rollback" } }),
  "m-app-update": ({ now }) => manager(now, "updates", { appUpd: appUpdateState("ready", now) }),
  "m-app-updating": ({ now }) => manager(now, "updates", { appUpd: appUpdateState("ready", now), appInstall: { done: 18_000_000, total: 48_000_000 } }),
  "m-app-update-failed": ({ now }) => manager(now, "updates", { appUpd: appUpdateState("ready", now), appInstall: { error: APP_UPDATE_BAD_SIGNATURE } }),
  // Nothing else waits or runs, so only the failed update can move the face.
  "m-now-update-failed": ({ now }) =>
    manager(now, "now", { status: demoStatus(now, { noSessions: true }), appUpd: appUpdateState("ready", now), appInstall: { error: APP_UPDATE_BAD_SIGNATURE } }),
};
