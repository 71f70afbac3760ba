// The phone section's readings: the seen list, the loads and polls read from the plugin's
// answers, the account link, the small texts; and the QR picture the web build draws, decoded
// back to the address it must carry.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import jsQR from "jsqr";

import { QR_MODULES, QR_PIXELS, phoneAppAddress, phoneQrSvg } from "../build-qr.mjs";
import {
  SEEN_KEY,
  codeDigits,
  connectionOn,
  isTermsRefusal,
  linkErrorKey,
  mergeSeenIds,
  pendingVanished,
  phoneRowParts,
  readLink,
  readPhoneLoad,
  readSeenIds,
  rememberSeen,
  revokeToastText,
} from "../src/manager/phone-model.js";
import { newPhones } from "../src/readers/account.js";

const id = (n) => `phone-${String(n).padStart(16, "0")}`;
const DAY = 86_400_000;

function storage(initial = {}, broken = false) {
  const data = new Map(Object.entries(initial));
  const guard = () => {
    if (broken) throw new Error("storage disabled");
  };
  return {
    data,
    getItem: (k) => (guard(), data.has(k) ? data.get(k) : null),
    setItem: (k, v) => (guard(), data.set(k, String(v))),
  };
}

describe("seen phones", () => {
  test("an unreadable stored value counts as no list", () => {
    const cases = [
      [storage({}), []],
      [storage({ [SEEN_KEY]: "not json" }), []],
      [storage({ [SEEN_KEY]: '{"a":1}' }), []],
      [storage({ [SEEN_KEY]: '["a", 3, "b"]' }), ["a", "b"]],
      [storage({ [SEEN_KEY]: '["a"]' }, true), []],
    ];
    for (const [store, want] of cases) assert.deepEqual(readSeenIds(store), want);
  });

  test("writing merges into the stored set and keeps the newest 50", () => {
    const many = Array.from({ length: 60 }, (_, i) => id(i));
    const cases = [
      [[], ["a"], ["a"]],
      [["a", "b"], ["a"], ["b", "a"]],
      [["a"], ["b", "b"], ["a", "b"]],
      [many.slice(0, 49), [id(59), id(58)], [...many.slice(1, 49), id(59), id(58)]],
    ];
    for (const [stored, ids, want] of cases) assert.deepEqual(mergeSeenIds(stored, ids), want);
    assert.equal(mergeSeenIds(many, ["x"]).length, 50);
  });

  test("a remembered phone is no longer new; with no stored list every phone of the last day is", () => {
    const now = 10 * DAY;
    const phones = [
      { id: "a", addedAt: now - 1000 },
      { id: "b", addedAt: now - DAY + 1 },
      { id: "c", addedAt: now - DAY },
      { id: "d", addedAt: null },
    ];
    const store = storage();
    assert.deepEqual(newPhones(phones, readSeenIds(store), now).map((p) => p.id), ["a", "b"]);
    rememberSeen(["a"], store);
    assert.deepEqual(newPhones(phones, readSeenIds(store), now).map((p) => p.id), ["b"]);
    rememberSeen(["b"], storage({}, true));
  });
});

