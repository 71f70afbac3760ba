// What the advanced phone controls read from the cloud status and how their rows decide, kept
// pure: the cloud status comes from another program and is trusted for nothing.
import { APPROVAL_TIMEOUT, SECURITY_LEVELS, TASK_TIME_LIMIT } from "../readers/constants.js";
import { isLowering } from "../readers/account.js";
import { boundedText, isObject } from "../readers/text.js";
import { toolName } from "../readers/tools.js";

export const FOLDERS_MAX = 12;
export const SESSIONS_WHERE = Object.freeze(["terminal", "hidden"]);

// Segmented rows by name: the prefix of their button ids and the action key they run under.
export const SEGMENTS = Object.freeze({
  timeout: Object.freeze({ prefix: "timeout-", action: "timeout" }),
  taskmax: Object.freeze({ prefix: "taskmax-", action: "taskmax" }),
  security: Object.freeze({ prefix: "sec-", action: "security" }),
  where: Object.freeze({ prefix: "where-", action: "sessionsWhere" }),
});

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const bool = (value) => (typeof value === "boolean" ? value : null);

// The fixed choices with the current value put in its place when it is not one of them.
export function choicesWith(choices, current) {
  const list = [...choices];
  if (Number.isFinite(current) && !list.includes(current)) list.push(current);
  return list.sort((a, b) => a - b);
}

export const timeoutChoices = (seconds) => choicesWith(APPROVAL_TIMEOUT.choices, seconds);
export const taskMaxChoices = (minutes) => choicesWith(TASK_TIME_LIMIT.choices, minutes);

// The settings this block shows beyond those of phoneSettings; a field that is not of its type
// is null, and its row or switch stays hidden.
export function advancedSettings(plus) {
  const s = isObject(plus) && isObject(plus.settings) ? plus.settings : {};
  // A folder is sent back as it came when removed, so one that would need cleaning is left out.
  const folders = (Array.isArray(s.taskFolders) ? s.taskFolders : [])
    .map((f) => (isObject(f) ? f.path : null))
    .filter((path) => typeof path === "string" && path.length > 0 && path.length <= 1024 && !CONTROL.test(path));
  const tools = (isObject(plus) && Array.isArray(plus.taskTools) ? plus.taskTools : [])
    .map((tool) => (isObject(tool) ? boundedText(tool.name, 60) : null))
    .filter((name) => name !== null);
  return {
    security: SECURITY_LEVELS.includes(s.security) ? s.security : null,
    sessionsWhere: SESSIONS_WHERE.includes(s.sessionsWhere) ? s.sessionsWhere : null,
    movePlain: bool(s.movePlain),
    viewFiles: bool(s.viewFiles),
    tasks: s.tasks === true,
    tasksAuto: s.tasksAuto === true,
    taskFolders: folders,
    terminalControl: s.terminalControl === true,
    voice: bool(s.voice),
    taskTools: tools,
  };
}

// What a press on a segmented row does: nothing on the current value or while the row's own
// action runs; a confirmation on the phone for anything that widens what a phone may do.
export function segmentPress(row, current, value, running) {
  if (running || value === current) return "ignore";
  if (row === "timeout" || row === "taskmax") return "ask";
  if (row === "security") return isLowering(current, value) ? "ask" : "direct";
  return "direct";
}

// The value whose change runs on a row: the listed action whose switch id has the row's prefix.
export function busyChoice(actions, prefix) {
  const action = (Array.isArray(actions) ? actions : []).find(
    (a) => typeof a?.toggle?.id === "string" && a.toggle.id.startsWith(prefix),
  );
  return action ? action.toggle.id.slice(prefix.length) : null;
}

// The last component of a folder path, for the texts that name a folder.
export function folderName(path) {
  const parts = String(path ?? "").split(/[\\/]+/).filter((part) => part !== "");
  return parts.length > 0 ? parts[parts.length - 1] : String(path ?? "");
}

// The tasks the phone started, as rows: a title and the words of their line (text keys marked
// with key, plain words as they are).
export function liveTaskRows(live) {
  const tasks = isObject(live) && Array.isArray(live.tasks) ? live.tasks : [];
  return tasks.filter(isObject).map((task, index) => {
    const id = boundedText(task.id, 40);
    const tool = boundedText(task.tool, 40);
    const parts = [{ text: toolName(tool) ?? tool ?? "?" }];
    if (task.auto === true) parts.push({ key: "m_taskAuto" });
    const folder = boundedText(task.folder, 300);
    if (folder !== null) parts.push({ text: folder });
    const state = typeof task.state === "string" && /^[a-z]{1,20}$/.test(task.state) ? task.state : null;
    if (state !== null) parts.push({ key: `m_taskStates_${state}` });
    return {
      id,
      key: id ?? `task-${index}`,
      title: boundedText(task.text, 200) ?? id ?? "",
      parts,
      // Only a finished Claude Code task can be opened again in a terminal.
      openable: id !== null && /^t[A-Za-z0-9]{7}$/.test(id) && tool === "claude" && state !== "running",
    };
  });
}

// What opening Claude Code with the reply channel reports: a toast of its own for every answer
// it knows, null for a failure the action itself reports.
export function replyTerminalToast(answer) {
  const a = isObject(answer) ? answer : {};
  if (a.ok === true) {
    const terminal = boundedText(a.terminal, 40) ?? "Terminal";
    return { ok: true, key: "m_terminalOpened", vars: { terminal } };
  }
  if (a.reason === "notOnPath") {
    const found = boundedText(a.found, 1024);
    if (found === null) return { ok: false, key: "m_terminalNoClaude", vars: {} };
    const cut = found.replace(/[\\/]+$/, "");
    const at = Math.max(cut.lastIndexOf("/"), cut.lastIndexOf("\\"));
    return { ok: false, key: "m_terminalNotOnPath", vars: { path: found, dir: at > 0 ? cut.slice(0, at) : "/" } };
  }
  if (a.reason === "noTerminal") return { ok: false, key: "m_terminalNone", vars: {} };
  return null;
}

// Task-open errors as their toast keys.
export const TASK_OPEN_TEXTS = Object.freeze({
  folder_changed: "m_taskOpenFolder",
  unknown_task: "m_taskOpenGone",
  not_resumable: "m_taskOpenNotResumable",
  no_terminal: "m_taskOpenNoTerminal",
  agent: "m_taskOpenAgent",
});
