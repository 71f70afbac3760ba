// The now section: what the coding sessions are doing, the gadget's live screen, the usage
// limits, today's totals, the sessions that ended while the user was away and the panic switch;
// and the two banners every section shows (a panic in force, macOS blocking the local network).
import { makeElement } from "../core/dom.js";
import { errorText, plainButton } from "../core/widgets.js";
import { cleanOutput } from "../i18n/failures.js";
import { bridgeRefreshResult, markLimitsAsked } from "../readers/other.js";
import { durationText } from "../readers/time.js";
import { statuslineState, toolName, usageRows } from "../readers/tools.js";
import { readScreenStatus } from "../screen/live.js";
import { installForm } from "./catalogue.js";
import { actionButton, dangerDialog } from "./controls.js";
import {
  isFrozen,
  loadStatus,
  managerContext,
  managerHook,
  mapi,
  mgr,
  mset,
  mt,
  openLink,
  registerRefresh,
  registerSection,
  runAction,
  showToast,
} from "./core.js";
import {
  ST_WORDS,
  appChipName,
  awayOpenToast,
  awayTimeText,
  budgetRows,
  fpsText,
  limitBar,
  localNetTexts,
  needsHelper,
  panicActive,
  panicEnded,
  panicLead,
  readAwayList,
  restartToast,
  statusBudget,
  unseenAway,
} from "./now-model.js";
import { LIMITS } from "./queue.js";
import { linkLimits, usageLimitsSwitch } from "./tools.js";
import { registerFrameSlot, sectionPage } from "./view.js";

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const failedAnswer = (error) => ({ ok: false, message: errorText(error), json: null });
const plugin = (cmd, job = null) =>
  Promise.resolve()
    .then(() => mapi().plugin(cmd, job))
    .catch(failedAnswer);

const claudeConnected = (m) => Array.isArray(m.tools) && m.tools.some((row) => row.id === "claude" && row.connected);

// ---- Sessions away ----

let awayGeneration = 0;
let awayFetch = null;

export function fetchAway() {
  if (isFrozen()) return Promise.resolve();
  const generation = ++awayGeneration;
  const fetch = plugin({ cmd: "sessionsAway" }).then((answer) => {
    if (generation === awayGeneration) mset({ away: { ...mgr().away, list: readAwayList(answer) } });
  });
  const done = fetch.finally(() => {
    if (awayFetch === done) awayFetch = null;
  });
  awayFetch = done;
  return done;
}

// Entering reads the list even when the quiet refresh stood aside for a running action (as it
// does at start); a read already under way serves both.
const enterNow = () => awayFetch ?? fetchAway();

const setAwayBusy = (busy) => mset({ away: { ...mgr().away, busy } });

// Opens an entry again in a terminal; the terminal helper is installed first when missing.
export async function openAway(id) {
  if (isFrozen() || mgr().away.busy) return;
  setAwayBusy({ id, phase: "opening" });
  let answer = await plugin({ cmd: "sessionsAwayOpen", id });
  if (needsHelper(answer)) {
    setAwayBusy({ id, phase: "preparing" });
    await plugin({ cmd: "termHelperInstall" });
    setAwayBusy({ id, phase: "opening" });
    answer = await plugin({ cmd: "sessionsAwayOpen", id });
  }
  const toast = awayOpenToast(answer);
  const details = toast.ok ? "" : cleanOutput(answer?.message);
  showToast({ key: "away-open", ok: toast.ok, text: mt(toast.key, toast.vars), details: details || undefined });
  setAwayBusy(null);
  await fetchAway();
}

function dismissAway(id) {
  const all = id === undefined;
  return runAction(
    all ? "away-dismiss-all" : `away-dismiss-${id}`,
    (job) => plugin(all ? { cmd: "sessionsAwayDismiss" } : { cmd: "sessionsAwayDismiss", id }, job),
    () => fetchAway(),
    { key: all ? "ctx_awayDismissAll" : "ctx_awayDismiss" },
    null,
    { okText: null },
  );
}

