// The card preview: its layout in screen pixels, the cutting of text, the drawing on a 2D
// context (a recording stand-in here), the animator, and the frame-step helpers the moving
// previews share.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { normalizeCard } from "../src/screen/card.js";
import { copyFrame, stepAt, timeBefore } from "../src/screen/frames.js";
import {
  CardAnimator, cardEffects, cardLayout, cardLeaves, cardPrimitives, drawPrimitives, easeOutCubic, ellipsize, leafPrimitives,
  percentText, rollNumberText, wrapText,
} from "../src/screen/preview.js";

const EMOJI = "\u{1F600}";
const AMBER = "#f5a524";
const BLUE = "#60a5fa";
const TRACK = "#262629";

const cardOf = (...items) => normalizeCard({ v: 1, items });
const texts = (prims) => prims.filter((p) => p.k === "text");
const only = (prims, k) => {
  const found = prims.filter((p) => p.k === k);
  assert.equal(found.length, 1, `one ${k}`);
  return found[0];
};
// True when a text holds half of a surrogate pair on its own.
const broken = (text) => /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(text);

// A 2D context that records what is drawn, with the state each call saw. measure(text, font)
// gives the width of a text.
function recordingContext({ measure = (text) => text.length * 6, roundRect = true } = {}) {
  const state = { globalAlpha: 1, fillStyle: "#000", strokeStyle: "#000", lineWidth: 1, lineCap: "butt", lineJoin: "miter", font: "10px sans-serif", textAlign: "start", textBaseline: "alphabetic" };
  const saved = [];
  const calls = [];
  const context = {
    ...state,
    calls,
    depth: () => saved.length,
    save() {
      saved.push(Object.fromEntries(Object.keys(state).map((k) => [k, context[k]])));
      calls.push(["save"]);
    },
    restore() {
      Object.assign(context, saved.pop());
      calls.push(["restore"]);
    },
    beginPath: () => calls.push(["beginPath"]),
    moveTo: (x, y) => calls.push(["moveTo", x, y]),
    lineTo: (x, y) => calls.push(["lineTo", x, y]),
    arc: (x, y, r, from, to) => calls.push(["arc", x, y, r, from, to]),
    fill: () => calls.push(["fill", context.fillStyle, context.globalAlpha]),
    fillRect: (x, y, w, h) => calls.push(["fillRect", x, y, w, h, context.fillStyle, context.globalAlpha]),
    stroke: () => calls.push(["stroke", context.strokeStyle, context.lineWidth, context.lineCap, context.lineJoin]),
    fillText: (text, x, y) => calls.push(["fillText", text, x, y, context.font, context.fillStyle, context.textAlign, context.textBaseline]),
    measureText: (text) => ({ width: measure(text, context.font) }),
  };
  if (roundRect) context.roundRect = (x, y, w, h, r) => calls.push(["roundRect", x, y, w, h, r]);
  return context;
}

