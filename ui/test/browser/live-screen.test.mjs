// The live screen in headless Chromium: an app screen drawn through the built screen module
// equals what a second module instance draws for the same card over the same frame; with the
// module's request failing, app screens still reach the canvas; and the apps section's
// animation row stops and resumes the animation in the page.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { screenModuleName } from "../../build.mjs";
import { TEXTS } from "../../src/i18n/texts.js";
import { startHarness } from "./harness.mjs";
import { MANAGER, managerAnswers } from "./manager-answers.mjs";

const MODULE = process.env.TOVIK_SCREEN_MODULE;
const GOLDEN = process.env.TOVIK_GOLDEN_DIR;
const built = MODULE && existsSync(MODULE) ? readFileSync(MODULE) : null;
const en = TEXTS.en;

const CARD = { v: 1, title: "Deploys", items: [{ t: "big", value: "42", label: "today" }, { t: "bar", value: 0.6, label: "queue", color: "green" }] };
const STRIPES = [0x0000, 0xf800, 0x07e0, 0x001f, 0xffe0, 0xf81f, 0x07ff, 0xffff];
const appStatus = (extra = {}) => ({
  sessions: [],
  screen: { snapshot: { v: 1, seq: 1, screen: { tool: "deploy", bg: "frame:6", card: CARD, ...extra } } },
});

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

// Sets up the page: the live view over the module at `url` (its own page hooks, the bridge's
// three fetches answered in the page), the canvas the figure would hold, and the status handed
// over as the manager context hands it.
async function showInPage({ url, status, stripes }) {
  const { LiveScreen, liveContext, pageHooks } = await import("/src/screen/live.js");
  const { encodeFrame } = await import("/src/screen/codec.js");
  const pixels = new Uint16Array(240 * 240);
  for (let i = 0; i < pixels.length; i++) pixels[i] = stripes[Math.floor((i % 240) / 30)];
  const frame = encodeFrame(pixels);
  let text = "";
  for (const byte of frame) text += String.fromCharCode(byte);
  const api = { screenFrame: async (slot) => (slot === 6 ? btoa(text) : null), screenTiles: async () => null, screenAnim: async () => null };
  const canvas = document.createElement("canvas");
  canvas.id = "tovik-screen";
  canvas.width = 240;
  canvas.height = 240;
  document.body.append(canvas);
  const live = new LiveScreen(pageHooks({ api: () => api, moduleUrl: url }));
  window.__live = { live, frame };
  liveContext(live, () => "en").screenView(status);
}

const canvasBytes = () => Array.from(document.getElementById("tovik-screen").getContext("2d").getImageData(0, 0, 240, 240).data);

describe("the live screen over the built module", { skip: built ? false : "set TOVIK_SCREEN_MODULE to the built tovik-screen.wasm" }, () => {
  test("an app screen in a status is drawn by the module, pixel for pixel", async () => {
    const { page } = await harness.newPage();
    const url = `/assets/${screenModuleName(built)}`;
    await page.route(`${harness.origin}${url}`, (route) => route.fulfill({ status: 200, contentType: "application/wasm", body: built }));
    await page.goto(`${harness.origin}/blank.html`);
    const status = appStatus();
    await page.evaluate(showInPage, { url, status, stripes: STRIPES });

    // The same card over the same frame, asked of a module instance of its own.
    const expected = await page.evaluate(async ({ url, card }) => {
      const { ScreenRenderer } = await import("/src/screen/renderer.js");
      const own = await ScreenRenderer.load(fetch(url));
      own.init({ lang: "en" });
      own.tool("deploy");
      if (own.frame(6, window.__live.frame) !== 0) return null;
      if (own.card({ ...card, tool: "deploy", bg: "frame:6" }) !== 0) return null;
      own.app(0);
      return Array.from(own.toRgba());
    }, { url, card: CARD });
    assert.ok(expected, "the module takes the frame and the card");

    // The gadget's start-up screens come first; the app screen follows.
    await page.waitForFunction((want) => {
      const data = document.getElementById("tovik-screen").getContext("2d").getImageData(0, 0, 240, 240).data;
      for (let i = 0; i < want.length; i++) if (data[i] !== want[i]) return false;
      return true;
    }, expected, { timeout: 20_000, polling: 100 });
    assert.equal(await page.evaluate(() => window.__live.live.drawn), "module");

    const golden = GOLDEN && join(GOLDEN, "live-app-card", "screen.rgb565");
    if (golden && existsSync(golden)) {
      const native = readFileSync(golden);
      const shown = await page.evaluate(canvasBytes);
      for (let i = 0; i < native.length / 2; i++) {
        const c = native.readUInt16LE(i * 2);
        const [r, g, b] = [c >> 11, (c >> 5) & 63, c & 31];
        const want = [(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)];
        assert.deepEqual(shown.slice(i * 4, i * 4 + 3), want, `pixel ${i % 240}, ${Math.floor(i / 240)} against the native golden`);
      }
    }
    await page.close();
  });
});

