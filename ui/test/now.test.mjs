// The now section's readings under a fixed clock and time zone: sessions away and their times,
// the limit bars, the app's resource estimate, and the texts of the banners and toasts.
process.env.TZ = "America/New_York";

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import fc from "fast-check";
import { translate } from "../src/i18n/lang.js";
import { bridgeRefreshResult } from "../src/readers/other.js";
import {
  AWAY_READ_MAX,
  awayOpenToast,
  awayTimeText,
  budgetRows,
  fpsText,
  kbText,
  limitBar,
  localNetTexts,
  needsHelper,
  panicEnded,
  panicLead,
  readAwayEntry,
  readAwayList,
  readBudget,
  restartToast,
  unseenAway,
} from "../src/manager/now-model.js";

// Wednesday 12 March 2025, 10:00 in New York; the clocks went forward on Sunday the 9th.
const NOW = new Date(2025, 2, 12, 10, 0).getTime();
const at = (day, hour, minute) => new Date(2025, 2, day, hour, minute).getTime();

const entry = (extra = {}) => ({
  id: "s_1",
  state: "ended",
  where: "terminal",
  why: "phone",
  startedAt: at(12, 8, 0),
  endedAt: at(12, 9, 30),
  agent: "claude",
  ...extra,
});
const ok = (sessions) => ({ ok: true, message: "", json: { sessions } });

