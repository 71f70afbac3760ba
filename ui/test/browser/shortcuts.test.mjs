// The shortcuts section in headless Chromium over the stand-in bridge: the object every button
// sends, the fields that keep their submit buttons disabled, and the reminder list.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { saveScreen, startHarness, titlePlace } from "./harness.mjs";
import { MANAGER, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;
const OK = { resolve: { ok: true, message: "", json: null } };
const START = managerAnswers({ plugin: OK });

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
// The section's own commands, apart from the manager's background loads.
const TAGS = ["meeting", "focus", "timer", "say", "remind", "countdown", "demo", "find"];
const sentCommands = async (page) => (await calls(page)).filter((c) => c.cmd === "plugin" && TAGS.includes(c.args.cmd?.cmd));

async function openShortcuts(answers = START, lang = "en") {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers });
  await page.goto(`${harness.origin}/index.html?lang=${lang}`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  await page.click(".mnav [data-section=shortcuts]");
  await page.locator("#main .sc-card").first().waitFor();
  return { page, errors };
}

// Clicks a button and answers the one command it sent.
async function press(page, selector) {
  const before = (await sentCommands(page)).length;
  await page.click(selector);
  await page.waitForFunction(([n, tags]) => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === "plugin" && tags.includes(c.args.cmd?.cmd)).length > n, [before, TAGS]);
  const sent = (await sentCommands(page)).slice(before);
  assert.equal(sent.length, 1, selector);
  await page.locator(`${selector}:not([aria-busy])`).first().waitFor();
  return sent[0];
}

const remind = (kind, minutes, time, text, n = null) => ({ cmd: "remind", kind, minutes, time, text, n });