describe("text cutting", () => {
  test("wrapText takes whole words, then shortens the rest onto a second line", () => {
    const cases = [
      ["short", 8, ["short"]],
      ["exactly8", 8, ["exactly8"]],
      ["alpha beta gamma delta", 12, ["alpha beta", "gamma delta"]],
      ["alpha beta gamma delta epsilon", 12, ["alpha beta", "gamma delta…"]],
      // A single word too long for a line is cut at the budget.
      ["abcdefghijklmnop", 8, ["abcdefgh", "ijklmnop"]],
      ["abcdefghijklmnopqrs", 8, ["abcdefgh", "ijklmno…"]],
      ["abcdefghijkl mn", 8, ["abcdefgh", "ijkl mn"]],
      // Nothing left for a second line: one line.
      ["abcd ", 4, ["abcd"]],
    ];
    for (const [text, budget, want] of cases) assert.deepEqual(wrapText(text, budget), want, text);
  });

  test("ellipsize cuts to budget - 1 units and adds an ellipsis, never inside a surrogate pair", () => {
    const cases = [
      ["abc", 3, "abc"],
      ["abcd", 3, "ab…"],
      [`${EMOJI}${EMOJI}`, 4, `${EMOJI}${EMOJI}`],
      [`${EMOJI}${EMOJI}${EMOJI}`, 3, `${EMOJI}…`],
      // The cut would fall between the halves of the first emoji: it moves one unit back.
      [`a${EMOJI}b`, 3, "a…"],
      [`a${EMOJI}${EMOJI}`, 4, `a${EMOJI}…`],
      [`a${EMOJI}${EMOJI}`, 3, "a…"],
      [`ab${EMOJI}c`, 4, "ab…"],
    ];
    for (const [text, budget, want] of cases) assert.equal(ellipsize(text, budget), want, JSON.stringify(text));
  });

  test("forty emoji are wrapped and cut on whole emoji", () => {
    for (const lead of ["", "a", "ab "]) {
      const text = lead + EMOJI.repeat(40);
      for (const budget of [8, 9, 29, 30, 31]) {
        const lines = wrapText(text, budget);
        assert.equal(lines.length, 2, `${lead}|${budget}`);
        for (const line of lines) {
          assert.ok(!broken(line), `${lead}|${budget}: ${JSON.stringify(line)}`);
          assert.ok(line.length <= budget, `${lead}|${budget}: ${line.length} units`);
        }
        assert.ok(lines[1].endsWith("…"));
        // What is shown is the start of the text, in order.
        assert.ok(text.startsWith(lines[0]));
      }
    }
    // A text leaf the width of the screen: 29 units a line, so 14 emoji and then 14 and "…".
    const prims = texts(leafPrimitives({ t: "text", value: EMOJI.repeat(40) }, 12, 38, 216, 192, true));
    assert.deepEqual(prims.map((p) => p.text), [EMOJI.repeat(14), `${EMOJI.repeat(14)}…`]);
  });

  test("percentText rounds", () => {
    assert.equal(percentText(0), "0%");
    assert.equal(percentText(0.456), "46%");
    assert.equal(percentText(1), "100%");
  });
});

