// The advanced phone controls at the foot of the phone section: what a phone may do on this
// computer. Turning something protective off, or raising the security level, applies at once;
// anything that widens what a phone may do goes through a confirmation on the phone.
import { makeElement } from "../core/dom.js";
import { disclosure, errorText, plainButton } from "../core/widgets.js";
import { phoneSettings, rearmRequest } from "../readers/account.js";
import { SECURITY_LEVELS } from "../readers/constants.js";
import { isObject } from "../readers/text.js";
import { confirmWindowMinutes, durationWords } from "../readers/time.js";
import { replyModes, replyRows } from "../readers/tools.js";
import { terminalOpenResult } from "../readers/other.js";
import { askPhone } from "./confirm.js";
import { actionButton, actionSwitch, segmented } from "./controls.js";
import { isFrozen, mapi, mgr, mset, mt, openLink, runAction, showSection, showToast } from "./core.js";
import {
  FOLDERS_MAX,
  SEGMENTS,
  TASK_OPEN_TEXTS,
  advancedSettings,
  busyChoice,
  folderName,
  liveTaskRows,
  replyTerminalToast,
  segmentPress,
  taskMaxChoices,
  timeoutChoices,
} from "./phone-advanced-model.js";
import { failed, loadPhone, loadVoiceWhenDue, plugin, refreshPermissions, turnPhoneOn } from "./phone-state.js";
import { voiceCard } from "./voice.js";

const COPIED_MS = 2_500;
// Opening Claude Code with the reply channel has its own key: "terminal" is terminal control's.
export const REPLY_TERMINAL = "replyTerminal";

const ctx = (key, vars) => ({ key, vars });

// A change that applies at once: the phone object's queue, the named failure, then a reload.
function direct(id, cmd, failure, toggle, options = {}) {
  return runAction(id, (job) => plugin(cmd, job), () => loadPhone(), failure, toggle, {
    object: "phone",
    label: "m_saving",
    ...options,
  });
}

// ---- Operations ----

export function switchCloud(what, on, switchId = `${what}-on`) {
  if (on) return askPhone(what, { cmd: "plusSwitch", what, on: true }, ctx(`ctx_${what}On`), switchId);
  return direct(what, { cmd: "plusSwitch", what, on: false }, ctx(`ctx_${what}Off`), { id: switchId, on: false });
}

function plusSet(key, switches, on, switchId, onText, offText) {
  const cmd = { cmd: "plusSet", switches: switches.map((name) => ({ key: name, on })) };
  if (on) return askPhone(key, cmd, ctx(onText), switchId);
  return direct(key, cmd, ctx(offText), switchId ? { id: switchId, on: false } : undefined);
}

export const switchReplies = (on, switchId = "replies-on") =>
  plusSet("replies", ["replies", "permissive"], on, switchId, "ctx_repliesOn", "ctx_repliesOff");
export const switchPermissive = (on, switchId = undefined) =>
  plusSet("permissive", ["permissive"], on, switchId, "ctx_repliesOn", "ctx_repliesOff");
export const switchTerminalControl = (on, switchId = undefined) =>
  plusSet("terminal", ["terminal"], on, switchId, "ctx_terminalOn", "ctx_terminalOff");

export function switchTasks(on, switchId = "tasks-on") {
  if (on) return askPhone("tasks", { cmd: "tasks", action: "on" }, ctx("ctx_tasksOn"), switchId);
  return direct("tasks", { cmd: "tasks", action: "off" }, ctx("ctx_tasksOff"), { id: switchId, on: false });
}

// Plans and the plans board widen nothing a phone may do: both apply at once.
export const switchPlans = (on, switchId = "plans-on") =>
  direct("plans", { cmd: "plusSwitch", what: "plans", on }, ctx(on ? "ctx_plansOn" : "ctx_plansOff"), { id: switchId, on });
export const switchBoards = (on, switchId = "boards-on") =>
  direct("boards", { cmd: "plusSwitch", what: "boards", on }, ctx(on ? "ctx_boardsOn" : "ctx_boardsOff"), { id: switchId, on });

export const switchMovePlain = (on, switchId = "moveplain-on") =>
  direct("movePlain", { cmd: "plusSet", switches: [{ key: "moveplain", on }] }, ctx("ctx_movePlain"), { id: switchId, on });