describe("sessions away", () => {
  test("an entry is kept only when every rule holds", () => {
    const cases = [
      ["a 25-character agent", entry({ agent: "a".repeat(25) }), false],
      ["a 24-character agent", entry({ agent: "a".repeat(24) }), true],
      ["an unknown why", entry({ why: "boredom" }), false],
      ["a zero start", entry({ startedAt: 0 }), false],
      ["a start that is not finite", entry({ startedAt: Infinity }), false],
      ["an id starting with a hyphen", entry({ id: "-s" }), false],
      ["an id of 65", entry({ id: "s".repeat(65) }), false],
      ["an id of 64", entry({ id: "s".repeat(64) }), true],
      ["an unknown state", entry({ state: "paused" }), false],
      ["an unknown place", entry({ where: "cloud" }), false],
      ["no agent", entry({ agent: undefined }), false],
    ];
    for (const [name, value, kept] of cases) assert.equal(readAwayEntry(value) !== null, kept, name);
  });

  test("a text over its limit is dropped, never shortened", () => {
    const read = readAwayEntry(
      entry({ label: "L".repeat(201), folder: "F".repeat(200), path: "/".repeat(1025), session: "s".repeat(128), summary: "x".repeat(4001) }),
    );
    assert.equal(read.label, "");
    assert.equal(read.folder, "F".repeat(200));
    assert.equal(read.path, "");
    assert.equal(read.session, "s".repeat(128));
    assert.equal(read.summary, null);
  });

  test("end times, flags and the running state", () => {
    const cases = [
      [entry({ state: "running", endedAt: at(12, 9, 0) }), null],
      [entry({ endedAt: -5 }), null],
      [entry({ endedAt: "9:30" }), null],
      [entry(), at(12, 9, 30)],
    ];
    for (const [value, want] of cases) assert.equal(readAwayEntry(value).endedAt, want);
    const flags = readAwayEntry(entry({ canResume: "true", seen: 1 }));
    assert.deepEqual([flags.canResume, flags.seen], [false, false]);
    const yes = readAwayEntry(entry({ canResume: true, seen: true }));
    assert.deepEqual([yes.canResume, yes.seen], [true, true]);
  });

  test("the list reads the first 100 entries only; a failed answer gives nothing", () => {
    const many = Array.from({ length: AWAY_READ_MAX + 5 }, (_, i) => entry({ id: `s${i}` }));
    const list = readAwayList(ok([{ bad: true }, ...many]));
    assert.equal(list.at(-1).id, `s${AWAY_READ_MAX - 2}`);
    assert.equal(list[0].id, "s0");
    for (const answer of [{ ok: false, message: "x", json: { sessions: many } }, ok("no"), { ok: true, json: null }, null]) {
      assert.equal(readAwayList(answer), null);
    }
    assert.deepEqual(unseenAway([readAwayEntry(entry({ id: "a", seen: true })), readAwayEntry(entry({ id: "b" }))]).map((e) => e.id), ["b"]);
    assert.deepEqual(unseenAway(null), []);
  });

  test("the time text compares local midnights, across the change of the clocks too", () => {
    const cases = [
      ["ended this morning", entry(), "en", "m_awayEndedToday", /^09:30\sAM$/u],
      ["failed at 23:50 yesterday", entry({ state: "failed", endedAt: at(11, 23, 50) }), "en", "m_awayFailedYesterday", /^11:50\sPM$/u],
      ["ended at 23:50 yesterday, in Portuguese", entry({ endedAt: at(11, 23, 50) }), "pt", "m_awayEndedYesterday", /^23:50$/],
      ["ended two days ago", entry({ endedAt: at(10, 0, 5) }), "en", "m_awayEndedOn", /^12:05\sAM$/u],
      // The 8th to the 12th spans the night the clocks went forward.
      ["ended before the change", entry({ endedAt: at(8, 23, 50) }), "pt", "m_awayEndedOn", /^23:50$/],
      ["ended after now (a clock ahead)", entry({ endedAt: NOW + 3_600_000 }), "en", "m_awayEndedToday", /^11:00\sAM$/u],
    ];
    for (const [name, value, lang, key, time] of cases) {
      const text = awayTimeText(readAwayEntry(value), NOW, lang);
      assert.equal(text.key, key, name);
      assert.match(text.vars.time, time, name);
    }
    const days = [
      [at(10, 0, 5), "en", "03/10"],
      [at(10, 0, 5), "pt", "10/03"],
      [at(8, 23, 50), "pt", "08/03"],
    ];
    for (const [endedAt, lang, day] of days) assert.equal(awayTimeText(readAwayEntry(entry({ endedAt })), NOW, lang).vars.day, day);
    assert.deepEqual(awayTimeText(readAwayEntry(entry({ state: "running" })), NOW, "en"), { key: "m_awayRunning", vars: {} });
    // On the day the clocks went forward the two midnights are 23 hours apart.
    assert.equal(new Date(2025, 2, 9, 12).getTimezoneOffset(), 240);
    const dayOfChange = new Date(2025, 2, 9, 10, 0).getTime();
    assert.equal(awayTimeText(readAwayEntry(entry({ endedAt: at(8, 0, 30) })), dayOfChange, "en").key, "m_awayEndedYesterday");
    assert.equal(awayTimeText(readAwayEntry(entry({ endedAt: at(7, 23, 59) })), dayOfChange, "en").key, "m_awayEndedOn");
  });

  test("an open answer picks its toast; only helper_missing asks for the helper", () => {
    const cases = [
      [{ ok: true, json: { opened: true, app: "iTerm" } }, { ok: true, key: "m_awayOpened", vars: { app: "iTerm" } }],
      [{ ok: true, json: { opened: true, app: "x".repeat(41) } }, { ok: true, key: "m_awayOpened", vars: { app: "Terminal" } }],
      [{ ok: true, json: { opened: true } }, { ok: true, key: "m_awayOpened", vars: { app: "Terminal" } }],
      [{ ok: true, json: { opened: false, reason: "no_gui" } }, { ok: false, key: "m_awayRefused_no_gui", vars: {} }],
      [{ ok: false, json: { reason: "helper_blocked" } }, { ok: false, key: "m_awayRefused_helper_blocked", vars: {} }],
      [{ ok: false, json: { reason: "weird" } }, { ok: false, key: "m_awayRefused_failed", vars: {} }],
      [{ ok: false, message: "boom", json: null }, { ok: false, key: "m_awayRefused_failed", vars: {} }],
    ];
    for (const [answer, want] of cases) assert.deepEqual(awayOpenToast(answer), want, JSON.stringify(answer));
    assert.equal(needsHelper({ ok: false, json: { reason: "helper_missing" } }), true);
    assert.equal(needsHelper({ ok: true, json: { reason: "helper_missing" } }), false);
    assert.equal(needsHelper({ ok: false, json: { reason: "no_terminal" } }), false);
  });
});

