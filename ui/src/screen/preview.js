// The page's approximation of how the gadget draws an app card, on a 240 × 240 canvas. Three
// steps: a layout that turns a card record (card.js) into drawing primitives in screen pixels,
// a drawing step that paints primitives on a 2D context, and an animator that eases between the
// last two cards and plays the blink, pulse and orbit effects. The gadget's real drawing is the
// renderer module's; still previews use the layout alone.
import { SCREEN_SIZE, cardTheme, cleanText, colorHex, cardLimits, defaultColors } from "./card.js";

const MARGIN = 12;
const HEAD_BASELINE = 20;
const AREA_TOP = 38;
const AREA_HEIGHT = 192;
const ROW_GAP = 12;
const INNER = SCREEN_SIZE - 2 * MARGIN;

export const TRANSITION_MS = 600;
export const SETTLE_MS = 800;
export const BLINK_MS = 500;
export const PULSE_MS = 800;
// One orbit turn, whatever speed the card asks of the gadget.
export const ORBIT_MS = 4000;
export const runningEffects = Object.freeze(["blink", "orbit", "rain", "ticker"]);

export const DEFAULT_FAMILY = "system-ui, sans-serif";
// The family the gadget's own type resembles; callers that have the font loaded pass it.
export const CARD_FONT = '"Atkinson Hyperlegible Next", system-ui, sans-serif';

const ELLIPSIS = "…";

const leafColor = (leaf) => colorHex[leaf.color] ?? colorHex[defaultColors[leaf.t]] ?? colorHex.amber;

export const percentText = (value) => `${Math.round(value * 100)}%`;

// ---- cutting text (lengths in UTF-16 units, never between the halves of a surrogate pair) ----

const isHigh = (code) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code) => code >= 0xdc00 && code <= 0xdfff;

// The unit index at which to cut text to at most n units: one unit earlier when n falls inside
// a pair, so that an emoji is never drawn broken.
function cutAt(text, n) {
  if (n <= 0) return 0;
  if (n >= text.length) return text.length;
  return isHigh(text.charCodeAt(n - 1)) && isLow(text.charCodeAt(n)) ? n - 1 : n;
}

export function ellipsize(text, budget) {
  if (text.length <= budget) return text;
  return text.slice(0, cutAt(text, budget - 1)) + ELLIPSIS;
}

// One or two lines: whole words while they fit, the rest shortened onto a second line; a first
// word too long for a line is cut at the budget.
export function wrapText(text, budget) {
  if (text.length <= budget) return [text];
  const words = text.split(" ");
  let line = "";
  let taken = 0;
  while (taken < words.length) {
    const next = taken === 0 ? words[0] : `${line} ${words[taken]}`;
    if (next.length > budget) break;
    line = next;
    taken++;
  }
  if (taken > 0) {
    const rest = ellipsize(words.slice(taken).join(" "), budget);
    return rest ? [line, rest] : [line];
  }
  const cut = cutAt(text, budget);
  return [text.slice(0, cut), ellipsize(text.slice(cut), budget)];
}

// ---- layout ----

const textPrim = (x, y, text, size, color, align, maxW, bold = false) => {
  const prim = { k: "text", x, y, text, size, color, align };
  if (bold) prim.bold = true;
  prim.maxW = maxW;
  return prim;
};

const rectPrim = (x, y, w, h, color, r, alpha) => {
  const prim = { k: "rect", x, y, w, h, color };
  if (r !== undefined) prim.r = r;
  if (alpha !== undefined) prim.alpha = alpha;
  return prim;
};

