// The gadget functions the wizard and the gadgets section share: addresses, discovery rows, the
// automatic pick, the digit boxes, the three tries and the gadget's lockout, the local-network panel.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  afterEject,
  autoPick,
  canTry,
  clearExpiredLock,
  codeDigits,
  freshAttempts,
  gadgetSubLabel,
  isIpAddress,
  lockSecondsLeft,
  discoverEventBatcher,
  mergeDiscoverEvent,
  mergeDiscoverEvents,
  minutesSeconds,
  nextAttempts,
  noteLocalNetwork,
  spreadDigits,
} from "../src/wizard/gadgets.js";

test("isIpAddress", () => {
  const cases = [
    ["192.168.1.20", true],
    ["  10.0.0.5 ", true],
    ["192.168.1.20:80", true],
    ["0.0.0.0", true],
    ["255.255.255.255:65535", true],
    ["127.0.0.1:1", true],
    ["192.168.1.256", false],
    ["256.1.1.1", false],
    ["192.168.1", false],
    ["192.168.1.20.5", false],
    ["192.168.1.20:0", false],
    ["192.168.1.20:70000", false],
    ["192.168.1.20:", false],
    ["192.168.1.1234", false],
    ["tovik.local", false],
    ["", false],
    [null, false],
    ["１.2.3.4", false],
  ];
  for (const [text, want] of cases) assert.equal(isIpAddress(text), want, JSON.stringify(text));
});

describe("mergeDiscoverEvent", () => {
  const desk = { id: "tovik-a1b2", label: "Tovik-A1B2", name: "Desk", addr: "127.0.0.2", paired: false, online: true };

  test("a found event is appended without its kind, as the native watch names it", () => {
    const rows = mergeDiscoverEvent([], { event: "found", ...desk });
    assert.deepEqual(rows, [desk]);
    assert.deepEqual(mergeDiscoverEvent([], { kind: "found", ...desk }), [desk]);
  });

  test("lost keeps the row and shows it offline", () => {
    const other = { ...desk, id: "tovik-c3d4", addr: "127.0.0.3" };
    const rows = mergeDiscoverEvent([desk, other], { event: "lost", id: desk.id, label: desk.label, name: desk.name, addr: "", paired: false, online: null });
    assert.equal(rows.length, 2);
    assert.deepEqual(rows[0], { ...desk, online: false });
    assert.equal(rows[1], other);
  });

  test("update without an address keeps the known one; with one, takes it", () => {
    const kept = mergeDiscoverEvent([desk], { event: "update", id: desk.id, name: "Kitchen", addr: "", paired: true });
    assert.deepEqual(kept, [{ ...desk, name: "Kitchen", paired: true }]);
    const missing = mergeDiscoverEvent([desk], { event: "update", id: desk.id, online: null });
    assert.deepEqual(missing, [{ ...desk, online: null }]);
    const moved = mergeDiscoverEvent([desk], { event: "update", id: desk.id, addr: "127.0.0.9" });
    assert.equal(moved[0].addr, "127.0.0.9");
  });

  test("the old list is left as it was, and a non-object changes nothing", () => {
    const rows = [desk];
    mergeDiscoverEvent(rows, { event: "lost", id: desk.id });
    assert.deepEqual(rows, [desk]);
    assert.equal(mergeDiscoverEvent(rows, null), rows);
  });
});

