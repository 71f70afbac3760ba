// The web interface's render path under a stream of job-progress lines, in headless Chromium.
//
// The page boots from its sources into the manager, shows the AI tools section with three
// listed actions (one running, two waiting their turn) and three failure toasts, then takes
// job-progress lines for the running action through the stand-in bridge. Each line is the real
// road: the event, the queue's progress, the state change and a full render, the view built
// afresh each time. Two paths, in alternating blocks on the same page:
//   patch     the page's own render: the fresh tree patched into the live one
//   replace   the same state change with the render held back, then the same view function
//             builds the tree and it replaces #app's children
// Layout is forced after every line in both (document.body.offsetHeight).
//
// usage: node bench/ui_patch_bench.mjs [runs] [lines per block] [blocks] [--split]
//   --split  then also time each path's parts (view build, patch or replace, layout), up to
//            1,000 lines each; the running action's 45 s limit bounds a run's length
import { startHarness } from "../ui/test/browser/harness.mjs";
import { managerAnswers } from "../ui/test/browser/manager-answers.mjs";
import { bootManager } from "./ui_bench_page.mjs";

const args = process.argv.slice(2);
const split = args.includes("--split");
const [runsArg = "5", linesArg = "400", blocksArg = "6"] = args.filter((a) => !a.startsWith("--"));
const runs = Number(runsArg);
const lines = Number(linesArg);
const blocks = Number(blocksArg);
if (![runs, lines, blocks].every((n) => Number.isInteger(n) && n > 0)) {
  console.error("usage: node bench/ui_patch_bench.mjs [runs] [lines per block] [blocks] [--split]");
  process.exit(2);
}

const SETUP_LIST = [
  "claude\tClaude Code\tconnected",
  "codex\tCodex\tdetected (~/.codex)",
  "gemini\tGemini CLI\tdetected (~/.gemini)",
  "copilot\tGitHub Copilot CLI\tnot found",
  "opencode\tOpenCode\tconnected",
  "cursor\tCursor CLI\tnot found",
].join("\n");
const STATUS = { sessions: [{ id: "s1", st: "running", tool: "claude" }], statusline: "linked", limitsWhy: { code: "stale", since: 1_700_000_000 } };
const ANSWERS = managerAnswers({
  claude_tool_state: { resolve: { found: true, tooOld: false, connected: true, pluginVersion: "1.43.0", minVersion: "2.1.224" } },
  "plugin.setupList": { resolve: { ok: true, message: SETUP_LIST, json: null } },
  "plugin.autoUpdate": { resolve: { ok: true, message: "on\n", json: null } },
  "plugin.status": { resolve: { ok: true, message: "", json: STATUS } },
  // The running action's command stays out for the whole run.
  "plugin.setup": { hold: true, resolve: { ok: true, message: "", json: null } },
});

async function openPage(harness) {
  const { page, errors } = await bootManager(harness, ANSWERS);
  await page.click(".mnav [data-section=tools]");
  await page.locator("#main .tool[data-tool=codex]").waitFor();
  await page.locator("#claude-auto").waitFor();

  // Three actions: Codex on (its command held, so it runs for the whole run), then Gemini on and
  // Claude Code's own updates off, both waiting their turn on the same object.
  await page.click("#tool-codex");
  await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.setup") > 0);
  await page.click("#tool-gemini");
  await page.click("#claude-auto");
  // Three failure toasts (they stay until closed), each with its details and a retry.
  await page.evaluate(async () => {
    const core = await import("/src/manager/core.js");
    const retry = () => {};
    core.failureToast("tool:cursor", { ok: false, message: "cursor: command not found\nexit status 127" }, { key: "ctx_tool", vars: { name: "Cursor CLI" } }, retry);
    core.failureToast("limitsCheck", { ok: false, message: "Error: connect ECONNREFUSED 127.0.0.1:8765" }, { key: "ctx_tool", vars: { name: "Claude Code" } }, retry);
    core.failureToast("claudePlugin", { ok: false, message: "npm ERR! code E404\nnpm ERR! 404 Not Found" }, { key: "ctx_claudePluginOnly" }, retry);
  });
  await page.waitForFunction(() => document.querySelectorAll("#toasts .toast").length === 3);
  const shown = await page.evaluate(async () => {
    const { mgr } = await import("/src/manager/core.js");
    return mgr().actions.map((a) => `${a.id}:${a.status}`);
  });
  if (shown.length !== 3 || !shown[0].endsWith(":running")) throw new Error(`expected three listed actions, got ${shown.join(", ")}`);
  return { page, errors };
}

