// The answer readers and text formatters: outside answers in, small checked records out.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";

import * as r from "../src/readers/index.js";

const { ACCOUNT_LINK_PAGE, DEFAULT_CHANNEL_COMMAND, RELAY_HOST, SITE_HOST } = r;
const PHONE = "AbCdEfGhIjKlMnOpQrStU_"; // 22 characters
const PHONE2 = "zyxwvutsrqponmlkjihg-9";
const localMs = (h, m) => new Date(2026, 0, 2, h, m).getTime();

// fn(...args) must deep-equal want for every row.
function table(fn, rows) {
  for (const [args, want] of rows) assert.deepEqual(fn(...args), want, `${fn.name}(${JSON.stringify(args)})`);
}

afterEach(() => {
  delete globalThis.localStorage;
});

describe("versions", () => {
  test("normalVersion", () => table(r.normalVersion, [
    [["1.2"], "1.2.0"], [["7"], "7.0.0"], [["1.44.0"], "1.44.0"],
    [["1.2.3.4"], null], [["v1.2"], null], [[""], null], [["1..2"], null], [[12], null], [["1234567890"], null],
  ]));

  test("versionNewer and versionOlder compare numerically part by part", () => {
    const rows = [
      ["1.10", "1.9.9", true, false], ["1.9.9", "1.10", false, true], ["2", "2.0.0", false, false],
      ["1.2.3", "v1.2.2", false, false], ["1.0.1", "1.0.0", true, false],
    ];
    for (const [a, b, newer, older] of rows) {
      assert.equal(r.versionNewer(a, b), newer, `${a} > ${b}`);
      assert.equal(r.versionOlder(a, b), older, `${a} < ${b}`);
    }
  });

  test("versionWord", () => table(r.versionWord, [
    [["1.2.3-beta+4"], "1.2.3-beta+4"], [["a".repeat(33)], null], [["1 2"], null], [[""], null], [[3], null],
  ]));
});

