// The canned world of the in-browser demonstration: gadgets, tools, apps, phones, sessions and
// the plugin program's answers, in the shapes the program itself gives them. The demo backend
// answers from here and the frozen screens are built from the same rows, so a frozen screen
// never shows what a live answer could not.
import { BACKGROUND, SCREEN_PIXELS, SCREEN_SIDE, crc32, encodeAnim, encodeFrame, encodeTiles } from "../screen/codec.js";
import { SITE_ORIGIN } from "../readers/site.js";

export const DEMO_VERSION = "1.21.2";
export const CLAUDE_MIN = "2.1.224";
export const CLAUDE_OLD = "2.1.100";
export const PLUGIN_VERSION = "1.46.0";
export const PLUGIN_BEHIND = "1.45.0";
export const PAIR_CODE = "8339";
export const LOCK_CODE = "0000";
export const LOCK_SECONDS = 45;
export const BUSY_SECONDS = 12;

// One unpaired gadget, one paired and online, one paired and offline.
export const DEMO_GADGETS = Object.freeze([
  { id: "tvk-4f2a", name: "Tovik Pixel", label: "Tovik Pixel", addr: "192.168.1.42", paired: false, offline: false },
  { id: "tvk-8c1d", name: "Tovik Desk", label: "Tovik Desk", addr: "192.168.1.57", paired: true, offline: false },
  { id: "tvk-2b9e", name: "Tovik Studio", label: "Tovik Studio", addr: "192.168.1.63", paired: true, offline: true },
]);

// A discovery event as the watch sends it.
export function gadgetEvent(gadget, event, online) {
  return { event, id: gadget.id, label: gadget.label, name: gadget.name, addr: gadget.addr, paired: gadget.paired, online };
}

// The gadget rows a finished watch leaves behind, as the page merges them.
export function watchedRows(gadgets = DEMO_GADGETS) {
  return gadgets.map((gadget) => {
    const { event: _kind, ...row } = gadgetEvent(gadget, "found", !gadget.offline);
    return row;
  });
}

export const claudeInfo = (which) =>
  which === "missing"
    ? { found: false, path: null, version: null, tooOld: false, minVersion: CLAUDE_MIN }
    : {
        found: true,
        path: "/Users/ana/.local/bin/claude",
        version: `${which === "old" ? CLAUDE_OLD : "2.1.301"} (Claude Code)`,
        tooOld: which === "old",
        minVersion: CLAUDE_MIN,
      };

export const DETECTED_TOOLS = Object.freeze([
  { id: "codex", label: "Codex", found: true, version: "0.58.0", path: "/opt/homebrew/bin/codex" },
  { id: "copilot", label: "GitHub Copilot", found: false, version: null, path: null },
  { id: "gemini", label: "Gemini CLI", found: true, version: "0.17.1", path: "/opt/homebrew/bin/gemini" },
  { id: "opencode", label: "OpenCode", found: false, version: null, path: null },
  { id: "cursor", label: "Cursor", found: true, version: "2.1.6", path: "/Applications/Cursor.app/Contents/Resources/app/bin/cursor" },
]);

export const AGENTS = Object.freeze([
  { id: "codex", label: "Codex" },
  { id: "gemini", label: "Gemini CLI" },
  { id: "cursor", label: "Cursor" },
]);

// The plugin's setup list, one tool per line: id, label and state separated by tabs.
export function setupListText(connected) {
  return AGENTS.map((agent) => `${agent.id}\t${agent.label}\t${connected[agent.id] ? "connected" : "detected"}`).join("\n");
}

export function claudeToolState(word) {
  return {
    found: word !== "missing",
    tooOld: word === "old",
    connected: word !== "off" && word !== "missing" && word !== "old" && word !== "fail",
    pluginVersion: word === "off" || word === "missing" || word === "fail" ? null : PLUGIN_VERSION,
    minVersion: CLAUDE_MIN,
  };
}

// The standalone install's reports, in the order the program sends them: the download step with
// its lines and the signature check, the check that the plugin can run ("node"), then the plugin
// program's own install. It sends no notes.
export const RUNTIME_RUN = Object.freeze([
  { kind: "step", key: "download" },
  { kind: "log", line: "Downloading tovik-plugin-1.46.0.zip (18.2 MB)" },
  { kind: "log", line: "Tovik 1.46.0 checked against its signed release." },
  { kind: "step", key: "node" },
  { kind: "step", key: "runtime" },
  { kind: "log", line: "$ tovik app install --zip tovik-plugin-1.46.0.zip\nInstalled Tovik 1.46.0 in ~/Library/Application Support/Tovik" },
]);
export const RUNTIME_LOG = Object.freeze(RUNTIME_RUN.filter((report) => report.kind === "log").map((report) => report.line));

// The plugin's install through Claude Code: an update says what it is doing in notes.
export const pluginRun = (updated) => [
  ...(updated ? [{ kind: "note", key: "refreshing", warn: false }, { kind: "note", key: "updating", warn: false }] : []),
  { kind: "log", line: updated ? "Updating tovik@tovik to 1.46.0" : "Adding the Tovik marketplace to Claude Code" },
  { kind: "log", line: "Installed tovik@tovik (1.46.0)" },
];

