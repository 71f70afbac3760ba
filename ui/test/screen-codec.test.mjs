// The page's screen formats: frames in both forms, page-layout tile sets and animations, and the
// fallback drawing of a tile animation.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  BACKGROUND, SCREEN_PIXELS, SCREEN_SIDE, crc32, decodeAnim, decodeFrame, decodeFrameAny, decodeTiles, drawTiles,
  encodeAnim, encodeFrame, encodeTiles, toRgba, widen565,
} from "../src/screen/codec.js";

const ascii = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

// Little-endian bytes, the trailer appended: the blob as a foreign writer would make it.
function blob(parts) {
  const body = [];
  for (const [kind, value] of parts) {
    if (kind === "text") body.push(...ascii(value));
    else if (kind === "u8") body.push(...[value].flat());
    else if (kind === "u16") for (const v of [value].flat()) body.push(v & 0xff, (v >> 8) & 0xff);
  }
  return withTrailer(Uint8Array.from(body));
}

function withTrailer(body) {
  const out = new Uint8Array(body.length + 4);
  out.set(body);
  const crc = crc32(body);
  for (let k = 0; k < 4; k++) out[body.length + k] = (crc >>> (8 * k)) & 0xff;
  return out;
}

// The trailer recomputed after an edit.
function resealed(bytes) {
  return withTrailer(bytes.subarray(0, bytes.length - 4));
}

// A full frame from explicit runs ([count, index] pairs).
const fullFrame = (palette, runs) =>
  blob([["text", "TFRM1"], ["u8", palette.length], ["u16", palette], ["u16", runs.length * 2], ["u8", runs.flat()]]);

const partialFrame = ({ x, y, w, h }, palette, runs) =>
  blob([
    ["text", "TFRM1"], ["u8", 0x80 + palette.length], ["u8", [x, y, w, h]], ["u16", palette], ["u16", runs.length * 2],
    ["u8", runs.flat()],
  ]);

// Each row of width w cut into k runs of alternating palette entries 0 and 1.
function rowRuns(w, h, k) {
  const runs = [];
  for (let row = 0; row < h; row++) {
    for (let i = 0; i < k; i++) runs.push([Math.floor((w * (i + 1)) / k) - Math.floor((w * i) / k), i % 2]);
  }
  return runs;
}

// Runs of 255 straight through the screen, each carrying on into the next row.
const spanningRuns = () => {
  const runs = [];
  for (let left = SCREEN_PIXELS; left > 0; left -= 255) runs.push([Math.min(255, left), runs.length % 2]);
  return runs;
};

const RED = 0xf800;
const GREEN = 0x07e0;
const BLUE = 0x001f;
const WHITE = 0xffff;

describe("CRC-32 and colours", () => {
  test("the check value of 123456789 and the empty input", () => {
    assert.equal(crc32(ascii("123456789")), 0xcbf43926);
    assert.equal(crc32(new Uint8Array(0)), 0);
  });

  test("every length agrees with a byte-at-a-time CRC", () => {
    const slow = (bytes) => {
      let c = 0xffffffff;
      for (const b of bytes) {
        c ^= b;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      }
      return (c ^ 0xffffffff) >>> 0;
    };
    const bytes = Uint8Array.from({ length: 40 }, (_, i) => (i * 151 + 7) & 0xff);
    for (let n = 0; n <= bytes.length; n++) assert.equal(crc32(bytes.subarray(0, n)), slow(bytes.subarray(0, n)), `${n} bytes`);
    assert.equal(crc32(bytes, 13), slow(bytes.subarray(0, 13)));
  });

  test("RGB565 widens by repeating each channel's top bits", () => {
    const rows = [
      [0x0841, [8, 8, 8, 255]], [0x0000, [0, 0, 0, 255]], [WHITE, [255, 255, 255, 255]], [RED, [255, 0, 0, 255]],
      [GREEN, [0, 255, 0, 255]], [BLUE, [0, 0, 255, 255]], [0x8410, [132, 130, 132, 255]],
    ];
    for (const [colour, want] of rows) assert.deepEqual(widen565(colour), want, colour.toString(16));
    assert.deepEqual([...toRgba(Uint16Array.of(0x0841, BLUE))], [8, 8, 8, 255, 0, 0, 255, 255]);
  });
});

