// The written table of the gadget's screens (tests/renderer/screens_table.json) walked through
// the built wasm module, as the native test walks it through the native build: both builds
// answer every row alike. Main's page, a screen's variant and the hard-reset count's seconds are
// state the exports do not answer; the native test checks those.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { describe, test } from "node:test";
import { ScreenRenderer } from "../src/screen/renderer.js";

// The module CMake built: ctest names it (ui.node); by hand, set TOVIK_SCREEN_MODULE.
const modulePath = process.env.TOVIK_SCREEN_MODULE;
const built = modulePath && existsSync(modulePath) ? readFileSync(modulePath) : null;
const skip = built ? false : "no built module: set TOVIK_SCREEN_MODULE to the build's src/renderer/tovik-screen.wasm";
const table = JSON.parse(readFileSync(new URL("../../tests/renderer/screens_table.json", import.meta.url), "utf8"));

describe("the gadget's screens, row by row of the written table", { skip }, () => {
  const compiled = built ? new WebAssembly.Module(built) : null;
  for (const c of table.cases) {
    test(c.name, async () => {
      // A fresh instance per case, as the native test resets the module.
      const renderer = await ScreenRenderer.load(compiled);
      const wall = c.wall ?? table.wall;
      if (c.settings) assert.equal(renderer.config(c.settings), 0);
      c.steps.forEach((step, i) => {
        const at = `step ${i}: ${JSON.stringify(step)}`;
        const [kind, first, second] = step;
        if (kind === "config") assert.equal(renderer.config(first), 0, at);
        else if (kind === "card") assert.equal(renderer.card(first), 0, at);
        else if (kind === "feed") assert.equal(renderer.feed({ v: 1, ...second }, first), 0, at);
        else if (kind === "tick") assert.equal(renderer.tick(first, wall + Math.floor(first / 1000)).screen, second, at);
        else assert.fail(`unknown ${at}`);
      });
    });
  }
});
