// The apps section in headless Chromium over the stand-in bridge: the app cards of a mixed list,
// turning an official app off with its undo, a list load that overlaps a command, the "more"
// menu, deep links, the programs' SDK token, adding one's own program, the folds, the card
// previews and the start of the app runner.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { SCREEN_PIXELS, encodeFrame } from "../../src/screen/codec.js";
import { saveScreen, startHarness } from "./harness.mjs";
import { MANAGER, fillText as fill, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;

const TOKEN = `tovik_sdk_${"5e".repeat(32)}`;
const BAR_CARD = { v: 1, title: "CPU", items: [{ t: "bar", value: 0.8, label: "load" }] };

function appsList(overrides = {}) {
  const apps = [
    { id: "clock", official: true, enabled: true, names: { en: "Clock", pt: "Relógio" }, promise: "The time, big and clear", state: "running", preview: BAR_CARD, dwell: 10, schema: [{ key: "format", type: "select", options: ["24h", "12h"] }], values: { format: "24h" } },
    { id: "weather", official: true, enabled: false, name: "Weather", promise: "Rain or sun for your town" },
    { id: "rss", kind: "community", enabled: true, name: "Feeds", state: "error", error: "feed unreachable", access: { network: ["feeds.example.com"] } },
    { id: "notes", kind: "community", enabled: false, name: "Notes", promise: "Your last note" },
    { id: "mine", kind: "own", name: "My script" },
    { id: "pager", official: true, enabled: true, name: "Pager", screen: false, alerts: true, alertTypes: [{ id: "page" }] },
    { id: "transit", official: true, enabled: true, name: "Transit", needsSetup: true, reason: "Pick your stop", schema: [{ key: "stop", type: "text", required: true }], keys: ["stop"] },
    { id: "gone", official: true, enabled: true, name: "Gone", state: "missing" },
  ].map((app) => ({ ...app, ...(overrides[app.id] ?? {}) }));
  return { ok: true, message: "", json: { apps, when: "rotation", sessionsDwell: 10, quiet: { on: false }, limitsTop: true } };
}

const SDK_OFF = { resolve: { ok: true, message: "", json: { on: false, bridge: "running", sessions: [] } } };
const SDK_ON = { resolve: { ok: true, message: "", json: { on: true, bridge: "running", sessions: [{ name: "clock.js" }] } } };
const START = managerAnswers({ "plugin.appsList": { resolve: appsList() }, "plugin.sdk": SDK_OFF, "plugin.appsStart": { resolve: { ok: true, message: "", json: null } } });

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const pluginCalls = async (page, tag) => (await calls(page)).filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === tag);
const toastTexts = (page) => page.locator("#toasts .toast-text, #toasts .toast-err .problem > p").allTextContents();

async function openApps(answers = START) {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers });
  // Fold states are the browser profile's: each test starts from none.
  await page.addInitScript(() => localStorage.removeItem("tovik.apps.sections"));
  await page.goto(`${harness.origin}/index.html?lang=en`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  await page.click(".mnav [data-section=apps]");
  await page.locator("#app-card-clock").waitFor();
  return { page, errors };
}

async function openAdvanced(page) {
  await page.click("#apps-fold-advanced > summary");
  await page.locator("#sdk-state").waitFor();
}

