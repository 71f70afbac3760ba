// The webhooks section in headless Chromium over the stand-in bridge, which answers hooks_call by
// method and path: the list and its reason pages, the hook page's address line, the live preview
// and its wait, the signature header refused locally, Save's change set and the secret field, the
// inspector's live log, picking a delivery (its body shown even when it cannot be re-indented),
// and replay outcomes that only land under the delivery they belong to.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { drained, pauseClock, saveScreen, startHarness } from "./harness.mjs";
import { fillText, MANAGER, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;
const HID = "gh7k2m9q4x";
const OTHER = "st3n8p1w6z";
const URL_OK = `https://hooks.tovik.test/h/${"Ab3_dE5-gH7iJ9kL1mN2oP4qR6sT8uV0"}`;
const MAP = { title: "Push to {{ payload.repository.name }}", text: "", level: "", type: "", key: "", filter: "", each: "" };
const GITHUB = {
  hid: HID,
  name: "GitHub",
  preset: "github",
  url: URL_OK,
  mode: "map",
  on: true,
  level: "important",
  hasSecret: false,
  sigHeader: "",
  map: MAP,
  lastAt: Date.UTC(2026, 2, 14, 9, 30),
  lastResult: "shown",
  countDay: 3,
  countTotal: 41,
};
const SENTRY = { hid: OTHER, name: "Sentry", preset: "sentry", url: "https://hooks.tovik.test/h/short", hint: "x7Q2", mode: "preset", on: false, hasSecret: true };
const PRESETS = [
  {
    id: "github",
    label: "GitHub",
    sample: { headers: { "X-GitHub-Event": "push" }, body: { repository: { name: "tovik-hub" }, commits: [{ id: "a1" }, { id: "b2" }], ref: "refs/heads/main" } },
  },
  { id: "generic", label: { pt: "Genérico", en: "Generic" }, sample: { body: "{}" } },
];
const LIST = { available: true, reason: null, presets: PRESETS, hooks: [GITHUB, SENTRY] };
const listed = (body) => ({ resolve: { status: 200, body } });

const alert = (title, level = "important") => ({ title, text: "2 commits on main", level, type: "push", key: "" });
const outcome = (title, level) => ({ status: 200, body: { result: "shown", alerts: [alert(title, level)], ms: 4 } });

const did = (n) => `d${String(n).padStart(3, "0")}_${"a".repeat(17)}`;
const delivery = (n, extra = {}) => ({ d: did(n), at: Date.UTC(2026, 2, 14, 9, 0, n), size: 1_500 + n, ct: "application/json", verified: n % 2 === 0, result: "shown", alerts: [alert(`Push ${n}`)], ...extra });

const route = (method, path) => `hooks_call.${method} ${path}`;
const hookRoute = (tail = "", method = "POST", hid = HID) => route(method, `/plus/hooks/${hid}${tail}`);

function answersWith(extra = {}) {
  return managerAnswers({
    [route("GET", "/plus/hooks")]: listed(LIST),
    [hookRoute("/preview")]: { resolve: outcome("Push to tovik-hub") },
    [hookRoute("/preview", "POST", OTHER)]: { resolve: { status: 200, body: { result: "filtered", alerts: [] } } },
    ...extra,
  });
}

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const hookCalls = async (page, method, path) =>
  (await calls(page)).filter((c) => c.cmd === "hooks_call" && c.args.method === method && (path === undefined || c.args.path === path));

async function openHooks(answers, { clock = false } = {}) {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers });
  if (clock) await page.clock.install();
  await page.goto(`${harness.origin}/index.html?lang=en`);
  await page.locator(".mnav [aria-current=page]").waitFor();
  if (clock) await pauseClock(page);
  await page.click(".mnav [data-section=hooks]");
  return { page, errors };
}

async function openEditor(answers, options) {
  const opened = await openHooks(answers, options);
  await opened.page.click(`#hook-open-${HID}`);
  await opened.page.locator("#hook-f-title").waitFor();
  return opened;
}