describe("layout", () => {
  test("the header: title and tool share it, either alone may use the whole width", () => {
    const card = normalizeCard({ v: 1, title: "Weather", items: [{ t: "text", value: "a" }] });
    const untitled = cardOf({ t: "text", value: "a" });
    const head = (c, tool) => cardLayout(c, tool, false).head;
    assert.deepEqual(head(card, "Clock").slice(1), [
      { k: "text", x: 12, y: 20, text: "Weather", size: 13, color: "#eeeeee", align: "left", bold: true, maxW: 128 },
      { k: "text", x: 228, y: 20, text: "Clock", size: 11, color: "#aaaaaa", align: "right", maxW: 84 },
    ]);
    assert.equal(head(card, "").slice(1)[0].maxW, 216);
    assert.equal(head(card, " \u200b ").length, 2);
    assert.deepEqual(head(untitled, "Clock").slice(1).map((p) => [p.text, p.maxW]), [["Clock", 216]]);
    // The tool text is cleaned and cut to 20 code points.
    assert.equal(head(untitled, ` ${"T".repeat(25)}\n`)[1].text, "T".repeat(20));
  });

  test("the background: the whole screen, or a translucent band over a picture", () => {
    const card = cardOf({ t: "text", value: "a" });
    assert.deepEqual(cardLayout(card, "", false).head[0], { k: "rect", x: 0, y: 0, w: 240, h: 240, color: "#0b0b0d" });
    assert.deepEqual(cardLayout(card, "", true).head[0], { k: "rect", x: 0, y: 0, w: 240, h: 30, color: "#0b0b0d", alpha: 0.78 });
  });

  test("items share the area from 38 to 230; a row splits its width", () => {
    const text = { t: "text", value: "a" };
    const boxes = (card) => cardLayout(card, "", false).cells.map((c) => c.box);
    assert.deepEqual(boxes(cardOf(text)), [{ x: 12, y: 38, w: 216, h: 192 }]);
    assert.deepEqual(boxes(cardOf(text, text, text)).map((b) => [b.y, b.h]), [[38, 64], [102, 64], [166, 64]]);
    assert.deepEqual(boxes(cardOf(text, { t: "row", items: [text, text] })), [
      { x: 12, y: 38, w: 216, h: 96 },
      { x: 12, y: 134, w: 102, h: 96 },
      { x: 126, y: 134, w: 102, h: 96 },
    ]);
    assert.deepEqual(boxes(cardOf({ t: "row", items: [text] })), [{ x: 12, y: 38, w: 216, h: 192 }]);
  });

  test("a single ring is large with its label under it; among two items it is small with the label beside", () => {
    const ring = { t: "ring", value: 0.5, label: "CPU" };
    const large = cardLayout(cardOf(ring), "", false).cells[0].prims;
    assert.deepEqual(only(large, "ring"), { k: "ring", cx: 120, cy: 124, r: 70, width: 14, value: 0.5, color: AMBER });
    assert.deepEqual(texts(large).map((p) => [p.text, p.x, p.y, p.size, p.align]), [["50%", 120, 137, 35, "center"], ["CPU", 120, 212, 12, "center"]]);

    const small = cardLayout(cardOf(ring, { t: "text", value: "a" }), "", false).cells[0].prims;
    assert.deepEqual(only(small, "ring"), { k: "ring", cx: 54, cy: 86, r: 40, width: 9, value: 0.5, color: AMBER });
    assert.deepEqual(texts(small).map((p) => [p.text, p.x, p.y, p.size, p.align, p.maxW]), [
      ["50%", 54, 94, 20, "center", 64],
      ["CPU", 104, 91, 13, "left", 122],
    ]);
  });

  test("a bar lays out its caption even when empty, its track and its fill", () => {
    const prims = cardLayout(cardOf({ t: "bar", value: 0.5 }), "", false).cells[0].prims;
    assert.deepEqual(prims, [
      { k: "text", x: 12, y: 128, text: "", size: 12, color: "#aaaaaa", align: "left", maxW: 172 },
      { k: "text", x: 228, y: 128, text: "50%", size: 12, color: "#eeeeee", align: "right", bold: true, maxW: 44 },
      { k: "rect", x: 12, y: 136, w: 216, h: 14, color: TRACK, r: 7 },
      { k: "rect", x: 12, y: 136, w: 108, h: 14, color: BLUE, r: 7 },
    ]);
    // In a row, thinner and half as wide.
    const row = cardLayout(cardOf({ t: "row", items: [{ t: "bar", value: 0.5, color: "red" }, { t: "big", value: "1" }] }), "", false);
    const fill = row.cells[0].prims.at(-1);
    assert.deepEqual([fill.w, fill.h, fill.r, fill.color], [51, 10, 5, "#ef4444"]);
  });

  test("a big value shrinks for its label; a text wraps around the middle line", () => {
    const alone = texts(leafPrimitives({ t: "big", value: "42", label: "" }, 12, 38, 216, 192, true));
    assert.deepEqual(alone.map((p) => [p.text, p.size, p.y, p.bold]), [["42", 64, 157, true]]);
    const labelled = texts(leafPrimitives({ t: "big", value: "42", label: "Temp" }, 12, 38, 216, 96, false));
    assert.deepEqual(labelled.map((p) => [p.text, p.size, p.y]), [["42", 44, 96], ["Temp", 12, 114]]);
    const lines = texts(leafPrimitives({ t: "text", value: "The quick brown fox jumps over a lazy dog" }, 12, 38, 216, 192, true));
    assert.deepEqual(lines.map((p) => [p.text, p.y]), [["The quick brown fox jumps", 130], ["over a lazy dog", 148]]);
  });

  test("sparklines: a single value and equal values draw flat lines", () => {
    const at = (values, label = "") => leafPrimitives({ t: "spark", values, label, color: "green" }, 12, 38, 216, 192, true);
    assert.deepEqual(only(at([5]), "line").pts, [[14, 226], [226, 226]]);
    assert.deepEqual(only(at([]), "line").pts, [[14, 226], [226, 226]]);
    assert.deepEqual(only(at([3, 3, 3]), "line").pts, [[14, 226], [120, 226], [226, 226]]);
    // The line spans its own lowest to highest value, under the label.
    const labelled = at([0, 10], "Load");
    assert.deepEqual(only(labelled, "line").pts, [[14, 226], [226, 56]]);
    assert.deepEqual(only(labelled, "rect"), { k: "rect", x: 223, y: 53, w: 6, h: 6, color: "#4ade80", r: 3 });
    assert.deepEqual(texts(labelled).map((p) => [p.text, p.x, p.y]), [["Load", 12, 51]]);
  });

  test("cardPrimitives is the head followed by every cell", () => {
    const card = cardOf({ t: "big", value: "1" }, { t: "ring", value: 0.2 });
    const { head, cells } = cardLayout(card, "T", false);
    assert.deepEqual(cardPrimitives(card, "T", false), [...head, ...cells[0].prims, ...cells[1].prims]);
  });
});