export function leafPrimitives(leaf, x, y, w, h, large) {
  const m = y + h / 2;
  const cx = x + w / 2;
  const out = [];
  const labelled = Boolean(leaf.label);
  switch (leaf.t) {
    case "big": {
      const s = Math.round(Math.max(18, Math.min(large ? 64 : 44, h * (labelled ? 0.5 : 0.62))));
      const b = m + (labelled ? 0.22 : 0.36) * s;
      out.push(textPrim(cx, Math.round(b), String(leaf.value), s, cardTheme.text, "center", w - 4, true));
      if (labelled) out.push(textPrim(cx, Math.round(b + 18), leaf.label, 12, cardTheme.muted, "center", w - 4));
      break;
    }
    case "ring": {
      if (large) {
        const r = Math.round(Math.min(h / 2 - (labelled ? 16 : 6), w / 2 - 6, 70));
        const cy = Math.round(labelled ? m - 10 : m);
        out.push({ k: "ring", cx, cy, r, width: Math.max(5, Math.round(0.2 * r)), value: leaf.value, color: leafColor(leaf) });
        out.push(textPrim(cx, Math.round(cy + 0.18 * r), percentText(leaf.value), Math.max(12, Math.round(0.5 * r)), cardTheme.text, "center", 1.5 * r, true));
        if (labelled) out.push(textPrim(cx, cy + r + 18, leaf.label, 12, cardTheme.muted, "center", w - 4));
      } else {
        const r = Math.round(Math.max(10, Math.min(h / 2 - 4, w / 4, 40)));
        const rx = x + r + 2;
        out.push({ k: "ring", cx: rx, cy: Math.round(m), r, width: Math.max(4, Math.round(0.22 * r)), value: leaf.value, color: leafColor(leaf) });
        out.push(textPrim(rx, Math.round(m + 0.2 * r), percentText(leaf.value), Math.max(10, Math.round(0.5 * r)), cardTheme.text, "center", 1.6 * r, true));
        if (labelled) out.push(textPrim(rx + r + 10, Math.round(m + 5), leaf.label, 13, cardTheme.muted, "left", w - 2 * r - 14));
      }
      break;
    }
    case "bar": {
      const thick = large ? 14 : 10;
      const top = Math.round(m + 2);
      // The caption is laid out even when empty, so the percentage keeps its place.
      out.push(textPrim(x, top - 8, leaf.label ?? "", 12, cardTheme.muted, "left", w - 44));
      out.push(textPrim(x + w, top - 8, percentText(leaf.value), 12, cardTheme.text, "right", 44, true));
      out.push(rectPrim(x, top, w, thick, cardTheme.track, thick / 2));
      out.push(rectPrim(x, top, Math.round(w * leaf.value), thick, leafColor(leaf), thick / 2));
      break;
    }
    case "text": {
      const lines = wrapText(String(leaf.value), Math.max(8, Math.floor(w / 7.4)));
      const first = m - (lines.length - 1) * 9 + 5;
      lines.forEach((line, i) => out.push(textPrim(cx, Math.round(first + i * 18), line, 14, cardTheme.text, "center", w - 4)));
      break;
    }
    case "spark": {
      const top = y + (labelled ? 18 : 4);
      const bottom = y + h - 4;
      const given = leaf.values ?? [];
      const values = given.length >= 2 ? given : [given[0] ?? 0, given[0] ?? 0];
      const low = Math.min(...values);
      const span = Math.max(...values) - low || 1;
      const step = (w - 4) / (values.length - 1);
      const pts = values.map((v, i) => [Math.round(x + 2 + i * step), Math.round(bottom - ((v - low) / span) * (bottom - top))]);
      if (labelled) out.push(textPrim(x, y + 13, leaf.label, 12, cardTheme.muted, "left", w));
      const color = leafColor(leaf);
      out.push({ k: "line", pts, color, width: 2 });
      const [lx, ly] = pts[pts.length - 1];
      out.push(rectPrim(lx - 3, ly - 3, 6, 6, color, 3));
      break;
    }
    default:
      break;
  }
  return out;
}

