// The page's reading of app cards and its text cleaner, and the shared card table: every card
// the native check is tested with, with the page's own verdict beside it.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import {
  cleanText, frameSlot, liveFields, liveWidgets, normalizeCard, normalizeCardAnim, normalizeFrameSteps, normalizeWidget,
  widgetFields,
} from "../src/screen/card.js";

const text = (value) => ({ t: "text", value });
const card = (...items) => ({ v: 1, items });
const ring = (extra = {}) => ({ t: "ring", value: 0.5, ...extra });
const liveRing = (id, live = {}, extra = {}) => ({ t: "ring", value: 0.5, id, live, ...extra });

describe("cleanText", () => {
  test("white space collapses, controls and format characters go, the ends are trimmed", () => {
    const cases = [
      ["one\ntwo", "one two"],
      ["one\r\n\t two", "one two"],
      // Right-to-left override and zero-width joiner.
      ["ab\u202ecd", "abcd"],
      ["a\u200db", "ab"],
      // No-break space, a space separator, the line and paragraph separators and the byte-order
      // mark are white space and collapse with their neighbours.
      ["a\u00a0 \u2003b", "a b"],
      ["a\u2028\u2029b", "a b"],
      ["a \ufeff b", "a b"],
      ["\ufeffa\u3000", "a"],
      // A format character is removed only after the white space has collapsed: the two spaces
      // around it stay two.
      ["a \u200b b", "a  b"],
      // Controls, including the C1 range, and the bidirectional marks and isolates.
      ["a\u0000b\u001fc\u007fd\u0085e\u009ff", "abcdef"],
      ["\u061c\u200e\u200fx\u2066\u2067\u2068\u2069", "x"],
      ["soft\u00adhyphen", "softhyphen"],
      ["  \t spaced  \n", "spaced"],
      ["", ""],
    ];
    for (const [input, want] of cases) assert.equal(cleanText(input, 100), want, JSON.stringify(input));
  });

  test("text is composed before anything is counted", () => {
    // e + combining acute is one code point once composed.
    assert.equal(cleanText("e\u0301".repeat(5), 5), "\u00e9".repeat(5));
    assert.equal(cleanText("Cafe\u0301", 4), "Caf\u00e9");
  });

  test("the cut keeps whole characters, counted in code points", () => {
    const emoji = "\u{1F600}";
    assert.equal(cleanText(emoji.repeat(30), 24), emoji.repeat(24));
    assert.equal(Array.from(cleanText(emoji.repeat(30), 24)).length, 24);
    assert.equal(cleanText("abcdef", 3), "abc");
    assert.equal(cleanText("abc", 3), "abc");
    // Spaces inside count; the trim happens before the cut.
    assert.equal(cleanText("  ab cd", 4), "ab c");
  });

  test("anything but a text gives the empty text", () => {
    for (const value of [42, 0, true, null, undefined, ["a"], { a: 1 }]) assert.equal(cleanText(value, 10), "", String(value));
  });
});

