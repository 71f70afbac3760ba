// The web build end to end: what it writes, and that its check catches broken references.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { appendFileSync, cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const work = mkdtempSync(join(tmpdir(), "tovik-web-"));
const built = join(work, "built");
// The smallest valid WebAssembly module stands in for the renderer CMake builds.
const screenModule = join(work, "tovik-screen.wasm");
writeFileSync(screenModule, Buffer.from([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]));

function run(...args) {
  return spawnSync(process.execPath, [join(ui, "build.mjs"), ...args], { encoding: "utf8" });
}

before(() => {
  const result = run("--screen-module", screenModule, built);
  assert.equal(result.status, 0, result.stderr);
});
after(() => rmSync(work, { recursive: true, force: true }));

describe("a fresh build", () => {
  test("page: head in order, an empty app root, no inline script or style", () => {
    const page = readFileSync(join(built, "index.html"), "utf8");
    const head = page.match(/<head>([\s\S]*)<\/head>/)[1].match(/<[a-z]+\b[^>]*>/g);
    assert.equal(head.length, 6);
    assert.match(head[0], /^<meta charset="UTF-8"/);
    assert.match(head[1], /^<meta name="viewport" content="width=device-width, initial-scale=1.0"/);
    assert.match(head[2], /^<meta name="color-scheme" content="light dark"/);
    assert.equal(head[3], "<title>");
    assert.match(page, /<title>Tovik Hub<\/title>/);
    assert.match(head[4], /^<script type="module" crossorigin src="\/assets\/index-[A-Za-z0-9_-]{8}\.js">$/);
    assert.match(head[5], /^<link rel="stylesheet" crossorigin href="\/assets\/index-[A-Za-z0-9_-]{8}\.css">$/);
    assert.match(page, /^<!doctype html>\s*<html lang="en">/i);
    assert.match(page, /<body>\s*<div id="app"><\/div>\s*<\/body>/);
  });

  test("files: hashed names, the shell modules apart, only the chosen font faces", () => {
    const assets = readdirSync(join(built, "assets"));
    const stems = assets.map((name) => {
      const m = name.match(/^(.+)-[A-Za-z0-9_-]{8}\.(js|css|woff2|woff|png|svg|wasm)$/);
      assert.ok(m, `${name} is not a hashed name`);
      return `${m[1]}.${m[2]}`;
    });
    const faces = [
      ["atkinson-hyperlegible-next", [400, 600, 700], ["latin", "latin-ext"]],
      ["atkinson-hyperlegible-mono", [400, 700], ["latin", "latin-ext"]],
      ["pixelify-sans", [500, 600], ["latin", "latin-ext", "cyrillic"]],
    ].flatMap(([family, weights, subsets]) =>
      weights.flatMap((w) => subsets.flatMap((s) => ["woff2", "woff"].map((ext) => `${family}-${s}-${w}-normal.${ext}`))),
    );
    const expected = ["index.js", "index.css", "core.js", "event.js", "window.js", "dpi.js", "demo.js", "cat.png", "phone-app-qr.svg", "tovik-screen.wasm", ...faces];
    // Code the page and the demo share lands in chunks of their own.
    assert.deepEqual(stems.filter((stem) => stem !== "chunk.js").sort(), expected.sort());
  });

  test("the demo is fetched on demand, never by the page's own imports", () => {
    const assets = readdirSync(join(built, "assets"));
    const text = (name) => readFileSync(join(built, "assets", name), "utf8");
    const demo = assets.find((name) => /^demo-[A-Za-z0-9_-]{8}\.js$/.test(name));
    assert.ok(demo, "the build has no demo chunk");
    // Static imports ("import ... from" or a bare "import" of "/assets/x.js"), followed from the
    // entry script through every chunk it names.
    const staticImports = (name) => Array.from(text(name).matchAll(/(?:from|import)\s*"\/assets\/([^"]+\.js)"/g), (m) => m[1]);
    const entry = assets.find((name) => /^index-[A-Za-z0-9_-]{8}\.js$/.test(name));
    const reached = new Set([entry]);
    for (const name of reached) for (const next of staticImports(name)) reached.add(next);
    assert.ok(!reached.has(demo), "the page imports the demo chunk statically");
    assert.ok(text(entry).includes(`import("/assets/${demo}")`), "the page does not load the demo on demand");
  });

  test("style sheet: WOFF2 before WOFF, swap, ranges per subset", () => {
    const css = readFileSync(join(built, "assets", readdirSync(join(built, "assets")).find((n) => n.endsWith(".css"))), "utf8");
    const faces = css.match(/@font-face\{[^}]*\}/g);
    assert.equal(faces.length, 16);
    for (const face of faces) {
      assert.match(face, /font-display:swap/);
      assert.match(face, /font-style:normal/);
      assert.match(face, /src:url\("\/assets\/[^"]+\.woff2"\) format\("woff2"\),url\("\/assets\/[^"]+\.woff"\) format\("woff"\)/);
      const subset = face.match(/\/assets\/[a-z-]+?-(latin-ext|latin|cyrillic)-\d00-normal/)[1];
      const first = { latin: "U+0000-00FF", "latin-ext": "U+0100-02BA", cyrillic: "U+0301" }[subset];
      assert.match(face, new RegExp(`unicode-range:${first.replace("+", "\\+")},`));
    }
  });

  test("a rerun into the same folder replaces the build; a foreign folder is left alone", () => {
    const again = join(work, "again");
    cpSync(built, again, { recursive: true });
    writeFileSync(join(again, "assets", "stale-AAAAAAAA.js"), "");
    assert.equal(run(again).status, 0);
    assert.ok(!readdirSync(join(again, "assets")).includes("stale-AAAAAAAA.js"));

    writeFileSync(join(again, "notes.txt"), "mine");
    const refused = run(again);
    assert.equal(refused.status, 1);
    assert.match(refused.stderr, /refusing to clear/);
    assert.equal(readFileSync(join(again, "notes.txt"), "utf8"), "mine");
  });
});

