// The updates section's page, its firmware rows, and the desktop update banner above every
// section.
import { makeElement } from "../core/dom.js";
import { disclosure, plainButton, problemBox, problemLabels } from "../core/widgets.js";
import { failureText } from "../i18n/failures.js";
import { isObject } from "../readers/text.js";
import { percent } from "../readers/time.js";
import { versionWord } from "../readers/version.js";
import { actionButton, actionSwitch, busyLine, codeEntry, confirmDialog, loadSlot, submitButton } from "./controls.js";
import { mgr, mset, mt } from "./core.js";
import {
  checkUpdates,
  installAppUpdate,
  openFirmware,
  rollback,
  runtimeRunning,
  runtimeUpdateOffered,
  sendFirmware,
  setAppAutoUpdate,
  typeFirmwareCode,
  updateRuntime,
} from "./updates-actions.js";
import { FAILED_MARK, sectionPage, stepOf, stepText } from "./view.js";

// The progress of a running action as a person reads it: its figure, never the raw line.
const runningStep = (m, id, t) => stepText(stepOf(m.actions.find((action) => action.id === id)), t);
const downloading = (m) => Boolean(m.appInstall) && !m.appInstall.error;

// "m_update" where the program can install it, else the download page.
const appButtonKey = (m) => (m.appUpd?.installable === true && !m.appInstall?.error ? "m_update" : "m_appDownload");

// ---- Runtime update button for other sections ----

// Shown while an update is due or runs; after a successful update, the caller's follow-up.
export function runtimeUpdateButton(id, after, style = "primary") {
  const m = mgr();
  if (!runtimeUpdateOffered(m)) return null;
  return actionButton(
    "runtime",
    mt("m_runtimeUpdateNow"),
    async () => {
      if ((await updateRuntime()) && after) after();
    },
    style,
    id ? { id } : {},
  );
}

// ---- App update banner ----

// The download's progress, or the one button that takes the update (or the download page).
function appUpdateTail(m, t, id, style) {
  if (downloading(m)) {
    const pct = percent(m.appInstall.done, m.appInstall.total);
    return busyLine(pct === null ? t("m_appDownloading") : t("m_appDownloadingPct", { pct }), { id: `${id}-progress` });
  }
  return plainButton(t(appButtonKey(m)), () => installAppUpdate(), style, { class: `btn btn-${style} btn-small`, id });
}

// Why the update did not install, with the program's own words behind a fold.
function appUpdateFailure(m, t) {
  const error = m.appInstall?.error;
  if (!error) return null;
  return makeElement(
    "span",
    { class: "app-update-failed", id: "app-update-failed" },
    makeElement("span", { class: "status-warn", [FAILED_MARK]: "" }, t("m_appUpdateFailed")),
    disclosure({ class: "log" }, t("showDetails"), makeElement("pre", {}, error)),
  );
}

// Above every section but the updates one, whose own line offers the update: said once.
export function appUpdateBanner(m, t) {
  const latest = m.appUpd?.latest;
  if (typeof latest !== "string" || latest === "" || m.section === "updates") return null;
  return makeElement(
    "div",
    { class: "update-banner", role: "status", "data-key": "app-update-banner", id: "app-update-banner" },
    makeElement("span", { class: "dot", "aria-hidden": "true" }),
    makeElement("strong", {}, t("m_appNew", { version: latest })),
    appUpdateFailure(m, t),
    appUpdateTail(m, t, "app-update-go", "primary"),
  );
}

// ---- Section parts ----

