// The page's own screen formats: frames ("TFRM1", the whole screen or a rectangle of it), and the
// page layouts of tile sets ("TTIL1") and tile animations ("TANM1"), written for the built-in
// demonstration data and read to draw without the renderer module. The gadget's own layouts of
// the last two share their magic, so a reader simply fails on the other one.
//
// The readers take bytes from outside: they answer null on any broken rule and never throw. The
// encoders take the page's own data and throw on what no blob can hold.

export const SCREEN_SIDE = 240;
export const SCREEN_PIXELS = SCREEN_SIDE * SCREEN_SIDE;
// Where nothing is drawn.
export const BACKGROUND = 0x0841;

const FRAME_MAGIC = "TFRM1";
const TILES_MAGIC = "TTIL1";
const ANIM_MAGIC = "TANM1";

const MIN_COLOURS = 2;
const MAX_COLOURS = 64;
const MAX_RUN_BYTES = 60000;
// A rectangle's head is four bytes longer; the whole frame keeps the full form's ceiling.
const MAX_PARTIAL_RUN_BYTES = 59996;
const PARTIAL_MARK = 0x80;
const MAX_RUN = 255;

const TILE_BYTES = 32;
const MAX_SUB_PALETTES = 4;
const MAX_TILES = 256;

const MAP_SIDE = 30;
const MAP_BYTES = MAP_SIDE * MAP_SIDE * 2;
const MAX_MAPS = 16;
const MAX_SPRITES = 16;
const MAX_STEPS = 16;
const SPRITE_SIZES = [8, 16, 32];
const MIN_DURATION = 50;
const MAX_DURATION = 2000;

// ---- CRC-32 (zlib's: reflected 0xEDB88320, all bits flipped before and after) ----

// Eight tables, so the loop takes eight bytes a step.
const CRC_TABLES = (() => {
  const t = new Int32Array(8 * 256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  for (let k = 1; k < 8; k++) {
    for (let n = 0; n < 256; n++) t[k * 256 + n] = t[t[(k - 1) * 256 + n] & 0xff] ^ (t[(k - 1) * 256 + n] >>> 8);
  }
  return t;
})();

// The CRC-32 of bytes[0, end) as an unsigned number.
export function crc32(bytes, end = bytes.length) {
  const t = CRC_TABLES;
  let c = -1;
  let i = 0;
  for (const last = end - 7; i < last; i += 8) {
    const lo = c ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24));
    const hi = bytes[i + 4] | (bytes[i + 5] << 8) | (bytes[i + 6] << 16) | (bytes[i + 7] << 24);
    c = t[1792 + (lo & 0xff)] ^ t[1536 + ((lo >>> 8) & 0xff)] ^ t[1280 + ((lo >>> 16) & 0xff)] ^ t[1024 + (lo >>> 24)] ^
      t[768 + (hi & 0xff)] ^ t[512 + ((hi >>> 8) & 0xff)] ^ t[256 + ((hi >>> 16) & 0xff)] ^ t[hi >>> 24];
  }
  for (; i < end; i++) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

// ---- colours ----