describe("AI tools", () => {
  test("toolName knows only its own entries", () => table(r.toolName, [
    [["copilot"], "GitHub Copilot CLI"], [["toString"], null], [["__proto__"], null], [["vim"], null],
  ]));

  test("parseSetupList", () => {
    const text = [
      "codex\tCodex \tconnected (v1)",
      "codex\tCodex again\tdetected",
      "vim\tVim\tdetected",
      "gemini\tGemini CLI\tdetected\r",
      "cursor\t \tdetected",
      "opencode\tOpenCode",
      "\tNo id\tdetected",
      "copilot\tCopilot\tmissing",
      "claude\tClaude Code\tconnected",
    ].join("\n");
    assert.deepEqual(r.parseSetupList(text), [
      { id: "codex", label: "Codex", connected: true, found: true },
      { id: "gemini", label: "Gemini CLI", connected: false, found: true },
      { id: "copilot", label: "Copilot", connected: false, found: false },
      { id: "claude", label: "Claude Code", connected: true, found: true },
    ]);
    assert.deepEqual(r.parseSetupList(null), []);
  });

  test("toolRows puts Claude Code's own state in and sorts by label", () => {
    const rows = r.parseSetupList("gemini\tGemini CLI\tdetected\nclaude\tZ\tconnected\ncodex\tCodex\tconnected");
    assert.deepEqual(r.toolRows(rows, null).map((row) => row.id), ["codex", "gemini"]);
    const withClaude = r.toolRows(rows, { found: true, connected: true, tooOld: false, pluginVersion: "1.50.0" });
    assert.deepEqual(withClaude.map((row) => row.id), ["claude", "codex", "gemini"]);
    assert.deepEqual(withClaude[0], {
      id: "claude", label: "Claude Code", connected: true, found: true, tooOld: false, pluginVersion: "1.50.0",
    });
    assert.deepEqual(r.toolRows([], { found: false, connected: true, pluginVersion: 3 })[0],
      { id: "claude", label: "Claude Code", connected: false, found: false, tooOld: false, pluginVersion: null });
  });

  test("replyModes and replyRows", () => {
    const modes = r.replyModes({
      claude: { replyTurnEnd: true, replyIdle: "official", approvals: true, modeKnown: true },
      codex: { replyTurnEnd: "yes", replyIdle: "typing", modeKnown: false },
      gemini: { replyIdle: "weird" },
      cursor: "on",
      vim: { replyTurnEnd: true },
    });
    assert.deepEqual(modes, {
      claude: { replyTurnEnd: true, replyIdle: "official", approvals: true, modeKnown: true },
      codex: { replyTurnEnd: false, replyIdle: "typing", approvals: false, modeKnown: false },
      gemini: { replyTurnEnd: false, replyIdle: "none", approvals: false, modeKnown: false },
    });
    const tools = [
      { id: "claude", connected: true, found: true },
      { id: "codex", connected: false, found: true },
      { id: "gemini", connected: false, found: false },
    ];
    assert.deepEqual(r.replyRows(modes, tools, false), [
      { id: "claude", name: "Claude Code", status: "connected", approvals: true, replies: ["turnEnd", "idle"], modeUnknown: false },
      { id: "codex", name: "Codex", status: "notConnected", approvals: false, replies: ["multiplexer"], modeUnknown: true },
      { id: "gemini", name: "Gemini CLI", status: "notFound", approvals: false, replies: [], modeUnknown: false },
    ]);
    assert.deepEqual(r.replyRows(modes, [], true)[1], { id: "codex", name: "Codex", status: null, approvals: false, replies: ["appTyping"], modeUnknown: true });
    assert.deepEqual(r.replyModes(null), {});
  });

  test("toolReason", () => table(r.toolReason, [
    [[{ code: "tap-timeout" }], { key: "m_why_tap_timeout", vars: { file: "", time: "?" } }],
    [[{ code: "tap-no-bridge", tap: { at: localMs(9, 5) }, since: 1 }], { key: "m_why_tap_no_bridge", vars: { file: "", time: "09:05" } }],
    [[{ code: "stale", since: localMs(23, 40) / 1000, tap: { at: 0 } }], { key: "m_why_stale", vars: { file: "", time: "23:40" } }],
    [[{ code: "conflict", file: "/home/a/.claude/settings.json", since: "x" }],
      { key: "m_why_conflict", vars: { file: "/home/a/.claude/settings.json", time: "?" } }],
    [[{ code: "showing" }], null], [[{ code: "constructor" }], null], [[null], null],
  ]));

  test("isClaudeTaskWaiting", () => table(r.isClaudeTaskWaiting, [
    [[{ tool: "claude", state: "done" }], true], [[{ tool: "claude", state: "running" }], false],
    [[{ tool: "codex", state: "done" }], false], [[null], false],
  ]));
});

