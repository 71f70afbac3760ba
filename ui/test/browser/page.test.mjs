// The page in headless Chromium: boot through the stand-in bridge, every UiApi method's exact
// command and arguments, and the patcher's edge cases on a real DOM.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { TEXTS } from "../../src/i18n/texts.js";
import { startHarness } from "./harness.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const calls = (page) => page.evaluate(() => window.__TOVIK_TEST__.calls);
const BOOT_ANSWERS = {
  setup_state: { resolve: false },
  shell: { resolve: { hasTray: true, os: "linux", version: "0.1.0" } },
  app_place: { resolve: { notInstalled: false } },
};

describe("boot", () => {
  const rows = [
    { query: "?lang=en", lang: "en", htmlLang: "en", theme: null },
    { query: "?lang=pt&theme=dark", lang: "pt", htmlLang: "pt-BR", theme: "dark" },
    { query: "?lang=de&theme=blue", storedLang: "pt", lang: "pt", htmlLang: "pt-BR", theme: null },
  ];
  for (const row of rows) {
    test(`${row.query}${row.storedLang ? ` (stored ${row.storedLang})` : ""}`, async () => {
      const { page, errors } = await harness.newPage({ answers: BOOT_ANSWERS, storedLang: row.storedLang });
      await page.goto(`${harness.origin}/index.html${row.query}`);
      const heading = page.locator(".shell.screen-welcome h1");
      await heading.waitFor();
      assert.equal(await heading.textContent(), TEXTS[row.lang].welcomeTitle);
      assert.equal(await page.getAttribute("html", "lang"), row.htmlLang);
      assert.equal(await page.getAttribute("html", "data-theme"), row.theme);
      assert.equal(await page.title(), TEXTS[row.lang].appName);
      await page.waitForFunction(() => window.__TOVIK_TEST__.calls.some((c) => c.cmd === "app_place"));
      const sent = (await calls(page)).filter((c) => !c.cmd.startsWith("plugin:"));
      assert.deepEqual(sent, [
        { cmd: "setup_state", args: { done: null } },
        { cmd: "shell", args: { lang: row.lang } },
        { cmd: "app_place", args: {} },
      ]);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test("setup done: manager mode at 900 x 640, placement banner when run from a temporary place", async () => {
    const answers = { ...BOOT_ANSWERS, setup_state: { resolve: true }, app_place: { resolve: { notInstalled: true } } };
    const { page, errors } = await harness.newPage({ answers });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.locator(".place-wrap > .place-banner[role=status] strong").waitFor();
    assert.equal(await page.locator(".place-banner strong").textContent(), TEXTS.en.place_title);
    assert.equal(await page.locator(".shell-manager").count(), 1);
    const sent = await calls(page);
    const windowOps = sent.filter((c) => c.cmd.startsWith("plugin:window|"));
    assert.deepEqual(windowOps, [
      { cmd: "plugin:window|set_min_size", args: { width: 600, height: 460 } },
      { cmd: "plugin:window|set_size", args: { width: 900, height: 640 } },
      { cmd: "plugin:window|center", args: {} },
    ]);
    assert.ok(sent.some((c) => c.cmd === "shell" && c.args.lang === "en"));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a failed setup_state counts as not done", async () => {
    const { page } = await harness.newPage({ answers: { ...BOOT_ANSWERS, setup_state: { reject: "boom" } } });
    await page.goto(`${harness.origin}/index.html?lang=en`);
    await page.locator(".screen-welcome h1").waitFor();
    await page.close();
  });

  // Boot driven from the sources so the page's address can be given: the program's own asset
  // origin without a bridge must show an error and never start the demonstration backend.
  const origins = [
    { protocol: "tovik-app:", welcome: 0, problem: 1 },
    { protocol: "http:", welcome: 1, problem: 0 },
  ];
  for (const row of origins) {
    test(`no bridge on ${row.protocol}`, async () => {
      const { page } = await harness.newPage({ noBridge: true });
      await page.goto(`${harness.origin}/blank.html`);
      await page.evaluate(async (protocol) => {
        const { boot } = await import("/src/core/boot.js");
        await boot({ root: document.getElementById("app"), location: { protocol, search: "?lang=en" }, bridge: undefined });
      }, row.protocol);
      assert.equal(await page.locator(".screen-welcome").count(), row.welcome);
      assert.equal(await page.locator(".problem[role=alert]").count(), row.problem);
      await page.close();
    });
  }
});

// Each row: [method, arguments, command, arguments the bridge must see].
const COMMANDS = [
  ["checkClaude", [], "check_claude", {}],
  ["detectTools", [], "detect_tools", {}],
  ["claudeTool", [], "claude_tool_state", {}],
  ["setClaudeTool", [true], "claude_tool_set", { on: true, job: null }],
  ["setClaudeTool", [false, "j-1"], "claude_tool_set", { on: false, job: "j-1" }],
  ["uninstall", [true], "uninstall_tovik", { purge: true, job: null }],
  ["autoUpdate", [], "auto_update", {}],
  ["detectAgents", [], "detect_agents", {}],
  ["setupAgent", ["codex"], "setup_agent", { id: "codex" }],
  ["requestCode", ["10.0.0.7"], "request_code", { addr: "10.0.0.7" }],
  ["openGadgetPage", ["10.0.0.7", "Tovik"], "open_gadget_page", { addr: "10.0.0.7", title: "Tovik" }],
  ["pair", ["10.0.0.7", "8339"], "pair", { addr: "10.0.0.7", code: "8339" }],
  ["tovikDisks", [], "tovik_disks", {}],
  ["ejectDisk", ["/Volumes/Tovik"], "eject_disk", { mount: "/Volumes/Tovik" }],
  ["appPlace", [], "app_place", {}],
  ["rename", ["g1", "Tovik Ana"], "rename", { id: "g1", name: "Tovik Ana", job: null }],
  ["owner", ["g1", "Ana", "1/2"], "owner", { id: "g1", name: "Ana", birthday: "1/2" }],
  ["linkStatusline", [], "link_statusline", {}],
  ["openSettings", ["g1"], "open_settings", { id: "g1" }],
  ["openLink", ["help"], "open_link", { which: "help" }],
  ["plugin", [{ cmd: "status" }], "plugin", { cmd: { cmd: "status" }, job: null }],
  ["plugin", [{ cmd: "find", id: null }, "j-2"], "plugin", { cmd: { cmd: "find", id: null }, job: "j-2" }],
  ["openSettingsWindow", ["g1", "Settings"], "open_settings_window", { id: "g1", title: "Settings", job: null }],
  ["pickFolder", ["Pick"], "pick_folder", { title: "Pick" }],
  ["openChannelTerminal", [], "open_channel_terminal", { job: null }],
  ["plusLive", [], "plus_live", {}],
  ["hooks", ["GET", "/plus/hooks"], "hooks_call", { method: "GET", path: "/plus/hooks", body: null }],
  ["hooks", ["POST", "/plus/hooks", { a: 1 }], "hooks_call", { method: "POST", path: "/plus/hooks", body: { a: 1 } }],
  ["approval", ["status"], "approval_call", { op: "status", body: null }],
  ["screenFrame", [3], "screen_frame", { slot: 3 }],
  ["screenTiles", [4], "screen_tiles", { slot: 4 }],
  ["screenAnim", [5], "screen_anim", { slot: 5 }],
  ["screenPreview", [], "screen_preview", {}],
  ["appsSuggest", ["pet", "city", "Li"], "apps_suggest", { id: "pet", key: "city", q: "Li" }],
  ["appsCatalogue", [], "apps_catalogue", { q: null, category: null, page: null }],
  ["appsCatalogue", ["x", "games", 2], "apps_catalogue", { q: "x", category: "games", page: 2 }],
  ["appsMedia", ["/i/a.png"], "apps_media", { path: "/i/a.png" }],
  ["appsPlace", [1.5, -2.5, "pt"], "apps_place", { lat: 1.5, lon: -2.5, lang: "pt" }],
  ["osLocation", [], "os_location", {}],
  ["osPermissions", [], "os_permissions", {}],
  ["appTyping", [], "app_typing", { on: null }],
  ["appTyping", [false], "app_typing", { on: false }],
  ["setupState", [], "setup_state", { done: null }],
  ["setupState", [true], "setup_state", { done: true }],
  ["autostart", [], "autostart", { on: null }],
  ["shell", ["pt"], "shell", { lang: "pt" }],
  ["cancelJob", ["j-3"], "cancel_job", { job: "j-3" }],
  ["quit", [], "quit", {}],
  ["appUpdate", [], "app_update_state", {}],
  ["checkAppUpdate", [], "app_update_check", {}],
  ["updateRuntime", [], "update_runtime", { job: null }],
  ["updateClaudePlugin", ["j-4"], "update_claude_plugin", { job: "j-4" }],
];

// Runs `body(api)` on a blank page whose UiApi comes from createUiApi over the stand-in.
async function withApi(answers, body, arg) {
  const { page, errors } = await harness.newPage({ answers });
  await page.goto(`${harness.origin}/blank.html`);
  const result = await page.evaluate(
    async ([source, input]) => {
      const { createUiApi } = await import("/src/core/api.js");
      const api = createUiApi();
      return new Function("api", "input", `return (${source})(api, input);`)(api, input);
    },
    [body.toString(), arg],
  );
  const sent = await calls(page);
  await page.close();
  return { result, sent, errors };
}

describe("UiApi over the bridge", () => {
  test("every command method sends its exact name and arguments, answers as received", async () => {
    const answers = Object.fromEntries(COMMANDS.map(([, , cmd]) => [cmd, { resolve: { echo: cmd } }]));
    const { result, sent } = await withApi(
      answers,
      async (api, rows) => {
        const out = [];
        for (const [method, args] of rows) out.push(await api[method](...args));
        return out;
      },
      COMMANDS,
    );
    assert.deepEqual(
      sent,
      COMMANDS.map(([, , cmd, args]) => ({ cmd, args })),
    );
    assert.deepEqual(
      result,
      COMMANDS.map(([, , cmd]) => ({ echo: cmd })),
    );
  });

  const mapped = [
    ["preparePairing", "prepare_pairing", { Ok: null }, null],
    ["preparePairing", "prepare_pairing", { Err: { key: "noNode", reason: "download failed" } }, { key: "noNode", reason: "download failed" }],
    ["deepLinkTake", "deep_link_take", { kind: "install", id: "pet", x: 1 }, { kind: "install", id: "pet" }],
    ["deepLinkTake", "deep_link_take", { kind: "install", id: "-bad" }, null],
    ["deepLinkTake", "deep_link_take", { kind: "enable", id: "a".repeat(49) }, null],
  ];
  for (const [method, cmd, answer, expected] of mapped) {
    test(`${method} reads ${JSON.stringify(answer)}`, async () => {
      const { result, sent } = await withApi({ [cmd]: { resolve: answer } }, (api, m) => api[m](), method);
      assert.deepEqual(result, expected);
      assert.deepEqual(sent, [{ cmd, args: {} }]);
    });
  }

  test("installPlugin: listens before it calls, stops listening after a rejection", async () => {
    const answers = { install_plugin: { reject: "plugin failed", emit: [["install-progress", { kind: "note", key: "n" }]] } };
    const { result, sent } = await withApi(answers, async (api) => {
      const seen = [];
      let failure = null;
      try {
        await api.installPlugin((p) => seen.push(p));
      } catch (error) {
        failure = error;
      }
      window.__TOVIK_TEST__.emit("install-progress", { kind: "log", line: "after" });
      return { seen, failure, listening: window.__TOVIK_TEST__.listening("install-progress") };
    });
    assert.deepEqual(result, { seen: [{ kind: "note", key: "n" }], failure: "plugin failed", listening: 0 });
    assert.deepEqual(
      sent.map((c) => c.cmd),
      ["plugin:event|listen", "install_plugin", "plugin:event|unlisten"],
    );
    assert.deepEqual(sent[0].args.event, "install-progress");
  });

  test("installAppUpdate hands (done, total) over and drops the answer", async () => {
    const answers = { app_update_install: { resolve: "ignored", emit: [["app-update-progress", { done: 5, total: 10 }]] } };
    const { result } = await withApi(answers, async (api) => {
      const seen = [];
      const answer = await api.installAppUpdate((done, total) => seen.push([done, total]));
      return { seen, answer: answer === undefined ? "none" : answer };
    });
    assert.deepEqual(result, { seen: [[5, 10]], answer: "none" });
  });

  test("event methods: deep links checked, job progress split, others as sent", async () => {
    const { result } = await withApi({}, async (api) => {
      const got = { link: [], job: [], status: [], typed: [], update: [] };
      const stops = await Promise.all([
        api.onDeepLink((a) => got.link.push(a)),
        api.onJobProgress((job, line) => got.job.push([job, line])),
        api.onStatus((p) => got.status.push(p)),
        api.onReplyTyped((p) => got.typed.push(p)),
        api.onAppUpdate((p) => got.update.push(p)),
      ]);
      const { emit } = window.__TOVIK_TEST__;
      emit("deep-link", { kind: "install", id: "-bad" });
      emit("deep-link", { kind: "enable", id: "pet", extra: true });
      emit("deep-link", "pet");
      emit("job-progress", { job: "j-1", line: "hello" });
      emit("status", { sessions: [] });
      emit("reply-typed", { ok: true, text: "y" });
      emit("app-update", { current: "1.0.0" });
      for (const stop of stops) await stop();
      emit("deep-link", { kind: "enable", id: "late" });
      return got;
    });
    assert.deepEqual(result, {
      link: [{ kind: "enable", id: "pet" }],
      job: [["j-1", "hello"]],
      status: [{ sessions: [] }],
      typed: [{ ok: true, text: "y" }],
      update: [{ current: "1.0.0" }],
    });
  });

  test("resize(500, 400) keeps the minimum at 500 x 400", async () => {
    const { sent } = await withApi({}, (api) => api.resize(500, 400));
    assert.deepEqual(sent, [
      { cmd: "plugin:window|set_min_size", args: { width: 500, height: 400 } },
      { cmd: "plugin:window|set_size", args: { width: 500, height: 400 } },
      { cmd: "plugin:window|center", args: {} },
    ]);
  });
});

// Each case runs in the page with the dom module as `d` and returns [actual, expected].
const PATCH_CASES = {
  "a render with no change replaces no live node": (d) => {
    const root = document.getElementById("app");
    const view = () =>
      d.makeElement("div", { class: "a" }, d.makeElement("p", { "data-key": "k" }, "x"), "text", d.makeElement("input", { id: "f", value: "v" }));
    d.patchRoot(root, view());
    const walk = () => [root, ...root.querySelectorAll("*"), ...[...root.querySelectorAll("*")].flatMap((e) => [...e.childNodes])];
    const before = walk();
    d.patchRoot(root, view());
    const after = walk();
    return [after.length === before.length && after.every((node, i) => node === before[i]), true];
  },
  "typed input survives a render without a value attribute; a value attribute wins": (d) => {
    const root = document.getElementById("app");
    d.patchRoot(root, d.makeElement("div", {}, d.makeElement("input", { id: "a" }), d.makeElement("input", { id: "b", value: "x" })));
    const [a, b] = root.querySelectorAll("input");
    a.value = "typed";
    b.value = "typed";
    d.patchRoot(root, d.makeElement("div", {}, d.makeElement("input", { id: "a" }), d.makeElement("input", { id: "b", value: "x" })));
    const [a2, b2] = root.querySelectorAll("input");
    return [[a2 === a, a2.value, b2 === b, b2.value], [true, "typed", true, "x"]];
  },
  "a check box whose new tree lacks checked is unchecked": (d) => {
    const root = document.getElementById("app");
    d.patchRoot(root, d.makeElement("div", {}, d.makeElement("input", { type: "checkbox", checked: true })));
    const box = root.querySelector("input");
    const first = box.checked;
    d.patchRoot(root, d.makeElement("div", {}, d.makeElement("input", { type: "checkbox" })));
    return [[first, box.checked, root.querySelector("input") === box], [true, false, true]];
  },
  "an opened details stays open; other dropped attributes go": (d) => {
    const root = document.getElementById("app");
    const view = (title) => d.makeElement("div", {}, d.makeElement("details", { title }, d.makeElement("summary", {}, "s")));
    d.patchRoot(root, view("t"));
    const details = root.querySelector("details");
    details.open = true;
    d.patchRoot(root, view(undefined));
    return [[details.open, details.hasAttribute("title"), root.querySelector("details") === details], [true, false, true]];
  },
  "the first of two same-keyed children is reused, the second is fresh": (d) => {
    const root = document.getElementById("app");
    const view = () => d.makeElement("ul", {}, d.makeElement("li", { "data-key": "k" }, "1"), d.makeElement("li", { "data-key": "k" }, "2"));
    d.patchRoot(root, view());
    const [one, two] = root.querySelectorAll("li");
    d.patchRoot(root, view());
    const [one2, two2] = root.querySelectorAll("li");
    return [[one2 === one, two2 === two, two2.textContent], [true, false, "2"]];
  },
  "keyed and unkeyed children never take each other's nodes": (d) => {
    const root = document.getElementById("app");
    d.patchRoot(root, d.makeElement("div", {}, d.makeElement("p", { "data-key": "k" }, "keyed"), d.makeElement("p", {}, "plain")));
    const [keyed, plain] = root.querySelectorAll("p");
    d.patchRoot(root, d.makeElement("div", {}, d.makeElement("p", {}, "plain"), d.makeElement("p", { id: "x" }, "keyed")));
    const [first, second] = root.querySelectorAll("p");
    return [[first === plain, second === keyed, second === plain], [true, false, false]];
  },
  "keyed children keep their nodes across a reorder": (d) => {
    const root = document.getElementById("app");
    const view = (order) => d.makeElement("ul", {}, order.map((k) => d.makeElement("li", { "data-key": k }, k)));
    d.patchRoot(root, view(["a", "b", "c"]));
    const before = Object.fromEntries([...root.querySelectorAll("li")].map((li) => [li.textContent, li]));
    d.patchRoot(root, view(["c", "a"]));
    const after = [...root.querySelectorAll("li")];
    return [[after.map((li) => li.textContent), after[0] === before.c, after[1] === before.a], [["c", "a"], true, true]];
  },
  "a kept node after a replaced sibling is never moved": (d) => {
    const root = document.getElementById("app");
    const view = (body) => d.makeElement("main", {}, d.makeElement("div", { "data-key": body }, body), d.makeElement("div", { id: "toasts" }, "t"));
    d.patchRoot(root, view("body-now"));
    const toasts = document.getElementById("toasts");
    const observer = new MutationObserver(() => {});
    observer.observe(root, { childList: true, subtree: true });
    d.patchRoot(root, view("body-tools"));
    const moved = observer.takeRecords().some((record) => [...record.removedNodes].includes(toasts));
    observer.disconnect();
    const kids = [...root.firstChild.childNodes].map((n) => n.getAttribute("data-key") ?? n.id);
    return [[moved, document.getElementById("toasts") === toasts, kids], [false, true, ["body-tools", "toasts"]]];
  },
  "a different tag or input type replaces the node": (d) => {
    const root = document.getElementById("app");
    d.patchRoot(root, d.makeElement("div", {}, d.makeElement("span", {}), d.makeElement("input", { type: "text" })));
    const [span, input] = root.firstChild.childNodes;
    d.patchRoot(root, d.makeElement("div", {}, d.makeElement("b", {}), d.makeElement("input", { type: "checkbox" })));
    const [b, box] = root.firstChild.childNodes;
    return [[b !== span, b.tagName, box !== input, box.type], [true, "B", true, "checkbox"]];
  },
  "a replaced handler runs, a dropped one does not, one listener throughout": (d) => {
    const root = document.getElementById("app");
    const hits = [];
    const view = (onclick) => d.makeElement("div", {}, d.makeElement("button", { id: "go", onclick }));
    d.patchRoot(root, view(() => hits.push("first")));
    const button = document.getElementById("go");
    d.patchRoot(root, view(() => hits.push("second")));
    button.click();
    d.patchRoot(root, view(undefined));
    button.click();
    d.patchRoot(root, view(() => hits.push("third")));
    button.click();
    return [[hits, document.getElementById("go") === button], [["second", "third"], true]];
  },
  "attribute values: false and undefined left out, true empty, numbers as text": (d) => {
    const el = d.makeElement("input", { a: false, b: undefined, c: true, d: 7, class: "x y" }, null, false, ["t", undefined]);
    return [[el.hasAttribute("a"), el.hasAttribute("b"), el.getAttribute("c"), el.getAttribute("d"), el.className], [false, false, "", "7", "x y"]];
  },
};

describe("patcher", () => {
  let page;
  before(async () => {
    ({ page } = await harness.newPage({ noBridge: true }));
    await page.goto(`${harness.origin}/blank.html`);
  });
  after(async () => page?.close());

  for (const [name, body] of Object.entries(PATCH_CASES)) {
    test(name, async () => {
      const [actual, expected] = await page.evaluate(async (source) => {
        document.getElementById("app").replaceChildren();
        const d = await import("/src/core/dom.js");
        return new Function("d", `return (${source})(d);`)(d);
      }, body.toString());
      assert.deepEqual(actual, expected);
    });
  }

  test("render brings focus and caret back after the focused input moved", async () => {
    const result = await page.evaluate(async () => {
      const root = document.getElementById("app");
      root.replaceChildren();
      const { makeElement } = await import("/src/core/dom.js");
      const s = await import("/src/core/state.js");
      const view = (state) =>
        makeElement(
          "div",
          {},
          state.flip ? makeElement("input", { id: "name" }) : makeElement("p", { "data-key": "p" }, "p"),
          state.flip ? makeElement("p", { "data-key": "p" }, "p") : makeElement("input", { id: "name" }),
        );
      s.configureRender({ root, view, t: (key) => key });
      s.initState({ mode: "wizard", lang: "en", flip: false });
      s.render();
      const input = document.getElementById("name");
      input.focus();
      input.value = "hello";
      input.setSelectionRange(1, 3);
      let blurred = false;
      input.addEventListener("blur", () => (blurred = true));
      s.setState({ flip: true });
      const now = document.getElementById("name");
      return [blurred, now === input, document.activeElement === input, input.value, input.selectionStart, input.selectionEnd, root.firstChild.firstChild === input];
    });
    // The move blurs the input; render puts focus and the selection back.
    assert.deepEqual(result, [true, true, true, "hello", 1, 3, true]);
  });
});