describe("frames", () => {
  test("a one-colour picture is its colour and black, one run of 240 a row: 496 bytes", () => {
    const bytes = encodeFrame(new Uint16Array(SCREEN_PIXELS).fill(RED));
    assert.equal(bytes.length, 496);
    assert.deepEqual([...bytes.subarray(0, 12)], [...ascii("TFRM1"), 2, 0x00, 0xf8, 0, 0, 480 & 0xff, 480 >> 8]);
    for (let i = 12; i < 492; i += 2) assert.deepEqual([bytes[i], bytes[i + 1]], [240, 0], `run at ${i}`);
    assert.equal(decodeFrame(bytes).pixels.every((p) => p === RED), true);
  });

  test("a black picture pads its palette with black", () => {
    const bytes = encodeFrame(new Uint16Array(SCREEN_PIXELS));
    assert.deepEqual([...bytes.subarray(5, 10)], [2, 0, 0, 0, 0]);
  });

  test("round trip: colours in the order first seen, rows never joined", () => {
    const pixels = new Uint16Array(SCREEN_PIXELS);
    for (let i = 0; i < SCREEN_PIXELS; i++) pixels[i] = [BLUE, RED, GREEN, WHITE][Math.floor(i / 300) % 4];
    const bytes = encodeFrame(pixels);
    assert.deepEqual([...bytes.subarray(6, 14)], [0x1f, 0, 0x00, 0xf8, 0xe0, 0x07, 0xff, 0xff]);
    const frame = decodeFrame(bytes);
    assert.deepEqual(frame.pixels, pixels);
    assert.deepEqual({ ...frame, pixels: null, rgba: null }, { x: 0, y: 0, w: 240, h: 240, pixels: null, rgba: null });
    assert.deepEqual(frame.rgba, toRgba(pixels));
    // Row 0 (all blue) then row 1: 60 blue, 180 red, as two runs, not one of 300.
    assert.deepEqual([...bytes.subarray(16, 22)], [240, 0, 60, 0, 180, 1]);
    assert.deepEqual(decodeFrameAny(bytes).pixels, pixels);
  });

  test("the encoder's two refusals, and the largest frame it makes", () => {
    const colourful = Uint16Array.from({ length: SCREEN_PIXELS }, (_, i) => i % 65);
    assert.throws(() => encodeFrame(colourful), { message: "too many colours" });
    const sixtyFour = Uint16Array.from({ length: SCREEN_PIXELS }, (_, i) => i % 64);
    assert.doesNotThrow(() => encodeFrame(sixtyFour.map((c, i) => (Math.floor(i / 240) % 2 ? c : 0))));
    // One run a pixel: 115,200 bytes of runs.
    assert.throws(() => encodeFrame(sixtyFour), { message: "frame too large" });
    // 125 runs a row, 30,000 in all: exactly the limit.
    const busiest = Uint16Array.from({ length: SCREEN_PIXELS }, (_, i) => {
      const x = i % 240;
      return ((x < 230 ? x >> 1 : 115 + x - 230) + Math.floor(i / 240)) % 64;
    });
    const bytes = encodeFrame(busiest);
    assert.equal(bytes.length, 60140);
    assert.deepEqual(decodeFrame(bytes).pixels, busiest);
  });

  test("a full frame's runs may carry on into the next row", () => {
    const frame = decodeFrame(fullFrame([RED, BLUE], spanningRuns()));
    assert.ok(frame);
    assert.equal(frame.pixels[254], RED);
    assert.equal(frame.pixels[255], BLUE);
  });

  test("n = 64 and D = 60,000 is 60,140 bytes and passes; the rules around it", () => {
    const palette = Array.from({ length: 64 }, (_, i) => i * 1000);
    const runs = rowRuns(240, 240, 125).map(([count], i) => [count, i % 64]);
    const good = fullFrame(palette, runs);
    assert.equal(good.length, 60140);
    assert.ok(decodeFrame(good));
    assert.ok(decodeFrameAny(good));

    const refused = {
      "65 colours": fullFrame([...palette, 0], runs),
      "one colour": fullFrame([RED], [[240, 0]]),
      "an index past the palette": fullFrame([RED, BLUE], [[240, 2], ...rowRuns(240, 239, 1)]),
      "a run of 0": fullFrame([RED, BLUE], [[0, 0], ...rowRuns(240, 240, 1)]),
      "a pixel short": fullFrame([RED, BLUE], [[239, 0], ...rowRuns(240, 239, 1)]),
      "a pixel over": fullFrame([RED, BLUE], [[1, 0], ...rowRuns(240, 240, 1)]),
      "the wrong magic": resealed(Uint8Array.from(good, (b, i) => (i === 4 ? 0x32 : b))),
      "a broken trailer": Uint8Array.from(good, (b, i) => (i === good.length - 1 ? b ^ 1 : b)),
      "a trailer written big-endian": (() => {
        const bytes = good.slice();
        bytes.subarray(bytes.length - 4).reverse();
        return bytes;
      })(),
      "one byte more": withTrailer(Uint8Array.of(...good.subarray(0, good.length - 4), 0)),
      "under 12 bytes": ascii("TFRM1\x02\x00\x00\x00"),
    };
    for (const [name, bytes] of Object.entries(refused)) {
      assert.equal(decodeFrame(bytes), null, name);
      assert.equal(decodeFrameAny(bytes), null, name);
    }
  });

  test("an odd run length is refused in both forms", () => {
    const odd = (bytes, at) => {
      // One byte more of runs, the length and the trailer made to agree with it.
      const body = new Uint8Array(bytes.length - 3);
      body.set(bytes.subarray(0, bytes.length - 4));
      const d = bytes[at] | (bytes[at + 1] << 8);
      body[at] = (d + 1) & 0xff;
      body[at + 1] = (d + 1) >> 8;
      return withTrailer(body);
    };
    const full = fullFrame([RED, BLUE], rowRuns(240, 240, 1));
    const part = partialFrame({ x: 0, y: 0, w: 4, h: 1 }, [RED, BLUE], [[4, 1]]);
    assert.ok(decodeFrame(full) && decodeFrameAny(part));
    assert.equal(decodeFrame(odd(full, 10)), null);
    assert.equal(decodeFrameAny(odd(full, 10)), null);
    assert.equal(decodeFrameAny(odd(part, 14)), null);
  });

  test("a partial frame paints its rectangle; runs stay within their row", () => {
    const frame = decodeFrameAny(partialFrame({ x: 10, y: 20, w: 3, h: 2 }, [RED, BLUE], [[2, 0], [1, 1], [3, 1]]));
    assert.deepEqual(frame, { x: 10, y: 20, w: 3, h: 2, pixels: Uint16Array.of(RED, RED, BLUE, BLUE, BLUE, BLUE) });
    assert.equal(decodeFrame(partialFrame({ x: 10, y: 20, w: 3, h: 2 }, [RED, BLUE], [[3, 0], [3, 1]])), null,
      "the full-form reader refuses a rectangle");

    const rect = { x: 10, y: 20, w: 3, h: 2 };
    const refused = {
      "a run past its row": partialFrame(rect, [RED, BLUE], [[2, 0], [2, 1], [2, 0]]),
      "a pixel short": partialFrame(rect, [RED, BLUE], [[3, 0], [2, 1]]),
      "a pixel over": partialFrame(rect, [RED, BLUE], [[3, 0], [3, 1], [1, 0]]),
      "no width": partialFrame({ ...rect, w: 0 }, [RED, BLUE], [[3, 0]]),
      "no height": partialFrame({ ...rect, h: 0 }, [RED, BLUE], [[3, 0]]),
      "x = 200, w = 41": partialFrame({ x: 200, y: 0, w: 41, h: 1 }, [RED, BLUE], [[41, 0]]),
      "y = 239, h = 2": partialFrame({ x: 0, y: 239, w: 1, h: 2 }, [RED, BLUE], [[1, 0], [1, 0]]),
      "one colour": partialFrame(rect, [RED], [[3, 0], [3, 0]]),
      "the extended head's byte 5 of 0xFF": (() => {
        const bytes = partialFrame(rect, [RED, BLUE], [[3, 0], [3, 1]]);
        bytes[5] = 0xff;
        return resealed(bytes);
      })(),
    };
    for (const [name, bytes] of Object.entries(refused)) assert.equal(decodeFrameAny(bytes), null, name);
    assert.ok(decodeFrameAny(partialFrame({ x: 199, y: 0, w: 41, h: 1 }, [RED, BLUE], [[41, 0]])), "x + w = 240");
  });

  test("a partial frame's runs: 59,996 bytes pass, 59,998 do not", () => {
    const whole = { x: 0, y: 0, w: 240, h: 240 };
    // 238 rows of 125 runs and two of 124: 29,998 runs.
    const base = rowRuns(240, 238, 125);
    const last = [...rowRuns(240, 1, 124), ...rowRuns(240, 1, 124)];
    const at = [...base, ...last];
    assert.equal(at.length * 2, 59996);
    assert.ok(decodeFrameAny(partialFrame(whole, [RED, BLUE], at)));
    const over = [...base, ...rowRuns(240, 1, 125), ...rowRuns(240, 1, 124)];
    assert.equal(over.length * 2, 59998);
    assert.equal(decodeFrameAny(partialFrame(whole, [RED, BLUE], over)), null);
  });
});