// {head, cells}: the background and header, then one cell {leaf, box, prims} per leaf.
export function cardLayout(card, tool, overlay) {
  const head = [];
  head.push(overlay
    ? rectPrim(0, 0, SCREEN_SIZE, 30, cardTheme.bg, undefined, 0.78)
    : rectPrim(0, 0, SCREEN_SIZE, SCREEN_SIZE, cardTheme.bg));
  const toolText = cleanText(tool, cardLimits.tool);
  const title = card?.title ?? "";
  if (title) head.push(textPrim(MARGIN, HEAD_BASELINE, title, 13, cardTheme.text, "left", toolText ? 128 : INNER, true));
  if (toolText) head.push(textPrim(SCREEN_SIZE - MARGIN, HEAD_BASELINE, toolText, 11, cardTheme.muted, "right", title ? 84 : INNER));

  const cells = [];
  const items = card?.items ?? [];
  const n = items.length;
  items.forEach((item, i) => {
    const top = Math.round(AREA_TOP + (i * AREA_HEIGHT) / n);
    const height = Math.round(AREA_HEIGHT / n);
    if (item.t === "row") {
      const width = item.items.length === 2 ? (INNER - ROW_GAP) / 2 : INNER;
      item.items.forEach((leaf, j) => {
        const box = { x: Math.round(MARGIN + j * (width + ROW_GAP)), y: top, w: Math.round(width), h: height };
        cells.push({ leaf, box, prims: leafPrimitives(leaf, box.x, box.y, box.w, box.h, false) });
      });
    } else {
      const box = { x: MARGIN, y: top, w: INNER, h: height };
      cells.push({ leaf: item, box, prims: leafPrimitives(item, box.x, box.y, box.w, box.h, n === 1) });
    }
  });
  return { head, cells };
}

export function cardPrimitives(card, tool, overlay) {
  const { head, cells } = cardLayout(card, tool, overlay);
  return head.concat(...cells.map((cell) => cell.prims));
}

// ---- drawing ----

function fitText(context, prim, family) {
  let size = prim.size;
  const font = () => `${prim.bold ? "700 " : ""}${size}px ${family}`;
  context.font = font();
  let text = String(prim.text);
  const maxW = prim.maxW;
  if (!(maxW >= 0)) return text;
  while (size > 10 && context.measureText(text).width > maxW) {
    size -= 1;
    context.font = font();
  }
  // Still too wide at the smallest size: shorten by whole code points.
  while (text.length > 1 && context.measureText(text).width > maxW) {
    const points = Array.from(text);
    text = points.slice(0, Math.max(0, points.length - 2)).join("") + ELLIPSIS;
  }
  return text;
}

function drawOne(context, prim, family) {
  switch (prim.k) {
    case "rect": {
      if (!(prim.w > 0) || !(prim.h > 0)) return;
      context.globalAlpha = prim.alpha ?? 1;
      context.fillStyle = prim.color;
      if (prim.r !== undefined && typeof context.roundRect === "function") {
        context.beginPath();
        context.roundRect(prim.x, prim.y, prim.w, prim.h, Math.min(prim.r, prim.w / 2, prim.h / 2));
        context.fill();
      } else {
        context.fillRect(prim.x, prim.y, prim.w, prim.h);
      }
      return;
    }
    case "text": {
      const text = fitText(context, prim, family);
      context.fillStyle = prim.color;
      context.textAlign = prim.align;
      context.textBaseline = "alphabetic";
      context.fillText(text, prim.x, prim.y);
      return;
    }
    case "ring": {
      const radius = prim.r - prim.width / 2;
      context.lineWidth = prim.width;
      context.lineCap = "round";
      context.strokeStyle = cardTheme.track;
      context.beginPath();
      context.arc(prim.cx, prim.cy, radius, 0, 2 * Math.PI);
      context.stroke();
      if (prim.value > 0) {
        context.strokeStyle = prim.color;
        context.beginPath();
        context.arc(prim.cx, prim.cy, radius, -Math.PI / 2, -Math.PI / 2 + prim.value * 2 * Math.PI);
        context.stroke();
      }
      return;
    }
    case "line": {
      if (!prim.pts?.length) return;
      context.lineWidth = prim.width;
      context.lineJoin = "round";
      context.lineCap = "round";
      context.strokeStyle = prim.color;
      context.beginPath();
      context.moveTo(prim.pts[0][0], prim.pts[0][1]);
      for (const [px, py] of prim.pts.slice(1)) context.lineTo(px, py);
      context.stroke();
      return;
    }
    default:
      return;
  }
}