describe("normalizeCard", () => {
  test("the card's shape", () => {
    const cases = [
      ["v as the text 1", { v: "1", items: [text("a")] }, null],
      ["v 2", { v: 2, items: [text("a")] }, null],
      ["no items", { v: 1, items: [] }, null],
      ["five items", card(text("a"), text("b"), text("c"), text("d"), text("e")), null],
      ["items not a list", { v: 1, items: text("a") }, null],
      ["an array", [text("a")], null],
      ["null", null, null],
    ];
    for (const [what, input, want] of cases) assert.equal(normalizeCard(input), want, what);
    assert.equal(normalizeCard(card(text("a"), text("b"), text("c"), text("d"))).items.length, 4);
  });

  test("a card record holds its members in order, with icon and bg null when missing", () => {
    const got = normalizeCard({ items: [text(" Hi ")], v: 1, title: " Weather\n now ", extra: 1 });
    assert.deepEqual(got, { v: 1, title: "Weather now", items: [{ t: "text", value: "Hi" }], icon: null, bg: null });
    assert.deepEqual(Object.keys(got), ["v", "title", "items", "icon", "bg"]);
    assert.equal(normalizeCard({ ...card(text("a")), title: "T".repeat(30) }).title, "T".repeat(24));
    assert.equal(normalizeCard({ ...card(text("a")), title: 5 }).title, "");
  });

  test("rows hold one or two leaves", () => {
    const one = normalizeCard(card({ t: "row", items: [{ t: "big", value: "7" }] }));
    assert.deepEqual(one.items, [{ t: "row", items: [{ t: "big", value: "7", label: "" }] }]);
    const two = normalizeCard(card({ t: "row", fx: "rain", items: [text("a"), ring()] }));
    assert.deepEqual(two.items[0], { t: "row", items: [{ t: "text", value: "a" }, { t: "ring", value: 0.5, label: "", color: "amber" }] });
    const refused = [
      ["three leaves", { t: "row", items: [text("a"), text("b"), text("c")] }],
      ["no leaves", { t: "row", items: [] }],
      ["items missing", { t: "row" }],
      ["a row in a row", { t: "row", items: [text("a"), { t: "row", items: [text("b")] }] }],
      ["a bad leaf", { t: "row", items: [text("a"), ring({ value: 2 })] }],
      ["a mesh", { t: "row", items: [{ t: "mesh", mesh: "cube" }] }],
    ];
    for (const [what, row] of refused) assert.equal(normalizeCard(card(text("x"), row)), null, what);
  });

  test("one bad item spoils the card", () => {
    for (const bad of [{ t: "mesh", mesh: "cube" }, { t: "gauge" }, "text", null, ring({ value: -0.1 })]) {
      assert.equal(normalizeCard(card(text("ok"), bad)), null, JSON.stringify(bad));
    }
  });

  test("an icon that does not fit becomes null while the card stays", () => {
    const cases = [
      ["sun-2", "sun-2"],
      ["1sun", "1sun"],
      ["a".repeat(16), "a".repeat(16)],
      ["a".repeat(17), null],
      ["Sun", null],
      ["", null],
      [3, null],
    ];
    for (const [icon, want] of cases) {
      const got = normalizeCard({ ...card(text("a")), icon });
      assert.notEqual(got, null, String(icon));
      assert.equal(got.icon, want, String(icon));
    }
  });

  test("bg is a frame slot", () => {
    const cases = [
      ["frame:7", 7],
      ["frame:07", 7],
      ["frame:47", 47],
      ["frame:48", null],
      ["frame:123", null],
      ["frame:", null],
      ["Frame:7", null],
      [" frame:7", null],
      [7, 7],
      [0, 0],
      [47, 47],
      [48, null],
      [-1, null],
      [12.5, null],
      ["7", null],
      [null, null],
    ];
    for (const [bg, want] of cases) {
      assert.equal(frameSlot(bg), want, JSON.stringify(bg));
      assert.equal(normalizeCard({ ...card(text("a")), bg }).bg, want, JSON.stringify(bg));
    }
  });

  test("anim steps, and a bad anim left out while the card stays", () => {
    assert.deepEqual(normalizeCard({ ...card(text("a")), anim: { steps: [[3, 100]] } }).anim, { steps: [{ slot: 3, cell: null, ms: 100 }], loop: true });
    assert.deepEqual(normalizeCardAnim({ steps: [[3, 5, 50], [47, 2000]], loop: false }), {
      steps: [{ slot: 3, cell: 5, ms: 50 }, { slot: 47, cell: null, ms: 2000 }],
      loop: false,
    });
    // Only false stops the loop.
    assert.equal(normalizeCardAnim({ steps: [[1, 100]], loop: 0 }).loop, true);
    const bad = [
      { steps: [[3, 40]] },
      { steps: [[3, 100], [3, 2001]] },
      { steps: [[48, 100]] },
      { steps: [[3, 16, 100]] },
      { steps: [[3, 1.5, 100]] },
      { steps: [[3]] },
      { steps: [[1, 2, 3, 100]] },
      { steps: [] },
      { steps: Array.from({ length: 17 }, () => [0, 100]) },
      { steps: "1,100" },
      [[3, 100]],
    ];
    for (const anim of bad) {
      const got = normalizeCard({ ...card(text("a")), anim });
      assert.notEqual(got, null, JSON.stringify(anim));
      assert.equal("anim" in got, false, JSON.stringify(anim));
    }
    assert.equal(normalizeFrameSteps(Array.from({ length: 16 }, () => [0, 15, 100])).length, 16);
  });

  test("live widgets: at most two, with distinct ids", () => {
    assert.equal(normalizeCard(card(liveRing("a"), liveRing("a"))), null);
    assert.equal(normalizeCard(card(liveRing("a"), liveRing("b"), liveRing("c"))), null);
    assert.equal(normalizeCard(card(liveRing("a"), { t: "row", items: [liveRing("b"), liveRing("c")] })), null);
    // Ids only count among live leaves; the same id without live is not copied at all.
    const got = normalizeCard(card(liveRing("a"), ring({ id: "a" }), liveRing("b", { hz: 30, seconds: 5 })));
    assert.deepEqual(liveWidgets(got), [{ id: "a", hz: 10, seconds: 3 }, { id: "b", hz: 30, seconds: 5 }]);
    assert.equal("id" in got.items[1], false);
    assert.deepEqual(liveWidgets(null), []);
  });
});

