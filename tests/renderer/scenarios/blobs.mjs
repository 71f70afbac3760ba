// The blob fixtures of the renderer scenarios, in the gadget layouts the screen module reads:
// TFRM1 frames (full and partial), TTIL1 tile sets and TANM1 animations, each with its CRC-32
// trailer. The pictures are made here, in code, so every replay (native, browser, the program's
// own window, the benchmark and the fuzz seeds) gets the same bytes from one builder. The one
// pet file is the committed sample (ui/art/pets), which scripts/make-pet.mjs makes.
//
//   node blobs.mjs <out folder>      writes every fixture as <out>/<name>.bin
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const WIDTH = 240;
export const HEIGHT = 240;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// A little-endian byte writer.
class Bytes {
  constructor() {
    this.list = [];
  }
  u8(...values) {
    for (const v of values) this.list.push(v & 0xff);
    return this;
  }
  u16(...values) {
    for (const v of values) this.list.push(v & 0xff, (v >> 8) & 0xff);
    return this;
  }
  text(ascii) {
    for (const ch of ascii) this.list.push(ch.charCodeAt(0));
    return this;
  }
  // Appends the CRC-32 of everything so far.
  sealed() {
    const body = Uint8Array.from(this.list);
    const crc = crc32(body);
    const out = new Uint8Array(body.length + 4);
    out.set(body);
    new DataView(out.buffer).setUint32(body.length, crc, true);
    return out;
  }
}

export const rgb565 = (r, g, b) => ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);

// Palette (first-seen order) and per-row runs of at most 255 pixels of w × h RGB565 pixels.
function paletteRuns(pixels, w, h) {
  const palette = [];
  const index = new Map();
  const runs = [];
  for (let y = 0; y < h; y += 1) {
    let x = 0;
    while (x < w) {
      const color = pixels[y * w + x];
      let count = 1;
      while (x + count < w && count < 255 && pixels[y * w + x + count] === color) count += 1;
      if (!index.has(color)) {
        index.set(color, palette.length);
        palette.push(color);
      }
      runs.push(count, index.get(color));
      x += count;
    }
  }
  if (palette.length > 64) throw new Error("too many colours");
  while (palette.length < 2) palette.push(0);
  return { palette, runs };
}

// A full-screen frame of 57,600 RGB565 pixels.
export function frameFull(pixels) {
  const { palette, runs } = paletteRuns(pixels, WIDTH, HEIGHT);
  return new Bytes().text("TFRM1").u8(palette.length).u16(...palette).u16(runs.length).u8(...runs).sealed();
}

// A frame painting only the w × h rectangle at (x, y).
export function framePartial(x, y, w, h, pixels) {
  const { palette, runs } = paletteRuns(pixels, w, h);
  return new Bytes()
    .text("TFRM1").u8(0x80 | palette.length).u8(x, y, w, h)
    .u16(...palette).u16(runs.length).u8(...runs).sealed();
}

// tiles: arrays of 64 pixel values (0 to 15), row by row.
export function tileSet({ palette, subPalettes, tiles }) {
  const out = new Bytes().text("TTIL1").u8(palette.length, subPalettes.length, tiles.length - 1).u16(...palette);
  for (const row of subPalettes) out.u8(...row);
  for (const tile of tiles) {
    for (let i = 0; i < 64; i += 2) out.u8((tile[i] << 4) | tile[i + 1]);
  }
  return out.sealed();
}

// maps: arrays of 900 cells, each {tile, h, v, sub, priority}; steps: {map, ms, sprites}, each
// sprite {x, y, tile, size (0: 8, 1: 16, 2: 32 px), sub, h, v, behind}.
export function animation({ slot = 0, maps, steps }) {
  const out = new Bytes().text("TANM1").u8(slot, maps.length, steps.length);
  for (const map of maps) {
    for (const c of map) {
      out.u16(c.tile | (c.h ? 1 << 8 : 0) | (c.v ? 1 << 9 : 0) | ((c.sub ?? 0) << 10) | (c.priority ? 1 << 13 : 0));
    }
  }
  for (const step of steps) {
    out.u8(step.map).u16(step.ms).u8(step.sprites.length);
    for (const s of step.sprites) {
      out.u16(s.x, s.y).u8(s.tile, s.size | (s.h ? 4 : 0) | (s.v ? 8 : 0) | ((s.sub ?? 0) << 4), s.behind ? 1 : 0, 0);
    }
  }
  return out.sealed();
}