// ---- tile sets and animations ----

// 32 bytes of an 8 × 8 tile whose pixel (x, y) has value at(x, y).
function tileOf(at) {
  const bytes = new Uint8Array(32);
  for (let y = 0; y < 8; y++) {
    for (let x = 0; x < 8; x += 2) bytes[4 * y + x / 2] = (at(x, y) << 4) | at(x + 1, y);
  }
  return bytes;
}

// A tile with one value in each corner (top left 2, top right 3, bottom left 4) and 1 elsewhere.
const corners = tileOf((x, y) => (x === 0 && y === 0 ? 2 : x === 7 && y === 0 ? 3 : x === 0 && y === 7 ? 4 : 1));
// A tile of value 0 but for its top-left pixel.
const dot = tileOf((x, y) => (x === 0 && y === 0 ? 5 : 0));

function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const PALETTE = Uint16Array.of(0x0000, RED, GREEN, BLUE, WHITE, 0x1234);
// Sub-palette 0 maps value v to palette entry v; sub-palette 1 maps 1 to white and 5 to red.
const SUBS = concat(Uint8Array.of(0, 1, 2, 3, 4, 5, ...new Array(10).fill(0)), Uint8Array.of(0, 4, 2, 3, 4, 1, ...new Array(10).fill(0)));
const tileSet = () => ({ palette: PALETTE.slice(), subs: SUBS.slice(), tiles: concat(corners, dot, tileOf(() => 0)) });

