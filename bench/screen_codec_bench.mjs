// The page's screen codec against the least work its answers could cost, in plain Node.
//
//   decode   decodeFrame of the largest frame there is (64 colours, 30,000 runs: 60,140 bytes),
//            beside a bare expansion of the same runs into RGB565 pixels (no checks, no CRC-32,
//            no RGBA copy)
//   draw     drawTiles of a busy step (900 cells of mixed tiles and flips, 16 shown sprites of
//            32 × 32, two of them over the right edge), beside a plain pass turning 57,600
//            RGB565 pixels into RGBA bytes
//
// usage: node bench/screen_codec_bench.mjs [rounds] [calls per round]
import {
  SCREEN_PIXELS, SCREEN_SIDE, decodeAnim, decodeFrame, decodeTiles, drawTiles, encodeAnim, encodeFrame, encodeTiles,
} from "../ui/src/screen/codec.js";

const [roundsArg = "15", callsArg = "200"] = process.argv.slice(2);
const rounds = Number(roundsArg);
const calls = Number(callsArg);
if (![rounds, calls].every((n) => Number.isInteger(n) && n > 0)) {
  console.error("usage: node bench/screen_codec_bench.mjs [rounds] [calls per round]");
  process.exit(2);
}

// ---- inputs ----

// 125 runs a row (115 of two pixels, ten of one), neighbours always apart.
const busiestPixels = Uint16Array.from({ length: SCREEN_PIXELS }, (_, i) => {
  const x = i % SCREEN_SIDE;
  const run = x < 230 ? x >> 1 : 115 + (x - 230);
  return (((run + Math.floor(i / SCREEN_SIDE)) % 64) * 0x0421) & 0xffff;
});
const frame = encodeFrame(busiestPixels);
if (frame.length !== 60140) throw new Error(`the frame is ${frame.length} bytes`);

let seed = 7;
const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 16;
const tileSet = decodeTiles(encodeTiles({
  palette: Uint16Array.from({ length: 64 }, (_, i) => (i * 0x0841 + 3) & 0xffff),
  subs: Uint8Array.from({ length: 64 }, () => next() % 64),
  tiles: Uint8Array.from({ length: 256 * 32 }, () => next() & 0xff),
}));
const sprites = Array.from({ length: 16 }, (_, i) => ({ tile: (i * 16) % 240, size: 32, sub: i & 3 }));
const anim = decodeAnim(encodeAnim({
  loop: true,
  maps: [Uint8Array.from({ length: 1800 }, (_, i) => (i % 2 ? next() & 0x0f : next() & 0xff))],
  sprites,
  steps: [{
    map: 0,
    duration: 100,
    sprites: sprites.map((_, i) => ({ x: i < 2 ? 224 + i * 8 : (i * 37) % 208, y: (i * 53) % 208, shown: true, flipX: i % 2 === 1, flipY: i % 3 === 0 })),
  }],
}));

// ---- baselines ----

function bareExpansion(bytes) {
  const n = bytes[5];
  const palette = new Uint16Array(n);
  for (let i = 0; i < n; i++) palette[i] = bytes[6 + 2 * i] | (bytes[7 + 2 * i] << 8);
  const start = 8 + 2 * n;
  const end = start + (bytes[start - 2] | (bytes[start - 1] << 8));
  const pixels = new Uint16Array(SCREEN_PIXELS);
  let p = 0;
  for (let i = start; i < end; i += 2) {
    const colour = palette[bytes[i + 1]];
    for (const stop = p + bytes[i]; p < stop; p++) pixels[p] = colour;
  }
  return pixels;
}

function plainRgba(pixels) {
  const rgba = new Uint8ClampedArray(pixels.length * 4);
  for (let i = 0, o = 0; i < pixels.length; i++, o += 4) {
    const c = pixels[i];
    const r = (c >> 11) & 0x1f;
    const g = (c >> 5) & 0x3f;
    const b = c & 0x1f;
    rgba[o] = (r << 3) | (r >> 2);
    rgba[o + 1] = (g << 2) | (g >> 4);
    rgba[o + 2] = (b << 3) | (b >> 2);
    rgba[o + 3] = 255;
  }
  return rgba;
}

// ---- timing ----

let sink = 0;
// Microseconds a call, the median of the rounds.
function time(fn) {
  const perCall = [];
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < calls; i++) sink += fn(i).length;
    perCall.push(Number(process.hrtime.bigint() - start) / 1000 / calls);
  }
  perCall.sort((a, b) => a - b);
  return perCall[Math.floor(perCall.length / 2)];
}

function compare(name, mine, base) {
  // Warm both up before measuring, then alternate so that drift hits both alike.
  time(mine);
  time(base);
  const a = [];
  const b = [];
  for (let k = 0; k < 3; k++) {
    a.push(time(mine));
    b.push(time(base));
  }
  const m = Math.min(...a);
  const n = Math.min(...b);
  console.log(`${name}: ${m.toFixed(1)} µs against ${n.toFixed(1)} µs: ${(m / n).toFixed(2)}×`);
}

if (!decodeFrame(frame) || bareExpansion(frame).some((p, i) => p !== busiestPixels[i])) throw new Error("bad frame");
compare("decodeFrame, 60,140 bytes, beside a bare expansion of its runs", () => decodeFrame(frame).pixels, () => bareExpansion(frame));
compare("drawTiles of a busy step, beside a plain RGB565-to-RGBA pass", () => drawTiles(anim, tileSet, 0), () => plainRgba(busiestPixels));
if (sink === 0) console.log("");
