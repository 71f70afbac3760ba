// The frozen gadget screens in an ordinary browser: every "g-" preset opens the manager on its
// Now section, plays its road of statuses into the live view, and the built screen module then
// answers the screen the preset is named after, drawn into the canvas (a picture of each, light
// and dark, under presets/).
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { GADGET_SCREENS } from "../../src/core/presets/gadget.js";
import { PRESETS } from "../../src/core/presets/index.js";
import { saveScreen, startHarness } from "./harness.mjs";
import { MANAGER } from "./manager-answers.mjs";

const MODULE = process.env.TOVIK_SCREEN_MODULE;
const WAIT = { timeout: 20_000 };

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

describe("every gadget screen has a frozen screen", { skip: MODULE && existsSync(MODULE) ? false : "set TOVIK_SCREEN_MODULE to the built tovik-screen.wasm" }, () => {
  const names = Object.keys(PRESETS).filter((name) => name.startsWith("g-"));
  // Each picture once, so that two presets drawing the same thing show up.
  const pictures = new Map();

  test("one preset for each of the module's 33 screens", () => {
    assert.deepEqual(names.map((name) => GADGET_SCREENS[name.slice(2)]).sort(), Object.values(GADGET_SCREENS).sort());
    assert.equal(new Set(Object.values(GADGET_SCREENS)).size, 33);
  });

  // One page for the whole walk: each preset is a fresh boot of it.
  let shown;
  before(async () => {
    shown = await harness.newPage({ noBridge: true, viewport: MANAGER.viewport });
  });

  for (const name of names) {
    test(name, async () => {
      const { page, errors } = shown;
      errors.length = 0;
      await page.goto(`${harness.origin}/index.html?lang=en&screen=${name}`);
      await page.locator('.shell-manager [data-section="now"][aria-current="page"]').first().waitFor(WAIT);
      await page.waitForFunction(() => window.__TOVIK_GADGET__?.played === true, null, WAIT);
      assert.equal(await page.evaluate(() => window.__TOVIK_GADGET__.screen), GADGET_SCREENS[name.slice(2)]);

      // Read in the page: whether the module painted the whole canvas and lit some of it (a
      // flash is one colour), and a digest of the picture.
      const { painted, lit, hash } = await page.evaluate(async () => {
        const data = document.getElementById("tovik-screen").getContext("2d").getImageData(0, 0, 240, 240).data;
        let painted = true;
        let lit = 0;
        for (let i = 0; i < data.length; i += 4) {
          painted &&= data[i + 3] === 255;
          if (data[i] + data[i + 1] + data[i + 2] > 0) lit += 1;
        }
        const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", data));
        return { painted, lit, hash: Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("") };
      });
      assert.ok(painted && lit > 0, `${name}: painted ${painted}, ${lit} pixels lit`);
      assert.equal(pictures.get(hash), undefined, `${name} draws the same picture as ${pictures.get(hash)}`);
      pictures.set(hash, name);

      await page.evaluate(() => document.fonts.ready);
      await saveScreen(page, `presets/${name}`);
      assert.deepEqual(errors, [], name);
    });
  }
});
