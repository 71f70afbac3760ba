// One 240 × 240 app-screen frame of the screen module, in the wasm build in headless Chromium
// (through ScreenRenderer, as the live view draws it) beside the native build in the same run:
// a looping tile animation with sprites under a mode7 rotation, a card with effects over it,
// then the RGBA copy. Goals: at least 30x headroom in the 33 ms of a 30 fps frame, and wasm at
// most 2x native. Beside it, one busy Main frame of the gadget's own screens (the overview with
// its clock, twenty sessions, the usage bars and the limits strip), and the busiest of the 33
// gadget screens (a running timer: its dial, measured against every other screen, costs most
// per frame), wasm only: at least 30x headroom each.
//
// usage: node bench/screen_module_bench.mjs [build folder] [rounds] [frames per round]
//   the build folder holds src/renderer/tovik-screen.wasm and bench/bench_screen (default: build)
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";
import { FIXTURES } from "../tests/renderer/scenarios/blobs.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const [buildArg = join(root, "build"), roundsArg = "15", framesArg = "200"] = process.argv.slice(2);
const build = resolve(buildArg);
const rounds = Number(roundsArg);
const frames = Number(framesArg);
if (![rounds, frames].every((n) => Number.isInteger(n) && n > 0)) {
  console.error("usage: node bench/screen_module_bench.mjs [build folder] [rounds] [frames per round]");
  process.exit(2);
}
const BUDGET_US = 1e6 / 30;
const FRAME_MS = 33;

// The frame's inputs, written where the native build reads them.
const inputs = {
  "tiles.bin": FIXTURES.tiles(),
  "anim.bin": FIXTURES.anim(),
  "mode7.json": JSON.stringify({ fx: "rotate", speed: 90 }),
  "tool.txt": "Bench",
  "card.json": JSON.stringify({
    v: 1,
    title: "Frame",
    items: [
      { t: "big", value: "128 ms", fx: "pulse" },
      { t: "row", items: [{ t: "ring", value: 0.6, fx: "orbit", speed: 90 }, { t: "bar", value: 0.8, fx: "blink" }] },
      { t: "text", value: "A ticker far wider than its box, moving", fx: "ticker" },
      { t: "spark", values: [2, 4, 3, 8, 5, 9, 7], fx: "rain" },
    ],
  }),
};
// A busy snapshot: every session slot taken, usage in both windows, alerts already seen.
const busySnapshot = JSON.stringify({
  v: 1, seq: 1, now: 1781000000, host: "studio",
  usage: { t: "claude", h5: { pct: 67, reset: 1781007200 }, d7: { pct: 41, reset: 1781259200 } },
  sessions: Array.from({ length: 20 }, (_, i) => ({
    id: `s${i}`, st: ["running", "perm", "question", "idle", "done"][i % 5], name: `project-${i}`,
    tool: "claude", det: `Editing src/module-${i}/index.ts`, since: 1780990000 + i * 60, ts: 1780999000,
  })),
  more: 4,
});
// The same usage with a timer running and no sessions (the page sets its times).
const timerSnapshot = JSON.stringify({
  v: 1, seq: 2, host: "studio",
  usage: { t: "claude", h5: { pct: 67, reset: 1781007200 }, d7: { pct: 41, reset: 1781259200 } },
});
const work = mkdtempSync(join(tmpdir(), "tovik-screen-bench-"));
for (const [name, bytes] of Object.entries(inputs)) writeFileSync(join(work, name), bytes);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

function runNative() {
  const result = spawnSync(join(build, "bench", "bench_screen"), [
    "--benchmark_format=json", `--benchmark_repetitions=${rounds}`, "--benchmark_report_aggregates_only=true",
  ], { env: { ...process.env, TOVIK_SCREEN_FRAME: work }, encoding: "utf8", maxBuffer: 1 << 24 });
  if (result.status !== 0) throw new Error(`bench_screen failed: ${result.stderr || result.error}`);
  const report = JSON.parse(result.stdout);
  const row = report.benchmarks.find((b) => b.aggregate_name === "median");
  if (!row || row.error_occurred) throw new Error(`bench_screen: ${row?.error_message ?? "no median"}`);
  return row.time_unit === "us" ? row.real_time : row.real_time / 1000;
}