export const remoteOff = () => direct("remote", { cmd: "remoteOff" }, ctx("ctx_remoteOff"), undefined, { label: "m_turningOff" });

// A press on one choice of a segmented row; the pressed button is the switch id that shows it busy.
export function pickSegment(row, current, value) {
  const { prefix } = SEGMENTS[row];
  const running = busyChoice(mgr().actions, prefix) !== null;
  const how = segmentPress(row, current, value, running);
  if (how === "ignore") return Promise.resolve(false);
  const switchId = `${prefix}${value}`;
  if (row === "timeout") return askPhone("timeout", { cmd: "plusTimeout", seconds: value }, ctx("ctx_timeout"), switchId);
  if (row === "taskmax") return askPhone("taskmax", { cmd: "tasksMax", minutes: value }, ctx("ctx_taskMax"), switchId);
  if (row === "security") {
    const cmd = { cmd: "plusSecurity", level: value };
    if (how === "ask") return askPhone("security", cmd, ctx("ctx_security"), switchId);
    return direct("security", cmd, ctx("ctx_security"), { id: switchId, on: true });
  }
  return direct("sessionsWhere", { cmd: "plusSessionsWhere", value }, ctx("ctx_sessionsWhere"), { id: switchId, on: true });
}

export async function addTaskFolder() {
  if (isFrozen()) return false;
  let path;
  try {
    path = await mapi().pickFolder(mt("m_tasksPickTitle"));
  } catch (error) {
    showToast({ key: "folder", ok: false, text: mt("m_pickFailed"), details: errorText(error) });
    return false;
  }
  if (typeof path !== "string" || path === "") return false;
  return askPhone("folder", { cmd: "taskFolder", add: true, path }, ctx("ctx_folderAdd", { name: folderName(path) }));
}

export const removeTaskFolder = (path) =>
  direct(`folder-rm-${path}`, { cmd: "taskFolder", add: false, path }, ctx("ctx_folderRemove", { name: folderName(path) }), undefined, {
    label: "m_removing",
  });

export const stopTasks = () => direct("tasksStop", { cmd: "tasks", action: "stop" }, ctx("ctx_tasksStop"), undefined, { label: "m_stopping" });

export const lockConfirmWindow = () =>
  direct("confirmLock", { cmd: "plusConfirmLock" }, ctx("ctx_confirmLock"), undefined, { okText: mt("m_confirmLocked") });

export function showAudit(verify) {
  const setAudit = (audit) => mset({ more: { ...mgr().more, audit } });
  return runAction(
    verify ? "auditVerify" : "audit",
    (job) => plugin({ cmd: "plusAudit", verify }, job),
    (answer) => {
      if (answer?.ok === true || (typeof answer?.message === "string" && answer.message !== "")) setAudit(String(answer.message ?? ""));
    },
    ctx("ctx_audit"),
    undefined,
    { object: "phone", label: "m_saving", okText: null },
  );
}

export function rearm(cmd) {
  return askPhone("rearm", cmd, ctx("ctx_rearm"));
}

export function openTaskInTerminal(id) {
  let toast = null;
  return runAction(
    `task-open-${id}`,
    async (job) => {
      const answer = await plugin({ cmd: "tasksOpen", id }, job);
      const result = terminalOpenResult(answer?.json);
      if (result.ok) toast = { ok: true, text: mt("m_taskOpened", { terminal: result.terminal }) };
      else if (result.error !== "failed") toast = { ok: false, text: mt(TASK_OPEN_TEXTS[result.error]) };
      // Known outcomes are told by their own toast; anything else is the action's failure.
      return toast ? { ok: true, message: "" } : { ok: false, message: String(answer?.message ?? "") };
    },
    undefined,
    ctx("ctx_taskOpen"),
    undefined,
    { object: "phone", label: "m_opening", okText: null },
  ).then((ok) => {
    if (ok && toast) showToast({ key: `task-open-${id}`, ...toast });
    return ok;
  });
}