export function drawPrimitives(context, primitives, family = DEFAULT_FAMILY) {
  for (const prim of primitives) {
    context.save();
    try {
      drawOne(context, prim, family);
    } finally {
      context.restore();
    }
  }
}

// A still preview of a card record on a canvas element (drawn over whatever is there when
// overlay is set). False when there is nothing to draw on.
export function drawCardPreview(canvas, card, tool, { overlay = false, family = DEFAULT_FAMILY } = {}) {
  const context = canvas?.getContext?.("2d");
  if (!context || !card) return false;
  drawPrimitives(context, cardPrimitives(card, tool, overlay), family);
  return true;
}

// ---- animation ----

export const cardLeaves = (card) => (card?.items ?? []).flatMap((item) => (item.t === "row" ? item.items : [item]));

export const cardEffects = (card) => cardLeaves(card).filter((leaf) => leaf.fx).map((leaf) => leaf.fx);

export const easeOutCubic = (t) => 1 - (1 - t) ** 3;

const NUMBER_TEXT = /^(\D*?)(-?)(\d[\d.,]*\d|\d)(\D*)$/;

// A number written as text, rolled from `from` to `to`: the prefix, suffix and separators of
// `to` are kept; anything that is not such a number on both sides jumps straight to `to`.
export function rollNumberText(from, to, p) {
  const a = NUMBER_TEXT.exec(String(from));
  const b = NUMBER_TEXT.exec(String(to));
  if (!a || !b || p >= 1 || a[1] !== b[1] || a[4] !== b[4]) return to;
  const start = Number(a[2] + a[3].replace(/[.,]/g, ""));
  const end = Number(b[2] + b[3].replace(/[.,]/g, ""));
  if (!Number.isSafeInteger(start) || !Number.isSafeInteger(end)) return to;
  const v = Math.round(start + (end - start) * easeOutCubic(Math.max(0, p)));

  const separators = new Map();
  let rightmost = null;
  let digits = 0;
  for (let i = b[3].length - 1; i >= 0; i--) {
    const ch = b[3][i];
    if (ch === "." || ch === ",") {
      separators.set(digits, ch);
      rightmost ??= digits;
    } else {
      digits++;
    }
  }
  const decimals = rightmost !== null && rightmost !== 3 ? rightmost : 0;
  const plain = String(Math.abs(v)).padStart(decimals + 1, "0");
  let rebuilt = "";
  for (let k = 0; k < plain.length; k++) {
    if (k > 0 && separators.has(k)) rebuilt = separators.get(k) + rebuilt;
    rebuilt = plain[plain.length - 1 - k] + rebuilt;
  }
  return `${b[1]}${v < 0 ? "-" : ""}${rebuilt}${b[4]}`;
}

function tweenLeaf(leaf, before, p, e) {
  if (!before || before.t !== leaf.t) return leaf;
  if (leaf.t === "ring" || leaf.t === "bar") return { ...leaf, value: before.value + (leaf.value - before.value) * e };
  if (leaf.t === "big") return { ...leaf, value: rollNumberText(before.value, leaf.value, p) };
  return leaf;
}

function slidCell(prims, offset, right) {
  return prims.map((prim) => {
    if (prim.k === "line") return { ...prim, pts: prim.pts.map(([x, y]) => [x + offset, y]).filter(([x]) => x <= right) };
    if (prim.k === "rect") return { ...prim, x: Math.min(prim.x + offset, right - prim.w) };
    return prim;
  });
}