function awayOpenText(entry, busy, t) {
  if (busy?.id === entry.id) return t(busy.phase === "preparing" ? "m_awayPreparing" : "m_awayOpening");
  return t(entry.canResume ? "m_awayOpen" : "m_awayOpenFolder");
}

function awayItem(entry, m, t) {
  const busy = m.away.busy;
  const time = awayTimeText(entry, Date.now(), managerContext().lang());
  const meta = [
    entry.folder ? makeElement("code", { class: "away-folder mono", title: entry.path || undefined }, entry.folder) : null,
    makeElement("span", {}, t(time.key, time.vars)),
    makeElement("span", {}, t(`m_awayWhy_${entry.why}`)),
  ].filter(Boolean);
  const openingThis = busy?.id === entry.id;
  return makeElement(
    "li",
    { class: `away-item away-${entry.state}`, "data-key": `away-${entry.id}` },
    makeElement(
      "div",
      { class: "away-name" },
      makeElement("span", { class: "away-dot", role: "img", "aria-label": t("m_awayNew") }),
      makeElement("strong", {}, entry.label || toolName(entry.agent) || entry.agent),
    ),
    makeElement("p", { class: "away-meta" }, meta.flatMap((part, i) => (i === 0 ? [part] : [" · ", part]))),
    entry.summary ? makeElement("p", { class: "away-summary" }, entry.summary) : null,
    makeElement(
      "div",
      { class: "detail-actions" },
      makeElement(
        "button",
        {
          type: "button",
          class: "btn btn-secondary btn-small",
          "data-action": `away-open-${entry.id}`,
          disabled: busy !== null,
          "aria-busy": openingThis ? "true" : undefined,
          onclick: () => openAway(entry.id),
        },
        openingThis ? makeElement("span", { class: "spinner", "aria-hidden": "true" }) : null,
        awayOpenText(entry, busy, t),
      ),
      actionButton(`away-dismiss-${entry.id}`, t("m_awayDismiss"), () => dismissAway(entry.id), "quiet", { class: "btn btn-quiet btn-small" }),
    ),
    entry.canResume ? null : makeElement("p", { class: "help" }, t("m_awayOpenFolderHint")),
  );
}

function awayCard(m, t) {
  const unseen = unseenAway(m.away.list);
  if (unseen.length === 0) return null;
  return makeElement(
    "section",
    { class: "card away-card", id: "away-card", "data-key": "away-card" },
    makeElement(
      "div",
      { class: "away-head" },
      makeElement("h2", {}, t("m_awayTitle")),
      actionButton("away-dismiss-all", t("m_awayDismissAll"), () => dismissAway(), "quiet", { class: "btn btn-quiet btn-small" }),
    ),
    makeElement("ul", { class: "away-list" }, unseen.map((entry) => awayItem(entry, m, t))),
  );
}

// ---- The live figure ----

function chip(text, title, extra = "") {
  return makeElement("span", { class: `chip${extra}`, title }, text);
}

function budgetBlock(budget, t) {
  return makeElement(
    "div",
    { class: "budget", "data-key": "live-budget" },
    budgetRows(budget, t, managerContext().lang()).map((row) =>
      makeElement(
        "div",
        { class: `budget-row ${row.band}`, "data-key": `budget-${row.name}`, title: t(`m_budgetBand_${row.band}`) },
        makeElement("span", { class: "budget-name" }, t(row.key)),
        makeElement(
          "div",
          {
            class: "budget-bar",
            role: "meter",
            "aria-label": t(row.key),
            "aria-valuemin": "0",
            "aria-valuemax": "100",
            "aria-valuenow": String(row.valueNow),
          },
          makeElement("span", { class: "budget-fill", style: `width: ${row.width}%` }),
        ),
        makeElement("span", { class: "budget-value mono" }, row.value),
      ),
    ),
    makeElement("p", { class: "budget-label help" }, t("m_budgetLabel", { fw: budget.fw ?? "—" })),
  );
}