describe("apps section", () => {
  test("lists the user's apps, those needing the user first: broken, set-up and missing, then the others", async () => {
    const { page, errors } = await openApps();
    assert.equal(await page.locator("#main h1").textContent(), en.m_appsTitle);
    const ids = await page.locator("#main li.app-card").evaluateAll((items) => items.map((li) => li.id));
    assert.deepEqual(ids, ["app-card-rss", "app-card-transit", "app-card-gone", "app-card-clock", "app-card-notes", "app-card-mine", "app-card-pager"]);
    assert.equal(await page.locator("#apps-add").textContent(), en.m_appsAdd);
    // Switches by kind: community on/off, official alert-only "on", official with a screen.
    assert.equal(await page.locator("#app-notes").isChecked(), false);
    assert.equal(await page.locator("#app-notes-help").textContent(), en.m_appCommunityOffHelp);
    assert.equal(await page.locator("#app-clock").isChecked(), true);
    assert.match(await page.locator("#app-card-clock .switch-label").first().textContent(), new RegExp(en.m_appScreenSwitch));
    assert.match(await page.locator("#app-card-pager .switch-label").first().textContent(), new RegExp(`^${en.m_appSwitch}`));
    assert.equal(await page.locator("#app-mine").count(), 0);
    // Chips and lines.
    assert.match(await page.locator("#app-card-clock .app-head").textContent(), new RegExp(en.m_appState_running));
    assert.match(await page.locator("#app-card-pager .app-head").textContent(), new RegExp(en.m_appAlertsOnly));
    assert.match(await page.locator("#app-card-transit .app-head").textContent(), new RegExp(en.m_appNeedsSetup));
    assert.match(await page.locator("#app-card-rss .app-head").textContent(), new RegExp(en.m_appCommunity));
    assert.equal(await page.locator("#app-card-rss .app-error").textContent(), "feed unreachable");
    assert.equal(await page.locator("#app-card-gone .app-missing").textContent(), en.m_appMissing);
    // The set-up app shows its settings block by itself, and the rail marks the section.
    assert.equal(await page.locator("#app-settings-transit p").textContent(), "Pick your stop");
    assert.equal(await page.locator(".mnav [data-section=apps] .mnav-dot").count(), 1);
    // The folds the list reports, closed but the rotation.
    assert.equal(await page.locator("#apps-fold-carousel").getAttribute("open"), "");
    assert.equal(await page.locator("#apps-fold-alerts").getAttribute("open"), null);
    assert.equal(await page.locator("#apps-fold-screen").getAttribute("open"), null);
    assert.equal(await page.locator("#apps-fold-advanced").getAttribute("open"), null);
    const [list] = await pluginCalls(page, "appsList");
    assert.deepEqual(list.args, { cmd: { cmd: "appsList" }, job: null });
    await saveScreen(page, "manager-apps");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("turning an official app off sends appsDisable and offers an undo that turns it on again", async () => {
    const answers = {
      ...START,
      "plugin.appsDisable": { resolve: { ok: true, message: "clock off", json: null } },
      "plugin.appsEnable": { resolve: { ok: true, message: "clock on", json: null } },
    };
    const { page, errors } = await openApps(answers);
    const listsBefore = (await pluginCalls(page, "appsList")).length;
    await page.click("#app-clock");
    await page.locator("#toasts .toast-undo").waitFor();
    const [off] = await pluginCalls(page, "appsDisable");
    assert.deepEqual(off.args.cmd, { cmd: "appsDisable", id: "clock" });
    assert.match(off.args.job, /^app-clock-[A-Za-z0-9_-]+$/);
    assert.deepEqual(await toastTexts(page), [fill(en.m_appGone, { name: "Clock" })]);
    assert.equal((await pluginCalls(page, "appsList")).length, listsBefore + 1);

    await page.click("#toasts .toast-undo");
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_appBack, { name: "Clock" })}")`).waitFor();
    const [on] = await pluginCalls(page, "appsEnable");
    assert.deepEqual(on.args.cmd, { cmd: "appsEnable", id: "clock" });
    assert.match(on.args.job, /^app-clock-[A-Za-z0-9_-]+$/);
    await page.waitForFunction((n) => window.__TOVIK_TEST__.calls.filter((c) => c.args?.cmd?.cmd === "appsList").length === n, listsBefore + 2);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("an app turned on while a slow list load runs is shown on: the list is read once more afterwards", async () => {
    const on = appsList({ notes: { enabled: true } });
    const answers = {
      ...START,
      "plugin.appsList": [{ resolve: appsList() }, { hold: true, resolve: appsList() }, { resolve: on }],
      "plugin.appsEnable": { resolve: { ok: true, message: "", json: null } },
    };
    const { page, errors } = await openApps(answers);
    // Entering again starts a load that hangs.
    await page.click(".mnav [data-section=apps]");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.appsList") === 1);
    await page.click("#app-notes");
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.args?.cmd?.cmd === "appsEnable"));
    // The enable's own load waits for the hanging one instead of running beside it.
    assert.equal((await pluginCalls(page, "appsList")).length, 2);
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.appsList"));
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_appOnDone, { name: "Notes" })}")`).waitFor();
    await page.locator(".rail .working-label").waitFor({ state: "detached" });
    assert.equal((await pluginCalls(page, "appsList")).length, 3);
    assert.equal(await page.locator("#app-notes").isChecked(), true);
    assert.equal(await page.locator("#app-notes").isDisabled(), false);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the more menu: arrow keys wrap, Escape closes it onto its button, a click outside closes it", async () => {
    const { page, errors } = await openApps();
    await page.click("#app-more-clock");
    const items = page.locator("#app-menu-clock [role=menuitem]");
    assert.deepEqual(await items.allTextContents(), [en.m_appSettings, en.m_appLogs, en.m_appRemove]);
    assert.equal(await page.locator("#app-more-clock").getAttribute("aria-expanded"), "true");
    const focused = () => page.evaluate(() => document.activeElement?.textContent);
    assert.equal(await focused(), en.m_appSettings);
    await page.keyboard.press("ArrowUp");
    assert.equal(await focused(), en.m_appRemove);
    await page.keyboard.press("ArrowDown");
    assert.equal(await focused(), en.m_appSettings);
    await page.keyboard.press("ArrowDown");
    assert.equal(await focused(), en.m_appLogs);
    await saveScreen(page, "manager-apps-menu");
    await page.keyboard.press("Escape");
    await page.locator("#app-menu-clock").waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.id), "app-more-clock");

    await page.click("#app-more-clock");
    await page.locator("#app-menu-clock").waitFor();
    // Clicks inside the box keep it open; one outside closes it.
    await page.dispatchEvent("#app-menu-clock", "click");
    assert.equal(await page.locator("#app-menu-clock").count(), 1);
    await page.click("#main h1");
    await page.locator("#app-menu-clock").waitFor({ state: "detached" });
    // Toggling it again opens it again: the document listener did not undo the button's press.
    await page.click("#app-more-clock");
    await page.locator("#app-menu-clock").waitFor();
    await page.click("#app-more-clock");
    await page.locator("#app-menu-clock").waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("deep links: an installed app that is off asks to be turned on; one that is on opens its settings", async () => {
    const answers = { ...START, "plugin.appsEnable": { resolve: { ok: true, message: "", json: null } } };
    const { page, errors } = await openApps(answers);
    await page.evaluate(() => window.__TOVIK_TEST__.emit("deep-link", { kind: "enable", id: "weather" }));
    await page.locator(".confirm #confirm-title").waitFor();
    assert.equal(await page.locator("#confirm-title").textContent(), fill(en.m_linkEnableTitle, { name: "Weather" }));
    assert.equal(await page.locator("#confirm-body").textContent(), `Rain or sun for your town. ${en.m_linkEnableBody}`);
    assert.equal(await page.locator("#confirm-no").textContent(), en.m_setupLater);
    await saveScreen(page, "manager-apps-link");
    await page.click("#confirm-yes");
    await page.locator(".confirm").waitFor({ state: "detached" });
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_appOnDone, { name: "Weather" })}")`).waitFor();
    const [enable] = await pluginCalls(page, "appsEnable");
    assert.deepEqual(enable.args.cmd, { cmd: "appsEnable", id: "weather" });

    // From another section, a link to an app that is on lands on its settings.
    await page.click(".mnav [data-section=tools]");
    await page.evaluate(() => window.__TOVIK_TEST__.emit("deep-link", { kind: "enable", id: "clock" }));
    await page.locator("#app-settings-clock").waitFor();
    assert.equal(await page.locator(".mnav [aria-current=page]").getAttribute("data-section"), "apps");
    assert.equal(await page.locator(".confirm").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("SDK: a token answer without a token fails with the plugin's missing-token text", async () => {
    const answers = { ...START, "plugin.sdk": [SDK_OFF, { resolve: { ok: true, message: "Token ready.", json: null } }, SDK_OFF] };
    const { page, errors } = await openApps(answers);
    await openAdvanced(page);
    assert.equal(await page.locator("#sdk-state").textContent(), `${en.m_sdkOffState} · ${en.m_sdkBridgeOn}`);
    await page.click("#sdk-on");
    await page.locator("#toasts .toast-err").waitFor();
    assert.equal(await page.locator("#toasts .toast-err .problem > p").textContent(), `${en.ctx_sdk} ${en.why_unknown}`);
    assert.equal(await page.locator("#toasts .toast-err pre").textContent(), "The plugin gave no token.");
    assert.equal(await page.locator("#sdk-token").count(), 0);
    const sent = (await pluginCalls(page, "sdk")).map((c) => c.args.cmd.action);
    assert.deepEqual(sent.slice(0, 3), ["status", "token", "status"]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // "Copy the details", the unknown cause says: the box's own button copies them, and when the
  // clipboard refuses, the details open to be copied by hand.
  for (const [name, refuses] of [["copies them", false], ["opens them when the clipboard refuses", true]]) {
    test(`a problem's copy button ${name}`, async () => {
      const answers = { ...START, "plugin.sdk": [SDK_OFF, { resolve: { ok: true, message: "Token ready.", json: null } }, SDK_OFF] };
      const { page, errors } = await openApps(answers);
      await page.evaluate((refuse) => {
        window.__copied = [];
        const writeText = async (text) => {
          if (refuse) throw new Error("clipboard refused");
          window.__copied.push(text);
        };
        Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
      }, refuses);
      await openAdvanced(page);
      await page.click("#sdk-on");
      const box = page.locator("#toasts .toast-err .problem");
      await box.waitFor();
      assert.equal(await box.locator("> p").textContent(), `${en.ctx_sdk} ${en.why_unknown}`);
      assert.equal(await box.locator("details").getAttribute("open"), null);
      const copy = box.getByRole("button", { name: en.copyDetails });
      await copy.click();
      if (refuses) {
        await box.locator("details[open]").waitFor();
        assert.equal(await copy.textContent(), en.copyDetails);
        assert.deepEqual(await page.evaluate(() => window.__copied), []);
      } else {
        await box.getByRole("button", { name: en.copied }).waitFor();
        assert.deepEqual(await page.evaluate(() => window.__copied), ["The plugin gave no token."]);
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test("SDK: a token never shows outside its box, in progress lines or failures, and leaving forgets it", async () => {
    const answers = {
      ...START,
      "plugin.sdk": [SDK_ON, { hold: true, resolve: { ok: false, message: `Refused: ${TOKEN} is revoked`, json: null } }, SDK_ON, { resolve: { ok: true, message: `Your token: ${TOKEN}\n`, json: null } }, SDK_ON],
    };
    const { page, errors } = await openApps(answers);
    await openAdvanced(page);
    await page.click("#sdk-show");
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("plugin.sdk") === 1);
    const job = (await pluginCalls(page, "sdk"))[1].args.job;
    await page.evaluate(([id, line]) => window.__TOVIK_TEST__.emit("job-progress", { job: id, line }), [job, `issued ${TOKEN}`]);
    assert.equal(await page.locator(".rail .working .working-step").count(), 0);
    const inDocument = () => page.evaluate((token) => document.documentElement.outerHTML.includes(token), TOKEN);
    assert.equal(await inDocument(), false);
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.sdk"));
    await page.locator("#toasts .toast-err").waitFor();
    assert.equal(await page.locator("#toasts .toast-err pre").textContent(), "Refused: [token] is revoked");
    assert.equal(await inDocument(), false);

    await page.click("#toasts .toast-err .toast-close");
    await page.click("#sdk-show");
    await page.locator("#sdk-token").waitFor();
    assert.equal(await page.locator("#sdk-token").textContent(), TOKEN);
    assert.equal(await page.locator(".sdk-token-box [role=note]").textContent(), en.m_sdkTokenOnce);
    await saveScreen(page, "manager-apps-token");
    await page.click(".mnav [data-section=tools]");
    await page.click(".mnav [data-section=apps]");
    await page.locator("#sdk-state").waitFor();
    assert.equal(await page.locator("#sdk-token").count(), 0);
    assert.equal(await inDocument(), false);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("adding a program needs a command that is not an option and a folder", async () => {
    const answers = { ...START, pick_folder: { resolve: "/home/ana/relogio" }, "plugin.appsAdd": { resolve: { ok: true, message: "added", json: null } } };
    const { page, errors } = await openApps(answers);
    await openAdvanced(page);
    const add = page.locator("#program-add");
    assert.equal(await add.textContent(), en.m_programAdd);
    await page.fill("#program-cmd", "node relogio.js");
    assert.equal(await add.isDisabled(), true);
    await page.click("#program-folder");
    await page.locator("#program-cwd").waitFor();
    assert.equal(await page.locator("#program-folder").textContent(), en.m_programFolderChange);
    assert.equal(await add.isDisabled(), false);
    await page.fill("#program-cmd", "-x");
    assert.equal(await add.isDisabled(), true);
    await page.fill("#program-cmd", "  node relogio.js ");
    const listsBefore = (await pluginCalls(page, "appsList")).length;
    await add.click();
    await page.locator(`#toasts .toast-text:text-is("${en.m_programAdded}")`).waitFor();
    const [sent] = await pluginCalls(page, "appsAdd");
    assert.deepEqual(sent.args.cmd, { cmd: "appsAdd", command: "node relogio.js", cwd: "/home/ana/relogio" });
    assert.equal(await page.inputValue("#program-cmd"), "");
    assert.equal(await page.locator("#program-cwd").count(), 0);
    assert.equal((await pluginCalls(page, "appsList")).length, listsBefore + 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a fold's state is stored only when the user turns it to a new one", async () => {
    const { page, errors } = await openApps();
    const stored = () => page.evaluate(() => localStorage.getItem("tovik.apps.sections"));
    assert.equal(await stored(), null);
    // A toggle that leaves the fold as it was shown stores nothing.
    await page.evaluate(() => document.getElementById("apps-fold-advanced").dispatchEvent(new Event("toggle")));
    assert.equal(await stored(), null);
    await page.click("#apps-fold-advanced > summary");
    await page.waitForFunction(() => localStorage.getItem("tovik.apps.sections") !== null);
    assert.deepEqual(JSON.parse(await stored()), { advanced: true });
    await page.click("#apps-fold-carousel > summary");
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("tovik.apps.sections")).carousel === false);
    assert.deepEqual(JSON.parse(await stored()), { advanced: true, carousel: false });
    // Renders keep the user's choice: the closed rotation fold stays closed.
    await page.click("#app-more-clock");
    await page.click("#main h1");
    assert.equal(await page.locator("#apps-fold-carousel").getAttribute("open"), null);
    assert.equal(await page.locator("#apps-fold-advanced").getAttribute("open"), "");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a bar card's preview draws its fill in blue, also after a re-render and a new canvas", async () => {
    const { page, errors } = await openApps();
    // The large bar of a one-item card: its fill starts at x 12 on the row at y 136, 14 high.
    const fillColour = () =>
      page.evaluate(() => {
        const canvas = document.querySelector("#app-card-clock canvas.app-preview");
        const [r, g, b] = canvas.getContext("2d").getImageData(60, 142, 1, 1).data;
        return `#${[r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("")}`;
      });
    await page.waitForFunction(() => {
      const canvas = document.querySelector("#app-card-clock canvas.app-preview");
      return canvas && canvas.getContext("2d").getImageData(60, 142, 1, 1).data[3] === 255;
    });
    assert.equal(await fillColour(), "#60a5fa");
    await page.click("#app-more-clock");
    await page.click("#main h1");
    assert.equal(await fillColour(), "#60a5fa");
    await page.click(".mnav [data-section=tools]");
    await page.click(".mnav [data-section=apps]");
    await page.locator("#app-card-clock canvas.app-preview").waitFor();
    await page.waitForFunction(() => document.querySelector("#app-card-clock canvas.app-preview").getContext("2d").getImageData(60, 142, 1, 1).data[3] === 255);
    assert.equal(await fillColour(), "#60a5fa");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a moving preview plays while hovered, lays its frames under the card, fetched once per slot, and stops on leaving", async () => {
    const red = Buffer.from(encodeFrame(new Uint16Array(SCREEN_PIXELS).fill(0xf800))).toString("base64");
    const moving = { ...BAR_CARD, items: [{ t: "bar", value: 0.8, label: "load", fx: "blink" }], anim: { steps: [[3, 100], [4, 100]] } };
    const answers = { ...START, "plugin.appsList": { resolve: appsList({ clock: { preview: moving } }) }, screen_frame: { resolve: red } };
    const { page, errors } = await openApps(answers);
    const canvas = page.locator("#app-card-clock canvas.app-preview-moves");
    assert.equal(await canvas.getAttribute("tabindex"), "0");
    const pixel = (x, y) =>
      `(() => { const [r, g, b] = document.querySelector("#app-card-clock canvas.app-preview").getContext("2d").getImageData(${x}, ${y}, 1, 1).data; return [r, g, b].join(","); })()`;
    const blue = "96,165,250";
    await page.waitForFunction(`${pixel(60, 142)} === "${blue}"`);
    for (let round = 0; round < 2; round++) {
      await canvas.hover();
      // The frame shows below the card; the blinking bar goes away and comes back.
      await page.waitForFunction(`${pixel(200, 220)} === "255,0,0"`);
      await page.waitForFunction(`${pixel(60, 142)} === "255,0,0"`);
      await page.waitForFunction(`${pixel(60, 142)} === "${blue}"`);
      await page.mouse.move(5, 5);
      await page.waitForFunction(`${pixel(200, 220)} !== "255,0,0"`);
      assert.equal(await page.evaluate(pixel(60, 142)), blue);
    }
    const slots = (await calls(page)).filter((c) => c.cmd === "screen_frame").map((c) => c.args.slot);
    assert.deepEqual(slots.sort(), [3, 4]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the app runner's start failure shows only when it is neither an old plugin nor the panic", async () => {
    const cases = [
      ["The apps are paused (PANIC).", false],
      ["As apps estão pausadas (pânico).", false],
      ["Unknown command: apps start", false],
      ["The app runner crashed.", true],
    ];
    for (const [message, shown] of cases) {
      const answers = managerAnswers({ "plugin.appsStart": { resolve: { ok: false, message, json: null } }, "plugin.appsList": { resolve: appsList() }, "plugin.sdk": SDK_OFF });
      const { page, errors } = await openApps(answers);
      await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.args?.cmd?.cmd === "appsStart"));
      await page.locator(".rail .working-label").waitFor({ state: "detached" });
      const texts = await toastTexts(page);
      assert.deepEqual(texts, shown ? [`${en.ctx_appsStart} ${en.why_unknown}`] : [], message);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });
});