function orbitDot(prims, now) {
  const ring = prims.find((prim) => prim.k === "ring");
  if (!ring) return null;
  const a = -Math.PI / 2 + ((((now % ORBIT_MS) + ORBIT_MS) % ORBIT_MS) / ORBIT_MS) * 2 * Math.PI;
  const path = ring.r - ring.width / 2;
  const size = Math.max(4, Math.round(0.9 * ring.width));
  return rectPrim(
    Math.round(ring.cx + Math.cos(a) * path - size / 2),
    Math.round(ring.cy + Math.sin(a) * path - size / 2),
    size, size, colorHex.white, size / 2,
  );
}

// Remembers the last card and draws, frame by frame, its easing in from the card before and its
// effects. The clock is the caller's (any monotonic milliseconds).
export class CardAnimator {
  constructor() {
    this.json = "";
    this.card = null;
    this.was = [];
    this.changedAt = -Infinity;
  }

  update(card, now) {
    const json = card ? JSON.stringify(card) : "";
    if (json === this.json) return;
    this.was = cardLeaves(this.card).map((leaf) => ({ leaf }));
    this.json = json;
    // A copy of its own, so the caller may go on changing what it passed.
    this.card = card ? JSON.parse(json) : null;
    this.changedAt = now;
  }

  // Plays the current card in again from empty gauges, zero numbers and shifted sparklines.
  replay(now) {
    if (!this.card) return;
    this.was = cardLeaves(this.card).map((leaf) => {
      if (leaf.t === "ring" || leaf.t === "bar") return { leaf: { ...leaf, value: 0 } };
      if (leaf.t === "big") return { leaf: { ...leaf, value: "0" } };
      if (leaf.t === "spark") return { leaf: { ...leaf, values: leaf.values.slice(1).concat(leaf.values.slice(0, 1)) } };
      return { leaf };
    });
    this.changedAt = now;
  }

  running(now) {
    if (!this.card) return false;
    if (now - this.changedAt < SETTLE_MS) return true;
    return cardEffects(this.card).some((fx) => runningEffects.includes(fx));
  }

  prims(tool, overlay, now) {
    if (!this.card) return [];
    const since = now - this.changedAt;
    const p = Math.min(1, Math.max(0, since / TRANSITION_MS));
    const e = easeOutCubic(p);
    let index = 0;
    const tween = (leaf) => tweenLeaf(leaf, this.was[index++]?.leaf, p, e);
    const tweened = {
      ...this.card,
      items: this.card.items.map((item) => (item.t === "row" ? { ...item, items: item.items.map(tween) } : tween(item))),
    };
    const { head, cells } = cardLayout(tweened, tool, overlay);
    const current = cardLeaves(this.card);
    const out = head.slice();
    cells.forEach((cell, i) => {
      const leaf = current[i];
      const before = this.was[i]?.leaf;
      let prims = cell.prims;
      if (leaf.t === "spark" && before?.t === "spark" && p < 1 && JSON.stringify(before.values) !== JSON.stringify(leaf.values)) {
        const stepWidth = (cell.box.w - 4) / Math.max(1, leaf.values.length - 1);
        prims = slidCell(prims, Math.round((1 - e) * stepWidth), cell.box.x + cell.box.w);
      }
      if (leaf.fx === "blink" && Math.floor(now / BLINK_MS) % 2 !== 0) return;
      if (leaf.fx === "pulse" && before && since < PULSE_MS && JSON.stringify(before) !== JSON.stringify(leaf)) {
        const { x, y, w, h } = cell.box;
        out.push(rectPrim(x - 4, y + 2, w + 8, h - 4, colorHex[leaf.color] ?? colorHex.amber, 10, 0.28 * (1 - since / PULSE_MS)));
      }
      out.push(...prims);
      if (leaf.fx === "orbit") {
        const dot = orbitDot(prims, now);
        if (dot) out.push(dot);
      }
    });
    return out;
  }
}