describe("mergeDiscoverEvents", () => {
  const row = (id, fields = {}) => ({ id, label: "", name: id, addr: "127.0.0.2", paired: false, online: true, ...fields });
  const found = (id, fields) => ({ event: "found", ...row(id, fields) });

  test("a run gives the rows that merging its events one at a time gives, in first-seen order", () => {
    const start = [row("a"), row("b", { paired: true })];
    const events = [
      found("c", { addr: "127.0.0.3" }),
      { event: "update", id: "a", name: "Desk", addr: "" },
      null,
      { event: "lost", id: "b", addr: "", online: null },
      { kind: "update", id: "d", name: "Shelf" },
      "not an event",
      { event: "update", id: "c", addr: "127.0.0.9", online: true },
      { event: "found", id: "b", online: null, addr: "" },
    ];
    const want = [
      row("a", { name: "Desk" }),
      row("b", { paired: true, online: null }),
      row("c", { addr: "127.0.0.9" }),
      { id: "d", name: "Shelf" },
    ];
    const frozen = structuredClone(start);
    assert.deepEqual(mergeDiscoverEvents(start, events).rows, want);
    assert.deepEqual(events.reduce(mergeDiscoverEvent, start), want);
    assert.deepEqual(start, frozen, "the list given is left as it was");
    assert.equal(mergeDiscoverEvents(start, [null, 1]).rows, start);
    assert.equal(mergeDiscoverEvents(start, []).rows, start);
  });

  test("the pick follows each event in turn, as with the events one by one", () => {
    const cases = [
      // The first open gadget is picked the moment it is found and stays picked; autoPick on the
      // final list alone would pick none of the two.
      ["two found together", [], null, [found("a"), found("b")], "a"],
      ["picked, then lost: the other one", [], null, [found("a"), found("b"), { event: "lost", id: "a" }], "b"],
      ["lost before the second", [], null, [found("a"), { event: "lost", id: "a" }, found("b"), found("c")], "b"],
      ["a paired one is never picked", [], null, [found("a", { paired: true })], null],
      ["a pick made before stays", [row("a"), row("b")], "b", [found("c"), { event: "update", id: "a" }], "b"],
      ["a pick gone offline is dropped", [row("a"), row("b")], "a", [{ event: "lost", id: "a" }], "b"],
    ];
    for (const [what, rows, pick, events, want] of cases) {
      assert.equal(mergeDiscoverEvents(rows, events, pick).pick, want, what);
      const oneByOne = events.reduce((state, event) => {
        const rowsAfter = mergeDiscoverEvent(state.rows, event);
        return { rows: rowsAfter, pick: autoPick(rowsAfter, state.pick) };
      }, { rows, pick });
      assert.equal(oneByOne.pick, want, `${what}, one by one`);
    }
  });

  test("a long run of many gadgets keeps every row once, in first-seen order, with its last word", () => {
    const ids = Array.from({ length: 20_000 }, (_, i) => `g${i}`);
    const events = [...ids.map((id) => found(id)), ...ids.map((id) => ({ event: "lost", id, addr: "" }))];
    const { rows, pick } = mergeDiscoverEvents([], events);
    assert.equal(rows.length, ids.length);
    assert.deepEqual(rows.map((r) => r.id), ids);
    assert.ok(rows.every((r) => r.online === false && r.addr === "127.0.0.2"));
    assert.equal(pick, null);
  });
});

test("discoverEventBatcher hands the events of a burst on once, in order", () => {
  const runs = [];
  const pending = [];
  const take = discoverEventBatcher((events) => runs.push(events), (handOver) => pending.push(handOver));
  take(1);
  take(2);
  take(3);
  assert.equal(pending.length, 1);
  assert.deepEqual(runs, []);
  pending.shift()();
  assert.deepEqual(runs, [[1, 2, 3]]);
  take(4);
  assert.equal(pending.length, 1);
  pending.shift()();
  assert.deepEqual(runs, [[1, 2, 3], [4]]);
});

test("gadgetSubLabel", () => {
  const cases = [
    [{ label: "Tovik-A1B2", name: "Desk", addr: "127.0.0.2:80" }, "Tovik-A1B2 · 127.0.0.2"],
    [{ label: "Tovik-A1B2", name: "Tovik-A1B2", addr: "127.0.0.2:8080" }, "127.0.0.2:8080"],
    [{ label: "", name: "Desk", addr: "" }, ""],
    [{ label: "Lab", name: "Desk", addr: "" }, "Lab"],
    [{ label: "", name: "", addr: "127.0.0.2:8000" }, "127.0.0.2:8000"],
  ];
  for (const [row, want] of cases) assert.equal(gadgetSubLabel(row), want, JSON.stringify(row));
});

