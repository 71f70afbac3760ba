// The walk over every frozen screen, shared by the screens-*.test.mjs files: each takes its own
// share of the presets, so ctest runs the shares side by side. Each preset is opened once per
// language and pictured in both themes at the manager's size, the wizard's screens also at the
// wizard's own size. The names come from the registry, so a new preset is walked without a word
// here.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { PRESETS } from "../../src/core/presets/index.js";
import { TEXTS } from "../../src/i18n/texts.js";
import { saveScreen, startHarness } from "./harness.mjs";

export const MANAGER_SIZE = { width: 900, height: 640 };
export const WIZARD_SIZE = { width: 720, height: 520 };
const WAIT = { timeout: 30_000 };

// Settled: no demo answer on its way and no new call for two frames in a row, the live screen
// (when the page has one) drawn past the gadget's boot, then the fonts and the pictures in and
// one more frame painted.
export function settled(page) {
  return page.waitForFunction(
    () =>
      new Promise((done) => {
        const demo = window.__TOVIK_DEMO__;
        let last = -1;
        let still = 0;
        const tick = () => {
          const count = demo.calls.length;
          still = demo.pending === 0 && count === last ? still + 1 : 0;
          last = count;
          const liveDrawn = !document.querySelector("#tovik-screen") || window.__TOVIK_GADGET__?.played === true;
          if (still < 2 || !liveDrawn) return requestAnimationFrame(tick);
          const pictures = [...document.images].map((image) => image.decode().catch(() => {}));
          Promise.all([document.fonts.ready, ...pictures]).then(() => requestAnimationFrame(() => done(true)));
        };
        requestAnimationFrame(tick);
      }),
    null,
    WAIT,
  );
}

// Controls that break the rule of one kind per family: a disclosure that is not the shared one,
// a group of pressed buttons that is not the segmented control (the language switch is its own),
// a code field that is not the code entry (the wizard's digit boxes are their own), a chip-like
// element without the chip casing.
export const strayControls = (page) =>
  page.evaluate(() => {
    const what = (element) => `${element.tagName.toLowerCase()}#${element.id}.${[...element.classList].join(".")}`;
    const stray = [];
    for (const details of document.querySelectorAll("details")) if (!details.matches(".disclosure")) stray.push(`disclosure ${what(details)}`);
    for (const button of document.querySelectorAll("[role=group] > button[aria-pressed]")) {
      if (!button.matches(".segmented > .seg, .lang > .lang-btn")) stray.push(`segmented ${what(button.parentElement)}`);
    }
    for (const field of document.querySelectorAll('input[autocomplete="one-time-code"]')) {
      if (!field.matches(".code-entry, .digit")) stray.push(`code ${what(field)}`);
    }
    for (const element of document.querySelectorAll('[class*="chip"], [class*="badge"]')) {
      const chipLike = [...element.classList].some((name) => /(^|-)(chip|badge)(-[a-z_]+)?$/.test(name) && name !== "chip-x");
      if (chipLike && !element.matches(".chip")) stray.push(`chip ${what(element)}`);
    }
    return stray;
  });

// The buttons of an open dialog that read "Back": a dialog is left by "Cancel" (or its own
// answer), as the others are; "Back" is the way between screens.
export const dialogBacks = (page, back) =>
  page.evaluate((word) => [...document.querySelectorAll(".confirm button")].filter((button) => button.textContent.trim() === word).map((button) => button.id), back);

// Chips whose words start in lower case: every chip is written as a label, its first letter a
// capital. A chosen value's chip shows the value as it is.
export const lowerChips = (page) =>
  page.evaluate(() => [...document.querySelectorAll(".chip:not(.combo-chip)")].map((chip) => chip.textContent.trim()).filter((text) => /^\p{Ll}/u.test(text)));

// Segmented controls that wrap a single choice onto a line of its own.
export const loneSegments = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll(".segmented")]
      .filter((group) => {
        const tops = [...group.children].map((choice) => Math.round(choice.getBoundingClientRect().top));
        const last = Math.max(...tops);
        return new Set(tops).size > 1 && tops.filter((top) => top === last).length === 1;
      })
      .map((group) => group.id || group.getAttribute("aria-label")),
  );

// What a preset shows, read from its own fields: the manager on a section, or a wizard screen.
function shownBy(name) {
  const fields = PRESETS[name]({ now: Date.now(), t: (key) => key });
  if (fields.mode === "manager") {
    return { manager: true, selector: `.shell-manager [data-section="${fields.mgr.section}"][aria-current="page"]` };
  }
  return { manager: false, selector: `.shell.screen-${fields.screen ?? "welcome"}` };
}

// This share of the presets: every `of`-th name from `part` on, so each share mixes wizard and
// manager screens alike.
export const shareOf = (part, of) => Object.keys(PRESETS).filter((_, index) => index % of === part);

export function walkScreens(part, of) {
  let harness;
  before(async () => {
    harness = await startHarness();
  });
  after(async () => harness?.close());

  const names = shareOf(part, of);
  for (const lang of ["en", "pt"]) {
    test(`${names.length} frozen screens in ${lang}: shown, quiet at start, pictured`, async () => {
      const { page, errors } = await harness.newPage({ noBridge: true, viewport: MANAGER_SIZE });
      for (const name of names) {
        const { manager, selector } = shownBy(name);
        // The browser profile is shared: what one preset stored (an opened fold) must not show
        // in the next.
        await page.evaluate(() => localStorage.clear()).catch(() => {});
        await page.setViewportSize(MANAGER_SIZE);
        await page.goto(`${harness.origin}/index.html?lang=${lang}&screen=${name}`);
        await page.locator(selector).first().waitFor(WAIT);
        await settled(page);
        await saveScreen(page, `presets/${lang}/${name}`);
        assert.deepEqual(await strayControls(page), [], `${lang} ${name}`);
        assert.deepEqual(await dialogBacks(page, TEXTS[lang].back), [], `${lang} ${name}`);
        assert.deepEqual(await lowerChips(page), [], `${lang} ${name}`);
        assert.deepEqual(await loneSegments(page), [], `${lang} ${name}`);
        if (!manager) {
          await page.setViewportSize(WIZARD_SIZE);
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
          await saveScreen(page, `presets/${lang}/${name}-720x520`);
        }
        const sent = await page.evaluate(() => window.__TOVIK_DEMO__.calls.map((call) => call.method));
        for (const method of ["shell", "setupState", "appPlace"]) assert.ok(!sent.includes(method), `${name} sent ${method}`);
        assert.deepEqual(errors, [], `${lang} ${name}`);
      }
      await page.close();
    });
  }
}
