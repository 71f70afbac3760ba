// Phone confirmations read without a page: refusals, the outcome of a change's own answer and of
// a polled confirmation, the bridge refresh, and the card's summary and stale-phone date.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { translate, translator } from "../src/i18n/lang.js";
import { confirmState } from "../src/readers/account.js";
import { CONFIRM_FAILURES } from "../src/readers/constants.js";
import {
  askAnswerOutcome,
  askShown,
  askSummary,
  confirmationOutcome,
  pendLeft,
  endKey,
  refreshOutcome,
  refusalKey,
  staleDate,
  staleNote,
} from "../src/manager/confirm-model.js";

const en = translator("en");
const c = (fields) => confirmState({ confirm: { id: "conf-0001", state: "waiting", code: "123456", ...fields } });

describe("refusals", () => {
  test("every listed cause has its own text; anything else was not sent", () => {
    const cases = [
      ["no_phone", "m_askNoPhone"],
      ["not_linked", "m_askNotLinked"],
      ["off", "m_askOff"],
      ["busy", "m_askBusy"],
      ["rate_limited", "m_askRateLimited"],
      ["bridge", "m_askBridge"],
      ["bridge_outdated", "m_refreshFailed"],
      ["unsupported", "m_askUnsupported"],
      ["malformed", "m_askNotSent"],
      ["unknown", "m_askNotSent"],
      ["something new", "m_askNotSent"],
    ];
    for (const [cause, key] of cases) assert.equal(refusalKey(cause), key, cause);
    for (const cause of CONFIRM_FAILURES) assert.ok(cases.some(([listed]) => listed === cause), `${cause} is covered`);
  });
});

describe("a change's own answer", () => {
  test("waiting shows the card; a window-covered one is told at once", () => {
    const cases = [
      [null, { ask: false, toast: null }],
      [c({}), { ask: true, toast: null }],
      [c({ state: "applied", window: true }), { ask: false, toast: { ok: true, key: "m_askAppliedWindow" } }],
      [c({ state: "failed", window: true, error: "relay down" }), { ask: false, toast: { ok: false, key: "m_askFailed", details: "relay down" } }],
      [c({ state: "applied" }), { ask: false, toast: null }],
    ];
    for (const [conf, want] of cases) {
      const got = askAnswerOutcome(conf);
      assert.equal(got.ask !== null, want.ask, JSON.stringify(conf));
      if (want.toast === null) assert.equal(got.toast, null);
      else for (const [k, v] of Object.entries(want.toast)) assert.equal(got.toast[k], v, `${k} of ${JSON.stringify(conf)}`);
    }
  });
});

describe("a polled confirmation", () => {
  const shown = c({});
  const admit = { kind: "admit", phone: { name: "Ana's phone" } };

  test("the end of the card shown is told by its state; another id changes only the card", () => {
    const cases = [
      ["waiting again", shown, c({ left: 2 }), { ask: true, ended: false }],
      ["gone", shown, null, { ask: false, ended: false }],
      ["another id ended", shown, c({ id: "conf-0002", state: "applied" }), { ask: false, ended: false }],
      ["none shown", null, c({ state: "applied" }), { ask: false, ended: false }],
      ["applied", shown, c({ state: "applied" }), { ask: false, ended: true, ok: true, key: "m_askApplied", admitted: false }],
      ["admitted", c({ what: admit }), c({ state: "applied", what: admit }), { ask: false, ended: true, ok: true, key: "m_pendAllowed", admitted: true }],
      ["wrong code", shown, c({ state: "wrong_code", error: "3 tries" }), { ask: false, ended: true, ok: false, key: "m_askWrongCode", details: "3 tries" }],
      ["cancelled", shown, c({ state: "cancelled" }), { ask: false, ended: true, ok: false, key: "m_askCancelled" }],
      ["denied", shown, c({ state: "denied" }), { ask: false, ended: true, ok: false, key: "m_askDenied" }],
      ["expired", shown, c({ state: "expired" }), { ask: false, ended: true, ok: false, key: "m_askExpired" }],
      ["failed", shown, c({ state: "failed" }), { ask: false, ended: true, ok: false, key: "m_askFailed" }],
    ];
    for (const [name, before, conf, want] of cases) {
      const got = confirmationOutcome(before, conf);
      assert.equal(got.ask !== null, want.ask, name);
      assert.equal(got.ended, want.ended, name);
      if (!want.ended) {
        assert.equal(got.toast, null, name);
        continue;
      }
      assert.equal(got.toast.ok, want.ok, name);
      assert.equal(got.toast.key, want.key, name);
      if (want.details) assert.equal(got.toast.details, want.details, name);
      assert.equal(got.admitted, want.admitted === true, name);
    }
    assert.equal(confirmationOutcome(c({ what: admit }), c({ state: "applied", what: admit })).toast.vars.name, "Ana's phone");
    assert.equal(endKey("something new"), "m_askFailed");
  });
});