// Runs in the page: `blocks` alternating blocks of `n` lines on each path, after a warm-up.
// Answers the total milliseconds and lines of each path, and the split when asked.
async function measure(page, n, blockCount, withSplit) {
  return page.evaluate(
    async ({ n, blockCount, withSplit }) => {
      const { getState, configureRender } = await import("/src/core/state.js");
      const { appView } = await import("/src/core/views.js");
      const { mgr, managerContext } = await import("/src/manager/core.js");
      const root = document.getElementById("app");
      const view = appView(managerContext().t);
      const job = mgr().actions.find((a) => a.status === "running").job;
      const emit = window.__TOVIK_TEST__.emit;
      let count = 0;
      const lineText = (k) => `Writing ~/.codex/config.toml: hooks and status line (${k})`;
      const line = () => lineText(++count);

      const patchBlock = (lines) => {
        const start = performance.now();
        for (let i = 0; i < lines; i += 1) {
          emit("job-progress", { job, line: line() });
          void document.body.offsetHeight;
        }
        return performance.now() - start;
      };
      const replaceBlock = (lines) => {
        // The state changes as before; only the render is held back.
        configureRender({ root: null });
        const start = performance.now();
        for (let i = 0; i < lines; i += 1) {
          emit("job-progress", { job, line: line() });
          root.replaceChildren(view(getState()));
          void document.body.offsetHeight;
        }
        const took = performance.now() - start;
        configureRender({ root });
        return took;
      };

      patchBlock(200);
      replaceBlock(200);
      const total = { patch: 0, replace: 0 };
      for (let b = 0; b < blockCount; b += 1) {
        // Alternate which goes first, so neither always follows the other's garbage.
        if (b % 2 === 0) {
          total.patch += patchBlock(n);
          total.replace += replaceBlock(n);
        } else {
          total.replace += replaceBlock(n);
          total.patch += patchBlock(n);
        }
      }

      let parts = null;
      if (withSplit) {
        // The patch path again, its parts timed apart: the view build inside the render, the
        // rest of the render (patch, focus), the layout.
        // Kept short: the running action must stay within its 45 s limit.
        const splitLines = Math.min(n * blockCount, 1000);
        const spent = { build: 0, render: 0, layout: 0 };
        configureRender({
          view: (state) => {
            const t0 = performance.now();
            const tree = view(state);
            spent.build += performance.now() - t0;
            return tree;
          },
        });
        for (let i = 0; i < splitLines; i += 1) {
          const t0 = performance.now();
          emit("job-progress", { job, line: line() });
          const t1 = performance.now();
          void document.body.offsetHeight;
          spent.render += t1 - t0;
          spent.layout += performance.now() - t1;
        }
        configureRender({ view });
        const replaced = { build: 0, replace: 0, layout: 0 };
        configureRender({ root: null });
        for (let i = 0; i < splitLines; i += 1) {
          const t0 = performance.now();
          emit("job-progress", { job, line: line() });
          const tree = view(getState());
          const t1 = performance.now();
          root.replaceChildren(tree);
          const t2 = performance.now();
          void document.body.offsetHeight;
          replaced.build += t1 - t0;
          replaced.replace += t2 - t1;
          replaced.layout += performance.now() - t2;
        }
        configureRender({ root });
        const per = (ms) => (ms * 1000) / splitLines;
        parts = {
          patch: { build: per(spent.build), patch: per(spent.render - spent.build), layout: per(spent.layout) },
          replace: { build: per(replaced.build), replace: per(replaced.replace), layout: per(replaced.layout) },
        };
      }
      // The lines went to the one running action, and the rail shows the last.
      const shown = document.querySelector(".rail .working-step")?.textContent ?? "";
      return {
        total,
        lines: n * blockCount,
        stepShown: shown === lineText(count),
        parts,
        listed: mgr().actions.length,
        running: mgr().actions[0]?.job === job,
      };
    },
    { n, blockCount, withSplit },
  );
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const rate = (ms, count) => (count * 1000) / ms;
const fmt = (value) => Math.round(value).toLocaleString("en-US");

const harness = await startHarness();
try {
  const ratios = [];
  const patchRates = [];
  const replaceRates = [];
  console.log(`ui_patch_bench: ${runs} runs of ${blocks} x ${lines} lines per path (tools section, three listed actions, three toasts)`);
  for (let run = 1; run <= runs; run += 1) {
    const { page, errors } = await openPage(harness);
    const result = await measure(page, lines, blocks, split);
    if (result.listed !== 3 || !result.running) throw new Error("the running action changed during the run (did it reach its time limit?)");
    if (!result.stepShown) throw new Error("the rail does not show the last progress line");
    if (errors.length > 0) throw new Error(`page errors: ${errors.join("; ")}`);
    const patchRate = rate(result.total.patch, result.lines);
    const replaceRate = rate(result.total.replace, result.lines);
    const ratio = result.total.patch / result.total.replace;
    patchRates.push(patchRate);
    replaceRates.push(replaceRate);
    ratios.push(ratio);
    console.log(
      `run ${run}: patch ${fmt(patchRate)} lines/s (${((result.total.patch * 1000) / result.lines).toFixed(0)} µs/line), ` +
        `replace ${fmt(replaceRate)} lines/s (${((result.total.replace * 1000) / result.lines).toFixed(0)} µs/line), ` +
        `patch/replace time per line ${ratio.toFixed(2)}x`,
    );
    if (result.parts) {
      const p = result.parts.patch;
      const r = result.parts.replace;
      console.log(`  patch   µs/line: build ${p.build.toFixed(0)}, patch+render ${p.patch.toFixed(0)}, layout ${p.layout.toFixed(0)}`);
      console.log(`  replace µs/line: build ${r.build.toFixed(0)}, replace ${r.replace.toFixed(0)}, layout ${r.layout.toFixed(0)}`);
    }
    await page.close();
  }
  console.log(
    `median: patch ${fmt(median(patchRates))} lines/s, replace ${fmt(median(replaceRates))} lines/s, ` +
      `ratio ${median(ratios).toFixed(2)}x (range ${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}); goal at most 1.20x`,
  );
} finally {
  await harness.close();
}
