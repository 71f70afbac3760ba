// An app's settings form, its access questions and the schedule, pin and alert controls in
// headless Chromium over the stand-in bridge: the control each choice count gets, the searchable
// list, suggestions and location, account connections, setup requests, and the pin panel.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { pauseClock, saveScreen, startHarness } from "./harness.mjs";
import { MANAGER, fillText as fill, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;

const okAnswer = (json = null) => ({ resolve: { ok: true, message: "", json } });
const letters = (n, prefix) => Array.from({ length: n }, (_, i) => `${prefix}${String(i + 1).padStart(2, "0")}`);

const FORM_SCHEMA = [
  { key: "four", type: "select", label: "Four", options: letters(4, "f") },
  { key: "five", type: "select", label: "Five", options: letters(5, "v") },
  { key: "many", type: "select", label: "Thirteen", options: letters(13, "t") },
  { key: "two", type: "select", label: "Two of twelve", options: letters(12, "w"), max: 2 },
  { key: "big", type: "select", label: "Eighty", options: letters(80, "b") },
  { key: "region", type: "select", label: "Region", options: ["eu", "am"], default: "eu" },
  {
    key: "country",
    type: "select",
    label: "Country",
    options: ["pt", "es", "fr", "br", "us"],
    dependsOn: "region",
    optionsBy: { eu: ["pt", "es", "fr"], am: ["br", "us"] },
    default: "es",
  },
  { key: "level", type: "number", label: "Level", min: 1, max: 5 },
  { key: "city", type: "text", label: "City", suggest: "city" },
];

function listOf(apps, extra = {}) {
  return okAnswer({ apps, when: "rotation", sessionsDwell: 10, ...extra });
}

const FORM_APP = { id: "setapp", official: true, enabled: true, name: "Setter", schema: FORM_SCHEMA, values: { five: "zz" } };
const COORDS_APP = {
  id: "geo",
  official: true,
  enabled: true,
  name: "Geo",
  schema: [
    { key: "town", type: "text", label: "Town", suggest: "city" },
    { key: "spot", type: "text", label: "Spot", suggest: "city", coords: true },
  ],
};
const CONNECT_APP = { id: "mail", official: true, enabled: true, name: "Mail", schema: [{ key: "account", type: "connect", provider: "google", label: "Account" }] };

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const pluginCalls = async (page, tag) => (await calls(page)).filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === tag);
const commandCalls = async (page, cmd) => (await calls(page)).filter((c) => c.cmd === cmd);

async function openManager(answers, { clock = false } = {}) {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers: managerAnswers({ "plugin.sdk": okAnswer({ on: false, bridge: "running", sessions: [] }), ...answers }) });
  await page.addInitScript(() => localStorage.removeItem("tovik.apps.sections"));
  if (clock) await page.clock.install();
  await page.goto(`${harness.origin}/index.html?lang=en`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  if (clock) await pauseClock(page);
  return { page, errors };
}

async function openApps(answers, options) {
  const opened = await openManager(answers, options);
  await opened.page.click(".mnav [data-section=apps]");
  await opened.page.locator(".app-list").waitFor();
  return opened;
}

async function openSettings(page, id) {
  await page.click(`#app-more-${id}`);
  await page.click(`#app-menu-${id} [role=menuitem]:text-is("${en.m_appSettings}")`);
  await page.locator(`#app-settings-${id} .app-form-wrap`).waitFor();
}