describe("status and time", () => {
  test("clockTime", () => table(r.clockTime, [
    [[localMs(7, 3)], "07:03"], [[localMs(0, 0)], "00:00"], [[NaN], null], [["1000"], null], [[1e20], null],
  ]));

  test("statuslineState", () => table(r.statuslineState, [
    [[{ statusline: "linked", limitsSeen: true, limitsWhy: { code: "stale" } }], "on"],
    [[{ statusline: "linked", limitsWhy: { code: "showing" } }], "on"],
    [[{ statusline: "linked", limitsWhy: { code: "bridge-off" }, statuslineSeen: true }], "waiting"],
    [[{ statusline: "linked", limitsWhy: { code: "conflict" } }], "why"],
    [[{ statusline: "linked", statuslineSeen: true }], "on"],
    [[{ statusline: "linked" }], "waiting"],
    [[{ statusline: "not linked" }], "off"],
    [[{}], null],
    [[{ statusline: 3 }], "unreadable"],
  ]));

  test("usageRows", () => {
    const u = (n) => ({ h5: { pct: n } });
    assert.deepEqual(r.usageRows({
      usageHarness: "codex",
      usageBy: { gemini: u(1), codex: { d7: { pct: 2 } }, claude: u(3), vim: u(4), cursor: {} },
    }).map((row) => row.id), ["codex", "claude", "gemini"]);
    assert.deepEqual(r.usageRows({ usageBy: { vim: u(1) }, usage: u(9), usageHarness: "claude" }),
      [{ id: "claude", label: "Claude Code", usage: u(9) }]);
    assert.deepEqual(r.usageRows({ usage: u(9) }), [{ id: null, label: null, usage: u(9) }]);
    assert.deepEqual(r.usageRows({ usage: { pct: 3 } }), []);
  });

  test("sessionMood", () => table(r.sessionMood, [
    [[{ sessions: [{ st: "running" }, { st: "question" }] }], "needs"],
    [[{ sessions: [{ st: "idle" }, { st: "perm" }] }], "needs"],
    [[{ sessions: [{ st: "idle" }, { st: "running" }, null] }], "working"],
    [[{ sessions: "x" }], "idle"], [[null], "idle"],
  ]));

  test("durationText", () => table(r.durationText, [
    [[59], "0 min"], [[3600], "1 h 00 min"], [[90000], "1 d 1 h"], [[3725], "1 h 02 min"],
    [[-50], "0 min"], [[86399], "23 h 59 min"],
  ]));

  test("timeLeftText and countdownText", () => {
    const now = 1_700_000_000_500;
    table(r.timeLeftText, [
      [[1_700_000_000 + 7200, now], "2 h 00 min"], [[1_700_000_000, now], null], [[undefined, now], null],
    ]);
    table(r.countdownText, [
      [[now + 61_001, now], "1:02"], [[now + 5000, now], "0:05"], [[now - 10, now], "0:00"],
    ]);
  });

  test("durationWords", () => table(r.durationWords, [
    [[3600], { key: "m_hours", n: 1 }], [[90], { key: "m_seconds", n: 90 }], [[180], { key: "m_minutes", n: 3 }],
    [[5400], { key: "m_minutes", n: 90 }], [[60], { key: "m_seconds", n: 60 }], [[7201], { key: "m_seconds", n: 7201 }],
  ]));

  test("confirmWindowMinutes", () => {
    const now = 1_000_000;
    table(r.confirmWindowMinutes, [
      [[{ confirmWindowUntil: now + 61_000 }, now], 2], [[{ confirmWindowUntil: now + 1000 }, now], 1],
      [[{ confirmWindowUntil: now + 5 * 3_600_000 }, now], 60], [[{ confirmWindowUntil: now }, now], null],
      [[{ confirmWindowUntil: "9" }, now], null], [[null, now], null],
    ]);
  });

  test("percent", () => table(r.percent, [
    [[1, 3], 33], [[5, 0], null], [[5, undefined], null], [[7, 5], 100], [[-1, 5], 0], [[2, 4], 50],
  ]));
});

describe("updates", () => {
  test("updateFlags and anyUpdate", () => {
    const rows = [
      [{ latest: "1.22.0" }, null, { app: true, runtime: false, firmware: false }],
      [{ latest: null }, { plugin: { needsUpdate: true } }, { app: false, runtime: true, firmware: false }],
      [null, { devices: [{ needsUpdate: false }, null, { needsUpdate: true }] }, { app: false, runtime: false, firmware: true }],
      [{}, { plugin: { needsUpdate: "yes" }, devices: {} }, { app: false, runtime: false, firmware: false }],
    ];
    for (const [app, updates, want] of rows) {
      assert.deepEqual(r.updateFlags(app, updates), want);
      assert.equal(r.anyUpdate(r.updateFlags(app, updates)), Object.values(want).includes(true));
    }
  });
});