describe("drawing", () => {
  test("each primitive is drawn inside its own save and restore", () => {
    const ctx = recordingContext();
    const prims = cardPrimitives(cardOf({ t: "ring", value: 0.3, label: "A", fx: "pulse" }, { t: "bar", value: 0 }), "Tool", true);
    drawPrimitives(ctx, prims);
    const saves = ctx.calls.filter(([name]) => name === "save").length;
    assert.equal(saves, prims.length);
    assert.equal(ctx.calls.filter(([name]) => name === "restore").length, saves);
    assert.equal(ctx.depth(), 0);
    assert.equal(ctx.globalAlpha, 1);
  });

  test("rects: rounded when asked and possible, skipped when empty, with their alpha", () => {
    const ctx = recordingContext();
    drawPrimitives(ctx, [
      { k: "rect", x: 1, y: 2, w: 10, h: 4, color: "#111111", r: 7, alpha: 0.5 },
      { k: "rect", x: 1, y: 2, w: 0, h: 4, color: "#222222" },
      { k: "rect", x: 1, y: 2, w: 5, h: -1, color: "#222222" },
      { k: "rect", x: 3, y: 4, w: 5, h: 6, color: "#333333" },
    ]);
    const drawn = ctx.calls.filter(([name]) => ["roundRect", "fill", "fillRect"].includes(name));
    assert.deepEqual(drawn, [["roundRect", 1, 2, 10, 4, 2], ["fill", "#111111", 0.5], ["fillRect", 3, 4, 5, 6, "#333333", 1]]);
    const plain = recordingContext({ roundRect: false });
    drawPrimitives(plain, [{ k: "rect", x: 1, y: 2, w: 10, h: 4, color: "#111111", r: 2 }]);
    assert.deepEqual(plain.calls.filter(([name]) => name === "fillRect"), [["fillRect", 1, 2, 10, 4, "#111111", 1]]);
  });

  test("text shrinks down to 10 px, then loses whole code points behind an ellipsis", () => {
    // Width: 0.6 × size per code point.
    const measure = (text, font) => Array.from(text).length * 0.6 * Number(/(\d+)px/.exec(font)[1]);
    const draw = (prim, family) => {
      const ctx = recordingContext({ measure });
      drawPrimitives(ctx, [{ k: "text", x: 5, y: 9, color: "#eeeeee", align: "center", ...prim }], family);
      return ctx.calls.find(([name]) => name === "fillText");
    };
    assert.deepEqual(draw({ text: "abcdefghij", size: 20, maxW: 200, bold: true }), ["fillText", "abcdefghij", 5, 9, "700 20px system-ui, sans-serif", "#eeeeee", "center", "alphabetic"]);
    assert.equal(draw({ text: "abcdefghij", size: 20, maxW: 70 }, "F")[4], "11px F");
    const cut = draw({ text: "abcdefghij", size: 20, maxW: 30 });
    assert.deepEqual([cut[1], cut[4]], ["abcd…", "10px system-ui, sans-serif"]);
    const emoji = draw({ text: EMOJI.repeat(10), size: 12, maxW: 30 });
    assert.equal(emoji[1], `${EMOJI.repeat(4)}…`);
    assert.ok(!broken(emoji[1]));
    // Never shorter than one unit.
    assert.equal(draw({ text: "abc", size: 12, maxW: 0 })[1], "…");
  });

  test("a ring of value 0 draws only its track; otherwise the arc starts at the top", () => {
    const draw = (value) => {
      const ctx = recordingContext();
      drawPrimitives(ctx, [{ k: "ring", cx: 50, cy: 60, r: 20, width: 4, value, color: AMBER }]);
      return ctx.calls.filter(([name]) => name === "arc" || name === "stroke");
    };
    assert.deepEqual(draw(0), [["arc", 50, 60, 18, 0, 2 * Math.PI], ["stroke", TRACK, 4, "round", "miter"]]);
    const quarter = draw(0.25);
    assert.equal(quarter.length, 4);
    assert.deepEqual(quarter.slice(2), [["arc", 50, 60, 18, -Math.PI / 2, 0], ["stroke", AMBER, 4, "round", "miter"]]);
  });

  test("a line goes through its points with round joins", () => {
    const ctx = recordingContext();
    drawPrimitives(ctx, [{ k: "line", pts: [[1, 2], [3, 4], [5, 6]], color: "#4ade80", width: 2 }]);
    assert.deepEqual(ctx.calls.filter(([name]) => ["moveTo", "lineTo", "stroke"].includes(name)), [
      ["moveTo", 1, 2], ["lineTo", 3, 4], ["lineTo", 5, 6], ["stroke", "#4ade80", 2, "round", "round"],
    ]);
  });
});

