// Finding and pairing the gadget in headless Chromium: the discovery watch and its list, the
// typed address, the re-pair question, the code request, the digit boxes, the three tries, the
// gadget's lockout, the local-network panel, and the readiness check behind the find screen.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { drained, inView, pauseClock, saveScreen, startHarness, titlePlace } from "./harness.mjs";

const en = TEXTS.en;
const fill = (key, vars = {}) => en[key].replace(/\{(\w+)\}/g, (_, name) => String(vars[name]));

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const BOOT = {
  setup_state: { resolve: false },
  shell: { resolve: { hasTray: true, os: "linux", version: "0.1.0" } },
  app_place: { resolve: { notInstalled: false } },
};
// Nothing found, so nothing planned: the install is the runtime and the readiness check only.
const INSTALLED = {
  check_claude: { resolve: { found: false } },
  detect_tools: { resolve: [] },
  install_runtime: { resolve: { Ok: false } },
  prepare_pairing: { resolve: { Ok: null } },
  watch_start: { resolve: null },
  request_code: { resolve: { result: "shown", localNetwork: false } },
  tovik_disks: { resolve: [] },
};

const gadget = (id, name, addr, extra = {}) => ({
  event: "found",
  id,
  label: `Tovik-${id.slice(-4).toUpperCase()}`,
  name,
  addr,
  paired: false,
  online: true,
  ...extra,
});
const DESK = gadget("tovik-a1b2", "Desk", "127.0.0.2");
const KITCHEN = gadget("tovik-c3d4", "Kitchen", "127.0.0.3:80", { paired: true });
const LAB = gadget("tovik-e5f6", "Tovik Lab", "127.0.0.4");

const calls = (page, cmd) => page.evaluate((name) => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === name), cmd);
const waitForCalls = (page, cmd, count = 1) =>
  page.waitForFunction(([name, n]) => window.__TOVIK_TEST__.calls.filter((c) => c.cmd === name).length >= n, [cmd, count]);
// The page takes discovery events in after a zero-delay timer, which a paused clock holds.
const emit = async (page, payload) => {
  await page.evaluate((p) => window.__TOVIK_TEST__.emit("discover-event", p), payload);
  if (page.clockPaused) await page.clock.runFor(0);
};
const release = (page, cmd) => page.evaluate((name) => window.__TOVIK_TEST__.release(name), cmd);
const text = (page, selector) => page.locator(selector).textContent();

async function openPage(answers, { clock = false, viewport } = {}) {
  const { page, errors } = await harness.newPage({ answers: { ...BOOT, ...INSTALLED, ...answers }, viewport });
  if (clock) await page.clock.install();
  return { page, errors };
}

// Through the wizard as a user goes: Start, Continue, the install, Pair now; then the watch
// reports the gadgets.
async function toFind(answers = {}, gadgets = [], options = {}) {
  const { page, errors } = await openPage(answers, options);
  await page.goto(`${harness.origin}/index.html?lang=en`);
  if (options.clock) await pauseClock(page);
  await page.click("#start");
  await page.getByRole("button", { name: en.continue }).click();
  await page.click("#pair-now");
  await page.locator(".screen-find .manual").waitFor();
  await waitForCalls(page, "watch_start");
  for (const row of gadgets) await emit(page, row);
  return { page, errors };
}

// Picks a row with a click, then "Pair this Tovik".
async function toPair(page, index) {
  await page.click(`#gadget-${index}`);
  await page.click("#use-this");
  await page.locator(".screen-pair #digit-0").waitFor();
}

async function typeCode(page, code) {
  await page.fill("#digit-0", code);
  await page.locator("#pair-btn:not([disabled])").waitFor();
  await page.click("#pair-btn");
}