describe("app settings form", () => {
  test("each field gets the control its choice count calls for; the searchable list shows 50 of 80", async () => {
    const { page, errors } = await openApps({ "plugin.appsList": listOf([FORM_APP]) });
    await openSettings(page, "setapp");
    // One pick of 4: segmented buttons.
    assert.equal(await page.locator("#tab-setapp-four").getAttribute("role"), "group");
    assert.equal(await page.locator("#tab-setapp-four button[aria-pressed]").count(), 4);
    // One pick of 5: a native list, with an empty first entry for the unknown stored value.
    assert.equal(await page.locator("#tab-setapp-five").evaluate((el) => el.tagName), "SELECT");
    assert.deepEqual(await page.locator("#tab-setapp-five option").evaluateAll((os) => os.map((o) => o.value)), ["", ...letters(5, "v")]);
    // One pick of 13: the searchable list.
    assert.equal(await page.locator("#tab-setapp-many").getAttribute("role"), "combobox");
    // Two picks of 12: segmented, the rest disabled once two are chosen.
    const two = page.locator("#tab-setapp-two button");
    assert.equal(await two.count(), 12);
    await two.nth(0).click();
    await two.nth(3).click();
    assert.deepEqual(await page.locator("#tab-setapp-two button:disabled").count(), 10);
    assert.match(await page.locator("[data-key='field-tab-setapp-two']").textContent(), new RegExp(fill(en.m_appPicks, { n: 2 })));

    // 80 choices: 50 shown and the 30 more.
    await page.click("#tab-setapp-big");
    assert.equal(await page.locator("#tab-setapp-big-list [role=option]").count(), 50);
    assert.equal(await page.locator("[data-key='field-tab-setapp-big'] .combo-more").textContent(), fill(en.m_appMoreChoices, { n: 30 }));
    await page.keyboard.type("b7");
    assert.deepEqual(await page.locator("#tab-setapp-big-list [role=option]").allTextContents(), letters(80, "b").filter((v) => v.includes("b7")));
    await page.keyboard.type("x");
    assert.equal(await page.locator("[data-key='field-tab-setapp-big'] .combo-none").textContent(), en.m_appNoMatch);
    await page.keyboard.press("Escape");
    await page.click("#tab-setapp-big");
    await page.keyboard.press("ArrowDown");
    await saveScreen(page, "manager-app-form");
    // A mouse press on an option keeps the focus in the input, and the click takes it.
    await page.locator("#tab-setapp-big-list [role=option]").nth(2).dispatchEvent("mousedown");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "tab-setapp-big");
    await page.locator("#tab-setapp-big-list [role=option]").nth(2).click();
    await page.locator("#tab-setapp-big-list").waitFor({ state: "detached" });
    assert.equal(await page.inputValue("#tab-setapp-big"), "b03");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a parent's change ripples to its dependants; a decimal comma saves as a point; a bad number blocks saving", async () => {
    const { page, errors } = await openApps({ "plugin.appsList": listOf([FORM_APP]), "plugin.appsConfig": okAnswer() });
    await openSettings(page, "setapp");
    assert.equal(await page.locator("#tab-setapp-country button[aria-pressed=true]").textContent(), "es");
    await page.click("#tab-setapp-region button[data-value=am]");
    assert.deepEqual(await page.locator("#tab-setapp-country button").allTextContents(), ["br", "us"]);
    assert.equal(await page.locator("#tab-setapp-country button[aria-pressed=true]").textContent(), "br");

    await page.fill("#tab-setapp-level", "abc");
    assert.equal(await page.locator("#tab-setapp-level-err").textContent(), fill(en.m_appNumberRange, { min: 1, max: 5 }));
    assert.equal(await page.locator("#app-settings-setapp .field-problem").count(), 1);
    assert.equal(await page.locator("#tab-save-setapp").isDisabled(), true);
    // The unknown stored value of "five" needs a choice before anything saves.
    await page.selectOption("#tab-setapp-five", "v02");
    await page.fill("#tab-setapp-level", "3,5");
    assert.equal(await page.locator("#app-settings-setapp .field-problem").count(), 0);
    await page.click("#tab-save-setapp");
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_appSaved, { name: "Setter" })}")`).waitFor();
    const [save] = await pluginCalls(page, "appsConfig");
    assert.equal(save.args.cmd.id, "setapp");
    const values = Object.fromEntries(save.args.cmd.values.map((v) => [v.key, v.value]));
    assert.equal(values.level, "3.5");
    assert.equal(values.region, "am");
    assert.equal(values.country, "br");
    assert.equal(values.two, "");
    assert.match(save.args.job, /^appSave-setapp-/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("suggestions: one key asks nothing, quick typing asks once 250 ms after the last key, a late answer for old text is dropped", async () => {
    const answers = {
      "plugin.appsList": listOf([FORM_APP]),
      apps_suggest: [
        { resolve: [{ value: "São Paulo", label: "São Paulo, SP" }] },
        { hold: true, resolve: [{ value: "Salvador" }] },
        { resolve: [{ value: "Salto" }] },
      ],
    };
    const { page, errors } = await openApps(answers, { clock: true });
    await openSettings(page, "setapp");
    await page.fill("#tab-setapp-city", "S");
    await page.clock.runFor(1000);
    assert.equal((await commandCalls(page, "apps_suggest")).length, 0);
    await page.fill("#tab-setapp-city", "Sa");
    await page.clock.runFor(100);
    await page.fill("#tab-setapp-city", "São");
    await page.clock.runFor(249);
    assert.equal((await commandCalls(page, "apps_suggest")).length, 0);
    await page.clock.runFor(2);
    const asked = await commandCalls(page, "apps_suggest");
    assert.deepEqual(asked.map((c) => c.args), [{ id: "setapp", key: "city", q: "São" }]);
    await page.locator("#tab-setapp-city-list [role=option]").waitFor();
    assert.deepEqual(await page.locator("#tab-setapp-city-list [role=option]").allTextContents(), ["São Paulo, SP"]);
    await page.click("#tab-setapp-city-list [role=option]");
    assert.equal(await page.inputValue("#tab-setapp-city"), "São Paulo");

    // The held answer belongs to "Sa"; the text moved on before it came.
    await page.fill("#tab-setapp-city", "Sa");
    await page.clock.runFor(300);
    await page.waitForFunction(() => window.__TOVIK_TEST__.holding("apps_suggest") === 1);
    await page.fill("#tab-setapp-city", "Sal");
    await page.evaluate(() => window.__TOVIK_TEST__.release("apps_suggest"));
    await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
    assert.equal(await page.locator("#tab-setapp-city-list [role=option]:text-is('Salvador')").count(), 0);
    await page.clock.runFor(300);
    await page.locator("#tab-setapp-city-list [role=option]:text-is('Salto')").waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a refused location offers the internet address's place: apps_place with nulls, and a place without region fills the name alone", async () => {
    const answers = {
      "plugin.appsList": listOf([COORDS_APP]),
      os_location: { reject: "denied" },
      apps_place: { resolve: { name: "Lisbon", region: "", lat: 38.7223, lon: -9.1393, approx: true } },
    };
    const { page, errors } = await openApps(answers);
    await openSettings(page, "geo");
    await page.click("#tab-geo-town-locate");
    await page.locator("#tab-geo-town-locate-ip").waitFor();
    assert.match(await page.locator("#tab-geo-town-locate-note").textContent(), new RegExp(en.m_appLocateOffer.slice(0, 30)));
    assert.equal((await commandCalls(page, "apps_place")).length, 0);
    await page.click("#tab-geo-town-locate-ip");
    await page.locator("#tab-geo-town-locate-note.locate-done").waitFor();
    assert.deepEqual((await commandCalls(page, "apps_place")).map((c) => c.args), [{ lat: null, lon: null, lang: "en" }]);
    assert.equal(await page.inputValue("#tab-geo-town"), "Lisbon");
    assert.equal(await page.locator("#tab-geo-town-locate-note").textContent(), fill(en.m_appLocatedApprox, { place: "Lisbon" }));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a located position fills name and region with its accuracy, and a coordinate field its coordinates", async () => {
    const answers = {
      "plugin.appsList": listOf([COORDS_APP]),
      os_location: { resolve: { lat: 41.14961, lon: -8.61099, accuracy_m: 1234 } },
      apps_place: { resolve: { name: "Porto", region: "Norte", lat: 41.1496, lon: -8.611, approx: false } },
    };
    const { page, errors } = await openApps(answers);
    await openSettings(page, "geo");
    await page.click("#tab-geo-town-locate");
    await page.locator("#tab-geo-town-locate-note.locate-done").waitFor();
    assert.equal(await page.inputValue("#tab-geo-town"), "Porto, Norte");
    assert.equal(await page.locator("#tab-geo-town-locate-note").textContent(), fill(en.m_appLocated, { place: "Porto, Norte", acc: "±1.2 km" }));
    assert.deepEqual((await commandCalls(page, "apps_place")).map((c) => c.args), [{ lat: 41.14961, lon: -8.61099, lang: "en" }]);
    await page.click("#tab-geo-spot-locate");
    await page.locator("#tab-geo-spot-locate-note.locate-done").waitFor();
    assert.equal(await page.inputValue("#tab-geo-spot"), "41.1496,-8.6110");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("account connections", () => {
  test("a connection waits until the list shows the account", async () => {
    const connected = { ...CONNECT_APP, values: { account: "ana@example.com" } };
    const answers = {
      "plugin.appsList": [listOf([CONNECT_APP]), listOf([CONNECT_APP]), listOf([connected])],
      "plugin.appsConnect": okAnswer(),
    };
    const { page, errors } = await openApps(answers, { clock: true });
    await openSettings(page, "mail");
    assert.equal(await page.locator("#tab-mail-account-connect").textContent(), fill(en.m_connectWith, { who: "Google" }));
    await page.click("#tab-mail-account-connect");
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_connectOpened, { who: "Google" })}")`).waitFor();
    const [connect] = await pluginCalls(page, "appsConnect");
    assert.deepEqual(connect.args.cmd, { cmd: "appsConnect", id: "mail", provider: "google" });
    assert.equal(await page.locator("#tab-mail-account-note").textContent(), fill(en.m_connectWaiting, { who: "Google" }));
    assert.equal(await page.locator("#tab-mail-account-connect").textContent(), fill(en.m_connectAgain, { who: "Google" }));
    // The third read shows the account; the next check stops waiting.
    await page.clock.runFor(3000);
    await page.locator(".account-who").waitFor();
    assert.equal(await page.locator(".account-who").textContent(), fill(en.m_connectedAs, { account: "ana@example.com" }));
    await page.clock.runFor(3000);
    const settled = (await pluginCalls(page, "appsList")).length;
    await page.clock.runFor(15_000);
    assert.equal((await pluginCalls(page, "appsList")).length, settled);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a connection stops waiting after 5 minutes when the account never shows", async () => {
    const answers = { "plugin.appsList": listOf([CONNECT_APP]), "plugin.appsConnect": okAnswer() };
    const { page, errors } = await openApps(answers, { clock: true });
    await openSettings(page, "mail");
    await page.click("#tab-mail-account-connect");
    await page.locator("#tab-mail-account-note").waitFor();
    await page.clock.runFor(60_000);
    assert.equal(await page.locator("#tab-mail-account-connect").textContent(), fill(en.m_connectAgain, { who: "Google" }));
    const during = (await pluginCalls(page, "appsList")).length;
    await page.clock.runFor(4 * 60_000 + 3000);
    assert.ok((await pluginCalls(page, "appsList")).length > during + 50);
    assert.equal(await page.locator("#tab-mail-account-connect").textContent(), fill(en.m_connectWith, { who: "Google" }));
    const stopped = (await pluginCalls(page, "appsList")).length;
    await page.clock.runFor(30_000);
    assert.equal((await pluginCalls(page, "appsList")).length, stopped);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("setup requests", () => {
  test("putting a setup request off shows the next; not now on an alerts question sends later", async () => {
    const status = {
      sessions: [],
      apps: [
        { id: "transit", name: "Transit", needsSetup: true, reason: "Pick your stop", keys: ["stop"] },
        { id: "pager", name: "Pager", askAlerts: true, alertsFor: "for new pages" },
      ],
    };
    const transit = { id: "transit", official: true, enabled: true, name: "Transit", needsSetup: true, schema: [{ key: "stop", type: "text", label: "Stop", required: true }] };
    const pager = { id: "pager", official: true, enabled: true, name: "Pager", screen: false, alerts: null, alertsState: "asked", askAlerts: true };
    const answers = { "plugin.status": okAnswer(status), "plugin.appsList": listOf([transit, pager]), "plugin.appsAlerts": okAnswer() };
    const { page, errors } = await openManager(answers);
    await page.locator("[data-key='setup-transit']").waitFor();
    assert.match(await page.locator("[data-key='setup-transit']").textContent(), /Pick your stop/);
    assert.equal(await page.locator("#setup-save-transit").isDisabled(), true);
    await page.click("#setup-later");
    await page.locator("[data-key='alerts-pager']").waitFor();
    assert.equal(await page.locator("[data-key='setup-transit']").count(), 0);
    // The question is whole; the app's own words stand on their line.
    assert.equal(await page.locator("[data-key='alerts-pager'] .setup-ask").textContent(), fill(en.m_alertsAsk, { name: "Pager" }));
    assert.equal(await page.locator("[data-key='alerts-pager'] .alerts-about").textContent(), fill(en.m_alertsAbout, { about: "for new pages" }));
    await page.click("#alerts-later");
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_appAlertsLaterDone, { name: "Pager" })}")`).waitFor();
    const [later] = await pluginCalls(page, "appsAlerts");
    assert.deepEqual(later.args.cmd, { cmd: "appsAlerts", id: "pager", on: false, later: true });
    assert.match(later.args.job, /^appAlerts-pager-/);
    assert.equal(await page.locator(".setup-card").count(), 0);
    // Another section's page frame leaves them off for the rest of the run too.
    await page.click(".mnav [data-section=tools]");
    assert.equal(await page.locator(".setup-card").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("schedule, pin and alert controls", () => {
  const clock = { id: "clock", official: true, enabled: true, name: "Clock", dwell: 10 };
  const weather = { id: "weather", official: true, enabled: true, name: "Weather", dwell: 20 };
  const pager = {
    id: "pager",
    official: true,
    enabled: true,
    name: "Pager",
    alerts: true,
    alertTypes: [{ id: "page", label: "Pages", level: "important" }, { id: "news", label: "News", new: true }],
  };
  const PIN_A = { id: "clock", when: "after", afterMin: 30 };
  const base = (extra = {}) => listOf([clock, weather, pager], { order: ["sessions", "clock", "weather"], pin: PIN_A, quiet: { on: false }, limitsTop: true, ...extra });

  test("the carousel's ends cannot move outward; a move sends its position", async () => {
    const { page, errors } = await openApps({ "plugin.appsList": base(), "plugin.appsOrder": okAnswer() });
    const rows = page.locator("#apps-fold-carousel .carousel-row");
    assert.deepEqual(await rows.evaluateAll((els) => els.map((el) => el.dataset.member)), ["sessions", "clock", "weather"]);
    assert.equal(await rows.first().locator(".carousel-up").isDisabled(), true);
    assert.equal(await rows.last().locator(".carousel-down").isDisabled(), true);
    await rows.nth(2).locator(".carousel-up").click();
    await page.locator(`#toasts .toast-text:text-is("${en.m_done}")`).waitFor();
    const [order] = await pluginCalls(page, "appsOrder");
    assert.deepEqual(order.args.cmd, { cmd: "appsOrder", id: "weather", position: 2 });
    assert.deepEqual(await rows.evaluateAll((els) => els.map((el) => el.dataset.member)), ["sessions", "weather", "clock"]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a stored idle delay of 45 s is offered as 45 s", async () => {
    const { page, errors } = await openApps({ "plugin.appsList": base({ when: "idle", idleAfterS: 45 }) });
    await page.locator("#apps-idle-after").waitFor();
    assert.equal(await page.locator("#apps-idle-after option:checked").textContent(), fill(en.m_appsDwellSec, { n: 45 }));
    assert.ok((await page.locator("#apps-idle-after option").allTextContents()).includes(en.m_appsIdleHour));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("pinning B while A is pinned offers an undo that pins A again with its old condition", async () => {
    const answers = { "plugin.appsList": base(), "plugin.appsPin": okAnswer() };
    const { page, errors } = await openApps(answers);
    await page.click("#app-more-weather");
    await page.click(`#app-menu-weather [role=menuitem]:text-is("${en.m_appPin}")`);
    await page.locator("#app-pin-weather").waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.id), "app-pin-when-weather");
    assert.equal(await page.locator("#app-pin-weather .pin-replace").textContent(), fill(en.m_appPinReplaceNote, { prev: "Clock" }));
    // A window pin whose to hour is 23: choosing 23 as the from hour moves the to hour to 0.
    await page.selectOption("#app-pin-when-weather", "window");
    await page.selectOption("#app-pin-to-weather", "23");
    await page.selectOption("#app-pin-from-weather", "23");
    assert.equal(await page.locator("#app-pin-to-weather").inputValue(), "0");
    assert.equal(await page.locator("#app-pin-to-weather option[value='23']").count(), 0);
    await page.locator("#app-pin-go-weather").scrollIntoViewIfNeeded();
    await saveScreen(page, "manager-app-pin");
    await page.click("#app-pin-go-weather");
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_appPinReplaced, { name: "Weather", prev: "Clock" })}")`).waitFor();
    await page.locator("#app-pin-weather").waitFor({ state: "detached" });
    const [pinB] = await pluginCalls(page, "appsPin");
    assert.deepEqual(pinB.args.cmd, { cmd: "appsPin", id: "weather", when: "window", from: 23, to: 0 });
    assert.equal(await page.locator("#app-card-weather").getAttribute("class"), "app-card card app-on app-pinned");
    await page.click("#toasts .toast-undo");
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_appPinBack, { prev: "Clock" })}")`).waitFor();
    const [, pinA] = await pluginCalls(page, "appsPin");
    assert.deepEqual(pinA.args.cmd, { cmd: "appsPin", id: "clock", when: "after", afterMin: 30 });
    assert.match(await page.locator("#app-card-clock .app-pinned-chip").textContent(), new RegExp(fill(en.m_appPinnedWhen_after, { n: 30 })));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a refused pin keeps the panel and shows the plugin's words as the toast's details", async () => {
    const refusal = "Choose 1 to 240 minutes.";
    const answers = { "plugin.appsList": base({ pin: null }), "plugin.appsPin": { resolve: { ok: false, message: refusal, json: null } } };
    const { page, errors } = await openApps(answers);
    await page.click("#app-more-weather");
    await page.click(`#app-menu-weather [role=menuitem]:text-is("${en.m_appPin}")`);
    await page.selectOption("#app-pin-when-weather", "after");
    await page.selectOption("#app-pin-after-weather", "60");
    await page.click("#app-pin-go-weather");
    await page.locator("#toasts .toast-err").waitFor();
    assert.match(await page.locator("#toasts .toast-err .problem > p").textContent(), new RegExp(fill(en.ctx_appPin, { name: "Weather" })));
    assert.equal(await page.locator("#toasts .toast-err details pre").textContent(), refusal);
    const [pin] = await pluginCalls(page, "appsPin");
    assert.deepEqual(pin.args.cmd, { cmd: "appsPin", id: "weather", when: "after", afterMin: 60 });
    assert.equal(await page.locator("#app-pin-weather").count(), 1);
    assert.equal(await page.locator("#app-card-weather .app-pinned-chip").count(), 0);
    await page.focus("#app-pin-when-weather");
    await page.keyboard.press("Escape");
    await page.locator("#app-pin-weather").waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.id), "app-more-weather");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("an alert history of 12 records shows 10 and offers all 12; alert kinds switch by kind", async () => {
    const history = Array.from({ length: 12 }, (_, i) => ({ at: 1_765_000_000_000 + i * 60_000, outcome: i === 0 ? "dropped" : "delivered", why: i === 0 ? "quiet" : undefined, type: "page", title: `Page ${i + 1}`, count: i === 1 ? 3 : 1 }));
    const answers = { "plugin.appsList": base(), "plugin.appsAlertHistory": okAnswer({ history }), "plugin.appsAlertType": okAnswer() };
    const { page, errors } = await openApps(answers);
    assert.equal(await page.locator("#app-alert-type-pager-news").isChecked(), true);
    assert.match(await page.locator("[data-key='app-alert-type-pager-news']").textContent(), new RegExp(fill(en.m_appAlertTypeNew, { label: "News" }).replace(/[()]/g, "\\$&")));
    assert.match(await page.locator("[data-key='app-alert-type-pager-page']").textContent(), new RegExp(en.m_appAlertImportant));
    await page.click("#app-alert-history-pager");
    await page.locator("#app-alert-list-pager").waitFor();
    assert.equal(await page.locator("#app-alert-list-pager .alert-row").count(), 10);
    assert.equal(await page.locator("#app-alert-history-more-pager").textContent(), fill(en.m_appAlertHistoryAll, { n: 12 }));
    assert.match(await page.locator("#app-alert-list-pager .alert-row").first().textContent(), new RegExp(en.m_alertWhy_quiet));
    assert.match(await page.locator("#app-alert-list-pager .alert-row").nth(1).textContent(), new RegExp(`${en.m_alertOut_delivered} \\(×3\\)`));
    await page.click("#app-alert-history-more-pager");
    assert.equal(await page.locator("#app-alert-list-pager .alert-row").count(), 12);
    await page.click("#app-alert-type-pager-news");
    await page.locator("#toasts .toast-text").filter({ hasText: fill(en.m_appAlertTypeOffDone, { name: "Pager", type: "News" }) }).waitFor();
    const [type] = await pluginCalls(page, "appsAlertType");
    assert.deepEqual(type.args.cmd, { cmd: "appsAlertType", id: "pager", type: "news", on: false });
    assert.deepEqual(errors, []);
    await page.close();
  });
});