test("autoPick", () => {
  const row = (id, paired, online) => ({ id, paired, online });
  const cases = [
    ["single online unpaired gadget", [row("a", false, true)], null, "a"],
    ["a gadget not yet confirmed counts as online", [row("a", false, null)], null, "a"],
    ["a single paired gadget is not picked", [row("a", true, true)], null, null],
    ["two unpaired gadgets: no pick", [row("a", false, true), row("b", false, true)], null, null],
    ["one unpaired beside a paired one", [row("a", true, true), row("b", false, true)], null, "b"],
    ["an offline one is not counted", [row("a", false, false), row("b", false, true)], null, "b"],
    ["the current pick stays", [row("a", false, true), row("b", false, true)], "b", "b"],
    ["a paired pick stays", [row("a", true, true), row("b", false, true)], "a", "a"],
    ["a pick gone offline is lost", [row("a", false, false), row("b", false, true), row("c", false, true)], "a", null],
    ["a lost pick falls to the only open row", [row("a", false, false), row("b", false, true)], "a", "b"],
    ["a pick that is not listed", [row("a", false, true), row("b", false, true)], "zz", null],
    ["nothing listed", [], "a", null],
  ];
  for (const [name, rows, pick, want] of cases) assert.equal(autoPick(rows, pick), want, name);
});

test("codeDigits", () => {
  const cases = [
    ["1 2 3 4", "1234"],
    ["83 39 77", "8339"],
    ["abc", ""],
    ["", ""],
    [undefined, ""],
    ["٣4", "4"],
  ];
  for (const [text, want] of cases) assert.equal(codeDigits(text), want, JSON.stringify(text));
});

test("spreadDigits", () => {
  const empty = ["", "", "", ""];
  const cases = [
    ["one digit into the first box", empty, 0, "5", ["5", "", "", ""], 1],
    ["a code from the first box", empty, 0, "1 2 3 4", ["1", "2", "3", "4"], 3],
    ["spaced digits from the third box stop at the last", empty, 2, "1 2 3 4", ["", "", "1", "2"], 3],
    ["a digit typed into a full box replaces it", ["1", "2", "3", "4"], 1, "7", ["1", "7", "3", "4"], 2],
    ["further digits spread onward over full boxes", ["1", "2", "3", "4"], 1, "78", ["1", "7", "8", "4"], 3],
    ["no digits change nothing", ["1", "", "", ""], 1, "x", ["1", "", "", ""], 1],
    ["the last box keeps the focus", ["1", "2", "3", ""], 3, "9", ["1", "2", "3", "9"], 3],
  ];
  for (const [name, boxes, start, text, want, focus] of cases) {
    const before = [...boxes];
    assert.deepEqual(spreadDigits(boxes, start, text), { boxes: want, focus }, name);
    assert.deepEqual(boxes, before, `${name}: the boxes given are not changed`);
  }
});

