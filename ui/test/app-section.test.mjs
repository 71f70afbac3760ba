// The app section's readings: the restart card after each answer, the relay server's steps and
// fields.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import fc from "fast-check";
import { bridgeRefreshResult, serverChange } from "../src/readers/other.js";
import {
  codeReady,
  DEFAULT_RELAY_ORIGIN,
  isDefaultOrigin,
  RESTART_STATES,
  restartAfter,
  restartFailureKey,
  restartShown,
  serverAfter,
  serverLine,
  serverUrl,
  storeShowFps,
  typedCode,
  whyKey,
} from "../src/manager/app-section-model.js";

describe("restart card", () => {
  test("the state after an answer", () => {
    const cases = [
      [{ state: "idle" }, { status: "restarted" }, { state: "done" }],
      [{ state: "idle" }, { status: "busy", reason: "task" }, { state: "busy", reason: "task" }],
      [{ state: "idle" }, { status: "busy", reason: "lunch" }, { state: "busy", reason: null }],
      [{ state: "waiting", reason: "task" }, { status: "cancelled" }, { state: "cancelled" }],
      [{ state: "waiting", reason: "task" }, { error: "cancelled" }, { state: "cancelled" }],
      // A cancel asked for wins, whatever the stopped job answers.
      [{ state: "cancelling", reason: "task" }, null, { state: "cancelled" }],
      [{ state: "cancelling" }, { status: "timeout" }, { state: "cancelled" }],
      [{ state: "idle" }, { status: "no_spawn" }, { state: "failed", status: "no_spawn" }],
      [{ state: "idle" }, { status: "Weird!" }, { state: "failed", status: "unknown" }],
    ];
    for (const [before, json, want] of cases) {
      assert.deepEqual(restartAfter(before, bridgeRefreshResult(json, "")), want, JSON.stringify([before, json]));
    }
  });

  test("an answer without JSON that says the program is too old fails as needs_update", () => {
    const result = bridgeRefreshResult(null, "Unknown command: bridge refresh");
    const after = restartAfter({ state: "idle" }, result);
    assert.deepEqual(after, { state: "failed", status: "needs_update" });
    assert.equal(restartFailureKey(after.status), "m_restartFailed_needs_update");
  });

  test("the card's data-state", () => {
    const cases = [
      [{ state: "waiting" }, true, "waiting"],
      [{ state: "cancelling" }, true, "cancelling"],
      [{ state: "cancelling" }, false, "cancelled"],
      [{ state: "busy", reason: "task" }, false, "busy"],
      [{ state: "nonsense" }, false, "idle"],
      [null, false, "idle"],
    ];
    for (const [restart, running, want] of cases) assert.equal(restartShown(restart, running), want, JSON.stringify([restart, running]));
  });

  test("texts of reasons and failures", () => {
    assert.equal(whyKey("task"), "m_busyWhy_task");
    assert.equal(whyKey(null), "m_busyWhy_other");
    assert.equal(restartFailureKey("locked"), "m_restartFailed_locked");
    assert.equal(restartFailureKey("unknown"), "m_restartFailed");
  });
});

