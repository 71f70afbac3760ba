// The wizard's last steps in headless Chromium: naming the gadget and its owner, the done screen,
// finishing into the manager and coming back from it.
//
// Most tests boot the page from the sources, so that the test reaches the same state module as
// the page (it can set the state to open a screen, and read the state afterwards); the road
// tests run the built page from the welcome screen and save the pictures.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { saveScreen, startHarness } from "./harness.mjs";

const en = TEXTS.en;

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const BOOT = {
  // The boot reads the marker; finishing writes it.
  setup_state: [{ resolve: false }, { resolve: true }],
  shell: { resolve: { hasTray: true, os: "linux", version: "0.1.0" } },
  app_place: { resolve: { notInstalled: false } },
};
const OK = { resolve: { ok: true, message: "" } };
const GADGET = { name: "Tovik Desk", id: "g1", picker: false };
const OFFLINE = "Could not reach Tovik Desk (EHOSTUNREACH)";
const offlineText = (context) => `${en[context]} ${en.why_gadgetOffline}`;

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const sent = async (page, cmd) => (await calls(page)).filter((c) => c.cmd === cmd).map((c) => c.args);
const uiState = (page) => page.evaluate(async () => (await import("/src/core/state.js")).getState());
const patchState = (page, patch) =>
  page.evaluate(async (p) => (await import("/src/core/state.js")).setState(p), patch);
const release = (page, cmd) => page.evaluate((c) => window.__TOVIK_TEST__.release(c), cmd);
const holding = (page, cmd) => page.waitForFunction((c) => window.__TOVIK_TEST__.holding(c) > 0, cmd);

async function sourcePage(answers = {}, setupDone = false) {
  const rows = { ...BOOT, ...(setupDone ? { setup_state: { resolve: true } } : {}), ...answers };
  const { page, errors } = await harness.newPage({ answers: rows });
  await page.goto(`${harness.origin}/blank.html`);
  await page.evaluate(async () => {
    const { boot } = await import("/src/core/boot.js");
    await boot({ root: document.getElementById("app"), location: { protocol: "http:", search: "?lang=en" } });
  });
  return { page, errors };
}

async function extrasPage(answers, paired = GADGET) {
  const opened = await sourcePage(answers);
  await patchState(opened.page, { screen: "extras", paired });
  await opened.page.locator(".screen-extras #f-name").waitFor();
  return opened;
}

const doneTitle = (page) => page.locator(".screen-done h1").textContent();

