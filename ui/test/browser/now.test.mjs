// The now section and the desk approval card in headless Chromium over the stand-in bridge:
// what the section shows from a status, the sessions-away card and its open with the terminal
// helper, the emergency stop, the local-network restart's time limit, installing by id, and the
// desk card's answers and poll under Playwright's clock.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { SITE_HOST } from "../../src/readers/site.js";
import { pauseClock, saveScreen, startHarness } from "./harness.mjs";
import { MANAGER, fillText, managerAnswers } from "./manager-answers.mjs";
import { settled } from "./screens.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;
const ok = (json, message = "") => ({ resolve: { ok: true, message, json } });
const nowSec = () => Math.floor(Date.now() / 1000);

const CARD = { v: 1, title: "Deploys", items: [{ t: "big", value: "42", label: "today" }, { t: "bar", value: 0.6, label: "queue", color: "green" }] };
const BUDGET = {
  band: "attention",
  fw: "2.4.1",
  ram: { band: "ok", need: 18_432, ok: 40_000, max: 65_536 },
  storage: { band: "attention", slots: 2, bytes: 19_000 },
  cpu: { band: "ok", loadPct: 2, fps: 15, realFps: 14.26 },
};
const status = (extra = {}) => ({
  sessions: [
    { name: "api-server", harness: "claude", st: "running" },
    { name: "docs-site", harness: "codex", st: "question" },
    { name: "", harness: "mystery", st: "done" },
  ],
  usageBy: {
    claude: { h5: { pct: 82, reset: nowSec() + 5400 }, d7: { pct: 35, reset: nowSec() + 3 * 86_400 } },
    codex: { h5: { pct: 12 } },
  },
  usageHarness: "claude",
  today: { work: 5 * 3600 + 20 * 60, turns: 37 },
  statusline: "linked",
  limitsSeen: true,
  screen: { tovik: { name: "Desk" }, snapshot: { v: 1, seq: 1, screen: { tool: "deploy", card: CARD, budget: BUDGET } } },
  ...extra,
});
const AWAY = [
  {
    id: "s1",
    state: "ended",
    where: "terminal",
    why: "phone",
    startedAt: Date.now() - 7_200_000,
    endedAt: Date.now() - 600_000,
    agent: "claude",
    label: "Fix the login form",
    folder: "tovik-web",
    path: "/Users/ana/code/tovik-web",
    summary: "Moved the password check to the server and added two tests.",
    canResume: true,
  },
  { id: "s2", state: "failed", where: "hosted", why: "autopilot", startedAt: Date.now() - 9_000_000, endedAt: Date.now() - 3_000_000, agent: "codex", folder: "api", canResume: false },
  { id: "s3", state: "ended", where: "terminal", why: "move", startedAt: 5, endedAt: 10, agent: "claude", seen: true },
];
const TOOLS = {
  claude_tool_state: { resolve: { found: true, tooOld: false, connected: true, pluginVersion: "1.44.0", minVersion: "2.1.224" } },
  "plugin.setupList": { resolve: { ok: true, message: "codex\tCodex\tconnected", json: null } },
  "plugin.autoUpdate": { resolve: { ok: true, message: "on", json: null } },
};

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const pluginCalls = async (page, tag) => (await calls(page)).filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === tag);
const commandCalls = async (page, cmd) => (await calls(page)).filter((c) => c.cmd === cmd);
const deskCalls = async (page, op) => (await commandCalls(page, "approval_call")).filter((c) => op === undefined || c.args.op === op);

// The bridge's side of approval_call, answered by operation from a table the test can change
// in the page (window.__DESK__); a row {hold: true} waits for window.__DESK_RELEASE__().
function deskStandIn(table) {
  window.__DESK__ = table;
  const held = [];
  window.__DESK_RELEASE__ = () => held.shift()?.();
  const ipc = window.__TOVIK_IPC__;
  const invoke = ipc.invoke.bind(ipc);
  ipc.invoke = async (cmd, args) => {
    if (cmd !== "approval_call") return invoke(cmd, args);
    window.__TOVIK_TEST__.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
    const row = window.__DESK__[args?.op];
    if (row?.hold) await new Promise((resolve) => held.push(resolve));
    if (row && "reject" in row) throw row.reject;
    return row ? row.resolve : null;
  };
}

