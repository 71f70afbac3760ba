// A card preview painted by a real 2D canvas: the bar's fill shows the card's blue, also when
// the canvas is painted again and when a fresh canvas takes its place.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startHarness } from "./harness.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

// A single bar of half its value: its track runs from x 12 to 228 and its fill to 120, 14 px
// high from y 136.
const BAR = { v: 1, title: "Load", items: [{ t: "bar", value: 0.5, label: "CPU" }] };
const RING = { v: 1, items: [{ t: "ring", value: 0.9, color: "red" }] };
const INSIDE_FILL = [60, 143];
const INSIDE_TRACK = [200, 143];

test("a bar card's preview holds its blue inside the fill, also after being painted again", async () => {
  const { page, errors } = await harness.newPage();
  await page.goto(`${harness.origin}/blank.html`);
  const pixels = await page.evaluate(async ({ bar, ring, fill, track }) => {
    const { normalizeCard } = await import("/src/screen/card.js");
    const { drawCardPreview } = await import("/src/screen/preview.js");
    const canvas = () => {
      const element = document.createElement("canvas");
      element.width = 240;
      element.height = 240;
      document.getElementById("app").replaceChildren(element);
      return element;
    };
    const read = (element, [x, y]) => Array.from(element.getContext("2d").getImageData(x, y, 1, 1).data);
    const seen = {};
    const first = canvas();
    seen.drawn = drawCardPreview(first, normalizeCard(bar), "Stats");
    seen.fill = read(first, fill);
    seen.track = read(first, track);
    // Another card over it, then the bar again.
    drawCardPreview(first, normalizeCard(ring), "Stats");
    seen.underRing = read(first, fill);
    drawCardPreview(first, normalizeCard(bar), "Stats");
    seen.again = read(first, fill);
    // A canvas put in its place starts blank and is painted afresh.
    const second = canvas();
    seen.blank = read(second, fill);
    drawCardPreview(second, normalizeCard(bar), "Stats");
    seen.fresh = read(second, fill);
    seen.nothing = drawCardPreview(second, null, "Stats");
    return seen;
  }, { bar: BAR, ring: RING, fill: INSIDE_FILL, track: INSIDE_TRACK });

  const blue = [0x60, 0xa5, 0xfa, 255];
  assert.equal(pixels.drawn, true);
  assert.deepEqual(pixels.fill, blue);
  assert.deepEqual(pixels.track, [0x26, 0x26, 0x29, 255]);
  assert.notDeepEqual(pixels.underRing, blue);
  assert.deepEqual(pixels.again, blue);
  assert.deepEqual(pixels.blank, [0, 0, 0, 0]);
  assert.deepEqual(pixels.fresh, blue);
  assert.equal(pixels.nothing, false);
  assert.deepEqual(errors, []);
  await page.close();
});