// 30 × 30 cells of [tile, attributes].
function mapOf(cell) {
  const map = new Uint8Array(1800);
  for (let r = 0; r < 30; r++) {
    for (let c = 0; c < 30; c++) map.set(cell(r, c), 2 * (30 * r + c));
  }
  return map;
}

const hidden = { x: 0, y: 0, shown: false, flipX: false, flipY: false };
const animation = ({ maps = [mapOf(() => [0, 0])], sprites = [], steps } = {}) => ({
  loop: true,
  maps,
  sprites,
  steps: steps ?? [{ map: 0, duration: 100, sprites: sprites.map(() => hidden) }],
});

const px = (out, x, y) => out[y * SCREEN_SIDE + x];

describe("tile sets", () => {
  test("round trip and exact length", () => {
    const set = tileSet();
    const bytes = encodeTiles(set);
    assert.equal(bytes.length, 13 + 2 * 6 + 16 * 2 + 32 * 3);
    assert.deepEqual(decodeTiles(bytes), set);
  });

  test("refusals", () => {
    const good = encodeTiles(tileSet());
    const edit = (at, value) => resealed(Uint8Array.from(good, (b, i) => (i === at ? value : b)));
    const subAt = 6 + 2 * 6;
    const refused = {
      "a broken trailer": Uint8Array.from(good, (b, i) => (i === good.length - 10 ? b ^ 0x40 : b)),
      "one colour": edit(5, 1),
      "no sub-palette": edit(subAt, 0),
      "five sub-palettes": edit(subAt, 5),
      "a sub-palette entry past the palette": edit(subAt + 1 + 3, 6),
      "no tiles": edit(subAt + 33, 0),
      "a tile more than there is": edit(subAt + 33, 4),
      "shorter than 12 bytes": ascii("TTIL1\x02\x00\x00\x00\x00\x00"),
      "the wrong magic": edit(0, 0x58),
    };
    for (const [name, bytes] of Object.entries(refused)) assert.equal(decodeTiles(bytes), null, name);
    assert.ok(decodeTiles(edit(subAt + 1 + 3, 5)), "entry n - 1");
  });

  test("a tile set in the gadget's layout is refused", () => {
    // Counts first (6 colours, 2 sub-palettes, 3 tiles), then palette, sub-palettes and tiles.
    const gadget = blob([
      ["text", "TTIL1"], ["u8", [6, 2, 2]], ["u16", [...PALETTE]], ["u8", [...SUBS]], ["u8", [...tileSet().tiles]],
    ]);
    assert.equal(decodeTiles(gadget), null);
  });

  test("the encoder refuses what the layout cannot hold", () => {
    const bad = [
      { ...tileSet(), palette: PALETTE.subarray(0, 1) },
      { ...tileSet(), subs: new Uint8Array(80) },
      { ...tileSet(), subs: Uint8Array.from(SUBS, (v, i) => (i === 3 ? 6 : v)) },
      { ...tileSet(), tiles: new Uint8Array(33) },
    ];
    for (const set of bad) assert.throws(() => encodeTiles(set), RangeError);
  });
});