describe("answers", () => {
  const ok = (json, message = "") => ({ ok: true, message, json });
  const refused = { ok: false, message: "", json: { error: "legal_acceptance_required" } };

  test("terms refusals", () => {
    const cases = [
      [refused, true],
      [{ ok: false, message: "Error: legal_acceptance_required", json: null }, true],
      [{ ok: false, message: "Aceite os termos atualizados", json: null }, true],
      [{ ok: true, message: "accept the updated terms", json: {} }, false],
      [{ ok: false, message: "offline", json: null }, false],
      [null, false],
    ];
    for (const [answer, want] of cases) assert.equal(isTermsRefusal(answer), want, JSON.stringify(answer));
  });

  test("a load keeps what a refusal could not read, and fails without a status", () => {
    const before = { st: { on: false }, plus: { device: "old" }, list: [{ id: id(9) }], link: null, voice: "kept" };
    const phone = { id: id(1), name: "Ana's phone", passkey: true, addedAt: 5 };
    const cases = [
      {
        name: "all read",
        answers: { st: ok({ on: true, linked: true }), plus: ok({ device: "Desk" }), list: ok([phone]), live: { tasks: [] }, typing: { on: null } },
        want: { failed: false, legal: false, st: { on: true, linked: true }, plus: { device: "Desk" }, listIds: [id(1)] },
      },
      {
        name: "cloud status and list refused",
        answers: { st: ok({ on: true }), plus: refused, list: refused },
        want: { failed: false, legal: true, st: { on: true }, plus: before.plus, listIds: [id(9)] },
      },
      {
        name: "cloud status without JSON",
        answers: { st: ok({ on: true }), plus: { ok: false, message: "x", json: null }, list: { ok: false, message: "x", json: null } },
        want: { failed: false, legal: false, st: { on: true }, plus: null, listIds: [] },
      },
      { name: "status refused", answers: { st: refused, plus: ok({}), list: ok([]) }, want: { failed: true, legal: true, terms: true } },
      { name: "status without JSON", answers: { st: { ok: false, message: "boom", json: null }, plus: ok({}), list: refused }, want: { failed: true, legal: true, terms: false } },
    ];
    for (const { name, answers, want } of cases) {
      const read = readPhoneLoad(answers, before);
      assert.equal(read.failed, want.failed, name);
      assert.equal(read.legal, want.legal, name);
      if (want.failed) {
        assert.equal(read.terms, want.terms, name);
        continue;
      }
      assert.deepEqual(read.phone.st, want.st, name);
      assert.deepEqual(read.phone.plus, want.plus, name);
      assert.deepEqual(read.phone.list.map((p) => p.id), want.listIds, name);
      assert.equal(read.phone.voice, "kept", name);
    }
  });

  test("a pending phone that left the list", () => {
    const cases = [
      [[], [], false],
      [[{ id: "a" }], [{ id: "a" }, { id: "b" }], false],
      [[{ id: "a" }, { id: "b" }], [{ id: "b" }], true],
      [[{ id: "a" }], [], true],
    ];
    for (const [before, after, want] of cases) assert.equal(pendingVanished(before, after), want);
  });
});

describe("account link", () => {
  test("error texts", () => {
    const cases = [
      ["access_denied", "m_linkDenied"],
      ["expired", "m_linkExpired"],
      ["device_limit", "m_linkLimit"],
      ["unreachable", "m_linkOffline"],
      ["gadget", "m_linkGadget"],
      ["locked", "m_codeLocked"],
      ["nothing_pending", "m_codeExpired"],
      ["agent", "m_linkFailed"],
      ["unknown", "m_linkFailed"],
    ];
    for (const [error, key] of cases) assert.equal(linkErrorKey(error), key, error);
  });

  test("answers and what they do to the terms flag", () => {
    const cases = [
      [{ ok: false, message: "", json: { error: "legal_acceptance_required" } }, "error", true],
      [{ ok: true, message: "", json: { state: "pending", userCode: "ABCD-1234" } }, "pending", false],
      [{ ok: true, message: "", json: { state: "linked" } }, "linked", false],
      [{ ok: true, message: "", json: { state: "code", action: "link", device: "Desk", email: "a@b.c" } }, "code", false],
      [{ ok: false, message: "(stopped: it took too long)", json: null }, "error", null],
    ];
    for (const [answer, state, legal] of cases) {
      const read = readLink(answer);
      assert.equal(read.link.state, state, JSON.stringify(answer));
      assert.equal(read.legal, legal, JSON.stringify(answer));
    }
  });

  test("the gadget-code field keeps four digits", () => {
    const cases = [
      ["12a3", "123"],
      ["123456", "1234"],
      [" 9 8 ", "98"],
      ["", ""],
      [null, ""],
    ];
    for (const [text, want] of cases) assert.equal(codeDigits(text), want);
  });
});

