// The app section: the desktop program itself and the plugin program behind it. Launch at login,
// the frames overlay, the version, the account line, restarting the background program (at once
// or once running work ends), the phone relay server, the setup again, quitting, uninstalling.
import { makeElement } from "../core/dom.js";
import { errorText, plainButton } from "../core/widgets.js";
import { accountEmail } from "../readers/account.js";
import { bridgeRefreshResult, serverChange, serverState } from "../readers/other.js";
import { phoneDialog } from "./phone.js";
import { loadPhone } from "./phone-state.js";
import { actionButton, actionSwitch, busyLine, codeEntry, dangerDialog, submitButton } from "./controls.js";
import {
  actionQueue,
  loadStatus,
  managerContext,
  managerHook,
  mapi,
  mgr,
  mset,
  mt,
  registerSection,
  runAction,
  showToast,
  stopManager,
} from "./core.js";
import {
  codeReady,
  isDefaultOrigin,
  restartAfter,
  restartFailureKey,
  restartShown,
  SERVER_URL_MAX,
  serverAfter,
  serverLine,
  serverUrl,
  storeShowFps,
  whyKey,
} from "./app-section-model.js";
import { LIMITS } from "./queue.js";
import { sectionPage } from "./view.js";

const ACTION_MS = 45_000;
const UNINSTALL_MS = 6 * 60_000;
const PLAN = "Tovik+";

const failed = (error) => ({ ok: false, message: errorText(error), json: null });
const answered = (call) =>
  Promise.resolve()
    .then(call)
    .catch(failed);

const setMore = (patch) => mset({ more: { ...mgr().more, ...patch } });
const setServer = (patch) => setMore({ server: { ...mgr().more.server, ...patch } });
const setRestart = (restart) => setMore({ restart });

// ---- Launch at login and the frames overlay ----

export const AUTOSTART_KEPT = "The system kept the previous setting.";

export function setAutostart(on) {
  return runAction(
    "autostart",
    async () => {
      let now;
      try {
        now = await mapi().autostart(on);
      } catch (error) {
        return failed(error);
      }
      if (typeof now === "boolean") mset({ autostart: now });
      return now === on ? { ok: true, message: "" } : { ok: false, message: AUTOSTART_KEPT };
    },
    null,
    { key: "ctx_autostart" },
    { id: "autostart", on },
    { object: "app", timeoutMs: ACTION_MS, label: "m_saving", okText: mt(on ? "m_autostartOn" : "m_autostartOff") },
  );
}

function setShowFps(on) {
  storeShowFps(on);
  mset({ showFps: on });
}

// ---- Relay server ----

let serverGeneration = 0;

export async function loadServer() {
  const generation = ++serverGeneration;
  const answer = await answered(() => mapi().plugin({ cmd: "serverStatus" }, null));
  if (generation !== serverGeneration) return;
  setServer({ st: serverState(answer?.json) });
}

export async function serverAction(key, cmd) {
  let reply = null;
  await runAction(
    key,
    async (job) => {
      reply = await answered(() => mapi().plugin(cmd, job));
      return { ok: true, message: "" };
    },
    null,
    { key: "ctx_server" },
    undefined,
    { object: "server", timeoutMs: ACTION_MS, label: key === "serverCode" ? "m_confirming" : "m_saving", okText: null },
  );
  // Timed out: the queue said so; the card stays as it was.
  if (reply === null) return;
  const { server, toast, reload } = serverAfter(mgr().more.server, serverChange(reply.json));
  setServer(server);
  if (toast) {
    const details = toast.ok ? undefined : String(reply.message ?? "") || toast.code;
    showToast({ key: "server", ok: toast.ok, text: mt(toast.key, toast.vars), details });
  }
  if (reload) await loadServer();
}