// A download failure as curl reports it.
export const CURL_LOG = [
  "curl: (22) The requested URL returned error: 503",
  "  % Total    % Received % Xferd  Average Speed   Time    Time     Time  Current",
  "                                 Dload  Upload   Total   Spent    Left  Speed",
  "  0     0    0     0    0     0      0      0 --:--:--  0:00:02 --:--:--     0",
  "curl: (22) The requested URL returned error: 503 Service Unavailable",
];

export const CURSOR_HOOKS_ERROR = "Could not read ~/.cursor/hooks.json: Unexpected token } in JSON at position 118 (line 7 column 3).";

// ---- The status the plugin program sends every few seconds ----

const nowSeconds = (nowMs) => Math.floor(nowMs / 1000);

export const DEMO_CARD = Object.freeze({
  v: 1,
  title: "Deploys",
  items: [
    { t: "big", value: "42", label: "today" },
    { t: "bar", value: 0.6, label: "queue", color: "green" },
    { t: "text", value: "main is green" },
  ],
});

export const DEMO_BUDGET = Object.freeze({
  band: "ok",
  fw: "2.4.1",
  ram: { band: "ok", need: 18_432, ok: 40_000, max: 65_536 },
  storage: { band: "ok", slots: 2, bytes: 9_000 },
  cpu: { band: "ok", loadPct: 2, fps: 15, realFps: 14.6 },
});

// The snapshot's app screen: a card with a background frame, or a tile animation.
export function appSnapshot(kind, nowMs) {
  const at = nowMs - 5_000;
  if (kind === "anim") {
    return {
      v: 1,
      seq: 3,
      screen: {
        tool: "aquarium",
        card: { v: 1, title: "Aquarium", bg: "anim:2", items: [{ t: "text", value: "3 fish awake" }] },
        anim: { slot: 2, kind: "tiles", tiles: 2, at, fps: 12, real: { fps: 11.8, drawMs: 4.1 } },
        budget: { ...DEMO_BUDGET, cpu: { band: "attention", loadPct: 48, fps: 12, realFps: 11.8 } },
      },
    };
  }
  return {
    v: 1,
    seq: 2,
    screen: { tool: "deploys", bg: 1, frames: [{ slot: 1, at }], card: { ...DEMO_CARD, bg: "frame:1" }, budget: DEMO_BUDGET },
  };
}

// The status object; the options change what the now section has to show.
// The demo's sessions as the gadget sees them in a snapshot. `t` is the wall clock in seconds.
const SNAPSHOT_SESSIONS = {
  api: { id: "s1", name: "api-server", tool: "claude", model: "opus", det: "Running the tests", ctx: 41, tok: 182_000 },
  docs: { id: "s2", name: "docs-site", tool: "codex", model: "gpt-5", det: "Updated the style guide", ctx: 22, tok: 64_000 },
  web: { id: "s3", name: "tovik-web", tool: "claude", model: "sonnet", det: "Fixed the flaky login test", ctx: 63, tok: 240_000 },
};
export const snapshotSession = (key, st, since, extra = {}) => ({ ...SNAPSHOT_SESSIONS[key], st, since, ts: since, ...extra });

// What a working day gives the gadget: limits, today, the week and the sessions.
export function deskSnapshot(t, { sessions, h5 = 64, ...extra } = {}) {
  return {
    host: "studio",
    usage: { t: "claude", h5: { pct: h5, reset: t + 5_400 }, d7: { pct: 31, reset: t + 3 * 86_400 } },
    lims: [{ t: "codex", h5: { pct: 12, reset: t + 9_000 } }],
    today: { usd: 4.2, turns: 37, work: 5 * 3_600 + 20 * 60 },
    week: { work: 26 * 3_600 + 40 * 60, turns: 212, usd: 21.6, top: 2 },
    latest: "2.4.1",
    sessions: sessions ?? [snapshotSession("api", "running", t - 900), snapshotSession("docs", "idle", t - 3_000), snapshotSession("web", "idle", t - 5_000)],
    ...extra,
  };
}

// The manager's sessions, as the gadget's snapshot has them, so its live screen lists the same.
const deskOfDemo = (s, { noSessions, noClaude }) => deskSnapshot(s, {
  sessions: noSessions
    ? []
    : [
        snapshotSession("api", "running", s - 900),
        snapshotSession("docs", "question", s - 40),
        snapshotSession("web", "idle", s - 5_000),
      ].filter((session) => !noClaude || session.tool !== "claude"),
});