// In the page: the same set-up, a warm-up, then rounds of frames timed as a whole.
async function runInPage({ inputs: given, rounds: n, frames: count, frameMs }) {
  const { ScreenRenderer } = await import("/renderer.js");
  const bytes = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const screen = await ScreenRenderer.load(fetch("/tovik-screen.wasm"));
  screen.init({ mode: "app" });
  if (screen.tiles(bytes(given.tiles)) !== 0) throw new Error("tiles refused");
  if (screen.anim(bytes(given.anim), { loop: true, fps: 0 }) !== 0) throw new Error("animation refused");
  screen.animTick(0);
  if (screen.mode7(given.mode7) !== 0) throw new Error("mode7 refused");
  screen.tool(given.tool);
  if (screen.card(given.card, false) !== 0) throw new Error("card refused");
  const rgba = new Uint8ClampedArray(240 * 240 * 4);
  let clock = 1000;
  // A warm-up of 100 frames, a look at what shows, then rounds of frames timed as a whole.
  const timed = (frame, ready = () => {}) => {
    for (let i = 0; i < 100; i += 1) frame();
    ready();
    const perFrame = [];
    for (let round = 0; round < n; round += 1) {
      const start = performance.now();
      for (let i = 0; i < count; i += 1) frame();
      perFrame.push(((performance.now() - start) * 1000) / count);
    }
    ready();
    return perFrame;
  };
  const perFrame = timed(() => {
    clock += frameMs;
    screen.animTick(frameMs);
    screen.fxTick(clock);
    screen.toRgba(rgba);
  });
  screen.init({ mode: "overview" });
  screen.config({ limitsTop: true });
  screen.zone("Europe/Lisbon");
  if (screen.feed(given.snapshot, 0) !== 0) throw new Error("snapshot refused");
  let wall = 1781000000;
  let shown = "";
  const showing = (name) => () => {
    if (shown !== name) throw new Error(`${shown} shows, not ${name}`);
  };
  // The warm-up also passes the boot screen.
  const perMain = timed(() => {
    clock += frameMs;
    wall += 1;
    shown = screen.tick(clock, wall).screen;
    screen.toRgba(rgba);
  }, showing("Main"));
  // The running timer with 55 of its 60 minutes to go (the dial's arc nearly closed), on the
  // page clock and the wall clock following it.
  const fromClock = clock;
  const fromWall = wall + 1;
  const timerSnapshot = { ...JSON.parse(given.timer), now: fromWall, timer: { end: fromWall + 55 * 60, label: "Tea" } };
  if (screen.feed(timerSnapshot, clock) !== 0) throw new Error("timer snapshot refused");
  const perTimer = timed(() => {
    clock += frameMs;
    shown = screen.tick(clock, fromWall + Math.floor((clock - fromClock) / 1000)).screen;
    screen.toRgba(rgba);
  }, showing("Timer"));
  return { app: perFrame, main: perMain, timer: perTimer };
}

async function runWasm() {
  const require = createRequire(join(root, "ui", "package.json"));
  const { chromium } = require("playwright-core");
  const module = readFileSync(join(build, "src", "renderer", "tovik-screen.wasm"));
  const renderer = readFileSync(join(root, "ui", "src", "screen", "renderer.js"));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
  try {
    const page = await browser.newPage();
    await page.route("http://bench.invalid/**", (route) => {
      const path = new URL(route.request().url()).pathname;
      if (path === "/tovik-screen.wasm") return route.fulfill({ contentType: "application/wasm", body: module });
      if (path === "/renderer.js") return route.fulfill({ contentType: "text/javascript", body: renderer });
      return route.fulfill({ contentType: "text/html", body: "<!doctype html><title>bench</title>" });
    });
    await page.goto("http://bench.invalid/");
    const encoded = {
      tiles: Buffer.from(inputs["tiles.bin"]).toString("base64"),
      anim: Buffer.from(inputs["anim.bin"]).toString("base64"),
      mode7: inputs["mode7.json"],
      tool: inputs["tool.txt"],
      card: inputs["card.json"],
      snapshot: busySnapshot,
      timer: timerSnapshot,
    };
    const { app, main, timer } = await page.evaluate(runInPage, { inputs: encoded, rounds, frames, frameMs: FRAME_MS });
    return { app: median(app), main: median(main), timer: median(timer) };
  } finally {
    await browser.close();
  }
}

try {
  const native = runNative();
  const { app: wasm, main, timer } = await runWasm();
  const rows = [
    ["app screen, wasm in Chromium", wasm],
    ["app screen, native", native],
    ["busy Main screen, wasm in Chromium", main],
    ["busiest gadget screen (Timer), wasm in Chromium", timer],
  ];
  console.log(`one frame (medians of ${rounds} rounds of ${frames} frames)`);
  console.log("| frame | µs per frame | headroom in 33.3 ms |");
  console.log("|---|---|---|");
  for (const [name, us] of rows) console.log(`| ${name} | ${us.toFixed(1)} | ${(BUDGET_US / us).toFixed(0)}× |`);
  console.log(`wasm / native: ${(wasm / native).toFixed(2)}× (goal: at most 2×; headroom goal: at least 30×)`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
