// The style sheet as the browser computes it: tokens by theme and system appearance, more
// contrast, reduced motion, the narrow window, the rail's current step, and rules that must
// stay inside their own component.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { saveScreen, startHarness } from "./harness.mjs";
import { MANAGER, managerAnswers } from "./manager-answers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const LIGHT = { bg: "#e6e9ee", surface: "#fbfcfd", ink: "#141922", ink2: "#4a5464", line: "#c3cad4" };
const DARK = { bg: "#10141b", surface: "#1b212b", ink: "#e9edf2", ink2: "#a3adbb", line: "#2d3541" };
const AMBER = "#f2a12e";

// "#rrggbb" as getComputedStyle writes a colour.
function rgb(hex) {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}

const BOOT = {
  setup_state: { resolve: false },
  shell: { resolve: { hasTray: true, os: "linux", version: "0.1.0" } },
  app_place: { resolve: { notInstalled: false } },
};
// The AI tools check never answers, so the rail's face stays at work.
const CHECKING = { ...BOOT, check_claude: { hold: true }, detect_tools: { hold: true } };
// The AI tools check answered: Claude Code and Codex found, Gemini CLI not.
const CHECKED = {
  ...BOOT,
  check_claude: { resolve: { found: true, path: "/usr/local/bin/claude", version: "2.1.12 (Claude Code)", tooOld: false, minVersion: "2.0.30" } },
  detect_tools: {
    resolve: [
      { id: "codex", label: "Codex", found: true, version: "0.46.0", path: "/opt/homebrew/bin/codex" },
      { id: "gemini", label: "Gemini CLI", found: false, version: null, path: null },
    ],
  },
};

async function open({ query = "", media = {}, answers = BOOT, viewport } = {}) {
  const { page, errors } = await harness.newPage({ answers, viewport });
  await page.emulateMedia({ colorScheme: "light", reducedMotion: "no-preference", contrast: "no-preference", ...media });
  await page.goto(`${harness.origin}/index.html?lang=en${query}`);
  await page.locator(".shell .title").first().waitFor();
  return { page, errors };
}

async function toToolsScreen(page) {
  await page.click("#start");
  await page.locator(".screen-claude .rail .step-now").waitFor();
}

const token = (page, name) =>
  page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

const style = (page, selector, props) =>
  page.locator(selector).first().evaluate((element, names) => {
    const computed = getComputedStyle(element);
    return Object.fromEntries(names.map((name) => [name, computed.getPropertyValue(name)]));
  }, props);