// Booted from the sources, so the test reaches the same modules the page runs: the wizard is
// entered at "find" as the manager does it, with the readiness never asked in this page.
async function enterFindFromSources(answers) {
  const { page, errors } = await openPage(answers);
  await page.goto(`${harness.origin}/blank.html`);
  await page.evaluate(async () => {
    const { boot } = await import("/src/core/boot.js");
    await boot({ root: document.getElementById("app"), location: { protocol: "http:", search: "?lang=en" }, bridge: window.__TOVIK_IPC__ });
    const { enterWizard } = await import("/src/wizard/finish.js");
    enterWizard("find");
  });
  return { page, errors };
}

describe("find", () => {
  test("a single online unpaired gadget is picked without a click, and loses the pick going offline", async () => {
    const { page, errors } = await toFind({}, [DESK, KITCHEN]);
    await page.locator("#gadget-1").waitFor();
    assert.equal(await page.getAttribute("#gadget-0", "aria-checked"), "true");
    assert.equal(await page.getAttribute("#gadget-1", "aria-checked"), "false");
    assert.equal(await page.getAttribute("#gadget-0", "tabindex"), "0");
    assert.equal(await text(page, "#gadget-0 .gadget-sub"), "Tovik-A1B2 · 127.0.0.2");
    assert.equal(await text(page, "#gadget-1 .gadget-sub"), "Tovik-C3D4 · 127.0.0.3");
    assert.equal(await text(page, "#gadget-1 .badge"), en.badgePaired);
    assert.equal(await text(page, ".screen-find .scan"), en.findFound);
    assert.equal(await page.isEnabled("#use-this"), true);
    assert.equal(await text(page, "#skip-pairing"), en.skipPairing);
    await saveScreen(page, "find");

    await emit(page, { event: "lost", id: DESK.id, label: DESK.label, name: DESK.name, addr: "", paired: false, online: null });
    await page.locator("#gadget-0.gadget-off").waitFor();
    assert.equal(await page.getAttribute("#gadget-0", "aria-checked"), "false");
    assert.equal(await page.getAttribute("#gadget-0", "aria-disabled"), "true");
    assert.equal(await text(page, "#gadget-0 .gadget-state"), en.rowOffline);
    assert.equal(await text(page, "#gadget-0 .gadget-sub"), "Tovik-A1B2 · 127.0.0.2", "the address is kept");
    assert.equal(await page.isEnabled("#use-this"), false);
    // An offline row cannot be picked (it is marked disabled, so the click is forced).
    await page.click("#gadget-0", { force: true });
    assert.equal(await page.getAttribute("#gadget-0", "aria-checked"), "false");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a gadget not yet confirmed shows as checking; nothing found yet after 6 s shows the tips", async () => {
    const { page } = await toFind({}, [], { clock: true });
    assert.equal(await text(page, ".screen-find .scan"), en.findSearching);
    assert.equal(await text(page, "#finish-without"), en.skipPairing);
    await page.clock.runFor(6000);
    await page.locator(".screen-find .tips").waitFor();
    assert.equal(await text(page, ".tips .scan"), en.findNone);
    assert.deepEqual(await page.locator(".tips li").allTextContents(), [en.tipPower, en.tipWifi, en.tipCode]);
    await emit(page, gadget("tovik-9999", "Attic", "127.0.0.5", { paired: true, online: null }));
    await page.locator("#gadget-0.gadget-checking").waitFor();
    assert.equal(await text(page, "#gadget-0 .gadget-state"), en.rowChecking);
    assert.equal(await page.locator(".tips").count(), 0);
    await page.close();
  });

  test("a failed watch shows the tips at once", async () => {
    const { page } = await toFind({ watch_start: { reject: "no watcher" } });
    await page.locator(".screen-find .tips").waitFor();
    await page.close();
  });

  test("arrow keys move the pick round the online rows; Enter pairs the picked one", async () => {
    const offline = gadget("tovik-0000", "Shelf", "127.0.0.6", { online: false });
    const { page } = await toFind({}, [DESK, offline, LAB]);
    await page.locator("#gadget-2").waitFor();
    assert.equal(await page.getAttribute("#gadget-0", "tabindex"), "0", "with nothing picked the first online row takes the focus");
    await page.focus("#gadget-0");
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.getAttribute("#gadget-2", "aria-checked"), "true", "the offline row is passed over");
    assert.equal(await page.evaluate(() => document.activeElement.id), "gadget-2");
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.getAttribute("#gadget-0", "aria-checked"), "true", "round to the first");
    await page.keyboard.press("ArrowUp");
    assert.equal(await page.getAttribute("#gadget-2", "aria-checked"), "true");
    await page.keyboard.press("Enter");
    await page.locator(".screen-pair").waitFor();
    await waitForCalls(page, "request_code");
    assert.deepEqual((await calls(page, "request_code")).map((c) => c.args), [{ addr: LAB.addr }]);
    await page.close();
  });

  test("leaving find stops the watch; coming back restarts it with the rows kept", async () => {
    const { page, errors } = await toFind({ watch_stop: { resolve: null } }, [DESK]);
    await toPair(page, 0);
    await waitForCalls(page, "watch_stop");
    await page.click("#pair-back");
    await page.locator(".screen-find #gadget-0").waitFor();
    await waitForCalls(page, "watch_start", 2);
    await page.click("#skip-pairing");
    await page.locator(".screen-done").waitFor();
    await waitForCalls(page, "watch_stop", 2);
    const order = (await page.evaluate(() => window.__TOVIK_TEST__.calls.map((c) => c.cmd))).filter((c) => c.startsWith("watch_"));
    assert.deepEqual(order, ["watch_start", "watch_stop", "watch_start", "watch_stop"]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a typed address: refused when it is not one, else paired by hand", async () => {
    const { page } = await toFind();
    for (const bad of ["127.0.0.1:70000", "127.0.0", "127.0.0.256", "127.0.0.1:0"]) {
      await page.fill("#manual-ip", bad);
      await page.click("#manual-use");
      await page.locator("#manual-err").waitFor();
      assert.equal(await text(page, "#manual-err"), en.manualBad);
      assert.equal(await page.getAttribute("#manual-ip", "aria-describedby"), "manual-err");
    }
    await page.fill("#manual-ip", " 127.0.0.9:80 ");
    assert.equal(await page.locator("#manual-err").count(), 1, "typing alone does not render");
    await page.press("#manual-ip", "Enter");
    await page.locator(".screen-pair .lead").waitFor();
    assert.deepEqual((await calls(page, "request_code")).map((c) => c.args), [{ addr: "127.0.0.9:80" }]);
    assert.equal(await text(page, ".screen-pair .lead"), fill("codeShown", { name: "The Tovik at 127.0.0.9:80" }));
    await page.close();
  });

  test("a paired gadget asks first: Escape and Pick another close, Pair again pairs, Done finishes", async () => {
    const { page } = await toFind({}, [DESK, KITCHEN]);
    await page.locator("#gadget-1").waitFor();
    await page.dblclick("#gadget-1");
    await page.locator(".confirm[role=alertdialog]").waitFor();
    assert.equal(await text(page, "#confirm-title"), `✓ ${fill("repairTitle", { name: "Kitchen" })}`);
    assert.equal(await text(page, "#confirm-body"), en.repairBody);
    assert.equal(await page.evaluate(() => document.activeElement.id), "confirm-no");
    assert.equal(await page.getAttribute("#gadget-1", "aria-checked"), "true");
    await page.keyboard.press("Escape");
    await page.locator(".confirm").waitFor({ state: "detached" });

    await page.click("#use-this");
    await page.click("#confirm-back");
    await page.locator(".confirm").waitFor({ state: "detached" });

    await page.click("#use-this");
    await page.click("#confirm-again");
    await page.locator(".screen-pair").waitFor();
    await waitForCalls(page, "request_code");
    assert.deepEqual((await calls(page, "request_code")).map((c) => c.args), [{ addr: KITCHEN.addr }]);

    await page.click("#pair-back");
    await page.click("#gadget-1");
    await page.click("#use-this");
    await page.click("#confirm-no");
    await page.locator(".screen-done").waitFor();
    assert.equal(await page.locator(".screen-done h1").textContent(), fill("doneTitle", { name: "Tovik Kitchen" }));
    await page.close();
  });

  test("every gadget paired: the callout, Pair another, and Done", async () => {
    const { page } = await toFind({}, [KITCHEN]);
    await page.locator(".callout-ok").waitFor();
    assert.equal(await text(page, ".callout-ok"), fill("allPairedOne", { name: "Kitchen" }));
    assert.equal(await text(page, ".rail .device-word"), en.scr_paired);
    await page.click("#pair-another");
    await page.locator(".screen-find .scan").waitFor();
    assert.equal(await page.locator(".callout-ok").count(), 0);
    assert.equal(await page.isEnabled("#use-this"), false, "a paired gadget is not picked by itself");
    await page.close();

    const two = await toFind({}, [KITCHEN, gadget("tovik-7777", "Hall", "127.0.0.7", { paired: true })]);
    await two.page.locator("#gadget-1").waitFor();
    assert.equal(await text(two.page, ".callout-ok"), en.allPairedMany);
    await two.page.click("#find-done");
    await two.page.locator(".screen-done").waitFor();
    assert.equal(await two.page.locator(".screen-done h1").textContent(), en.alreadyTitle);
    await two.page.close();
  });
});

