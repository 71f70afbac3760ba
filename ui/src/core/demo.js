// DemoBackend: the UiApi of the page in an ordinary browser, for design and review. It answers
// from the canned world of demo-data.js after short delays, keeps a little in-memory state so a
// change shows on the next read, and reaches nothing outside the page. The boot loads this file
// only when there is no bridge; the program's own page never does.
import {
  AGENTS,
  APP_UPDATE_BAD_SIGNATURE,
  BUSY_SECONDS,
  CATALOGUE,
  CURL_LOG,
  CURSOR_HOOKS_ERROR,
  DEMO_APPS,
  DEMO_GADGETS,
  DEMO_VERSION,
  DETECTED_TOOLS,
  RUNTIME_RUN,
  LOCK_CODE,
  LOCK_SECONDS,
  PAIR_CODE,
  PENDING_PHONE,
  OS_PERMISSIONS,
  PERMISSIONS,
  PHONE_STATUS,
  PLACE_SUGGESTIONS,
  PLUS_LIVE,
  SERVER_PENDING,
  PLUGIN_BEHIND,
  PLUGIN_VERSION,
  PLUS_STATUS,
  SDK_TOKEN,
  TERM_STATUS,
  VOICE_STATUS,
  APPS_TOP,
  appUpdateState,
  awaySessions,
  claudeInfo,
  claudeToolState,
  confirmAnswer,
  demoPhones,
  runtimeUpdateAnswer,
  settingsWhat,
  demoAnimBlob,
  demoFrame,
  demoStatus,
  demoTiles,
  gadgetEvent,
  limitsFields,
  setupListText,
  updateCheckJson,
  demoMedia,
  pluginRun,
} from "./demo-data.js";
import { CATEGORIES } from "../manager/apps-model.js";
import { SITE_HOST } from "../readers/site.js";

export { PRESETS, PRESET_LIVE, PRESET_STARTS } from "./presets/index.js";

const QUICK_MS = 250;
const PLUGIN_MS = 250;
const SLOW_MS = 500;

// The scenario words with their defaults; an absent parameter takes the default.
export function readScenario(params) {
  const get = (name, fallback = null) => params.get(name) ?? fallback;
  return {
    claude: get("claude", "found"),
    install: get("install", "ok"),
    prepare: get("prepare", "ok"),
    gadgets: get("gadgets", "all"),
    autoupdate: get("autoupdate", "ok"),
    coderequest: get("coderequest", "shown"),
    localnet: get("localnet"),
    fromdisk: get("fromdisk") === "1",
    appupdate: get("appupdate", "none"),
    runtime: get("runtime"),
    claudetool: get("claudetool"),
    limits: get("limits"),
    setup: get("setup") === "done",
  };
}

const ok = (json = null, message = "") => ({ ok: true, message, json });
const failed = (message, json = null) => ({ ok: false, message, json });

