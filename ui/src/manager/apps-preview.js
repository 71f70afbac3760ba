// The app cards' previews: a still drawing of each card after every render, and, while hovered or
// focused, a moving one with the card's effects and its animation frames laid under it.
import { BACKGROUND, decodeFrameAny, SCREEN_PIXELS, toRgba } from "../screen/codec.js";
import { copyFrame, stepAt } from "../screen/frames.js";
import { CardAnimator, cardEffects, cardPrimitives, drawPrimitives } from "../screen/preview.js";
import { mapi } from "./core.js";

export const PREVIEW_FONT = '"Atkinson Hyperlegible Next", system-ui, sans-serif';
const FRAME_GAP_MS = 50;
const REPLAY_MS = 3_000;
const SIDE = 240;

// What each preview canvas should show, by app id, as the last render left it.
let wanted = new Map();
// The card JSON each canvas node shows now: a node the patcher replaced starts blank.
const drawnJson = new WeakMap();
const playing = new WeakMap();
let drawQueued = false;

export const previewMoves = (card, enabled) => Boolean(card) && (cardEffects(card).length > 0 || (Boolean(card.anim) && enabled));

// The view hands over what it drew; the canvases are painted once the patcher has placed them.
export function schedulePreviews(entries) {
  wanted = new Map(entries.map((entry) => [entry.id, entry]));
  if (drawQueued) return;
  drawQueued = true;
  queueMicrotask(() => {
    drawQueued = false;
    drawStillPreviews();
  });
}

function context2d(canvas) {
  try {
    return canvas.getContext("2d");
  } catch {
    return null;
  }
}

function drawStill(canvas, card) {
  const context = context2d(canvas);
  if (!context) return;
  context.clearRect(0, 0, SIDE, SIDE);
  drawPrimitives(context, cardPrimitives(card, "", false), PREVIEW_FONT);
  drawnJson.set(canvas, JSON.stringify(card));
}

export function drawStillPreviews(root = globalThis.document) {
  for (const canvas of root?.querySelectorAll?.("canvas.app-preview[data-app]") ?? []) {
    const entry = wanted.get(canvas.dataset.app);
    if (!entry?.card || playing.has(canvas)) continue;
    if (drawnJson.get(canvas) === entry.json) continue;
    drawStill(canvas, entry.card);
  }
}

// ---- Frames of moving previews, fetched once per slot for the page's life ----

const frames = new Map();

function bytesOf(base64) {
  if (typeof base64 !== "string" || base64 === "") return null;
  try {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

export function frameOf(slot) {
  if (!frames.has(slot)) {
    const entry = { frame: null, done: false };
    frames.set(slot, entry);
    Promise.resolve()
      .then(() => mapi().screenFrame(slot))
      .then((answer) => {
        entry.frame = decodeFrameAny(bytesOf(answer));
      })
      .catch(() => {})
      .finally(() => {
        entry.done = true;
      });
  }
  return frames.get(slot);
}

function frameLayer(card, elapsed) {
  const layer = new Uint16Array(SCREEN_PIXELS).fill(BACKGROUND);
  let any = false;
  if (card.bg !== null && card.bg !== undefined) {
    const bg = frameOf(card.bg).frame;
    if (bg) {
      copyFrame(layer, bg);
      any = true;
    }
  }
  const steps = card.anim?.steps ?? [];
  if (steps.length > 0) {
    const index = stepAt(steps, elapsed, card.anim.loop);
    for (let i = 0; i <= index; i++) {
      const frame = frameOf(steps[i].slot).frame;
      if (!frame) continue;
      copyFrame(layer, frame, steps[i].cell ?? undefined);
      any = true;
    }
  }
  return any ? layer : null;
}

// ---- Moving previews ----

function paint(canvas, state, now) {
  const context = context2d(canvas);
  if (!context) return;
  const layer = state.withFrames ? frameLayer(state.card, now - state.startedAt) : null;
  context.clearRect(0, 0, SIDE, SIDE);
  if (layer) context.putImageData(new ImageData(toRgba(layer), SIDE, SIDE), 0, 0);
  drawPrimitives(context, state.animator.prims("", Boolean(layer), now), PREVIEW_FONT);
}

export function startMoving(canvas, card, enabled) {
  if (!canvas || playing.has(canvas) || !previewMoves(card, enabled)) return;
  const now = performance.now();
  const animator = new CardAnimator();
  animator.update(card, now);
  animator.replay(now);
  const withFrames = Boolean(card.anim) && enabled;
  if (withFrames) {
    if (card.bg !== null && card.bg !== undefined) frameOf(card.bg);
    for (const step of card.anim.steps) frameOf(step.slot);
  }
  const state = { card, animator, withFrames, startedAt: now, replayedAt: now, paintedAt: -Infinity, handle: 0 };
  playing.set(canvas, state);
  const tick = (time) => {
    if (playing.get(canvas) !== state) return;
    if (!canvas.isConnected) {
      playing.delete(canvas);
      return;
    }
    if (time - state.replayedAt >= REPLAY_MS) {
      state.replayedAt = time;
      animator.replay(time);
    }
    if (time - state.paintedAt >= FRAME_GAP_MS) {
      state.paintedAt = time;
      paint(canvas, state, time);
    }
    state.handle = requestAnimationFrame(tick);
  };
  state.handle = requestAnimationFrame(tick);
}

export function stopMoving(canvas) {
  const state = playing.get(canvas);
  if (!state) return;
  cancelAnimationFrame(state.handle);
  playing.delete(canvas);
  drawStill(canvas, state.card);
}