describe("readiness", () => {
  test("a readiness answer that comes after Skip pairing starts no watch", async () => {
    const { page, errors } = await enterFindFromSources({ prepare_pairing: { hold: true, resolve: { Ok: null } } });
    await page.locator(".screen-find .busy").waitFor();
    assert.equal(await text(page, ".screen-find .busy"), en.preparing + en.preparingSlow);
    await waitForCalls(page, "prepare_pairing");
    await page.click("#skip-pairing");
    await page.locator(".screen-done").waitFor();
    assert.equal(await release(page, "prepare_pairing"), true);
    // Give the answer every chance to act.
    await drained(page);
    assert.deepEqual(await calls(page, "watch_start"), []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a refused readiness check shows the readiness page; Try again asks again and starts the watch", async () => {
    const { page } = await enterFindFromSources({ prepare_pairing: [{ reject: "bridge gone" }, { resolve: { Ok: null } }] });
    await page.locator(".screen-find h1").filter({ hasText: en.noPluginTitle }).waitFor();
    assert.equal(await text(page, ".rail .device-word"), en.scr_needs);
    await page.getByRole("button", { name: en.tryAgain }).click();
    await page.locator(".screen-find .manual").waitFor();
    await waitForCalls(page, "watch_start");
    assert.equal((await calls(page, "prepare_pairing")).length, 2);
    assert.deepEqual(await calls(page, "install_runtime"), [], "only readiness is asked again");
    await page.close();
  });

  test("Node.js missing shows its page", async () => {
    const { page } = await enterFindFromSources({ prepare_pairing: { resolve: { Err: { key: "noNode", reason: "v18.2.0" } } } });
    await page.locator(".screen-find h1").filter({ hasText: en.nodeTitle }).waitFor();
    await page.close();
  });
});

describe("pair", () => {
  test("the code shows: type it, and paired goes on with the name prefixed", async () => {
    const answers = { pair: { resolve: { result: "paired", name: "Desk", id: "tovik-a1b2", picker: false, localNetwork: false } } };
    const { page, errors } = await toFind(answers, [DESK, KITCHEN]);
    await toPair(page, 0);
    await page.locator(".screen-pair .lead").waitFor();
    assert.equal(await text(page, ".screen-pair .lead"), fill("codeShown", { name: "Desk" }));
    assert.equal(await page.evaluate(() => document.activeElement.id), "digit-0");
    assert.equal(await page.isEnabled("#pair-btn"), false);
    assert.equal(await page.getAttribute("#digit-0", "autocomplete"), "one-time-code");
    assert.equal(await page.getAttribute("#digit-3", "aria-label"), fill("digitLabel", { n: 4 }));
    await saveScreen(page, "pair");
    await typeCode(page, "8339");
    await page.locator(".screen-extras").waitFor();
    assert.deepEqual((await calls(page, "pair")).map((c) => c.args), [{ addr: "127.0.0.2", code: "8339" }]);
    assert.equal(await page.getAttribute("#f-name", "placeholder"), "Tovik Desk");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a paired name that starts with the product word stays as it is", async () => {
    const answers = { pair: { resolve: { result: "paired", name: "Tovik Lab", id: LAB.id, picker: true, localNetwork: false } } };
    const { page } = await toFind(answers, [LAB]);
    await toPair(page, 0);
    await typeCode(page, "1234");
    await page.locator(".screen-extras").waitFor();
    assert.equal(await page.getAttribute("#f-name", "placeholder"), "Tovik Lab");
    await page.close();
  });

  test("digits: typed one by one they move on, a digit typed over one replaces it, Backspace goes back", async () => {
    const { page } = await toFind({}, [DESK]);
    await toPair(page, 0);
    await page.locator("#digit-0:focus").waitFor();
    for (const key of ["1", "2", "3"]) {
      await page.keyboard.press(key);
      await page.waitForFunction((n) => document.activeElement.id === `digit-${n}`, ["1", "2", "3"].indexOf(key) + 1);
    }
    await page.keyboard.press("x");
    assert.equal(await page.inputValue("#digit-3"), "", "a letter is refused");
    await page.keyboard.press("Backspace");
    await page.locator("#digit-2:focus").waitFor();
    assert.equal(await page.inputValue("#digit-2"), "");
    await page.keyboard.press("ArrowLeft");
    await page.locator("#digit-1:focus").waitFor();
    // Focusing a box selects its digit, so the next one typed replaces it.
    await page.keyboard.press("7");
    await page.locator("#digit-2:focus").waitFor();
    const boxes = await Promise.all([0, 1, 2, 3].map((n) => page.inputValue(`#digit-${n}`)));
    assert.deepEqual(boxes, ["1", "7", "", ""]);
    await page.close();
  });

  test("a code typed at full speed lands one digit per box", async () => {
    const { page } = await toFind({}, [DESK]);
    await toPair(page, 0);
    await page.locator("#digit-0:focus").waitFor();
    await page.keyboard.type("8339");
    const boxes = await Promise.all([0, 1, 2, 3].map((n) => page.inputValue(`#digit-${n}`)));
    assert.deepEqual(boxes, ["8", "3", "3", "9"]);
    await page.locator("#pair-btn:focus").waitFor();
    await page.close();
  });

  test("four spaced digits pasted into the third box fill all four from the first", async () => {
    const { page } = await toFind({}, [DESK]);
    await toPair(page, 0);
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "1 2 3 4");
      document.getElementById("digit-2").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.locator("#pair-btn:focus").waitFor();
    const boxes = await Promise.all([0, 1, 2, 3].map((n) => page.inputValue(`#digit-${n}`)));
    assert.deepEqual(boxes, ["1", "2", "3", "4"]);
    // Fewer than four go from the box pasted into.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "9 8");
      document.getElementById("digit-1").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => document.getElementById("digit-1").value === "9");
    assert.deepEqual(await Promise.all([0, 1, 2, 3].map((n) => page.inputValue(`#digit-${n}`))), ["1", "9", "8", "4"]);
    await page.close();
  });

  test("two wrong codes show wrongCodeOne; the third shows outOfTries and hides the Pair button", async () => {
    const { page } = await toFind({ pair: { resolve: { result: "wrong", localNetwork: false } } }, [DESK]);
    await toPair(page, 0);
    await typeCode(page, "1111");
    await page.locator(".alert").filter({ hasText: fill("wrongCode", { left: 2 }) }).waitFor();
    assert.equal(await page.inputValue("#digit-0"), "", "the boxes are emptied");
    await typeCode(page, "2222");
    await page.locator(".alert").filter({ hasText: en.wrongCodeOne }).waitFor();
    await typeCode(page, "3333");
    await page.locator(".alert").filter({ hasText: en.outOfTries }).waitFor();
    assert.equal(await page.locator("#pair-btn").count(), 0);
    assert.equal(await page.isDisabled("#digit-0"), true);
    assert.equal(await text(page, "#pair-back"), en.startOver);
    assert.equal((await calls(page, "pair")).length, 3);
    // Starting over gives the gadget fresh tries.
    await page.click("#pair-back");
    await toPair(page, 0);
    assert.equal(await page.isEnabled("#digit-0"), true);
    assert.equal(await page.locator(".alert").count(), 0);
    await page.close();
  });

  test("locked 45 s: a countdown from 0:45, the boxes open at zero; Back ends the countdown", async () => {
    const answers = { pair: { resolve: { result: "locked", seconds: 45, localNetwork: false } }, request_code: { resolve: { result: "shown", localNetwork: false } } };
    const { page } = await toFind(answers, [DESK], { clock: true });
    await toPair(page, 0);
    await page.getByText(fill("codeShown", { name: "Desk" })).waitFor();
    await typeCode(page, "1234");
    const alert = page.locator(".alert");
    await alert.filter({ hasText: fill("lockedOut", { name: "Desk", time: "0:45" }) }).waitFor();
    assert.equal(await page.isDisabled("#digit-0"), true);
    // The wait stands where "type it here" stood, above empty boxes.
    assert.equal(await page.locator("#main .body > :first-child").evaluate((first) => first.matches(".alert")), true);
    assert.equal(await page.getByText(fill("codeShown", { name: "Desk" })).count(), 0);
    assert.deepEqual(await page.locator(".digit").evaluateAll((boxes) => boxes.map((box) => box.value)), ["", "", "", ""]);
    await page.clock.runFor(1000);
    await alert.filter({ hasText: fill("lockedOut", { name: "Desk", time: "0:44" }) }).waitFor();
    await page.clock.runFor(30_000);
    await alert.filter({ hasText: fill("lockedOut", { name: "Desk", time: "0:14" }) }).waitFor();
    await page.clock.runFor(14_000);
    await page.locator("#digit-0:not([disabled])").waitFor();
    assert.equal(await alert.count(), 0);
    await page.clock.runFor(100); // focus moves on the next frame, and frames follow the fake clock
    await page.locator("#digit-0:focus").waitFor();

    // Locked again, then Back and the gadget again: fresh attempts, no countdown comes back.
    await typeCode(page, "1234");
    await alert.filter({ hasText: "0:45" }).waitFor();
    await page.click("#pair-back");
    await toPair(page, 0);
    assert.equal(await page.isEnabled("#digit-0"), true);
    await page.clock.runFor(3000);
    assert.equal(await alert.count(), 0);
    assert.equal(await page.isEnabled("#digit-0"), true);
    await page.close();
  });

  test("rateLimited 12 s: a disabled Ask again counting down, then Ask again", async () => {
    const answers = {
      request_code: [{ resolve: { result: "rateLimited", seconds: 12, localNetwork: false } }, { resolve: { result: "shown", localNetwork: false } }],
    };
    const { page } = await toFind(answers, [DESK], { clock: true });
    await toPair(page, 0);
    await page.locator("#ask-again").waitFor();
    assert.equal(await text(page, "#ask-again"), fill("askAgainIn", { seconds: 12 }));
    assert.equal(await page.isDisabled("#ask-again"), true);
    assert.equal(await text(page, ".screen-pair .lead"), fill("codeRateLimited", { name: "Desk", seconds: 12 }));
    assert.equal(await text(page, "#open-page"), en.openItsPage);
    await page.clock.runFor(1000);
    await page.locator("#ask-again").filter({ hasText: fill("askAgainIn", { seconds: 11 }) }).waitFor();
    await page.clock.runFor(11_000);
    await page.locator("#ask-again:not([disabled])").filter({ hasText: en.askAgain }).waitFor();
    assert.equal(await text(page, ".screen-pair .lead"), fill("codeAskAgainNow", { name: "Desk" }));
    await page.click("#open-page");
    await waitForCalls(page, "open_gadget_page");
    assert.deepEqual((await calls(page, "open_gadget_page")).map((c) => c.args), [{ addr: "127.0.0.2", title: "Desk" }]);
    await page.click("#ask-again");
    await page.locator(".screen-pair .lead").filter({ hasText: fill("codeShown", { name: "Desk" }) }).waitFor();
    assert.equal((await calls(page, "request_code")).length, 2);
    await page.close();
  });

  test("a code answer for an old selection is dropped", async () => {
    const answers = {
      request_code: [{ hold: true, resolve: { result: "rateLimited", seconds: 30, localNetwork: false } }, { resolve: { result: "shown", localNetwork: false } }],
    };
    const other = gadget("tovik-7777", "Hall", "127.0.0.7");
    const { page } = await toFind(answers, [DESK, other]);
    await toPair(page, 0);
    await page.locator(".code-ask .busy").waitFor();
    assert.equal(await text(page, ".code-ask .busy"), fill("codeAsking", { name: "Desk" }));
    await page.click("#pair-back");
    await toPair(page, 1);
    await page.locator(".screen-pair .lead").filter({ hasText: fill("codeShown", { name: "Hall" }) }).waitFor();
    assert.equal(await release(page, "request_code"), true);
    await drained(page);
    assert.equal(await text(page, ".screen-pair .lead"), fill("codeShown", { name: "Hall" }));
    assert.equal(await page.locator("#ask-again").count(), 0);
    assert.deepEqual((await calls(page, "request_code")).map((c) => c.args.addr), ["127.0.0.2", "127.0.0.7"]);
    await page.close();
  });

  test("an old gadget: the settings page lead; an unreachable one shows its message too", async () => {
    const answers = {
      request_code: [
        { resolve: { result: "unsupported", localNetwork: false } },
        { resolve: { result: "unreachable", message: "Error: could not reach 127.0.0.2 (EHOSTUNREACH)", localNetwork: false } },
      ],
    };
    const { page } = await toFind(answers, [DESK]);
    await toPair(page, 0);
    await page.locator(".screen-pair .lead").filter({ hasText: fill("codeOld", { name: "Desk" }) }).waitFor();
    assert.equal(await page.locator(".screen-pair details").count(), 0);
    await page.click("#pair-back");
    await toPair(page, 0);
    await page.locator(".screen-pair details pre").waitFor({ state: "attached" });
    assert.equal(await text(page, ".screen-pair details pre"), "could not reach 127.0.0.2 (EHOSTUNREACH)");
    await page.close();
  });

  test("a failed pair call shows the pairing failure with its cause", async () => {
    const { page } = await toFind({ pair: { reject: "Tovik-A1B2 is offline." } }, [DESK]);
    await toPair(page, 0);
    await typeCode(page, "1234");
    await page.locator(".screen-pair .problem").waitFor();
    assert.equal(await text(page, ".problem > p"), `${en.ctx_pair} ${en.why_gadgetOffline}`);
    assert.equal(await page.isEnabled("#digit-0"), true);
    await page.close();
  });
});