function appPart(m, t) {
  const appUpd = isObject(m.appUpd) ? m.appUpd : {};
  const current = (typeof appUpd.current === "string" && appUpd.current) || (typeof m.shell?.version === "string" ? m.shell.version : "");
  const latest = typeof appUpd.latest === "string" && appUpd.latest !== "" ? appUpd.latest : null;
  let line;
  if (latest) line = t("m_appBehind", { version: current, latest });
  else if (appUpd.checked === true && !appUpd.error) line = t("m_upToDate", { version: current });
  else line = t("m_version", { version: current });
  return [
    makeElement("h2", { class: "upd-head" }, t("m_appSub")),
    makeElement("div", { class: "upd-line", id: "app-line" }, makeElement("span", {}, line), latest ? appUpdateTail(m, t, "app-update", "secondary") : null),
    latest ? appUpdateFailure(m, t) : null,
    appUpd.error && !latest ? makeElement("p", { class: "status-warn", id: "app-check-failed" }, t("m_appCheckFailed")) : null,
  ];
}

function runtimePart(m, t) {
  const plugin = isObject(m.updates?.plugin) ? m.updates.plugin : null;
  const running = runtimeRunning(m);
  let line;
  if (running) {
    const step = runningStep(m, "runtime", t);
    line = busyLine(t("m_runtimeUpdating"), { id: "runtime-line" });
    if (step) line.lastChild.append(makeElement("small", { class: "busy-step" }, step));
  } else if (plugin && typeof plugin.current === "string" && plugin.current !== "") {
    const text =
      plugin.needsUpdate === true
        ? t("m_runtimeBehind", { version: plugin.current, latest: typeof plugin.latest === "string" ? plugin.latest : "?" })
        : t("m_upToDate", { version: plugin.current });
    line = makeElement("span", { id: "runtime-line" }, text);
  } else {
    line = makeElement("span", { id: "runtime-line" }, t("m_loading"));
  }
  return [
    makeElement("h2", { class: "upd-head" }, t("m_plugin")),
    makeElement("p", { class: "help" }, t("m_pluginHelp")),
    makeElement(
      "div",
      { class: "upd-line" },
      line,
      // While it runs the line says so; a busy button beside it would say it again.
      runtimeUpdateOffered(m) && !running ? actionButton("runtime", t("m_runtimeUpdate"), () => updateRuntime(), "secondary", { id: "runtime-update", class: "btn btn-secondary btn-small" }) : null,
    ),
  ];
}

function resultMessages(m, t) {
  const results = Array.isArray(m.updResult) ? m.updResult : [];
  if (results.length === 0) return null;
  return makeElement(
    "div",
    { class: "upd-results", id: "upd-results" },
    results.map((result, index) =>
      result.ok
        ? makeElement("p", { class: "status-ok", role: "status", "data-key": `upd-result-${index}` }, result.text)
        : makeElement(
            "div",
            { "data-key": `upd-result-${index}` },
            problemBox(result.text, result.details || undefined, problemLabels(t), result.retry, result.action ? { label: result.action.label, onClick: result.action.run } : undefined),
          ),
    ),
  );
}

// ---- Firmware ----

function firmwareState(device, t) {
  const version = versionWord(device.fw);
  if (device.online !== true) return makeElement("span", { class: "fw-state" }, t("m_fwOffline"));
  if (device.needsUpdate === true) {
    return makeElement("span", { class: "fw-state status-warn" }, t("m_fwBehind", { version: version ?? "?", latest: versionWord(device.latest) ?? "?" }));
  }
  if (version) return makeElement("span", { class: "fw-state status-ok" }, t("m_upToDate", { version }));
  return makeElement("span", { class: "fw-state" }, t("m_fwUnknown"));
}

function codeForm(id, name, fw, t) {
  return makeElement(
    "form",
    {
      class: "fw-code-form",
      onsubmit: (event) => {
        event.preventDefault();
        const now = mgr().fw;
        if (now?.id === id && /^\d{4}$/.test(now.code ?? "")) sendFirmware(id, name);
      },
    },
    makeElement("label", { for: "fw-code" }, t("m_updateCode", { name })),
    makeElement(
      "div",
      { class: "fw-code-row" },
      codeEntry({ id: "fw-code", value: fw.code ?? "", onDigits: (digits) => typeFirmwareCode(id, digits) }),
      submitButton(`fw:${id}`, t("m_update"), "primary", !/^\d{4}$/.test(fw.code ?? ""), "fw-send"),
    ),
  );
}

