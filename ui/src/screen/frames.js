// Playing frame animations on the page: which step shows at a given time, and copying a decoded
// frame (codec.js) onto a 240 × 240 RGB565 layer, whole or as one cell of a sheet of cells.
import { SCREEN_SIDE } from "./codec.js";

// A step's duration in milliseconds: card frame steps say `ms`, decoded tile animations say
// `duration`.
const durationOf = (step) => (typeof step === "number" ? step : step?.ms ?? step?.duration ?? 0);

// The sum of the first k durations.
export function timeBefore(steps, k) {
  let total = 0;
  for (let i = 0; i < Math.min(k, steps?.length ?? 0); i++) total += durationOf(steps[i]);
  return total;
}

// The index of the step showing t milliseconds into the animation. A finished animation that
// does not loop stays on its last step; a looping one wraps (also for t before the start).
export function stepAt(steps, t, loop) {
  const count = steps?.length ?? 0;
  const total = timeBefore(steps, count);
  if (count === 0 || !(total > 0)) return 0;
  if (!loop && t >= total) return count - 1;
  let left = ((t % total) + total) % total;
  for (let i = 0; i < count; i++) {
    const ms = durationOf(steps[i]);
    if (ms > left) return i;
    left -= ms;
  }
  return count - 1;
}

// Copies a decoded frame {x, y, w, h, pixels} onto layer (57,600 RGB565 entries). Given a cell
// index and a cell size {w, h}, a whole-screen frame is read as a sheet of cells laid out row by
// row, and that one cell is copied to the region's corner (or where it sits on the sheet),
// clipped to the screen. Otherwise the frame's rectangle goes to its own place.
export function copyFrame(layer, frame, cell, cellSize, region) {
  if (!frame?.pixels) return;
  const side = SCREEN_SIDE;
  const sheet = frame.w === side && frame.h === side;
  if (Number.isInteger(cell) && cell >= 0 && cellSize && cellSize.w > 0 && cellSize.h > 0 && sheet) {
    const { w, h } = cellSize;
    const perRow = Math.max(1, Math.floor(side / w));
    const sx = (cell % perRow) * w;
    const sy = Math.floor(cell / perRow) * h;
    const tx = region ? region.x : sx;
    const ty = region ? region.y : sy;
    const cols = Math.min(w, side - sx, side - tx);
    if (cols <= 0 || tx < 0 || ty < 0) return;
    for (let r = 0; r < h && sy + r < side && ty + r < side; r++) {
      const from = (sy + r) * side + sx;
      layer.set(frame.pixels.subarray(from, from + cols), (ty + r) * side + tx);
    }
    return;
  }
  const { x, y, w, h } = frame;
  const cols = Math.min(w, side - x);
  if (cols <= 0 || x < 0 || y < 0) return;
  for (let r = 0; r < h && y + r < side; r++) {
    layer.set(frame.pixels.subarray(r * w, r * w + cols), (y + r) * side + x);
  }
}