describe("animator", () => {
  const ringCard = (value, extra = {}) => cardOf({ t: "ring", value, ...extra });
  const ringValue = (animator, now) => only(animator.prims("", false, now), "ring").value;

  test("the same card twice does not restart; a changed value eases in over 600 ms", () => {
    const a = new CardAnimator();
    a.update(ringCard(0.2), 0);
    a.update(ringCard(0.8), 1000);
    a.update(ringCard(0.8), 1200);
    assert.ok(Math.abs(ringValue(a, 1000) - 0.2) < 1e-9);
    // Half way through, the cubic ease-out is 7/8 of the way.
    assert.ok(Math.abs(ringValue(a, 1300) - (0.2 + 0.6 * 0.875)) < 1e-9);
    assert.equal(ringValue(a, 1600), 0.8);
    assert.equal(ringValue(a, 5000), 0.8);
    // The first card comes in as it is.
    const fresh = new CardAnimator();
    fresh.update(ringCard(0.4), 0);
    assert.equal(ringValue(fresh, 0), 0.4);
  });

  test("running: while settling, and for good with a running effect", () => {
    const a = new CardAnimator();
    assert.equal(a.running(0), false);
    a.update(ringCard(0.5), 100);
    assert.equal(a.running(899), true);
    assert.equal(a.running(900), false);
    for (const fx of ["rain", "ticker", "blink", "orbit"]) {
      const b = new CardAnimator();
      b.update(cardOf({ t: "text", value: "a", fx }), 0);
      assert.equal(b.running(1e9), true, fx);
    }
    const pulse = new CardAnimator();
    pulse.update(cardOf({ t: "text", value: "a", fx: "pulse" }), 0);
    assert.equal(pulse.running(1e9), false);
    a.update(null, 2000);
    assert.equal(a.running(2000), false);
    assert.deepEqual(a.prims("", false, 2000), []);
  });

  test("a blink leaf is hidden every other 500 ms", () => {
    const a = new CardAnimator();
    a.update(cardOf({ t: "big", value: "7", fx: "blink" }, { t: "text", value: "x" }), 0);
    const shown = (now) => texts(a.prims("", false, now)).some((p) => p.text === "7");
    const want = [[10000, true], [10499, true], [10500, false], [10999, false], [11000, true], [11600, false]];
    for (const [now, visible] of want) assert.equal(shown(now), visible, String(now));
    assert.ok(texts(a.prims("", false, 10700)).some((p) => p.text === "x"));
  });

  test("an orbit dot turns once in 4 s, whatever speed the card gives", () => {
    const dot = (speed, now) => {
      const a = new CardAnimator();
      const card = cardOf({ t: "ring", value: 0.5, fx: "orbit" });
      if (speed !== undefined) card.items[0].speed = speed;
      a.update(card, 0);
      const prims = a.prims("", false, now);
      const last = prims.at(-1);
      assert.equal(last.color, "#eeeeee");
      return [last.x, last.y, last.w, last.r];
    };
    // Ring centre (120, 134), radius 70, width 14: path radius 63, dot 13 px.
    assert.deepEqual(dot(undefined, 8000), [114, 65, 13, 6.5]);
    assert.deepEqual(dot(undefined, 9000), [177, 128, 13, 6.5]);
    assert.deepEqual(dot(undefined, 10000)[1], 191);
    for (const speed of [1, 360]) {
      assert.deepEqual(dot(speed, 8000), dot(undefined, 12000));
      assert.deepEqual(dot(speed, 9000), dot(undefined, 9000));
    }
  });

  test("a pulse leaf flashes its box when its content changes, fading over 800 ms", () => {
    const a = new CardAnimator();
    a.update(cardOf({ t: "big", value: "1", fx: "pulse" }), 0);
    const flash = (now) => a.prims("", false, now).find((p) => p.k === "rect" && p.alpha !== undefined);
    assert.equal(flash(100), undefined);
    a.update(cardOf({ t: "big", value: "2", fx: "pulse" }), 1000);
    const at = flash(1200);
    assert.deepEqual({ ...at, alpha: undefined }, { k: "rect", x: 8, y: 40, w: 224, h: 188, color: AMBER, r: 10, alpha: undefined });
    assert.ok(Math.abs(at.alpha - 0.28 * 0.75) < 1e-9);
    assert.equal(flash(1800), undefined);
  });

  test("a changed sparkline slides in from the left, clipped at its box", () => {
    const spark = (values) => cardOf({ t: "spark", values });
    const a = new CardAnimator();
    a.update(spark([1, 2, 3]), 0);
    a.update(spark([2, 3, 4]), 1000);
    const prims = a.prims("", false, 1000);
    // One step of (216 - 4) / 2 = 106 px to the right; the last point would pass 228.
    assert.deepEqual(only(prims, "line").pts, [[120, 226], [226, 134]]);
    // The end dot moves too, but stops at the box's right edge.
    assert.equal(prims.filter((p) => p.k === "rect").at(-1).x, 222);
    assert.deepEqual(only(a.prims("", false, 1600), "line").pts, [[14, 226], [120, 134], [226, 42]]);
  });

  test("replay plays the card in from empty gauges and zeros", () => {
    const a = new CardAnimator();
    a.update(cardOf({ t: "ring", value: 0.6 }, { t: "big", value: "1.500" }, { t: "spark", values: [1, 2, 3] }), 0);
    a.replay(5000);
    const at = (now) => a.prims("", false, now);
    assert.equal(only(at(5000), "ring").value, 0);
    assert.ok(texts(at(5000)).some((p) => p.text === "0"));
    assert.ok(texts(at(5600)).some((p) => p.text === "1.500"));
    assert.equal(only(at(5600), "ring").value, 0.6);
    assert.equal(a.running(5799), true);
  });

  test("cardLeaves flattens rows; cardEffects names the effects in order", () => {
    const card = cardOf({ t: "big", value: "1", fx: "count" }, { t: "row", items: [{ t: "text", value: "a" }, { t: "ring", value: 0, fx: "orbit" }] });
    assert.deepEqual(cardLeaves(card).map((l) => l.t), ["big", "text", "ring"]);
    assert.deepEqual(cardEffects(card), ["count", "orbit"]);
    assert.deepEqual(cardEffects(null), []);
  });
});

