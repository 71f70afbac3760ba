// The voice card and the terminal card in headless Chromium over the stand-in bridge: the setup's
// progress lines in the card and the rail, a signature error kept in the card, a cancelled setup,
// the setup offer declined for one program version, and a tool its switch-on answer leaves out.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { drained, saveScreen, startHarness } from "./harness.mjs";
import { MANAGER, fillText, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;
const ok = (json, message = "") => ({ resolve: { ok: true, message, json } });
const MISSING = { model: "missing", on: false, engine: null, supported: true };
const SETTINGS = { approvals: false, replies: true, repliesPermissive: true, history: true, voice: false };
const codex = { ai: "codex", label: "Codex", installed: true, on: false, state: "ready", reason: null, note: null };
const gemini = { ai: "gemini", label: "Gemini CLI", installed: true, on: false, state: "ready", reason: null, note: null };

function answers({ phoneOn = true, shell = "1.21.2", extra = {} } = {}) {
  return managerAnswers({
    shell: { resolve: { hasTray: true, os: "linux", version: shell } },
    "plugin.status": ok({ sessions: [], phone: { on: phoneOn, connected: phoneOn } }),
    "plugin.phoneStatus": ok({ on: phoneOn, linked: true, name: "Mesa" }),
    "plugin.plusStatus": ok({ active: true, device: "Mesa", settings: SETTINGS }),
    "plugin.phoneList": ok([]),
    "plugin.phonePending": ok([]),
    "plugin.termStatus": ok({ helper: { state: "ready" }, shims: [codex, gemini], ides: [] }),
    "plugin.voice": ok(MISSING),
    app_typing: { resolve: { supported: false, on: null } },
    ...extra,
  });
}

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const pluginCalls = async (page, tag) => (await calls(page)).filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === tag);

async function openPhone(rows, { advanced = true } = {}) {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers: rows });
  await page.goto(`${harness.origin}/index.html?lang=en`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  await page.click(".mnav [data-section=phone]");
  await page.locator("#advanced-toggle").waitFor();
  if (advanced) {
    await page.click("#advanced-toggle");
    await page.locator("#voice-card").waitFor();
  }
  return { page, errors };
}

// Starts the setup from the card's button and its dialog; answers the setup's job id.
async function startSetup(page) {
  await page.click("#voice-setup");
  await page.locator(".confirm #confirm-title").waitFor();
  assert.equal(await page.locator("#confirm-body").textContent(), en.m_voiceSetupBody);
  await page.click("#confirm-yes");
  await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.voice") === 1);
  const setup = (await pluginCalls(page, "voice")).find((c) => c.args.cmd.action === "setup");
  assert.ok(setup, "the setup was sent");
  return setup.args.job;
}

const progress = (page, job, line) => page.evaluate(([j, l]) => window.__TOVIK_TEST__.emit("job-progress", { job: j, line: l }), [job, line]);