// The figure around the live screen's canvas: the view the context gives for this status draws
// into the canvas; this only frames it and says what it shows.
export function liveFigure(m, t) {
  const view = managerContext().screenView?.(m.status) ?? null;
  if (!view) return null;
  const screen = readScreenStatus(m.status);
  const app = view.appNow?.() ?? null;
  const anim = view.animNow?.() ?? null;
  const budget = app ? statusBudget(m.status) : null;
  const name = screen?.name ? screen.name : null;
  const figure = makeElement(
    "figure",
    { class: "live", "data-key": "live-screen" },
    makeElement(
      "div",
      { class: "live-bezel" },
      makeElement("canvas", { id: "tovik-screen", class: "live-screen", width: "240", height: "240", role: "img", "aria-label": t("m_liveAlt") }),
      m.showFps ? makeElement("span", { class: "live-fps", title: t("m_fpsTitle") }, fpsText(view.stats?.(), managerContext().lang())) : null,
    ),
    makeElement(
      "figcaption",
      { class: "live-caption" },
      makeElement("span", { class: "live-name" }, name ? t("m_liveOf", { name }) : t("m_liveFactory")),
      app ? chip(t("m_appScreen", { tool: appChipName(app) }), t("m_appScreenHelp"), " chip-run") : null,
      anim?.where === "gadget" ? chip(t("m_animOnTovik"), t("m_animOnTovikHelp"), " chip-live") : null,
    ),
  );
  return makeElement("div", { class: "live-row", "data-key": "live-row" }, figure, budget ? budgetBlock(budget, t) : null);
}

// ---- Sessions, limits, today ----

function sessionList(status, t) {
  const sessions = isObject(status) && Array.isArray(status.sessions) ? status.sessions.filter(isObject) : [];
  if (sessions.length === 0) return makeElement("p", { class: "no-sessions" }, t("m_noSessions"));
  return makeElement(
    "ul",
    { class: "sessions" },
    sessions.map((session, i) => {
      const st = ST_WORDS.includes(session.st) ? session.st : "idle";
      const harness = typeof session.harness === "string" ? session.harness : "claude";
      const name = typeof session.name === "string" && session.name.trim() !== "" ? session.name : "—";
      return makeElement(
        "li",
        { class: `session st-${st}`, "data-key": `session-${i}` },
        makeElement("span", { class: "session-dot", "aria-hidden": "true" }),
        makeElement("span", { class: "session-name" }, name),
        makeElement("span", { class: "session-tool" }, toolName(harness) ?? t("m_toolUnknown")),
        makeElement("span", { class: "session-st" }, t(`m_st_${st}`)),
      );
    }),
  );
}

function barOf(labelKey, part, t) {
  const bar = limitBar(part, Date.now());
  const label = t(labelKey);
  return makeElement(
    "div",
    { class: `limit-bar${bar.hot ? " hot" : ""}` },
    makeElement("div", { class: "limit-head" }, makeElement("span", {}, label), makeElement("span", { class: "limit-pct" }, bar.shown)),
    makeElement(
      "div",
      {
        class: `bar${bar.hot ? " hot" : ""}`,
        role: "progressbar",
        "aria-label": label,
        "aria-valuemin": "0",
        "aria-valuemax": "100",
        "aria-valuenow": String(Math.round(bar.n)),
      },
      makeElement("span", { class: "bar-fill", style: `width: ${bar.n}%` }),
    ),
    bar.resets ? makeElement("small", { class: "help" }, t("m_resetsIn", { time: bar.resets })) : null,
  );
}

function limitsControl(m, t) {
  if (!claudeConnected(m)) return null;
  const state = statuslineState(m.status);
  if (state === "off") {
    return actionButton("limits", t("m_limitsTurnOn"), () => linkLimits(true), "primary", { id: "limits-turn-on" });
  }
  if (state === "why") return usageLimitsSwitch(m, t);
  return null;
}

