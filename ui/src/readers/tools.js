// The AI tools: the plugin's setup list, the rows the tools section shows, and reply modes.
import { STATUSLINE_WAITING_CODES, TOOL_NAMES, TOOL_ORDER, TOOL_REASON_CODES } from "./constants.js";
import { isObject } from "./text.js";
import { clockTime } from "./time.js";

const byLabel = (a, b) => (a.label ?? "").localeCompare(b.label ?? "", "en");

export function toolName(id) {
  return typeof id === "string" && Object.hasOwn(TOOL_NAMES, id) ? TOOL_NAMES[id] : null;
}

// One line per tool: id TAB label TAB state; the first line for an id wins.
export function parseSetupList(text) {
  if (typeof text !== "string") return [];
  const rows = [];
  const taken = new Set();
  for (const line of text.split(/\r?\n/)) {
    const [id, label, state] = line.split("\t");
    if (!id || label === undefined || label.trim() === "" || state === undefined) continue;
    if (!TOOL_ORDER.includes(id) || taken.has(id)) continue;
    taken.add(id);
    const connected = state.startsWith("connected");
    rows.push({ id, label: label.trim(), connected, found: connected || state.startsWith("detected") });
  }
  return rows;
}

// Claude Code's row comes from its own state answer, never from the setup list.
export function toolRows(rows, claudeState) {
  const result = (Array.isArray(rows) ? rows : []).filter((row) => isObject(row) && row.id !== "claude");
  if (isObject(claudeState)) {
    const found = claudeState.found === true;
    result.unshift({
      id: "claude",
      label: "Claude Code",
      connected: found && claudeState.connected === true,
      found,
      tooOld: claudeState.tooOld === true,
      pluginVersion: typeof claudeState.pluginVersion === "string" ? claudeState.pluginVersion : null,
    });
  }
  return result.sort(byLabel);
}

export function replyModes(map) {
  const modes = {};
  if (!isObject(map)) return modes;
  for (const id of TOOL_ORDER) {
    const entry = map[id];
    if (!Object.hasOwn(map, id) || !isObject(entry)) continue;
    modes[id] = {
      replyTurnEnd: entry.replyTurnEnd === true,
      replyIdle: entry.replyIdle === "official" || entry.replyIdle === "typing" ? entry.replyIdle : "none",
      approvals: entry.approvals === true,
      modeKnown: entry.modeKnown === true,
    };
  }
  return modes;
}

function rowStatus(row) {
  if (!row) return null;
  if (row.connected) return "connected";
  return row.found ? "notConnected" : "notFound";
}

export function replyRows(modes, rows, appTyping) {
  if (!isObject(modes)) return [];
  const list = Array.isArray(rows) ? rows : [];
  const result = [];
  for (const id of TOOL_ORDER) {
    if (!Object.hasOwn(modes, id) || !isObject(modes[id])) continue;
    const mode = modes[id];
    const replies = [];
    if (mode.replyTurnEnd) replies.push("turnEnd");
    if (mode.replyIdle === "official") replies.push("idle");
    if (mode.replyIdle === "typing") replies.push(appTyping ? "appTyping" : "multiplexer");
    result.push({
      id,
      name: toolName(id) ?? id,
      status: rowStatus(list.find((row) => isObject(row) && row.id === id)),
      approvals: mode.approvals === true,
      replies,
      modeUnknown: !mode.modeKnown && replies.length > 0,
    });
  }
  return result;
}

// Why Claude Code's usage limits do not show: a text key and its values.
export function toolReason(why) {
  if (!isObject(why) || !TOOL_REASON_CODES.includes(why.code)) return null;
  const ms = why.code.startsWith("tap-")
    ? (isObject(why.tap) ? why.tap.at : undefined)
    : (Number.isFinite(why.since) ? why.since * 1000 : undefined);
  return {
    key: `m_why_${why.code.replaceAll("-", "_")}`,
    vars: { file: typeof why.file === "string" ? why.file : "", time: clockTime(ms) ?? "?" },
  };
}

export function isClaudeTaskWaiting(task) {
  return isObject(task) && task.tool === "claude" && task.state !== "running";
}

export function statuslineState(status) {
  const value = isObject(status) ? status.statusline : undefined;
  if (value === undefined || value === null) return null;
  if (value === "not linked") return "off";
  if (value !== "linked") return "unreadable";
  const why = isObject(status.limitsWhy) ? status.limitsWhy : {};
  if (status.limitsSeen === true || why.code === "showing") return "on";
  if (typeof why.code === "string" && why.code !== "") {
    return STATUSLINE_WAITING_CODES.includes(why.code) ? "waiting" : "why";
  }
  return status.statuslineSeen === true ? "on" : "waiting";
}

const hasLimits = (usage) => isObject(usage) && (
  (usage.h5 !== undefined && usage.h5 !== null) || (usage.d7 !== undefined && usage.d7 !== null));

export function usageRows(status) {
  if (!isObject(status)) return [];
  const harness = typeof status.usageHarness === "string" ? status.usageHarness : null;
  const rows = [];
  if (isObject(status.usageBy)) {
    for (const [id, usage] of Object.entries(status.usageBy)) {
      if (toolName(id) !== null && hasLimits(usage)) rows.push({ id, label: toolName(id), usage });
    }
  }
  if (rows.length === 0 && hasLimits(status.usage)) {
    rows.push({ id: harness, label: toolName(harness), usage: status.usage });
  }
  const first = (row) => (harness !== null && row.id === harness ? 0 : 1);
  return rows.sort((a, b) => first(a) - first(b) || byLabel(a, b));
}

export function sessionMood(status) {
  const sessions = isObject(status) && Array.isArray(status.sessions) ? status.sessions.filter(isObject) : [];
  if (sessions.some((s) => s.st === "perm" || s.st === "question")) return "needs";
  if (sessions.some((s) => s.st === "running")) return "working";
  return "idle";
}