describe("extras: checks before anything is sent", () => {
  // Each row: the three texts as they stand in the boxes, and the errors shown under the fields.
  const rows = [
    { what: "a name of 21 letters", name: "a".repeat(21), nameErr: en.badName },
    { what: "an owner name of 21 letters", owner: "b".repeat(21), ownerErr: en.badName },
    { what: "a birthday of 31/04", birthday: "31/04", ownerErr: en.badBirthday },
    { what: "a refused owner and a refused birthday", owner: "b".repeat(21), birthday: "31/04", ownerErr: en.badBirthday },
    { what: "a refused name and a refused birthday", name: "a".repeat(21), birthday: "30/02", nameErr: en.badName, ownerErr: en.badBirthday },
  ];
  test("refused texts show their error and send nothing", async () => {
    const { page, errors } = await extrasPage({});
    for (const row of rows) {
      await patchState(page, { extras: { name: row.name ?? "", owner: row.owner ?? "", birthday: row.birthday ?? "", saving: false, errors: {}, done: {} } });
      await page.click("#extras-save");
      await page.locator("#f-name-err, #f-owner-err").first().waitFor();
      const nameErr = page.locator("#f-name-err[role=alert].field-err");
      const ownerErr = page.locator("#f-owner-err[role=alert].field-err");
      assert.equal((await nameErr.count()) ? await nameErr.textContent() : undefined, row.nameErr, row.what);
      assert.equal((await ownerErr.count()) ? await ownerErr.textContent() : undefined, row.ownerErr, row.what);
      assert.equal(await page.getAttribute("#f-name", "aria-invalid"), row.nameErr ? "true" : null, row.what);
      assert.equal(await page.getAttribute("#f-name", "aria-describedby"), row.nameErr ? "f-name-err" : "f-name-help", row.what);
      assert.equal(await page.getAttribute("#f-owner", "aria-describedby"), row.ownerErr ? "f-owner-err" : "f-owner-help", row.what);
      assert.equal(await page.locator(".screen-extras").count(), 1, row.what);
    }
    assert.deepEqual(await sent(page, "rename"), []);
    assert.deepEqual(await sent(page, "owner"), []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("20 accented letters and 29/02 are accepted and sent as typed", async () => {
    const { page, errors } = await extrasPage({ rename: OK, owner: OK });
    const name = "éàçõüñÉÀÇÕÜÑâêîôûãíó";
    await page.fill("#f-name", name);
    await page.fill("#f-owner", "  Zoë ");
    await page.click("#f-bday");
    await page.keyboard.type("2902");
    await page.click("#extras-save");
    await page.locator(".screen-done").waitFor();
    assert.deepEqual(await sent(page, "rename"), [{ id: "g1", name, job: null }]);
    assert.deepEqual(await sent(page, "owner"), [{ id: "g1", name: "Zoë", birthday: "29/02" }]);
    assert.equal(await doneTitle(page), en.doneTitle.replace("{name}", `Tovik ${name}`));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("empty boxes send nothing and go on", async () => {
    const { page } = await extrasPage({});
    await page.click("#extras-save");
    await page.locator(".screen-done").waitFor();
    assert.deepEqual(await sent(page, "rename"), []);
    assert.deepEqual(await sent(page, "owner"), []);
    assert.equal(await doneTitle(page), en.doneTitle.replace("{name}", GADGET.name));
    await page.close();
  });

  test("Skip leaves without sending what was typed", async () => {
    const { page } = await extrasPage({});
    await page.fill("#f-name", "Desk");
    await page.click("#extras-skip");
    await page.locator(".screen-done").waitFor();
    assert.deepEqual(await sent(page, "rename"), []);
    await page.close();
  });
});

describe("extras: the fields", () => {
  test("birthday digits 1, 4, 0, 3 give 14/03; deleting the last character keeps 14/0", async () => {
    const { page } = await extrasPage({});
    await page.click("#f-bday");
    const seen = [];
    for (const key of "1403") {
      await page.keyboard.type(key);
      seen.push(await page.inputValue("#f-bday"));
    }
    assert.deepEqual(seen, ["1", "14", "14/0", "14/03"]);
    assert.equal((await uiState(page)).extras.birthday, "14/03");
    await page.keyboard.press("Backspace");
    assert.equal(await page.inputValue("#f-bday"), "14/0");
    assert.equal((await uiState(page)).extras.birthday, "14/0");
    // Deleting the slash too stays as typed, so the user can correct the day.
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    assert.equal(await page.inputValue("#f-bday"), "14");
    await page.close();
  });

  test("the name box shows the gadget's name as its placeholder and in its help", async () => {
    const { page } = await extrasPage({});
    assert.equal(await page.getAttribute("#f-name", "placeholder"), GADGET.name);
    assert.equal(await page.getAttribute("#f-name", "maxlength"), "20");
    assert.equal(await page.locator("#f-name-help").textContent(), en.nameHelp.replace("{name}", GADGET.name));
    assert.equal(await page.getAttribute("#f-owner", "autocomplete"), "given-name");
    assert.equal(await page.getAttribute("#f-bday", "inputmode"), "numeric");
    assert.equal(await page.getAttribute("#f-bday", "placeholder"), en.birthdayPlaceholder);
    await page.close();
  });
});

describe("extras: saving", () => {
  test("a new name saved while the owner call fails is marked; the next save sends only the owner", async () => {
    const owner = [{ resolve: { ok: false, message: OFFLINE } }, OK];
    const { page, errors } = await extrasPage({ rename: OK, owner });
    await page.fill("#f-name", "Desk");
    await page.fill("#f-owner", "Ana");
    await page.click("#extras-save");
    await page.locator("#f-owner-err").waitFor();
    assert.equal(await page.locator("#f-owner-err").textContent(), offlineText("ctx_save"));
    assert.equal(await page.locator("label[for=f-name] .saved").textContent(), " ✓");
    assert.equal(await page.locator("label[for=f-owner] .saved").count(), 0);
    assert.equal(await page.locator(".form p.small").textContent(), en.savedPartly);
    // The placeholder already shows the new name.
    assert.equal(await page.getAttribute("#f-name", "placeholder"), "Tovik Desk");
    assert.equal(await page.isDisabled("#extras-save"), false);

    await page.click("#extras-save");
    await page.locator(".screen-done").waitFor();
    assert.deepEqual(await sent(page, "rename"), [{ id: "g1", name: "Desk", job: null }]);
    assert.deepEqual(await sent(page, "owner"), [
      { id: "g1", name: "Ana", birthday: null },
      { id: "g1", name: "Ana", birthday: null },
    ]);
    assert.equal(await doneTitle(page), en.doneTitle.replace("{name}", "Tovik Desk"));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a rejected rename gives the failure text under the name; the owner still goes out", async () => {
    const { page } = await extrasPage({ rename: { reject: "Error: Tovik Desk is offline." }, owner: OK });
    await page.fill("#f-name", "Desk");
    await page.fill("#f-owner", "Ana");
    await page.click("#extras-save");
    await page.locator("#f-name-err").waitFor();
    assert.equal(await page.locator("#f-name-err").textContent(), offlineText("ctx_save"));
    assert.equal(await page.locator("label[for=f-owner] .saved").count(), 1);
    assert.equal((await uiState(page)).paired.name, GADGET.name);
    await page.close();
  });

  test("text typed while a save runs survives it", async () => {
    const rename = { hold: true, resolve: { ok: false, message: OFFLINE } };
    const { page } = await extrasPage({ rename, owner: OK });
    await page.fill("#f-name", "Desk");
    await page.click("#extras-save");
    await holding(page, "rename");
    assert.equal(await page.textContent("#extras-save"), en.saving);
    assert.equal(await page.isDisabled("#extras-save"), true);
    await page.fill("#f-owner", "Ana");
    await page.fill("#f-name", "Desk 2");
    await release(page, "rename");
    await page.locator("#f-name-err").waitFor();
    assert.equal(await page.inputValue("#f-owner"), "Ana");
    assert.equal(await page.inputValue("#f-name"), "Desk 2");
    const { extras } = await uiState(page);
    assert.equal(extras.owner, "Ana");
    assert.equal(extras.name, "Desk 2");
    assert.equal(extras.saving, false);
    assert.equal(await page.textContent("#extras-save"), en.saveFinish);
    // The owner was empty when the save began: it was not sent.
    assert.deepEqual(await sent(page, "owner"), []);
    await page.close();
  });

  test("a second press while saving sends nothing more", async () => {
    const { page } = await extrasPage({ rename: { hold: true, ...OK } });
    await page.fill("#f-name", "Desk");
    await page.press("#f-name", "Enter");
    await holding(page, "rename");
    await page.evaluate(() => document.getElementById("extras-form").requestSubmit());
    await release(page, "rename");
    await page.locator(".screen-done").waitFor();
    assert.equal((await sent(page, "rename")).length, 1);
    await page.close();
  });

  test("a name that failed goes out again; the owner saved beside it does not", async () => {
    const rename = [{ resolve: { ok: false, message: OFFLINE } }, OK];
    const { page } = await extrasPage({ rename, owner: OK });
    await page.fill("#f-name", "Desk");
    await page.fill("#f-owner", "Ana");
    await page.click("#extras-save");
    await page.locator("#f-name-err").waitFor();
    assert.equal(await page.locator("#f-name-err").textContent(), offlineText("ctx_save"));
    assert.equal(await page.locator("label[for=f-owner] .saved").count(), 1);
    assert.equal(await page.locator("label[for=f-name] .saved").count(), 0);
    await page.click("#extras-save");
    await page.locator(".screen-done").waitFor();
    assert.deepEqual(await sent(page, "rename"), [
      { id: "g1", name: "Desk", job: null },
      { id: "g1", name: "Desk", job: null },
    ]);
    assert.equal((await sent(page, "owner")).length, 1);
    await page.close();
  });

  test("a field edited after its save goes out again with the new text", async () => {
    const owner = [{ resolve: { ok: false, message: OFFLINE } }, OK];
    const { page } = await extrasPage({ rename: OK, owner });
    await page.fill("#f-name", "Desk");
    await page.fill("#f-owner", "Ana");
    await page.click("#extras-save");
    await page.locator("#f-owner-err").waitFor();
    await page.fill("#f-name", "Desk 2");
    await page.click("#extras-save");
    await page.locator(".screen-done").waitFor();
    assert.deepEqual(await sent(page, "rename"), [
      { id: "g1", name: "Desk", job: null },
      { id: "g1", name: "Desk 2", job: null },
    ]);
    assert.equal(await doneTitle(page), en.doneTitle.replace("{name}", "Tovik Desk 2"));
    await page.close();
  });
});

// Claude Code found and chosen: something is planned.
const CLAUDE = {
  claude: { status: "done", info: { found: true, path: "/usr/bin/claude", version: "2.1.0", tooOld: false, minVersion: "2.0.0" } },
  tools: { status: "done", list: [], chosen: {}, limits: true },
};

describe("done screen", () => {
  const rows = [
    {
      what: "a gadget paired on its default address, Claude Code chosen, limits not linked",
      patch: { ...CLAUDE, paired: { ...GADGET, picker: true } },
      title: en.doneTitle.replace("{name}", GADGET.name),
      lead: en.doneLead,
      callout: en.doneRestart,
      tips: [`${en.tipSettings} ${en.tipLocal}`, en.tipLink],
      code: ["http://tovik.local"],
      buttons: [en.openSettings, en.doneOpenApp],
    },
    {
      what: "a gadget paired elsewhere, limits linked",
      patch: { ...CLAUDE, linked: true, paired: GADGET },
      title: en.doneTitle.replace("{name}", GADGET.name),
      lead: en.doneLead,
      callout: en.doneRestart,
      tips: [en.tipSettings],
      code: [],
      buttons: [en.openSettings, en.doneOpenApp],
    },
    {
      what: "a gadget paired, nothing planned",
      patch: { paired: GADGET },
      title: en.doneTitle.replace("{name}", GADGET.name),
      lead: en.doneLeadNone,
      callout: null,
      tips: [en.tipSettings],
      code: [],
      buttons: [en.openSettings, en.doneOpenApp],
    },
    {
      what: "every gadget already paired",
      patch: { ...CLAUDE, alreadyDone: true },
      title: en.alreadyTitle,
      lead: en.alreadyLead,
      callout: en.doneRestart,
      tips: [en.tipSettings, en.tipLink],
      code: [],
      buttons: [en.doneOpenApp],
    },
    {
      what: "every gadget already paired, nothing planned",
      patch: { alreadyDone: true },
      title: en.alreadyTitle,
      lead: en.alreadyLeadNone,
      callout: null,
      tips: [en.tipSettings],
      code: [],
      buttons: [en.doneOpenApp],
    },
    {
      what: "nothing paired",
      patch: { ...CLAUDE },
      title: en.laterTitle,
      lead: en.laterLead,
      callout: en.later1,
      later: [en.later2, en.later3],
      code: [],
      buttons: [en.doneOpenApp],
    },
  ];
  test("what each ending says", async () => {
    const { page, errors } = await sourcePage();
    for (const row of rows) {
      await patchState(page, { ...(await freshWizard(page)), ...row.patch, screen: "done" });
      const main = page.locator(".screen-done main");
      assert.equal(await main.locator("h1").textContent(), row.title, row.what);
      assert.equal(await main.locator("p.lead").textContent(), row.lead, row.what);
      assert.deepEqual(await main.locator(".callout").allTextContents(), row.callout ? [row.callout] : [], row.what);
      assert.deepEqual(await main.locator("ul.tiplist > li").allTextContents(), row.tips ?? [], row.what);
      assert.deepEqual(await main.locator("ol.later > li").allTextContents(), row.later ?? [], row.what);
      assert.deepEqual(await main.locator("code").allTextContents(), row.code, row.what);
      assert.deepEqual(await main.locator(".actions button").allTextContents(), row.buttons, row.what);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("Open settings page: busy, then its result line; a failure still lets the wizard finish", async () => {
    const open = [{ hold: true, ...OK }, { resolve: { ok: false, message: OFFLINE } }];
    const { page, errors } = await sourcePage({ open_settings: open });
    await patchState(page, { screen: "done", paired: GADGET });
    await page.click("#open-settings");
    await holding(page, "open_settings");
    assert.equal(await page.textContent("#open-settings"), "…");
    assert.equal(await page.isDisabled("#open-settings"), true);
    await release(page, "open_settings");
    const line = page.locator("p.small.mono-msg[role=status]");
    await line.waitFor();
    assert.equal(await line.textContent(), en.settingsOpened);
    assert.equal(await page.isDisabled("#open-settings"), false);
    await page.click("#open-settings");
    await page.waitForFunction((text) => document.querySelector(".mono-msg")?.textContent === text, offlineText("ctx_settings"));
    assert.deepEqual(await sent(page, "open_settings"), [{ id: "g1" }, { id: "g1" }]);
    await page.click("#done-open");
    await page.locator(".shell-manager").waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });
});

// The wizard's fields at their idle values, as the page itself makes them.
const freshWizard = (page) => page.evaluate(async () => (await import("/src/core/state.js")).freshWizardFields());

const windowCalls = (list) => list.filter((c) => c.cmd === "plugin:window|set_size").map((c) => c.args);

describe("finishing", () => {
  const rows = [
    { what: "after a pairing", patch: { paired: GADGET }, section: "toviks" },
    { what: "after Done with every gadget already paired", patch: { alreadyDone: true }, section: "toviks" },
    { what: "without a gadget", patch: {}, section: "now" },
    { what: "when the marker cannot be written", patch: {}, section: "now", answers: { setup_state: [{ resolve: false }, { reject: "disk full" }] } },
  ];
  for (const row of rows) {
    test(`${row.what}: the marker first, then the manager at 900 x 640 on "${row.section}"`, async () => {
      const { page, errors } = await sourcePage(row.answers);
      await patchState(page, { ...row.patch, screen: "done", mgr: { showFps: true } });
      await page.click("#done-open");
      await page.locator(".shell-manager").waitFor();
      await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "plugin:window|center"));
      const list = await calls(page);
      const marker = list.findIndex((c) => c.cmd === "setup_state" && c.args.done === true);
      const size = list.findIndex((c) => c.cmd === "plugin:window|set_size");
      assert.ok(marker >= 0, "setup_state {done: true} was sent");
      assert.ok(marker < size, "the marker is asked for before the window grows");
      assert.deepEqual(windowCalls(list), [{ width: 900, height: 640 }]);
      const state = await uiState(page);
      assert.equal(state.mode, "manager");
      assert.equal(state.mgr.section, row.section);
      assert.equal(state.mgr.showFps, true);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test("a language chosen in the wizard reaches the native side only when the manager starts", async () => {
    const { page, errors } = await sourcePage();
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "app_place"));
    await page.click('.lang-btn[lang="pt-BR"]');
    await page.locator('html[lang="pt-BR"]').waitFor({ state: "attached" });
    assert.deepEqual(await sent(page, "shell"), [{ lang: "en" }]);
    await patchState(page, { screen: "done" });
    await page.click("#done-open");
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === "shell").length === 2);
    assert.deepEqual(await sent(page, "shell"), [{ lang: "en" }, { lang: "pt" }]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a running discovery watch is stopped on the way out", async () => {
    const watch = { resolve: null };
    const { page } = await sourcePage({ watch_start: watch, prepare_pairing: { resolve: { Ok: null } } });
    await page.evaluate(async () => (await import("/src/wizard/nav.js")).goTo("find"));
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "watch_start"));
    await page.evaluate(async () => (await import("/src/wizard/finish.js")).finishWizard());
    await page.locator(".shell-manager").waitFor();
    const list = (await calls(page)).map((c) => c.cmd);
    assert.ok(list.includes("watch_stop"));
    assert.ok(list.indexOf("watch_stop") < list.findIndex((cmd) => cmd === "plugin:window|set_size"));
    await page.close();
  });
});

describe("coming back from the manager", () => {
  const wizardFrom = (page, screen, gadget) =>
    page.evaluate(
      async ([s, g]) => (await import("/src/core/boot.js")).managerContext().wizard(s, g ?? undefined),
      [screen, gadget ?? null],
    );

  // A page in manager mode whose wizard fields were used by an earlier setup.
  async function managerPage(answers, prep) {
    const opened = await sourcePage(answers, true);
    await opened.page.locator(".shell-manager").waitFor();
    await opened.page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "plugin:window|center"));
    await patchState(opened.page, {
      ...CLAUDE,
      install: { status: "ok", notes: [], log: ["done"], updated: false },
      prep,
      paired: GADGET,
      extras: { name: "Desk", owner: "", birthday: "", saving: false, errors: {}, done: { name: "Desk" } },
      linked: true,
    });
    return opened;
  }

  const rows = [
    { what: "find, readiness known", screen: "find", prep: { status: "ready" }, keeps: true, sends: "watch_start", prepStatus: "ready" },
    { what: "find, readiness failed", screen: "find", prep: { status: "fail", notReady: { key: "noNode" } }, keeps: true, sends: "prepare_pairing" },
    { what: "find, readiness never ended", screen: "find", prep: { status: "running" }, keeps: true, sends: "prepare_pairing" },
    { what: "welcome", screen: "welcome", prep: { status: "ready" }, keeps: false, sends: null },
  ];
  for (const row of rows) {
    test(`${row.what}: a fresh wizard at 720 x 520`, async () => {
      const answers = { watch_start: { resolve: null }, prepare_pairing: { hold: true, resolve: { Ok: null } } };
      const { page, errors } = await managerPage(answers, row.prep);
      const before = (await calls(page)).length;
      await wizardFrom(page, row.screen);
      await page.locator(`.shell.screen-${row.screen}`).waitFor();
      if (row.sends) await page.waitForFunction((cmd) => window.__TOVIK_TEST__.calls.some((c) => c.cmd === cmd), row.sends);
      await page.waitForFunction(() => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === "plugin:window|center").length >= 2);
      const state = await uiState(page);
      const fresh = await freshWizard(page);
      assert.equal(state.mode, "wizard");
      assert.equal(state.screen, row.screen);
      assert.deepEqual(state.extras, fresh.extras);
      assert.equal(state.paired, null);
      assert.equal(state.linked, false);
      assert.deepEqual(state.claude, row.keeps ? CLAUDE.claude : fresh.claude);
      assert.equal(state.install.status, row.keeps ? "ok" : "idle");
      if (row.prepStatus) assert.equal(state.prep.status, row.prepStatus);
      const later = (await calls(page)).slice(before);
      assert.deepEqual(windowCalls(later), [{ width: 720, height: 520 }]);
      const asked = later.filter((c) => c.cmd === "prepare_pairing").length;
      assert.equal(asked, row.sends === "prepare_pairing" ? 1 : 0);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test("find with a gadget lands on pair and asks it for its code", async () => {
    const answers = { request_code: { resolve: { result: "shown" } } };
    const { page, errors } = await managerPage(answers, { status: "ready" });
    const row = { id: "g1", label: "", name: "Tovik Desk", addr: "127.0.0.2", paired: true, online: true };
    await wizardFrom(page, "find", row);
    await page.locator(".shell.screen-pair").waitFor();
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "request_code"));
    assert.deepEqual(await sent(page, "request_code"), [{ addr: "127.0.0.2" }]);
    assert.deepEqual(await sent(page, "watch_start"), []);
    assert.equal((await uiState(page)).selected.addr, "127.0.0.2");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

// The built page from its first screen, as a new user goes through it.
describe("the whole road", () => {
  const found = (rows) => ({ resolve: null, emit: rows.map((row) => ["discover-event", { event: "found", ...row }]) });
  const ROAD = {
    ...BOOT,
    check_claude: { resolve: { found: true, path: "/usr/local/bin/claude", version: "2.1.0 (Claude Code)", tooOld: false, minVersion: "2.0.0" } },
    detect_tools: { resolve: [] },
    install_runtime: { resolve: { Ok: false } },
    prepare_pairing: { resolve: { Ok: null } },
    install_plugin: { resolve: { Ok: { updated: false } } },
    auto_update: OK,
    link_statusline: OK,
    watch_start: found([{ id: "g1", label: "", name: "Desk", addr: "127.0.0.2", paired: false, online: true }]),
    request_code: { resolve: { result: "shown" } },
    pair: { resolve: { result: "paired", name: "Desk", id: "g1", picker: true } },
    rename: OK,
    owner: OK,
  };

  async function toInstalled(answers) {
    const { page, errors } = await harness.newPage({ answers });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.click("#start");
    await page.getByRole("button", { name: en.continue, exact: true }).click();
    await page.locator("#pair-now").waitFor();
    return { page, errors };
  }

  const finishAndCheck = async (page) => {
    await page.click("#done-open");
    await page.locator(".shell-manager").waitFor();
    await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "plugin:window|set_size"));
    const list = await calls(page);
    const marker = list.findIndex((c) => c.cmd === "setup_state" && c.args.done === true);
    const size = list.findIndex((c) => c.cmd === "plugin:window|set_size");
    assert.ok(marker >= 0 && marker < size);
    assert.deepEqual(windowCalls(list), [{ width: 900, height: 640 }]);
  };

  test("pair, name it, finish", async () => {
    const { page, errors } = await toInstalled(ROAD);
    await page.click("#pair-now");
    await page.locator("#gadget-0[aria-checked=true]").waitFor();
    await page.getByRole("button", { name: en.useThis }).click();
    await page.locator(".screen-pair #digit-0:focus").waitFor();
    await page.fill("#digit-0", "8339");
    await page.click("#pair-btn");
    await page.locator(".screen-extras #f-name").waitFor();
    assert.equal(await page.getAttribute("#f-name", "placeholder"), "Tovik Desk");
    await saveScreen(page, "extras");

    await page.fill("#f-name", "Sala");
    await page.fill("#f-owner", "Ana");
    await page.click("#f-bday");
    await page.keyboard.type("1403");
    await page.click("#extras-save");
    await page.locator(".screen-done").waitFor();
    assert.equal(await doneTitle(page), en.doneTitle.replace("{name}", "Tovik Sala"));
    assert.deepEqual(await sent(page, "rename"), [{ id: "g1", name: "Sala", job: null }]);
    assert.deepEqual(await sent(page, "owner"), [{ id: "g1", name: "Ana", birthday: "14/03" }]);
    await saveScreen(page, "done");

    await finishAndCheck(page);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("pair later", async () => {
    const { page, errors } = await toInstalled(ROAD);
    await page.click("#pair-later");
    await page.locator(".screen-done h1").waitFor();
    assert.equal(await doneTitle(page), en.laterTitle);
    await saveScreen(page, "done-later");
    await finishAndCheck(page);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("every gadget already paired", async () => {
    const watch = found([
      { id: "g1", label: "", name: "Tovik Desk", addr: "127.0.0.2", paired: true, online: true },
      { id: "g2", label: "", name: "Tovik Sala", addr: "127.0.0.3", paired: true, online: true },
    ]);
    const { page, errors } = await toInstalled({ ...ROAD, watch_start: watch });
    await page.click("#pair-now");
    await page.getByRole("button", { name: en.doneAction, exact: true }).click();
    await page.locator(".screen-done h1").waitFor();
    assert.equal(await doneTitle(page), en.alreadyTitle);
    await saveScreen(page, "done-already");
    await finishAndCheck(page);
    assert.ok((await calls(page)).some((c) => c.cmd === "watch_stop"));
    assert.deepEqual(errors, []);
    await page.close();
  });
});
