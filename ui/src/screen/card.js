// The page's own reading of an app card: the plain record the previews draw, or null when the
// card cannot be shown. It follows the native card check but degrades quietly where that check
// refuses (an unknown colour, an unknown effect, a bad icon), knows no mesh, and reads the
// background slot and the frame animation the native check drops. Pure; keeps no state.
//
// `cleanText` lives here too: every text that reaches the page from outside goes through it.

export const SCREEN_SIZE = 240;

export const cardLimits = Object.freeze({
  title: 24, text: 40, big: 10, label: 16, tool: 20, items: 4, sparkMin: 2, sparkMax: 24, json: 1024,
});

export const liveLimits = Object.freeze({
  items: 2, hzMin: 1, hzMax: 30, secondsMin: 1, secondsMax: 5, hzDefault: 10, secondsDefault: 3,
  id: /^[a-z0-9_-]{1,16}$/,
});

export const FRAME_SLOTS = 48;

export const frameStepLimits = Object.freeze({ steps: 16, cells: 16, minMs: 50, maxMs: 2000 });

export const colorNames = Object.freeze(["amber", "blue", "green", "red", "white", "grey"]);

export const colorHex = Object.freeze({
  amber: "#f5a524", blue: "#60a5fa", green: "#4ade80", red: "#ef4444", white: "#eeeeee", grey: "#aaaaaa",
});

export const cardTheme = Object.freeze({ bg: "#0b0b0d", text: "#eeeeee", muted: "#aaaaaa", track: "#262629" });

export const widgetEffects = Object.freeze(["sweep", "count", "slide", "pulse", "blink", "orbit", "rain", "ticker"]);

// What a gauge or sparkline shows in when its colour is missing or unknown.
export const defaultColors = Object.freeze({ ring: "amber", bar: "blue", spark: "green" });

const ICON = /^[a-z0-9-]{1,16}$/;
const FRAME_NAME = /^frame:[0-9]{1,2}$/;

// ---- text ----

// The white space that collapses: the ASCII set, no-break space, every space separator, the two
// Unicode line and paragraph separators and the byte-order mark (which is also a format
// character, so it must be turned into a space before the format characters go).
const SPACE_RUNS = /[\t\n\v\f\r\p{Zs}\u2028\u2029\ufeff]+/gu;
const EDGE_SPACE = /^[\t\n\v\f\r\p{Zs}\u2028\u2029\ufeff]+|[\t\n\v\f\r\p{Zs}\u2028\u2029\ufeff]+$/gu;
// Controls and the bidirectional marks, embeddings, overrides and isolates.
const CONTROLS = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;
const FORMAT = /\p{Cf}/gu;

// A text from outside as the page may show it: composed, its white space runs made single
// spaces, controls and invisible format characters gone, trimmed, and cut to `max` code points
// so that a character outside the basic plane is never split. Anything but a text gives "".
export function cleanText(value, max = Infinity) {
  if (typeof value !== "string") return "";
  const cleaned = value
    .normalize("NFC")
    .replace(SPACE_RUNS, " ")
    .replace(CONTROLS, "")
    .replace(FORMAT, "")
    .replace(EDGE_SPACE, "");
  if (cleaned.length <= max) return cleaned;
  let out = "";
  let kept = 0;
  for (const ch of cleaned) {
    if (kept++ >= max) break;
    out += ch;
  }
  return out;
}

// ---- small readers ----

const isPlainObject = (value) => {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
};

const isFiniteNumber = (value) => typeof value === "number" && Number.isFinite(value);

const intIn = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;

// ---- leaves ----

// The kind's own fields of a leaf, or null.
export function widgetFields(value) {
  if (!isPlainObject(value)) return null;
  const label = cleanText(value.label, cardLimits.label);
  switch (value.t) {
    case "big": {
      // A number is shown as the platform writes it (exponent form at the extremes, -0 as 0).
      const raw = isFiniteNumber(value.value) ? String(value.value) : value.value;
      const text = cleanText(raw, cardLimits.big);
      return text ? { t: "big", value: text, label } : null;
    }
    case "ring":
    case "bar": {
      const v = value.value;
      if (!isFiniteNumber(v) || v < 0 || v > 1) return null;
      const color = colorNames.includes(value.color) ? value.color : defaultColors[value.t];
      return { t: value.t, value: v, label, color };
    }
    case "text": {
      const text = cleanText(value.value, cardLimits.text);
      return text ? { t: "text", value: text } : null;
    }
    case "spark": {
      const live = isPlainObject(value.live);
      const values = value.values === undefined && live ? [] : value.values;
      if (!Array.isArray(values) || values.length > cardLimits.sparkMax || !values.every(isFiniteNumber)) return null;
      if (values.length < cardLimits.sparkMin && !(values.length === 0 && live)) return null;
      const color = colorNames.includes(value.color) ? value.color : defaultColors.spark;
      return { t: "spark", values: values.slice(), label, color };
    }
    default:
      return null;
  }
}