describe("limit bars", () => {
  test("the percent is clamped, hot from 80, a dash when missing; the reset only when ahead", () => {
    const nowSec = Math.floor(NOW / 1000);
    const cases = [
      [{ pct: 80 }, { n: 80, shown: "80%", hot: true, resets: null }],
      [{ pct: 79 }, { n: 79, shown: "79%", hot: false, resets: null }],
      [{}, { n: 0, shown: "–", hot: false, resets: null }],
      [{ pct: "50" }, { n: 0, shown: "–", hot: false, resets: null }],
      [{ pct: 140 }, { n: 100, shown: "100%", hot: true, resets: null }],
      [{ pct: -3 }, { n: 0, shown: "0%", hot: false, resets: null }],
      [{ pct: 10, reset: nowSec + 3600 }, { n: 10, shown: "10%", hot: false, resets: "1 h 00 min" }],
      [{ pct: 10, reset: nowSec }, { n: 10, shown: "10%", hot: false, resets: null }],
      [undefined, { n: 0, shown: "–", hot: false, resets: null }],
    ];
    for (const [part, want] of cases) assert.deepEqual(limitBar(part, NOW), want, JSON.stringify(part));
  });
});

describe("the app's resource estimate", () => {
  const budget = (extra = {}) => ({
    band: "ok",
    fw: "1.9.0",
    ram: { band: "ok", need: 2048, ok: 4096, max: 8192 },
    storage: { band: "attention", slots: 3, bytes: 11_520, share: 23_040 },
    cpu: { band: "over", loadPct: 45, fps: 15, realFps: 12.345 },
    ...extra,
  });

  test("read only when it and each part carry a known band", () => {
    const cases = [
      ["no top band", budget({ band: undefined })],
      ["an unknown band", budget({ band: "fine" })],
      ["a part without a band", budget({ cpu: { loadPct: 5 } })],
      ["a part that is not an object", budget({ ram: 5 })],
    ];
    for (const [name, value] of cases) assert.equal(readBudget(value), null, name);
    assert.notEqual(readBudget(budget()), null);
  });

  test("rows: fill against the maximum, the storage share, and 90 % of the processor, in each language's figures", () => {
    const rows = (lang, extra) => budgetRows(readBudget(budget(extra)), (key, vars) => translate(lang, key, vars), lang);
    assert.deepEqual(
      rows("en").map((r) => [r.name, r.band, r.width, r.valueNow, r.value]),
      [
        ["ram", "ok", 25, 25, "2.0 KB"],
        ["storage", "attention", 50, 50, "3 slots · 11.5 KB"],
        ["cpu", "over", 50, 50, "45 % · 12.3/15 fps"],
      ],
    );
    assert.deepEqual(
      rows("pt").map((r) => r.value),
      ["2,0 KB", "3 espaços · 11,5 KB", "45 % · 12,3/15 fps"],
    );
    assert.equal(rows("en", { storage: { band: "ok", slots: 1, bytes: 2304 } })[1].value, "1 slot · 2.3 KB");
  });

  test("edge cases: no maximum, no share, a tiny fill, numbers that are not finite", () => {
    const cases = [
      ["max 0 compares against one byte", { ram: { band: "ok", need: 300, max: 0 } }, "ram", 100, 100],
      ["no share compares against 23,040 bytes", { storage: { band: "ok", slots: 1, bytes: 2304 } }, "storage", 10, 10],
      ["a tiny fill still shows 3 %", { ram: { band: "ok", need: 1, max: 100_000 } }, "ram", 3, 0],
      ["a need that is not finite reads as 0", { ram: { band: "ok", need: "big", max: 10 } }, "ram", 3, 0],
      ["more than the maximum", { cpu: { band: "over", loadPct: 200 } }, "cpu", 100, 100],
    ];
    for (const [name, extra, rowName, width, valueNow] of cases) {
      const row = budgetRows(readBudget(budget(extra)), (key) => key, "en").find((r) => r.name === rowName);
      assert.deepEqual([row.width, row.valueNow], [width, valueNow], name);
    }
    const noRates = budgetRows(readBudget(budget({ cpu: { band: "ok", loadPct: 7, fps: 15 } })), (key) => key, "en").at(-1);
    assert.equal(noRates.value, "7 %");
    assert.equal(readBudget(budget({ fw: "v".repeat(30) })).fw, "v".repeat(20));
    assert.equal(readBudget(budget({ fw: 3 })).fw, null);
  });

  test("KB texts have exactly one decimal, with the language's decimal sign and no grouping", () => {
    const cases = [
      [0, "0.0 KB", "0,0 KB"],
      [1536, "1.5 KB", "1,5 KB"],
      [2049, "2.0 KB", "2,0 KB"],
      [1_048_576, "1048.6 KB", "1048,6 KB"],
    ];
    for (const [bytes, en, pt] of cases) assert.deepEqual([kbText(bytes, "en"), kbText(bytes, "pt")], [en, pt]);
  });

  test("the frame-rate corner: one decimal at most, a dash when unknown", () => {
    const cases = [
      [{ fps: 12.345, drawMs: 4 }, "12.3 fps · 4 ms", "12,3 fps · 4 ms"],
      [{ fps: undefined, drawMs: 0.06 }, "— fps · 0.1 ms", "— fps · 0,1 ms"],
      [undefined, "— fps · — ms", "— fps · — ms"],
    ];
    for (const [stats, en, pt] of cases) assert.deepEqual([fpsText(stats, "en"), fpsText(stats, "pt")], [en, pt]);
  });
});

