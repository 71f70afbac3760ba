// Draws the gadget face's cat (pixel art, 41 x 44 cells at 2 x 2 pixels: 82 x 88) and writes it
// as a PNG. Run once after changing the drawing: node art/cat.mjs src/wizard/cat.png
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const W = 41;
const H = 44;
const SCALE = 2;

const COLOURS = {
  outline: [90, 35, 64, 255],
  fur: [246, 150, 190, 255],
  light: [252, 200, 222, 255],
  shade: [226, 112, 160, 255],
  eye: [62, 207, 110, 255],
  pupil: [24, 60, 40, 255],
  shine: [255, 255, 255, 255],
  nose: [200, 60, 110, 255],
};

const inEllipse = (x, y, cx, cy, rx, ry) => ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1;
function inTriangle(x, y, [ax, ay], [bx, by], [cx, cy]) {
  const side = (px, py, qx, qy) => (x - qx) * (py - qy) - (px - qx) * (y - qy);
  const d1 = side(ax, ay, bx, by);
  const d2 = side(bx, by, cx, cy);
  const d3 = side(cx, cy, ax, ay);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}
const mirror = ([x, y]) => [40 - x, y];

const earOuter = [[6, 14], [10, 1], [17, 8]];
const earInner = [[9, 12], [11, 5], [15, 9]];

function cell(x, y) {
  const head = inEllipse(x, y, 20, 17, 14.5, 11);
  const ear = inTriangle(x, y, ...earOuter) || inTriangle(x, y, ...earOuter.map(mirror));
  const body = y <= 42 && inEllipse(x, y, 20, 35, 11, 9);
  const tail = y >= 26 && y <= 40 && inEllipse(x, y, 33, 33, 5, 7) && !inEllipse(x, y, 33, 33, 2.5, 4.5) && x > 31;
  if (!(head || ear || body || tail)) return null;
  // Face details
  if ((x === 14 || x === 15 || x === 25 || x === 26) && y >= 15 && y <= 18) {
    if ((x === 14 || x === 25) && y === 15) return "shine";
    if ((x === 15 || x === 26) && y >= 16 && y <= 17) return "pupil";
    return "eye";
  }
  if (y === 21 && x >= 19 && x <= 21) return "nose";
  if (y === 22 && x === 20) return "nose";
  if (y === 23 && (x === 18 || x === 22)) return "outline";
  if (inTriangle(x, y, ...earInner) || inTriangle(x, y, ...earInner.map(mirror))) return "light";
  if (head && y >= 19 && y <= 21 && (x === 9 || x === 10 || x === 30 || x === 31)) return "shade";
  if (body && !head && inEllipse(x, y, 20, 37, 6, 6)) return "light";
  if (body && y >= 41 && (Math.abs(x - 15) <= 2 || Math.abs(x - 25) <= 2)) return "light";
  if (tail) return "shade";
  return "fur";
}

function draw() {
  const grid = [];
  for (let y = 0; y < H; y += 1) {
    const row = [];
    for (let x = 0; x < W; x += 1) row.push(cell(x, y));
    grid.push(row);
  }
  // A dark outline around every filled shape.
  const filled = (x, y) => x >= 0 && y >= 0 && x < W && y < H && grid[y][x] !== null && grid[y][x] !== "edge";
  for (let y = 0; y < H; y += 1) {
    for (let x = 0; x < W; x += 1) {
      if (grid[y][x] === null && (filled(x - 1, y) || filled(x + 1, y) || filled(x, y - 1) || filled(x, y + 1))) grid[y][x] = "edge";
    }
  }
  return grid;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "latin1");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

export function catPng() {
  const grid = draw();
  const width = W * SCALE;
  const height = H * SCALE;
  const raw = Buffer.alloc(height * (1 + width * 4));
  for (let y = 0; y < height; y += 1) {
    const at = y * (1 + width * 4);
    raw[at] = 0;
    for (let x = 0; x < width; x += 1) {
      const name = grid[Math.floor(y / SCALE)][Math.floor(x / SCALE)];
      const rgba = name === null ? [0, 0, 0, 0] : COLOURS[name === "edge" ? "outline" : name];
      raw.set(rgba, at + 1 + x * 4);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

if (process.argv[2]) writeFileSync(process.argv[2], catPng());
