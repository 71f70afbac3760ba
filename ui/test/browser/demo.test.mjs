// The page in an ordinary browser, without a bridge: the demo road from welcome to the manager,
// the scenario words, the frozen screens' edges, and that the page inside the program ignores
// "screen".
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { pauseClock, startHarness } from "./harness.mjs";
import { MANAGER, fillText, managerAnswers } from "./manager-answers.mjs";
import { settled } from "./screens.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const en = TEXTS.en;
const WAIT = { timeout: 15_000 };

// A page without the bridge; the demo's record of calls is read through the page's backend.
async function demoPage(query, { clock = false, viewport } = {}) {
  const { page, errors } = await harness.newPage({ noBridge: true, viewport });
  if (clock) await page.clock.install();
  await page.goto(`${harness.origin}/index.html?lang=en${query ? `&${query}` : ""}`);
  if (clock) await pauseClock(page);
  return { page, errors };
}

// The demo answers after short waits of its own: under a stopped clock the walk moves the clock
// on, a tenth of a second at a time, until what it waits for shows.
async function reach(page, locator) {
  while (!(await locator.isVisible())) await page.clock.runFor(100);
}
const press = async (page, locator) => {
  await reach(page, locator);
  await locator.click();
};

describe("the road with no parameters", () => {
  test("welcome to the manager, the paired rows first checking", async () => {
    const { page, errors } = await demoPage("", { clock: true });
    await press(page, page.locator("#start"));
    await reach(page, page.locator(".shell.screen-claude"));
    await press(page, page.getByRole("button", { name: en.continue, exact: true }));
    await press(page, page.locator("#pair-now"));
    await reach(page, page.locator(".shell.screen-find"));
    await reach(page, page.getByText(en.rowChecking).first());
    await press(page, page.locator('[data-key="gadget-tvk-4f2a"]'));
    await press(page, page.locator("#use-this"));
    await reach(page, page.locator("#digit-0"));
    await page.locator("#digit-0").fill("8339");
    await page.locator("#pair-btn").click();
    await press(page, page.locator("#extras-skip"));
    await press(page, page.locator("#done-open"));
    await reach(page, page.locator(".shell-manager"));
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("scenarios", () => {
  const cases = [
    {
      query: "claude=old&screen=",
      run: async (page) => {
        await page.click("#start");
        const callout = page.locator(".callout").first();
        await callout.waitFor(WAIT);
        const text = await callout.textContent();
        assert.ok(text.includes("2.1.100") && text.includes("2.1.224"), text);
      },
    },
    {
      query: "install=fail",
      run: async (page) => {
        await page.click("#start");
        await page.getByRole("button", { name: en.continue, exact: true }).click(WAIT);
        await page.getByRole("heading", { name: en.installFailedTitle }).waitFor(WAIT);
        assert.match(await page.locator(".problem details pre").textContent(), /curl: \(22\)/);
      },
    },
    {
      query: "prepare=noNode",
      run: async (page) => {
        await page.click("#start");
        await page.getByRole("button", { name: en.continue, exact: true }).click(WAIT);
        await page.getByText(en.nodeLead).waitFor(WAIT);
        assert.equal(await page.textContent(".node-reason code"), "download failed");
      },
    },
    {
      query: "coderequest=old",
      clock: true,
      run: async (page) => {
        await walkToPair(page);
        await reach(page, page.getByText(fillText(en.codeOld, { name: "Tovik Pixel" })));
      },
    },
    {
      query: "coderequest=busy",
      clock: true,
      run: async (page) => {
        await walkToPair(page);
        const button = page.locator("#ask-again");
        await reach(page, button);
        const first = await button.textContent();
        assert.match(first, /Ask again in 1[12] s/);
        await page.clock.runFor(1_000);
        assert.notEqual(await button.textContent(), first);
      },
    },
    {
      query: "localnet=blocked",
      clock: true,
      run: async (page) => {
        await walkToPair(page);
        await reach(page, page.locator(".localnet-disks li").first());
        assert.equal(await page.locator(".localnet-disks li").count(), 1);
      },
    },
    {
      query: "fromdisk=1",
      run: async (page) => {
        await page.locator(".place-banner").waitFor(WAIT);
      },
    },
    {
      query: "setup=done",
      run: async (page) => {
        await page.locator(".shell-manager").waitFor(WAIT);
      },
    },
    {
      query: "setup=done&appupdate=fail",
      run: async (page) => {
        await page.locator(".shell-manager").waitFor(WAIT);
        await page.locator("#app-update-go").click(WAIT);
        // The failure names the signature; its text sits under the banner's details.
        await page.locator("#app-update-banner").getByText("The download does not match its signature.").first().waitFor({ ...WAIT, state: "attached" });
      },
    },
  ];
  for (const { query, run, clock = false } of cases) {
    test(query, async () => {
      const { page, errors } = await demoPage(query, { clock, viewport: query.includes("setup=done") ? MANAGER.viewport : undefined });
      await run(page);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test("gadgets=0: the tips after 6 s", async () => {
    const { page } = await demoPage("gadgets=0", { clock: true });
    await press(page, page.locator("#start"));
    await press(page, page.getByRole("button", { name: en.continue, exact: true }));
    await press(page, page.locator("#pair-now"));
    await page.clock.runFor(1_000);
    assert.equal(await page.getByText(en.tipPower).count(), 0);
    await page.clock.runFor(6_500);
    await page.getByText(en.tipPower).waitFor(WAIT);
    await page.close();
  });

  for (const [code, shows] of [
    ["0000", (page) => page.getByText("0:45").first()],
    ["1234", (page) => page.locator(".alert").first()],
  ]) {
    test(`pair ${code}`, async () => {
      const { page } = await demoPage("", { clock: true });
      await walkToPair(page);
      await reach(page, page.locator("#digit-0"));
      await page.locator("#digit-0").fill(code);
      await page.locator("#pair-btn").click();
      await reach(page, shows(page));
      await page.close();
    });
  }
});

async function walkToPair(page) {
  await press(page, page.locator("#start"));
  await press(page, page.getByRole("button", { name: en.continue, exact: true }));
  await press(page, page.locator("#pair-now"));
  await press(page, page.locator('[data-key="gadget-tvk-4f2a"]'));
  await press(page, page.locator("#use-this"));
  await reach(page, page.locator(".shell.screen-pair"));
}

// Every preset is walked, checked and pictured by the screens-*.test.mjs files.
describe("frozen screens", () => {
  test("a question that takes something away says yes in the danger colour; the others in the primary one", async () => {
    const cases = [
      ["m-forget", "--danger"],
      ["m-phone-revoke", "--danger"],
      ["m-phone-signout", "--danger"],
      ["m-uninstall", "--danger"],
      ["m-updates-rollback", "--amber"],
      ["m-tools-claude-confirm", "--amber"],
    ];
    for (const [name, token] of cases) {
      const { page, errors } = await demoPage(`screen=${name}`, { viewport: MANAGER.viewport });
      await page.locator("#confirm-yes").waitFor(WAIT);
      for (const theme of ["light", "dark"]) {
        const [shown, wanted] = await page.evaluate(
          ([value, tokenName]) => {
            document.documentElement.setAttribute("data-theme", value);
            const probe = document.body.appendChild(document.createElement("i"));
            probe.style.backgroundColor = `var(${tokenName})`;
            const colours = [getComputedStyle(document.getElementById("confirm-yes")).backgroundColor, getComputedStyle(probe).backgroundColor];
            probe.remove();
            return colours;
          },
          [theme, token],
        );
        assert.equal(shown, wanted, `${name} ${theme}`);
      }
      assert.deepEqual(errors, [], name);
      await page.close();
    }
  });

  test("a name that is no preset boots as if none were given", async () => {
    for (const name of ["m-nowhere", "constructor"]) {
      const { page, errors } = await demoPage(`screen=${name}`);
      await page.waitForFunction(() => window.__TOVIK_DEMO__?.calls.some((call) => call.method === "appPlace"), null, WAIT);
      const sent = await page.evaluate(() => window.__TOVIK_DEMO__.calls.map((call) => call.method));
      for (const method of ["setupState", "shell"]) assert.ok(sent.includes(method), `${name}: ${method} was not sent`);
      // The wizard runs: Start looks for the AI tools and lists them.
      await page.click("#start");
      await page.locator(".shell.screen-claude .tools .tool").first().waitFor(WAIT);
      assert.deepEqual(errors, [], name);
      await page.close();
    }
  });

  test("pair-locked counts down", async () => {
    const { page } = await demoPage("screen=pair-locked", { clock: true });
    // The count began at load, a second or so before the clock stopped.
    const shown = page.getByText(/\b0:\d\d\b/).first();
    await shown.waitFor(WAIT);
    const left = Number((await shown.textContent()).match(/\b0:(\d\d)\b/)[1]);
    assert.ok(left <= 45 && left >= 40, `${left}`);
    await page.clock.runFor(3_000);
    await page.getByText(`0:${String(left - 3).padStart(2, "0")}`).first().waitFor(WAIT);
    await page.close();
  });

  test("a click on a frozen manager screen changes the view and sends no plugin command", async () => {
    const { page } = await demoPage("screen=m-now", { viewport: MANAGER.viewport });
    await page.locator(".shell-manager").waitFor(WAIT);
    await page.locator('[data-section="apps"]').first().click();
    await page.locator(".app-list").waitFor(WAIT);
    await settled(page);
    const sent = await page.evaluate(() => window.__TOVIK_DEMO__.calls.map((call) => call.method));
    assert.ok(!sent.includes("plugin"), sent.join(", "));
  });
});

describe("inside the program", () => {
  test('"screen" is ignored and the normal boot runs', async () => {
    const { page } = await harness.newPage({ answers: managerAnswers(), viewport: MANAGER.viewport });
    await page.goto(`${harness.origin}/index.html?lang=en&screen=m-now`);
    await page.locator(".shell-manager").waitFor(WAIT);
    const cmds = await page.evaluate(() => window.__TOVIK_TEST__.calls.map((call) => call.cmd));
    assert.ok(cmds.includes("setup_state") && cmds.includes("shell"), cmds.join(", "));
  });
});