export function demoStatus(nowMs, options = {}) {
  const s = nowSeconds(nowMs);
  const status = {
    sessions: options.noSessions
      ? []
      : [
          { name: "api-server", harness: "claude", st: "running" },
          { name: "docs-site", harness: "codex", st: "question" },
          { name: "tovik-web", harness: "claude", st: "done" },
        ],
    usageBy: {
      claude: { h5: { pct: 64, reset: s + 5_400 }, d7: { pct: 31, reset: s + 3 * 86_400 } },
      codex: { h5: { pct: 12, reset: s + 9_000 } },
    },
    usageHarness: "claude",
    today: { work: 5 * 3_600 + 20 * 60, turns: 37 },
    statusline: "linked",
    limitsSeen: true,
    phone: { on: true, connected: true },
    devices: [{ id: "tvk-8c1d", name: "Tovik Desk", online: true, fw: "2.4.1" }],
    screen: { tovik: { name: "Tovik Desk", limitsTop: false }, snapshot: options.app ? appSnapshot(options.app, nowMs) : { v: 1, seq: 1, now: s, ...deskOfDemo(s, options) } },
  };
  if (options.limits) Object.assign(status, limitsFields(options.limits));
  if (options.noClaude) {
    delete status.usageBy.claude;
    status.usageHarness = "codex";
    status.sessions = status.sessions.filter((session) => session.harness !== "claude");
  }
  if (options.noGadget) {
    status.devices = [];
    delete status.screen;
  }
  if (options.localNet) status.localNetworkBlocked = { responsible: options.localNet };
  if (options.outdated) status.devices = [{ id: "tvk-8c1d", name: "Tovik Desk", online: true, outdated: true, fw: "1.4.2", minFirmware: "1.5.0" }];
  if (options.setupApp) status.apps = [{ id: "agenda", name: "Agenda", needsSetup: true, reason: "Connect a calendar to see your day.", keys: ["account"] }];
  if (options.askAlerts) status.apps = [{ id: "deploys", name: "Deploys", askAlerts: true, alertsFor: { en: "failed deploys", pt: "deploys que falharam" } }];
  return status;
}

// The usage-limits status line fields for a state word.
export function limitsFields(word) {
  switch (word) {
    case "off":
      return { statusline: "not linked", limitsSeen: false };
    case "waiting":
      return { statusline: "linked", limitsSeen: false, limitsWhy: { code: "waiting" } };
    case "why":
      return { statusline: "linked", limitsSeen: false, limitsWhy: { code: "stale", since: 1_700_000_000 } };
    case "unreadable":
      return { statusline: "garbled", limitsSeen: false };
    case "plan":
      return { statusline: "linked", limitsSeen: false, limitsWhy: { code: "no-rate-limits" } };
    case "gitbash":
      return { statusline: "linked", limitsSeen: false, limitsWhy: { code: "no-git-bash" } };
    case "project":
      return { statusline: "linked", limitsSeen: false, limitsWhy: { code: "override-project", file: "~/code/api/.claude/settings.json" } };
    case "conflict":
      return { statusline: "linked", limitsSeen: false, limitsWhy: { code: "conflict", file: "~/.claude/settings.json" } };
    default:
      return { statusline: "linked", limitsSeen: true };
  }
}

// ---- Sessions that ended while the user was away ----

export function awaySessions(nowMs) {
  return [
    {
      id: "s-login",
      state: "ended",
      where: "terminal",
      why: "phone",
      startedAt: nowMs - 7_200_000,
      endedAt: nowMs - 600_000,
      agent: "claude",
      label: "Fix the login form",
      folder: "tovik-web",
      path: "/Users/ana/code/tovik-web",
      summary: "Moved the password check to the server and added two tests.",
      canResume: true,
    },
    { id: "s-api", state: "failed", where: "hosted", why: "autopilot", startedAt: nowMs - 9_000_000, endedAt: nowMs - 3_000_000, agent: "codex", folder: "api" },
  ];
}

// ---- Installed apps ----

export const DEMO_APPS = Object.freeze([
  {
    id: "weather",
    official: true,
    enabled: true,
    state: "running",
    names: { en: "Weather", pt: "Tempo" },
    promise: { en: "Today's sky for your city", pt: "O céu de hoje na sua cidade" },
    category: "daily",
    version: "1.3.0",
    schema: [
      { key: "city", type: "text", label: { en: "City", pt: "Cidade" }, suggest: true },
      {
        key: "units",
        type: "select",
        label: { en: "Units", pt: "Unidades" },
        options: [
          { value: "metric", label: { en: "Metric", pt: "Métrico" } },
          { value: "imperial", label: { en: "Imperial", pt: "Imperial" } },
        ],
      },
    ],
    values: { city: "Lisbon", units: "metric" },
    keys: ["city", "units"],
    preview: { v: 1, title: "Lisbon", items: [{ t: "big", value: "21°", label: "sunny" }] },
  },
  {
    id: "clock",
    official: true,
    enabled: false,
    names: { en: "Big clock", pt: "Relógio grande" },
    promise: { en: "The time, large", pt: "A hora, grande" },
    category: "daily",
    version: "1.0.2",
  },
  {
    id: "stocks",
    official: true,
    enabled: true,
    state: "running",
    names: { en: "Stocks", pt: "Ações" },
    promise: { en: "Your tickers at a glance", pt: "Suas ações num relance" },
    category: "money",
    version: "2.0.0",
    schema: [{ key: "tickers", type: "text", label: { en: "Tickers", pt: "Ações" } }],
    values: { tickers: "AAPL, MSFT" },
    alerts: true,
    alertTypes: [{ id: "move", label: { en: "Big move", pt: "Grande variação" }, level: "important", on: true }],
  },
  {
    id: "deploys",
    kind: "community",
    enabled: true,
    state: "running",
    name: "Deploys",
    promise: { en: "Your last deploys and the queue", pt: "Seus últimos deploys e a fila" },
    category: "computer",
    version: "0.4.1",
    access: { network: ["api.github.com"], sessions: false, alerts: true },
    alerts: true,
    alertTypes: [{ id: "failed", label: { en: "Failed deploy", pt: "Deploy falhou" }, level: "important", on: true }],
    preview: DEMO_CARD,
  },
]);