describe("the screen renderer module", () => {
  test("ships unchanged under a name that follows its content", async () => {
    const { screenModuleName } = await import(join(ui, "build.mjs"));
    const shipped = readdirSync(join(built, "assets")).find((n) => n.endsWith(".wasm"));
    assert.equal(shipped, screenModuleName(readFileSync(screenModule)));
    assert.deepEqual(readFileSync(join(built, "assets", shipped)), readFileSync(screenModule));
    const other = Buffer.concat([readFileSync(screenModule), Buffer.from([0x00, 0x01, 0x00])]);
    assert.notEqual(screenModuleName(other), shipped);
  });

  test("a file that is not WebAssembly fails the build and leaves the previous one", () => {
    const dir = join(work, "bad-module");
    cpSync(built, dir, { recursive: true });
    const fake = join(work, "not-a-module.wasm");
    writeFileSync(fake, "not wasm");
    const result = run("--screen-module", fake, dir);
    assert.equal(result.status, 1);
    assert.match(result.stderr, /is not a WebAssembly module/);
    assert.deepEqual(readdirSync(join(dir, "assets")).sort(), readdirSync(join(built, "assets")).sort());
  });
});

describe("the check fails a broken build", () => {
  const asset = (dir, prefix) => join(dir, "assets", readdirSync(join(dir, "assets")).find((n) => n.startsWith(prefix)));
  const cases = [
    {
      name: "the page names a missing asset",
      damage: (dir) => {
        const page = join(dir, "index.html");
        writeFileSync(page, readFileSync(page, "utf8").replace("</head>", '<link rel="icon" href="/assets/icon-AAAAAAAA.png"></head>'));
      },
      message: /\/index\.html names \/assets\/icon-AAAAAAAA\.png/,
    },
    {
      name: "a font the style sheet names is gone",
      damage: (dir) => rmSync(asset(dir, "pixelify-sans-cyrillic-600-normal-")),
      message: /\/assets\/index-\w+\.css names \/assets\/pixelify-sans-cyrillic-600-normal-/,
    },
    {
      name: "a shell module the script loads is gone",
      damage: (dir) => rmSync(asset(dir, "core-")),
      message: /\/assets\/index-\w+\.js names \/assets\/core-/,
    },
    {
      name: "the shipped module is not WebAssembly",
      damage: (dir) => writeFileSync(asset(dir, "tovik-screen-"), "<html>"),
      message: /\/assets\/tovik-screen-\w+\.wasm is not a WebAssembly module/,
    },
    {
      name: "the page gains an inline script",
      damage: (dir) => appendFileSync(join(dir, "index.html"), "<script>alert(1)</script>"),
      message: /inline script/,
    },
  ];
  for (const { name, damage, message } of cases) {
    test(name, () => {
      const dir = mkdtempSync(join(work, "broken-"));
      cpSync(built, dir, { recursive: true });
      assert.equal(run("--check", dir).status, 0, "the copy checks clean before the damage");
      damage(dir);
      const result = run("--check", dir);
      assert.equal(result.status, 1);
      assert.match(result.stderr, message);
    });
  }
});