// The pictures. Every shape is asymmetric where a flip or a turn must show.

function backgroundPixels() {
  const pixels = new Uint16Array(WIDTH * HEIGHT);
  for (let y = 0; y < HEIGHT; y += 1) {
    const band = Math.floor(y / 20);
    for (let x = 0; x < WIDTH; x += 1) {
      let color = rgb565(16 + band * 8, 24 + band * 4, 96 - band * 6);
      if (x >= 40 && x < 200 && y >= 60 && y < 180 && ((x >> 4) + (y >> 4)) % 2 === 0) color = rgb565(40, 40, 56);
      const dx = x - 170;
      const dy = y - 50;
      if (dx * dx + dy * dy < 900) color = rgb565(248, 200, 64);
      if (x < 8) color = rgb565(232, 64, 64);
      color = color === 0x0841 ? 0x0842 : color;
      pixels[y * WIDTH + x] = color;
    }
  }
  return pixels;
}

function badgePixels(w, h) {
  const pixels = new Uint16Array(w * h);
  for (let y = 0; y < h; y += 1) {
    for (let x = 0; x < w; x += 1) {
      const edge = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
      pixels[y * w + x] = edge ? rgb565(255, 255, 255) : x < y ? rgb565(64, 200, 96) : rgb565(32, 96, 200);
    }
  }
  return pixels;
}

const PALETTE = [
  rgb565(16, 16, 24), rgb565(40, 48, 88), rgb565(64, 96, 160), rgb565(96, 160, 224),
  rgb565(24, 88, 48), rgb565(48, 160, 80), rgb565(136, 216, 96), rgb565(232, 232, 160),
  rgb565(120, 40, 32), rgb565(200, 72, 48), rgb565(248, 144, 64), rgb565(248, 216, 72),
  rgb565(88, 40, 120), rgb565(168, 80, 200), rgb565(240, 160, 232), rgb565(255, 255, 255),
];
// Sub-palette 0 is the palette itself; the others move the colours round.
const SUB_PALETTES = [0, 4, 8, 12].map((shift) => Array.from({ length: 16 }, (_, v) => (v === 0 ? 0 : (v + shift) % 16)));

const tile = (fn) => Array.from({ length: 64 }, (_, i) => fn(i % 8, Math.floor(i / 8)));
// An arrow pointing right and up: no flip leaves it unchanged.
const arrow = (x, y) => (y === 1 && x >= 1 && x <= 6) || (x === 6 && y <= 4 && y >= 1) || (x === y + 1 && y >= 2 && y <= 5) ? 15 : 1;

function tilePictures() {
  const tiles = [
    tile(() => 1),
    tile((x, y) => ((x >> 1) + (y >> 1)) % 2 ? 2 : 3),
    tile((x, y) => (x + y) % 4 < 2 ? 4 : 5),
    tile((x, y) => (y % 4 === 3 || (y < 4 ? x === 3 : x === 7)) ? 7 : 6),
    tile(arrow),
    tile((x, y) => (x + y * 2) % 16),
    tile((x, y) => (x === 0 || y === 0 || x === 7 || y === 7) ? 11 : 8),
    tile((x, y) => (x < 4 ? (y < 4 ? 9 : 10) : y < 4 ? 12 : 13)),
  ];
  // 8-11: a 16 × 16 sprite, an "F" with a dot in its lower right: transparent around it.
  const f16 = (x, y) => ((x >= 2 && x <= 4 && y >= 1 && y <= 14) || (y >= 1 && y <= 3 && x >= 2 && x <= 13) ||
    (y >= 7 && y <= 9 && x >= 2 && x <= 10)) ? 11 : (x >= 11 && x <= 13 && y >= 11 && y <= 13) ? 9 : 0;
  for (let t = 0; t < 4; t += 1) tiles.push(tile((x, y) => f16((t % 2) * 8 + x, Math.floor(t / 2) * 8 + y)));
  // 12-27: a 32 × 32 sprite, a ring with a notch on its right and a bar across its top left.
  const ring = (x, y) => {
    const d = (x - 15.5) ** 2 + (y - 15.5) ** 2;
    if (y >= 4 && y <= 7 && x >= 2 && x <= 14) return 14;
    if (d < 15 * 15 && d > 10 * 10 && !(x > 24 && y >= 13 && y <= 18)) return 13;
    return d < 5 * 5 ? 12 : 0;
  };
  for (let t = 0; t < 16; t += 1) tiles.push(tile((x, y) => ring((t % 4) * 8 + x, Math.floor(t / 4) * 8 + y)));
  // 28: an 8 × 8 sprite, a small flag.
  tiles.push(tile((x, y) => (x === 1 ? 15 : x >= 2 && x <= 6 && y >= 1 && y <= 3 + (x & 1) ? 10 : 0)));
  return tiles;
}