describe("relay server", () => {
  const fresh = { st: { kind: "default", host: "relay.x", fingerprint: null }, url: "https://mine.example", step: null, digits: "12", wrong: false };

  test("each change answer's step", () => {
    const pending = { state: "pending", origin: "https://mine.example", fingerprint: "ab:cd" };
    const cases = [
      [pending, { step: serverChange(pending), digits: "", wrong: false, url: "https://mine.example" }, null, false],
      [{ state: "done" }, { step: null, url: "", digits: "", wrong: false }, { ok: true, key: "m_serverDone" }, true],
      [{ state: "error", error: "bad_code" }, { digits: "", wrong: true }, null, false],
      [{ state: "error", error: "locked" }, { step: null }, { ok: false, key: "m_codeLocked" }, false],
      [{ state: "error", error: "nothing_pending" }, { step: null }, { ok: false, key: "m_codeExpired" }, false],
      [{ state: "error", error: "agent" }, { step: null }, { ok: false, key: "m_serverAgent" }, false],
      [{ state: "error", error: "refused" }, { step: null }, { ok: false, key: "m_serverRefused" }, false],
      [{ state: "error", error: "dns_failed" }, { step: null }, { ok: false, key: "m_serverFailed", vars: {}, code: "dns_failed" }, false],
      [null, { step: null }, { ok: false, key: "m_serverFailed", vars: {}, code: "failed" }, false],
    ];
    for (const [json, wantServer, wantToast, wantReload] of cases) {
      const { server, toast, reload } = serverAfter({ ...fresh, step: { state: "pending", origin: "o", fingerprint: null } }, serverChange(json));
      for (const [key, value] of Object.entries(wantServer)) assert.deepEqual(server[key], value, `${JSON.stringify(json)} ${key}`);
      assert.equal(server.st, fresh.st);
      if (wantToast === null) assert.equal(toast, null);
      else for (const [key, value] of Object.entries(wantToast)) assert.deepEqual(toast[key], value, `${JSON.stringify(json)} toast ${key}`);
      assert.equal(reload, wantReload);
    }
  });

  test("an address needs its scheme and 3 to 190 characters without blanks", () => {
    const cases = [
      [" https://relay.mine.org ", "https://relay.mine.org"],
      ["http://abc", "http://abc"],
      ["relay.mine.org", null],
      ["https://ab", null],
      ["https://a b.org", null],
      ["ftp://relay.mine.org", null],
      [`https://${"a".repeat(190)}`, `https://${"a".repeat(190)}`],
      [`https://${"a".repeat(191)}`, null],
    ];
    for (const [typed, want] of cases) assert.equal(serverUrl(typed), want, typed);
  });

  test("the code field and the maker's default origin", () => {
    assert.equal(typedCode("1a2-3 45"), "1234");
    assert.equal(codeReady("123"), false);
    assert.equal(codeReady("1234"), true);
    assert.equal(isDefaultOrigin(`${DEFAULT_RELAY_ORIGIN}/`), true);
    assert.equal(isDefaultOrigin("https://relay.mine.org"), false);
  });

  test("the status line", () => {
    assert.deepEqual(serverLine(null), ["m_loading", {}]);
    assert.deepEqual(serverLine({ kind: "custom", host: "r.mine", fingerprint: null }), ["m_serverCustom", { host: "r.mine", fp: "?" }]);
    assert.deepEqual(serverLine({ kind: "invalid", host: "x", fingerprint: null }), ["m_serverInvalid", {}]);
    assert.deepEqual(serverLine({ kind: "default", host: "x", fingerprint: null }), ["m_serverDefault", {}]);
  });

  test("readings never throw on any JSON and stay within their states", () => {
    fc.assert(
      fc.property(fc.jsonValue(), fc.jsonValue(), (before, json) => {
        assert.ok(RESTART_STATES.includes(restartAfter(before, bridgeRefreshResult(json, "")).state));
        assert.ok(RESTART_STATES.includes(restartShown(before, true)));
        const { server } = serverAfter(before, serverChange(json));
        assert.equal(typeof server.digits, "string");
        assert.equal(typeof server.wrong, "boolean");
      }),
    );
  });
});

test("the overlay switch is stored as 1 or 0, and a broken storage is no failure", () => {
  const stored = new Map();
  const storage = { setItem: (key, value) => stored.set(key, value) };
  storeShowFps(true, storage);
  assert.equal(stored.get("tovik.showFps"), "1");
  storeShowFps(false, storage);
  assert.equal(stored.get("tovik.showFps"), "0");
  assert.doesNotThrow(() =>
    storeShowFps(true, {
      setItem: () => {
        throw new Error("full");
      },
    }),
  );
});