export const APPS_TOP = Object.freeze({
  pin: null,
  limitsTop: false,
  when: "rotation",
  idleAfterS: 60,
  sessionsDwell: 15,
  petDwell: 20,
  sessionsBetween: true,
  order: ["sessions", "weather", "stocks", "deploys", "pet"],
  quiet: { on: false, from: "22:00", to: "08:00" },
});

export const appsAnswer = (apps = DEMO_APPS, top = APPS_TOP) => ({ ...top, apps: apps.map((app) => ({ ...app })) });

// ---- The community catalogue ----

// Entries as the native check writes them: every member in its place, texts in both languages,
// media paths of the app's own (the demo's media answers draw them).
const entry = (fields) => ({
  id: fields.id,
  name: fields.name,
  category: fields.category,
  description: fields.description,
  version: fields.version,
  author: fields.author ?? null,
  installs: fields.installs ?? 0,
  rating: fields.rating ?? null,
  card: fields.card ?? null,
  shot: fields.shot ? `/apps/${fields.id}/media/shot-1.png` : null,
  icon: `/apps/${fields.id}/media/icon.png`,
  updatedAt: fields.updatedAt,
  api: 2,
  access: { network: [], sessions: false, alerts: false, ...fields.access },
  ...(fields.names ? { names: fields.names } : {}),
  ...(fields.firstParty ? { firstParty: true } : {}),
});

export const CATALOGUE = Object.freeze([
  entry({
    id: "deploys",
    name: "Deploys",
    category: "computer",
    description: { pt: "Seus últimos deploys e a fila, do GitHub Actions.", en: "Your last deploys and the queue, from GitHub Actions." },
    version: "0.4.1",
    author: "ana",
    installs: 412,
    rating: { avg: 4.6, count: 38 },
    card: DEMO_CARD,
    updatedAt: "2025-05-02",
    access: { network: ["api.github.com"], alerts: true },
  }),
  entry({
    id: "pomodoro",
    name: "Pomodoro",
    category: "daily",
    description: { pt: "Foco em rodadas de 25 minutos, com uma pausa entre elas.", en: "Focus in rounds of 25 minutes, with a break in between." },
    version: "1.1.0",
    author: "rui",
    installs: 1_290,
    rating: { avg: 4.8, count: 112 },
    card: { v: 1, title: "Focus", items: [{ t: "big", value: "18:42", label: "left" }] },
    updatedAt: "2025-04-18T09:30:00Z",
  }),
  entry({
    id: "crypto-ticker",
    name: "Crypto ticker",
    category: "money",
    description: { pt: "Os preços das moedas que você acompanha.", en: "Prices of the coins you follow." },
    version: "2.3.0",
    author: "lia",
    installs: 87,
    // Listed with a screenshot of its screen, which shows in place of the card's preview.
    shot: true,
    card: { v: 1, title: "BTC", items: [{ t: "big", value: "97k", label: "USD" }] },
    updatedAt: "2025-03-30",
    access: { network: ["api.coingecko.com"] },
  }),
  entry({
    id: "standup",
    name: "Stand-up",
    names: { pt: "Daily", en: "Stand-up" },
    category: "computer",
    description: { pt: "O que as suas sessões de IA fizeram desde ontem, pronto para a daily.", en: "What your AI sessions did since yesterday, ready for the stand-up." },
    version: "1.0.3",
    author: "ana",
    installs: 233,
    rating: { avg: 4.4, count: 19 },
    card: { v: 1, title: "Since yesterday", items: [{ t: "big", value: "7", label: "sessions" }] },
    updatedAt: "2025-05-10",
    access: { sessions: true, plans: true },
  }),
  entry({
    id: "focus-board",
    name: "Focus board",
    category: "daily",
    description: { pt: "Suas rodadas de foco e pausas, dos criadores do Tovik.", en: "Your focus rounds and breaks, from the makers of Tovik." },
    version: "1.2.0",
    author: "tovik",
    installs: 3_410,
    rating: { avg: 4.9, count: 301 },
    firstParty: true,
    card: { v: 1, title: "Focus", items: [{ t: "big", value: "3", label: "rounds" }] },
    updatedAt: "2025-05-12",
    access: { alerts: true },
  }),
]);

// The catalogue's newer Deploys, which reads one more address and the AI sessions.
export const DEPLOYS_UPDATE = Object.freeze({ version: "0.5.0", network: ["api.github.com", "hooks.slack.com"], sessions: true, alerts: true });

// ---- Updates, phones, the app itself ----

export function updateCheckJson({ behind = false, firmware = true, deskFw = "2.4.1" } = {}) {
  return {
    plugin: { current: behind ? PLUGIN_BEHIND : PLUGIN_VERSION, latest: PLUGIN_VERSION, needsUpdate: behind },
    devices: [
      { id: "tvk-8c1d", name: "Tovik Desk", online: true, needsUpdate: firmware, fw: deskFw, latest: "2.5.0" },
      { id: "tvk-2b9e", name: "Tovik Studio", online: false, needsUpdate: false, fw: "2.5.0", latest: "2.5.0" },
    ],
  };
}