const serverSet = () => {
  const url = serverUrl(mgr().more.server.url);
  return url === null ? Promise.resolve() : serverAction("serverSet", { cmd: "serverSet", url });
};
const serverConfirm = () => {
  const code = mgr().more.server.digits;
  return codeReady(code) ? serverAction("serverCode", { cmd: "serverConfirm", code }) : Promise.resolve();
};

// ---- Restarting the background program ----

export async function restartBridge(wait) {
  if (wait) setRestart({ state: "waiting", reason: mgr().more.restart.reason ?? null });
  let reply = null;
  await runAction(
    wait ? "restartWait" : "restart",
    async (job) => {
      reply = await answered(() => mapi().plugin({ cmd: "bridgeRefresh", force: true, wait }, job));
      return { ok: true, message: "" };
    },
    null,
    { key: "ctx_generic" },
    undefined,
    { object: "bridge", label: "m_restarting", okText: null, timeoutMs: wait ? LIMITS.bridgeWait : LIMITS.bridge },
  );
  const next = restartAfter(mgr().more.restart, bridgeRefreshResult(reply?.json, reply?.message));
  setRestart(next);
  if (next.state === "done") {
    showToast({ key: "restart:done", ok: true, text: mt("m_restartDone") });
    loadStatus();
  }
}

export function cancelRestart() {
  const record = actionQueue()?.get("restartWait");
  const restart = mgr().more.restart;
  if (!record || restart.state === "cancelling") return;
  setRestart({ state: "cancelling", reason: restart.reason ?? null });
  Promise.resolve()
    .then(() => mapi().cancelJob(record.job))
    .catch(() => {});
}

// ---- Uninstall ----

export async function uninstallTovik() {
  const purge = mgr().confirm?.purge === true;
  let answer = null;
  await runAction(
    "uninstall",
    async (job) => {
      // Nothing of the manager may keep running against a program that is going away.
      stopManager();
      answer = await answered(() => mapi().uninstall(purge, job));
      return { ok: answer?.ok === true, message: String(answer?.message ?? "") };
    },
    null,
    { key: "ctx_uninstall" },
    undefined,
    { object: "app", label: "m_uninstalling", timeoutMs: UNINSTALL_MS, okText: null },
  );
  mset({ confirm: null, uninstalled: answer?.ok === true });
}

function uninstallDialog(m, t) {
  const purge = m.confirm?.purge === true;
  const body = [
    makeElement("p", {}, t("m_uninstallBody")),
    makeElement(
      "label",
      { class: "uninstall-purge" },
      makeElement("input", {
        type: "checkbox",
        id: "uninstall-purge",
        checked: purge,
        onchange: (event) => mset({ confirm: { ...mgr().confirm, purge: event.target.checked } }),
      }),
      makeElement("span", {}, t("m_uninstallPurge")),
    ),
  ];
  return dangerDialog(t("m_uninstallTitle"), body, t("m_uninstallYes"), () => uninstallTovik(), "uninstall", t("m_cancel"));
}

// The sign-out dialog is the phone section's own.
function appDialogs(m, t) {
  if (m.confirm?.kind === "uninstall") return uninstallDialog(m, t);
  return phoneDialog(m, t);
}

// ---- View ----

function preferencesCard(m, t) {
  const version = typeof m.shell?.version === "string" ? m.shell.version : null;
  return makeElement(
    "section",
    { class: "card hub-card app-prefs", "data-key": "app-prefs" },
    actionSwitch("autostart", t("m_autostart"), m.autostart === true, (on) => setAutostart(on), t("m_autostartHelp")),
    m.shell?.hasTray === false ? makeElement("p", { class: "help", id: "app-no-tray" }, t("m_noTray")) : null,
    actionSwitch("show-fps", t("m_showFps"), m.showFps === true, setShowFps, t("m_showFpsHelp")),
    version === null ? null : makeElement("p", { class: "app-version", id: "app-version" }, t("m_version", { version })),
  );
}