describe("rollNumberText", () => {
  test("a number with thousands dots keeps them while it rolls", () => {
    let last = 1200;
    for (const p of [0, 0.1, 0.3, 0.5, 0.8, 0.99]) {
      const got = rollNumberText("1.200", "1.350", p);
      assert.match(got, /^1\.\d{3}$/, String(p));
      const n = Number(got.replace(".", ""));
      assert.ok(n >= last && n <= 1350, `${p}: ${got}`);
      last = n;
    }
    assert.equal(rollNumberText("1.200", "1.350", 0.5), "1.331");
    assert.equal(rollNumberText("1.000.000", "2.000.000", 0.5), "1.875.000");
  });

  test("jumps, decimals, signs and affixes", () => {
    const cases = [
      ["10 km", "20 mi", 0.5, "20 mi"],
      ["5", "five", 0.5, "five"],
      ["abc", "12", 0.5, "12"],
      ["€10", "$20", 0.5, "$20"],
      ["$10", "$20", 0.5, "$19"],
      ["10", "20", 1, "20"],
      ["10", "20", 0, "10"],
      ["12,5", "14,0", 0.5, "13,8"],
      ["0,5", "1,0", 0, "0,5"],
      ["-5 °C", "5 °C", 0, "-5 °C"],
      ["-5 °C", "5 °C", 0.5, "4 °C"],
      ["99999999999999999", "1", 0.5, "1"],
      ["3", "4", -1, "3"],
    ];
    for (const [from, to, p, want] of cases) assert.equal(rollNumberText(from, to, p), want, `${from} -> ${to} @ ${p}`);
  });

  test("easeOutCubic", () => {
    assert.deepEqual([0, 0.5, 1].map(easeOutCubic), [0, 0.875, 1]);
  });
});

