// The renderer scenarios (tests/renderer/scenarios) replayed in headless Chromium through
// ScreenRenderer over the built screen module, served at its asset address: every answer and
// every checkpoint's screen must equal the native replay's (renderer.golden) byte for byte.
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { screenModuleName } from "../../build.mjs";
import { UI, startHarness } from "./harness.mjs";

const GOLDEN = process.env.TOVIK_GOLDEN_DIR;
const MODULE = process.env.TOVIK_SCREEN_MODULE;
const SCENARIOS = join(UI, "..", "tests", "renderer", "scenarios");
const WIDTH = 240;

const skip = GOLDEN
  ? false
  : "TOVIK_GOLDEN_DIR is unset: run the native replay (ctest -R renderer.golden) and point it at the build's screens/golden";

const scenarioNames = readdirSync(SCENARIOS).filter((f) => f.endsWith(".json")).map((f) => f.slice(0, -5)).sort();

// The page side: a fresh module instance per scenario, every call through the wrapper, the
// answers as the module's numbers and each checkpoint's screen as base64 of its memory bytes.
async function replayInPage({ url, calls, blobs }) {
  const { ScreenRenderer, LANGUAGES, MODES } = await import("/src/screen/renderer.js");
  const bytesOf = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const blob = (ref) => (ref === null ? null : bytesOf(blobs[ref.slice("blob:".length)]));
  const base64 = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const screen = await ScreenRenderer.load(fetch(url));
  const answers = [];
  const shots = {};
  for (const call of calls) {
    const [name, ...rest] = call;
    const a = rest.length && typeof rest.at(-1) === "object" && rest.at(-1) !== null ? rest.slice(0, -1) : rest;
    const run = {
      init: () => {
        screen.init({ lang: LANGUAGES[a[0]] ?? "en", pet: a[1], mascot: a[2], petMin: a[3], sleepMin: a[4], mode: MODES[a[5]] ?? "overview" });
        return null;
      },
      config: () => screen.config(a[0]),
      feed: () => screen.feed(a[0], a[1]),
      mode7: () => screen.mode7(a[0]),
      look: () => (screen.look(a[0], a[1] !== 0) ? 0 : 1),
      tz: () => (screen.zone(a[0]), null),
      tool: () => (screen.tool(a[0]), null),
      card: () => screen.card(a[0], a[1] !== 0),
      mesh: () => screen.mesh(a[0], a[1], a[2], a[3]),
      frame: () => screen.frame(a[0], blob(a[1])),
      tiles: () => screen.tiles(blob(a[0])),
      anim: () => screen.anim(blob(a[0]), { loop: a[1] !== 0, fps: a[2] }),
      pet_load: () => screen.petLoad(blob(a[0])),
      anim_tick: () => screen.animTick(a[0]) ?? 255,
      fx_tick: () => (screen.fxTick(a[0]) ? 1 : 0),
      app: () => screen.app(a[0]),
      tick: () => screen.tick(a[0], a[1]).id,
      mood: () => screen.mood(),
      checkpoint: () => {
        const pixels = screen.pixels;
        shots[a[0]] = base64(new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength));
        return null;
      },
    }[name];
    if (!run) throw new Error(`no such call: ${name}`);
    answers.push(run());
  }
  return { answers, shots };
}

// "pixel (x, y): 0xBBBB in the browser, 0xNNNN natively" for the first pixel that differs, or null.
function firstDifference(browser, native) {
  if (browser.length !== native.length) return `${browser.length} bytes in the browser, ${native.length} natively`;
  const hex = (v) => `0x${v.toString(16).padStart(4, "0")}`;
  for (let i = 0; i < native.length; i += 2) {
    const b = browser.readUInt16LE(i);
    const n = native.readUInt16LE(i);
    if (b !== n) return `pixel (${(i / 2) % WIDTH}, ${Math.floor(i / 2 / WIDTH)}): ${hex(b)} in the browser, ${hex(n)} natively`;
  }
  return null;
}

describe("renderer scenarios in Chromium against the native replay", { skip }, () => {
  let harness;
  let page;
  let url;
  const blobs = {};

  before(async () => {
    assert.ok(MODULE && existsSync(MODULE), "TOVIK_SCREEN_MODULE names the built tovik-screen.wasm");
    const module = readFileSync(MODULE);
    const blobDir = join(GOLDEN, "blobs");
    for (const file of readdirSync(blobDir).filter((f) => f.endsWith(".bin"))) {
      blobs[file.slice(0, -4)] = readFileSync(join(blobDir, file)).toString("base64");
    }
    harness = await startHarness();
    ({ page } = await harness.newPage());
    // The module at the address the web build gives it.
    url = `/assets/${screenModuleName(module)}`;
    await page.route(`${harness.origin}${url}`, (route) =>
      route.fulfill({ status: 200, contentType: "application/wasm", body: module }));
    await page.goto(`${harness.origin}/blank.html`);
  });
  after(async () => harness?.close());

  for (const name of scenarioNames) {
    test(name, async () => {
      const { calls } = JSON.parse(readFileSync(join(SCENARIOS, `${name}.json`), "utf8"));
      const { answers, shots } = await page.evaluate(replayInPage, { url, calls, blobs });
      const native = JSON.parse(readFileSync(join(GOLDEN, name, "answers.json"), "utf8"));
      assert.deepEqual(answers, native, "the browser's answers equal the native ones");
      const checkpoints = calls.filter((call) => call[0] === "checkpoint").map((call) => call[1]);
      assert.ok(checkpoints.length > 0, "the scenario has a checkpoint");
      for (const checkpoint of checkpoints) {
        const browser = Buffer.from(shots[checkpoint], "base64");
        const golden = readFileSync(join(GOLDEN, name, `${checkpoint}.rgb565`));
        const difference = firstDifference(browser, golden);
        assert.equal(difference, null, `${name}/${checkpoint}: ${difference}`);
      }
      // A scenario that stopped drawing (a refused input) still matches natively: its answers tell.
      calls.forEach((call, i) => {
        const expect = call.at(-1)?.expect;
        if (expect !== undefined) assert.equal(answers[i], expect, `call ${i} (${call[0]})`);
      });
    });
  }
});