describe("banners and toasts", () => {
  test("the panic banner's lead by who stopped it and whether the time reads", () => {
    const stopped = at(12, 9, 5);
    const cases = [
      [{ by: "phone", at: stopped }, { key: "m_panicByPhoneAt", vars: { time: "09:05" } }],
      [{ by: "phone" }, { key: "m_panicByPhone", vars: {} }],
      [{ by: "desk", at: stopped }, { key: "m_panicHereAt", vars: { time: "09:05" } }],
      [{ at: "soon" }, { key: "m_panicHere", vars: {} }],
      [null, null],
      [true, null],
    ];
    for (const [panic, want] of cases) assert.deepEqual(panicLead(panic), want, JSON.stringify(panic));
    for (const [panic, want] of [[{ ended: 3 }, 3], [{ ended: -1 }, 0], [{ ended: "2" }, 0], [{}, 0]]) assert.equal(panicEnded(panic), want);
  });

  test("the local-network banner names what macOS blocks", () => {
    const cases = [
      [{ responsible: "Tovik Bridge" }, "m_lnLeadBridge", "m_lnStep2Bridge", undefined],
      [{ responsible: "iTerm2" }, "m_lnLeadApp", "m_lnStep2", "iTerm2"],
      [{ responsible: "Tovik" }, "m_lnLead", "m_lnStep2", "Tovik Hub"],
      [{ responsible: "" }, "m_lnLead", "m_lnStep2", "Tovik Hub"],
      [true, "m_lnLead", "m_lnStep2", "Tovik Hub"],
    ];
    for (const [blocked, lead, step2, app] of cases) {
      const texts = localNetTexts(blocked);
      assert.deepEqual([texts.lead.key, texts.step2.key, texts.step2.vars.app], [lead, step2, app], JSON.stringify(blocked));
    }
  });

  test("a restart's answer picks the toast", () => {
    const cases = [
      [{ status: "restarted" }, "", { key: "restart:done", ok: true, text: "m_restartDone" }],
      [{ status: "busy", reason: "firmware" }, "", { key: "restart:busy", ok: false, text: "m_restartBusy", why: "m_busyWhy_firmware" }],
      [{ status: "busy", reason: "lunch" }, "", { key: "restart:busy", ok: false, text: "m_restartBusy", why: "m_busyWhy_other" }],
      [{ status: "no_spawn" }, "", { key: "restart:failed", ok: false, text: "m_restartFailed_no_spawn" }],
      [{ status: "exploded" }, "", { key: "restart:failed", ok: false, text: "m_restartFailed" }],
      [null, "Usage: tovik <command>", { key: "restart:failed", ok: false, text: "m_restartFailed_needs_update", needsUpdate: true }],
      [{ status: "cancelled" }, "", null],
    ];
    for (const [answer, output, want] of cases) {
      const toast = restartToast(bridgeRefreshResult(answer, output));
      const got = toast === null ? null : { key: toast.key, ok: toast.ok, text: toast.text.key, ...(toast.why ? { why: toast.why } : {}), ...(toast.needsUpdate ? { needsUpdate: true } : {}) };
      assert.deepEqual(got, want, JSON.stringify(answer));
    }
  });
});