function accountCard(m, t) {
  const st = m.phone?.st;
  if (st === null || st === undefined) return null;
  const linked = st.linked === true;
  let line = null;
  if (linked) {
    const email = accountEmail(m.phone.plus);
    const device = typeof m.phone.plus?.device === "string" && m.phone.plus.device !== "" ? m.phone.plus.device : st.name;
    line = email ? t("m_signedInAs", { email }) : t("m_accountLine", { name: String(device ?? ""), plan: PLAN });
  }
  return makeElement(
    "section",
    { class: "card hub-card app-account", "data-key": "app-account" },
    makeElement("h2", { class: "hub-card-title" }, t("m_appAccount")),
    linked
      ? makeElement(
          "div",
          { class: "app-account-row" },
          makeElement("p", { id: "app-account-line" }, line),
          plainButton(t("m_signOutAccount"), () => mset({ confirm: { kind: "signOut" } }), "secondary", {
            class: "btn btn-secondary btn-small",
            id: "app-sign-out",
          }),
        )
      : makeElement("p", { class: "help", id: "app-account-none" }, t("m_appAccountNone")),
  );
}

function restartCard(m, t) {
  const restart = m.more.restart;
  const waitRunning = m.actions.some((action) => action.id === "restartWait");
  const shown = restartShown(restart, waitRunning);
  const why = t(whyKey(restart.reason));
  const body = [];
  if ((restart.state === "waiting" || restart.state === "cancelling") && waitRunning) {
    const cancelling = restart.state === "cancelling";
    body.push(
      makeElement(
        "div",
        { class: "restart-line" },
        busyLine(cancelling ? t("m_restartCancelling") : t("m_restartWaiting", { why }), { id: "restart-waiting", "aria-busy": "true", "data-action": "restartWait" }),
        plainButton(t("m_cancel"), cancelRestart, "secondary", { class: "btn btn-secondary btn-small", id: "restart-cancel", disabled: cancelling }),
      ),
    );
  } else if (restart.state === "busy") {
    body.push(
      makeElement("p", { class: "restart-busy", id: "restart-busy" }, t("m_restartBusy", { why })),
      makeElement("p", { class: "help" }, t("m_restartAnywayHelp")),
      makeElement(
        "div",
        { class: "restart-line" },
        actionButton("restartWait", t("m_restartAnyway"), () => restartBridge(true), "primary", { id: "restart-anyway" }),
        plainButton(t("m_cancel"), () => setRestart({ state: "idle" }), "quiet", { id: "restart-busy-cancel" }),
      ),
    );
  } else {
    const failedNote = restart.state === "failed" ? makeElement("p", { class: "field-err", id: "restart-failed", role: "alert" }, t(restartFailureKey(restart.status))) : null;
    const update =
      restart.state === "failed" && restart.status === "needs_update"
        ? actionButton(
            "runtime",
            t("m_runtimeUpdateNow"),
            async () => {
              await managerHook("updateRuntime")?.();
              setRestart({ state: "idle" });
            },
            "primary",
            { id: "restart-update" },
          )
        : null;
    body.push(
      failedNote,
      shown === "cancelled" ? makeElement("p", { class: "restart-note", id: "restart-cancelled", role: "status" }, t("m_restartCancelled")) : null,
      makeElement("div", { class: "restart-line" }, update, actionButton("restart", t("m_restartButton"), () => restartBridge(false), "secondary", { id: "restart-button" })),
    );
  }
  return makeElement(
    "section",
    { class: "card hub-card restart-card", id: "restart-card", "data-state": shown },
    makeElement("h2", { class: "hub-card-title" }, t("m_restartTitle")),
    makeElement("p", { class: "help" }, t("m_restartHelp")),
    ...body,
  );
}