describe("shortcuts section", () => {
  test("every button sends its command with a job", async () => {
    const { page, errors } = await openShortcuts();
    const rows = [
      ["meeting30", null, { cmd: "meeting", minutes: 30, off: false }],
      ["meeting60", null, { cmd: "meeting", minutes: 60, off: false }],
      ["meetingOff", null, { cmd: "meeting", minutes: null, off: true }],
      ["meetingCustom", [["#meeting-min", "45"]], { cmd: "meeting", minutes: 45, off: false }],
      ["focus25", null, { cmd: "focus", minutes: 25, stop: false }],
      ["focus50", null, { cmd: "focus", minutes: 50, stop: false }],
      ["focusStop", null, { cmd: "focus", minutes: null, stop: true }],
      ["focusCustom", [["#focus-min", "90"]], { cmd: "focus", minutes: 90, stop: false }],
      ["timer5", null, { cmd: "timer", minutes: 5 }],
      ["timer15", null, { cmd: "timer", minutes: 15 }],
      ["timerStop", null, { cmd: "timer", minutes: null }],
      ["timerCustom", [["#timer-min", "1440"]], { cmd: "timer", minutes: 1440 }],
      ["say", [["#say-input", "  Back at 3pm "]], { cmd: "say", text: "Back at 3pm" }],
      ["sayOff", null, { cmd: "say", text: null }],
      ["remind", [["#remind-min", "20"], ["#remind-text", "Tea"]], remind("in", 20, null, "Tea")],
      ["remind", [["#remind-weekdays"], ["#remind-time", "7:05"], ["#remind-text", "Stretch"]], remind("weekdays", null, "07:05", "Stretch")],
      ["remindList", null, remind("list", null, null, null)],
      ["remindOff", null, remind("off", null, null, null)],
      ["countdown", [["#countdown-label", " Trip "], ["#countdown-date", "5/9/2027"]], { cmd: "countdown", label: "Trip", date: "5/9/2027", off: false }],
      ["countdownShow", null, { cmd: "countdown", label: null, date: null, off: false }],
      ["countdownOff", null, { cmd: "countdown", label: null, date: null, off: true }],
      ["demo10", null, { cmd: "demo", minutes: 10, stop: false }],
      ["demoStop", null, { cmd: "demo", minutes: null, stop: true }],
      ["findAll", null, { cmd: "find", id: null }],
    ];
    for (const [key, steps, want] of rows) {
      for (const [selector, value] of steps ?? []) {
        if (value === undefined) await page.click(selector);
        else await page.fill(selector, value);
      }
      const sent = await press(page, `#main [data-action="${key}"]`);
      assert.deepEqual(sent.args.cmd, want, key);
      assert.match(sent.args.job, new RegExp(`^${key}-[A-Za-z0-9_-]+$`), key);
    }
    // A set reminder empties its text field.
    assert.equal(await page.inputValue("#remind-text"), "");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("fields keep their submit buttons disabled until the value is valid", async () => {
    const { page, errors } = await openShortcuts();
    const rows = [
      [null, "#say-input", " off ", "say", false],
      [null, "#say-input", "-x", "say", false],
      [null, "#say-input", "Back at 3pm", "say", true],
      [null, "#timer-min", "1440", "timerCustom", true],
      [null, "#timer-min", "1441", "timerCustom", false],
      [null, "#meeting-min", "481", "meetingCustom", false],
      [null, "#focus-min", "", "focusCustom", false],
      ["#remind-at", "#remind-text", "Stand up", "remind", false],
      ["#remind-at", "#remind-time", "7:05", "remind", true],
      ["#remind-at", "#remind-time", "24:00", "remind", false],
      ["#remind-daily", "#remind-time", "23:59", "remind", true],
      ["#remind-daily", "#remind-text", "call -now", "remind", false],
      ["#remind-in", "#remind-text", "Stand up", "remind", true],
      ["#remind-in", "#remind-min", "1441", "remind", false],
      [null, "#countdown-label", "Trip", "countdown", false],
      [null, "#countdown-date", "5/9/27", "countdown", false],
      [null, "#countdown-date", "5/9/2027", "countdown", true],
      [null, "#countdown-label", "off", "countdown", false],
    ];
    for (const [kind, field, value, key, enabled] of rows) {
      if (kind) await page.click(kind);
      await page.fill(field, value);
      assert.equal(await page.locator(`#main [data-action="${key}"]`).isEnabled(), enabled, `${kind ?? ""} ${field} ${JSON.stringify(value)}`);
    }
    // What typing keeps of each field.
    const typed = [
      ["#timer-min", "12ab34", "1234"],
      ["#countdown-date", "5.9/2027x", "59/2027"],
    ];
    for (const [field, value, want] of typed) {
      await page.fill(field, "");
      await page.type(field, value);
      assert.equal(await page.inputValue(field), want, field);
    }
    await page.click("#remind-at");
    await page.fill("#remind-time", "");
    await page.type("#remind-time", "9h:45");
    assert.equal(await page.inputValue("#remind-time"), "9:45");
    // Nothing was sent for a refused value.
    assert.deepEqual(await sentCommands(page), []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a reminder list without numbered lines shows as it came; numbered lines can be removed", async () => {
    const plain = "Reminders are kept on your Tovik.\n  (none due today)";
    const numbered = "Your reminders:\n1  Tea in 12 min\n2  Stretch at 07:05";
    const answers = {
      ...START,
      "plugin.remind": [
        { resolve: { ok: true, message: plain, json: null } },
        { resolve: { ok: true, message: numbered, json: null } },
        OK,
        { resolve: { ok: true, message: "2  Stretch at 07:05", json: null } },
      ],
    };
    const { page, errors } = await openShortcuts(answers);
    await page.click('#main [data-action="remindList"]');
    await page.locator("#remind-output").waitFor();
    assert.equal(await page.locator("#remind-output").textContent(), plain);
    assert.equal(await page.locator(".sc-reminder").count(), 0);

    await page.click('#main [data-action="remindList"]');
    await page.locator(".sc-reminder").first().waitFor();
    const lines = await page.locator(".sc-reminder .sc-reminder-text").allTextContents();
    assert.deepEqual(lines, ["Tea in 12 min", "Stretch at 07:05"]);
    assert.equal(await page.locator("#remind-output").count(), 0);
    await saveScreen(page, "shortcuts");

    await page.click('.sc-reminder[data-n="1"] [data-action="remindDel:1"]');
    await page.waitForFunction(() => document.querySelectorAll(".sc-reminder").length === 1);
    const sent = (await sentCommands(page)).map((c) => c.args.cmd);
    assert.deepEqual(sent.slice(-2), [remind("off", null, null, null, 1), remind("list", null, null, null)]);
    await page.click("#remind-hide");
    assert.equal(await page.locator("#remind-list").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the cards stand on even columns, their controls share one height, placeholders show whole, the scrollbar runs clear of the cards", async () => {
    for (const lang of ["en", "pt"]) {
      const { page, errors } = await openShortcuts(START, lang);
      const layout = await page.evaluate(() => {
        const edges = (el) => {
          const box = el.getBoundingClientRect();
          return [Math.round(box.left), Math.round(box.right)];
        };
        const cards = Object.fromEntries(Array.from(document.querySelectorAll("[data-card]"), (card) => [card.dataset.card, edges(card)]));
        // A placeholder is clipped when its text is wider than the field's room for text.
        const measure = document.createElement("canvas").getContext("2d");
        const clipped = Array.from(document.querySelectorAll(".sc-card input[placeholder]"))
          .filter((input) => {
            const style = getComputedStyle(input);
            measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
            const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
            return measure.measureText(input.placeholder).width > room;
          })
          .map((input) => input.id);
        const body = document.querySelector(".shell > main > .body").getBoundingClientRect();
        const widest = Math.max(...Array.from(document.querySelectorAll(".mbody > *"), (el) => el.getBoundingClientRect().right));
        // Buttons and fields of the cards (the segmented choice is a control of its own).
        const heights = [...new Set(Array.from(document.querySelectorAll(".sc-card :is(.btn, .input)"), (el) => Math.round(el.getBoundingClientRect().height)))];
        return { cards, clipped, gutter: body.right - widest, heights };
      });
      const { meeting, focus, timer, say, remind, countdown, demo } = layout.cards;
      const columns = [meeting, focus, timer];
      assert.ok(Math.max(...columns.map(([l, r]) => r - l)) - Math.min(...columns.map(([l, r]) => r - l)) <= 1, `${lang}: ${JSON.stringify(columns)}`);
      // The second row on the first row's columns; the text to show across the whole row.
      assert.deepEqual([say, remind, countdown, demo], [[meeting[0], timer[1]], [meeting[0], focus[1]], timer, timer], lang);
      assert.deepEqual(layout.clipped, [], lang);
      assert.equal(layout.heights.length, 1, `${lang}: ${layout.heights}`);
      assert.ok(layout.gutter >= 12, `${lang}: ${layout.gutter} px beside the cards for an overlay scrollbar`);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("at the smallest window, showing the end of the section never moves the title out", async () => {
    const { page, errors } = await openShortcuts();
    await page.setViewportSize({ width: 600, height: 460 });
    // As a frozen screen shows its part, or a failure toast itself: the page's own scrolling.
    for (const block of ["center", "end", "start"]) {
      await page.locator("#shortcuts-cli").evaluate((el, where) => el.scrollIntoView({ block: where }), block);
      assert.deepEqual(await titlePlace(page), { scrolled: 0, inWindow: true }, block);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a plugin refusal is the queue's toast with the output as details; Claude Code adds its slash commands", async () => {
    const answers = {
      ...START,
      "plugin.timer": { resolve: { ok: false, message: "Use 1 to 1440 minutes.", json: null } },
      "plugin.setupList": { resolve: { ok: true, message: "claude\tClaude Code\tconnected", json: null } },
      claude_tool_state: { resolve: { found: true, tooOld: false, connected: true, pluginVersion: null, minVersion: "2.1.224" } },
    };
    const { page, errors } = await openShortcuts(answers);
    await page.locator("#shortcuts-cli-claude").waitFor();
    const commands = await page.locator("#shortcuts-cli code").allTextContents();
    assert.ok(commands.includes(`tovik say "${en.m_sayPlaceholder}"`));
    assert.ok(commands.includes("/tovik:find"));
    await page.click('#main [data-action="timer5"]');
    await page.locator("#toasts .toast-err").waitFor();
    assert.match(await page.locator("#toasts .toast-err .problem > p").textContent(), new RegExp(`^${en.ctx_shortcut}`));
    assert.equal(await page.locator("#toasts .toast-err pre").textContent(), "Use 1 to 1440 minutes.");
    assert.deepEqual(errors, []);
    await page.close();
  });
});
