// Dialogs and the keyboard in headless Chromium, over the frozen screens: every kind of dialog
// takes focus when it opens, keeps it while open (Tab and Shift+Tab cycle inside, Shift+Tab also
// as WebKitGTK sends it: key "Unidentified", code "Tab"), closes on Escape and gives focus back
// to the control that opened it; and the manager's skip link leads past the rail.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { saveScreen, startHarness } from "./harness.mjs";
import { MANAGER_SIZE, WIZARD_SIZE } from "./screens.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const WAIT = { timeout: 30_000 };
const DIALOG = '[aria-modal="true"]';

async function frozen(preset, viewport = MANAGER_SIZE) {
  const { page, errors } = await harness.newPage({ noBridge: true, viewport });
  await page.goto(`${harness.origin}/index.html?lang=en&screen=${preset}`);
  return { page, errors };
}

// Where focus is: its place among the open dialog's stops, -1 when it is outside the dialog, and
// the number of stops.
const focusPlace = (page) =>
  page.evaluate((selector) => {
    const dialogs = document.querySelectorAll(selector);
    const dialog = dialogs[dialogs.length - 1];
    const stops = [...dialog.querySelectorAll('button, [href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])')].filter(
      (element) => !element.disabled && element.getClientRects().length > 0,
    );
    return { at: stops.indexOf(document.activeElement), stops: stops.length };
  }, DIALOG);

// Shift+Tab the way WebKitGTK delivers it.
const webkitShiftTab = (page) =>
  page.evaluate(() =>
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent("keydown", { key: "Unidentified", code: "Tab", shiftKey: true, bubbles: true, cancelable: true }),
    ),
  );

const isFocused = (page, selector) => page.locator(selector).evaluate((element) => element === document.activeElement);

// [what, preset, control that opens the dialog, key that presses it, size, step before]
const DIALOGS = [
  ["forgetting a gadget", "m-toviks-open", '#main [id^="forget-"]', "Enter"],
  ["turning Claude Code off, from its switch", "m-tools", "#tool-claude", "Space"],
  ["rolling the plugin back", "m-updates", "#rollback", "Enter"],
  ["uninstalling, with a check box inside", "m-app", "#app-uninstall", "Enter"],
  ["stopping everything", "m-now", "#panic-btn", "Enter"],
  ["revoking a phone", "m-phone", '#main [data-action^="revoke:"] >> nth=0', "Enter"],
  ["installing an app from the catalogue", "m-apps-catalog", "#community-install-crypto-ticker", "Enter"],
  ["updating an app", "m-apps-update", "#app-upd-deploys", "Enter"],
  ["the wizard's paired gadget", "find-list", "#use-this", "Enter", WIZARD_SIZE, (page) => page.click("#gadget-1")],
];

describe("dialogs", () => {
  for (const [what, preset, opener, key, size, first] of DIALOGS) {
    test(`${what}: focus in, Tab and Shift+Tab cycle inside, Escape closes, focus back`, async () => {
      const { page, errors } = await frozen(preset, size);
      await page.locator(opener).waitFor(WAIT);
      if (first) await first(page);
      await page.locator(opener).focus();
      await page.keyboard.press(key);
      await page.locator(DIALOG).waitFor(WAIT);

      const opened = await focusPlace(page);
      assert.ok(opened.at >= 0, `${what}: focus is not in the dialog`);
      assert.ok(opened.stops >= 2, `${what}: ${opened.stops} stops`);
      // Once round and back where it started, never leaving the dialog.
      const forward = [];
      for (let step = 0; step < opened.stops; step += 1) {
        await page.keyboard.press("Tab");
        forward.push((await focusPlace(page)).at);
      }
      assert.deepEqual(forward, Array.from({ length: opened.stops }, (_, step) => (opened.at + step + 1) % opened.stops), what);
      await page.keyboard.press("Shift+Tab");
      const back = (opened.at - 1 + opened.stops) % opened.stops;
      assert.equal((await focusPlace(page)).at, back, what);
      await webkitShiftTab(page);
      assert.equal((await focusPlace(page)).at, (back - 1 + opened.stops) % opened.stops, what);

      await page.keyboard.press("Escape");
      await page.locator(DIALOG).waitFor({ state: "detached", ...WAIT });
      assert.ok(await isFocused(page, opener), `${what}: focus did not go back to its opener`);
      assert.deepEqual(errors, [], what);
      await page.close();
    });
  }

  test("with focus lost to the page, Tab goes back into the dialog and Escape still closes it", async () => {
    const { page, errors } = await frozen("m-apps-catalog");
    const opener = "#community-install-crypto-ticker";
    await page.locator(opener).waitFor(WAIT);
    await page.click(opener);
    await page.locator(DIALOG).waitFor(WAIT);
    assert.ok(await isFocused(page, `${DIALOG} #confirm-no`));
    await saveScreen(page, "dialog-consent-focused");
    // A click beside the box leaves focus on nothing.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press("Tab");
    assert.equal((await focusPlace(page)).at, 0);
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press("Escape");
    await page.locator(DIALOG).waitFor({ state: "detached", ...WAIT });
    assert.ok(await isFocused(page, opener));
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("the skip link", () => {
  test("the first Tab shows it; it leads past the rail to the section", async () => {
    const { page, errors } = await frozen("m-now");
    await page.locator(".shell-manager .mnav").waitFor(WAIT);
    const link = page.locator(".skip-link");
    const shown = () => link.evaluate((element) => getComputedStyle(element).opacity === "1" && element.getBoundingClientRect().width > 1);
    assert.equal(await shown(), false);
    await page.keyboard.press("Tab");
    assert.ok(await isFocused(page, ".skip-link"));
    assert.equal(await shown(), true);
    assert.equal(await link.textContent(), TEXTS.en.m_skipToSection);
    await saveScreen(page, "manager-skip-link");
    await page.keyboard.press("Enter");
    assert.ok(await isFocused(page, "#main > .title"));
    // The next stop is the section's own, not the rail's.
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => Boolean(document.activeElement.closest("#main"))), true);
    assert.equal(await shown(), false);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