describe("frame steps", () => {
  const steps = [{ ms: 100 }, { ms: 200 }, { ms: 300 }];

  test("stepAt: the last step stays when not looping; a loop wraps", () => {
    const cases = [
      [0, false, 0], [99, false, 0], [100, false, 1], [299, false, 1], [300, false, 2], [599, false, 2], [600, false, 2], [60000, false, 2],
      [600, true, 0], [650, true, 0], [700, true, 1], [1150, true, 2], [-50, true, 2], [-600, true, 0],
    ];
    for (const [t, loop, want] of cases) assert.equal(stepAt(steps, t, loop), want, `${t} ${loop}`);
    assert.equal(stepAt([], 50, true), 0);
    assert.equal(stepAt([{ ms: 0 }, { ms: 0 }], 50, true), 0);
    // Decoded tile animations name the duration differently.
    assert.equal(stepAt([{ duration: 50 }, { duration: 50 }], 75, true), 1);
  });

  test("timeBefore sums the first k durations", () => {
    assert.deepEqual([0, 1, 2, 3, 9].map((k) => timeBefore(steps, k)), [0, 100, 300, 600, 600]);
  });

  const SIDE = 240;
  // A whole screen whose every pixel holds its own index.
  const sheet = () => ({ x: 0, y: 0, w: SIDE, h: SIDE, pixels: Uint16Array.from({ length: SIDE * SIDE }, (_, i) => i) });

  test("copyFrame puts a rectangle at its own place", () => {
    const layer = new Uint16Array(SIDE * SIDE).fill(7);
    copyFrame(layer, { x: 10, y: 20, w: 3, h: 2, pixels: Uint16Array.of(1, 2, 3, 4, 5, 6) }, null);
    assert.deepEqual([...layer.subarray(20 * SIDE + 9, 20 * SIDE + 14)], [7, 1, 2, 3, 7]);
    assert.deepEqual([...layer.subarray(21 * SIDE + 9, 21 * SIDE + 14)], [7, 4, 5, 6, 7]);
    assert.equal(layer[22 * SIDE + 10], 7);
    // A cell index means nothing to a frame that is not a whole screen.
    const again = new Uint16Array(SIDE * SIDE);
    copyFrame(again, { x: 0, y: 0, w: 2, h: 1, pixels: Uint16Array.of(8, 9) }, 3, { w: 1, h: 1 }, { x: 100, y: 100, w: 1, h: 1 });
    assert.deepEqual([...again.subarray(0, 3)], [8, 9, 0]);
  });

  test("copyFrame takes one cell of a sheet, to its own place or to the region's corner", () => {
    const frame = sheet();
    const own = new Uint16Array(SIDE * SIDE);
    // 60 × 40 cells: four to a row, so cell 5 sits at (60, 40).
    copyFrame(own, frame, 5, { w: 60, h: 40 });
    assert.equal(own[40 * SIDE + 60], 40 * SIDE + 60);
    assert.equal(own[79 * SIDE + 119], 79 * SIDE + 119);
    assert.equal(own[40 * SIDE + 59], 0);
    assert.equal(own[40 * SIDE + 120], 0);
    assert.equal(own[80 * SIDE + 60], 0);

    const moved = new Uint16Array(SIDE * SIDE);
    copyFrame(moved, frame, 5, { w: 60, h: 40 }, { x: 0, y: 0, w: 60, h: 40 });
    assert.equal(moved[0], 40 * SIDE + 60);
    assert.equal(moved[39 * SIDE + 59], 79 * SIDE + 119);
    assert.equal(moved[40 * SIDE], 0);
  });

  test("copyFrame clips a cell so that source and target stay on the screen", () => {
    const frame = sheet();
    const layer = new Uint16Array(SIDE * SIDE);
    // 100 × 100 cells, two to a row: cell 1 starts at (100, 0); its target at (200, 200) leaves
    // room for 40 × 40 of it.
    copyFrame(layer, frame, 1, { w: 100, h: 100 }, { x: 200, y: 200, w: 100, h: 100 });
    assert.equal(layer[200 * SIDE + 200], 100);
    assert.equal(layer[239 * SIDE + 239], 39 * SIDE + 139);
    assert.equal(layer[200 * SIDE + 199], 0);
    // Nothing ran over into the next row's start.
    assert.equal(layer[201 * SIDE], 0);
    assert.equal(layer.filter((v) => v !== 0).length, 40 * 40);
    // Cells past the sheet's bottom are cut at the screen's edge too.
    const low = new Uint16Array(SIDE * SIDE);
    copyFrame(low, frame, 4, { w: 100, h: 100 });
    assert.equal(low[200 * SIDE], 200 * SIDE);
    assert.equal(low[239 * SIDE + 99], 239 * SIDE + 99);
  });
});