function codeForm(server, t) {
  const step = server.step;
  const lead = isDefaultOrigin(step.origin) ? t("m_serverBackCode") : t("m_serverCode", { origin: step.origin, fp: step.fingerprint ?? "?" });
  return makeElement(
    "form",
    {
      class: "server-form server-code-form",
      "data-key": "server-code-form",
      onsubmit: (event) => {
        event.preventDefault();
        serverConfirm();
      },
    },
    makeElement("p", { id: "server-code-lead" }, lead),
    makeElement("label", { for: "server-code" }, t("m_codeLabel")),
    makeElement(
      "div",
      { class: "server-row" },
      codeEntry({ id: "server-code", value: server.digits, wrong: server.wrong, describedBy: server.wrong ? "server-code-wrong" : undefined, onDigits: (digits) => setServer({ digits, wrong: false }) }),
      submitButton("serverCode", t("m_codeConfirm"), "primary", !codeReady(server.digits), "server-confirm"),
      plainButton(t("m_cancel"), () => setServer({ step: null, digits: "" }), "quiet", { id: "server-code-cancel" }),
    ),
    server.wrong ? makeElement("p", { class: "field-err", id: "server-code-wrong", role: "alert" }, t("m_codeWrong")) : null,
  );
}

function urlForm(server, t) {
  const ready = serverUrl(server.url) !== null;
  const resettable = server.st !== null && server.st !== undefined && server.st.kind !== "default";
  return makeElement(
    "form",
    {
      class: "server-form",
      "data-key": "server-url-form",
      onsubmit: (event) => {
        event.preventDefault();
        serverSet();
      },
    },
    makeElement("label", { for: "server-url" }, t("m_serverUrl")),
    makeElement(
      "div",
      { class: "server-row" },
      makeElement("input", {
        id: "server-url",
        class: "input server-url",
        type: "url",
        maxlength: SERVER_URL_MAX,
        autocomplete: "off",
        spellcheck: "false",
        placeholder: "https://relay.example.org",
        value: server.url,
        oninput: (event) => setServer({ url: event.target.value }),
      }),
      submitButton("serverSet", t("m_serverUse"), "secondary", !ready, "server-use"),
    ),
    resettable
      ? actionButton("serverReset", t("m_serverReset"), () => serverAction("serverReset", { cmd: "serverReset" }), "quiet", {
          class: "btn btn-quiet btn-small",
          id: "server-reset",
        })
      : null,
  );
}

function serverCard(m, t) {
  const server = m.more.server;
  const [key, vars] = serverLine(server.st);
  return makeElement(
    "section",
    { class: "card hub-card server-card", id: "server-card", "data-kind": server.st?.kind ?? "unknown" },
    makeElement("h2", { class: "hub-card-title" }, t("m_serverTitle")),
    makeElement("p", { class: "server-status", id: "server-status" }, t(key, vars)),
    server.step ? codeForm(server, t) : urlForm(server, t),
    makeElement("p", { class: "help" }, t("m_serverHelp")),
  );
}

const runSetup = () => managerContext().wizard("welcome");
const quit = () =>
  Promise.resolve()
    .then(() => mapi().quit())
    .catch(() => {});

function endButtons(t) {
  return [
    plainButton(t("m_runSetup"), runSetup, "secondary", { id: "app-run-setup" }),
    plainButton(t("m_quit"), quit, "quiet", { id: "app-quit" }),
  ];
}

function appView(m, t) {
  if (m.uninstalled) {
    return sectionPage(t("m_appTitle"), makeElement("p", { class: "lead app-uninstalled", id: "app-uninstalled" }, t("m_uninstalled")), endButtons(t));
  }
  return sectionPage(
    t("m_appTitle"),
    [preferencesCard(m, t), accountCard(m, t), restartCard(m, t), serverCard(m, t)],
    [
      plainButton(t("m_uninstall"), () => mset({ confirm: { kind: "uninstall", purge: false } }), "quiet", { class: "btn btn-quiet app-uninstall", id: "app-uninstall" }),
      ...endButtons(t),
    ],
  );
}

function enterApp() {
  loadServer();
  if (mgr().phone?.st === null || mgr().phone?.st === undefined) return loadPhone();
  return undefined;
}

registerSection("app", { view: appView, confirm: appDialogs, enter: enterApp });