// The app update state for the "appupdate" word.
export function appUpdateState(word, nowMs) {
  const base = { current: DEMO_VERSION, checked: true, checkedAt: nowMs - 3_600_000 };
  if (word === "none" || word === undefined || word === null) return { ...base, latest: null, installable: false };
  return { ...base, latest: "1.22.0", notes: "Faster pairing and a clearer apps list.", installable: word !== "manual" };
}

export const APP_UPDATE_BAD_SIGNATURE = "The download does not match its signature.";

// The phones on the account, their times in milliseconds before now.
const DAY_MS = 86_400_000;
export function demoPhones(nowMs) {
  return [
    { id: "Qm9va3NoZWxmUGhvbmUwMQ", name: "Ana's iPhone", passkey: true, addedAt: nowMs - 40 * DAY_MS, usedAt: nowMs - 2 * DAY_MS, seenAt: nowMs - 600_000 },
    { id: "V29ya1Bob25lX19fX19fMg", name: "Work Pixel", passkey: false, addedAt: nowMs - 120 * DAY_MS, usedAt: nowMs - 30 * DAY_MS, seenAt: nowMs - 21 * DAY_MS },
  ];
}

// The webhooks list as the account's server answers it: a GitHub hook that delivers, a hook of
// its own mapping that is off.
export const demoHookList = (nowMs) => ({
  available: true,
  reason: null,
  presets: [
    { id: "generic", label: { en: "Generic", pt: "Genérico" }, sample: { body: { title: "Build finished", level: "info" }, headers: {} } },
    { id: "github", label: { en: "GitHub", pt: "GitHub" }, sample: { body: { action: "completed", workflow_run: { name: "CI", conclusion: "success" } }, headers: {} } },
  ],
  hooks: [
    {
      hid: "gh4k2m9x7q",
      name: "GitHub builds",
      preset: "github",
      url: `${SITE_ORIGIN}/h/Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z`,
      hint: "Ab3d",
      mode: "preset",
      on: true,
      level: "important",
      hasSecret: true,
      lastAt: nowMs - 25 * 60_000,
      lastResult: "shown",
      countDay: 6,
      countTotal: 214,
    },
    {
      hid: "pl7r3w8n2c",
      name: "Plant sensor",
      preset: "custom",
      url: `${SITE_ORIGIN}/h/Zy9xWv8uTs7rQp6oNm5lKj4iHg3fEd2c`,
      hint: "Zy9x",
      mode: "map",
      on: false,
      level: "info",
      hasSecret: false,
      map: { title: "{{plant}} needs water", text: "Soil at {{moisture}} %" },
      lastAt: nowMs - 3 * 86_400_000,
      lastResult: "filtered",
      countDay: 0,
      countTotal: 31,
    },
  ],
});

// The phone connection of this computer, as phoneStatus answers it.
export const PHONE_STATUS = Object.freeze({ on: true, linked: true, name: "Ana's MacBook" });

// A phone let in a moment ago: the account lists it, and it is new to this computer.
export const newPhone = (nowMs) => ({ id: "TmV3UGhvbmVfX19fX19fXz", name: "iPad", passkey: true, addedAt: nowMs - 120_000, usedAt: null, seenAt: nowMs - 60_000 });

export const PLUS_STATUS = Object.freeze({
  active: true,
  // The account's name for this computer, as the phone connection names it.
  device: PHONE_STATUS.name,
  email: "ana@example.com",
  settings: {
    approvals: true,
    approvalTimeoutS: 60,
    replies: true,
    repliesPermissive: false,
    history: true,
    taskMaxMin: 30,
    security: "balanced",
    sessionsWhere: "terminal",
    movePlain: false,
    viewFiles: false,
    tasks: true,
    tasksAuto: false,
    taskFolders: [{ path: "/Users/ana/code" }],
    terminalControl: true,
    voice: false,
  },
  taskTools: [{ name: "claude" }, { name: "codex" }],
  capabilities: ["approvals", "replies", "tasks", "voice"],
  rearm: false,
  channelRegistered: true,
});

// What the phone started on this computer, as plus_live answers it.
export const PLUS_LIVE = Object.freeze({
  tasks: [
    { id: "tQx7Lm2p", tool: "claude", folder: "/Users/ana/code/tovik-web", state: "done", text: "Fix the flaky login test" },
    { id: "tR4nB8sk", tool: "codex", auto: true, folder: "/Users/ana/code/api", state: "running", text: "Bump the API client to 3.2" },
  ],
});

// The program's words on a settings change the user must confirm again after an update.
export const REARM = Object.freeze({ rearm: true, rearmReason: "v1", rearmCommand: "tovik plus set approvals=on replies=on timeout=120" });

// A confirmation waiting on the phone, as the plugin's change commands answer it.
export function confirmAnswer(nowMs, what, extra = {}) {
  return {
    confirm: {
      id: "cnf-7d2k9x1a",
      state: "waiting",
      code: "314159",
      expiresAt: nowMs + 120_000,
      left: 3,
      phones: 1,
      what,
      reach: { recent: 1, stale: [] },
      ...extra,
    },
  };
}

