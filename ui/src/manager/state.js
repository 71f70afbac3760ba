// The manager's one state object, as it starts.

function stored(key, fallback) {
  try {
    const value = globalThis.localStorage?.getItem(key);
    if (value === undefined) return fallback;
    return value === "1";
  } catch {
    return fallback;
  }
}

export function freshMore() {
  return {
    sdk: null,
    token: null,
    tokenCopied: false,
    screen: null,
    audit: null,
    reminders: null,
    remind: { kind: "in", minutes: "15", time: "", text: "" },
    countdown: { label: "", date: "", shown: null },
    minutes: { meeting: "", focus: "", timer: "" },
    owner: null,
    server: { st: null, url: "", step: null, digits: "", wrong: false },
    program: { command: "", cwd: null },
    preview: null,
    restart: { state: "idle" },
    lnOpened: false,
  };
}

// The webhooks editor's part; its section fills it in.
export const freshHooks = () => ({});

// showFps is off and limitsAsked on when storage cannot be read: neither asks anything of the user.
export function freshManagerState(overrides = {}) {
  return {
    section: "now",
    ready: "preparing",
    // Why the start failed ({key, reason}), while ready is "failed".
    notReady: null,
    status: null,
    gadgets: [],
    pick: null,
    renaming: null,
    renameText: "",
    confirm: null,
    tools: null,
    phone: { st: null, plus: null, list: null, link: null },
    ask: null,
    newPhones: [],
    pending: [],
    desk: [],
    claudeAuto: null,
    updates: null,
    updResult: null,
    fw: null,
    autostart: false,
    say: "",
    actions: [],
    toasts: [],
    loadErr: {},
    advancedOpen: false,
    linkCopied: false,
    cmdCopied: false,
    shell: null,
    app: null,
    uninstalled: false,
    appUpd: null,
    appInstall: null,
    appsForm: null,
    apps: { raw: null, filter: "all", open: null, drafts: {}, logs: {} },
    setupLater: [],
    link: null,
    more: freshMore(),
    showFps: stored("tovik.showFps", false),
    hooks: freshHooks(),
    perms: { model: null, os: null, failed: null },
    limitsAsked: stored("tovik.limitsAsked", true),
    away: { list: null, busy: null },
    ...overrides,
  };
}