describe("animations", () => {
  const sprite = { tile: 1, size: 8, sub: 1 };
  const anim = () =>
    animation({
      maps: [mapOf((r, c) => [(r + c) % 3, c % 4]), mapOf(() => [2, 5])],
      sprites: [sprite, { tile: 0, size: 32, sub: 0 }],
      steps: [
        { map: 1, duration: 50, sprites: [{ x: 3, y: 4, shown: true, flipX: true, flipY: false }, hidden] },
        { map: 0, duration: 2000, sprites: [hidden, { x: 255, y: 0, shown: true, flipX: false, flipY: true }] },
      ],
    });

  test("round trip and exact length", () => {
    const bytes = encodeAnim(anim());
    assert.equal(bytes.length, 13 + 1800 * 2 + 3 * 2 + 2 * (3 + 3 * 2));
    assert.deepEqual(decodeAnim(bytes), anim());
    assert.equal(decodeAnim(encodeAnim({ ...anim(), loop: false })).loop, false);
  });

  test("refusals", () => {
    const good = encodeAnim(anim());
    const edit = (at, value) => resealed(Uint8Array.from(good, (b, i) => (i === at ? value : b)));
    const spritesAt = 9 + 3600;
    const stepsAt = spritesAt + 6;
    const refused = {
      "a broken trailer": Uint8Array.from(good, (b, i) => (i === 100 ? b ^ 1 : b)),
      "no map": edit(5, 0),
      "a sprite more than the table holds": edit(6, 3),
      "no step": edit(7, 0),
      "a sprite of 12 pixels": edit(spritesAt + 1, 12),
      "a step on a map that is not there": edit(stepsAt, 2),
      "49 ms": edit(stepsAt + 1, 49),
      "2,001 ms": resealed(Uint8Array.from(good, (b, i) => (i === stepsAt + 1 ? 0xd1 : i === stepsAt + 2 ? 0x07 : b))),
      "shorter than 13 bytes": ascii("TANM1\x01\x00\x01\x00\x00\x00\x00"),
    };
    for (const [name, bytes] of Object.entries(refused)) assert.equal(decodeAnim(bytes), null, name);
  });

  test("an animation in the gadget's layout is refused", () => {
    // Slot, map count and step count, one map, one step head with no sprites.
    const gadget = blob([["text", "TANM1"], ["u8", [0, 1, 1]], ["u8", new Array(1800).fill(0)], ["u8", [0]], ["u16", 100], ["u8", 0]]);
    assert.equal(decodeAnim(gadget), null);
  });

  test("the encoder refuses what the layout cannot hold", () => {
    const bad = [
      { ...anim(), maps: [] },
      { ...anim(), sprites: [{ tile: 0, size: 64, sub: 0 }, sprite] },
      { ...anim(), steps: anim().steps.map((s) => ({ ...s, duration: 10 })) },
      { ...anim(), steps: anim().steps.map((s) => ({ ...s, map: 2 })) },
      { ...anim(), steps: anim().steps.map((s) => ({ ...s, sprites: [] })) },
    ];
    for (const a of bad) assert.throws(() => encodeAnim(a), RangeError);
  });
});