function limitsArea(m, t) {
  const rows = usageRows(m.status);
  const out = [makeElement("h2", { class: "now-head" }, t("m_limits"))];
  if (rows.length === 0) {
    const noClaude = Array.isArray(m.tools) && !claudeConnected(m);
    out.push(makeElement("p", { class: "help" }, t(noClaude ? "m_noLimitsNoClaude" : "m_noLimits")), limitsControl(m, t));
    return out;
  }
  out.push(
    makeElement(
      "div",
      { class: "usage-list" },
      rows.map((row, i) =>
        makeElement(
          "div",
          { class: "card usage", "data-key": `usage-${row.id ?? i}` },
          makeElement("p", { class: "usage-tool" }, row.label ?? t("m_toolUnknown")),
          barOf("m_h5", row.usage.h5, t),
          barOf("m_d7", row.usage.d7, t),
        ),
      ),
    ),
  );
  return out;
}

function todayArea(status, t) {
  const today = isObject(status) && isObject(status.today) ? status.today : null;
  if (!today || typeof today.work !== "number" || !Number.isFinite(today.work)) return [];
  const turns = typeof today.turns === "number" && Number.isFinite(today.turns) ? today.turns : 0;
  return [makeElement("h2", { class: "now-head" }, t("m_today")), makeElement("p", { class: "today-line" }, turns === 1 ? t("m_todayLineOne", { work: durationText(today.work) }) : t("m_todayLine", { work: durationText(today.work), turns }))];
}

// ---- Usage limits question ----

function limitsNotNow() {
  markLimitsAsked();
  mset({ limitsAsked: true });
}

function limitsAskCard(m, t) {
  if (m.limitsAsked || !claudeConnected(m) || statuslineState(m.status) !== "off") return null;
  return makeElement(
    "div",
    { class: "pending-card setup-card limits-ask", role: "dialog", "aria-labelledby": "limits-ask-title", "data-key": "limits-ask" },
    makeElement("strong", { id: "limits-ask-title" }, t("m_limitsAskTitle")),
    makeElement("p", {}, t("m_limitsAskBody")),
    makeElement(
      "div",
      { class: "detail-actions" },
      actionButton("limits", t("m_limitsAskYes"), () => linkLimits(true), "primary", { id: "limits-ask-yes" }),
      plainButton(t("m_alertsNotNow"), limitsNotNow, "quiet", { id: "limits-ask-later" }),
    ),
  );
}

// ---- Panic ----

function panic() {
  return runAction(
    "panic",
    (job) => plugin({ cmd: "panic" }, job),
    async () => {
      if (mgr().confirm?.kind === "panic") mset({ confirm: null });
      await loadStatus();
    },
    { key: "ctx_panic" },
    null,
    { object: "panic", label: "m_panicking", okText: mt("m_panicDone") },
  );
}

function panicClear() {
  return runAction(
    "panicClear",
    (job) => plugin({ cmd: "panicClear" }, job),
    () => loadStatus(),
    { key: "ctx_panicClear" },
    null,
    { object: "panic", label: "m_panicClearing", okText: mt("m_panicCleared") },
  );
}

function panicCard(m, t) {
  if (panicActive(m.status)) return null;
  return makeElement(
    "section",
    { class: "killswitch panic-card", "data-key": "panic-card" },
    makeElement("h2", {}, t("m_panicTitle")),
    makeElement("p", { class: "help" }, t("m_panicHelp")),
    plainButton(t("m_panicBtn"), () => mset({ confirm: { kind: "panic" } }), "danger", { id: "panic-btn" }),
  );
}

export function panicDialog(m, t) {
  if (m.confirm?.kind !== "panic") return null;
  return dangerDialog(t("m_panicConfirmTitle"), t("m_panicConfirmBody"), t("m_panicYes"), () => panic(), "panic");
}

