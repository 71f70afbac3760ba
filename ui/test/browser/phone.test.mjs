// The phone section and the phone confirmations in headless Chromium over the stand-in bridge:
// the connect card and its QR picture, the account link and its attempts, the pending-phone
// card, the new-phone banner, deny and revoke with the polls around them, and the confirmation
// card with its refusals, bridge refresh and outcomes; under Playwright's clock where time counts.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import jsQR from "jsqr";
import { TEXTS } from "../../src/i18n/texts.js";
import { drained, inView, pauseClock, saveScreen, startHarness, titlePlace } from "./harness.mjs";
import { MANAGER, fillText, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;
const pt = TEXTS.pt;
const ok = (json, message = "") => ({ resolve: { ok: true, message, json } });
const failed = (json, message = "") => ({ resolve: { ok: false, message, json } });

const pid = (c) => c.repeat(22);
const PHONES = [
  { id: pid("A"), name: "Ana's iPhone", passkey: true, addedAt: Date.UTC(2026, 1, 3, 12), seenAt: Date.UTC(2026, 2, 14, 12), usedAt: null },
  { id: pid("B"), name: "Old Pixel", passkey: false, addedAt: Date.UTC(2025, 10, 20, 12), seenAt: null, usedAt: Date.UTC(2026, 0, 9, 12) },
];
const SETTINGS = { approvals: false, approvalTimeoutS: 60, replies: false, history: true, taskMaxMin: 30, security: "balanced", sessionsWhere: "terminal", tasks: false, tasksAuto: false, taskFolders: [], terminalControl: false };
const PLUS = { active: true, device: "Ana's MacBook", email: "ana@example.com", settings: SETTINGS, taskTools: [], capabilities: {} };
const linkedOn = {
  "plugin.phoneStatus": ok({ on: true, linked: true, name: "ana-mbp" }),
  "plugin.plusStatus": ok(PLUS),
  "plugin.phoneList": ok(PHONES),
};
const STATUS_ON = { sessions: [], phone: { on: true, connected: true } };
const QUIET = {
  "plugin.phonePending": ok([]),
  "plugin.plusConfirmStatus": ok({ confirm: null }),
  "plugin.termStatus": ok({ helper: { state: "ok" }, shims: [], ides: [] }),
  "plugin.status": ok(STATUS_ON),
  plus_live: { resolve: { tasks: [] } },
  app_typing: { resolve: { supported: true, on: null } },
};

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const pluginCalls = async (page, tag) => (await calls(page)).filter((c) => c.cmd === "plugin" && c.args.cmd?.cmd === tag);
const toastTexts = (page) => page.locator("#toasts .toast").evaluateAll((els) => els.map((el) => el.querySelector(".toast-text, .problem > p")?.textContent));

// Boots into the manager with the stand-in's rows and goes to the phone section. clock: the
// page's timers stand still until the test moves them.
async function openPhone(answers = {}, { clock = false, lang = "en", init = null, section = "phone", viewport = MANAGER.viewport } = {}) {
  const { page, errors } = await harness.newPage({ viewport, answers: managerAnswers({ ...QUIET, ...answers }) });
  if (init) await page.addInitScript(init);
  // The stand-in server names no type for pictures drawn as SVG; the window's asset table does.
  await page.route("**/assets/*.svg", async (route) => route.fulfill({ response: await route.fetch(), contentType: "image/svg+xml" }));
  if (clock) await page.clock.install();
  await page.goto(`${harness.origin}/index.html?lang=${lang}`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  if (clock) await pauseClock(page);
  if (section === "phone") {
    await page.click(".mnav [data-section=phone]");
    await page.locator("#main .connect-card").waitFor();
  }
  return { page, errors };
}

// The first polls may stand aside for the start's own actions: moves the clock a tick at a time
// until the element shows. The stand-in answers within the page's own microtasks, so once a
// round trip to the page has come back, what a tick brought is on the page: no wall-clock wait
// (which a loaded machine overruns, skipping an answer) decides whether to tick again.
async function tickUntil(page, locator, state = "visible") {
  const there = async () => (state === "detached" ? (await locator.count()) === 0 : locator.isVisible());
  for (let i = 0; i < 12; i += 1) {
    await page.evaluate(() => null);
    if (await there()) return;
    await page.clock.runFor(2_000);
  }
  await locator.waitFor({ state, timeout: 1_000 });
}
// Polls from outside the page, as its clock may stand still; the test's time limit ends a wait
// that never comes.
async function until(page, fn, arg) {
  while (!(await page.evaluate(fn, arg))) await new Promise((resolve) => setTimeout(resolve, 25));
}

describe("phone section", () => {
  test("not linked: sign in first; the QR picture decodes to the address under it", async () => {
    const { page, errors } = await openPhone({ "plugin.phoneStatus": ok({ on: false, linked: false, name: "ana-mbp" }), "plugin.plusStatus": failed(null), "plugin.phoneList": ok([]) });
    assert.equal(await page.locator("#main h1").textContent(), en.m_phoneTitle);
    assert.equal(await page.locator(".connect-card h2").textContent(), en.m_connectTitle);
    assert.equal(await page.locator(".connect-first strong").textContent(), en.m_connectFirst);
    assert.equal(await page.locator("#link-start").textContent(), en.m_linkStart);
    assert.equal(await page.locator(".connect-body.connect-later").count(), 1);
    assert.equal(await page.locator("#send-link, #copy-link, .qr-note, .account-line, .phones, #advanced").count(), 0);

    const img = page.locator("#phone-qr");
    assert.equal(await img.getAttribute("alt"), en.m_qrAlt);
    await until(page, () => document.querySelector("#phone-qr")?.complete && document.querySelector("#phone-qr").naturalWidth > 0);
    const picture = await img.evaluate((el) => {
      const quiet = 20;
      const canvas = document.createElement("canvas");
      canvas.width = el.naturalWidth + 2 * quiet;
      canvas.height = el.naturalHeight + 2 * quiet;
      const g = canvas.getContext("2d");
      g.fillStyle = "#fff";
      g.fillRect(0, 0, canvas.width, canvas.height);
      g.drawImage(el, quiet, quiet);
      const data = g.getImageData(0, 0, canvas.width, canvas.height);
      return { width: el.naturalWidth, height: el.naturalHeight, side: canvas.width, pixels: Array.from(data.data) };
    });
    assert.deepEqual([picture.width, picture.height], [165, 165]);
    const decoded = jsQR(Uint8ClampedArray.from(picture.pixels), picture.side, picture.side);
    assert.equal(decoded?.data, await page.locator("#phone-app-address").textContent());
    assert.match(decoded.data, /^https:\/\/[^/]+\/app$/);
    // Under the code the address keeps one line.
    assert.equal(await page.locator("#phone-app-address").evaluate((code) => code.getClientRects().length), 1);

    await drained(page);
    await saveScreen(page, "manager-phone-not-linked");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the account link: the code card, a poll every 5 s without opening, then linked turns the phone on", async () => {
    const pending = { state: "pending", userCode: "WXYZ-2345", verificationUri: "https://tovik.invalid/link?c=1" };
    const answers = {
      "plugin.phoneStatus": ok({ on: false, linked: false }),
      "plugin.plusStatus": failed(null),
      "plugin.phoneList": ok([]),
      "plugin.accountLink": [ok(pending), ok(pending), ok({ state: "linked" })],
      "plugin.phone": ok(null),
    };
    const { page, errors } = await openPhone(answers, { clock: true });
    await page.click("#link-start");
    await page.locator("#link-user-code").waitFor();
    assert.equal(await page.locator("#link-user-code").textContent(), "WXYZ-2345");
    assert.equal(await page.locator(".link-card .help").textContent(), en.m_linkConfirm);
    await drained(page);
    await saveScreen(page, "manager-phone-link-code");

    await page.clock.runFor(5_000);
    await until(page, () => window.__TOVIK_TEST__.calls.filter((c) => c.args?.cmd?.cmd === "accountLink").length === 2);
    assert.equal(await page.locator("#link-user-code").count(), 1);
    await page.clock.runFor(5_000);
    await until(page, () => window.__TOVIK_TEST__.calls.some((c) => c.args?.cmd?.cmd === "phone"));
    const link = await pluginCalls(page, "accountLink");
    assert.deepEqual(link.map((c) => [c.args.cmd.open, c.args.job]), [[true, null], [false, null], [false, null]]);
    assert.deepEqual((await pluginCalls(page, "phone")).map((c) => c.args.cmd), [{ cmd: "phone", action: "on" }]);
    await page.clock.runFor(10_000);
    assert.equal((await pluginCalls(page, "accountLink")).length, 3, "a linked answer stops the polls");
    assert.equal((await calls(page)).filter((c) => c.cmd === "cancel_job").length, 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("cancel, or cancel and start again: answers of an earlier attempt change nothing", async () => {
    const pending = (userCode) => ({ state: "pending", userCode });
    const answers = {
      "plugin.phoneStatus": ok({ on: false, linked: false }),
      "plugin.plusStatus": failed(null),
      "plugin.phoneList": ok([]),
      "plugin.accountLink": [
        { hold: true, ...ok(pending("OLD1-1111")) },
        { hold: true, ...ok({ state: "error", error: "expired" }) },
        ok(pending("NEW2-2222")),
      ],
    };
    const { page, errors } = await openPhone(answers, { clock: true });
    const holding = () => page.evaluate(() => window.__TOVIK_TEST__.holding("plugin.accountLink"));
    const release = () => page.evaluate(() => window.__TOVIK_TEST__.release("plugin.accountLink"));

    await page.click("#link-start");
    await until(page, () => window.__TOVIK_TEST__.holding("plugin.accountLink") === 1);
    await page.click("#link-cancel");
    await page.locator("#link-start").waitFor();
    await release();
    await drained(page);
    assert.equal(await page.locator(".link-card").count(), 0, "a cancelled attempt's answer shows nothing");

    await page.click("#link-start");
    await until(page, () => window.__TOVIK_TEST__.holding("plugin.accountLink") === 1);
    await page.click("#link-cancel");
    await page.click("#link-start");
    await page.locator("#link-user-code").waitFor();
    assert.equal(await holding(), 1);
    await release();
    await drained(page);
    assert.equal(await page.locator("#link-user-code").textContent(), "NEW2-2222");
    assert.equal(await page.locator(".link-card .problem").count(), 0, "the old attempt's error is not shown");
    await page.clock.runFor(5_000);
    await until(page, () => window.__TOVIK_TEST__.calls.filter((c) => c.args?.cmd?.cmd === "accountLink").length === 4);
    assert.deepEqual((await pluginCalls(page, "accountLink")).map((c) => c.args.cmd.open), [true, true, true, false]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a terms refusal of the link opens the account page in the page's language", async () => {
    for (const [lang, which] of [["pt", "account"], ["en", "accountEn"]]) {
      const answers = {
        "plugin.phoneStatus": ok({ on: false, linked: false }),
        "plugin.plusStatus": failed(null),
        "plugin.phoneList": ok([]),
        "plugin.accountLink": failed({ error: "legal_acceptance_required" }, "Error: legal_acceptance_required"),
        open_link: { resolve: null },
      };
      const { page, errors } = await openPhone(answers, { lang });
      await page.click("#link-start");
      const box = page.locator(".link-card .problem");
      await box.waitFor();
      assert.equal(await box.locator("p").first().textContent(), TEXTS[lang].why_legalAccept);
      await box.locator("[data-action=problem-next]").click();
      await until(page, () => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "open_link"));
      assert.deepEqual((await calls(page)).filter((c) => c.cmd === "open_link").map((c) => c.args), [{ which }], lang);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("linked and on: the phones, the account line and the advanced block, in both languages", async () => {
    const init = () => {
      localStorage.removeItem("tovik.phonesSeen");
      window.__copied = [];
      Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (text) => void window.__copied.push(text) } });
    };
    for (const lang of ["en", "pt"]) {
      const t = TEXTS[lang];
      const { page, errors } = await openPhone({ ...linkedOn, open_link: { resolve: null } }, { lang, init });
      await page.locator(".phone-row").first().waitFor();
      assert.equal(await page.locator(".connect-card h2").textContent(), t.m_connectAnother);
      assert.equal(await page.locator(".connect-body.connect-later").count(), 0);
      assert.deepEqual(await page.locator(".phone-row strong").allTextContents(), ["Ana's iPhone", "Old Pixel"]);
      const meta = await page.locator(".phone-row .phone-meta").allTextContents();
      assert.ok(meta[0].startsWith(`${t.m_phonePasskey} · `), meta[0]);
      assert.ok(meta[1].startsWith(`${t.m_phoneViewOnly} · `), meta[1]);
      assert.equal(await page.locator(".account-text strong").textContent(), fillText(t.m_signedInAs, { email: "ana@example.com" }));
      assert.equal(
        await page.locator(".account-text small").textContent(),
        `${fillText(t.m_accountLine, { name: "Ana's MacBook", plan: "Tovik+" })} · ${t.m_phoneConnected}`,
      );
      assert.equal(await page.locator(".qr-note").textContent(), t.m_qrNote);

      if (lang === "en") {
        await page.click("#copy-link");
        await page.locator(`#copy-link:text-is("${t.m_linkCopied}")`).waitFor();
        assert.deepEqual(await page.evaluate(() => window.__copied), [await page.locator("#phone-app-address").textContent()]);
        await page.click("#send-link");
        await until(page, () => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "open_link"));
        assert.deepEqual((await calls(page)).filter((c) => c.cmd === "open_link").map((c) => c.args.which), ["phoneAppMailEn"]);
      }

      await page.click("#advanced-toggle");
      await page.locator("#advanced-body").waitFor();
      await until(page, () => document.querySelector("#phone-qr")?.complete);
      await page.locator(".mbody").evaluate((el) => el.scrollTo(0, 0));
      await drained(page);
      await saveScreen(page, `manager-phone-linked-${lang}`);
      await page.locator("#advanced-body").evaluate((el) => el.scrollIntoView({ block: "start" }));
      await saveScreen(page, `manager-phone-advanced-${lang}`);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("a revoke while a phone-list answer is out drops that answer, and a pending poll follows", async () => {
    const fresh = { id: pid("C"), name: "Stranger", passkey: true, addedAt: Date.now(), seenAt: null, usedAt: null };
    const answers = {
      ...linkedOn,
      "plugin.status": ok({ sessions: [], phone: { on: false } }),
      "plugin.phoneList": [ok(PHONES), { hold: true, ...ok([...PHONES, fresh]) }, ok([PHONES[1]])],
      "plugin.phoneRevoke": ok(null, "Revoked Ana's iPhone.\nIt can be added again."),
    };
    const init = () => localStorage.removeItem("tovik.phonesSeen");
    const { page, errors } = await openPhone(answers, { clock: true, init });
    await page.locator(".phone-row").first().waitFor();
    await page.evaluate(() => window.__TOVIK_TEST__.emit("status", { sessions: [], phone: { on: true, connected: true } }));
    await page.clock.runFor(30_000);
    await until(page, () => window.__TOVIK_TEST__.holding("plugin.phoneList") === 1);

    await page.click(`[data-action="revoke:${pid("A")}"]`);
    assert.equal(await page.locator("#confirm-title").textContent(), fillText(en.m_revokeTitle, { name: "Ana's iPhone" }));
    await page.click("#confirm-yes");
    await page.locator(`#toasts .toast-ok .toast-text:text-is("Revoked Ana's iPhone.")`).waitFor();
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.phoneList"));
    await drained(page);
    assert.deepEqual(await page.locator(".phone-row strong").allTextContents(), ["Old Pixel"]);
    assert.equal(await page.locator("[data-testid=new-phone-banner]").count(), 0, "the dropped answer's new phone is not shown");
    assert.equal(await page.locator(".confirm").count(), 0);

    const sent = (await calls(page)).filter((c) => c.cmd === "plugin").map((c) => c.args.cmd.cmd);
    const revoked = sent.indexOf("phoneRevoke");
    assert.ok(revoked >= 0 && sent.indexOf("phonePending", revoked) > revoked, "a pending poll follows the revoke");
    assert.deepEqual((await pluginCalls(page, "phoneRevoke")).map((c) => c.args.cmd), [{ cmd: "phoneRevoke", id: pid("A") }]);
    assert.ok((await page.evaluate(() => JSON.parse(localStorage.getItem("tovik.phonesSeen")))).includes(pid("A")));
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("pending phones", () => {
  const pendingPhone = (extra = {}) => ({
    id: pid("P"),
    name: "Ana's new iPhone",
    model: "iPhone 16",
    place: "São Paulo",
    passkey: true,
    joinedAt: Date.now(),
    seenAt: Date.now(),
    expiresAt: Date.now() + 5 * 60_000,
    code: "482913",
    held: false,
    left: 2,
    ...extra,
  });

  test("the card: code in two groups, tries left, deny; not_found counts as denied", async () => {
    const cases = [
      ["ok", ok(null), true],
      ["not_found", failed({ error: "not_found" }, "not found"), true],
      ["refused", failed({ error: "busy" }, "the relay is busy"), false],
    ];
    for (const [name, answer, done] of cases) {
      const { page, errors } = await openPhone({ ...linkedOn, "plugin.phonePending": ok([pendingPhone(), pendingPhone({ id: pid("Q"), name: "Second" })]), "plugin.phoneDeny": answer });
      const card = page.locator("[data-testid=pending-card]");
      await card.waitFor();
      assert.equal(await card.locator(".pending-kicker").textContent(), en.m_pendTitle);
      assert.equal(await card.locator(".link-code").textContent(), "482 913");
      assert.equal(await card.locator(".link-code").getAttribute("aria-label"), `${en.m_pendCode}: 4 8 2 9 1 3`);
      assert.equal(await card.locator(".pending-meta").textContent(), `iPhone 16 · ${fillText(en.m_pendPlace, { place: "São Paulo" })} · ${en.m_phonePasskey}`);
      assert.equal(await card.locator(".pending-left").textContent(), fillText(en.m_pendLeft, { n: 2 }));
      assert.equal(await card.locator(".pending-more").textContent(), fillText(en.m_pendMore, { n: 1 }));
      assert.equal(await page.locator(".connect-steps .step-now small").textContent(), en.m_connectStep3Now);
      if (name === "ok") {
        await drained(page);
        await saveScreen(page, "manager-phone-pending");
      }
      await page.click("#pending-deny");
      if (done) {
        await page.locator(`#toasts .toast-ok .toast-text:text-is("${fillText(en.m_pendDeniedDone, { name: "Ana's new iPhone" })}")`).waitFor();
        assert.equal(await card.locator(".pending-name").textContent(), "Second", name);
      } else {
        await page.locator("#toasts .toast-err").waitFor();
        assert.ok((await page.locator("#toasts .toast-err .problem > p").textContent()).startsWith(fillText(en.ctx_deny, { name: "Ana's new iPhone" })), name);
      }
      assert.deepEqual((await pluginCalls(page, "phoneDeny")).map((c) => c.args.cmd), [{ cmd: "phoneDeny", id: pid("P") }], name);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("an expiring pending phone goes within a second, without a poll", async () => {
    const expiresAt = Date.now() + 40_000;
    // Only the first poll answers: whatever removes the card later is not a poll.
    const answers = { ...linkedOn, "plugin.phonePending": [ok([pendingPhone({ expiresAt })]), { hold: true, ...ok([]) }] };
    const { page, errors } = await openPhone(answers, { clock: true });
    const card = page.locator("[data-testid=pending-card]");
    await tickUntil(page, card);
    const left = await page.evaluate((at) => at - Date.now(), expiresAt);
    await page.clock.runFor(left - 500);
    assert.equal(await card.count(), 1, "still there just before it expires");
    await page.clock.runFor(1_500);
    await card.waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a phone that leaves the pending list brings the phone list; let in here, it shows until OK, without asking whether it was the user", async () => {
    const admitted = { id: pid("P"), name: "Ana's new iPhone", passkey: true, addedAt: Date.now(), seenAt: null, usedAt: null };
    const answers = {
      "plugin.status": ok({ sessions: [], phone: { on: false } }),
      "plugin.phonePending": [ok([pendingPhone({ held: true })]), ok([])],
      "plugin.phoneList": ok([admitted]),
    };
    const init = () => localStorage.removeItem("tovik.phonesSeen");
    const { page, errors } = await openPhone(answers, { clock: true, init, section: null });
    await tickUntil(page, page.locator("[data-testid=pending-card]"));
    assert.equal(await page.locator("[data-testid=pending-card] .pending-held").count(), 1);
    await page.evaluate(() => window.__TOVIK_TEST__.emit("status", { sessions: [], phone: { on: true, connected: true } }));
    assert.equal((await pluginCalls(page, "phoneList")).length, 0);
    await page.clock.runFor(10_000);
    const banner = page.locator("[data-testid=new-phone-banner]");
    await banner.waitFor();
    assert.equal((await pluginCalls(page, "phoneList")).length, 1);
    assert.equal(await banner.locator("strong").textContent(), fillText(en.m_newPhone, { name: "Ana's new iPhone" }));
    assert.equal(await banner.locator("small").textContent(), en.m_newPhoneLetIn);
    assert.equal(await page.locator("#new-phone-mine").textContent(), en.m_newPhoneOk);
    // The expected answer is the main button; revoking is there, quieter.
    assert.deepEqual(await banner.locator("button").evaluateAll((buttons) => buttons.map((b) => [b.id, b.classList.contains("btn-primary")])), [
      ["new-phone-revoke", false],
      ["new-phone-mine", true],
    ]);
    await page.clock.runFor(4_000);
    assert.equal(await banner.count(), 1, "it stays until the user answers");
    await page.click("#new-phone-mine");
    await banner.waitFor({ state: "detached" });
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("tovik.phonesSeen"))), [pid("P")]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("phone confirmations", () => {
  const outdated = failed({ confirm: null, error: "bridge_outdated", running: "1.40.2", current: "1.45.0" }, "bridge outdated");
  const waiting = (extra = {}) => ({
    confirm: { id: "conf-0001", state: "waiting", code: "905172", expiresAt: Date.now() + 4 * 60_000, left: 3, phones: 2, what: { on: ["approvals"] }, ...extra },
  });

  // The change comes from the advanced block's approvals switch, which goes through askPhone.
  // The clock stands still: the card's 2 s confirmation poll (answered "no confirmation" by
  // default) would otherwise end the ask before a slow machine reaches the next step.
  async function askApprovals(answers, options = { clock: true }) {
    const opened = await openPhone({ ...linkedOn, ...answers }, options);
    await opened.page.click("#advanced-toggle");
    await opened.page.locator("#approvals-on").waitFor();
    await opened.page.locator("#approvals-on").click();
    return opened;
  }
  const sentOrder = async (page) =>
    (await calls(page)).filter((c) => c.cmd === "plugin" && ["plusSwitch", "bridgeRefresh"].includes(c.args.cmd.cmd)).map((c) => c.args.cmd);
  const change = { cmd: "plusSwitch", what: "approvals", on: true };
  const refresh = { cmd: "bridgeRefresh", force: false, wait: false };

  test("refusals: an outdated bridge is refreshed once and the change retried once; others say why", async () => {
    const cases = [
      ["retried", [outdated, ok(waiting())], [change, refresh, change], null],
      ["outdated twice", outdated, [change, refresh, change], en.m_refreshFailed],
      ["unlisted", failed({ confirm: null, error: "teapot" }, "teapot"), [change], en.m_askNotSent],
      ["busy", failed({ confirm: null, error: "busy" }), [change], en.m_askBusy],
    ];
    for (const [name, answer, order, text] of cases) {
      const { page, errors } = await askApprovals({ "plugin.plusSwitch": answer, "plugin.bridgeRefresh": ok({ status: "replaced" }) });
      if (text === null) {
        await page.locator("[data-testid=ask-card]").waitFor();
        assert.equal(await page.locator(".confirm-code").textContent(), "905 172", name);
        assert.equal(await page.locator(".confirm-code").getAttribute("aria-label"), `${en.m_askCodeLabel}: 9 0 5 1 7 2`);
        assert.equal(await page.locator(".ask-what").textContent(), en.m_askOn_approvals);
      } else {
        await page.locator("#toasts .toast-err").waitFor();
        assert.equal(await page.locator("#toasts .toast-err .problem > p").textContent(), text, name);
        assert.equal(await page.locator("#toasts .toast-err").count(), 1, `${name}: no queue failure toast beside it`);
      }
      assert.deepEqual(await sentOrder(page), order, name);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("a bridge refresh held past 45 s is not cancelled", async () => {
    const answers = { "plugin.plusSwitch": [outdated, ok(waiting())], "plugin.bridgeRefresh": { hold: true, ...ok({ status: "restarted" }) } };
    const { page, errors } = await askApprovals(answers);
    await until(page, () => window.__TOVIK_TEST__.holding("plugin.bridgeRefresh") === 1);
    assert.equal(
      await page.locator("#toasts .toast-ok .toast-text").first().textContent(),
      fillText(en.m_askBridgeOutdated, { running: "1.40.2", current: "1.45.0" }),
    );
    await page.clock.runFor(50_000);
    assert.equal((await calls(page)).filter((c) => c.cmd === "cancel_job").length, 0);
    await page.evaluate(() => window.__TOVIK_TEST__.release("plugin.bridgeRefresh"));
    await page.locator("[data-testid=ask-card]").waitFor();
    assert.deepEqual(await sentOrder(page), [change, refresh, change]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the card follows the poll: waits as worded, another id ends only the card, an admission ends with the name", async () => {
    const held = { id: pid("P"), name: "Ana's new iPhone", expiresAt: Date.now() + 10 * 60_000, held: true };
    const settings = (timeoutS, id = "conf-0001") => ok(waiting({ id, what: { on: [], timeoutS } }));
    const admit = (state) => ok({ confirm: { id: "conf-admit", state, code: state === "waiting" ? "111222" : undefined, expiresAt: Date.now() + 60_000, what: { kind: "admit", phone: { name: "Ana's new iPhone" } } } });
    const answers = {
      "plugin.phonePending": ok([held]),
      "plugin.plusConfirmStatus": [settings(1800), settings(3600), settings(90), ok({ confirm: { id: "conf-other", state: "applied" } }), admit("waiting"), admit("applied"), ok({ confirm: null })],
    };
    const { page, errors } = await openPhone({ ...linkedOn, ...answers }, { clock: true, section: null });
    await tickUntil(page, page.locator("[data-testid=pending-card]"));
    const card = page.locator("[data-testid=ask-card]");
    const shows = (text) => tickUntil(page, page.locator(`[data-testid=ask-card] .ask-what:text-is("${text}")`));
    // The held phone keeps the confirmation poll going, one answer per 2 s tick.
    for (const [unit, n] of [["m_minutes", 30], ["m_hours", 1], ["m_seconds", 90]]) await shows(fillText(en.m_askTimeout, { time: fillText(en[unit], { n }) }));
    await tickUntil(page, card, "detached");
    assert.equal(await page.locator("#toasts .toast").count(), 0, "an end under another id tells nothing");

    await shows(fillText(en.m_askAdmit, { name: "Ana's new iPhone" }));
    const lists = (await pluginCalls(page, "phoneList")).length;
    await tickUntil(page, page.locator(`#toasts .toast-ok .toast-text:text-is("${fillText(en.m_pendAllowed, { name: "Ana's new iPhone" })}")`));
    await until(page, (k) => window.__TOVIK_TEST__.calls.filter((c) => c.args?.cmd?.cmd === "phoneList").length > k, lists);
    assert.equal(await page.locator("[data-testid=ask-card]").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // The confirmation poll held unanswered: the card stays until the test acts on it, however
  // slowly it gets there (an answer of no confirmation would end it on the next tick).
  const pollHeld = { "plugin.plusConfirmStatus": { hold: true, ...ok({ confirm: null }) } };

  test("asked from far down the section, the card comes into view with its buttons, down to the smallest window", async () => {
    const stale = { id: pid("B"), name: "Old Pixel", lastSeen: Date.UTC(2026, 0, 9, 12), addedAt: Date.UTC(2025, 10, 20, 12) };
    for (const viewport of [MANAGER.viewport, { width: 600, height: 460 }]) {
      const size = `${viewport.width} × ${viewport.height}`;
      const asked = ok(waiting({ reach: { recent: 0, stale: [stale] } }));
      const { page, errors } = await askApprovals({ "plugin.plusSwitch": asked, ...pollHeld }, { viewport });
      await page.locator("[data-testid=ask-card]").waitFor();
      await page.waitForFunction(() => document.querySelector("[data-testid=ask-card]").getBoundingClientRect().top >= 0);
      for (const part of ["#ask-cancel", "#ask-remove-stale", ".confirm-code"]) assert.equal(await inView(page, part), true, `${size}: ${part}`);
      assert.deepEqual(await titlePlace(page), { scrolled: 0, inWindow: true }, size);
      // The section goes on under the card, in a body that keeps most of the window.
      const body = await page.locator(".shell > main > .body").evaluate((el) => el.clientHeight / innerHeight);
      assert.ok(body > 0.7, `${size}: the body has ${body} of the window`);
      if (viewport.width === 600) await saveScreen(page, "manager-phone-ask-small");
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("the stale-phone note removes that phone from the account and cancels the ask; cancel tells", async () => {
    const stale = { id: pid("B"), name: "Old Pixel", lastSeen: Date.UTC(2026, 0, 9, 12), addedAt: Date.UTC(2025, 10, 20, 12) };
    const answers = {
      "plugin.plusSwitch": ok(waiting({ reach: { recent: 0, stale: [stale] } })),
      "plugin.phoneRevoke": ok(null, "Removed Old Pixel.\nIt left your account."),
      "plugin.plusConfirmCancel": ok({ confirm: null }),
      ...pollHeld,
    };
    const { page, errors } = await askApprovals(answers);
    const card = page.locator("[data-testid=ask-card]");
    await card.waitFor();
    assert.equal(await card.locator(".ask-stale strong").textContent(), fillText(en.m_askStale, { name: "Old Pixel", date: "Jan 9" }));
    assert.equal(await card.locator(".ask-steps").textContent(), fillText(en.m_askSteps, { n: 2 }));
    await page.locator(".mbody").evaluate((el) => el.scrollTo(0, 0));
    await drained(page);
    await saveScreen(page, "manager-phone-ask-stale");

    await page.click("#ask-remove-stale");
    assert.equal(await page.locator("#confirm-title").textContent(), fillText(en.m_revokeAccountTitle, { name: "Old Pixel" }));
    await page.click("#confirm-yes");
    await card.waitFor({ state: "detached" });
    await page.locator(`#toasts .toast-ok .toast-text:text-is("Removed Old Pixel. It left your account.")`).waitFor();
    assert.deepEqual((await pluginCalls(page, "phoneRevoke")).map((c) => c.args.cmd), [{ cmd: "phoneRevoke", id: pid("B"), account: true }]);
    assert.equal((await pluginCalls(page, "plusConfirmCancel")).length, 1);
    assert.deepEqual(errors, []);
    await page.close();

    const second = await askApprovals({ "plugin.plusSwitch": ok(waiting()), "plugin.plusConfirmCancel": ok({ confirm: null }), ...pollHeld });
    await second.page.locator("[data-testid=ask-card]").waitFor();
    await second.page.click("#ask-cancel");
    await second.page.locator(`#toasts .toast-ok .toast-text:text-is("${en.m_askCancelled}")`).waitFor();
    assert.equal(await second.page.locator("[data-testid=ask-card]").count(), 0);
    assert.deepEqual(second.errors, []);
    await second.page.close();
  });
});
