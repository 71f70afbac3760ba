// The app catalogue in headless Chromium over the stand-in bridge: the search's pace, pages and
// late pages, installing with consent (community apps stay off, maker-made ones are turned on),
// the plugin's consent refusal, the update consent from the apps list, and install deep links.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { drained, pauseClock, saveScreen, startHarness } from "./harness.mjs";
import { MANAGER, fillText as fill, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;

const ok = (json = null, message = "") => ({ resolve: { ok: true, message, json } });

const CARD = { v: 1, title: "Rain", items: [{ t: "big", value: "12", label: "mm today" }, { t: "bar", value: 0.4, label: "chance" }] };
const STORE = [
  {
    id: "rain",
    name: "Rain radar",
    category: "daily",
    description: { en: "Shows the rain expected in your town for the next hours, with a bar of the chance of rain. ".repeat(4), pt: "Chuva" },
    version: "1.2.0",
    author: "Ana Lima",
    installs: 1234,
    rating: { avg: 4.56, count: 18 },
    shot: "/apps/rain/media/shot-1.png",
    icon: "/apps/rain/media/icon.png",
    access: { network: ["api.rain.example"], sessions: false, alerts: true },
    installed: false,
  },
  {
    id: "focus",
    name: "Focus timer",
    category: "computer",
    description: { en: "A pomodoro timer that follows your AI sessions.", pt: "" },
    version: "0.4.1",
    author: "Tovik",
    installs: 1,
    rating: null,
    card: CARD,
    access: { network: [], sessions: true, alerts: false, system: ["cpu", "memory"] },
    firstParty: true,
    installed: false,
  },
  {
    id: "tides",
    name: "Tides",
    category: "daily",
    description: { en: "High and low tide.", pt: "" },
    version: "2.0.0",
    author: null,
    installs: 0,
    rating: { avg: 5.1, count: 2 },
    access: { network: [] , sessions: false, alerts: false },
    installed: false,
  },
  {
    id: "stocks",
    name: "Stocks",
    category: "money",
    description: { en: "Your watch list.", pt: "" },
    version: "1.0.0",
    author: "Bo",
    installs: 40,
    rating: null,
    card: { v: 1, title: "Stocks", items: [{ t: "big", value: "+1.2%", label: "today" }] },
    access: { network: ["quotes.example.com"], sessions: false, alerts: false, plans: true },
    installed: false,
  },
];

function appsList(extra = []) {
  const apps = [
    { id: "clock", official: true, enabled: true, names: { en: "Clock" }, promise: "The time, big and clear", category: "daily" },
    { id: "weather", official: true, enabled: false, name: "Weather", promise: "Rain or sun for your town", category: "daily" },
    {
      id: "feeds",
      kind: "community",
      enabled: true,
      name: "Feeds",
      version: "1.0.0",
      access: { network: ["feeds.example.com"], sessions: false, alerts: false },
      updateAvailable: { version: "1.1.0", network: ["feeds.example.com", "cdn.feeds.example.com"], sessions: false, alerts: false },
    },
    ...extra,
  ];
  return { ok: true, message: "", json: { apps } };
}

// Answers the catalogue by query, category and page (two items a page), and media by path. A
// test may hold the answers of some pages back (window.__CATALOGUE__.holdPages) and let them go.
function catalogueStandIn({ store, failing }) {
  const ipc = window.__TOVIK_IPC__;
  if (!ipc) return;
  const original = ipc.invoke.bind(ipc);
  const held = [];
  const control = {
    holdPages: [],
    release: () => {
      const next = held.shift();
      next?.();
      return Boolean(next);
    },
    holding: () => held.length,
  };
  window.__CATALOGUE__ = control;
  const shot = () => {
    const canvas = document.createElement("canvas");
    canvas.width = 240;
    canvas.height = 240;
    const g = canvas.getContext("2d");
    const fillStyle = g.createLinearGradient(0, 0, 0, 240);
    fillStyle.addColorStop(0, "#1b3a5c");
    fillStyle.addColorStop(1, "#0b0b0d");
    g.fillStyle = fillStyle;
    g.fillRect(0, 0, 240, 240);
    g.fillStyle = "#7484ff";
    for (let i = 0; i < 9; i++) g.fillRect(24 + i * 22, 200 - (i * 37) % 120 - 30, 14, (i * 37) % 120 + 30);
    g.fillStyle = "#eeeeee";
    g.font = "bold 28px sans-serif";
    g.fillText("12 mm", 24, 48);
    return canvas.toDataURL("image/png");
  };
  ipc.invoke = async (cmd, args) => {
    const answer = await original(cmd, args);
    if (cmd === "apps_media") {
      if (args.path.includes("/shot-")) return shot();
      return "not a picture";
    }
    if (cmd !== "apps_catalogue") return answer;
    const page = args.page ?? 1;
    if (control.holdPages.includes(page)) await new Promise((resolve) => held.push(resolve));
    if (failing) throw "Couldn't reach apps.tovik.example.";
    const q = (args.q ?? "").toLowerCase();
    const found = store.filter((entry) => (args.category === null || entry.category === args.category) && (entry.id.includes(q) || entry.name.toLowerCase().includes(q)));
    const items = found.slice((page - 1) * 2, page * 2);
    return { items, more: found.length > page * 2, page };
  };
}

// Polls from outside the page: a paused page clock stops the page's own polling. The test's time
// limit ends a wait that never comes.
async function until(page, check) {
  while (!(await page.evaluate(check))) await new Promise((resolve) => setTimeout(resolve, 25));
}

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const catalogueCalls = async (page) => (await calls(page)).filter((c) => c.cmd === "apps_catalogue" && c.args.q !== "feeds").map((c) => c.args);
const pluginCalls = async (page, tag) => (await calls(page)).filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === tag);
const cardIds = (page) => page.locator("#community-list > li").evaluateAll((items) => items.map((li) => li.id));
const toastTexts = (page) => page.locator("#toasts .toast-text, #toasts .toast-err .problem > p").allTextContents();