describe("the build's settings", () => {
  const bundleText = (dir) =>
    readdirSync(join(dir, "assets")).filter((n) => n.endsWith(".js")).map((n) => readFileSync(join(dir, "assets", n), "utf8")).join("\n");

  test("the default build carries the reserved host and the project's version", () => {
    const text = bundleText(built);
    assert.match(text, /tovik\.invalid/);
    const cmake = readFileSync(join(ui, "..", "CMakeLists.txt"), "utf8");
    const version = cmake.match(/project\(\S+ VERSION (\d+\.\d+\.\d+)/)[1];
    assert.ok(text.includes(`"${version}"`), `the bundle lacks ${version}`);
  });

  test("another host and version replace the defaults everywhere", () => {
    const dir = join(work, "other-host");
    const result = run("--service-host", "example.test:8443", "--version", "9.8.7", dir);
    assert.equal(result.status, 0, result.stderr);
    const text = bundleText(dir);
    assert.match(text, /example\.test/);
    assert.doesNotMatch(text, /tovik\.invalid/);
    assert.ok(text.includes('"9.8.7"'));
  });

  test("the site readers answer with the build's host", async () => {
    const { buildDefines } = await import(join(ui, "build.mjs"));
    const esbuild = await import("esbuild");
    const out = join(work, "readers.mjs");
    await esbuild.build({
      absWorkingDir: ui,
      entryPoints: ["src/readers/index.js"],
      outfile: out,
      bundle: true,
      format: "esm",
      platform: "neutral",
      define: buildDefines({ serviceHost: "example.test:8443" }),
      logLevel: "warning",
    });
    const r = await import(out);
    const pending = (verificationUri) => ({ state: "pending", userCode: "ABCD-1234", verificationUri });
    assert.equal(r.accountLinkState(pending("https://example.test/link?c=1")).verificationUri, "https://example.test/link?c=1");
    // A sign-in address on the reserved default is no longer the site's.
    assert.equal(r.accountLinkState(pending("https://tovik.invalid/link")).verificationUri, "https://example.test:8443/link");
    assert.equal(r.serverState({ server: "default" }).host, "relay.example.test");
  });

  test("a host or version that the native build would refuse is refused", () => {
    for (const args of [["--service-host", "exa mple.test"], ["--service-host", "https://x"], ["--version", "1.2"]]) {
      const result = run(...args, join(work, "refused"));
      assert.equal(result.status, 1, args.join(" "));
      assert.match(result.stderr, /web build failed: not a (service host|version)/);
    }
  });
});