async function openNow(answers = {}, { clock = false, desk = null, lang = "en" } = {}) {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers: managerAnswers({ ...TOOLS, ...answers }) });
  await page.addInitScript(() => localStorage.setItem("tovik.limitsAsked", "1"));
  if (desk) await page.addInitScript(deskStandIn, desk);
  if (clock) await page.clock.install();
  await page.goto(`${harness.origin}/index.html?lang=${lang}`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  if (clock) await pauseClock(page);
  return { page, errors };
}

describe("now section", () => {
  test("sessions, limits, today, the live figure with its budget and the away card", async () => {
    const { page, errors } = await openNow({ "plugin.status": ok(status()), "plugin.sessionsAway": ok({ sessions: AWAY }) });
    await page.locator("#away-card").waitFor();
    await page.locator(".live canvas#tovik-screen").waitFor();
    assert.equal(await page.locator("#main h1").textContent(), en.m_nowTitle);

    const sessions = await page.locator("#main .session").evaluateAll((rows) =>
      rows.map((row) => [row.className, ...[".session-name", ".session-tool", ".session-st"].map((s) => row.querySelector(s).textContent)]),
    );
    assert.deepEqual(sessions, [
      ["session st-running", "api-server", "Claude Code", en.m_st_running],
      ["session st-question", "docs-site", "Codex", en.m_st_question],
      ["session st-done", "—", en.m_toolUnknown, en.m_st_done],
    ]);

    // The usage tool comes first; 82 % is hot, 35 % is not; the reset is ahead.
    const usage = page.locator("#main .usage");
    assert.deepEqual(await usage.locator(".usage-tool").allTextContents(), ["Claude Code", "Codex"]);
    const bars = usage.first().locator("[role=progressbar]");
    assert.deepEqual(await bars.evaluateAll((els) => els.map((b) => [b.getAttribute("aria-valuenow"), b.classList.contains("hot")])), [["82", true], ["35", false]]);
    assert.match(await usage.first().locator(".help").first().textContent(), new RegExp(`^${en.m_resetsIn.replace("{time}", "1 h (29|30) min")}$`));
    assert.deepEqual(await usage.nth(1).locator(".limit-pct").allTextContents(), ["12%", "–"]);
    assert.equal(await page.locator(".today-line").textContent(), fillText(en.m_todayLine, { work: "5 h 20 min", turns: 37 }));

    // The figure: the canvas, its caption with the gadget's name, the app chip, the budget.
    assert.equal(await page.locator("#tovik-screen").getAttribute("aria-label"), en.m_liveAlt);
    assert.equal(await page.locator(".live-name").textContent(), fillText(en.m_liveOf, { name: "Desk" }));
    assert.equal(await page.locator(".live-caption .chip").first().textContent(), fillText(en.m_appScreen, { tool: "deploy" }));
    assert.equal(await page.locator(".live-fps").count(), 0);
    const rows = await page.locator('[data-key="live-budget"] .budget-row').evaluateAll((els) =>
      els.map((row) => [row.className, row.querySelector("[role=meter]").getAttribute("aria-valuenow"), row.querySelector(".budget-fill").style.width, row.querySelector(".budget-value").textContent]),
    );
    assert.deepEqual(rows, [
      ["budget-row ok", "28", "28%", "18.4 KB"],
      ["budget-row attention", "82", "82%", "2 slots · 19.0 KB"],
      ["budget-row ok", "2", "3%", "2 % · 14.3/15 fps"],
    ]);
    assert.equal(await page.locator(".budget-label").textContent(), fillText(en.m_budgetLabel, { fw: "2.4.1" }));

    // The away card lists the unseen entries only.
    const items = page.locator("#away-card .away-item");
    assert.deepEqual(await items.evaluateAll((els) => els.map((el) => el.className)), ["away-item away-ended", "away-item away-failed"]);
    assert.equal(await items.first().locator("strong").textContent(), "Fix the login form");
    assert.equal(await items.nth(1).locator("strong").textContent(), "Codex");
    assert.equal(await items.first().locator(".away-folder").getAttribute("title"), "/Users/ana/code/tovik-web");
    assert.deepEqual(await items.locator("button[data-action^=away-open]").allTextContents(), [en.m_awayOpen, en.m_awayOpenFolder]);
    assert.equal(await items.nth(1).locator(".help").textContent(), en.m_awayOpenFolderHint);
    assert.ok((await items.nth(1).locator(".away-meta").textContent()).startsWith(`api · ${en.m_awayFailedToday.replace(" {time}", "")}`));
    assert.equal(await page.locator("#panic-btn").textContent(), en.m_panicBtn);
    assert.equal(await page.locator("#apps-open").textContent(), en.m_appInstall);

    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await saveScreen(page, "manager-now");
    await page.locator(".live-row").evaluate((row) => row.scrollIntoView({ block: "start" }));
    await saveScreen(page, "manager-now-live");
    await page.locator(".usage-list").scrollIntoViewIfNeeded();
    await saveScreen(page, "manager-now-limits");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("dismissing sends the id, or none for all, and reads the list again", async () => {
    const answers = { "plugin.status": ok(status()), "plugin.sessionsAway": [ok({ sessions: AWAY }), ok({ sessions: AWAY.slice(1) }), ok({ sessions: [] })], "plugin.sessionsAwayDismiss": ok(null) };
    const { page, errors } = await openNow(answers);
    await page.locator('#away-card [data-key="away-s1"]').waitFor();
    await page.click('[data-key="away-s1"] [data-action="away-dismiss-s1"]');
    await page.locator('[data-key="away-s1"]').waitFor({ state: "detached" });
    await page.click('[data-action="away-dismiss-all"]');
    await page.locator("#away-card").waitFor({ state: "detached" });
    assert.deepEqual((await pluginCalls(page, "sessionsAwayDismiss")).map((c) => c.args.cmd), [{ cmd: "sessionsAwayDismiss", id: "s1" }, { cmd: "sessionsAwayDismiss" }]);
    assert.equal(await page.locator("#toasts .toast").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("an open that needs the terminal helper installs it, then opens again", async () => {
    const answers = {
      "plugin.status": ok(status()),
      "plugin.sessionsAway": ok({ sessions: AWAY }),
      "plugin.sessionsAwayOpen": [{ resolve: { ok: false, message: "helper missing", json: { reason: "helper_missing" } } }, ok({ opened: true, app: "iTerm" })],
      "plugin.termHelperInstall": { hold: true, resolve: { ok: true, message: "", json: null } },
    };
    const { page, errors } = await openNow(answers);
    await page.click('[data-action="away-open-s1"]');
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.termHelperInstall") === 1);
    assert.equal(await page.locator('[data-action="away-open-s1"]').textContent(), en.m_awayPreparing);
    assert.equal(await page.locator('[data-action="away-open-s2"]').isDisabled(), true);
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.termHelperInstall"));
    await page.locator(`#toasts .toast-ok .toast-text:text-is("${fillText(en.m_awayOpened, { app: "iTerm" })}")`).waitFor();
    const sent = (await calls(page)).filter((c) => c.cmd === "plugin" && ["sessionsAwayOpen", "termHelperInstall"].includes(c.args.cmd?.cmd));
    assert.deepEqual(
      sent.map((c) => [c.args.cmd, c.args.job]),
      [
        [{ cmd: "sessionsAwayOpen", id: "s1" }, null],
        [{ cmd: "termHelperInstall" }, null],
        [{ cmd: "sessionsAwayOpen", id: "s1" }, null],
      ],
    );
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === "sessionsAway").length >= 2);
    assert.equal(await page.locator('[data-action="away-open-s2"]').isDisabled(), false);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a refused open shows the refusal's own text with the output as details", async () => {
    const answers = {
      "plugin.status": ok(status()),
      "plugin.sessionsAway": ok({ sessions: AWAY }),
      "plugin.sessionsAwayOpen": { resolve: { ok: false, message: "no terminal app", json: { reason: "no_terminal" } } },
    };
    const { page, errors } = await openNow(answers);
    await page.click('[data-action="away-open-s2"]');
    await page.locator("#toasts .toast-err").waitFor();
    assert.equal(await page.locator("#toasts .toast-err .problem > p").textContent(), en.m_awayRefused_no_terminal);
    assert.equal(await page.locator("#toasts .toast-err pre").textContent(), "no terminal app");
    assert.equal((await pluginCalls(page, "termHelperInstall")).length, 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the panic dialog stops everything; the banner stands on every section and hides the local-network one", async () => {
    const stoppedAt = Date.now() - 60_000;
    const panicked = status({ panic: { at: stoppedAt, by: "phone", ended: 2 }, localNetworkBlocked: { responsible: "Tovik Bridge" }, bridge: "stopped" });
    const answers = {
      "plugin.status": [ok(status()), ok(panicked)],
      "plugin.sessionsAway": ok({ sessions: [] }),
      "plugin.panic": { hold: true, resolve: { ok: true, message: "", json: null } },
      "plugin.panicClear": ok(null),
    };
    const { page, errors } = await openNow(answers);
    await page.click("#panic-btn");
    await page.locator(".confirm #confirm-title").waitFor();
    assert.equal(await page.locator("#confirm-title").textContent(), en.m_panicConfirmTitle);
    assert.equal(await page.locator("#confirm-body").textContent(), en.m_panicConfirmBody);
    assert.equal((await pluginCalls(page, "panic")).length, 0);
    await page.click("#confirm-yes");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.panic") === 1);
    const [sent] = await pluginCalls(page, "panic");
    assert.match(sent.args.job, /^panic-/);
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.panic"));

    const banner = page.locator('[data-testid="panic-banner"]');
    await banner.waitFor();
    await page.locator(".confirm").waitFor({ state: "detached" });
    const hhmm = await page.evaluate((ms) => new Date(ms).toTimeString().slice(0, 5), stoppedAt);
    assert.equal(await banner.getAttribute("role"), "alert");
    assert.equal(await banner.locator("strong").textContent(), fillText(en.m_panicByPhoneAt, { time: hhmm }));
    assert.equal(await banner.locator("small").textContent(), fillText(en.m_panicBannerHelp, { n: 2 }));
    assert.equal(await page.locator('[data-testid="localnet-banner"]').count(), 0);
    assert.equal(await page.locator(".panic-card").count(), 0);
    assert.equal(await page.locator(".bridge-off").count(), 0);
    assert.equal(await page.locator("#toasts .toast-ok .toast-text").textContent(), en.m_panicDone);
    await page.locator("#main .mbody").evaluate((body) => (body.scrollTop = 0));
    await saveScreen(page, "manager-now-panic");

    await page.click(".mnav [data-section=tools]");
    await banner.waitFor();
    await page.click("#panic-clear");
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "plugin" && c.args.cmd?.cmd === "panicClear"));
    assert.deepEqual((await pluginCalls(page, "panicClear"))[0].args.cmd, { cmd: "panicClear" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a restart of the background program that never answers is not cancelled at 46 s and is at 90 s", async () => {
    const answers = {
      "plugin.status": ok(status({ localNetworkBlocked: { responsible: "iTerm2" } })),
      "plugin.sessionsAway": ok({ sessions: [] }),
      "plugin.bridgeRefresh": { hold: true, resolve: { ok: true, message: "", json: { status: "restarted" } } },
    };
    const { page, errors } = await openNow(answers, { clock: true });
    const banner = page.locator('[data-testid="localnet-banner"]');
    await banner.waitFor();
    assert.equal(await banner.locator("p").first().textContent(), fillText(en.m_lnLeadApp, { app: "iTerm2" }));
    assert.equal(await page.locator("#mln-restart").count(), 0);
    assert.match(await page.locator("#mln-open").getAttribute("class"), /btn-primary/);
    await page.click("#mln-open");
    await page.locator("#mln-restart").waitFor();
    assert.match(await page.locator("#mln-open").getAttribute("class"), /btn-secondary/);
    assert.deepEqual((await commandCalls(page, "open_link")).map((c) => c.args.which), ["localNetwork"]);

    await page.click("#mln-restart");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.bridgeRefresh") === 1);
    const [sent] = await pluginCalls(page, "bridgeRefresh");
    assert.deepEqual(sent.args.cmd, { cmd: "bridgeRefresh", force: true, wait: false });
    await page.clock.runFor(46_000);
    assert.deepEqual(await commandCalls(page, "cancel_job"), []);
    assert.equal(await page.locator("#mln-restart").isDisabled(), true);
    await page.clock.runFor(44_500);
    await page.locator("#toasts .toast-err").waitFor();
    assert.deepEqual((await commandCalls(page, "cancel_job")).map((c) => c.args.job), [sent.args.job]);
    assert.equal(await page.locator("#toasts .toast-err .problem > p").textContent(), `${en.ctx_generic} ${fillText(en.m_timedOut, { s: 90 })}`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a restart's answer always counts as done; its reading picks the toast", async () => {
    const cases = [
      [{ ok: true, message: "", json: { status: "restarted" } }, "ok", en.m_restartDone],
      [{ ok: false, message: "busy", json: { status: "busy", reason: "task" } }, "err", fillText(en.m_restartBusy, { why: en.m_busyWhy_task })],
      [{ ok: false, message: "Usage: tovik <command>", json: null }, "err", en.m_restartFailed_needs_update],
    ];
    for (const [answer, kind, text] of cases) {
      const answers = {
        "plugin.status": ok(status({ localNetworkBlocked: { responsible: "Tovik Bridge" } })),
        "plugin.sessionsAway": ok({ sessions: [] }),
        "plugin.bridgeRefresh": { resolve: answer },
      };
      const { page, errors } = await openNow(answers);
      await page.click("#mln-open");
      await page.click("#mln-restart");
      const toast = page.locator(`#toasts .toast-${kind}`);
      await toast.waitFor();
      assert.equal(await toast.locator(kind === "ok" ? ".toast-text" : ".problem > p").textContent(), text);
      assert.equal(await page.locator("#toasts .toast").count(), 1, text);
      if (answer.json === null) assert.equal(await toast.locator("[data-action=problem-next]").textContent(), en.m_runtimeUpdateNow);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });
});

describe("install by id", () => {
  test("a name or a link to an app's page installs under that id; a success closes the form; the status is read again either way", async () => {
    const answers = {
      "plugin.status": ok(status()),
      "plugin.appsInstall": [{ hold: true, resolve: { ok: true, message: "Installed rain 1.2.0.", json: null } }, { resolve: { ok: false, message: "Unknown app.", json: null } }],
    };
    const { page, errors } = await openNow(answers);
    const statusReads = async () => (await pluginCalls(page, "status")).length;
    await page.click("#apps-open");
    const submit = page.locator('#apps-form [type="submit"]');
    const cases = [
      ["Not an id!", true],
      ["https://example.com/apps/rain", true],
      ["weather.now", true],
      ["rain", false],
      [`https://${SITE_HOST}/en/apps/Rain/`, false],
    ];
    for (const [text, refused] of cases) {
      await page.fill("#apps-input", text);
      assert.equal(await submit.isDisabled(), refused, text);
      assert.equal(await page.locator("#apps-err").count(), refused ? 1 : 0, text);
      if (refused) assert.equal(await page.locator("#apps-err").textContent(), en.m_appBadId);
    }

    let before = await statusReads();
    await submit.click();
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.appsInstall") > 0);
    assert.match(await submit.textContent(), new RegExp(en.m_appInstalling));
    assert.equal(await page.locator("#apps-form-back").isDisabled(), true);
    await page.locator("#apps-form").scrollIntoViewIfNeeded();
    await saveScreen(page, "manager-now-install-by-id");
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.appsInstall"));
    await page.locator(`#toasts .toast-ok .toast-text:text-is("${en.m_appInstalled}")`).waitFor();
    assert.equal(await page.locator("#apps-form").count(), 0);
    assert.ok((await statusReads()) > before, "the status is read again after a success");
    const [install] = await pluginCalls(page, "appsInstall");
    assert.deepEqual(install.args.cmd, { cmd: "appsInstall", id: "rain" });
    assert.equal(await page.locator(".consent-dialog").count(), 0);

    // A failure keeps the form and what was typed.
    await page.click("#apps-open");
    await page.fill("#apps-input", "comet");
    before = await statusReads();
    await submit.click();
    await page.locator("#toasts .toast-err").waitFor();
    assert.equal(await page.locator("#toasts .toast-err .problem > p").textContent(), `${en.ctx_appInstall} ${en.why_unknown}`);
    assert.equal(await page.inputValue("#apps-input"), "comet");
    assert.ok((await statusReads()) > before, "the status is read again after a failure");
    assert.deepEqual((await pluginCalls(page, "appsInstall")).map((c) => c.args.cmd.id), ["rain", "comet"]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("desk approval card", () => {
  const ID = "Qx7vR2mK9pL4sT8wY1zA_b";
  const OTHER = "Zz9yX8wV7uT6sR5qP4oN-m";
  const soon = () => Date.now() + 10 * 60_000;
  const STATUS_200 = { resolve: { status: 200, body: { features: ["choices", "questions"] } } };
  const approval = (id = ID) => ({
    id,
    kind: "approval",
    session: "api-server",
    expires: soon(),
    tool: "Bash",
    summary: "Run the migration",
    input: JSON.stringify({ command: "npm run migrate\u200B -- --force", description: "Apply the new database migration" }),
    rules: ["Bash(npm run migrate:*)"],
  });
  const planItem = { id: OTHER, kind: "plan", session: "refactor", expires: soon(), plan: "1. Split the router\n2. Move the auth checks\n3. Add tests" };
  const pendingOf = (...items) => ({ resolve: { status: 200, body: { pending: items } } });
  const quietNow = { "plugin.status": ok({ sessions: [] }), "plugin.sessionsAway": ok({ sessions: [] }) };

  async function withCard(answerRow, extra = {}) {
    const desk = { status: STATUS_200, pending: pendingOf(approval(), planItem), answer: answerRow };
    const { page, errors } = await openNow({ ...quietNow, ...extra }, { clock: true, desk });
    // The first poll stands aside while the start's own action runs; the next comes 3 s later.
    const card = page.locator('[data-testid="desk-card"]');
    for (let i = 0; i < 5 && (await card.count()) === 0; i += 1) await page.clock.runFor(3_000);
    await card.waitFor();
    return { page, errors };
  }

  test("the card shows the first item; here answers and the card leaves with its toast", async () => {
    const { page, errors } = await withCard({ resolve: { status: 200, body: { ok: true } } });
    const card = page.locator('[data-testid="desk-card"]');
    assert.equal(await card.getAttribute("role"), "alert");
    // The face never says all is well while a request waits.
    assert.equal(await page.locator(".rail .device.mood-needs .device-word").textContent(), en.scr_needs);
    assert.equal(await card.locator(".desk-kicker").textContent(), en.m_deskTitleApproval);
    assert.match(await card.locator(".desk-timer").textContent(), new RegExp(`^${en.m_pendExpiresIn.replace("{time}", "(9:5\\d|10:00)")}$`));
    assert.equal(await card.locator(".desk-tool").textContent(), "Bash");
    assert.equal(await card.locator(".desk-session").textContent(), fillText(en.m_deskSession, { session: "api-server" }));
    assert.deepEqual(await card.locator(".desk-fields dt").allTextContents(), [en.m_deskFieldDescription, en.m_deskFieldCommand]);
    assert.equal(await card.locator(".desk-fields pre").textContent(), "npm run migrate⟨U+200B⟩ -- --force");
    assert.equal(await card.locator(".desk-rules code").textContent(), "Bash(npm run migrate:*)");
    assert.equal(await card.locator("#desk-deny").textContent(), en.m_deskDeny);
    assert.equal(await card.locator(".desk-more").textContent(), fillText(en.m_deskMore, { n: 1 }));
    await saveScreen(page, "manager-now-desk");

    // The timer moves with the 1 s sweep.
    const before = await card.locator(".desk-timer").textContent();
    await page.clock.runFor(2000);
    assert.notEqual(await card.locator(".desk-timer").textContent(), before);

    await page.evaluate((rest) => (window.__DESK__.pending = rest), pendingOf(planItem));
    await page.click("#desk-here");
    await page.locator(`#toasts .toast-ok .toast-text:text-is("${en.m_deskHereDone}")`).waitFor();
    const [answer] = await deskCalls(page, "answer");
    assert.deepEqual(answer.args.body, { id: ID, decision: "here" });
    // The plan is next; it has its own texts.
    assert.equal(await card.locator(".desk-kicker").textContent(), en.m_deskTitlePlan);
    assert.equal(await card.locator("pre.desk-plan").getAttribute("aria-label"), en.m_deskPlanLabel);
    assert.equal(await card.locator("#desk-deny").textContent(), en.m_deskPlanReject);
    assert.equal(await card.locator(".desk-more").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("an item the session already took shows m_deskGone and leaves", async () => {
    const { page, errors } = await withCard({ resolve: { status: 200, body: { ok: false, reason: "stale" } } });
    await page.click("#desk-deny");
    await page.locator(`#toasts .toast-ok .toast-text:text-is("${en.m_deskGone}")`).waitFor();
    assert.deepEqual((await deskCalls(page, "answer"))[0].args.body, { id: ID, decision: "deny" });
    assert.equal(await page.locator('[data-testid="desk-card"] .desk-kicker').textContent(), en.m_deskTitlePlan);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a bridge that answers 404 empties the card and is asked again only after a minute", async () => {
    const { page, errors } = await withCard({ resolve: { status: 404, body: null } });
    await page.click("#desk-here");
    await page.locator('[data-testid="desk-card"]').waitFor({ state: "detached" });
    const asked = (await deskCalls(page)).length;
    await page.clock.runFor(59_000);
    assert.equal((await deskCalls(page)).length, asked);
    await page.clock.runFor(1_500);
    // The reset forgot the features: the poll starts over with the status.
    await page.locator('[data-testid="desk-card"]').waitFor();
    assert.deepEqual((await deskCalls(page)).slice(asked).map((c) => c.args.op), ["status", "pending"]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("an answer that fails keeps the item and shows ctx_deskAnswer with the status and body", async () => {
    const { page, errors } = await withCard({ resolve: { status: 500, body: { error: "boom" } } });
    await page.click("#desk-here");
    await page.locator("#toasts .toast-err").waitFor();
    assert.ok((await page.locator("#toasts .toast-err .problem > p").textContent()).startsWith(`${en.ctx_deskAnswer} `));
    assert.equal(await page.locator("#toasts .toast-err pre").textContent(), '500 {"error":"boom"}');
    assert.equal(await page.locator('[data-testid="desk-card"] .desk-tool').textContent(), "Bash");

    await page.evaluate(() => (window.__DESK__.answer = null));
    await page.click("#desk-here");
    await page.locator(`#toasts .toast-err pre:text-is("${en.m_deskNoBridge}")`).waitFor({ state: "attached" });
    assert.equal(await page.locator('[data-testid="desk-card"]').count(), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("no poll runs while an action is listed; polls come every 3 s otherwise", async () => {
    const extra = { "plugin.panic": { hold: true, resolve: { ok: true, message: "", json: null } } };
    const { page, errors } = await withCard({ resolve: { status: 200, body: { ok: true } } }, extra);
    const pendingNow = async () => (await deskCalls(page, "pending")).length;
    const start = await pendingNow();
    await page.clock.runFor(3_000);
    assert.equal(await pendingNow(), start + 1);

    await page.click("#panic-btn");
    await page.click("#confirm-yes");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.panic") === 1);
    const during = (await deskCalls(page)).length;
    await page.clock.runFor(12_000);
    assert.equal((await deskCalls(page)).length, during);

    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.panic"));
    await page.locator(".rail .working-label").waitFor({ state: "detached" });
    await page.clock.runFor(3_000);
    assert.ok((await deskCalls(page)).length > during);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a session's state has one colour on the live screen and in the list below it", async () => {
    // The frozen Now screen: the live screen draws the demo's sessions with the gadget's colours.
    const { page, errors } = await harness.newPage({ noBridge: true, viewport: MANAGER.viewport });
    await page.goto(`${harness.origin}/index.html?lang=en&screen=m-now`);
    await page.locator(".live canvas#tovik-screen").waitFor();
    await settled(page);
    const seen = await page.evaluate(() => {
      // A colour's family by its hue; greys (the quiet states, text) have none.
      const family = ([r, g, b]) => {
        const max = Math.max(r, g, b);
        const min = Math.min(r, g, b);
        if (max - min < 60) return null;
        const hue = max === r ? (((g - b) / (max - min)) * 60 + 360) % 360 : max === g ? ((b - r) / (max - min)) * 60 + 120 : ((r - g) / (max - min)) * 60 + 240;
        if (hue < 60) return "amber";
        if (hue < 180) return "green";
        if (hue < 270) return "blue";
        return "other";
      };
      const list = [...document.querySelectorAll("#main .session")].map((row) => {
        const dot = getComputedStyle(row.querySelector(".session-dot")).backgroundColor;
        return [row.className.replace("session ", ""), family(dot.match(/\d+/g).map(Number))];
      });
      // The live screen's state dots, top to bottom: the coloured marks of its left edge.
      const canvas = document.getElementById("tovik-screen");
      const { data, width, height } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
      const live = [];
      let last = -10;
      for (let y = 0; y < height; y += 1) {
        for (let x = 0; x < Math.round(width * 0.1); x += 1) {
          const at = (y * width + x) * 4;
          const name = family([data[at], data[at + 1], data[at + 2]]);
          if (name === null) continue;
          if (y - last > 2) live.push(name);
          last = y;
          break;
        }
      }
      return { list, live };
    });
    const listed = seen.list.map(([, name]) => name).filter(Boolean);
    assert.deepEqual(listed, seen.live, JSON.stringify(seen));
    assert.ok(seen.list.some(([state]) => state === "st-question"), JSON.stringify(seen));
    assert.deepEqual(errors, []);
    await page.close();
  });
});
