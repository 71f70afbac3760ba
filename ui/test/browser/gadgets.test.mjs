// The gadgets section in headless Chromium over the stand-in bridge: rows by online state and
// address, the opened row's buttons, renaming while the watch reports, the owner form, removing
// a gadget, the watch's start and stop with the section, and the ways into the wizard.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { saveScreen, startHarness } from "./harness.mjs";
import { MANAGER, fillText as fill, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;
const ok = (json = null, message = "") => ({ resolve: { ok: true, message, json } });

const DESK = { event: "found", id: "desk-1", name: "Desk", label: "Tovik-7F3A", addr: "192.168.1.20:80", paired: true, online: null };
const SHELF = { event: "found", id: "shelf-2", name: "Shelf", addr: "192.168.1.30:8080", paired: true, online: false };
const NEW = { event: "found", id: "new-3", name: "Tovik-99AB", addr: "192.168.1.40", paired: false, online: true };
const FOUND = [DESK, SHELF, NEW];
const STATUS = { sessions: [], devices: [{ id: "desk-1", outdated: true, fw: "1.4.2", minFirmware: "1.5.0" }] };
const CHECK = { plugin: { current: "1.44.2", latest: "1.44.2", needsUpdate: false }, devices: [{ id: "desk-1", name: "Desk", fw: "1.4.2", online: true }] };

function answersFor({ found = FOUND, extra = {} } = {}) {
  return managerAnswers({
    "plugin.status": ok(STATUS),
    "plugin.updateCheck": ok(CHECK),
    "plugin.appStatus": ok({ autoUpdate: true, version: "1.44.2" }),
    watch_start: { resolve: null, emit: found.map((event) => ["discover-event", event]) },
    ...extra,
  });
}

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const callsOf = async (page, cmd) => (await calls(page)).filter((c) => c.cmd === cmd);
const pluginCalls = async (page, tag) => (await calls(page)).filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === tag);
const rowOf = (page, id) => page.locator(`[data-key="gadget-${id}"]`);

async function openManager(answers) {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers });
  await page.goto(`${harness.origin}/index.html?lang=en`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  return { page, errors };
}

async function openGadgets(options) {
  const { page, errors } = await openManager(answersFor(options));
  await page.click(".mnav [data-section=toviks]");
  await page.locator("#main h1", { hasText: en.m_toviksTitle }).waitFor();
  if ((options?.found ?? FOUND).length > 0) await page.locator(".gadget-list .gadget").first().waitFor();
  return { page, errors };
}