describe("attempts", () => {
  const now = 1_000_000;

  test("nextAttempts", () => {
    const fresh = freshAttempts();
    const cases = [
      ["wrong once", fresh, { result: "wrong" }, { wrong: 1, lockedUntil: 0, notice: { kind: "wrong", left: 2 } }],
      ["wrong twice", { ...fresh, wrong: 1 }, { result: "wrong" }, { wrong: 2, lockedUntil: 0, notice: { kind: "wrong", left: 1 } }],
      ["wrong the third time", { ...fresh, wrong: 2 }, { result: "wrong" }, { wrong: 3, lockedUntil: 0, notice: { kind: "outOfTries" } }],
      ["locked for 45 s", { ...fresh, wrong: 1 }, { result: "locked", seconds: 45 }, { wrong: 1, lockedUntil: now + 45_000, notice: { kind: "locked" } }],
      ["other", fresh, { result: "other", message: "no answer" }, { wrong: 0, lockedUntil: 0, notice: { kind: "other", message: "no answer" } }],
      ["paired starts afresh", { wrong: 2, lockedUntil: now + 5, notice: { kind: "wrong", left: 1 } }, { result: "paired" }, fresh],
    ];
    for (const [name, attempts, answer, want] of cases) assert.deepEqual(nextAttempts(attempts, answer, now), want, name);
  });

  test("lockSecondsLeft and canTry", () => {
    const cases = [
      ["nothing", { wrong: 0, lockedUntil: 0 }, 0, true],
      ["a part of a second counts as one", { wrong: 0, lockedUntil: now + 1 }, 1, false],
      ["44.001 s", { wrong: 0, lockedUntil: now + 44_001 }, 45, false],
      ["ended exactly now", { wrong: 0, lockedUntil: now }, 0, true],
      ["ended before", { wrong: 1, lockedUntil: now - 10 }, 0, true],
      ["three wrong codes", { wrong: 3, lockedUntil: 0 }, 0, false],
    ];
    for (const [name, attempts, left, can] of cases) {
      assert.equal(lockSecondsLeft(attempts, now), left, name);
      assert.equal(canTry(attempts, now), can, name);
    }
  });

  test("clearExpiredLock", () => {
    const running = { wrong: 1, lockedUntil: now + 1000, notice: { kind: "locked" } };
    const ended = { wrong: 1, lockedUntil: now, notice: { kind: "locked" } };
    const none = { wrong: 2, lockedUntil: 0, notice: { kind: "wrong", left: 1 } };
    assert.equal(clearExpiredLock(running, now), running);
    assert.equal(clearExpiredLock(none, now), none);
    assert.deepEqual(clearExpiredLock(ended, now), { wrong: 1, lockedUntil: 0, notice: null });
    assert.deepEqual(clearExpiredLock(running, now + 1001), { wrong: 1, lockedUntil: 0, notice: null });
  });

  test("minutesSeconds", () => {
    const cases = [
      [65, "1:05"],
      [45, "0:45"],
      [44.2, "0:45"],
      [0, "0:00"],
      [-3, "0:00"],
      [600, "10:00"],
      [NaN, "0:00"],
    ];
    for (const [seconds, want] of cases) assert.equal(minutesSeconds(seconds), want, String(seconds));
  });
});

describe("local-network panel", () => {
  const idle = { blocked: false, viaBridge: false, disks: null, ejecting: null, ejected: [], failed: null };

  test("noteLocalNetwork", () => {
    const cases = [
      ["not refused", idle, { result: "unreachable", localNetwork: false }, idle],
      ["refused, not reached", idle, { result: "unreachable", localNetwork: true }, { ...idle, blocked: true }],
      ["refused, other failure", idle, { result: "other", localNetwork: true }, { ...idle, blocked: true }],
      ["refused, reached through the bridge", idle, { result: "shown", localNetwork: true }, { ...idle, blocked: true, viaBridge: true }],
      ["refused, a wrong code through the bridge", idle, { result: "wrong", localNetwork: true }, { ...idle, blocked: true, viaBridge: true }],
      [
        "the bridge mark stays",
        { ...idle, blocked: true, viaBridge: true },
        { result: "unreachable", localNetwork: true },
        { ...idle, blocked: true, viaBridge: true },
      ],
    ];
    for (const [name, before, answer, want] of cases) assert.deepEqual(noteLocalNetwork(before, answer), want, name);
    assert.equal(noteLocalNetwork(idle, null), idle);
  });

  test("afterEject", () => {
    const ejecting = { ...idle, blocked: true, ejecting: "/Volumes/Tovik Hub", failed: "/Volumes/Old" };
    assert.deepEqual(afterEject(ejecting, "/Volumes/Tovik Hub", { ok: true, message: "" }), {
      ...idle,
      blocked: true,
      ejected: ["/Volumes/Tovik Hub"],
    });
    assert.deepEqual(afterEject(ejecting, "/Volumes/Tovik Hub", { ok: false, message: "busy" }), {
      ...idle,
      blocked: true,
      failed: "/Volumes/Tovik Hub",
    });
  });
});
