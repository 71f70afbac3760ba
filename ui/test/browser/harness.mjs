// Headless Chromium over the built page: a local HTTP server for the build (at /) and the
// sources (at /src/), and a stand-in for the program's IPC bridge put in place before any
// page script runs. The stand-in records every call in order and answers from a table.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, sep } from "node:path";
import { afterEach, beforeEach } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const UI = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const CHROMIUM = "/usr/bin/chromium";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".wasm": "application/wasm",
};

function fileUnder(base, relativePath) {
  const full = normalize(join(base, relativePath));
  if (full !== base && !full.startsWith(base + sep)) return null;
  return existsSync(full) && statSync(full).isFile() ? full : null;
}

function serve(built) {
  const src = join(UI, "src");
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    let file = null;
    if (path === "/blank.html") {
      response.writeHead(200, { "content-type": TYPES[".html"] });
      response.end('<!doctype html><html><head><meta charset="UTF-8"><title>t</title></head><body><div id="app"></div></body></html>');
      return;
    }
    // Chromium asks for an icon on its own; the page names none.
    if (path === "/favicon.ico") {
      response.writeHead(204).end();
      return;
    }
    if (path.startsWith("/src/")) file = fileUnder(src, path.slice(5));
    else file = fileUnder(built, path === "/" ? "index.html" : path.slice(1));
    // Loaded from the sources, an imported picture is a module giving its address, as the
    // bundler makes of it.
    if (file && path.startsWith("/src/") && extname(file) === ".png" && request.headers["sec-fetch-dest"] === "script") {
      response.writeHead(200, { "content-type": TYPES[".js"] });
      response.end(`export default ${JSON.stringify(path)};`);
      return;
    }
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    // The build's assets carry their content in their names, so the browser may keep them: a
    // walk over many page loads then parses the bundle once, not at every load.
    const keep = path.startsWith("/assets/") ? { "cache-control": "max-age=3600, immutable" } : {};
    response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", ...keep });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The stand-in bridge. Runs in the page before its scripts; `options.answers` maps a command
// to {resolve: value} or {reject: value}, optionally with `emit: [[event, payload], ...]` sent
// while the command runs, and `hold: true` to keep the answer back until the test calls
// `window.__TOVIK_TEST__.release(cmd)`. A list of such rows answers the calls in turn, the last
// row answering every later call. A `plugin` command looks for a row under "plugin.<its cmd
// tag>" first, `hooks_call` under "hooks_call.<METHOD> <path>" and `approval_call` under
// "approval_call.<op>" (held and released under that name too). Commands without a row answer
// null.
function standIn(options) {
  if (options.storedLang) localStorage.setItem("tovik-installer-lang", options.storedLang);
  else localStorage.removeItem("tovik-installer-lang");
  if (options.noBridge) return;
  const calls = [];
  const listeners = new Map();
  const turns = new Map();
  const held = new Map();
  let nextHandler = 1;
  const record = (cmd, args) => calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
  const emit = (event, payload) => {
    for (const cb of [...(listeners.get(event)?.values() ?? [])]) cb({ event, payload });
  };
  const rowFor = (cmd) => {
    const entry = options.answers?.[cmd];
    if (!Array.isArray(entry)) return entry;
    const turn = turns.get(cmd) ?? 0;
    turns.set(cmd, turn + 1);
    return entry[Math.min(turn, entry.length - 1)];
  };
  // Lets go of the oldest held call of cmd; true when there was one.
  const release = (cmd) => {
    const waiting = held.get(cmd) ?? [];
    const next = waiting.shift();
    if (next) next();
    return Boolean(next);
  };
  const holding = (cmd) => held.get(cmd)?.length ?? 0;
  window.__TOVIK_TEST__ = { calls, emit, release, holding, listening: (event) => listeners.get(event)?.size ?? 0 };
  window.__TOVIK_IPC__ = {
    async invoke(cmd, args) {
      record(cmd, args);
      // A plugin command is answered by its tag first ("plugin.status"), then as "plugin"; a
      // webhooks call by its method and path ("hooks_call.GET /plus/hooks"), an approval call by
      // its op ("approval_call.pending").
      let tagged = null;
      if (cmd === "plugin" && typeof args?.cmd?.cmd === "string") tagged = `plugin.${args.cmd.cmd}`;
      else if (cmd === "hooks_call") tagged = `hooks_call.${args?.method} ${args?.path}`;
      else if (cmd === "approval_call") tagged = `approval_call.${args?.op}`;
      const key = tagged && options.answers && Object.hasOwn(options.answers, tagged) ? tagged : cmd;
      const row = rowFor(key);
      if (row?.hold) {
        await new Promise((resolve) => {
          if (!held.has(key)) held.set(key, []);
          held.get(key).push(resolve);
        });
      }
      for (const [event, payload] of row?.emit ?? []) emit(event, payload);
      if (row && "reject" in row) throw row.reject;
      return row ? row.resolve : null;
    },
    async listen(event, cb) {
      const handler = nextHandler++;
      record("plugin:event|listen", { event, handler });
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(handler, cb);
      return async () => {
        record("plugin:event|unlisten", { event, eventId: handler });
        listeners.get(event)?.delete(handler);
      };
    },
    set_min_size: async (width, height) => record("plugin:window|set_min_size", { width, height }),
    set_size: async (width, height) => record("plugin:window|set_size", { width, height }),
    center: async () => record("plugin:window|center", {}),
  };
}

// Where the pictures of the screens go: the build folder's screens/ (ctest names it).
export const SCREENS_DIR = process.env.TOVIK_SCREENS_DIR ?? join(UI, "..", "build", "screens");

// Saves the page as it stands now, in the light and the dark theme, as <name>-light.png and
// <name>-dark.png; the page's own theme attribute is put back afterwards.
export async function saveScreen(page, name) {
  mkdirSync(SCREENS_DIR, { recursive: true });
  const before = await page.getAttribute("html", "data-theme");
  for (const theme of ["light", "dark"]) {
    await page.evaluate((value) => document.documentElement.setAttribute("data-theme", value), theme);
    await page.screenshot({ path: join(SCREENS_DIR, `${name}-${theme}.png`), animations: "disabled", caret: "hide" });
  }
  await page.evaluate((value) => {
    if (value === null) document.documentElement.removeAttribute("data-theme");
    else document.documentElement.setAttribute("data-theme", value);
  }, before);
}

// Whether all of the element shows without the user scrolling: inside the window, and inside the
// screen's body when the body scrolls it.
export function inView(page, selector) {
  return page.locator(selector).evaluate((element) => {
    const shown = element.getBoundingClientRect();
    const box = element.closest(".shell > main > .body")?.getBoundingClientRect() ?? { top: 0, bottom: innerHeight };
    return shown.height > 0 && shown.top >= Math.max(box.top, 0) - 0.5 && shown.bottom <= Math.min(box.bottom, innerHeight) + 0.5;
  });
}

// Where the screen's title stands: main scrolled by, and the title's top and bottom in the window.
export function titlePlace(page) {
  return page.evaluate(() => {
    const main = document.querySelector(".shell > main");
    const title = main.querySelector(":scope > .title").getBoundingClientRect();
    return { scrolled: main.scrollTop, inWindow: title.top >= 0 && title.bottom <= innerHeight };
  });
}

// Stops the page's installed fake clock a second ahead, so only runFor moves time from here on:
// an installed clock still follows real time, and a slow machine would fire a wait early. The
// clock belongs to the whole browser context, so it runs again when the page closes.
export async function pauseClock(page) {
  // On a busy machine the second can pass before the pause lands: then aim again from now.
  for (;;) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      break;
    } catch (error) {
      if (!/to the past/.test(String(error))) throw error;
    }
  }
  page.clockPaused = true;
  const close = page.close.bind(page);
  page.close = async (...options) => {
    await page.clock.resume();
    return close(...options);
  };
}