export function openReplyTerminal() {
  let toast = null;
  return runAction(
    REPLY_TERMINAL,
    async (job) => {
      let answer;
      try {
        answer = await mapi().openChannelTerminal(job);
      } catch (error) {
        return failed(error);
      }
      toast = replyTerminalToast(answer);
      if (toast) return { ok: true, message: "" };
      return { ok: false, message: String((isObject(answer) && answer.details) || "") };
    },
    undefined,
    ctx("ctx_terminal"),
    undefined,
    { object: "replyTerminal", label: "m_opening", okText: null },
  ).then((ok) => {
    if (ok && toast) showToast({ key: REPLY_TERMINAL, ok: toast.ok, text: mt(toast.key, toast.vars) });
    return ok;
  });
}

export function setReplyTyping(on, switchId = "typing-on") {
  return runAction(
    "typing",
    async () => {
      try {
        const typing = await mapi().appTyping(on);
        mset({ phone: { ...mgr().phone, typing: isObject(typing) ? typing : null } });
        return { ok: true, message: "" };
      } catch (error) {
        return failed(error);
      }
    },
    () => refreshPermissions(),
    ctx("ctx_typing"),
    { id: switchId, on },
    { object: "phone", label: "m_saving", okText: null },
  );
}

export async function copyChannelCommand(command) {
  try {
    await mapi().copy(command);
  } catch (error) {
    showToast({ key: "copyCommand", ok: false, text: mt("m_copyFailed", { text: command }), details: errorText(error) });
    return;
  }
  mset({ cmdCopied: true });
  globalThis.setTimeout(() => mset({ cmdCopied: false }), COPIED_MS);
}

export function toggleAdvanced() {
  mset({ advancedOpen: !mgr().advancedOpen });
  loadVoiceWhenDue();
}

// ---- View ----

const note = (cls, ...children) => makeElement("div", { class: `note ${cls}` }, ...children);
const help = (text, id) => makeElement("small", { class: "help", id }, text);

function durationText(t, seconds) {
  const { key, n } = durationWords(seconds);
  return t(key, { n });
}

// One button per choice; the current one pressed, the one being saved busy, the rest disabled
// while it saves.
function segmentRow(t, row, label, helpText, choices, current, word) {
  const { prefix } = SEGMENTS[row];
  const busy = busyChoice(mgr().actions, prefix);
  const labelId = `${prefix}label`;
  return makeElement(
    "div",
    { class: "seg-row", "data-row": row },
    makeElement("span", { class: "seg-label", id: labelId }, label),
    segmented({
      labelledBy: labelId,
      choices: choices.map((value) => {
        const id = `${prefix}${value}`;
        const saving = busy === String(value);
        return { value, label: word(value), pressed: busy !== null ? saving : value === current, busy: saving, disabled: busy !== null && !saving, attrs: { id, "data-key": id } };
      }),
      onPick: (value) => pickSegment(row, current, value),
    }),
    helpText ? help(busy !== null && (row === "timeout" || row === "taskmax") ? t("m_saving") : helpText) : null,
  );
}

function rearmNote(t, plus) {
  if (!isObject(plus) || plus.rearm !== true) return null;
  const request = rearmRequest(plus);
  if (!request) return note("rearm-note status-warn", makeElement("p", {}, t("m_rearm")));
  return note(
    "rearm-note status-warn",
    makeElement("p", {}, t(request.reason === "v1" ? "m_rearmV1" : "m_rearmUnsigned")),
    request.cmd ? actionButton("rearm", t("m_rearmNow"), () => rearm(request.cmd), "primary", { id: "rearm-now" }) : null,
  );
}

function confirmWindowNote(t, plus) {
  const minutes = confirmWindowMinutes(plus, Date.now());
  if (minutes === null) return null;
  return note(
    "confirm-window",
    makeElement("p", {}, t("m_confirmedLeft", { n: minutes })),
    help(t("m_confirmedHelp")),
    actionButton("confirmLock", t("m_confirmLock"), () => lockConfirmWindow(), "secondary", { id: "confirm-lock" }),
  );
}

function securityRow(t, level) {
  if (level === null) return null;
  const word = (value) => t(`m_sec${value[0].toUpperCase()}${value.slice(1)}`);
  return makeElement(
    "div",
    { class: "adv-group" },
    segmentRow(t, "security", t("m_secLabel"), null, [...SECURITY_LEVELS], level, word),
    help(t(`m_secHelp_${level}`)),
    help(t("m_secLowerNote")),
  );
}