// The switches a change turns on, in the shape the confirmation carries them.
export const settingsWhat = (on, extra = {}) => ({ kind: "settings", on, ...extra });
export const admitWhat = (name) => ({ kind: "admit", phone: { name } });

// A phone that has not connected for weeks may miss the request.
export const staleReach = (nowMs) => ({
  recent: 0,
  stale: [{ id: "V29ya1Bob25lX19fX19fMg", name: "Work Pixel", lastSeen: nowMs - 21 * DAY_MS, addedAt: nowMs - 120 * DAY_MS }],
});

export const VOICE_STATUS = Object.freeze({
  model: "ok",
  on: false,
  engine: "whisper.cpp",
  engineSource: "tovik",
  engineVersion: "1.7.4",
  supported: true,
  modelName: "ggml-base.bin",
  modelBytes: 147_951_465,
  ready: true,
  installing: false,
  legacy: false,
});

// The voice status for a state word: ready, none (nothing installed), installing, unsupported.
export function voiceAnswer(word) {
  switch (word) {
    case "none":
      return { ...VOICE_STATUS, engine: null, engineSource: null, engineVersion: null, model: "missing", ready: false };
    case "installing":
      return { ...VOICE_STATUS, engine: null, engineSource: null, engineVersion: null, model: "missing", ready: false, installing: true };
    case "unsupported":
      return { ...VOICE_STATUS, engine: null, engineSource: null, engineVersion: null, model: "missing", ready: false, supported: false };
    case "on":
      return { ...VOICE_STATUS, on: true };
    default:
      return { ...VOICE_STATUS };
  }
}

export const PERMISSIONS = Object.freeze({
  v: 1,
  panic: false,
  groups: [
    {
      id: "computer",
      items: [
        { id: "account", kind: "account", state: "allowed", subject: "ana@example.com" },
        { id: "phone", kind: "phone", state: "allowed" },
        { id: "approvals", kind: "approvals", state: "allowed", widening: true },
        { id: "replies", kind: "replies", state: "allowed", widening: true },
        { id: "repliesPermissive", kind: "repliesPermissive", state: "denied", widening: true },
        { id: "viewFiles", kind: "viewFiles", state: "denied", widening: true },
        { id: "tasks", kind: "tasks", state: "allowed", widening: true },
        { id: "taskFolders", kind: "taskFolders", state: "info", detail: { folders: ["/Users/ana/code"] } },
        { id: "device:Qm9va3NoZWxmUGhvbmUwMQ", kind: "phoneDevice", state: "allowed", subject: "Ana's iPhone", detail: { passkey: true } },
        { id: "device:V29ya1Bob25lX19fX19fMg", kind: "phoneDevice", state: "allowed", subject: "Work Pixel", detail: { passkey: false } },
      ],
    },
    {
      id: "apps",
      items: [
        { id: "deploys-net", kind: "appNetwork", state: "allowed", app: "deploys", subject: "Deploys", detail: { hosts: ["api.github.com"] } },
        { id: "deploys-alerts", kind: "appAlerts", state: "allowed", app: "deploys", subject: "Deploys" },
        { id: "stocks-alerts", kind: "appAlerts", state: "allowed", app: "stocks", subject: "Stocks" },
      ],
    },
    {
      id: "tools",
      items: [
        { id: "tool:codex", kind: "tool", state: "allowed", tool: "codex", subject: "Codex" },
        { id: "tool:gemini", kind: "tool", state: "denied", tool: "gemini", subject: "Gemini CLI" },
        { id: "claudeLimits", kind: "claudeLimits", state: "allowed" },
        { id: "claudeAutoUpdate", kind: "claudeAutoUpdate", state: "allowed" },
      ],
    },
    {
      id: "system",
      items: [
        { id: "localNetwork", kind: "localNetwork", state: "system" },
        { id: "notifications", kind: "notifications", state: "system" },
        { id: "automation", kind: "automation", state: "system" },
        { id: "location", kind: "location", state: "system" },
      ],
    },
  ],
});

// The operating system's own answers for the system rows.
export const OS_PERMISSIONS = Object.freeze({
  platform: "mac",
  location: "allowed",
  automation: [
    { app: "terminal", state: "allowed" },
    { app: "iterm", state: "notRunning" },
  ],
});

// What the Linux build answers: its platform, and nothing it could ask the system.
export const OS_PERMISSIONS_LINUX = Object.freeze({
  platform: "linux",
  location: "unknown",
  automation: OS_PERMISSIONS.automation.map(({ app }) => ({ app, state: "unknown" })),
});

export const TERM_STATUS = Object.freeze({
  helper: { state: "installed", reason: null },
  shims: [
    { ai: "claude", label: "Claude Code", installed: true, on: true, state: "ready" },
    { ai: "codex", label: "Codex", installed: true, on: false, state: "ready" },
  ],
  ides: [{ id: "vscode", name: "Visual Studio Code", state: "ready" }],
});

export const PENDING_PHONE = Object.freeze({
  id: "TmV3UGhvbmVfX19fX19fXz",
  name: "iPad",
  model: "iPad Air",
  place: "Lisbon",
  passkey: true,
  code: "482913",
  held: false,
  left: 3,
});