describe("leaves", () => {
  test("big values: texts cut to 10, numbers written as the platform writes them", () => {
    const cases = [
      ["42", "42"],
      ["  12345678901  ", "1234567890"],
      [3, "3"],
      [3.0, "3"],
      [-0, "0"],
      [0.1, "0.1"],
      [1e21, "1e+21"],
      [1.5e-7, "1.5e-7"],
      [-2.5, "-2.5"],
      [1234567890123, "1234567890"],
    ];
    for (const [value, want] of cases) assert.deepEqual(widgetFields({ t: "big", value }), { t: "big", value: want, label: "" }, String(value));
    for (const value of ["", "  ", "\u200b", true, null, undefined, NaN, Infinity, ["1"]]) {
      assert.equal(widgetFields({ t: "big", value }), null, String(value));
    }
  });

  test("ring and bar values and colours", () => {
    assert.deepEqual(widgetFields({ t: "ring", value: 0.5, color: "purple" }), { t: "ring", value: 0.5, label: "", color: "amber" });
    assert.deepEqual(widgetFields({ t: "bar", value: 1 }), { t: "bar", value: 1, label: "", color: "blue" });
    assert.deepEqual(widgetFields({ t: "bar", value: 0, color: "red", label: "Disk space used" }), {
      t: "bar", value: 0, label: "Disk space used", color: "red",
    });
    // Capitals are not a colour name.
    assert.equal(widgetFields({ t: "ring", value: 0, color: "RED" }).color, "amber");
    for (const value of [-0.01, 1.01, "0.5", NaN, null, undefined]) {
      assert.equal(widgetFields({ t: "ring", value }), null, String(value));
      assert.equal(widgetFields({ t: "bar", value }), null, String(value));
    }
  });

  test("labels are cleaned and cut to 16; a text leaf has none and no colour", () => {
    assert.equal(widgetFields({ t: "ring", value: 1, label: "abcdefghijklmnopq" }).label, "abcdefghijklmnop");
    assert.deepEqual(widgetFields({ t: "text", value: "x".repeat(41), label: "dropped", color: "red" }), { t: "text", value: "x".repeat(40) });
    assert.equal(widgetFields({ t: "text", value: " \n " }), null);
    assert.deepEqual(widgetFields({ t: "big", value: "1", color: "red" }), { t: "big", value: "1", label: "" });
  });

  test("spark values", () => {
    const cases = [
      ["two values", { values: [1, 2] }, [1, 2]],
      ["24 values", { values: Array(24).fill(0) }, Array(24).fill(0)],
      ["one value", { values: [1] }, null],
      ["25 values", { values: Array(25).fill(0) }, null],
      ["a text among them", { values: [1, "2"] }, null],
      ["an infinite one", { values: [1, Infinity] }, null],
      ["none, not live", { values: [] }, null],
      ["missing, not live", {}, null],
      ["missing, live", { live: {} }, []],
      ["empty, live", { values: [], live: {} }, []],
      ["one value, live", { values: [1], live: {} }, null],
      ["null, live", { values: null, live: {} }, null],
    ];
    for (const [what, extra, want] of cases) {
      const got = widgetFields({ t: "spark", ...extra });
      assert.deepEqual(got && got.values, want, what);
    }
    assert.equal(widgetFields({ t: "spark", values: [1, 2] }).color, "green");
  });

  test("kinds the page does not draw", () => {
    for (const t of ["row", "mesh", "gauge", "Text", undefined]) assert.equal(widgetFields({ t, value: "a", items: [] }), null, String(t));
    for (const value of [null, [], "big", 3]) assert.equal(widgetFields(value), null, JSON.stringify(value));
  });

  test("effects: any of the eight names on any leaf, an unknown one dropped, none on a live leaf", () => {
    const cases = [
      [{ t: "big", value: "1", fx: "orbit" }, "orbit"],
      [{ t: "text", value: "a", fx: "count" }, "count"],
      [{ t: "ring", value: 0, fx: { t: "pulse", speed: 9 } }, "pulse"],
      [{ t: "bar", value: 0, fx: "spin" }, undefined],
      [{ t: "bar", value: 0, fx: "Pulse" }, undefined],
      [{ t: "bar", value: 0, fx: { t: 3 } }, undefined],
      [{ t: "bar", value: 0, fx: ["pulse"] }, undefined],
      [{ t: "ring", value: 0, fx: "pulse", id: "a", live: {} }, undefined],
    ];
    for (const [leaf, want] of cases) {
      const got = normalizeWidget(leaf);
      assert.notEqual(got, null, JSON.stringify(leaf));
      assert.equal(got.fx, want, JSON.stringify(leaf));
    }
  });
});