function auditBlock(t, m) {
  const audit = m.more.audit;
  return makeElement(
    "div",
    { class: "adv-group audit" },
    makeElement("h4", {}, t("m_auditTitle")),
    help(t("m_auditHelp")),
    makeElement(
      "div",
      { class: "row-actions" },
      actionButton("audit", t("m_auditShow"), () => showAudit(false), "secondary", { id: "audit-show" }),
      actionButton("auditVerify", t("m_auditVerify"), () => showAudit(true), "secondary", { id: "audit-verify" }),
      audit !== null ? plainButton(t("m_appLogsHide"), () => mset({ more: { ...mgr().more, audit: null } }), "quiet", { id: "audit-hide" }) : null,
    ),
    audit !== null ? makeElement("pre", { class: "log audit-log", id: "audit-log" }, audit.trim() === "" ? t("m_auditEmpty") : audit.trim()) : null,
  );
}

function capabilitiesTable(t, m, s) {
  const rows = replyRows(replyModes(m.phone.plus?.capabilities), m.tools, m.phone.typing?.on === true);
  if (rows.length === 0) return null;
  const statusWord = { connected: "m_capConnected", notConnected: "m_capNotConnected", notFound: "m_capNotFound" };
  const replyWord = { turnEnd: "m_capTurnEnd", idle: "m_capIdle", appTyping: "m_capAppTyping", multiplexer: "m_capMultiplexer" };
  const flagged = rows.filter((row) => row.modeUnknown).map((row) => row.name);
  return makeElement(
    "div",
    { class: "adv-group caps" },
    makeElement("h4", {}, t("m_capTitle")),
    makeElement(
      "table",
      { class: "cap-table" },
      makeElement(
        "thead",
        {},
        makeElement("tr", {}, ["m_capTool", "m_capStatus", "m_capApprovals", "m_capReplies"].map((key) => makeElement("th", { scope: "col" }, t(key)))),
      ),
      makeElement(
        "tbody",
        {},
        rows.map((row) =>
          makeElement(
            "tr",
            { "data-key": `cap-${row.id}`, "data-tool": row.id },
            makeElement("th", { scope: "row" }, row.name),
            makeElement("td", {}, row.status ? t(statusWord[row.status]) : t("m_capNone")),
            makeElement("td", {}, row.approvals ? t("m_capYes") : t("m_capNone")),
            makeElement("td", {}, row.replies.length > 0 ? row.replies.map((r) => t(replyWord[r])).join(" · ") : t("m_capNone")),
          ),
        ),
      ),
    ),
    flagged.length > 0 && !s.permissive ? help(t("m_capModeNote", { tools: flagged.join(", ") })) : null,
  );
}

function typingBlock(t, m, s) {
  const typing = m.phone.typing;
  if (!s.replies || !isObject(typing) || typing.supported !== true) return null;
  if (typing.on === null || typing.on === undefined) {
    return note(
      "typing-card",
      makeElement("strong", {}, t("m_typingTitle")),
      makeElement("p", {}, t("m_typingBody")),
      makeElement(
        "div",
        { class: "row-actions" },
        actionButton("typing", t("m_typingYes"), () => setReplyTyping(true), "primary", { id: "typing-yes" }),
        plainButton(t("m_typingNo"), () => setReplyTyping(false), "quiet", { id: "typing-no" }),
      ),
    );
  }
  return actionSwitch("typing-on", t("m_typingOn"), typing.on === true, (on) => setReplyTyping(on), t("m_typingHelp"));
}

function channelBlock(t, m, s) {
  const command = s.channelCommand;
  return makeElement(
    "div",
    { class: "adv-group channel" },
    makeElement(
      "p",
      {},
      makeElement("strong", {}, "Claude Code: "),
      t("m_channelNote"),
      " ",
      makeElement("a", { href: "#", class: "link", id: "channel-docs", onclick: (event) => (event.preventDefault(), openLink("channelsDocs")) }, t("m_channelDocs")),
    ),
    makeElement(
      "div",
      { class: "cmd-line" },
      makeElement("code", { class: "mono", id: "channel-command" }, command),
      plainButton(m.cmdCopied ? t("m_commandCopied") : t("m_copyCommand"), () => copyChannelCommand(command), "secondary", {
        id: "copy-command",
        class: "btn btn-secondary btn-small",
      }),
      actionButton(REPLY_TERMINAL, t("m_openTerminal"), () => openReplyTerminal(), "secondary", { id: "open-terminal" }),
    ),
    help(t("m_terminalWarn")),
    s.channelMissing ? makeElement("p", { class: "status-warn", id: "channel-missing" }, t("m_repliesNoChannel")) : null,
  );
}