export const SDK_TOKEN = `tovik_sdk_${"3f9a".repeat(16)}`;

// ---- The runtime update, the relay server, the background program ----

// What update_runtime answers: both parts fine, the Claude Code plugin refusing, or the
// runtime's download failing.
export const PLUGIN_UPDATE_REFUSED = "claude plugin update tovik@tovik: marketplace tovik not found (run claude plugin marketplace add first)";
export function runtimeUpdateAnswer(word = "ok") {
  const fine = { ok: true, key: null, details: null };
  if (word === "fail") return { runtime: { ok: false, key: "runtimeDownload", details: CURL_LOG.join("\n") }, version: null, claude: null };
  return { runtime: fine, version: PLUGIN_VERSION, claude: word === "claude" ? { ok: false, key: "pluginUpdate", details: PLUGIN_UPDATE_REFUSED } : fine };
}

export const SERVER_PENDING = Object.freeze({ state: "pending", origin: "https://relay.example.org", fingerprint: "SHA256:3f:9a:c4:11:08:7e" });

// What bridgeRefresh answers while a phone task runs, after a failed start, and when done.
export const BRIDGE_BUSY = Object.freeze({ status: "busy", reason: "task" });
export const BRIDGE_FAILED = Object.freeze({ status: "timeout" });

// ---- An app whose settings depend on each other ----

const LINES = ["1", "2", "3", "7", "12", "15", "18", "24", "25", "27", "28", "32", "41", "42", "44", "51"];
export const DYN_APP = Object.freeze({
  id: "transit",
  kind: "community",
  enabled: true,
  state: "running",
  name: "Transit",
  promise: { en: "The next trams at your stops", pt: "Os próximos bondes nas suas paradas" },
  category: "daily",
  version: "0.9.0",
  access: { network: ["api.carris.pt"], sessions: false, alerts: false },
  schema: [
    { key: "city", type: "text", label: { en: "City", pt: "Cidade" }, suggest: "city", required: true },
    { key: "line", type: "select", label: { en: "Line", pt: "Linha" }, options: LINES.map((value) => ({ value, label: `Tram ${value}` })) },
    {
      key: "direction",
      type: "select",
      label: { en: "Towards", pt: "Sentido" },
      options: ["Martim Moniz", "Prazeres", "Belém", "Cais do Sodré", "Graça"],
      dependsOn: "line",
      optionsBy: { 28: ["Martim Moniz", "Prazeres"], 15: ["Belém", "Cais do Sodré"], 12: ["Martim Moniz", "Graça"] },
    },
    {
      key: "stops",
      type: "select",
      label: { en: "Stops", pt: "Paradas" },
      max: 3,
      options: ["Estrela", "Camões", "Chiado", "Baixa", "Sé", "Graça", "Alfama", "Rossio", "Anjos", "Arroios", "Saldanha", "Areeiro", "Alvalade", "Roma"],
    },
  ],
  values: { city: "Lisbon", line: "28", direction: "Prazeres", stops: ["Estrela", "Chiado"] },
  keys: ["city", "line", "direction", "stops"],
});

// Places the city field suggests for a few typed letters.
export const PLACE_SUGGESTIONS = Object.freeze([
  { value: "Lisbon", label: "Lisbon, Portugal" },
  { value: "Lille", label: "Lille, France" },
  { value: "Lima", label: "Lima, Peru" },
  { value: "Limerick", label: "Limerick, Ireland" },
]);

// ---- Screens drawn in the page: a frame, a tile set and an animation ----

const rgb565 = (r, g, b) => ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
const toBase64 = (bytes) => {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
};

// Concentric bands in eight colours: every slot shows the same sky, shifted by its number.
export function demoFramePixels(slot) {
  const colours = [
    rgb565(20, 24, 48),
    rgb565(36, 44, 92),
    rgb565(60, 70, 140),
    rgb565(90, 110, 190),
    rgb565(240, 170, 80),
    rgb565(250, 210, 120),
    rgb565(110, 200, 160),
    rgb565(60, 150, 120),
  ];
  const pixels = new Uint16Array(SCREEN_PIXELS);
  const centre = SCREEN_SIDE / 2;
  for (let y = 0; y < SCREEN_SIDE; y++) {
    for (let x = 0; x < SCREEN_SIDE; x++) {
      const ring = Math.floor(Math.max(Math.abs(x - centre), Math.abs(y - centre)) / 16);
      pixels[y * SCREEN_SIDE + x] = colours[(ring + slot) % colours.length];
    }
  }
  return pixels;
}

export const demoFrame = (slot) => toBase64(encodeFrame(demoFramePixels(slot)));

