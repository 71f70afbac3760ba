// One keystroke in the webhooks editor, in headless Chromium.
//
// The page boots from its sources into the manager and opens a hook of the webhooks section in
// its inspector (a 50-entry log read), then in its editor, whose sample is a 64 KB JSON body
// (its tree shows the 400-node cap) with headers, beside the preview of an important alert. Each
// keystroke is the real road: one character into the "title" map field, its input event, the
// draft's change, the 300 ms preview wait restarted, and a full render. Two paths, in
// alternating blocks on the same page:
//   patch     the page's own render: the fresh tree patched into the live one
//   replace   the same state change with the render held back, then the same view function
//             builds the tree and it replaces #app's children
// Layout is forced after every keystroke in both (document.body.offsetHeight). The preview wait
// never ends inside a block, so no answer lands in the middle of one.
//
// usage: node bench/hooks_keystroke_bench.mjs [runs] [keystrokes per block] [blocks]
import { startHarness } from "../ui/test/browser/harness.mjs";
import { managerAnswers } from "../ui/test/browser/manager-answers.mjs";
import { bootManager } from "./ui_bench_page.mjs";

const [runsArg = "5", keysArg = "100", blocksArg = "6"] = process.argv.slice(2);
const runs = Number(runsArg);
const keys = Number(keysArg);
const blocks = Number(blocksArg);
if (![runs, keys, blocks].every((n) => Number.isInteger(n) && n > 0)) {
  console.error("usage: node bench/hooks_keystroke_bench.mjs [runs] [keystrokes per block] [blocks]");
  process.exit(2);
}

const HID = "gh7k2m9q4x";
const SAMPLE_BYTES = 64 * 1024;

// A push-like body of about 64 KB: commits with authors, files and messages.
function sampleBody() {
  const commits = [];
  let body = { ref: "refs/heads/main", repository: { name: "tovik-hub", full_name: "tovik/tovik-hub", private: false }, commits };
  for (let i = 0; JSON.stringify(body).length < SAMPLE_BYTES - 700; i += 1) {
    commits.push({
      id: `c${String(i).padStart(39, "0")}`,
      message: `Commit ${i}: ${"tidy the webhook editor and its preview ".repeat(3)}`,
      author: { name: `Author ${i % 7}`, email: `author${i % 7}@tovik.test` },
      added: [`src/file_${i}.js`],
      modified: [`src/other_${i}.js`, `README.md`],
      distinct: i % 2 === 0,
    });
  }
  body = JSON.stringify(body);
  if (body.length > SAMPLE_BYTES) throw new Error("the sample grew past 64 KB");
  return body;
}

const BODY = sampleBody();
const alert = (title) => ({ title, text: "2 commits on main", level: "important", type: "push", key: "main" });
const delivery = (n) => ({
  d: `d${String(n).padStart(3, "0")}_${"a".repeat(17)}`,
  at: Date.UTC(2026, 2, 14, 9, 0, n),
  size: 4_000 + n,
  ct: "application/json",
  verified: n % 3 === 0 ? null : n % 3 === 1,
  result: n % 5 === 0 ? "filtered" : "shown",
  why: n % 5 === 0 ? "filter was false" : undefined,
  alerts: [alert(`Push ${n}`)],
});
const HOOK = {
  hid: HID,
  name: "GitHub",
  preset: "github",
  url: `https://hooks.tovik.test/h/${"Ab3_dE5-gH7iJ9kL1mN2oP4qR6sT8uV0"}`,
  mode: "map",
  on: true,
  level: "important",
  hasSecret: true,
  sigHeader: "",
  map: { title: "Push to {{ payload.repository.name }}", text: "{{= payload.commits.length }} commits", level: "important", type: "push", key: "", filter: "", each: "" },
  lastAt: Date.UTC(2026, 2, 14, 9, 30),
  lastResult: "shown",
  countDay: 3,
  countTotal: 41,
};
const PRESETS = [{ id: "github", label: "GitHub", sample: { headers: { "X-GitHub-Event": "push", "Content-Type": "application/json", "User-Agent": "GitHub-Hookshot/1" }, body: BODY } }];
const ANSWERS = managerAnswers({
  "hooks_call.GET /plus/hooks": { resolve: { status: 200, body: { available: true, presets: PRESETS, hooks: [HOOK] } } },
  [`hooks_call.POST /plus/hooks/${HID}/preview`]: { resolve: { status: 200, body: { result: "shown", alerts: [alert("Push to tovik-hub")], ms: 4 } } },
  [`hooks_call.GET /plus/hooks/${HID}/log`]: { resolve: { status: 200, body: { log: Array.from({ length: 50 }, (_, n) => delivery(n)) } } },
});