describe("the live screen without its module", () => {
  test("with the module's request failing, the app screen is drawn on the canvas", async () => {
    const { page } = await harness.newPage();
    const url = "/assets/tovik-screen-missing.wasm";
    await page.route(`${harness.origin}${url}`, (route) => route.fulfill({ status: 404, body: "" }));
    await page.goto(`${harness.origin}/blank.html`);
    await page.evaluate(showInPage, { url, status: appStatus(), stripes: STRIPES });
    await page.waitForFunction(() => window.__live.live.failed && window.__live.live.drawn === "canvas", null, { timeout: 10_000 });
    // The frame shows below the card's header; the header itself is drawn over it.
    await page.waitForFunction(() => {
      const data = document.getElementById("tovik-screen").getContext("2d").getImageData(0, 0, 240, 240).data;
      const at = (x, y) => Array.from(data.slice((y * 240 + x) * 4, (y * 240 + x) * 4 + 3)).join(",");
      return at(2, 239) === "0,0,0" && at(40, 239) === "255,0,0" && at(235, 239) === "255,255,255" && at(40, 5) !== "255,0,0";
    }, null, { timeout: 10_000 });
    await page.close();
  });
});

describe("the animation row", () => {
  const clockCard = { v: 1, title: "Clock", items: [{ t: "text", value: "12:00" }] };
  const statusWith = (anim) => ({ sessions: [], screen: { snapshot: { v: 1, seq: 1, screen: { tool: "clock", card: clockCard, anim } } } });
  const answers = managerAnswers({
    // Steps of 100 ms would play at 10 per second; the gadget measures 4.
    "plugin.status": { resolve: { ok: true, message: "", json: statusWith({ steps: [[3, 100], [4, 100]], real: { fps: 4 } }) } },
    "plugin.appsList": { resolve: { ok: true, message: "", json: { apps: [{ id: "clock", official: true, enabled: true, name: "Clock", state: "running", preview: clockCard }], when: "rotation", sessionsDwell: 10, quiet: { on: false } } } },
    "plugin.sdk": { resolve: { ok: true, message: "", json: { on: false, bridge: "running", sessions: [] } } },
  });

  test("stops and resumes the animation in this page; a new animation plays again", async () => {
    const { page, errors } = await harness.newPage({ ...MANAGER, answers });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.locator(".mnav [aria-current=page]").waitFor();
    await page.click(".mnav [data-section=apps]");
    const button = page.locator("#app-anim-stop-clock");
    await button.waitFor();
    const shows = async () => [await button.textContent(), await button.getAttribute("aria-pressed")];
    assert.deepEqual(await shows(), [en.m_animStop, "false"]);
    assert.match(await page.locator(".app-anim-line").textContent(), / 4 fps /);
    await button.click();
    assert.deepEqual(await shows(), [en.m_animResume, "true"]);
    // A status with the same animation keeps it stopped; another one starts afresh.
    await page.evaluate((status) => window.__TOVIK_TEST__.emit("status", status), statusWith({ steps: [[3, 100], [4, 100]] }));
    assert.deepEqual(await shows(), [en.m_animResume, "true"]);
    await button.click();
    assert.deepEqual(await shows(), [en.m_animStop, "false"]);
    await button.click();
    await page.evaluate((status) => window.__TOVIK_TEST__.emit("status", status), statusWith({ steps: [[3, 100], [5, 100]] }));
    await page.locator("#app-anim-stop-clock[aria-pressed=false]").waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });
});