describe("webhooks section", () => {
  test("the list: names, chips, last delivery and counts; a bad address shows its hint and a new one instead of copy", async () => {
    const { page, errors } = await openHooks(answersWith());
    await page.locator(`[data-key="hook-${HID}"]`).waitFor();
    const item = page.locator(`[data-key="hook-${HID}"]`);
    assert.equal(await item.locator(".hook-chip").textContent(), en.h_modeMap);
    assert.match(await item.locator(".hook-item-line").textContent(), new RegExp(`${en.h_r_shown}.* · ${fillText(en.h_counts, { day: 3, total: 41 })}$`));
    assert.equal(await page.locator(`#hook-copy-${HID}`).count(), 1);
    const off = page.locator(`[data-key="hook-${OTHER}"]`);
    assert.equal(await off.locator(".hook-chip-off").textContent(), en.h_off);
    assert.equal(await off.locator(".hook-item-line").textContent(), `${en.h_never} · ${fillText(en.h_counts, { day: 0, total: 0 })}`);
    assert.equal(await page.locator(`#hook-copy-${OTHER}`).count(), 0);
    assert.equal(await page.locator(`#hook-on-${OTHER}`).isChecked(), false);
    await saveScreen(page, "hooks-list");

    await page.click(`#hook-open-${OTHER}`);
    await page.locator("#hook-url-unknown").waitFor();
    assert.equal(await page.locator("#hook-url-unknown").textContent(), fillText(en.h_urlUnknown, { hint: "x7Q2" }));
    assert.equal(await page.locator("#hook-new-url").textContent(), en.h_newUrl);
    assert.equal(await page.locator("#hook-copy").count(), 0);
    assert.equal(await page.locator("#hook-rotate").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("reason pages: no bridge, an old bridge and an unreadable list", async () => {
    const cases = [
      [{ resolve: null }, en.h_noBridge],
      [{ resolve: { status: 404, body: { error: "not_found" } } }, en.h_old],
      [listed({ presets: [], hooks: [] }), en.h_error],
      [listed({ available: "yes", hooks: [] }), en.h_error],
      [{ resolve: { status: 403, body: { error: "legal_acceptance_required" } } }, en.why_legalAccept],
    ];
    for (const [row, text] of cases) {
      const { page, errors } = await openHooks(answersWith({ [route("GET", "/plus/hooks")]: row }));
      await page.locator("#hooks-why").waitFor();
      assert.equal(await page.locator("#hooks-why").textContent(), text, JSON.stringify(row));
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("not linked: the page sends to the phone section", async () => {
    const { page, errors } = await openHooks(answersWith({ [route("GET", "/plus/hooks")]: listed({ ...LIST, available: false, reason: "not_linked", hooks: [] }) }));
    await page.locator("#hooks-why").waitFor();
    assert.equal(await page.locator("#hooks-why").textContent(), en.h_notLinked);
    assert.equal(await page.locator("#hooks-go-phone").textContent(), en.h_goPhone);
    await saveScreen(page, "hooks-not-linked");
    await page.click("#hooks-go-phone");
    await page.locator(".mnav [data-section=phone][aria-current=page]").waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the editor previews the draft at once and shows an important alert in both phases", async () => {
    const { page, errors } = await openEditor(answersWith());
    await page.locator("#hook-preview .hook-phase-flash").waitFor();
    const previews = await hookCalls(page, "POST", `/plus/hooks/${HID}/preview`);
    assert.equal(previews.length, 1);
    const sent = previews[0].args.body;
    assert.deepEqual(Object.keys(sent).sort(), ["body", "headers", "map", "mode", "preset", "script"]);
    assert.equal(sent.mode, "map");
    assert.deepEqual(sent.headers, { "x-github-event": "push" });
    assert.deepEqual(JSON.parse(sent.body), PRESETS[0].sample.body);
    assert.equal(await page.locator("#hook-preview .hook-result").textContent(), `${en.h_r_shown} · 4 ms`);
    assert.equal(await page.locator("#hook-preview .hook-phase-notice .hook-phase-title").textContent(), "Push to tovik-hub");
    assert.match(await page.locator("#hook-preview .hook-caption").textContent(), new RegExp(`^${en.h_flashes} · ${en.h_type}: push$`));
    await saveScreen(page, "hooks-editor");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a clicked sample node goes into the focused field: wrapped in a map field, as it is in the filter", async () => {
    const { page, errors } = await openEditor(answersWith());
    // The root, then its first member.
    const node = page.locator('.hook-tree[data-key="tree-payload"] > button').nth(1);
    assert.equal(await node.getAttribute("data-k"), "repository");
    await page.fill("#hook-f-text", "");
    await page.focus("#hook-f-text");
    await node.click();
    await page.waitForFunction(() => document.activeElement?.id === "hook-f-text");
    assert.equal(await page.inputValue("#hook-f-text"), "{{ payload.repository }}");
    await page.focus("#hook-f-filter");
    await node.click();
    await page.waitForFunction(() => document.querySelector("#hook-f-filter").value !== "");
    assert.equal(await page.inputValue("#hook-f-filter"), "payload.repository");
    assert.equal(await page.locator("#hook-js").textContent(), en.h_jsSandbox);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("three keystrokes within 300 ms send one preview; of two held previews only the later shows", async () => {
    const previewPath = hookRoute("/preview");
    const { page, errors } = await openEditor(
      answersWith({
        [previewPath]: [{ resolve: outcome("First") }, { hold: true, resolve: outcome("Stale") }, { hold: true, resolve: outcome("Latest") }],
      }),
      { clock: true },
    );
    await page.locator("#hook-preview .hook-phase-title").first().waitFor();
    const count = async () => (await hookCalls(page, "POST", `/plus/hooks/${HID}/preview`)).length;
    const before = await count();
    await page.focus("#hook-f-key");
    for (const key of ["a", "b", "c"]) {
      await page.keyboard.type(key);
      await page.clock.runFor(90);
    }
    assert.equal(await count(), before);
    await page.clock.runFor(300);
    assert.equal(await count(), before + 1);
    assert.equal((await hookCalls(page, "POST", `/plus/hooks/${HID}/preview`)).at(-1).args.body.map.key, "abc");
    await page.keyboard.type("d");
    await page.clock.runFor(400);
    assert.equal(await count(), before + 2);

    await page.evaluate((key) => window.__TOVIK_TEST__.release(key), previewPath);
    await page.clock.runFor(50);
    assert.equal(await page.locator("#hook-preview .hook-phase-notice .hook-phase-title").textContent(), "First");
    await page.evaluate((key) => window.__TOVIK_TEST__.release(key), previewPath);
    await page.waitForFunction(() => document.querySelector("#hook-preview .hook-phase-notice .hook-phase-title")?.textContent === "Latest");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a forbidden signature header is refused here and nothing is sent", async () => {
    const cases = ["Authorization", "AUTHORIZATION", "x-forwarded-for", "X-Forwarded-For", "Cookie", "cf-ray", "Bad Header"];
    const { page, errors } = await openEditor(answersWith());
    await page.click("#hook-sig summary");
    for (const header of cases) {
      await page.fill("#hook-sig-header", header);
      assert.equal(await page.locator("#hook-sig-bad").textContent(), en.h_badHeader, header);
      await page.click("#hook-save");
      await page.locator("#toasts .toast-err", { hasText: en.h_badHeader }).waitFor();
      assert.deepEqual(await hookCalls(page, "POST", `/plus/hooks/${HID}`), [], header);
    }
    await page.fill("#hook-sig-header", "X-Signature");
    assert.equal(await page.locator("#hook-sig-bad").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("Save sends only what changed, the typed secret once; the secret field is empty afterwards", async () => {
    const saved = { ...GITHUB, name: "GitHub main", hasSecret: true };
    const { page, errors } = await openEditor(answersWith({ [hookRoute()]: { resolve: { status: 200, body: { hook: saved } } } }));
    assert.equal(await page.locator("#hook-save").isDisabled(), true);
    await page.fill("#hook-name", "GitHub main ");
    await page.click("#hook-sig summary");
    await page.fill("#hook-secret", "s3cr3t-value");
    await page.click("#hook-save");
    await page.locator("#toasts .toast-ok", { hasText: en.h_saved }).waitFor();
    const sent = (await hookCalls(page, "POST", `/plus/hooks/${HID}`)).map((c) => c.args.body);
    assert.deepEqual(sent, [{ name: "GitHub main", secret: "s3cr3t-value" }]);
    assert.equal(await page.inputValue("#hook-secret"), "");
    assert.equal(await page.locator("#hook-save").isDisabled(), true);
    assert.equal(await page.getAttribute("#hook-secret", "placeholder"), en.h_secretKeep);
    assert.doesNotMatch(await page.content(), /s3cr3t-value/);
    // The previews never carry the secret.
    for (const call of await hookCalls(page, "POST", `/plus/hooks/${HID}/preview`)) assert.doesNotMatch(JSON.stringify(call.args), /s3cr3t/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("removing a set secret sends secret null and nothing else", async () => {
    const { page, errors } = await openHooks(answersWith({ [hookRoute("", "POST", OTHER)]: { resolve: { status: 200, body: { ...SENTRY, hasSecret: false } } } }));
    await page.click(`#hook-open-${OTHER}`);
    await page.click("#hook-secret-clear");
    assert.equal(await page.locator("#hook-secret").isDisabled(), true);
    await page.click("#hook-save");
    await page.locator("#toasts .toast-ok", { hasText: en.h_saved }).waitFor();
    assert.deepEqual((await hookCalls(page, "POST", `/plus/hooks/${OTHER}`)).map((c) => c.args.body), [{ secret: null }]);
    assert.equal(await page.locator("#hook-secret-clear").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("inspector", () => {
  const logRoute = hookRoute("/log", "GET");

  test("reads the log every 2 s while open and stops when the section is left", async () => {
    const { page, errors } = await openHooks(answersWith({ [logRoute]: listed({ log: [delivery(1)] }) }), { clock: true });
    await page.click(`#hook-inspect-${HID}`);
    await page.locator("#hook-log").waitFor();
    const count = async () => (await hookCalls(page, "GET", `/plus/hooks/${HID}/log`)).length;
    assert.equal(await count(), 1);
    await page.clock.runFor(2_000);
    assert.equal(await count(), 2);
    await page.clock.runFor(2_000);
    assert.equal(await count(), 3);
    await page.click(".mnav [data-section=tools]");
    await page.clock.runFor(10_000);
    assert.equal(await count(), 3);
    // Back in the section, the open inspector reads again.
    await page.click(".mnav [data-section=hooks]");
    await page.clock.runFor(2_100);
    assert.ok((await count()) >= 4);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("sixty entries show the fifty newest; a malformed id is skipped", async () => {
    const entries = Array.from({ length: 60 }, (_, n) => delivery(n));
    const { page, errors } = await openHooks(answersWith({ [logRoute]: listed({ log: [...entries, { ...delivery(99), d: "short" }] }) }));
    await page.click(`#hook-inspect-${HID}`);
    await page.locator("#hook-log").waitFor();
    const shown = await page.locator("#hook-log tbody tr").evaluateAll((rows) => rows.map((row) => row.dataset.key));
    const newest = entries
      .slice()
      .sort((a, b) => b.at - a.at)
      .slice(0, 50)
      .map((entry) => `log-${entry.d}`);
    assert.deepEqual(shown, newest);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a picked body is indented when it can be, else shown as it came; replay shows its outcome", async () => {
    const deep = `${"[".repeat(6_000)}${"]".repeat(6_000)}`;
    const cases = [
      ['{"a":{"b":[1,2]}}', JSON.stringify({ a: { b: [1, 2] } }, null, 2)],
      [deep, deep],
      ["not json {", "not json {"],
    ];
    for (const [body, shown] of cases) {
      const picked = { ...delivery(1), payload: { h: { "Content-Type": "application/json" }, b: body } };
      const { page, errors } = await openHooks(
        answersWith({
          [logRoute]: listed({ log: [delivery(1), delivery(2)] }),
          [hookRoute(`/log/${did(1)}`, "GET")]: listed(picked),
          [hookRoute("/replay")]: { resolve: outcome("Replayed push") },
        }),
      );
      await page.click(`#hook-inspect-${HID}`);
      await page.click(`[data-key="log-${did(1)}"] .hook-when`);
      await page.locator("#hook-body").waitFor();
      assert.equal(await page.locator("#hook-body").textContent(), shown, body.slice(0, 20));
      assert.equal(await page.locator("#hook-picked .hook-headers").textContent(), "content-type: application/json");
      await page.click("#hook-replay");
      await page.locator("#hook-replayed .hook-phase-title").first().waitFor();
      assert.deepEqual((await hookCalls(page, "POST", `/plus/hooks/${HID}/replay`)).map((c) => c.args.body), [{ d: did(1) }]);
      if (body === cases[0][0]) await saveScreen(page, "hooks-inspector");
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("a replay outcome is dropped when another delivery was picked or another hook opened meanwhile", async () => {
    const picked = (n) => ({ ...delivery(n), payload: { h: {}, b: `{"n":${n}}` } });
    const moves = [
      async (page) => {
        await page.click(`[data-key="log-${did(2)}"] .hook-when`);
        await page.locator(`[data-key="picked-${did(2)}"]`).waitFor();
      },
      async (page) => {
        await page.click("#hook-all");
        await page.click(`#hook-inspect-${OTHER}`);
        await page.locator(`#hook-log`).waitFor();
      },
    ];
    for (const move of moves) {
      const { page, errors } = await openHooks(
        answersWith({
          [logRoute]: listed({ log: [delivery(1), delivery(2)] }),
          [hookRoute("/log", "GET", OTHER)]: listed({ log: [delivery(1)] }),
          [hookRoute(`/log/${did(1)}`, "GET")]: listed(picked(1)),
          [hookRoute(`/log/${did(2)}`, "GET")]: listed(picked(2)),
          [hookRoute("/replay")]: { hold: true, resolve: outcome("Late replay") },
        }),
      );
      await page.click(`#hook-inspect-${HID}`);
      await page.click(`[data-key="log-${did(1)}"] .hook-when`);
      await page.locator(`[data-key="picked-${did(1)}"]`).waitFor();
      await page.click("#hook-replay");
      await page.waitForFunction((key) => window.__TOVIK_TEST__.holding(key) === 1, hookRoute("/replay"));
      await move(page);
      await page.evaluate((key) => window.__TOVIK_TEST__.release(key), hookRoute("/replay"));
      await page.waitForFunction(() => window.__TOVIK_TEST__.holding("hooks_call.POST /plus/hooks/gh7k2m9q4x/replay") === 0);
      await drained(page);
      assert.equal(await page.locator("#hook-replayed").count(), 0);
      assert.equal(await page.getByText("Late replay").count(), 0);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });
});