describe("voice messages", () => {
  test("the setup's progress lines show as their stage in the card, and in the rail only while the card is folded away", async () => {
    const rows = answers({ extra: { "plugin.voice": [ok(MISSING), { hold: true, ...ok({ ...MISSING, engine: "/e", model: "ok", on: false }) }, ok(MISSING)] } });
    const { page, errors } = await openPhone(rows);
    assert.equal(await page.locator("#voice-card .voice-line").textContent(), fillText(en.m_voiceNeedsBoth, { mb: 574 }));
    const job = await startSetup(page);
    // The rail puts the figure first, so that its ellipsis never cuts it.
    const cases = [
      ["progress engine 7", fillText(en.m_voiceEngine, { pct: 7 }), "7", en.m_voiceEngineLabel, 1, `7% · ${en.m_voiceEngineLabel}`],
      ["42%", fillText(en.m_voiceDownloading, { pct: 42, mb: 574 }), "42", en.m_voiceDownloadLabel, 2, `42% · ${en.m_voiceDownloadLabel}`],
      ["Downloading the model ggml-large.bin", fillText(en.m_voiceDownloading, { pct: 0, mb: 574 }), "0", en.m_voiceDownloadLabel, 2, `0% · ${en.m_voiceDownloadLabel}`],
    ];
    for (const [line, text, pct, label, n, railText] of cases) {
      await progress(page, job, line);
      await page.locator("#voice-card .voice-stage", { hasText: text }).waitFor();
      const bar = page.locator("#voice-card [role=progressbar]");
      assert.equal(await bar.getAttribute("aria-valuenow"), pct, line);
      assert.equal(await bar.getAttribute("aria-label"), label, line);
      assert.equal(await page.locator("#voice-card .voice-setup > .help").textContent(), fillText(en.m_voiceStage, { n }));
      assert.equal(await page.locator(".rail .working-label").count(), 0, line);
      if (pct === "7") {
        await page.evaluate(() => document.querySelector("#voice-card").scrollIntoView({ block: "center" }));
        await saveScreen(page, "manager-phone-voice-setup");
      }
      await page.click("#advanced-toggle");
      await page.locator("#voice-card").waitFor({ state: "hidden" });
      assert.equal(await page.locator(".rail .working .working-step").textContent(), railText, line);
      await page.click("#advanced-toggle");
      await page.locator("#voice-card").waitFor();
    }
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.voice"));
    await page.locator("#toasts .toast-ok", { hasText: en.m_voiceInstalledOff }).waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a setup error stays in the card with its kind's text", async () => {
    const cases = [
      [{ error: "manifest_signature" }, en.m_voiceErrVerify],
      [{ error: "engine_download_http" }, en.m_voiceErrDownload],
    ];
    for (const [json, text] of cases) {
      const failed = { hold: true, resolve: { ok: false, message: "setup failed", json } };
      const { page, errors } = await openPhone(answers({ extra: { "plugin.voice": [ok(MISSING), failed] } }));
      await startSetup(page);
      await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.voice"));
      await page.locator("#voice-card .voice-error .problem p").waitFor();
      assert.equal(await page.locator("#voice-card .voice-error .problem p").textContent(), text);
      assert.equal(await page.locator("#toasts .toast").count(), 0, "no toast beside the card");
      assert.equal(await page.locator("#voice-setup").count(), 0);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("a cancelled setup ends in its own words, never an error", async () => {
    const stopped = { hold: true, resolve: { ok: false, message: "progress engine 12\n(stopped)", json: null } };
    const { page, errors } = await openPhone(answers({ extra: { "plugin.voice": [ok(MISSING), stopped, ok(MISSING)] } }));
    const job = await startSetup(page);
    await page.click("#voice-cancel");
    await page.locator("#voice-cancel", { hasText: en.m_voiceCancelling }).waitFor();
    assert.equal(await page.locator("#voice-cancel").isDisabled(), true);
    const cancels = (await calls(page)).filter((c) => c.cmd === "cancel_job");
    assert.deepEqual(cancels.map((c) => c.args.job), [job]);
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.voice"));
    await page.locator("#toasts .toast-ok", { hasText: en.m_voiceCancelled }).waitFor();
    await page.locator("#voice-setup").waitFor();
    assert.equal(await page.locator("#voice-card .problem").count(), 0);
    assert.equal(await page.locator("#toasts .toast-err").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("an offer declined in one version stays away until the program's version changes", async () => {
    // Turning the phone connection on offers the setup; each row: the program's version, whether
    // the offer shows, and whether the user then declines it.
    const cases = [
      ["1.21.2", true, true],
      ["1.21.2", false, false],
      ["1.22.0", true, false],
    ];
    for (const [version, offered, decline] of cases) {
      const rows = answers({
        phoneOn: false,
        shell: version,
        extra: {
          "plugin.phone": ok(null, "Phone on."),
          "plugin.phoneStatus": [ok({ on: false, linked: true, name: "Mesa" }), ok({ on: true, linked: true, name: "Mesa" })],
        },
      });
      const { page, errors } = await openPhone(rows, { advanced: false });
      await page.click("#advanced-toggle");
      await page.click("#phone-on");
      await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "plugin" && c.args.cmd?.cmd === "voice"));
      await page.locator("#phone-on:checked").waitFor();
      await drained(page);
      assert.equal(await page.locator(".confirm #confirm-title").count(), offered ? 1 : 0, version);
      if (offered) assert.equal(await page.locator("#confirm-title").textContent(), en.m_voiceSetupTitle);
      if (decline) {
        await page.click("#confirm-no");
        await page.locator(".confirm").waitFor({ state: "detached" });
        assert.equal(await page.evaluate(() => localStorage.getItem("tovik.voiceOfferDismissed")), version);
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  });
});

describe("the terminal card", () => {
  test("a tool its switch-on answer leaves out is marked as a failed check", async () => {
    const rows = answers({ extra: { "plugin.termUse": ok({ shims: [gemini] }) } });
    const { page, errors } = await openPhone(rows, { advanced: false });
    await page.locator("#term-card").waitFor();
    assert.equal(await page.locator("#term-card p").textContent(), fillText(en.m_termCardFound, { names: "Codex, Gemini CLI" }));
    await page.evaluate(() => document.querySelector("#term-section").scrollIntoView({ block: "start" }));
    await saveScreen(page, "manager-phone-terminal-offer");
    await page.click("#term-codex");
    await page.locator("#term-codex-help").waitFor();
    assert.equal(await page.locator("#term-codex-help").textContent(), fillText(en.m_termLine_check_failed, { name: "Codex" }));
    assert.equal(await page.locator("#term-codex").isChecked(), false);
    const sent = (await pluginCalls(page, "termUse")).map((c) => c.args.cmd);
    assert.deepEqual(sent, [{ cmd: "termUse", ai: "codex", on: true }]);
    // Nothing was left on, so terminal control was not asked for.
    assert.deepEqual(await pluginCalls(page, "plusSet"), []);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