// null when the leaf is not live, false when its live part is broken, else {id, range, live}.
export function liveFields(value, kind) {
  const live = value?.live;
  if (live === undefined || live === null) return null;
  if (!isPlainObject(live) || !["spark", "ring", "bar"].includes(kind)) return false;
  // A rate given as null is not a rate: only a missing one takes the default.
  const hz = live.hz === undefined ? liveLimits.hzDefault : live.hz;
  const seconds = live.seconds === undefined ? liveLimits.secondsDefault : live.seconds;
  if (!intIn(hz, liveLimits.hzMin, liveLimits.hzMax) || !intIn(seconds, liveLimits.secondsMin, liveLimits.secondsMax)) return false;
  if (typeof value.id !== "string" || !liveLimits.id.test(value.id)) return false;
  let range = [0, 1];
  if (value.range !== undefined) {
    const r = value.range;
    if (!Array.isArray(r) || r.length !== 2 || !isFiniteNumber(r[0]) || !isFiniteNumber(r[1]) || !(r[0] < r[1])) return false;
    range = [r[0], r[1]];
  } else if (kind === "spark") {
    return false;
  }
  return { id: value.id, range, live: { hz, seconds } };
}

// A leaf record, or null. An unknown effect is left out rather than refusing the leaf; a live
// leaf never carries one.
export function normalizeWidget(value) {
  const fields = widgetFields(value);
  if (!fields) return null;
  const live = liveFields(value, fields.t);
  if (live === false) return null;
  const fx = value.fx;
  const effect = typeof fx === "string" ? fx : isPlainObject(fx) && typeof fx.t === "string" ? fx.t : null;
  if (!live && effect !== null && widgetEffects.includes(effect)) fields.fx = effect;
  if (live) {
    fields.id = live.id;
    fields.range = live.range;
    fields.live = live.live;
  }
  return fields;
}

// ---- frames ----

// A frame slot 0 to 47 from a number or "frame:N", else null.
export function frameSlot(value) {
  let slot = value;
  if (typeof value === "string") {
    if (!FRAME_NAME.test(value)) return null;
    slot = Number(value.slice(6));
  }
  return intIn(slot, 0, FRAME_SLOTS - 1) ? slot : null;
}

// [[slot, ms] | [slot, cell, ms], ...] as {slot, cell, ms} records; one bad step spoils the list.
export function normalizeFrameSteps(value) {
  if (!Array.isArray(value) || value.length < 1 || value.length > frameStepLimits.steps) return null;
  const steps = [];
  for (const step of value) {
    if (!Array.isArray(step) || (step.length !== 2 && step.length !== 3)) return null;
    const slot = step[0];
    const cell = step.length === 3 ? step[1] : null;
    const ms = step[step.length - 1];
    if (!intIn(slot, 0, FRAME_SLOTS - 1) || !intIn(ms, frameStepLimits.minMs, frameStepLimits.maxMs)) return null;
    if (cell !== null && !intIn(cell, 0, frameStepLimits.cells - 1)) return null;
    steps.push({ slot, cell, ms });
  }
  return steps;
}

// {steps, loop} or undefined; an animation loops unless it says loop: false.
export function normalizeCardAnim(value) {
  if (!isPlainObject(value)) return undefined;
  const steps = normalizeFrameSteps(value.steps);
  if (!steps) return undefined;
  return { steps, loop: value.loop !== false };
}

// ---- cards ----

const leavesOf = (card) => (card?.items ?? []).flatMap((item) => (item.t === "row" ? item.items : [item]));

// {id, hz, seconds} of every live leaf, rows flattened, in order.
export function liveWidgets(card) {
  if (!card) return [];
  return leavesOf(card)
    .filter((leaf) => leaf.live && leaf.id)
    .map((leaf) => ({ id: leaf.id, hz: leaf.live.hz, seconds: leaf.live.seconds }));
}

// The card record {v, title, items, icon, bg, anim?}, or null. The items are all-or-nothing;
// a bad icon, background or animation is dropped while the card stays.
export function normalizeCard(value) {
  if (!isPlainObject(value) || value.v !== 1) return null;
  const source = value.items;
  if (!Array.isArray(source) || source.length < 1 || source.length > cardLimits.items) return null;
  const items = [];
  for (const element of source) {
    if (isPlainObject(element) && element.t === "row") {
      const inner = element.items;
      if (!Array.isArray(inner) || inner.length < 1 || inner.length > 2) return null;
      const leaves = inner.map(normalizeWidget);
      if (leaves.includes(null)) return null;
      items.push({ t: "row", items: leaves });
    } else {
      const leaf = normalizeWidget(element);
      if (!leaf) return null;
      items.push(leaf);
    }
  }
  const icon = typeof value.icon === "string" && ICON.test(value.icon) ? value.icon : null;
  const card = { v: 1, title: cleanText(value.title, cardLimits.title), items, icon, bg: frameSlot(value.bg) };
  const live = liveWidgets(card);
  if (live.length > liveLimits.items || new Set(live.map((w) => w.id)).size !== live.length) return null;
  const anim = normalizeCardAnim(value.anim);
  if (anim) card.anim = anim;
  return card;
}