// Calm bands of one colour per sub-palette, scattered patterned tiles, a band of arrows flipped
// each way, a row of many-coloured tiles and a block of priority cells.
function mapCells(variant) {
  const cells = [];
  for (let r = 0; r < 30; r += 1) {
    for (let c = 0; c < 30; c += 1) {
      const pattern = (r * 3 + c * (variant + 2)) % 11 === 0;
      const cell = { tile: pattern ? 1 + ((r + c) % 3) : 0, sub: (r >> 3) % 4 };
      if (r >= 10 && r < 14) Object.assign(cell, { tile: 4, h: c % 2 === 1, v: r >= 12, sub: variant });
      if (r === 20 && c < 15) Object.assign(cell, { tile: 5 + (c % 3) });
      if (r >= 24 && r < 28 && c >= 20 && c < 26) Object.assign(cell, { tile: 6, priority: true });
      cells.push(cell);
    }
  }
  return cells;
}

function sprites(dx, flipTurn) {
  const f = (i) => ({ h: ((i + flipTurn) & 1) === 1, v: ((i + flipTurn) & 2) === 2 });
  return [
    { x: 16 + dx, y: 24, tile: 8, size: 1, ...f(0) },
    { x: 56 + dx, y: 24, tile: 8, size: 1, ...f(1) },
    { x: 96 + dx, y: 24, tile: 8, size: 1, sub: 1, ...f(2) },
    { x: 136 + dx, y: 24, tile: 8, size: 1, sub: 2, ...f(3) },
    { x: 90 + dx, y: 120, tile: 12, size: 2, sub: 1, ...f(1) },
    { x: -4, y: 200 - dx, tile: 28, size: 0, ...f(2) },
    { x: 224, y: 226, tile: 12, size: 2 },
    // Over the priority block: drawn in front, then behind it.
    { x: 164 + dx, y: 196, tile: 12, size: 2, sub: 3, behind: flipTurn === 1 },
  ];
}

export const FIXTURES = {
  bg: () => frameFull(backgroundPixels()),
  badge: () => framePartial(150, 150, 60, 40, badgePixels(60, 40)),
  tiles: () => tileSet({ palette: PALETTE, subPalettes: SUB_PALETTES, tiles: tilePictures() }),
  anim: () => animation({
    slot: 3,
    maps: [mapCells(0), mapCells(1)],
    steps: [
      { map: 0, ms: 100, sprites: sprites(0, 0) },
      { map: 0, ms: 100, sprites: sprites(8, 1) },
      { map: 1, ms: 100, sprites: sprites(16, 2) },
    ],
  }),
  // Eight upright stripes, 30 pixels each: the live view's test frame.
  stripes: () => {
    const colours = [0x0000, 0xf800, 0x07e0, 0x001f, 0xffe0, 0xf81f, 0x07ff, 0xffff];
    const pixels = new Uint16Array(WIDTH * HEIGHT);
    for (let i = 0; i < pixels.length; i += 1) pixels[i] = colours[Math.floor((i % WIDTH) / 30)];
    return frameFull(pixels);
  },
  // One long step: the picture holds still while an effect turns it.
  still: () => animation({ maps: [mapCells(0)], steps: [{ map: 0, ms: 10000, sprites: sprites(0, 0) }] }),
  "pet-sample": () => readFileSync(new URL("../../../ui/art/pets/sample.tpet", import.meta.url)),
};

export function writeFixtures(out) {
  mkdirSync(out, { recursive: true });
  for (const [name, make] of Object.entries(FIXTURES)) writeFileSync(join(out, `${name}.bin`), make());
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (process.argv.length !== 3) {
    process.stderr.write("usage: node blobs.mjs <out folder>\n");
    process.exitCode = 2;
  } else {
    writeFixtures(process.argv[2]);
  }
}