describe("bridge refresh", () => {
  test("done runs the next step; busy names why; needs_update offers the update", () => {
    const cases = [
      [{ state: "done", status: "replaced" }, { next: true }],
      [{ state: "busy", reason: "task" }, { next: false, key: "m_refreshBusy", why: "m_busyWhy_task" }],
      [{ state: "busy", reason: null }, { next: false, key: "m_refreshBusy", why: "m_busyWhy_other" }],
      [{ state: "failed", status: "needs_update" }, { next: false, key: "m_restartFailed_needs_update", needsUpdate: true }],
      [{ state: "failed", status: "timeout" }, { next: false, key: "m_refreshFailed", needsUpdate: false }],
      [{ state: "cancelled" }, { next: false, key: "m_refreshFailed", needsUpdate: false }],
    ];
    for (const [result, want] of cases) {
      const got = refreshOutcome(result);
      assert.equal(got.next, want.next, JSON.stringify(result));
      if (want.next) continue;
      assert.equal(got.toast.key, want.key);
      if ("why" in want) assert.equal(got.toast.why, want.why);
      if ("needsUpdate" in want) assert.equal(got.toast.needsUpdate, want.needsUpdate);
    }
  });
});

describe("the card", () => {
  test("request waits are worded in their largest whole unit", () => {
    const cases = [
      [1800, "m_minutes", 30],
      [3600, "m_hours", 1],
      [90, "m_seconds", 90],
      [7200, "m_hours", 2],
    ];
    for (const [timeoutS, unit, n] of cases) {
      const what = c({ what: { on: [], timeoutS } }).what;
      assert.deepEqual(askSummary(what, en), [translate("en", "m_askTimeout", { time: translate("en", unit, { n }) })], String(timeoutS));
    }
  });

  test("the summary lists switches, limits, level and folders, or says a change", () => {
    const what = c({ what: { on: ["history", "approvals", "made-up"], taskMaxMin: 60, security: "practical", folders: ["/Users/ana/code/api/", "C:\\work\\site"] } }).what;
    const parts = askSummary(what, en);
    assert.deepEqual(parts, [
      en("m_askOn_approvals"),
      en("m_askOn_history"),
      en("m_askTaskMax", { n: 60 }),
      en("m_askSecurity", { level: en("m_secPractical") }),
      en("m_askFolder", { name: "api" }),
      en("m_askFolder", { name: "site" }),
    ]);
    assert.deepEqual(askSummary(c({ what: {} }).what, en), [en("m_askChange")]);
    assert.deepEqual(askSummary(c({ what: { kind: "admit", phone: { name: "Pixel" } } }).what, en), [en("m_askAdmit", { name: "Pixel" })]);
  });

  test("wrong tries left: one is singular, in both languages", () => {
    const cases = [
      ["en", 1, "1 wrong try left."],
      ["en", 2, "2 wrong tries left."],
      ["pt", 1, "Resta 1 tentativa."],
      ["pt", 2, "Restam 2 tentativas."],
    ];
    for (const [lang, left, want] of cases) assert.equal(pendLeft(left, translator(lang)), want, `${lang} ${left}`);
  });

  test("the stale phone's date: last seen, else added; two digits in Portuguese", () => {
    const seen = Date.UTC(2026, 6, 3, 12);
    const added = Date.UTC(2026, 0, 20, 12);
    const cases = [
      [{ lastSeen: seen, addedAt: added }, "pt", "03/07"],
      [{ lastSeen: null, addedAt: added }, "pt", "20/01"],
      [{ lastSeen: null, addedAt: null }, "pt", "-"],
      [{ lastSeen: null, addedAt: null }, "en", "-"],
    ];
    for (const [phone, lang, want] of cases) assert.equal(staleDate(phone, lang), want);
    assert.match(staleDate({ lastSeen: seen }, "en"), /^(Jul 3|3 Jul)$/);
  });

  test("the stale note only while no phone was reached lately", () => {
    const stale = [{ id: "AAAAAAAAAAAAAAAAAAAAAA", name: "Old phone", lastSeen: Date.UTC(2026, 6, 3, 12) }];
    const cases = [
      [{ recent: 0, stale }, "Old phone"],
      [{ recent: 1, stale }, null],
      [{ recent: 0, stale: [] }, null],
    ];
    for (const [reach, want] of cases) assert.equal(staleNote(c({ reach }), "pt")?.name ?? null, want, JSON.stringify(reach));
  });

  test("shown only while waiting with a six-digit code", () => {
    const cases = [
      [c({}), true],
      [{ ...c({}), code: "12345" }, false],
      [{ ...c({}), state: "applied" }, false],
      [null, false],
    ];
    for (const [ask, want] of cases) assert.equal(askShown(ask), want);
  });
});