describe("live parts", () => {
  test("a live leaf's id, range and rates", () => {
    assert.deepEqual(normalizeWidget(liveRing("cpu")), {
      t: "ring", value: 0.5, label: "", color: "amber", id: "cpu", range: [0, 1], live: { hz: 10, seconds: 3 },
    });
    assert.deepEqual(normalizeWidget({ t: "spark", id: "net", range: [-5, 5], live: { hz: 1, seconds: 5 } }), {
      t: "spark", values: [], label: "", color: "green", id: "net", range: [-5, 5], live: { hz: 1, seconds: 5 },
    });
    assert.equal(liveFields({ live: null }, "ring"), null);
    assert.equal(liveFields({}, "ring"), null);
  });

  test("broken live parts refuse the leaf", () => {
    const cases = [
      ["live on a big", { t: "big", value: "1", id: "a", live: {} }],
      ["live on a text", { t: "text", value: "a", id: "a", live: {} }],
      ["live not an object", liveRing("a", true)],
      ["live an array", liveRing("a", [])],
      ["no id", { t: "ring", value: 0.5, live: {} }],
      ["an id in capitals", liveRing("CPU")],
      ["an id of 17", liveRing("a".repeat(17))],
      ["hz 0", liveRing("a", { hz: 0 })],
      ["hz 31", liveRing("a", { hz: 31 })],
      ["hz 2.5", liveRing("a", { hz: 2.5 })],
      ["hz as a text", liveRing("a", { hz: "10" })],
      ["hz null", liveRing("a", { hz: null })],
      ["seconds 6", liveRing("a", { seconds: 6 })],
      ["seconds 0", liveRing("a", { seconds: 0 })],
      ["seconds null", liveRing("a", { seconds: null })],
      ["range null", liveRing("a", {}, { range: null })],
      ["range equal", liveRing("a", {}, { range: [1, 1] })],
      ["range falling", liveRing("a", {}, { range: [2, 1] })],
      ["range of one", liveRing("a", {}, { range: [1] })],
      ["range with a text", liveRing("a", {}, { range: ["0", 1] })],
      ["range with NaN", liveRing("a", {}, { range: [NaN, 1] })],
      ["a live spark without range", { t: "spark", id: "a", live: {} }],
      ["a live ring without value", { t: "ring", id: "a", live: {} }],
    ];
    for (const [what, leaf] of cases) assert.equal(normalizeWidget(leaf), null, what);
    assert.equal(normalizeCard(card(text("a"), { t: "bar", id: "a", live: {} })), null);
  });

  test("an id or range without live is not copied, even when it would be refused", () => {
    for (const extra of [{ id: "a", range: [0, 10] }, { id: "NOT VALID" }, { range: "x" }]) {
      const got = normalizeWidget(ring(extra));
      assert.deepEqual(got, { t: "ring", value: 0.5, label: "", color: "amber" }, JSON.stringify(extra));
    }
    assert.deepEqual(normalizeWidget({ t: "text", value: "a", id: "a" }), { t: "text", value: "a" });
  });
});

// ---- the table shared with the native card check ----

const CARDS = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "catalogue", "cards.json");

// The points on which the two checks differ on purpose.
const DIFFERENCES = [
  "mesh items", "items in a row", "icon", "effect", "colour", "live ring or bar without value",
  "hz, seconds or range given as null", "id or range without live", "distinct ids", "sum of hz × seconds, equal seconds",
  "size", "empty title or label", "live spark without values", "number as big value", "texts", "bg, anim", "tool",
  // The page reads nothing of a row but its leaves, so a live part on the row itself goes unseen.
  "row members",
];