describe("typed texts", () => {
  test("reminderText", () => table(r.reminderText, [
    [["  Stand up\u0007 "], "Stand up"], [["OFF"], null], [["Off"], null], [["-rm"], null], [["   "], null],
    [["é".repeat(60)], "é".repeat(60)], [["é".repeat(61)], null], [["off work"], "off work"], [[null], null],
  ]));

  test("appIdFromText", () => table(r.appIdFromText, [
    [[" Weather-Clock "], "weather-clock"],
    [[`https://${SITE_HOST}/apps/Weather-Clock`], "weather-clock"],
    [[`https://www.${SITE_HOST}/en/apps/clock/?ref=x`], "clock"],
    [[`${SITE_HOST}/apps/clock#top`], "clock"],
    [[`http://${SITE_HOST}/apps/clock`], null],
    [[`https://${SITE_HOST}.evil.example/apps/clock`], null],
    [[`https://evil.example/${SITE_HOST}/apps/clock`], null],
    [[`https://${SITE_HOST}/apps/-clock`], null],
    [[`https://${SITE_HOST}/apps/clock/more`], null],
    [["my.app"], null], [["-x"], null], [["a".repeat(65)], null], [[""], null],
  ]));
});

describe("account and phones", () => {
  test("safeText", () => table(r.safeText, [
    [["Ana’s Mac", 63], "Ana’s Mac"], [["", 63], null], [["a\nb", 63], null], [["evil\u202Egnp.exe", 63], null],
    [["x\u2068", 63], null], [["abcd", 3], null], [[7, 63], null],
  ]));

  test("accountLinkState accepts only https addresses on the site's exact host", () => {
    const pending = (verificationUri) => ({ state: "pending", userCode: "ABCD-1234", verificationUri });
    const good = `https://${SITE_HOST}/link?code=ABCD-1234`;
    const uri = (value) => r.accountLinkState(pending(value)).verificationUri;
    assert.equal(uri(good), good);
    for (const spoof of [
      `http://${SITE_HOST}/link`,
      `https://${SITE_HOST}.evil.example/link`,
      `https://evil${SITE_HOST}/link`,
      `https://evil.example/${SITE_HOST}/link`,
      `https://${SITE_HOST}@evil.example/link`,
      `https://evil.example/?next=https://${SITE_HOST}`,
      `https://${SITE_HOST}:8443/link`,
      `https://user@${SITE_HOST}/link`,
      `https://${SITE_HOST}/li\nnk`,
      `javascript:alert(1)//${SITE_HOST}`,
      "not a url", 42, undefined,
    ]) assert.equal(uri(spoof), ACCOUNT_LINK_PAGE, String(spoof));
  });

  test("accountLinkState states", () => table(r.accountLinkState, [
    [[{ state: "linked", email: "x" }], { state: "linked" }],
    [[{ state: "unlinked" }], { state: "unlinked" }],
    [[{ state: "pending", userCode: "abcd-1234" }], { state: "error", error: "unknown" }],
    [[{ state: "pending", userCode: "ABCD" }], { state: "pending", userCode: "ABCD", verificationUri: ACCOUNT_LINK_PAGE }],
    [[{ state: "code", action: "unlink", device: "Ana's Mac", email: "a\u202E@b" }],
      { state: "code", action: "unlink", device: "Ana's Mac", email: null }],
    [[{ state: "code", action: "delete" }], { state: "error", error: "unknown" }],
    [[{ state: "error", error: "device_limit" }], { state: "error", error: "device_limit" }],
    [[{ error: "legal_acceptance_required" }], { state: "error", error: "legal_acceptance_required" }],
    [[{ error: "boom" }], { state: "error", error: "unknown" }],
    [[null], { state: "error", error: "unknown" }],
  ]));

  test("accountEmail", () => table(r.accountEmail, [
    [[{ email: "ana@example.com" }], "ana@example.com"], [[{ email: "ana@@x" }], null], [[{ email: "a b@x" }], null],
    [[{ email: "@x" }], null], [[{ email: `a@${"x".repeat(253)}` }], null], [[{ email: "a\t@x" }], null], [["a@x"], null],
  ]));

  test("phoneSettings", () => {
    const defaults = {
      approvals: false, timeout: 60, timeoutChoices: [15, 30, 60, 120, 600, 1800, 3600], replies: false,
      permissive: false, taskMax: 30, history: true, rearm: false, channelMissing: false, channelCommand: DEFAULT_CHANNEL_COMMAND,
    };
    assert.deepEqual(r.phoneSettings(null), defaults);
    assert.deepEqual(r.phoneSettings({ settings: { approvalTimeoutS: 45 } }).timeoutChoices, [15, 30, 45, 60, 120, 600, 1800, 3600]);
    assert.deepEqual(r.phoneSettings({
      settings: { approvals: true, approvalTimeoutS: 120, replies: true, repliesPermissive: true, taskMaxMin: 5, history: false },
      rearm: true, channelRegistered: false, channelCommand: "claude --channels server:tovik-phone",
    }), {
      approvals: true, timeout: 120, timeoutChoices: defaults.timeoutChoices, replies: true, permissive: true, taskMax: 5,
      history: false, rearm: true, channelMissing: true, channelCommand: "claude --channels server:tovik-phone",
    });
    const odd = r.phoneSettings({
      settings: { approvalTimeoutS: 14.5, taskMaxMin: 121, history: 0 }, channelCommand: "claude x; rm -rf ~",
    });
    assert.deepEqual([odd.timeout, odd.taskMax, odd.history, odd.channelCommand], [60, 30, true, DEFAULT_CHANNEL_COMMAND]);
  });

  test("rearmRequest", () => table(r.rearmRequest, [
    [[{ rearm: true, rearmReason: "v1", rearmCommand: "tovik plus set approvals=on timeout=120 taskmax=30 tasksauto=on" }],
      { reason: "v1", cmd: { cmd: "plusRearm", approvals: true, timeout: 120, taskmax: 30, tasksauto: true } }],
    [[{ rearm: true, rearmReason: "unsigned", rearmCommand: "tovik plus set approvals=on; rm -rf /" }], { reason: "unsigned", cmd: null }],
    [[{ rearm: true, rearmReason: "unsigned", rearmCommand: "tovik plus set approvals=off" }], { reason: "unsigned", cmd: null }],
    [[{ rearm: true, rearmReason: "unsigned" }], { reason: "unsigned", cmd: null }],
    [[{ rearm: true, rearmReason: "v2", rearmCommand: "tovik plus set approvals=on" }], null],
    [[{ rearm: "true", rearmReason: "v1" }], null],
  ]));

  test("phoneList and newPhones", () => {
    const list = r.phoneList([
      { id: PHONE, name: "  ", passkey: true, addedAt: 1000, usedAt: "x", rekeyUnconfirmed: true },
      { id: PHONE2, name: "é".repeat(45), addedAt: null, seenAt: 5, rekeyUnconfirmed: "yes" },
      { id: "short", name: "No" },
      null,
    ]);
    assert.deepEqual(list, [
      { id: PHONE, name: "Phone", passkey: true, addedAt: 1000, usedAt: null, seenAt: null, rekeyUnconfirmed: true },
      { id: PHONE2, name: "é".repeat(40), passkey: false, addedAt: null, usedAt: null, seenAt: 5 },
    ]);
    assert.deepEqual(r.phoneList({}), []);
    const day = 86_400_000;
    const phones = [{ id: "a", addedAt: 1000 }, { id: "b", addedAt: 1000 }, { id: "c", addedAt: null }, { id: "d", addedAt: 999 }];
    assert.deepEqual(r.newPhones(phones, ["b"], 1000 + day - 1).map((p) => p.id), ["a"]);
    assert.deepEqual(r.newPhones(phones, new Set(), 1000 + day).map((p) => p.id), []);
  });

  test("pendingPhones", () => {
    const now = 5000;
    const got = r.pendingPhones([
      { id: PHONE, name: "Ana\u0000", model: "  ", place: "São Paulo", joinedAt: 1, expiresAt: 6000, code: "123456", held: true, left: 0 },
      { id: PHONE2, name: "Old", expiresAt: 5000 },
      { id: "AAAAAAAAAAAAAAAAAAAAAB", name: "No expiry" },
      { id: "AAAAAAAAAAAAAAAAAAAAAC", expiresAt: 9000, code: 123456, left: -1 },
    ], now);
    assert.deepEqual(got, [
      { id: PHONE, short: "AbCdEfGh", name: "Ana", model: null, place: "São Paulo", passkey: false, joinedAt: 1, seenAt: null,
        expiresAt: 6000, code: "123456", held: true, left: 0 },
      { id: "AAAAAAAAAAAAAAAAAAAAAC", short: "AAAAAAAA", name: "Phone", model: null, place: null, passkey: false, joinedAt: null,
        seenAt: null, expiresAt: 9000, code: null, held: false, left: 3 },
    ]);
    assert.deepEqual(r.pendingPhones("x", now), []);
  });

  test("spacedCode and isLowering", () => {
    assert.equal(r.spacedCode("123456"), "123 456");
    table(r.isLowering, [
      [["strict", "practical"], true], [["balanced", "practical"], true], [["practical", "strict"], false],
      [["balanced", "balanced"], false], [["weird", "practical"], false],
    ]);
  });

  test("reachInfo and unreachedPhone", () => {
    const stale = Array.from({ length: 10 }, (_, i) => ({ id: `${"A".repeat(21)}${i}`, name: i === 0 ? "\u0001" : `P${i}`, lastSeen: i, addedAt: "x" }));
    const reach = r.reachInfo({ recent: 0, stale: [null, ...stale] });
    assert.equal(reach.stale.length, 8);
    assert.deepEqual(reach.stale[0], { id: `${"A".repeat(21)}0`, name: "Phone", lastSeen: 0, addedAt: null });
    table(r.reachInfo, [[[{ recent: -1, stale: [] }], null], [[{ recent: 1.5, stale: [] }], null], [[{ recent: 2 }], null]]);
    table(r.unreachedPhone, [
      [[{ state: "waiting", reach }], reach.stale[0]],
      [[{ state: "waiting", reach: { recent: 0, stale: [] } }], null],
      [[{ state: "waiting", reach: { recent: 1, stale: reach.stale } }], null],
      [[{ state: "applied", reach }], null],
    ]);
  });

  test("confirmState", () => {
    const base = { id: "conf_12345", state: "waiting", code: "123456" };
    const read = (confirm) => r.confirmState({ confirm });
    assert.deepEqual(read({ ...base, expiresAt: 9, left: "2", phones: 2, error: "  ", what: { kind: "admit", phone: { name: "Ana" } } }), {
      id: "conf_12345", state: "waiting", code: "123456", expiresAt: 9, left: 3, phones: 2, what: { kind: "admit", name: "Ana" }, error: null,
    });
    const settings = read({
      ...base, state: "applied", window: true, error: "e".repeat(90), reach: { recent: 1, stale: [] },
      what: {
        on: ["tasks", "bogus", "approvals"], timeoutS: 120, taskMaxMin: "30", security: "strict",
        folders: ["/a", "", 7, ...Array.from({ length: 15 }, (_, i) => `/f${i}`)],
      },
    });
    assert.deepEqual(settings.what, {
      kind: "settings", on: ["approvals", "tasks"], timeoutS: 120, taskMaxMin: null, security: "strict",
      folders: ["/a", ...Array.from({ length: 11 }, (_, i) => `/f${i}`)],
    });
    assert.equal(settings.code, null);
    assert.equal(settings.error, "e".repeat(80));
    assert.equal(settings.window, true);
    assert.deepEqual(settings.reach, { recent: 1, stale: [] });
    assert.equal("window" in read(base) || "reach" in read(base), false);
    assert.equal(read(base).what.security, undefined);
    for (const bad of [{ ...base, code: "12345" }, { ...base, code: undefined }, { ...base, id: "short" }, { ...base, state: "lost" }, null]) {
      assert.equal(read(bad), null, JSON.stringify(bad));
    }
  });

  test("confirmError and bridgeOutdated", () => {
    table(r.confirmError, [
      [[{ confirm: null, error: "rate_limited" }], "rate_limited"], [[{ confirm: null, error: "nope" }], "unknown"],
      [[{ error: "busy" }], null], [[{ confirm: {}, error: "busy" }], null], [[null], null],
    ]);
    table(r.bridgeOutdated, [
      [[{ confirm: null, error: "bridge_outdated", running: "1.40.0", current: "1.45.0 beta" }], { running: "1.40.0", current: "?" }],
      [[{ confirm: null, error: "busy", running: "1" }], null],
    ]);
  });

  test("bridgeRefreshResult and isCancelled", () => {
    table(r.bridgeRefreshResult, [
      [[null, "Error: unknown command 'bridge'"], { state: "failed", status: "needs_update" }],
      [[null, "boom"], { state: "failed", status: "unknown" }],
      [[{ status: "restarted" }], { state: "done", status: "restarted" }],
      [[{ status: "busy", reason: "firmware" }], { state: "busy", reason: "firmware" }],
      [[{ status: "busy", reason: "lunch" }], { state: "busy", reason: null }],
      [[{ status: "cancelled" }], { state: "cancelled" }],
      [[{ status: "weird", error: "cancelled" }], { state: "cancelled" }],
      [[{ status: "Bad Status" }], { state: "failed", status: "unknown" }],
      [[{ status: "port_taken" }, "unknown command"], { state: "failed", status: "port_taken" }],
    ]);
    table(r.isCancelled, [
      [[{ error: "cancelled" }], true], [[{ state: "cancelled" }], true], [[{ cancelled: true }], true],
      [[{ cancelled: "true" }], false], [[null], false],
    ]);
  });
});