export class DemoBackend {
  constructor(params = new URLSearchParams(), { now = () => Date.now() } = {}) {
    const scenario = readScenario(params);
    const gadgets =
      scenario.gadgets === "0" ? [] : scenario.gadgets === "paired" ? DEMO_GADGETS.filter((gadget) => gadget.paired) : [...DEMO_GADGETS];
    // What the demo changed since it started: the next read shows it.
    const world = {
      setupDone: scenario.setup,
      lockedUntil: 0,
      claudeTool: scenario.claudetool ?? "on",
      connected: { codex: true, gemini: false, cursor: false },
      claudeAuto: true,
      limits: scenario.limits,
      apps: DEMO_APPS.map((app) => ({ ...app })),
      top: { ...APPS_TOP },
      phones: demoPhones(now()),
      typing: null,
      pending: [{ ...PENDING_PHONE }],
      plus: structuredClone(PLUS_STATUS),
      phoneOn: true,
      voice: { ...VOICE_STATUS },
      panic: null,
      appAutoUpdate: true,
      runtimeBehind: scenario.runtime === "behind",
      away: null,
      sdkOn: true,
    };
    const calls = [];
    Object.defineProperty(this, "calls", { value: calls, enumerable: false });
    // Answers still on their way, so a review or a test can tell when the page has settled.
    let inFlight = 0;
    Object.defineProperty(this, "pending", { get: () => inFlight, enumerable: false });
    Object.defineProperty(this, "scenario", { value: scenario, enumerable: false });

    const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const later = (value, ms = SLOW_MS) => wait(ms).then(() => value);
    const refuse = (message, ms = SLOW_MS) => wait(ms).then(() => Promise.reject(new Error(message)));
    const nothing = async () => () => {};
    // Every call is recorded before it is answered, for the tests that read the record.
    const method = (name, body) => (...args) => {
      calls.push({ method: name, args });
      const answer = body(...args);
      if (typeof answer?.finally !== "function") return answer;
      inFlight += 1;
      return answer.finally(() => {
        inFlight -= 1;
      });
    };

    // The reports of the real installs, then the answer. A failure is the download's, with
    // curl's words, after the runtime's first step.
    const installRun = async (onProgress, okValue, runtime) => {
      const send = (payload) => onProgress?.(payload);
      if (scenario.install === "fail") {
        if (runtime) send(RUNTIME_RUN[0]);
        await wait(300);
        return { ok: false, key: runtime ? "runtimeDownload" : "pluginInstall", details: CURL_LOG.join("\n") };
      }
      for (const report of runtime ? RUNTIME_RUN : pluginRun(okValue)) {
        send(report);
        await wait(report.kind === "log" ? 150 : 300);
      }
      return { ok: true, updated: okValue };
    };

    const pluginAnswers = {
      status: () => ok(statusNow()),
      find: () => ok(null, "Blinking."),
      forget: () => ok(null, "Forgot the Tovik."),
      mode: () => ok(null, "Sent."),
      panic: () => {
        world.panic = { by: "here", at: Math.floor(now() / 1000) };
        return ok(null, "Stopped.");
      },
      panicClear: () => {
        world.panic = null;
        return ok(null, "Resumed.");
      },
      say: (cmd) => ok(null, cmd.text === null ? "Cleared." : `Showing "${cmd.text}".`),
      timer: () => ok(null, "Timer set."),
      focus: () => ok(null, "Focus on."),
      meeting: () => ok(null, "Meeting on."),
      demo: () => ok(null, "Demo running."),
      countdown: () => ok(null, "Countdown set."),
      remind: (cmd) => ok(null, cmd.kind === "list" ? "1  Stand up\n2  Water the plants" : "Reminder set."),
      bridgeRefresh: () => ok({ status: "restarted" }),
      appsList: () => ok({ ...world.top, apps: world.apps.map((app) => ({ ...app })) }),
      appsStart: () => ok(null, "Apps started."),
      appsEnable: (cmd) => changeApp(cmd.id, { enabled: true, state: "running" }),
      appsDisable: (cmd) => changeApp(cmd.id, { enabled: false, state: null }),
      appsRemove: (cmd) => {
        world.apps = world.apps.filter((app) => app.id !== cmd.id);
        return ok(null, "Removed.");
      },
      appsInstall: (cmd) => {
        const entry = CATALOGUE.find((item) => item.id === cmd.id);
        if (!entry) return failed("Unknown app.");
        if (!world.apps.some((app) => app.id === entry.id)) {
          world.apps.push({ id: entry.id, kind: "community", name: entry.name, category: entry.category, version: entry.version, enabled: false, access: entry.access });
        }
        return ok(null, `Installed ${entry.name} ${entry.version}.`);
      },
      appsScreen: (cmd) => changeApp(cmd.id, { screen: cmd.on }),
      appsPeek: () => ok(null, "Showing it now."),
      appsLogs: () => ok(null, "12:01 started\n12:01 fetched 3 deploys\n12:06 fetched 3 deploys"),
      appsConfig: (cmd) => {
        const app = world.apps.find((item) => item.id === cmd.id);
        if (app) app.values = { ...(app.values ?? {}), ...Object.fromEntries((cmd.values ?? []).map((entry) => [entry.key, entry.value])) };
        return ok(null, "Saved.");
      },
      appsConnect: () => ok(null, "Signed in."),
      appsDisconnect: () => ok(null, "Signed out."),
      appsAlerts: (cmd) => changeApp(cmd.id, cmd.later ? { alertsState: "asked" } : { alerts: cmd.on }),
      appsSessions: (cmd) => changeApp(cmd.id, cmd.later ? { sessionsState: "asked" } : { sessions: cmd.on }),
      appsPlans: (cmd) => changeApp(cmd.id, cmd.later ? { plansState: "asked" } : { plans: cmd.on }),
      appsSystem: (cmd) => changeApp(cmd.id, cmd.later ? { [`${cmd.group}State`]: "asked" } : { [cmd.group]: cmd.on }),
      appsAlertType: () => ok(null, "Saved."),
      appsAlertTest: () => ok(null, "Test alert sent."),
      appsAlertHistory: () =>
        ok({
          history: [
            { at: Math.floor(now() / 1000) - 600, type: "failed", title: "Deploy of api failed", outcome: "delivered", count: 1 },
            { at: Math.floor(now() / 1000) - 7_200, type: "failed", title: "Deploy of web failed", outcome: "dropped", why: "quiet", count: 2 },
          ],
        }),
      appsPin: (cmd) => {
        world.top.pin = { id: cmd.id, when: cmd.when, afterMin: cmd.afterMin ?? 15, from: cmd.from ?? 9, to: cmd.to ?? 18 };
        return ok(null, "Pinned.");
      },
      appsUnpin: () => {
        world.top.pin = null;
        return ok(null, "Unpinned.");
      },
      appsWhen: (cmd) => {
        world.top.when = cmd.when;
        world.top.idleAfterS = cmd.idleAfter;
        return ok(null, "Saved.");
      },
      appsDwell: () => ok(null, "Saved."),
      appsOrder: () => ok(null, "Moved."),
      appsSessionsBetween: (cmd) => {
        world.top.sessionsBetween = cmd.on;
        return ok(null, "Saved.");
      },
      appsQuiet: (cmd) => {
        world.top.quiet = { on: cmd.on, from: cmd.from, to: cmd.to };
        return ok(null, "Saved.");
      },
      appsAdd: (cmd) => ok(null, `Added ${cmd.command}.`),
      limitsTop: (cmd) => {
        world.top.limitsTop = cmd.on;
        return ok(null, "Saved.");
      },
      screenStatus: () => ok(null, "Screen: app deploys, 15 fps, 2 frames in use."),
      screenClear: () => ok(null, "Cleared."),
      sdk: (cmd) => {
        if (cmd.action === "off") world.sdkOn = false;
        if (cmd.action === "start") world.sdkOn = true;
        if (cmd.action === "token" || cmd.action === "rotate") return ok(null, `New token\n${SDK_TOKEN}`);
        return ok({ on: world.sdkOn, bridge: "running", sessions: [{ name: "build-bot" }] });
      },
      setupList: () => ok(null, setupListText(world.connected)),
      setup: (cmd) => {
        world.connected[cmd.id] = cmd.remove !== true;
        return ok(null, "Done.");
      },
      autoUpdate: (cmd) => {
        if (cmd.action === "on") world.claudeAuto = true;
        if (cmd.action === "off") world.claudeAuto = false;
        return ok(null, cmd.action === "status" ? (world.claudeAuto ? "on" : "off") : "Done.");
      },
      statusline: (cmd) => {
        world.limits = cmd.link ? "on" : "off";
        return ok(null, cmd.link ? "Linked." : "Unlinked.");
      },
      appStatus: () => ok({ autoUpdate: world.appAutoUpdate, version: world.runtimeBehind ? PLUGIN_BEHIND : PLUGIN_VERSION }),
      appAutoUpdate: (cmd) => {
        world.appAutoUpdate = cmd.on;
        return ok(null, "Saved.");
      },
      updateCheck: () => ok(updateCheckJson({ behind: world.runtimeBehind })),
      updateRollback: () => ok(null, "Rolled back."),
      updateOpen: () => ok({ codeRequired: true }),
      updateSend: () => ok(null, "Firmware sent; the Tovik restarts."),
      sessionsAway: () => ok({ sessions: world.away ?? (world.away = awaySessions(now())) }),
      sessionsAwayOpen: () => ok({ opened: true, app: "Terminal" }),
      sessionsAwayDismiss: (cmd) => {
        world.away = (world.away ?? awaySessions(now())).filter((entry) => cmd.id !== undefined && entry.id !== cmd.id);
        return ok({ dismissed: true });
      },
      termHelperInstall: () => ok({ installed: true }),
      termStatus: () => ok(TERM_STATUS),
      termUse: () => ok({ shims: TERM_STATUS.shims }),
      phone: (cmd) => {
        world.phoneOn = cmd.action === "on";
        return ok(null, world.phoneOn ? "Phone on." : "Phone off.");
      },
      phoneStatus: () => ok({ ...PHONE_STATUS, on: world.phoneOn }),
      phoneList: () => ok(world.phones),
      phonePending: () => ok(world.pending.map((phone) => ({ ...phone, joinedAt: now() - 60_000, seenAt: now() - 5_000, expiresAt: now() + 540_000 }))),
      phoneRevoke: (cmd) => {
        world.phones = world.phones.filter((phone) => phone.id !== cmd.id);
        return ok(null, cmd.account ? "Revoked.\nSigned out of the account on that phone." : "Revoked.");
      },
      phoneDeny: (cmd) => {
        world.pending = world.pending.filter((phone) => phone.id !== cmd.id);
        return ok({ denied: true });
      },
      accountLink: () => ok({ state: "linked" }),
      accountConfirm: () => ok({ state: "linked" }),
      accountUnlink: () => ok({ state: "unlinked" }),
      plusStatus: () => ok({ ...world.plus, settings: { ...world.plus.settings } }),
      plusSwitch: (cmd) => {
        world.plus.settings[cmd.what] = cmd.on;
        return ok({ confirm: confirmWaiting([cmd.what]) });
      },
      plusSet: (cmd) => {
        for (const entry of cmd.switches ?? []) world.plus.settings[entry.key] = entry.on;
        return ok({ confirm: confirmWaiting(["replies"]) });
      },
      plusTimeout: (cmd) => {
        world.plus.settings.approvalTimeoutS = cmd.seconds;
        return ok({ confirm: confirmWaiting(["approvals"]) });
      },
      plusSecurity: (cmd) => {
        world.plus.settings.security = cmd.level;
        return ok({ confirm: confirmWaiting(["approvals"]) });
      },
      plusSessionsWhere: (cmd) => {
        world.plus.settings.sessionsWhere = cmd.value;
        return ok({ confirm: confirmWaiting(["tasks"]) });
      },
      plusRearm: () => ok({ confirm: confirmWaiting(["approvals", "replies"]) }),
      plusConfirmStatus: () => ok({ confirm: confirmWaiting(["approvals"]) }),
      plusConfirmCancel: () => ok({ confirm: { ...confirmWaiting(["approvals"]), state: "cancelled", code: null } }),
      plusConfirmLock: () => ok({ confirm: { ...confirmWaiting(["approvals"]), state: "applied", code: null } }),
      plusAudit: (cmd) => ok(null, cmd.verify ? "Audit chain verified: 214 entries." : "12:01 approval allowed (claude)\n12:04 reply sent (codex)"),
      remoteOff: () => ok(null, "Remote control off."),
      tasks: () => ok({ tasks: true }),
      tasksMax: (cmd) => {
        world.plus.settings.taskMaxMin = cmd.minutes;
        return ok({ taskMaxMin: cmd.minutes });
      },
      tasksOpen: () => ok({ state: "opened", terminal: "Terminal" }),
      taskFolder: () => ok({ taskFolders: world.plus.settings.taskFolders }),
      voice: (cmd) => {
        if (cmd.action === "on") world.voice.on = true;
        if (cmd.action === "off") world.voice.on = false;
        return ok({ ...world.voice });
      },
      serverStatus: () => ok({ server: "default" }),
      serverSet: (cmd) => ok({ ...SERVER_PENDING, origin: cmd.url }),
      serverConfirm: () => ok({ state: "done" }),
      serverReset: () => ok({ state: "done" }),
      permissions: () => ok(PERMISSIONS),
    };

    function statusNow() {
      const status = demoStatus(now(), world.limits ? { limits: world.limits } : {});
      if (world.limits === null || world.limits === undefined) Object.assign(status, limitsFields("on"));
      if (world.panic) status.panic = world.panic;
      return status;
    }

    function changeApp(id, patch) {
      const app = world.apps.find((item) => item.id === id);
      if (!app) return failed("Unknown app.");
      Object.assign(app, patch);
      return ok(null, "Done.");
    }

    const confirmWaiting = (on) => confirmAnswer(now(), settingsWhat(on)).confirm;

    // One page of the store as apps_catalogue answers it, with the command's own refusals; the
    // demo's store fits on the first page.
    function catalogueAnswer(q, category, page) {
      const text = String(q ?? "").trim();
      if (text !== "" && (text.startsWith("-") || [...text].length > 60 || /[\u0000-\u001f\u007f-\u009f]/.test(text))) {
        return refuse("Search with up to 60 characters.");
      }
      if (category !== null && category !== undefined && !CATEGORIES.includes(category)) return refuse("Unknown category.");
      const pageNo = page ?? 1;
      if (!Number.isInteger(pageNo) || pageNo < 1 || pageNo > 50) return refuse("Unknown page.");
      const words = (item) => [item.id, item.name, ...Object.values(item.names ?? {}), ...Object.values(item.description)].join(" ").toLowerCase();
      const items = CATALOGUE.filter((item) => (!category || item.category === category) && (text === "" || words(item).includes(text.toLowerCase())));
      const shown = pageNo === 1 ? items : [];
      return later({ items: shown.map((item) => ({ ...structuredClone(item), installed: world.apps.some((app) => app.id === item.id) })), more: false, page: pageNo });
    }

    const gadgetAt = (addr) => gadgets.find((gadget) => gadget.addr === addr) ?? null;

    const api = {
      checkClaude: () => later(claudeInfo(scenario.claude), 400),
      detectTools: () => later(DETECTED_TOOLS.map((row) => ({ ...row })), 400),
      installPlugin: (onProgress) => installRun(onProgress, scenario.install === "updated", false),
      installRuntime: (onProgress) => installRun(onProgress, scenario.install === "updated", true),
      claudeTool: () => later(claudeToolState(world.claudeTool), QUICK_MS),
      setClaudeTool: (on) => {
        if (on && world.claudeTool === "fail") return later(failed("Claude Code could not install the plugin: marketplace unreachable."));
        world.claudeTool = on ? "on" : "off";
        return later(ok(null, on ? "Installed." : "Removed."));
      },
      uninstall: (purge) => {
        world.setupDone = false;
        return later(ok(null, purge ? "Removed Tovik and its data." : "Removed Tovik."));
      },
      preparePairing: () => {
        if (scenario.prepare === "noNode") return later({ key: "noNode", reason: "download failed" });
        if (scenario.prepare === "noShNoNode" || scenario.prepare === "noPlugin") return later({ key: scenario.prepare });
        return later(null);
      },
      autoUpdate: () => later(scenario.autoupdate === "fail" ? failed("The marketplace address is not https.") : ok(null, "Automatic updates on.")),
      detectAgents: () => later(AGENTS.map((agent) => ({ ...agent })), 400),
      setupAgent: (id) =>
        later(id === "cursor" ? failed(CURSOR_HOOKS_ERROR) : ok(null, `${AGENTS.find((agent) => agent.id === id)?.label ?? id} is set up.`)),
      watch: async (onEvent) => {
        const timers = [];
        const at = (ms, payload) => timers.push(setTimeout(() => onEvent?.(payload), ms));
        gadgets.forEach((gadget, index) => {
          if (gadget.paired) at(100 + 50 * index, gadgetEvent(gadget, "found", null));
          const kind = !gadget.paired ? "found" : gadget.offline ? "lost" : "update";
          at(700 + 600 * index, gadgetEvent(gadget, kind, kind === "lost" ? false : true));
        });
        await wait(QUICK_MS);
        return () => {
          for (const timer of timers) clearTimeout(timer);
          timers.length = 0;
        };
      },
      requestCode: (addr) => {
        if (scenario.localnet === "blocked") {
          return later({ result: "unreachable", message: "connect EHOSTUNREACH 192.168.1.42:80 (local network refused)", localNetwork: true });
        }
        if (scenario.coderequest === "old" || !gadgetAt(addr)) return later({ result: "unsupported", localNetwork: false });
        if (scenario.coderequest === "busy") return later({ result: "rateLimited", seconds: BUSY_SECONDS, localNetwork: false });
        return later({ result: "shown", localNetwork: scenario.localnet === "bridge" });
      },
      openGadgetPage: () => later(ok(null, ""), QUICK_MS),
      pair: (addr, code) => {
        if (code === LOCK_CODE || world.lockedUntil > now()) {
          if (world.lockedUntil <= now()) world.lockedUntil = now() + LOCK_SECONDS * 1000;
          return later({ result: "locked", seconds: Math.ceil((world.lockedUntil - now()) / 1000), localNetwork: false });
        }
        if (code !== PAIR_CODE) return later({ result: "wrong", localNetwork: false });
        const gadget = gadgetAt(addr) ?? DEMO_GADGETS[0];
        return later({ result: "paired", name: gadget.name, id: gadget.id, picker: true, localNetwork: false });
      },
      tovikDisks: () => later(scenario.localnet ? [{ image: "/Users/ana/Downloads/Tovik Hub 1.21.2.dmg", mount: "/Volumes/Tovik Hub" }] : [], QUICK_MS),
      ejectDisk: () => later(ok(null, "Ejected.")),
      appPlace: () => later({ notInstalled: scenario.fromdisk }, QUICK_MS),
      rename: (id, name) => later(ok(null, `Renamed to ${name}.`)),
      owner: () => later(ok(null, "Saved.")),
      linkStatusline: () => later(ok(null, "Linked the status line.")),
      openSettings: () => later(ok(null, ""), QUICK_MS),
      openLink: () => later(undefined, 50),
      copy: () => Promise.resolve(),
      plugin: (cmd) => {
        const tag = cmd?.cmd;
        if (typeof tag !== "string" || !Object.hasOwn(pluginAnswers, tag)) return later(failed("Unknown command."), PLUGIN_MS);
        return later(pluginAnswers[tag](cmd), PLUGIN_MS);
      },
      openSettingsWindow: () => later(ok(null, ""), QUICK_MS),
      pickFolder: () => later(null, QUICK_MS),
      openChannelTerminal: () => later({ ok: true, terminal: "Terminal", reason: null, found: true, details: null }, QUICK_MS),
      plusLive: () => later(structuredClone(PLUS_LIVE), QUICK_MS),
      hooks: (method, path) => later(hooksAnswer(method, path), QUICK_MS),
      approval: (op) => later(op === "features" ? { status: 200, body: { features: ["choices", "questions", "plans"] } } : { status: 200, body: { items: [] } }, QUICK_MS),
      screenFrame: (slot) => later(demoFrame(slot), 200),
      screenTiles: () => later(demoTiles(), 200),
      screenAnim: () => later(demoAnimBlob(), 200),
      screenPreview: () => later(demoFrame(0), 200),
      appsSuggest: (id, key, q) =>
        later(PLACE_SUGGESTIONS.filter((place) => place.value.toLowerCase().startsWith(String(q ?? "").trim().toLowerCase())).map((place) => ({ ...place })), QUICK_MS),
      appsCatalogue: (q, category, page) => catalogueAnswer(q, category, page),
      appsMedia: (path) => {
        let url;
        try {
          url = demoMedia(path);
        } catch (error) {
          return refuse(error.message, QUICK_MS);
        }
        return url === null ? refuse(`${SITE_HOST} answered HTTP 404.`, QUICK_MS) : later(url, QUICK_MS);
      },
      appsPlace: () => later({ name: "Lisbon", region: "Lisbon", lat: 38.7223, lon: -9.1393, approx: false }, QUICK_MS),
      osLocation: () => later({ lat: 38.7223, lon: -9.1393, accuracy_m: 35 }, 400),
      osPermissions: () => later(structuredClone(OS_PERMISSIONS), QUICK_MS),
      deepLinkTake: () => later(null, QUICK_MS),
      onDeepLink: nothing,
      // Typing replies into a terminal: unanswered until the user says yes or no.
      appTyping: (on) => {
        if (typeof on === "boolean") world.typing = on;
        return later({ on: world.typing, supported: true }, QUICK_MS);
      },
      onReplyTyped: nothing,
      setupState: (done) => {
        if (typeof done === "boolean") world.setupDone = done;
        return later(world.setupDone, 200);
      },
      autostart: (on) => later(on ?? false, QUICK_MS),
      shell: () => later({ hasTray: true, os: "mac", version: DEMO_VERSION }, 200),
      onStatus: nothing,
      cancelJob: () => later(true, 200),
      onJobProgress: nothing,
      resize: () => Promise.resolve(),
      quit: () => later(null, QUICK_MS),
      appUpdate: () => later(appUpdateState(scenario.appupdate, now()), QUICK_MS),
      checkAppUpdate: () => later(appUpdateState(scenario.appupdate, now())),
      onAppUpdate: nothing,
      installAppUpdate: async (onProgress) => {
        const total = 48_000_000;
        for (const part of [0.25, 0.5, 0.75, 1]) {
          await wait(200);
          onProgress?.(Math.round(total * part), total);
        }
        if (scenario.appupdate === "fail") return refuse(APP_UPDATE_BAD_SIGNATURE, 100);
        return undefined;
      },
      updateRuntime: () => {
        world.runtimeBehind = false;
        return later(runtimeUpdateAnswer("ok"));
      },
      updateClaudePlugin: () => later({ ok: true, key: null, details: null }),
      close: () => Promise.resolve(),
    };

    for (const [name, body] of Object.entries(api)) this[name] = method(name, body);
  }
}

function hooksAnswer(method, path) {
  if (method === "GET" && path === "/plus/hooks") {
    return {
      status: 200,
      body: {
        available: true,
        reason: null,
        presets: [{ id: "generic", label: "Generic", sample: { body: { title: "Build finished", level: "info" }, headers: {} } }],
        hooks: [],
      },
    };
  }
  return { status: 200, body: {} };
}

// The page's demo backend is left on the window, so a review or a test can read its record.
export function createDemoBackend(params, options) {
  const backend = new DemoBackend(params, options);
  if (globalThis.window) globalThis.window.__TOVIK_DEMO__ = backend;
  return backend;
}