describe("drawTiles", () => {
  test("cells: every pixel drawn, value 0 included, flips mirror the tile", () => {
    // Column c of the map: tile 0 with flips c % 4; row 1: the all-zero tile on sub-palette 1.
    const anim = animation({ maps: [mapOf((r, c) => (r === 1 ? [2, 1 << 2] : [0, c % 4]))] });
    const out = drawTiles(anim, tileSet(), 0, new Uint16Array(SCREEN_PIXELS).fill(0x5555));
    assert.equal(out.includes(0x5555), false, "cells are opaque");
    const cornersOf = (c) => [px(out, 8 * c, 0), px(out, 8 * c + 7, 0), px(out, 8 * c, 7), px(out, 8 * c + 7, 7)];
    assert.deepEqual(cornersOf(0), [GREEN, BLUE, WHITE, RED]);
    assert.deepEqual(cornersOf(1), [BLUE, GREEN, RED, WHITE], "mirrored left to right");
    assert.deepEqual(cornersOf(2), [WHITE, RED, GREEN, BLUE], "mirrored top to bottom");
    assert.deepEqual(cornersOf(3), [RED, WHITE, BLUE, GREEN], "both");
    assert.equal(px(out, 0, 8), 0x0000, "value 0 draws palette entry 0 of its sub-palette");
  });

  test("sub-palettes count modulo the set's, tiles past the set leave the buffer alone", () => {
    // Sub-palette 3 of a two-entry set is entry 1: value 1 is white there.
    const anim = animation({ maps: [mapOf((r, c) => (c === 0 ? [0, 3 << 2] : [7, 0]))] });
    const out = drawTiles(anim, tileSet(), 0);
    assert.equal(px(out, 1, 1), WHITE);
    assert.equal(px(out, 8, 0), BACKGROUND, "tile 7 of three");
    assert.equal(px(out, 239, 239), BACKGROUND);
  });

  test("sprites: value 0 is transparent, flips mirror within the sprite", () => {
    const anim = animation({
      maps: [mapOf(() => [2, 0])],
      sprites: [{ tile: 1, size: 8, sub: 1 }, { tile: 1, size: 8, sub: 0 }, { tile: 0, size: 16, sub: 0 }],
      steps: [{
        map: 0,
        duration: 100,
        sprites: [
          { x: 16, y: 16, shown: true, flipX: false, flipY: false },
          { x: 40, y: 16, shown: true, flipX: true, flipY: true },
          { x: 100, y: 100, shown: false, flipX: false, flipY: false },
        ],
      }],
    });
    const out = drawTiles(anim, tileSet(), 0);
    assert.equal(px(out, 16, 16), RED, "value 5 on sub-palette 1");
    assert.equal(px(out, 17, 16), 0x0000, "value 0 shows the cell below");
    assert.equal(px(out, 47, 23), 0x1234, "the dot mirrored into the far corner");
    assert.equal(px(out, 40, 16), 0x0000);
    assert.equal(px(out, 100, 100), 0x0000, "a hidden sprite");
  });

  test("a larger sprite takes its tiles row by row", () => {
    // 16 × 16 from tile 0: tiles 0 and 1 on top, 2 and 3 below (3 is past the set).
    const anim = animation({
      maps: [mapOf(() => [7, 0])],
      sprites: [{ tile: 0, size: 16, sub: 0 }],
      steps: [{ map: 0, duration: 100, sprites: [{ x: 0, y: 0, shown: true, flipX: false, flipY: false }] }],
    });
    const out = drawTiles(anim, tileSet(), 0);
    assert.equal(px(out, 0, 0), GREEN, "tile 0's corner");
    assert.equal(px(out, 8, 0), 0x1234, "tile 1's dot");
    assert.equal(px(out, 0, 8), BACKGROUND, "tile 2 is all value 0");
    assert.equal(px(out, 8, 8), BACKGROUND, "tile 3 is not in the set");
  });

  test("a sprite at x = 236 stops at the right edge instead of wrapping into the next row", () => {
    const anim = animation({
      maps: [mapOf(() => [7, 0])],
      sprites: [{ tile: 0, size: 8, sub: 0 }],
      steps: [{ map: 0, duration: 100, sprites: [{ x: 236, y: 10, shown: true, flipX: false, flipY: false }] }],
    });
    const out = drawTiles(anim, tileSet(), 0);
    assert.equal(px(out, 236, 10), GREEN);
    assert.equal(px(out, 239, 10), RED);
    for (let y = 10; y < 19; y++) {
      for (let x = 0; x < 8; x++) assert.equal(px(out, x, y), BACKGROUND, `(${x}, ${y})`);
    }
    const low = { ...anim, steps: [{ ...anim.steps[0], sprites: [{ ...anim.steps[0].sprites[0], x: 0, y: 236 }] }] };
    const bottom = drawTiles(low, tileSet(), 0);
    assert.equal(px(bottom, 0, 239), RED);
    assert.equal(bottom.filter((p) => p !== BACKGROUND).length, 32, "four rows of eight");
  });

  test("the step is clamped into the list", () => {
    const anim = animation({
      maps: [mapOf(() => [0, 0]), mapOf(() => [2, 0])],
      steps: [{ map: 0, duration: 100, sprites: [] }, { map: 1, duration: 100, sprites: [] }],
    });
    const set = tileSet();
    const first = drawTiles(anim, set, 0);
    const last = drawTiles(anim, set, 1);
    assert.notDeepEqual(first, last);
    assert.deepEqual(drawTiles(anim, set, 2), last, "a step past the end");
    assert.deepEqual(drawTiles(anim, set, 99), last);
    assert.deepEqual(drawTiles(anim, set, -1), first);
    assert.deepEqual(drawTiles(anim, set, Number.NaN), first);
  });
});