describe("gadgets section", () => {
  test("rows: checking keeps the buttons, offline leaves only Forget, port 80 is dropped", async () => {
    const { page, errors } = await openGadgets();
    assert.deepEqual(await page.locator('[data-key="gadgets-paired"] > li').evaluateAll((rows) => rows.map((li) => li.dataset.gadget)), ["desk-1", "shelf-2"]);
    assert.equal(await page.locator(".gadgets-head").textContent(), en.m_others);
    assert.deepEqual(await page.locator('[data-key="gadgets-others"] > li').evaluateAll((rows) => rows.map((li) => li.dataset.gadget)), ["new-3"]);

    const desk = rowOf(page, "desk-1");
    assert.equal(await desk.locator(".gadget-tag").textContent(), en.rowChecking);
    assert.equal(await desk.locator(".gadget-sub").textContent(), `Tovik-7F3A · 192.168.1.20 · ${fill(en.m_fw, { version: "1.4.2" })}`);
    // The address is text, never something to follow.
    assert.equal(await desk.locator(".gadget a").count(), 0);
    assert.equal(await desk.locator(".gadget").getAttribute("class"), "gadget");
    assert.equal(await desk.locator(".gadget-note > span").textContent(), fill(en.m_fwBehind, { version: "1.4.2", latest: "1.5.0" }));
    const shelf = rowOf(page, "shelf-2");
    assert.equal(await shelf.locator(".gadget-tag").textContent(), en.rowOffline);
    assert.equal(await shelf.locator(".gadget-sub").textContent(), "192.168.1.30:8080");
    assert.equal(await shelf.locator(".gadget").getAttribute("class"), "gadget gadget-off");
    assert.equal(await rowOf(page, "new-3").locator(".gadget-tag").count(), 0);
    assert.equal(await page.locator("#add-tovik").textContent(), en.m_pairAnother);

    // Opening the checking row: every button works.
    await desk.locator(".gadget").click();
    assert.equal(await desk.locator(".gadget").getAttribute("aria-expanded"), "true");
    const deskButtons = ["#rename-desk-1", "#settings-desk-1", "#owner-desk-1", "#find-desk-1", "#forget-desk-1", "#mode-desk-1-overview", "#mode-desk-1-limits", "#mode-desk-1-sessions", "#mode-desk-1-app"];
    for (const id of deskButtons) assert.equal(await page.locator(id).isEnabled(), true, id);
    assert.equal(await desk.locator(".gadget-modes").getAttribute("aria-label"), en.m_modeLabel);
    await page.locator("#main > .title").evaluate((title) => title.blur());
    await saveScreen(page, "manager-gadgets");

    // Opening the offline row closes the other; only Forget works there.
    await shelf.locator(".gadget").click();
    assert.equal(await desk.locator(".gadget").getAttribute("aria-expanded"), "false");
    assert.equal(await desk.locator(".gadget-more").count(), 0);
    for (const id of deskButtons.map((name) => name.replace("desk-1", "shelf-2"))) {
      assert.equal(await page.locator(id).isEnabled(), id === "#forget-shelf-2", id);
    }
    await page.click("#find-shelf-2", { force: true });
    await page.click("#mode-shelf-2-app", { force: true });
    assert.deepEqual(await pluginCalls(page, "find"), []);
    assert.deepEqual(await pluginCalls(page, "mode"), []);

    // The outdated note leads to the updates section.
    await page.click("#gadget-update-desk-1");
    await page.locator(".mnav [data-section=updates][aria-current=page]").waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("typed rename text survives a discovery event; a blank name is refused, a good one sent", async () => {
    const { page, errors } = await openGadgets({ extra: { rename: { resolve: { ok: true, message: "Renamed." } }, "plugin.mode": ok() } });
    await rowOf(page, "desk-1").locator(".gadget").click();
    await page.click("#rename-desk-1");
    assert.equal(await page.inputValue("#rename-input"), "Desk");
    assert.equal(await page.locator("#rename-desk-1").count(), 0);
    await page.fill("#rename-input", "Mesa da Jú");
    // The watch reports the gadget online: the page renders, the typed text stays.
    await page.evaluate((event) => window.__TOVIK_TEST__.emit("discover-event", event), { ...DESK, online: true, addr: "" });
    await rowOf(page, "desk-1").locator(".gadget-tag").waitFor({ state: "detached" });
    assert.equal(await page.inputValue("#rename-input"), "Mesa da Jú");
    assert.equal(await rowOf(page, "desk-1").locator(".gadget-sub").textContent(), `Tovik-7F3A · 192.168.1.20 · ${fill(en.m_fw, { version: "1.4.2" })}`);

    await page.fill("#rename-input", "   ");
    await page.click("#rename-save");
    await page.locator(`#toasts .problem > p:text-is("${en.badName}")`).waitFor();
    assert.deepEqual(await callsOf(page, "rename"), []);

    await page.fill("#rename-input", " Mesa da Júlia ");
    await page.click("#rename-save");
    await page.locator(`#toasts .toast-text:text-is("${fill(en.m_renamed, { name: "Mesa da Júlia" })}")`).waitFor();
    const [rename] = await callsOf(page, "rename");
    assert.equal(rename.args.id, "desk-1");
    assert.equal(rename.args.name, "Mesa da Júlia");
    assert.match(rename.args.job, /^rename-desk-1-/);
    assert.equal(await page.locator("#rename-input").count(), 0);
    assert.equal(await rowOf(page, "desk-1").locator(".gadget-name").textContent(), "Mesa da Júlia");

    // A screen mode goes to the gadget by id.
    await page.click("#mode-desk-1-sessions");
    await page.locator(`#toasts .toast-text:text-is("${en.m_sentDone}")`).waitFor();
    const [mode] = await pluginCalls(page, "mode");
    assert.deepEqual(mode.args.cmd, { cmd: "mode", mode: "sessions", id: "desk-1" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the owner form refuses a wrong day until typing again, then sends name and birthday", async () => {
    const { page, errors } = await openGadgets({ extra: { owner: { resolve: { ok: true, message: "Saved." } } } });
    await rowOf(page, "desk-1").locator(".gadget").click();
    await page.click("#owner-desk-1");
    await page.locator(".owner-form").waitFor();
    assert.equal(await page.locator("#owner-desk-1").count(), 0);
    assert.equal(await page.getAttribute("#owner-name", "placeholder"), en.ownerLabel);

    const cases = [
      ["", "", "both empty"],
      ["", "31/02", "no 31 February"],
      ["Ana", "1/3", "a day of one digit"],
    ];
    for (const [name, birthday, why] of cases) {
      await page.fill("#owner-name", name);
      await page.fill("#owner-bday", birthday);
      await page.click("#owner-save");
      await page.locator("#owner-bad").waitFor();
      assert.equal(await page.locator("#owner-bad").textContent(), en.m_ownerBad, why);
      assert.equal(await page.getAttribute("#owner-bad", "role"), "alert");
      assert.deepEqual(await callsOf(page, "owner"), [], why);
    }
    await page.locator("#owner-name").pressSequentially("J");
    await page.locator("#owner-bad").waitFor({ state: "detached" });
    assert.equal(await page.getAttribute("#owner-name", "aria-invalid"), null);

    await page.fill("#owner-name", "Júlia");
    await page.fill("#owner-bday", "");
    await page.locator("#owner-bday").pressSequentially("2a9/0x2-7");
    assert.equal(await page.inputValue("#owner-bday"), "29/02");
    await page.locator("#main > .title").evaluate((title) => title.blur());
    await saveScreen(page, "manager-gadgets-owner");
    await page.click("#owner-save");
    await page.locator(".owner-form").waitFor({ state: "detached" });
    const [owner] = await callsOf(page, "owner");
    assert.deepEqual(owner.args, { id: "desk-1", name: "Júlia", birthday: "29/02" });
    assert.equal(await page.locator("#owner-desk-1").isVisible(), true);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("removing a gadget keeps it listed among the others, unpaired", async () => {
    const { page, errors } = await openGadgets({ extra: { "plugin.forget": ok(null, "Forgotten.") } });
    await rowOf(page, "desk-1").locator(".gadget").click();
    await page.click("#forget-desk-1");
    await page.locator(".confirm #confirm-title").waitFor();
    assert.equal(await page.locator("#confirm-title").textContent(), fill(en.m_forgetTitle, { name: "Desk" }));
    assert.equal(await page.locator("#confirm-body").textContent(), en.m_forgetBody);
    assert.deepEqual(await pluginCalls(page, "forget"), []);
    await page.click("#confirm-yes");
    await page.locator(".confirm").waitFor({ state: "detached" });
    const [forget] = await pluginCalls(page, "forget");
    assert.deepEqual(forget.args.cmd, { cmd: "forget", id: "desk-1" });
    assert.match(forget.args.job, /^forget-desk-1-/);
    await page.locator('[data-key="gadgets-others"] [data-key="gadget-desk-1"]').waitFor();
    assert.deepEqual(await page.locator('[data-key="gadgets-others"] > li').evaluateAll((rows) => rows.map((li) => li.dataset.gadget)), ["desk-1", "new-3"]);
    assert.equal(await rowOf(page, "desk-1").locator(".gadget").getAttribute("aria-expanded"), "false");
    // Unpaired, it is paired through the wizard again and has no firmware note.
    assert.equal(await rowOf(page, "desk-1").locator(".gadget-note").count(), 0);
    await rowOf(page, "desk-1").locator(".gadget").click();
    assert.equal(await page.locator("#pair-desk-1").textContent(), en.m_pairThis);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("leaving the section stops the watch; a start that answers after leaving is stopped at once", async () => {
    const { page, errors } = await openGadgets();
    assert.equal(await page.evaluate(() => window.__TOVIK_TEST__.listening("discover-event")), 1);
    await page.click(".mnav [data-section=now]");
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "watch_stop"));
    assert.equal(await page.evaluate(() => window.__TOVIK_TEST__.listening("discover-event")), 0);
    // The list stays while the section is away.
    await page.click(".mnav [data-section=toviks]");
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === "watch_start").length === 2);
    assert.equal(await rowOf(page, "desk-1").count(), 1);
    assert.deepEqual(errors, []);
    await page.close();

    const held = await openManager(answersFor({ extra: { watch_start: { hold: true, resolve: null, emit: [["discover-event", DESK]] } } }));
    const late = held.page;
    await late.click(".mnav [data-section=toviks]");
    await late.waitForFunction(() => window.__TOVIK_TEST__.holding("watch_start") === 1);
    await late.click(".mnav [data-section=now]");
    await late.locator(".mnav [data-section=now][aria-current=page]").waitFor();
    assert.deepEqual(await callsOf(late, "watch_stop"), []);
    await late.evaluate(() => window.__TOVIK_TEST__.release("watch_start"));
    await late.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "watch_stop"));
    assert.equal(await late.evaluate(() => window.__TOVIK_TEST__.listening("discover-event")), 0);
    // What that late watch reported before its stop is not taken.
    await late.click(".mnav [data-section=toviks]");
    await late.locator("#gadgets-empty").waitFor();
    assert.deepEqual(held.errors, []);
    await late.close();
  });

  test("'Add a Tovik' opens the wizard's find screen; 'Pair this Tovik' its pairing of that gadget", async () => {
    const empty = await openGadgets({ found: [] });
    await empty.page.locator("#gadgets-empty").waitFor();
    assert.equal(await empty.page.locator("#gadgets-empty .lead").textContent(), en.m_noneYet);
    assert.equal(await empty.page.locator("#add-tovik").textContent(), en.m_addTovik);
    await empty.page.click("#add-tovik");
    await empty.page.locator(".shell.screen-find").waitFor();
    assert.deepEqual(empty.errors, []);
    await empty.page.close();

    const { page, errors } = await openGadgets({ extra: { request_code: { hold: true, resolve: { result: "shown" } } } });
    await rowOf(page, "new-3").locator(".gadget").click();
    assert.deepEqual(await rowOf(page, "new-3").locator(".gadget-more button").evaluateAll((buttons) => buttons.map((b) => b.id)), ["pair-new-3"]);
    await page.click("#pair-new-3");
    await page.locator(".shell.screen-pair").waitFor();
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "request_code"));
    assert.deepEqual((await callsOf(page, "request_code")).map((c) => c.args), [{ addr: "192.168.1.40" }]);
    // Leaving the manager stopped its watch.
    assert.ok((await callsOf(page, "watch_stop")).length >= 1);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