describe("voice messages", () => {
  test("voiceState and voiceReady", () => {
    const state = r.voiceState({ model: "ok", on: true, engine: "whisper\u0000", engineSource: "tovik", engineVersion: "1.7.2", ready: true });
    assert.deepEqual(state, {
      engine: "whisper", engineSource: "tovik", engineVersion: "1.7.2", supported: true, model: "ok", modelName: "ggml",
      modelBytes: 574041195, on: true, ready: true, installing: false, legacy: false,
    });
    assert.equal(r.voiceReady(state), true);
    const odd = r.voiceState({ model: "missing", on: false, engine: " ", engineSource: "x", engineVersion: "1 2", supported: false,
      modelName: "base.en", modelBytes: -1, installing: true });
    assert.deepEqual([odd.engine, odd.engineSource, odd.engineVersion, odd.supported, odd.modelName, odd.modelBytes, odd.installing],
      [null, null, null, false, "base.en", 574041195, true]);
    assert.equal(r.voiceReady(odd), false);
    assert.equal(r.voiceReady({ ...state, model: "bad" }), false);
    table(r.voiceState, [[[{ model: "ok", on: "yes" }], null], [[{ model: "gone", on: true }], null], [[null], null]]);
  });

  test("voiceErrorKind", () => table(r.voiceErrorKind, [
    [[null, "error: unknown option --voice"], "update"], [[null, "boom"], "other"],
    [[{ error: "agent" }, "unknown option"], "agent"], [[{ error: "unsupported" }], "unsupported"],
    [[{ error: "engine_run" }], "engine"], [[{ error: "needs_consent" }], "consent"], [[{ error: "declined" }], "consent"],
    [[{ error: "busy" }], "busy"], [[{ error: "manifest_format" }], "verify"], [[{ error: "model_sha" }], "verify"],
    [[{ error: "engine_archive" }], "verify"], [[{ error: "manifest_offline" }], "download"],
    [[{ error: "engine_download_http" }], "download"], [[{ error: "download_model" }], "download"],
    [[{ error: "cancelled" }], "other"], [[{}], "other"],
  ]));

  test("voiceProgress", () => table(r.voiceProgress, [
    [["  progress engine 42 "], { stage: "engine", pct: 42 }], [["progress model 250"], { stage: "model", pct: 100 }],
    [["77%"], { stage: "model", pct: 77 }], [["1000%"], null], [["Baixando o modelo ggml-base"], { stage: "model", pct: 0 }],
    [["Downloading the model ggml"], { stage: "model", pct: 0 }], [["Downloading the model"], null],
    [["progress disk 5"], null], [[5], null],
  ]));
});