function firmwareRow(device, m, t) {
  const id = device.id;
  const name = typeof device.name === "string" && device.name.trim() !== "" ? device.name : id;
  const fw = m.fw?.id === id ? m.fw : null;
  const stage = fw?.stage ?? null;
  const busyWithCode = stage === "code" || stage === "sending";
  const extra = [];
  if (busyWithCode) extra.push(makeElement("p", { class: "alert fw-no-unplug", role: "alert" }, t("m_updateNoUnplug", { name })));
  if (stage === "code") extra.push(codeForm(id, name, fw, t));
  if (stage === "sending") {
    const line = busyLine(t("m_updateSending", { name }), { class: "busy fw-sending" });
    const step = runningStep(m, `fw:${id}`, t);
    if (step) line.lastChild.append(makeElement("small", { class: "busy-step" }, step));
    extra.push(line);
  }
  if (stage === "done") extra.push(makeElement("p", { class: "status-ok fw-done", role: "status" }, t("m_fwUpdated", { name })));
  if (stage === "failed") {
    const { text, details } = failureText(t, "ctx_fw", fw.message, { name });
    extra.push(problemBox(text, details || undefined, problemLabels(t), () => openFirmware(id)));
  }
  // The code field and the warning open under the list, often below the fold: brought into view.
  const waits = stage === "code" || stage === "sending" || stage === "failed";
  return makeElement(
    "li",
    { class: "fw-item", "data-key": `fw-${id}`, "data-attention": waits ? `fw-${id}-${stage}` : undefined },
    makeElement(
      "div",
      { class: "row fw-row" },
      makeElement("strong", { class: "fw-name" }, name),
      firmwareState(device, t),
      device.needsUpdate === true && !busyWithCode
        ? actionButton(`fw:${id}`, t("m_update"), () => openFirmware(id), "secondary", {
            class: "btn btn-secondary btn-small",
            id: `fw-update-${id}`,
            // Offline it cannot take the update; a busy button is disabled by the queue anyway.
            ...(device.online !== true ? { disabled: true } : {}),
          })
        : null,
    ),
    extra,
  );
}

function firmwarePart(m, t) {
  let body;
  if (!m.updates) body = loadSlot("updates");
  else {
    const devices = (Array.isArray(m.updates.devices) ? m.updates.devices : []).filter((d) => isObject(d) && typeof d.id === "string" && d.id !== "");
    body =
      devices.length === 0
        ? makeElement("p", { class: "help", id: "fw-none" }, t("m_noneYet"))
        : makeElement("ul", { class: "fw-list", id: "fw-list" }, devices.map((device) => firmwareRow(device, m, t)));
  }
  return [makeElement("h2", { class: "upd-head" }, t("m_gadgets")), body];
}

export function updatesView(m, t) {
  return sectionPage(
    t("m_updatesTitle"),
    [
      appPart(m, t),
      runtimePart(m, t),
      resultMessages(m, t),
      makeElement(
        "div",
        { class: "upd-line" },
        actionButton("rollback", t("m_rollback"), () => mset({ confirm: { kind: "rollback" } }), "secondary", { id: "rollback" }),
      ),
      m.app ? actionSwitch("auto-update", t("m_autoUpdateSelf"), m.app.autoUpdate === true, (on) => setAppAutoUpdate(on), t("m_autoUpdateSelfHelp")) : null,
      firmwarePart(m, t),
    ].flat(),
    [actionButton("check", t("m_check"), () => checkUpdates(), "secondary", { id: "check-updates" })],
  );
}

export function rollbackDialog(m, t) {
  if (m.confirm?.kind !== "rollback") return null;
  return confirmDialog(t("m_rollbackTitle"), t("m_rollbackBody"), t("m_rollback"), () => rollback(), "rollback", t("m_cancel"));
}