describe("local-network panel", () => {
  test("the panel, its disks, an eject that works and one that fails", async () => {
    const answers = {
      request_code: { resolve: { result: "unreachable", message: "connect EHOSTUNREACH 127.0.0.2:80", localNetwork: true } },
      tovik_disks: {
        resolve: [
          { image: "/Users/ana/Downloads/Tovik Hub 1.21.2.dmg", mount: "/Volumes/Tovik Hub" },
          { image: "", mount: "/Volumes/Tovik Hub 1" },
        ],
      },
      eject_disk: [{ resolve: { ok: true, message: "" } }, { resolve: { ok: false, message: "resource busy" } }],
      pair: { resolve: { result: "other", message: "connect EHOSTUNREACH", localNetwork: true } },
    };
    const { page, errors } = await toFind(answers, [DESK]);
    await toPair(page, 0);
    await page.locator(".localnet .ln-disk").first().waitFor();
    assert.equal(await text(page, "#ln-title"), en.ln_title);
    assert.equal(await page.getAttribute(".localnet", "role"), "alert");
    assert.deepEqual(await page.locator(".localnet-steps li").allTextContents(), [en.ln_step1, en.ln_step2, en.ln_step3]);
    assert.equal(await page.locator(".localnet-bridge").count(), 0);
    assert.equal(await text(page, ".localnet-disks > p"), en.ln_disks);
    assert.deepEqual(await page.locator(".ln-disk-name").allTextContents(), ["Tovik Hub 1.21.2.dmg", "/Volumes/Tovik Hub 1"]);
    assert.equal(await page.getAttribute(".ln-disk-name >> nth=0", "title"), "/Users/ana/Downloads/Tovik Hub 1.21.2.dmg");
    assert.equal(await text(page, ".screen-pair details pre"), "connect EHOSTUNREACH 127.0.0.2:80");
    // In the wizard's window the four boxes show with the panel, its heading under them.
    assert.deepEqual([await inView(page, ".screen-pair .code"), await inView(page, "#ln-title")], [true, true]);
    await saveScreen(page, "localnet");

    await page.click("#ln-open");
    await waitForCalls(page, "open_link");
    assert.deepEqual((await calls(page, "open_link")).map((c) => c.args), [{ which: "localNetwork" }]);

    await page.locator(".ln-disk button").first().click();
    await page.locator(".ln-disk-ejected").waitFor();
    assert.equal(await text(page, ".ln-disk-ejected"), en.ln_ejected);
    await page.locator(".ln-disk button").click();
    await page.locator(".localnet-failed").waitFor();
    assert.equal(await text(page, ".localnet-failed"), en.ln_ejectFailed);
    assert.deepEqual((await calls(page, "eject_disk")).map((c) => c.args), [{ mount: "/Volumes/Tovik Hub" }, { mount: "/Volumes/Tovik Hub 1" }]);
    assert.equal((await calls(page, "tovik_disks")).length, 1, "the disks are listed once");

    // The panel already explains a failure the bridge did not get past.
    await typeCode(page, "1234");
    await page.locator("#digit-0:focus").waitFor();
    assert.equal(await page.locator(".screen-pair .problem").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("reached through the bridge: the bridge line, and no panel before a refusal", async () => {
    const answers = {
      request_code: [{ resolve: { result: "shown", localNetwork: false } }, { resolve: { result: "shown", localNetwork: true } }],
    };
    const { page } = await toFind(answers, [DESK]);
    await toPair(page, 0);
    await page.locator(".screen-pair .lead").waitFor();
    assert.equal(await page.locator(".localnet").count(), 0);
    assert.equal((await calls(page, "tovik_disks")).length, 0);
    await page.click("#pair-back");
    await toPair(page, 0);
    await page.locator(".localnet-bridge").waitFor();
    assert.equal(await text(page, ".localnet-bridge"), en.ln_bridge);
    assert.equal(await page.locator(".localnet-disks").count(), 0, "no disk to show");
    // The code shows on the gadget: its boxes stay in the window with the panel, down to the
    // smallest window, and the title never leaves it.
    for (const size of [{ width: 720, height: 520 }, { width: 600, height: 460 }]) {
      await page.setViewportSize(size);
      await page.locator("#digit-0").focus();
      assert.equal(await inView(page, ".screen-pair .code"), true, `${size.width} × ${size.height}`);
      assert.deepEqual(await titlePlace(page), { scrolled: 0, inWindow: true });
    }
    await saveScreen(page, "pair-localnet-bridge-small");
    await page.close();
  });
});