describe("other answers", () => {
  test("sdkState and sdkToken", () => {
    table(r.sdkState, [
      [[{ on: true, bridge: "running", sessions: [{ name: "build" }, { name: "\u0007" }, "bot", ...Array(12).fill({ name: "x" })] }],
        { on: true, bridge: true, programs: ["build", "bot", ...Array(10).fill("x")] }],
      [[{ on: false, bridge: "stopped" }], { on: false, bridge: false, programs: [] }],
      [[{ on: "yes" }], null],
    ]);
    const hex = "0123456789abcdef".repeat(4);
    table(r.sdkToken, [
      [[`Your token: tovik_sdk_${hex}.`], `tovik_sdk_${hex}`], [[`xtovik_sdk_${hex}`], null],
      [[`tovik_sdk_${hex}0`], null], [[`tovik_sdk_${hex.toUpperCase()}`], null], [[null], null],
    ]);
  });

  test("serverState and serverChange", () => {
    table(r.serverState, [
      [[{ server: "custom", host: " relay.example\n.com ", fingerprint: "ab cd" }], { kind: "custom", host: "relay.example.com", fingerprint: "abcd" }],
      [[{ server: "invalid", origin: "https://relay.example:8443" }], { kind: "invalid", host: "relay.example:8443", fingerprint: null }],
      [[{ server: "default" }], { kind: "default", host: RELAY_HOST, fingerprint: null }],
      [[{ server: "custom", host: "h".repeat(130) }], { kind: "custom", host: "h".repeat(120), fingerprint: null }],
      [[{ server: "other" }], null],
    ]);
    table(r.serverChange, [
      [[{ state: "pending", origin: "https://r.example\t/", fingerprint: "f".repeat(90) }], { state: "pending", origin: "https://r.example/", fingerprint: "f".repeat(80) }],
      [[{ state: "pending" }], { state: "error", error: "failed" }],
      [[{ state: "done" }], { state: "done" }],
      [[{ state: "error", error: "bad_fingerprint" }], { state: "error", error: "bad_fingerprint" }],
      [[{ error: "Bad!" }], { state: "error", error: "failed" }],
    ]);
  });

  test("terminalOpenResult", () => table(r.terminalOpenResult, [
    [[{ state: "opened", terminal: "iTerm 2" }], { ok: true, terminal: "iTerm 2" }],
    [[{ state: "opened", terminal: "<b>" }], { ok: true, terminal: "Terminal" }],
    [[{ state: "failed", error: "folder_changed" }], { ok: false, error: "folder_changed" }],
    [[{ error: "oops" }], { ok: false, error: "failed" }],
  ]));

  test("isShownApp", () => table(r.isShownApp, [
    [[{ bundled: false }], true], [[{}], true], [[{ bundled: true }], false], [[{ bundled: true, enabled: true }], true],
  ]));

  test("limitsAsked and markLimitsAsked", () => {
    const data = new Map();
    globalThis.localStorage = { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => data.set(k, v) };
    assert.equal(r.limitsAsked(), false);
    r.markLimitsAsked();
    assert.equal(data.get("tovik.limitsAsked"), "1");
    assert.equal(r.limitsAsked(), true);
    data.set("tovik.limitsAsked", "yes");
    assert.equal(r.limitsAsked(), false);
    globalThis.localStorage = { getItem() { throw new Error("denied"); }, setItem() { throw new Error("denied"); } };
    assert.equal(r.limitsAsked(), true);
    assert.doesNotThrow(() => r.markLimitsAsked());
  });
});