function repliesBlock(t, s) {
  return makeElement(
    "div",
    { class: "adv-group" },
    actionSwitch("replies-on", t("m_repliesAll"), s.replies, (on) => switchReplies(on), t("m_repliesHelp")),
    help(t("m_repliesAllNote")),
    s.replies && !s.permissive
      ? note(
          "replies-partial",
          makeElement("p", {}, t("m_repliesPartial")),
          actionButton("permissive", t("m_repliesPartialBtn"), () => switchPermissive(true), "secondary", { id: "replies-partial" }),
        )
      : null,
  );
}

function sessionsBlock(t, a, s) {
  return makeElement(
    "div",
    { class: "adv-group" },
    actionSwitch("history-on", t("m_historyOn"), s.history, (on) => switchCloud("history", on), t("m_historyHelp")),
    a.sessionsWhere !== null
      ? segmentRow(t, "where", t("m_sessionsWhereLabel"), t("m_sessionsWhereHelp"), ["terminal", "hidden"], a.sessionsWhere, (v) => t(`m_sessionsWhere_${v}`))
      : null,
    a.movePlain !== null ? actionSwitch("moveplain-on", t("m_movePlainOn"), a.movePlain, (on) => switchMovePlain(on), t("m_movePlainHelp")) : null,
    a.viewFiles !== null ? actionSwitch("viewFiles-on", t("m_viewFilesOn"), a.viewFiles, (on) => switchCloud("viewFiles", on), t("m_viewFilesHelp")) : null,
  );
}

function tasksBlock(t, m, a, s) {
  const needFolder = !a.tasks && a.taskFolders.length === 0;
  const tasksHelp = a.taskTools.length > 0 ? `${t("m_tasksHelp")} ${t("m_tasksTools", { tools: a.taskTools.join(", ") })}` : t("m_tasksHelp");
  const live = liveTaskRows(m.phone.live);
  return makeElement(
    "div",
    { class: "adv-group tasks" },
    actionSwitch("tasks-on", t("m_tasksOn"), a.tasks, (on) => switchTasks(on), needFolder ? t("m_tasksNeedFolder") : tasksHelp, needFolder),
    a.tasks || a.tasksAuto
      ? makeElement(
          "div",
          { class: "adv-sub" },
          actionSwitch("tasksAuto-on", t("m_tasksAutoOn"), a.tasksAuto, (on) => switchCloud("tasksAuto", on), t("m_tasksAutoHelp")),
          makeElement("p", { class: "help" }, t("m_tasksAutoCmd"), " ", makeElement("code", {}, `tovik plus tasks auto ${a.tasksAuto ? "off" : "on"}`)),
        )
      : null,
    makeElement("h4", {}, t("m_tasksFolders")),
    a.taskFolders.length > 0
      ? makeElement(
          "ul",
          { class: "folder-list" },
          a.taskFolders.map((path) =>
            makeElement(
              "li",
              { class: "folder", "data-key": `folder-${path}` },
              makeElement("code", { class: "folder-path" }, path),
              actionButton(`folder-rm-${path}`, t("m_remove"), () => removeTaskFolder(path), "quiet", { class: "btn btn-quiet btn-small" }),
            ),
          ),
        )
      : makeElement("p", { class: "help" }, t("m_tasksNoFolders")),
    makeElement(
      "div",
      { class: "row-actions" },
      actionButton("folder", t("m_tasksAddFolder"), () => addTaskFolder(), "secondary", {
        id: "folder-add",
        disabled: a.taskFolders.length >= FOLDERS_MAX ? true : undefined,
      }),
      a.tasks ? actionButton("tasksStop", t("m_tasksStop"), () => stopTasks(), "quiet", { id: "tasks-stop" }) : null,
    ),
    segmentRow(t, "taskmax", t("m_taskMaxLabel"), t("m_taskMaxHelp"), taskMaxChoices(s.taskMax), s.taskMax, (v) => durationText(t, v * 60)),
    live.length > 0
      ? makeElement(
          "div",
          { class: "live-tasks" },
          makeElement("h4", {}, t("m_liveTasks")),
          makeElement(
            "ul",
            {},
            live.map((task) =>
              makeElement(
                "li",
                { class: "live-task", "data-key": `live-${task.key}` },
                makeElement("span", { class: "live-task-title" }, task.title),
                makeElement("small", { class: "help" }, task.parts.map((part) => (part.key ? t(part.key) : part.text)).join(" · ")),
                task.openable
                  ? actionButton(`task-open-${task.id}`, t("m_taskOpen"), () => openTaskInTerminal(task.id), "secondary", { class: "btn btn-secondary btn-small" })
                  : null,
              ),
            ),
          ),
        )
      : null,
  );
}