// The page at rest after what the test did: the promise chains it started have run out (the
// stand-in answers within them), the fonts and pictures are in, and, unless its clock stands
// still, two more frames are painted. Waits on the page, not on the wall clock.
export function drained(page) {
  return page.evaluate(
    (frames) =>
      Promise.all([document.fonts.ready, ...[...document.images].map((image) => image.decode().catch(() => {}))]).then(
        () => frames && new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
      ),
    !page.clockPaused,
  );
}

// The pages a test opened, closed when it ends: a page left open keeps running its timers and
// animations, and the browser's time goes to it instead of to the tests still to run. Pages
// opened in a before hook live on for the tests that share them.
let opened = null;
beforeEach(() => {
  opened = new Set();
});
afterEach(async () => {
  const pages = opened;
  opened = null;
  for (const page of pages ?? []) if (!page.isClosed()) await page.close();
});

// The web build the tests load: ctest makes it once for every browser test (TOVIK_WEB_BUILD);
// a file run by hand builds its own into `work`.
function webBuild(work) {
  if (process.env.TOVIK_WEB_BUILD) {
    const built = process.env.TOVIK_WEB_BUILD;
    if (!existsSync(join(built, "index.html"))) throw new Error(`no web build in ${built}`);
    return built;
  }
  const built = join(work, "built");
  // The screen renderer module ships with the page when the build made one (ctest says where).
  const module = process.env.TOVIK_SCREEN_MODULE;
  const withModule = module && existsSync(module) ? ["--screen-module", module] : [];
  const result = spawnSync(process.execPath, [join(UI, "build.mjs"), ...withModule, built], { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`web build failed: ${result.stderr}`);
  return built;
}

// Starts the server over the web build and the browser. Returns {origin, newPage(options), close}.
// newPage({answers, storedLang, noBridge, viewport}) gives {page, errors}: errors collects console errors and uncaught page errors.
export async function startHarness() {
  const work = mkdtempSync(join(tmpdir(), "tovik-browser-"));
  const server = await serve(webBuild(work));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const context = await chromium.launchPersistentContext(join(work, "profile"), {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  return {
    origin,
    async newPage(options = {}) {
      const page = await context.newPage();
      opened?.add(page);
      // The wizard's window size unless the test asks for another.
      await page.setViewportSize(options.viewport ?? { width: 720, height: 520 });
      const errors = [];
      page.on("console", (message) => {
        if (message.type() === "error") errors.push(message.text());
      });
      page.on("pageerror", (error) => errors.push(String(error)));
      await page.addInitScript(standIn, options);
      return { page, errors };
    },
    async close() {
      await context.close();
      await new Promise((resolve) => server.close(resolve));
      rmSync(work, { recursive: true, force: true });
    },
  };
}