describe("outside bytes", () => {
  // A small seeded generator, so a failure can be replayed.
  function generator(seed) {
    let s = seed >>> 0;
    return () => {
      s = (s + 0x6d2b79f5) >>> 0;
      let t = s;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  test("mutated blobs never make a reader or the drawing throw", () => {
    const random = generator(0x5eed);
    const below = (n) => Math.floor(random() * n);
    const seeds = [
      encodeFrame(Uint16Array.from({ length: SCREEN_PIXELS }, (_, i) => [RED, BLUE, WHITE][Math.floor(i / 97) % 3])),
      partialFrame({ x: 5, y: 6, w: 7, h: 3 }, [RED, BLUE, GREEN], [[7, 0], [3, 1], [4, 2], [7, 0]]),
      encodeTiles(tileSet()),
      encodeAnim(animation({
        maps: [mapOf((r, c) => [(r * c) % 4, (r + c) % 16])],
        sprites: [{ tile: 0, size: 32, sub: 2 }, { tile: 2, size: 8, sub: 3 }],
        steps: [
          { map: 0, duration: 60, sprites: [{ x: 230, y: 220, shown: true, flipX: true, flipY: false }, hidden] },
          { map: 0, duration: 70, sprites: [hidden, { x: 0, y: 239, shown: true, flipX: false, flipY: true }] },
        ],
      })),
    ];
    let accepted = 0;
    let set = decodeTiles(seeds[2]);
    for (let round = 0; round < 3000; round++) {
      let bytes = seeds[round % seeds.length].slice();
      for (let edits = 1 + below(4); edits > 0; edits--) {
        const kind = below(4);
        if (kind === 0 && bytes.length) bytes[below(bytes.length)] = below(256);
        else if (kind === 1 && bytes.length) bytes[below(Math.min(bytes.length, 16))] ^= 1 << below(8);
        else if (kind === 2) bytes = bytes.slice(0, below(bytes.length + 1));
        else bytes = concat(bytes, Uint8Array.from({ length: below(40) }, () => below(256)));
      }
      if (random() < 0.5 && bytes.length >= 4) bytes = resealed(bytes);

      for (const frame of [decodeFrame(bytes), decodeFrameAny(bytes)]) {
        if (!frame) continue;
        accepted++;
        assert.equal(frame.pixels.length, frame.w * frame.h);
        assert.ok(frame.x + frame.w <= SCREEN_SIDE && frame.y + frame.h <= SCREEN_SIDE);
      }
      const tiles = decodeTiles(bytes);
      if (tiles) {
        accepted++;
        set = tiles;
      }
      const anim = decodeAnim(bytes);
      if (anim) {
        accepted++;
        const out = drawTiles(anim, set, below(20) - 2);
        assert.equal(out.length, SCREEN_PIXELS);
      }
    }
    assert.ok(accepted > 0, "some mutants get past the trailer, so the rules behind it are tried too");
  });
});