// Where a card both sides accept says the same thing, allowing only for what the record always
// does differently: an empty title or label kept as "", a gauge's colour filled in, a live
// spark's values [], a null icon and bg, no tool, and no colour on big and text leaves. Answers
// the first disagreement, or null.
function disagreement(page, written) {
  if ((page === null) !== (written === null)) return page === null ? "the page refuses a card the native check writes" : "the page shows a card the native check refuses";
  if (page === null) return null;
  if (page.title !== (written.title ?? "")) return `title ${JSON.stringify(page.title)}`;
  if (page.icon !== (written.icon ?? null)) return `icon ${page.icon}`;
  if (page.bg !== null || "anim" in page) return "bg or anim";
  if (page.items.length !== written.items.length) return "item count";
  const leaf = (p, w, where) => {
    if (p.t !== w.t) return `${where}: kind ${p.t}`;
    if (p.t === "spark") {
      if (JSON.stringify(p.values) !== JSON.stringify(w.values ?? [])) return `${where}: values`;
    } else if (p.value !== w.value) return `${where}: value ${JSON.stringify(p.value)}`;
    if (p.t !== "text" && p.label !== (w.label ?? "")) return `${where}: label ${JSON.stringify(p.label)}`;
    const defaults = { ring: "amber", bar: "blue", spark: "green" };
    if (p.t in defaults && p.color !== (w.color ?? defaults[p.t])) return `${where}: color ${p.color}`;
    if (p.fx !== w.fx) return `${where}: fx ${p.fx}`;
    const livePart = (x) => (x.live ? JSON.stringify([x.id, x.range, x.live]) : "");
    if (livePart(p) !== livePart(w)) return `${where}: live part`;
    return null;
  };
  for (const [i, p] of page.items.entries()) {
    const w = written.items[i];
    const where = `items[${i}]`;
    if (p.t === "row" || w.t === "row") {
      if (p.t !== w.t || p.items.length !== w.items.length) return `${where}: row`;
      for (const [j, inner] of p.items.entries()) {
        const found = leaf(inner, w.items[j], `${where}.items[${j}]`);
        if (found) return found;
      }
    } else {
      const found = leaf(p, w, where);
      if (found) return found;
    }
  }
  return null;
}

describe("the card table shared with the native check", () => {
  const cases = JSON.parse(readFileSync(CARDS, "utf8")).cases;

  test("every card has the page's verdict beside the native one", () => {
    assert.ok(cases.length > 0);
    for (const c of cases) {
      assert.ok("written" in c || "error" in c, c.name);
      assert.ok(typeof c.page === "boolean" || (c.page !== null && typeof c.page === "object"), `${c.name}: page verdict`);
      if ("differs" in c) assert.ok(DIFFERENCES.includes(c.differs), `${c.name}: ${c.differs}`);
    }
  });

  test("the page reads every card as its verdict says", () => {
    for (const c of cases) {
      const got = normalizeCard(c.card);
      if (typeof c.page === "object") assert.deepEqual(got, c.page, c.name);
      else assert.equal(got !== null, c.page, c.name);
    }
  });

  test("where no difference is named, the page agrees with the native check", () => {
    for (const c of cases.filter((x) => !("differs" in x))) {
      const written = "written" in c ? JSON.parse(c.written) : null;
      assert.equal(disagreement(normalizeCard(c.card), written), null, c.name);
    }
  });

  test("where a difference is named, the two checks do differ", () => {
    // These show only in what the record holds, which its verdict spells out.
    const inRecord = new Set(["empty title or label", "live spark without values", "tool", "bg, anim", "colour"]);
    for (const c of cases.filter((x) => "differs" in x)) {
      const written = "written" in c ? JSON.parse(c.written) : null;
      const found = disagreement(normalizeCard(c.card), written);
      if (found === null) {
        assert.ok(inRecord.has(c.differs) && typeof c.page === "object", `${c.name}: no difference shows`);
        assert.notEqual(written, null, c.name);
      }
    }
  });

  test("every difference of the two checks has a card of its own", () => {
    const named = new Set(cases.map((c) => c.differs).filter(Boolean));
    assert.deepEqual(DIFFERENCES.filter((d) => !named.has(d)), []);
  });
});