async function openPage(harness) {
  const { page, errors } = await bootManager(harness, ANSWERS);
  await page.click(".mnav [data-section=hooks]");
  await page.click(`#hook-inspect-${HID}`);
  await page.waitForFunction(() => document.querySelectorAll("#hook-log tbody tr").length === 50);
  await page.click("#hook-tab-edit");
  await page.locator("#hook-preview .hook-phase-flash").waitFor();
  const shown = await page.evaluate(() => ({
    nodes: document.querySelectorAll('.hook-tree[data-key="tree-payload"] button').length,
    headers: document.querySelectorAll('.hook-tree[data-key="tree-headers"] button').length,
  }));
  if (shown.nodes !== 400) throw new Error(`the sample tree shows ${shown.nodes} nodes, not 400`);
  return { page, errors, shown };
}

// Runs in the page: `blocks` alternating blocks of `n` keystrokes on each path, after a warm-up.
async function measure(page, n, blockCount) {
  return page.evaluate(
    async ({ n, blockCount }) => {
      const { getState, configureRender } = await import("/src/core/state.js");
      const { appView } = await import("/src/core/views.js");
      const { managerContext, mgr } = await import("/src/manager/core.js");
      const root = document.getElementById("app");
      const view = appView(managerContext().t);
      const field = () => document.getElementById("hook-f-title");
      const start = field().value;
      field().focus();
      let typed = 0;
      // One character in, as the browser does it: the value changes, then the input event.
      const keystroke = (box) => {
        typed += 1;
        box.value = typed % 40 === 0 ? start : `${box.value}${String.fromCharCode(97 + (typed % 26))}`;
        box.dispatchEvent(new Event("input", { bubbles: true }));
      };
      const patchBlock = (count) => {
        const t0 = performance.now();
        for (let i = 0; i < count; i += 1) {
          keystroke(field());
          void document.body.offsetHeight;
        }
        return performance.now() - t0;
      };
      const replaceBlock = (count) => {
        configureRender({ root: null });
        // The field the keystrokes go into is the one in #app now; each replaced tree brings a
        // fresh one, so the next keystroke takes that.
        const t0 = performance.now();
        for (let i = 0; i < count; i += 1) {
          keystroke(field());
          root.replaceChildren(view(getState()));
          void document.body.offsetHeight;
        }
        const took = performance.now() - t0;
        configureRender({ root });
        // Back to a live tree the patcher owns.
        root.replaceChildren(view(getState()));
        return took;
      };
      patchBlock(30);
      replaceBlock(30);
      const total = { patch: 0, replace: 0 };
      for (let b = 0; b < blockCount; b += 1) {
        if (b % 2 === 0) {
          total.patch += patchBlock(n);
          total.replace += replaceBlock(n);
        } else {
          total.replace += replaceBlock(n);
          total.patch += patchBlock(n);
        }
      }
      const hooks = mgr().hooks;
      return {
        total,
        keystrokes: n * blockCount,
        draftFollows: hooks.draft.map.title === field().value,
        logEntries: hooks.log?.length ?? 0,
        sampleBytes: hooks.sample.body.length,
      };
    },
    { n, blockCount },
  );
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const harness = await startHarness();
try {
  const ratios = [];
  const patchMs = [];
  const replaceMs = [];
  console.log(`hooks_keystroke_bench: ${runs} runs of ${blocks} x ${keys} keystrokes per path (map field; ${BODY.length}-byte sample, 50-entry log)`);
  for (let run = 1; run <= runs; run += 1) {
    const { page, errors, shown } = await openPage(harness);
    const result = await measure(page, keys, blocks);
    if (!result.draftFollows) throw new Error("the draft does not hold what was typed");
    if (result.logEntries !== 50) throw new Error(`the log holds ${result.logEntries} entries, not 50`);
    if (errors.length > 0) throw new Error(`page errors: ${errors.join("; ")}`);
    const patch = result.total.patch / result.keystrokes;
    const replace = result.total.replace / result.keystrokes;
    patchMs.push(patch);
    replaceMs.push(replace);
    ratios.push(patch / replace);
    console.log(
      `run ${run}: patch ${patch.toFixed(2)} ms/keystroke, replace ${replace.toFixed(2)} ms/keystroke, ` +
        `patch/replace ${(patch / replace).toFixed(2)}x (tree ${shown.nodes} + ${shown.headers} header nodes, sample ${result.sampleBytes} bytes)`,
    );
    await page.close();
  }
  console.log(
    `median: patch ${median(patchMs).toFixed(2)} ms, replace ${median(replaceMs).toFixed(2)} ms, ratio ${median(ratios).toFixed(2)}x ` +
      `(range ${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}); goal at most 1.20x and under 16 ms`,
  );
} finally {
  await harness.close();
}