export function panicBanner(m, t) {
  const lead = panicLead(m.status?.panic);
  if (lead === null) return null;
  return makeElement(
    "div",
    { class: "update-banner panic-banner", role: "alert", "data-testid": "panic-banner", "data-key": "panic-banner" },
    makeElement("span", { class: "dot", "aria-hidden": "true" }),
    makeElement(
      "div",
      { class: "banner-text" },
      makeElement("strong", {}, t(lead.key, lead.vars)),
      makeElement("small", {}, t("m_panicBannerHelp", { n: panicEnded(m.status.panic) })),
    ),
    actionButton("panicClear", t("m_panicClear"), () => panicClear(), "primary", { id: "panic-clear", class: "btn btn-primary btn-small" }),
  );
}

// ---- Local network ----

// The restart runs without waiting for the program to come back; whatever it answers, the
// reading of that answer picks what to say.
export function restartBridge() {
  let reply = null;
  return runAction(
    "lnRestart",
    async (job) => {
      reply = await plugin({ cmd: "bridgeRefresh", force: true, wait: false }, job);
      return { ok: true, message: "", json: null };
    },
    async () => {
      const toast = restartToast(bridgeRefreshResult(reply?.json, reply?.message));
      if (toast) {
        const details = toast.ok ? "" : cleanOutput(reply?.message);
        showToast({
          key: toast.key,
          ok: toast.ok,
          text: mt(toast.text.key, toast.why ? { why: mt(toast.why) } : toast.text.vars),
          details: details || undefined,
          needsUpdate: toast.needsUpdate === true,
          action: toast.needsUpdate ? { label: mt("m_runtimeUpdateNow"), run: () => managerHook("updateRuntime")?.() } : undefined,
        });
      }
      await loadStatus();
    },
    { key: "ctx_generic" },
    null,
    { object: "bridge", label: "m_restarting", okText: null, timeoutMs: LIMITS.bridge },
  );
}

function openLocalNetwork() {
  const m = mgr();
  if (!m.more.lnOpened) mset({ more: { ...m.more, lnOpened: true } });
  return openLink("localNetwork");
}

export function localNetBanner(m, t) {
  const blocked = m.status?.localNetworkBlocked;
  if (blocked === undefined || blocked === null || blocked === false || panicActive(m.status)) return null;
  const { lead, step2 } = localNetTexts(blocked);
  const opened = m.more.lnOpened === true;
  return makeElement(
    "section",
    { class: "alert localnet-banner", role: "alert", "data-testid": "localnet-banner", "data-key": "localnet-banner" },
    makeElement("strong", { class: "localnet-title" }, t("m_lnTitle")),
    makeElement("p", {}, t(lead.key, lead.vars)),
    makeElement(
      "ol",
      { class: "localnet-steps" },
      makeElement("li", {}, t("ln_step1")),
      makeElement("li", {}, t(step2.key, step2.vars)),
      makeElement("li", {}, t("m_lnStep3")),
    ),
    makeElement(
      "div",
      { class: "detail-actions" },
      plainButton(t("ln_open"), openLocalNetwork, opened ? "secondary" : "primary", { id: "mln-open", class: `btn btn-${opened ? "secondary" : "primary"} btn-small` }),
      opened ? actionButton("lnRestart", t("m_lnRestart"), () => restartBridge(), "primary", { id: "mln-restart", class: "btn btn-primary btn-small" }) : null,
    ),
  );
}

// ---- The page ----

export function nowView(m, t) {
  const status = m.status;
  const bridgeOff = isObject(status) && status.bridge === "stopped" && !panicActive(status);
  return sectionPage(t("m_nowTitle"), [
    limitsAskCard(m, t),
    awayCard(m, t),
    liveFigure(m, t),
    installForm(m, t),
    sessionList(status, t),
    bridgeOff ? makeElement("p", { class: "alert bridge-off", role: "status" }, t("m_bridgeOff")) : null,
    ...limitsArea(m, t),
    ...todayArea(status, t),
    panicCard(m, t),
  ]);
}

registerSection("now", { view: nowView, confirm: panicDialog, enter: enterNow });
registerFrameSlot("panic", panicBanner);
registerFrameSlot("localNet", localNetBanner);
registerRefresh("away", fetchAway);