describe("tokens", () => {
  const rows = [
    { name: "pinned light on a dark system", query: "&theme=light", system: "dark", want: LIGHT, scheme: "light" },
    { name: "pinned dark on a light system", query: "&theme=dark", system: "light", want: DARK, scheme: "dark" },
    { name: "no theme on a dark system", query: "", system: "dark", want: DARK, scheme: "dark" },
    { name: "no theme on a light system", query: "", system: "light", want: LIGHT, scheme: "light" },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      const { page, errors } = await open({ query: row.query, media: { colorScheme: row.system } });
      assert.equal(await token(page, "--bg"), row.want.bg);
      assert.equal(await token(page, "--ink-2"), row.want.ink2);
      assert.equal(await token(page, "--line"), row.want.line);
      const body = await style(page, "body", ["background-color", "color", "color-scheme"]);
      assert.deepEqual(body, { "background-color": rgb(row.want.bg), color: rgb(row.want.ink), "color-scheme": row.scheme });
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

describe("more contrast", () => {
  for (const [query, system, plain] of [["&theme=light", "dark", LIGHT], ["&theme=dark", "light", DARK], ["", "dark", DARK]]) {
    test(`${query || "system"} on a ${system} system`, async () => {
      const { page } = await open({ query, media: { colorScheme: system } });
      assert.equal(await token(page, "--ink-2"), plain.ink2);
      await page.emulateMedia({ contrast: "more" });
      assert.equal(await token(page, "--ink-2"), plain.ink);
      assert.equal(await token(page, "--line"), "#6b7684");
      // The rail's secondary text follows the token.
      assert.equal((await style(page, ".rail-foot", ["color"])).color, rgb(plain.ink));
      await page.close();
    });
  }

  test("the AI tools screen, pictured in both themes", async () => {
    const { page, errors } = await open({ answers: CHECKED, media: { contrast: "more" } });
    await toToolsScreen(page);
    await page.locator(".screen-claude #tool-codex").waitFor();
    await page.evaluate(() => document.fonts.ready);
    for (const [theme, tokens] of [["light", LIGHT], ["dark", DARK]]) {
      await page.evaluate((value) => document.documentElement.setAttribute("data-theme", value), theme);
      // A tool's second line reads as plainly as its name.
      assert.equal((await style(page, ".screen-claude .tool > .tool-sub", ["color"])).color, rgb(tokens.ink), theme);
    }
    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
    await saveScreen(page, "contrast-more");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("motion", () => {
  // Things that move: the working face's LED and cat, a busy button's spinner, a toast.
  async function moving(page) {
    await page.evaluate(() => {
      const main = document.querySelector(".shell > main");
      const busy = document.createElement("button");
      busy.className = "btn btn-primary";
      busy.id = "probe-busy";
      busy.disabled = true;
      busy.setAttribute("aria-busy", "true");
      busy.textContent = "Working";
      // The manager's busy buttons carry a spinner element of their own.
      const queued = document.createElement("button");
      queued.className = "btn btn-secondary";
      queued.disabled = true;
      queued.setAttribute("aria-busy", "true");
      queued.innerHTML = '<span class="spinner" id="probe-spinner" aria-hidden="true"></span>Waiting';
      main.querySelector(".body").append(busy, queued);
      const toasts = document.createElement("div");
      toasts.id = "toasts";
      toasts.innerHTML = '<div class="toast toast-ok" role="status">Done</div>';
      main.append(toasts);
    });
    const read = (selector, pseudo) =>
      page.locator(selector).evaluate((element, p) => {
        const s = getComputedStyle(element, p);
        return { name: s.animationName, duration: s.animationDuration };
      }, pseudo ?? null);
    return {
      led: await read(".device.mood-working > .device-led"),
      cat: await read(".device.mood-working .cat"),
      spinner: await read("#probe-busy", "::before"),
      spinnerElement: await read("#probe-spinner"),
      toast: await read("#toasts > .toast"),
    };
  }
  const still = ({ name, duration }) => name === "none" || duration === "0s";

  test("the working face, spinners and toasts move", async () => {
    const { page } = await open({ answers: CHECKING });
    await toToolsScreen(page);
    const found = await moving(page);
    for (const [what, animation] of Object.entries(found)) assert.ok(!still(animation), `${what} should move: ${JSON.stringify(animation)}`);
    await page.close();
  });

  test("nothing moves with reduced motion", async () => {
    const { page } = await open({ answers: CHECKING, media: { reducedMotion: "reduce" } });
    await toToolsScreen(page);
    const found = await moving(page);
    for (const [what, animation] of Object.entries(found)) assert.ok(still(animation), `${what} should stand still: ${JSON.stringify(animation)}`);
    await page.close();
  });
});

describe("narrow window", () => {
  const railWidth = (page) => page.locator(".shell > .rail").evaluate((element) => element.getBoundingClientRect().width);

  test("the wizard's rail narrows at 640 px, the padding and title shrink", async () => {
    const { page } = await open();
    assert.equal(await railWidth(page), 212);
    await page.setViewportSize({ width: 640, height: 520 });
    assert.equal(await railWidth(page), 168);
    assert.deepEqual(await style(page, ".shell > main", ["padding"]), { padding: "24px 22px 16px" });
    assert.deepEqual(await style(page, ".shell > main > .title", ["font-size"]), { "font-size": "24px" });
    await page.setViewportSize({ width: 641, height: 520 });
    assert.equal(await railWidth(page), 212);
    await page.close();
  });

  test("the manager's rail stays 200 px at 640 px", async () => {
    const { page } = await harness.newPage({ answers: { ...BOOT, setup_state: { resolve: true } }, viewport: { width: 640, height: 520 } });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.locator(".shell.shell-manager > .rail").waitFor();
    assert.equal(await railWidth(page), 200);
    assert.deepEqual(await style(page, ".shell > main", ["padding"]), { padding: "24px 22px 16px" });
    await page.setViewportSize({ width: 900, height: 640 });
    assert.equal(await railWidth(page), 200);
    assert.deepEqual(await style(page, ".shell > main", ["padding"]), { padding: "30px 34px 20px" });
    await page.close();
  });
});

describe("rail steps", () => {
  for (const [theme, tokens] of [["light", LIGHT], ["dark", DARK]]) {
    test(`the current step is ink on surface with an amber dot (${theme})`, async () => {
      const { page } = await open({ query: `&theme=${theme}`, answers: CHECKING });
      await toToolsScreen(page);
      const now = await style(page, ".rail .step-now", ["color", "background-color", "font-weight"]);
      assert.deepEqual(now, { color: rgb(tokens.ink), "background-color": rgb(tokens.surface), "font-weight": "700" });
      const dot = await style(page, ".rail .step-now > .step-dot", ["background-color", "color"]);
      assert.deepEqual(dot, { "background-color": rgb(AMBER), color: rgb("#141922") });
      const next = await style(page, ".rail .step-next", ["color", "background-color"]);
      assert.deepEqual(next, { color: rgb(tokens.ink2), "background-color": "rgba(0, 0, 0, 0)" });
      await page.close();
    });
  }

  test("numbered steps outside the rail keep their own look", async () => {
    const { page } = await open({ answers: CHECKING });
    await toToolsScreen(page);
    await page.evaluate(() => {
      const list = document.createElement("ol");
      list.className = "steps";
      list.id = "probe-steps";
      list.innerHTML = '<li class="step step-now"><span class="step-dot">1</span> Open the app</li>';
      document.querySelector(".shell > main > .body").append(list);
    });
    const outside = await style(page, "#probe-steps > .step-now", ["background-color", "font-weight", "display"]);
    assert.deepEqual(outside, { "background-color": "rgba(0, 0, 0, 0)", "font-weight": "400", display: "list-item" });
    const dot = await style(page, "#probe-steps .step-dot", ["background-color", "width"]);
    assert.equal(dot["background-color"], "rgba(0, 0, 0, 0)");
    await page.close();
  });
});

describe("page", () => {
  test("the three font families load from the build", async () => {
    const { page, errors } = await open();
    const loaded = await page.evaluate(async () => {
      const faces = await Promise.all(
        ['400 15px "Atkinson Hyperlegible Next"', '700 44px "Atkinson Hyperlegible Mono"', '600 28px "Pixelify Sans"'].map((font) =>
          document.fonts.load(font, "Tovik 0123"),
        ),
      );
      return faces.map((list) => list.filter((face) => face.status === "loaded").map((face) => face.family));
    });
    assert.deepEqual(
      loaded.map((families) => families[0]),
      ["Atkinson Hyperlegible Next", "Atkinson Hyperlegible Mono", "Pixelify Sans"],
    );
    const title = await style(page, ".shell > main > .title", ["font-family", "font-size", "font-weight"]);
    assert.match(title["font-family"], /^"Pixelify Sans"/);
    assert.deepEqual([title["font-size"], title["font-weight"]], ["28px", "600"]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // The pixel face joins "f" and "i" into one glyph that reads as "A" ("conAgurar").
  test("no ligatures in any text set in the pixel face, in the wizard and the manager", async () => {
    const pixelText = (page) =>
      page.evaluate(() =>
        [...document.querySelectorAll("body *")]
          .filter((element) => /^"?Pixelify Sans/.test(getComputedStyle(element).fontFamily) && element.textContent.trim() !== "")
          .map((element) => {
            const css = getComputedStyle(element);
            return { what: element.className || element.tagName, ligatures: css.fontVariantLigatures, features: css.fontFeatureSettings };
          }),
      );
    const wizard = await harness.newPage({ answers: BOOT });
    const manager = await harness.newPage({ ...MANAGER, answers: managerAnswers() });
    for (const { page, errors } of [wizard, manager]) {
      await page.goto(`${harness.origin}/index.html?lang=pt`);
      await page.locator(".shell .title").first().waitFor();
      await page.evaluate(() => document.fonts.ready);
      const found = await pixelText(page);
      // The title, the face's word and the brand at least.
      assert.ok(found.length >= 3, JSON.stringify(found));
      for (const element of found) assert.deepEqual([element.ligatures, element.features], ["none", '"clig" 0, "liga" 0'], element.what);
      assert.deepEqual(errors, []);
    }
    // Drawn: "fi" in the title is as wide as an "f" and an "i" set apart, not one joined glyph.
    const widths = await wizard.page.locator(".shell > main > .title").evaluate((title) => {
      const probe = (html) => {
        const span = document.createElement("span");
        span.innerHTML = html;
        title.append(span);
        const width = span.getBoundingClientRect().width;
        span.remove();
        return width;
      };
      return [probe("fi"), probe('<span style="display: inline-block">f</span><span style="display: inline-block">i</span>')];
    });
    assert.ok(Math.abs(widths[0] - widths[1]) < 0.5, JSON.stringify(widths));
    await wizard.page.close();
    await manager.page.close();
  });

  test("code digit boxes are 64 x 80", async () => {
    const { page } = await open();
    await page.evaluate(() => {
      const group = document.createElement("div");
      group.className = "code";
      group.innerHTML = '<input class="digit" id="probe-digit" inputmode="numeric" maxlength="4">';
      document.querySelector(".shell > main > .body").append(group);
    });
    const box = await page.locator("#probe-digit").boundingBox();
    assert.deepEqual([box.width, box.height], [64, 80]);
    await page.close();
  });

  // A placeholder beside a typed value, and a code box, each on the page's own backgrounds.
  for (const [theme, contrast] of [["light", "no-preference"], ["dark", "no-preference"], ["light", "more"], ["dark", "more"]]) {
    test(`a placeholder reads as a hint at 4.5:1, the code boxes' edge stands out at 3:1 (${theme}, ${contrast} contrast)`, async () => {
      const { page } = await open({ query: `&theme=${theme}`, media: { contrast } });
      const seen = await page.evaluate(() => {
        const body = document.querySelector(".shell > main > .body");
        body.insertAdjacentHTML(
          "beforeend",
          '<input class="input" id="probe-hint" placeholder="Back at 3pm"><input class="input" id="probe-value" value="Back at 3pm">' +
            '<div class="code"><input class="digit" id="probe-digit"></div>',
        );
        const channels = (colour) => colour.match(/[\d.]+/g).map(Number);
        const luminance = (colour) => {
          const [r, g, b] = channels(colour).map((c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4));
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const ratio = (a, b) => {
          const [x, y] = [luminance(a), luminance(b)];
          return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
        };
        // The colour an element is drawn over: the first ancestor with a solid background.
        const under = (element) => {
          for (let at = element.parentElement; at; at = at.parentElement) {
            const colour = getComputedStyle(at).backgroundColor;
            if (channels(colour)[3] !== 0) return colour;
          }
          return "rgb(255, 255, 255)";
        };
        const hint = getComputedStyle(document.getElementById("probe-hint"), "::placeholder");
        const value = getComputedStyle(document.getElementById("probe-value"));
        const field = value.backgroundColor;
        const digit = document.getElementById("probe-digit");
        return {
          hint: Number(ratio(hint.color, field).toFixed(2)),
          hintUnlikeValue: hint.color !== value.color && hint.fontStyle === "italic" && value.fontStyle === "normal",
          hintOpacity: hint.opacity,
          edge: Number(ratio(getComputedStyle(digit).borderTopColor, under(digit)).toFixed(2)),
        };
      });
      assert.ok(seen.hint >= 4.5, JSON.stringify(seen));
      assert.ok(seen.edge >= 3, JSON.stringify(seen));
      assert.deepEqual([seen.hintUnlikeValue, seen.hintOpacity], [true, "1"], JSON.stringify(seen));
      await page.close();
    });
  }

  test("welcome in both themes", async () => {
    const { page, errors } = await open();
    await page.evaluate(() => document.fonts.ready);
    await saveScreen(page, "welcome-style");
    assert.deepEqual(errors, []);
    await page.close();
  });
});
