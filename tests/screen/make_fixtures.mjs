// Writes the frames of fixtures/ with the page's own encoder, so the native frame check is tried
// on exactly what the page makes. Run by hand after a change to the encoder, and commit the files:
//   node tests/screen/make_fixtures.mjs
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { SCREEN_PIXELS, SCREEN_SIDE, decodeFrame, encodeFrame } from "../../ui/src/screen/codec.js";

const out = (name) => fileURLToPath(new URL(`fixtures/${name}`, import.meta.url));
const rgb565 = (r, g, b) => ((r & 0x1f) << 11) | ((g & 0x3f) << 5) | (b & 0x1f);

function picture(colourAt) {
  const pixels = new Uint16Array(SCREEN_PIXELS);
  for (let y = 0; y < SCREEN_SIDE; y++) {
    for (let x = 0; x < SCREEN_SIDE; x++) pixels[y * SCREEN_SIDE + x] = colourAt(x, y);
  }
  return pixels;
}

// One colour: the palette is padded with black and each row is one run of 240.
const plain = picture(() => rgb565(31, 0, 0));

// Diagonal bands of 64 colours, every row cut differently.
const bands = picture((x, y) => {
  const band = Math.floor((x + y) / 8) % 64;
  return rgb565(band >> 1, band, 31 - (band >> 1));
});

// The most the format holds: 64 colours and 125 runs a row (115 of two pixels, ten of one),
// 30,000 runs in all, so 60,000 bytes of runs and 60,140 bytes of frame.
const busiest = picture((x, y) => {
  const run = x < 230 ? x >> 1 : 115 + (x - 230);
  return rgb565(0, (run + y) % 64, 0);
});

const frames = { "plain.tfrm": plain, "bands.tfrm": bands, "busiest.tfrm": busiest };
for (const [name, pixels] of Object.entries(frames)) {
  const bytes = encodeFrame(pixels);
  const back = decodeFrame(bytes);
  if (!back || back.pixels.some((p, i) => p !== pixels[i])) throw new Error(`${name} does not read back`);
  writeFileSync(out(name), bytes);
  console.log(`${name}: ${bytes.length} bytes`);
}