export function demoTileSet() {
  const palette = [BACKGROUND, rgb565(40, 90, 160), rgb565(90, 170, 230), rgb565(250, 200, 60)];
  const subs = new Uint8Array(16).map((_, i) => (i < palette.length ? i : 0));
  // Tile 0: water; tile 1: a lighter wave row; tile 2: a fish (colour 3 on 0, which sprites leave clear).
  const tiles = new Uint8Array(32 * 3);
  for (let i = 0; i < 32; i++) tiles[i] = 0x11;
  for (let i = 0; i < 32; i++) tiles[32 + i] = i < 8 ? 0x22 : 0x11;
  const fish = ["00000000", "00330000", "03333030", "33333330", "03333030", "00330000", "00000000", "00000000"];
  fish.forEach((row, y) => {
    for (let x = 0; x < 8; x += 2) tiles[64 + y * 4 + x / 2] = (Number(row[x]) << 4) | Number(row[x + 1]);
  });
  return { palette, subs, tiles };
}

export function demoAnim() {
  const map = new Uint8Array(30 * 30 * 2);
  for (let cell = 0; cell < 900; cell++) map[cell * 2] = Math.floor(cell / 30) % 6 === 0 ? 1 : 0;
  const steps = Array.from({ length: 8 }, (_, i) => ({
    map: 0,
    duration: 120,
    sprites: [
      { x: 40 + i * 12, y: 90 + (i % 2) * 4, shown: true, flipX: false, flipY: false },
      { x: 180 - i * 10, y: 150, shown: true, flipX: true, flipY: false },
    ],
  }));
  return { loop: true, maps: [map], sprites: [{ tile: 2, size: 8, sub: 0 }, { tile: 2, size: 8, sub: 0 }], steps };
}

export const demoTiles = () => toBase64(encodeTiles(demoTileSet()));
export const demoAnimBlob = () => toBase64(encodeAnim(demoAnim()));

// ---- The catalogue's pictures ----

const MEDIA = /^\/apps\/([a-z0-9][a-z0-9-]{0,47})\/media\/(shot-[0-9]{1,2}|icon)\.png(?:\?r=[A-Za-z0-9_]{1,64})?$/;

// A PNG of RGB pixels; its image data sits in stored deflate blocks, so no compressor is needed.
export function pngBytes(width, height, pixel) {
  const stride = 1 + width * 3;
  const raw = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) raw.set(pixel(x, y), y * stride + 1 + x * 3);
  }
  const blocks = Math.max(1, Math.ceil(raw.length / 0xffff));
  const zlib = new Uint8Array(2 + raw.length + 5 * blocks + 4);
  zlib.set([0x78, 0x01]);
  let at = 2;
  for (let i = 0; i < blocks; i++) {
    const part = raw.subarray(i * 0xffff, (i + 1) * 0xffff);
    zlib.set([i === blocks - 1 ? 1 : 0, part.length & 0xff, part.length >> 8, ~part.length & 0xff, (~part.length >> 8) & 0xff], at);
    zlib.set(part, at + 5);
    at += 5 + part.length;
  }
  let a = 1;
  let b = 0;
  for (const byte of raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  new DataView(zlib.buffer).setUint32(at, ((b << 16) | a) >>> 0);
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 2, 0, 0, 0], 8);
  const chunks = [chunk("IHDR", header), chunk("IDAT", zlib), chunk("IEND", new Uint8Array(0))];
  const out = new Uint8Array(8 + chunks.reduce((sum, c) => sum + c.length, 0));
  out.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let put = 8;
  for (const c of chunks) {
    out.set(c, put);
    put += c.length;
  }
  return out;
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

const APP_COLOURS = { deploys: [46, 160, 67], pomodoro: [229, 83, 75], "crypto-ticker": [240, 170, 40], standup: [90, 110, 220], "focus-board": [200, 90, 200] };

// The icon: a rounded tile in the app's colour with a light disc.
function iconPixels([r, g, b]) {
  const size = 64;
  const light = [Math.min(255, r + 90), Math.min(255, g + 90), Math.min(255, b + 90)];
  return (x, y) => {
    const dx = Math.max(0, Math.abs(x - 31.5) - 19.5);
    const dy = Math.max(0, Math.abs(y - 31.5) - 19.5);
    if (dx * dx + dy * dy > 144) return [255, 255, 255];
    return (x - 31.5) ** 2 + (y - 31.5) ** 2 <= (size / 6) ** 2 ? light : [r, g, b];
  };
}

// The screenshot: the gadget's screen with a week of prices drawn as a line over a faint grid.
function shotPixels([r, g, b]) {
  const line = (x) => 150 - 40 * Math.sin(x / 30) - x / 4;
  return (x, y) => {
    if (Math.abs(y - line(x)) <= 2) return [r, g, b];
    if (y > line(x)) return [Math.round(r / 5), Math.round(g / 5), Math.round(b / 5)];
    return x % 40 === 0 || y % 40 === 0 ? [40, 40, 48] : [12, 12, 16];
  };
}

// The picture at a media path as apps_media answers it, or null for an app the catalogue lacks.
// A path that is no app picture at all is refused with the command's own text.
export function demoMedia(path) {
  const match = typeof path === "string" && path.length <= 160 ? MEDIA.exec(path) : null;
  if (!match) throw new Error("Not an app image.");
  const colour = APP_COLOURS[match[1]];
  if (!colour) return null;
  const bytes = match[2] === "icon" ? pngBytes(64, 64, iconPixels(colour)) : pngBytes(SCREEN_SIDE, SCREEN_SIDE, shotPixels(colour));
  return `data:image/png;base64,${toBase64(bytes)}`;
}