async function openCatalogue({ answers = {}, store = STORE, failing = false, clock = false } = {}) {
  const all = managerAnswers({ "plugin.appsList": { resolve: appsList() }, "plugin.sdk": ok({ on: false, bridge: "running" }), "plugin.appsStart": ok(), ...answers });
  const { page, errors } = await harness.newPage({ ...MANAGER, answers: all });
  await page.addInitScript(catalogueStandIn, { store, failing });
  await page.addInitScript(() => localStorage.removeItem("tovik.apps.sections"));
  if (clock) await page.clock.install();
  await page.goto(`${harness.origin}/index.html?lang=en`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  await page.click(".mnav [data-section=apps]");
  await page.locator("#apps-add").click();
  await page.locator("#community-list > li").first().waitFor();
  return { page, errors };
}

describe("app catalogue", () => {
  test("the page: store cards with their media, byline, access and the official apps that are off", async () => {
    const { page, errors } = await openCatalogue();
    assert.equal(await page.locator("#main h1").textContent(), en.m_appsCatalogTitle);
    await page.locator("#community-card-rain img.catalog-shot").waitFor();
    assert.equal(await page.getAttribute("#community-card-rain img.catalog-shot", "alt"), fill(en.m_communityShotAlt, { name: "Rain radar" }));
    const byline = await page.locator("#community-card-rain .catalog-byline").textContent();
    assert.equal(byline, [fill(en.m_communityBy, { name: "Ana Lima" }), "v1.2.0", fill(en.m_communityRating, { avg: "4.6", n: "18" }), fill(en.m_communityInstalls, { n: "1,234" })].join(" · "));
    assert.equal(await page.locator("#community-access-rain .access-net").textContent(), `${en.m_communityTalksTo} api.rain.example`);
    assert.equal(await page.locator("#community-desc-more-rain").getAttribute("aria-expanded"), "false");
    await page.click("#community-desc-more-rain");
    assert.equal(await page.locator("#community-desc-more-rain").getAttribute("aria-expanded"), "true");
    // A maker-made app with a card, its chip, one install and the computer words it reads.
    await page.locator("#community-card-focus canvas.catalog-preview").waitFor();
    assert.equal(await page.locator("#community-first-party-focus").textContent(), en.m_appFirstParty);
    assert.match(await page.locator("#community-card-focus .catalog-byline").textContent(), new RegExp(`${en.m_communityInstalls1}$`));
    assert.equal(await page.locator("#community-access-focus .access-system").textContent(), fill(en.m_communityComputerInfo, { what: `${en.m_sys_cpu}, ${en.m_sys_memory}` }));
    // The official app that is off is offered below the store list.
    assert.equal(await page.locator("#catalog-on-weather").textContent(), en.m_appTurnOn);
    assert.equal(await page.locator("#community-more").textContent(), en.m_communityMore);
    assert.equal(await page.locator("#apps-open").textContent(), en.m_appInstall);
    await page.click("#apps-open");
    await page.fill("#apps-input", "Not an id!");
    assert.equal(await page.locator("#apps-err").textContent(), en.m_appBadId);
    assert.equal(await page.locator('#apps-form [type="submit"]').isDisabled(), true);
    await page.fill("#apps-input", "");
    await page.click("#apps-form-back");
    await page.locator("#main > .title").evaluate((title) => title.blur());
    await page.click("#community-desc-more-rain");
    assert.equal(await page.locator("#community-desc-more-rain").textContent(), en.m_descMore);
    await page.locator("#main > .body").evaluate((body) => body.scrollTo(0, 0));
    await saveScreen(page, "manager-catalogue");
    assert.deepEqual(errors, []);
    await page.close();
  });

  // Where the parts of each card stand: media, the text beside it and the action, relative to the card.
  const cardLayout = (page) =>
    page.locator(".catalog-list > .app-catalog-card").evaluateAll((cards) =>
      cards.map((card) => {
        const box = card.getBoundingClientRect();
        const media = card.querySelector(".catalog-media").getBoundingClientRect();
        const name = card.querySelector(".catalog-name").getBoundingClientRect();
        const action = card.querySelector(".catalog-actions > *").getBoundingClientRect();
        return {
          id: card.id,
          top: Math.round(box.top),
          mediaBeside: media.right <= name.left && media.top < name.bottom && name.top < media.bottom,
          actionFromRight: Math.round(box.right - action.right),
          actionFromBottom: Math.round(box.bottom - action.bottom),
          actionTop: Math.round(action.top),
        };
      }),
    );

  test("cards: media beside the text, the action at the same place in every card of a row, a drawn picture for an app without media", async () => {
    for (const viewport of [MANAGER.viewport, { width: 1280, height: 800 }]) {
      const { page, errors } = await openCatalogue();
      await page.setViewportSize(viewport);
      await page.click("#community-more");
      await page.locator("#community-card-stocks").waitFor();
      const cards = await cardLayout(page);
      // The four store cards and the official app that is off.
      assert.equal(cards.length, 5, JSON.stringify(cards));
      for (const card of cards) {
        assert.ok(card.mediaBeside, `${viewport.width}: ${card.id} has its media above the text`);
        assert.deepEqual([card.actionFromRight, card.actionFromBottom], [cards[0].actionFromRight, cards[0].actionFromBottom], `${viewport.width}: ${card.id}`);
      }
      const rows = new Map();
      for (const card of cards) rows.set(card.top, [...(rows.get(card.top) ?? []), card]);
      if (viewport.width > MANAGER.viewport.width) assert.ok([...rows.values()].some((row) => row.length > 1), "one card a row at a wide window");
      for (const row of rows.values()) assert.equal(new Set(row.map((card) => card.actionTop)).size, 1, JSON.stringify(row));

      // Tides has no screenshot, icon or card, and Weather no preview: our mark on the theme's quiet ground.
      for (const id of ["community-card-tides", "catalog-card-weather"]) {
        const empty = page.locator(`#${id} .catalog-media-empty`);
        assert.equal(await empty.locator("svg.logo-mark").count(), 1, id);
        for (const theme of ["light", "dark"]) {
          await page.evaluate((value) => document.documentElement.setAttribute("data-theme", value), theme);
          const [ground, bg2] = await empty.evaluate((node) => {
            const probe = document.createElement("i");
            probe.style.color = "var(--bg-2)";
            document.body.append(probe);
            const wanted = getComputedStyle(probe).color;
            probe.remove();
            return [getComputedStyle(node).backgroundColor, wanted];
          });
          assert.equal(ground, bg2, `${id} ${theme}`);
        }
      }
      if (viewport.width === MANAGER.viewport.width) {
        await page.locator("#community-card-tides").scrollIntoViewIfNeeded();
        await saveScreen(page, "manager-catalogue-cards");
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("installing by id on this page reads the installed apps again, so the new app shows", async () => {
    const { page, errors } = await openCatalogue({ answers: { "plugin.appsInstall": ok(null, "Installed rain 1.2.0.") } });
    const lists = (await pluginCalls(page, "appsList")).length;
    await page.click("#apps-open");
    await page.fill("#apps-input", "rain");
    await page.click('#apps-form [type="submit"]');
    await page.locator(`#toasts .toast-text:text-is("${en.m_appInstalled}")`).waitFor();
    assert.ok((await pluginCalls(page, "appsList")).length > lists);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("'Show more' appends page 2; a query changed meanwhile drops the late page 2", async () => {
    const { page, errors } = await openCatalogue();
    assert.deepEqual(await cardIds(page), ["community-card-rain", "community-card-focus"]);
    await page.click("#community-more");
    await page.locator("#community-card-stocks").waitFor();
    assert.deepEqual(await cardIds(page), ["community-card-rain", "community-card-focus", "community-card-tides", "community-card-stocks"]);
    assert.deepEqual((await catalogueCalls(page))[1], { q: null, category: null, page: 2 });
    assert.equal(await page.locator("#community-more").count(), 0);

    // Again from the start, this time with page 2 held back while the query changes.
    await page.click('#apps-filter [data-cat="all"]');
    await page.locator("#community-more").waitFor();
    assert.deepEqual(await cardIds(page), ["community-card-rain", "community-card-focus"]);
    await page.evaluate(() => (window.__CATALOGUE__.holdPages = [2]));
    await page.click("#community-more");
    await page.waitForFunction(() => window.__CATALOGUE__.holding() === 1);
    await page.fill("#apps-search", "ti");
    await until(page, () => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === "apps_catalogue" && c.args.q === "ti").length === 1);
    await page.locator("#community-card-tides").waitFor();
    await page.evaluate(() => window.__CATALOGUE__.release());
    await drained(page);
    assert.deepEqual(await cardIds(page), ["community-card-focus", "community-card-tides"]);
    assert.deepEqual((await catalogueCalls(page)).slice(-2), [{ q: null, category: null, page: 2 }, { q: "ti", category: null, page: null }]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("installing a community app sends its access as the expectation and leaves it off", async () => {
    const answers = {
      "plugin.appsList": [{ resolve: appsList() }, { resolve: appsList([{ id: "rain", kind: "community", enabled: false, name: "Rain radar" }]) }],
      "plugin.appsInstall": ok(null, "installed"),
    };
    const { page, errors } = await openCatalogue({ answers });
    await page.click("#community-install-rain");
    await page.locator('[data-key="consent-rain"]').waitFor();
    assert.equal(await page.locator("#confirm-title").textContent(), fill(en.m_communityAskTitle, { name: "Rain radar" }));
    assert.deepEqual(await page.locator("#consent-access li").allTextContents(), [`${en.m_communityTalksTo} api.rain.example`, en.m_communityAlerts]);
    assert.equal(await page.locator("#consent-review").textContent(), en.m_communityAskReview);
    await page.click("#confirm-yes");
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_communityInstalled, { name: "Rain radar" })}")`).waitFor();
    const [install] = await pluginCalls(page, "appsInstall");
    assert.deepEqual(install.args.cmd, { cmd: "appsInstall", id: "rain", expect: { version: "1.2.0", hosts: ["api.rain.example"], sessions: false, alerts: true } });
    assert.match(install.args.job, /^app-rain-/);
    assert.deepEqual(await pluginCalls(page, "appsEnable"), []);
    const lists = await pluginCalls(page, "appsList");
    assert.ok(lists.length >= 2 && lists.every((list) => list.args.job === null));
    // The catalogue closes onto the apps list, with the new card.
    await page.locator("#app-card-rain").waitFor();
    assert.equal(await page.locator("#apps-catalog-back").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a maker-made app is turned on under the install's job id", async () => {
    const answers = {
      "plugin.appsList": [{ resolve: appsList() }, { resolve: appsList([{ id: "focus", kind: "community", firstParty: true, enabled: false, name: "Focus timer" }]) }],
      "plugin.appsInstall": ok(),
      "plugin.appsEnable": ok(),
    };
    const { page, errors } = await openCatalogue({ answers });
    await page.click("#community-install-focus");
    assert.equal(await page.locator("#consent-review").textContent(), en.m_storeAskReviewOn);
    await page.click("#confirm-yes");
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_communityInstalled, { name: "Focus timer" })}")`).waitFor();
    const [install] = await pluginCalls(page, "appsInstall");
    const [enable] = await pluginCalls(page, "appsEnable");
    assert.deepEqual(enable.args.cmd, { cmd: "appsEnable", id: "focus" });
    assert.equal(enable.args.job, install.args.job);
    assert.deepEqual(install.args.cmd.expect, { version: "0.4.1", hosts: [], sessions: true, alerts: false, system: ["cpu", "memory"] });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a consent refusal keeps the dialog open with the new access, and confirming again sends it", async () => {
    const mismatch = {
      ok: false,
      message: "The app asks for more than its listing says.",
      json: { error: "consent_mismatch", id: "rain", version: "1.2.1", access: { network: ["api.rain.example", "tiles.rain.example"], sessions: false, alerts: true } },
    };
    const answers = {
      "plugin.appsList": [{ resolve: appsList() }, { resolve: appsList() }, { resolve: appsList([{ id: "rain", kind: "community", enabled: false, name: "Rain radar" }]) }],
      "plugin.appsInstall": [{ resolve: mismatch }, ok()],
    };
    const { page, errors } = await openCatalogue({ answers });
    await page.click("#community-install-rain");
    await page.click("#confirm-yes");
    await page.locator("#consent-changed").waitFor();
    assert.equal(await page.locator("#consent-changed").textContent(), en.m_communityChanged);
    assert.equal(await page.locator("#consent-access .access-net").textContent(), `${en.m_communityTalksTo} api.rain.example, tiles.rain.example`);
    await page.locator('#confirm-yes:not([aria-busy="true"])').waitFor();
    assert.deepEqual(await toastTexts(page), []);
    await page.locator("#main > .title").evaluate((title) => title.blur());
    await saveScreen(page, "manager-catalogue-consent");
    await page.click("#confirm-yes");
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_communityInstalled, { name: "Rain radar" })}")`).waitFor();
    const installs = await pluginCalls(page, "appsInstall");
    assert.equal(installs.length, 2);
    assert.deepEqual(installs[1].args.cmd.expect, { version: "1.2.1", hosts: ["api.rain.example", "tiles.rain.example"], sessions: false, alerts: true });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the update consent from the apps list names the new host and confirms with 'Update'", async () => {
    const answers = { "plugin.appsInstall": ok() };
    const all = managerAnswers({ "plugin.appsList": { resolve: appsList() }, "plugin.sdk": ok({ on: false, bridge: "running" }), "plugin.appsStart": ok(), ...answers });
    const { page, errors } = await harness.newPage({ ...MANAGER, answers: all });
    await page.addInitScript(catalogueStandIn, { store: STORE, failing: false });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.locator(".mnav [aria-current=page]").waitFor();
    await page.click(".mnav [data-section=apps]");
    await page.click("#app-upd-feeds");
    await page.locator('[data-key="consent-feeds"]').waitFor();
    assert.equal(await page.locator("#confirm-title").textContent(), fill(en.m_communityUpdateTitle, { name: "Feeds", version: "1.1.0" }));
    assert.deepEqual(await page.locator("#consent-changes li").allTextContents(), [fill(en.m_communityUpdateAdds, { hosts: "cdn.feeds.example.com" })]);
    assert.match(en.m_communityUpdateAdds, /^Starts talking to:/);
    assert.equal(await page.locator("#confirm-yes").textContent(), "Update");
    await page.click("#confirm-yes");
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_communityUpdated, { name: "Feeds" })}")`).waitFor();
    const [install] = await pluginCalls(page, "appsInstall");
    assert.deepEqual(install.args.cmd, { cmd: "appsInstall", id: "feeds", expect: { version: "1.1.0", hosts: ["feeds.example.com", "cdn.feeds.example.com"], sessions: false, alerts: false } });
    assert.deepEqual(await pluginCalls(page, "appsEnable"), []);
    assert.equal(await page.locator('[data-key="consent-feeds"]').count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("an install link for a community app opens the catalogue on its id; one the store lacks says so", async () => {
    const { page, errors } = await openCatalogue();
    await page.click("#apps-catalog-back");
    await page.evaluate(() => window.__TOVIK_TEST__.emit("deep-link", { kind: "install", id: "tides" }));
    await page.locator("#community-card-tides").waitFor();
    assert.equal(await page.inputValue("#apps-search"), "tides");
    assert.deepEqual((await catalogueCalls(page)).slice(-1), [{ q: "tides", category: null, page: null }]);
    await page.locator('[data-key="consent-tides"]').waitFor();
    assert.deepEqual(await toastTexts(page), []);
    // Tides has a rating of 5.1: no stars.
    assert.doesNotMatch(await page.locator("#community-card-tides .catalog-byline").textContent(), /★/);

    await page.evaluate(() => window.__TOVIK_TEST__.emit("deep-link", { kind: "install", id: "comet" }));
    await page.locator(`#toasts .problem > p:text-is("${en.m_linkNotInStore}")`).waitFor();
    assert.equal(await page.inputValue("#apps-search"), "comet");
    assert.deepEqual(errors, []);
    await page.close();
  });
  // Last: the page clock it installs belongs to the whole browser context.
  test("quick typing asks once, 350 ms after the last key; a filter asks at once", async () => {
    const { page, errors } = await openCatalogue({ clock: true });
    await pauseClock(page);
    assert.deepEqual(await catalogueCalls(page), [{ q: null, category: null, page: null }]);
    await page.locator("#apps-search").pressSequentially("ra");
    await page.clock.runFor(300);
    await page.locator("#apps-search").pressSequentially("in");
    await page.clock.runFor(349);
    assert.equal((await catalogueCalls(page)).length, 1);
    await page.clock.runFor(1);
    await until(page, () => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === "apps_catalogue" && c.args.q !== "feeds").length === 2);
    assert.deepEqual((await catalogueCalls(page))[1], { q: "rain", category: null, page: null });
    await page.locator("#community-card-rain").waitFor();
    assert.deepEqual(await cardIds(page), ["community-card-rain"]);

    await page.click('#apps-filter [data-cat="money"]');
    await until(page, () => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === "apps_catalogue" && c.args.q !== "feeds").length === 3);
    assert.deepEqual((await catalogueCalls(page))[2], { q: "rain", category: "money", page: null });
    assert.equal(await page.getAttribute('#apps-filter [data-cat="money"]', "aria-pressed"), "true");
    await page.locator("#community-none").waitFor();
    assert.equal(await page.locator("#community-none").textContent(), en.m_appsNoMatch);
    await page.clock.runFor(1000);
    assert.equal((await catalogueCalls(page)).length, 3, "the filter's fetch is not asked again by the typing timer");
    // The clock is the browser context's: let time flow again for whatever runs after.
    await page.clock.resume();
    assert.deepEqual(errors, []);
    await page.close();
  });
});