describe("texts", () => {
  test("a revoke's own words", () => {
    const cases = [
      ["Revoked Ana's phone.\nIt can sign in again.", false, "Revoked Ana's phone."],
      ["\n  \nRevoked.\nRemoved from the account.\nMore.", true, "Revoked. Removed from the account."],
      ["Only one line", true, "Only one line"],
      ["", false, null],
      [undefined, true, null],
    ];
    for (const [message, account, want] of cases) assert.equal(revokeToastText(message, account), want);
  });

  test("a phone row: passkey word, added, then seen (or used)", () => {
    const at = Date.UTC(2026, 2, 14, 12);
    const cases = [
      [{ passkey: true, addedAt: at, seenAt: at, usedAt: null }, ["m_phonePasskey", "m_phoneAdded", "m_phoneSeen"]],
      [{ passkey: false, addedAt: null, seenAt: null, usedAt: at }, ["m_phoneViewOnly", "m_phoneSeen"]],
      [{ passkey: false, addedAt: null, seenAt: null, usedAt: null }, ["m_phoneViewOnly"]],
    ];
    for (const [phone, keys] of cases) assert.deepEqual(phoneRowParts(phone, "en").map((p) => p.key), keys);
    const [, added] = phoneRowParts(cases[0][0], "pt");
    assert.match(added.vars.date, /14/);
    assert.notEqual(added.vars.date, phoneRowParts(cases[0][0], "en")[1].vars.date);
  });

  test("the connection is on by the phone status, else by the status event", () => {
    const cases = [
      [{ phone: { st: { on: true } }, status: { phone: { on: false } } }, true],
      [{ phone: { st: { on: false } }, status: { phone: { on: true } } }, false],
      [{ phone: { st: {} }, status: { phone: { on: true } } }, true],
      [{ phone: { st: null }, status: null }, false],
    ];
    for (const [m, want] of cases) assert.equal(connectionOn(m), want);
  });
});

// The SVG as the build writes it: a white square, then one stroked path of horizontal runs.
function modulesOf(svg) {
  const size = Number(/viewBox="0 0 (\d+) \1"/.exec(svg)[1]);
  const grid = Array.from({ length: size }, () => new Array(size).fill(false));
  const d = /<path stroke="#000000" d="([^"]+)"/.exec(svg)[1];
  let x = 0;
  let y = 0;
  for (const [, op, a, b] of d.matchAll(/([Mmh])(-?[\d.]+)(?:\s(-?[\d.]+))?/g)) {
    if (op === "M") [x, y] = [Number(a), Number(b)];
    else if (op === "m") [x, y] = [x + Number(a), y + Number(b)];
    else {
      for (let i = 0; i < Number(a); i += 1) grid[Math.floor(y)][x + i] = true;
      x += Number(a);
    }
  }
  return grid;
}

function decode(grid, scale = 4, quiet = 4) {
  const side = (grid.length + 2 * quiet) * scale;
  const pixels = new Uint8ClampedArray(side * side * 4).fill(255);
  grid.forEach((row, r) =>
    row.forEach((dark, c) => {
      if (!dark) return;
      for (let dy = 0; dy < scale; dy += 1) {
        for (let dx = 0; dx < scale; dx += 1) {
          const at = (((r + quiet) * scale + dy) * side + (c + quiet) * scale + dx) * 4;
          pixels.fill(0, at, at + 3);
        }
      }
    }),
  );
  return jsQR(pixels, side, side)?.data ?? null;
}

describe("the phone-app QR picture", () => {
  test("a fixed grid at a fixed size, white, crisp, decoding to the address", async () => {
    for (const host of ["tovik.invalid", "staging.tovik.example:8443", "a-much-longer-service-host.example.org"]) {
      const address = phoneAppAddress(host);
      const svg = await phoneQrSvg(address);
      assert.match(svg, new RegExp(`width="${QR_PIXELS}" height="${QR_PIXELS}" viewBox="0 0 ${QR_MODULES} ${QR_MODULES}"`), host);
      assert.match(svg, /shape-rendering="crispEdges"/);
      assert.match(svg, new RegExp(`<path fill="#ffffff" d="M0 0h${QR_MODULES}v${QR_MODULES}H0z"/>`));
      assert.equal(decode(modulesOf(svg)), address, host);
    }
  });

  test("an address too long for the grid fails the build", async () => {
    await assert.rejects(phoneQrSvg(phoneAppAddress(`${"x".repeat(90)}.example`)), /does not fit/);
  });
});