describe("now readers on any JSON", () => {
  const awayish = fc.record(
    {
      id: fc.oneof(fc.constant("s1"), fc.string({ maxLength: 70 })),
      state: fc.constantFrom("running", "ended", "failed", "other"),
      where: fc.constantFrom("terminal", "hosted"),
      why: fc.constantFrom("phone", "move", "autopilot", "plan", "x"),
      startedAt: fc.oneof(fc.constant(1), fc.double()),
      endedAt: fc.oneof(fc.integer(), fc.double(), fc.string()),
      agent: fc.string({ maxLength: 30 }),
      label: fc.string({ maxLength: 260 }),
      summary: fc.string({ maxLength: 4100 }),
    },
    { requiredKeys: [] },
  );

  test("the away reader never throws and keeps at most 100 entries with their limits", () => {
    fc.assert(
      fc.property(fc.oneof(fc.jsonValue(), fc.array(fc.oneof(awayish, fc.jsonValue()), { maxLength: 130 })), fc.boolean(), (sessions, okFlag) => {
        const list = readAwayList({ ok: okFlag, message: "", json: { sessions } });
        if (list === null) return;
        assert.ok(list.length <= AWAY_READ_MAX);
        for (const e of list) {
          assert.ok(Array.from(e.label).length <= 200 && Array.from(e.agent).length <= 24);
          assert.ok(e.summary === null || Array.from(e.summary).length <= 4000);
          assert.doesNotThrow(() => awayTimeText(e, NOW, "pt"));
        }
      }),
      { numRuns: 200 },
    );
  });

  test("the budget reader and its rows never throw and keep the bars within 0..100", () => {
    const part = fc.record({ band: fc.constantFrom("ok", "attention", "over"), need: fc.jsonValue(), max: fc.jsonValue(), bytes: fc.double(), share: fc.double(), slots: fc.integer(), loadPct: fc.double(), fps: fc.jsonValue(), realFps: fc.double() }, { requiredKeys: ["band"] });
    fc.assert(
      fc.property(fc.oneof(fc.jsonValue(), fc.record({ band: fc.constantFrom("ok", "over"), fw: fc.jsonValue(), ram: part, storage: part, cpu: part })), (value) => {
        const read = readBudget(value);
        if (read === null) return;
        for (const row of budgetRows(read, (key, vars) => translate("pt", key, vars), "pt")) {
          assert.ok(row.width >= 3 && row.width <= 100, String(row.width));
          assert.ok(row.valueNow >= 0 && row.valueNow <= 100, String(row.valueNow));
          assert.doesNotMatch(row.value, /NaN|Infinity/);
        }
      }),
    );
  });

  test("limit bars never throw and stay within 0..100", () => {
    fc.assert(
      fc.property(fc.jsonValue(), (part) => {
        const bar = limitBar(part, NOW);
        assert.ok(bar.n >= 0 && bar.n <= 100);
      }),
    );
  });
});