// An RGB565 colour as 8-bit red, green, blue and alpha, each channel widened by repeating its
// top bits, so that full intensity stays full.
export function widen565(colour) {
  const r = (colour >> 11) & 0x1f;
  const g = (colour >> 5) & 0x3f;
  const b = colour & 0x1f;
  return [(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255];
}

const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// The widened colour as one 32-bit word of an RGBA buffer's Uint32Array view.
function packed(colour) {
  const [r, g, b, a] = widen565(colour);
  return LITTLE_ENDIAN ? ((a << 24) | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | a) >>> 0;
}

// RGB565 pixels as the RGBA bytes a canvas takes.
export function toRgba(pixels) {
  const rgba = new Uint8ClampedArray(pixels.length * 4);
  const words = new Uint32Array(rgba.buffer);
  const seen = new Map();
  for (let i = 0; i < pixels.length; i++) {
    const colour = pixels[i];
    let word = seen.get(colour);
    if (word === undefined) {
      word = packed(colour);
      seen.set(colour, word);
    }
    words[i] = word;
  }
  return rgba;
}

// ---- byte helpers ----

const isBytes = (value) => value instanceof Uint8Array;
const u16 = (bytes, at) => bytes[at] | (bytes[at + 1] << 8);
const u32 = (bytes, at) => (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;

function startsWith(bytes, magic) {
  if (bytes.length < magic.length) return false;
  for (let i = 0; i < magic.length; i++) {
    if (bytes[i] !== magic.charCodeAt(i)) return false;
  }
  return true;
}

// The trailer holds the CRC-32 of everything before it.
function trailerHolds(bytes) {
  const at = bytes.length - 4;
  return u32(bytes, at) === crc32(bytes, at);
}

function readPalette(bytes, at, n) {
  const palette = new Uint16Array(n);
  for (let i = 0; i < n; i++) palette[i] = u16(bytes, at + 2 * i);
  return palette;
}

// A blob of the given length, its trailer written by seal.
class Writer {
  constructor(length) {
    this.bytes = new Uint8Array(length);
    this.at = 0;
  }
  text(magic) {
    for (let i = 0; i < magic.length; i++) this.u8(magic.charCodeAt(i));
  }
  u8(value) {
    this.bytes[this.at++] = value;
  }
  u16(value) {
    this.u8(value & 0xff);
    this.u8((value >> 8) & 0xff);
  }
  all(values) {
    this.bytes.set(values, this.at);
    this.at += values.length;
  }
  seal() {
    const crc = crc32(this.bytes, this.at);
    for (let k = 0; k < 4; k++) this.u8((crc >>> (8 * k)) & 0xff);
    return this.bytes;
  }
}

// ---- frames ----

// A whole-screen frame: {x: 0, y: 0, w: 240, h: 240, pixels (RGB565), rgba}, or null. Runs may
// carry on from one row into the next.
export function decodeFrame(bytes) {
  if (!isBytes(bytes) || bytes.length < 12 || !startsWith(bytes, FRAME_MAGIC)) return null;
  const n = bytes[5];
  if (n < MIN_COLOURS || n > MAX_COLOURS) return null;
  const lengthAt = 6 + 2 * n;
  if (lengthAt + 2 > bytes.length) return null;
  const runBytes = u16(bytes, lengthAt);
  if (runBytes % 2 !== 0 || runBytes > MAX_RUN_BYTES || bytes.length !== 12 + 2 * n + runBytes) return null;
  if (!trailerHolds(bytes)) return null;

  const palette = readPalette(bytes, 6, n);
  const words = new Uint32Array(n);
  for (let i = 0; i < n; i++) words[i] = packed(palette[i]);
  const pixels = new Uint16Array(SCREEN_PIXELS);
  const rgba = new Uint8ClampedArray(SCREEN_PIXELS * 4);
  const rgbaWords = new Uint32Array(rgba.buffer);
  let p = 0;
  for (let i = lengthAt + 2, end = i + runBytes; i < end; i += 2) {
    const count = bytes[i];
    const index = bytes[i + 1];
    if (count === 0 || index >= n || p + count > SCREEN_PIXELS) return null;
    const colour = palette[index];
    const word = words[index];
    for (const stop = p + count; p < stop; p++) {
      pixels[p] = colour;
      rgbaWords[p] = word;
    }
  }
  if (p !== SCREEN_PIXELS) return null;
  return { x: 0, y: 0, w: SCREEN_SIDE, h: SCREEN_SIDE, pixels, rgba };
}

// Either form: a whole-screen frame as decodeFrame gives it, or a rectangle {x, y, w, h,
// pixels} whose runs each stay within their row. Null for anything else.
export function decodeFrameAny(bytes) {
  if (!isBytes(bytes) || bytes.length < 16 || !startsWith(bytes, FRAME_MAGIC)) return null;
  if ((bytes[5] & PARTIAL_MARK) === 0) return decodeFrame(bytes);
  const n = bytes[5] & 0x7f;
  if (n < MIN_COLOURS || n > MAX_COLOURS) return null;
  const [x, y, w, h] = [bytes[6], bytes[7], bytes[8], bytes[9]];
  if (w < 1 || h < 1 || x + w > SCREEN_SIDE || y + h > SCREEN_SIDE) return null;
  const lengthAt = 10 + 2 * n;
  if (lengthAt + 2 > bytes.length) return null;
  const runBytes = u16(bytes, lengthAt);
  if (runBytes % 2 !== 0 || runBytes > MAX_PARTIAL_RUN_BYTES || bytes.length !== 16 + 2 * n + runBytes) return null;
  if (!trailerHolds(bytes)) return null;

  const palette = readPalette(bytes, 10, n);
  const area = w * h;
  const pixels = new Uint16Array(area);
  let p = 0;
  let column = 0;
  for (let i = lengthAt + 2, end = i + runBytes; i < end; i += 2) {
    const count = bytes[i];
    const index = bytes[i + 1];
    if (count === 0 || index >= n || column + count > w || p + count > area) return null;
    pixels.fill(palette[index], p, p + count);
    p += count;
    column += count;
    if (column === w) column = 0;
  }
  if (p !== area) return null;
  return { x, y, w, h, pixels };
}

// 57,600 RGB565 pixels as a whole-screen frame: the colours in the order first seen (at least
// two, padded with black), each row cut into runs of at most 255. Throws "too many colours" past
// 64 colours and "frame too large" past 60,000 bytes of runs.
export function encodeFrame(pixels) {
  if (!pixels || pixels.length !== SCREEN_PIXELS) throw new TypeError("a frame needs 57,600 pixels");
  const slots = new Map();
  const palette = [];
  const indexes = new Uint8Array(SCREEN_PIXELS);
  for (let i = 0; i < SCREEN_PIXELS; i++) {
    const colour = pixels[i];
    if (!Number.isInteger(colour) || colour < 0 || colour > 0xffff) throw new TypeError("a pixel is one RGB565 colour");
    let slot = slots.get(colour);
    if (slot === undefined) {
      if (palette.length === MAX_COLOURS) throw new Error("too many colours");
      slot = palette.length;
      slots.set(colour, slot);
      palette.push(colour);
    }
    indexes[i] = slot;
  }
  while (palette.length < MIN_COLOURS) palette.push(0);

  const runs = new Uint8Array(2 * SCREEN_PIXELS);
  let runBytes = 0;
  for (let row = 0; row < SCREEN_PIXELS; row += SCREEN_SIDE) {
    let x = 0;
    while (x < SCREEN_SIDE) {
      const index = indexes[row + x];
      let count = 1;
      while (x + count < SCREEN_SIDE && count < MAX_RUN && indexes[row + x + count] === index) count++;
      runs[runBytes++] = count;
      runs[runBytes++] = index;
      x += count;
    }
  }
  if (runBytes > MAX_RUN_BYTES) throw new Error("frame too large");

  const out = new Writer(12 + 2 * palette.length + runBytes);
  out.text(FRAME_MAGIC);
  out.u8(palette.length);
  for (const colour of palette) out.u16(colour);
  out.u16(runBytes);
  out.all(runs.subarray(0, runBytes));
  return out.seal();
}

// ---- tile sets (page layout) ----

// {palette (RGB565), subs (16 palette indexes per sub-palette), tiles (32 bytes each: 8 rows of
// four bytes, the left pixel in the high nibble)}, or null.
export function decodeTiles(bytes) {
  if (!isBytes(bytes) || bytes.length < 12 || !startsWith(bytes, TILES_MAGIC)) return null;
  const n = bytes[5];
  if (n < MIN_COLOURS || n > MAX_COLOURS) return null;
  const subAt = 6 + 2 * n;
  if (subAt + 1 > bytes.length) return null;
  const s = bytes[subAt];
  if (s < 1 || s > MAX_SUB_PALETTES) return null;
  const countAt = subAt + 1 + 16 * s;
  if (countAt + 2 > bytes.length) return null;
  for (let i = subAt + 1; i < countAt; i++) {
    if (bytes[i] >= n) return null;
  }
  const t = u16(bytes, countAt);
  if (t < 1 || t > MAX_TILES) return null;
  if (bytes.length !== 13 + 2 * n + 16 * s + TILE_BYTES * t || !trailerHolds(bytes)) return null;
  return {
    palette: readPalette(bytes, 6, n),
    subs: bytes.slice(subAt + 1, countAt),
    tiles: bytes.slice(countAt + 2, countAt + 2 + TILE_BYTES * t),
  };
}

function checkTileSet({ palette, subs, tiles }) {
  const n = palette?.length;
  const fits =
    n >= MIN_COLOURS && n <= MAX_COLOURS &&
    subs?.length % 16 === 0 && subs.length >= 16 && subs.length <= 16 * MAX_SUB_PALETTES &&
    tiles?.length % TILE_BYTES === 0 && tiles.length >= TILE_BYTES && tiles.length <= TILE_BYTES * MAX_TILES &&
    Array.prototype.every.call(subs, (index) => index < n);
  if (!fits) throw new RangeError("not a tile set the page layout can hold");
}

export function encodeTiles(set) {
  checkTileSet(set);
  const { palette, subs, tiles } = set;
  const out = new Writer(13 + 2 * palette.length + subs.length + tiles.length);
  out.text(TILES_MAGIC);
  out.u8(palette.length);
  for (const colour of palette) out.u16(colour);
  out.u8(subs.length / 16);
  out.all(subs);
  out.u16(tiles.length / TILE_BYTES);
  out.all(tiles);
  return out.seal();
}

// ---- animations (page layout) ----

// {loop, maps (1,800 bytes each: 30 × 30 cells of tile index and attributes), sprites ({tile,
// size, sub}), steps ({map, duration, sprites: one {x, y, shown, flipX, flipY} per sprite})},
// or null.
export function decodeAnim(bytes) {
  if (!isBytes(bytes) || bytes.length < 13 || !startsWith(bytes, ANIM_MAGIC)) return null;
  const m = bytes[5];
  const a = bytes[6];
  const k = bytes[7];
  if (m < 1 || m > MAX_MAPS || a > MAX_SPRITES || k < 1 || k > MAX_STEPS) return null;
  if (bytes.length !== 13 + MAP_BYTES * m + 3 * a + k * (3 + 3 * a) || !trailerHolds(bytes)) return null;

  let at = 9;
  const maps = [];
  for (let i = 0; i < m; i++, at += MAP_BYTES) maps.push(bytes.slice(at, at + MAP_BYTES));
  const sprites = [];
  for (let i = 0; i < a; i++, at += 3) {
    const size = bytes[at + 1];
    if (!SPRITE_SIZES.includes(size)) return null;
    sprites.push({ tile: bytes[at], size, sub: bytes[at + 2] & 3 });
  }
  const steps = [];
  for (let i = 0; i < k; i++) {
    const map = bytes[at];
    const duration = u16(bytes, at + 1);
    if (map >= m || duration < MIN_DURATION || duration > MAX_DURATION) return null;
    at += 3;
    const placed = [];
    for (let j = 0; j < a; j++, at += 3) {
      const flags = bytes[at + 2];
      placed.push({ x: bytes[at], y: bytes[at + 1], shown: (flags & 1) !== 0, flipX: (flags & 2) !== 0, flipY: (flags & 4) !== 0 });
    }
    steps.push({ map, duration, sprites: placed });
  }
  return { loop: (bytes[8] & 1) !== 0, maps, sprites, steps };
}

const isByte = (value) => Number.isInteger(value) && value >= 0 && value <= 255;

function checkAnim({ maps, sprites, steps }) {
  const fits =
    Array.isArray(maps) && maps.length >= 1 && maps.length <= MAX_MAPS && maps.every((map) => map?.length === MAP_BYTES) &&
    Array.isArray(sprites) && sprites.length <= MAX_SPRITES &&
    sprites.every((s) => isByte(s.tile) && SPRITE_SIZES.includes(s.size) && isByte(s.sub)) &&
    Array.isArray(steps) && steps.length >= 1 && steps.length <= MAX_STEPS &&
    steps.every((step) =>
      Number.isInteger(step.map) && step.map >= 0 && step.map < maps.length &&
      Number.isInteger(step.duration) && step.duration >= MIN_DURATION && step.duration <= MAX_DURATION &&
      step.sprites?.length === sprites.length && step.sprites.every((p) => isByte(p.x) && isByte(p.y)));
  if (!fits) throw new RangeError("not an animation the page layout can hold");
}

export function encodeAnim(anim) {
  checkAnim(anim);
  const { loop, maps, sprites, steps } = anim;
  const a = sprites.length;
  const out = new Writer(13 + MAP_BYTES * maps.length + 3 * a + steps.length * (3 + 3 * a));
  out.text(ANIM_MAGIC);
  out.u8(maps.length);
  out.u8(a);
  out.u8(steps.length);
  out.u8(loop ? 1 : 0);
  for (const map of maps) out.all(map);
  for (const sprite of sprites) {
    out.u8(sprite.tile);
    out.u8(sprite.size);
    out.u8(sprite.sub & 3);
  }
  for (const step of steps) {
    out.u8(step.map);
    out.u16(step.duration);
    for (const p of step.sprites) {
      out.u8(p.x);
      out.u8(p.y);
      out.u8((p.shown ? 1 : 0) | (p.flipX ? 2 : 0) | (p.flipY ? 4 : 0));
    }
  }
  return out.seal();
}

// ---- drawing ----

// Step i (clamped into the step list) of a decoded animation with a decoded tile set, into out
// (57,600 RGB565 pixels; a fresh background-filled buffer when none is given). Cells are opaque,
// sprite pixels of value 0 transparent; a tile index past the set leaves its pixels as they
// were, and sprites stop at the right and bottom edges.
export function drawTiles(anim, set, i, out = new Uint16Array(SCREEN_PIXELS).fill(BACKGROUND)) {
  const { steps } = anim;
  const step = steps[Math.min(Math.max(Math.trunc(i) || 0, 0), steps.length - 1)];
  const map = anim.maps[step.map];
  const { tiles } = set;
  const tileCount = tiles.length / TILE_BYTES;
  const subCount = set.subs.length / 16;
  // Sub-palette entries resolved to colours once: colours[16 × sub + value].
  const colours = new Uint16Array(set.subs.length);
  for (let j = 0; j < colours.length; j++) colours[j] = set.palette[set.subs[j]];

  for (let row = 0, cell = 0; row < MAP_SIDE; row++) {
    for (let column = 0; column < MAP_SIDE; column++, cell += 2) {
      const tile = map[cell];
      if (tile >= tileCount) continue;
      const attributes = map[cell + 1];
      const base = (((attributes >> 2) & 3) % subCount) * 16;
      const flipX = (attributes & 1) !== 0;
      const flipY = (attributes & 2) !== 0;
      for (let y = 0; y < 8; y++) {
        const source = tile * TILE_BYTES + (flipY ? 7 - y : y) * 4;
        let o = (8 * row + y) * SCREEN_SIDE + 8 * column;
        if (flipX) {
          for (let b = 3; b >= 0; b--) {
            const two = tiles[source + b];
            out[o++] = colours[base + (two & 15)];
            out[o++] = colours[base + (two >> 4)];
          }
        } else {
          for (let b = 0; b < 4; b++) {
            const two = tiles[source + b];
            out[o++] = colours[base + (two >> 4)];
            out[o++] = colours[base + (two & 15)];
          }
        }
      }
    }
  }

  for (let j = 0; j < anim.sprites.length; j++) {
    const place = step.sprites[j];
    if (!place?.shown) continue;
    const { tile: first, size } = anim.sprites[j];
    const across = size >> 3;
    const base = (anim.sprites[j].sub % subCount) * 16;
    // Past the right edge a pixel index would land on the next row: stop at the edge instead.
    const width = Math.min(size, SCREEN_SIDE - place.x);
    const height = Math.min(size, SCREEN_SIDE - place.y);
    for (let y = 0; y < height; y++) {
      const sy = place.flipY ? size - 1 - y : y;
      const rowTile = first + (sy >> 3) * across;
      let o = (place.y + y) * SCREEN_SIDE + place.x;
      for (let x = 0; x < width; x++, o++) {
        const sx = place.flipX ? size - 1 - x : x;
        const tile = rowTile + (sx >> 3);
        if (tile >= tileCount) continue;
        const two = tiles[tile * TILE_BYTES + (sy & 7) * 4 + ((sx & 7) >> 1)];
        const value = sx & 1 ? two & 15 : two >> 4;
        if (value !== 0) out[o] = colours[base + value];
      }
    }
  }
  return out;
}