function controls(t, m) {
  const plus = m.phone.plus;
  const s = phoneSettings(plus);
  const a = advancedSettings(plus);
  return [
    note(
      "danger-zone",
      makeElement("strong", {}, t("m_remoteOff")),
      makeElement("p", {}, t("m_remoteOffHelp")),
      actionButton("remote", t("m_remoteOffBtn"), () => remoteOff(), "danger", { id: "remote-off" }),
    ),
    rearmNote(t, plus),
    confirmWindowNote(t, plus),
    securityRow(t, a.security),
    makeElement(
      "div",
      { class: "adv-group" },
      actionSwitch("approvals-on", t("m_approvalsOn"), s.approvals, (on) => switchCloud("approvals", on), t("m_approvalsHelp")),
      s.approvals
        ? segmentRow(t, "timeout", t("m_timeoutLabel"), t("m_timeoutHelp"), timeoutChoices(s.timeout), s.timeout, (v) => durationText(t, v))
        : null,
    ),
    auditBlock(t, m),
    repliesBlock(t, s),
    capabilitiesTable(t, m, s),
    typingBlock(t, m, s),
    channelBlock(t, m, s),
    voiceCard(m, t),
    sessionsBlock(t, a, s),
    tasksBlock(t, m, a, s),
  ];
}

function connectionSwitch(t, m) {
  const on = typeof m.phone.st?.on === "boolean" ? m.phone.st.on : m.status?.phone?.on === true;
  const connected = m.status?.phone?.connected === true;
  let helpKey = "m_phoneOffHelp";
  if (on) helpKey = connected ? "m_phoneConnectedHelp" : "m_phoneWaitingHelp";
  return actionSwitch(
    "phone-on",
    t("m_phoneOn"),
    on,
    (value) => (value ? turnPhoneOn("phone-on") : mset({ confirm: { kind: "phoneOff", toggle: "phone-on" } })),
    t(helpKey),
  );
}

// The folding block; message: the section's message, shown here while the block is open.
export function advancedBlock(m, t, message = null) {
  const open = m.advancedOpen === true;
  const on = typeof m.phone.st?.on === "boolean" ? m.phone.st.on : m.status?.phone?.on === true;
  // The state decides what is drawn; a toggle the state already agrees with (the patcher setting
  // "open") changes nothing.
  const toggled = (event) => {
    if (event.currentTarget.open !== (mgr().advancedOpen === true)) toggleAdvanced();
  };
  return disclosure(
    { class: "card advanced", id: "advanced", open, ontoggle: toggled },
    [makeElement("strong", { class: "fold-title" }, t("m_advanced")), makeElement("small", { class: "fold-hint" }, t("m_advancedHelp"))],
    open
      ? makeElement(
          "div",
          { class: "advanced-body", id: "advanced-body" },
          makeElement(
            "p",
            {},
            makeElement("a", { href: "#", class: "link", id: "perms-see-all", onclick: (event) => (event.preventDefault(), showSection("permissions")) }, t("m_permsSeeAll")),
          ),
          on && isObject(m.phone.plus) ? controls(t, m) : null,
          connectionSwitch(t, m),
          message,
        )
      : null,
    { id: "advanced-toggle" },
  );
}

