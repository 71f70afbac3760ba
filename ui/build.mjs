// Builds the web interface into a folder of its own:
//
//   node build.mjs [--service-host HOST] [--version V] [--screen-module WASM] <out>
//                                                             bundle src/ into <out>, then check it
//   node build.mjs --check <out>                                only check an existing build
//
// The web service's host and the program's version are the native build's own settings, given
// by CMake; without them the host is the reserved default and the version the project's.
// The screen renderer module, built by CMake (src/renderer), ships as
// /assets/tovik-screen-<hash>.wasm; the page learns its name through build-settings.js.
// <out> receives index.html and assets/ (content-hashed names), nothing else. The check fails
// the build when the page, a script or a style sheet names an asset that is not in <out>, or
// when the page carries inline script or style (the content security policy would block it).
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { writePhoneQr } from "./build-qr.mjs";

const here = dirname(fileURLToPath(import.meta.url));

// The font faces the interface uses: only these weights and subsets are shipped.
export const FONT_FAMILIES = [
  { family: "Atkinson Hyperlegible Next", weights: [400, 600, 700], subsets: ["latin", "latin-ext"] },
  { family: "Atkinson Hyperlegible Mono", weights: [400, 700], subsets: ["latin", "latin-ext"] },
  { family: "Pixelify Sans", weights: [500, 600], subsets: ["latin", "latin-ext", "cyrillic"] },
];

export const UNICODE_RANGES = {
  latin:
    "U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, " +
    "U+0329, U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD",
  "latin-ext":
    "U+0100-02BA, U+02BD-02C5, U+02C7-02CC, U+02CE-02D7, U+02DD-02FF, U+0304, U+0308, U+0329, " +
    "U+1D00-1DBF, U+1E00-1E9F, U+1EF2-1EFF, U+2020, U+20A0-20AB, U+20AD-20C0, U+2113, " +
    "U+2C60-2C7F, U+A720-A7FF",
  cyrillic: "U+0301, U+0400-045F, U+0490-0491, U+04B0-04B1, U+2116",
};

// The shell modules the page loads on demand; each becomes one file of its own.
const SHELL_MODULES = ["core", "event", "window", "dpi"];

export const DEFAULT_SERVICE_HOST = "tovik.invalid";
// The same rule as the native build's: a host name, optionally with ":port".
const SERVICE_HOST = /^[A-Za-z0-9.-]+(?::[0-9]+)?$/;
const VERSION = /^\d+\.\d+\.\d+$/;

// The project's version, as CMake declares it, for builds made without --version.
export function projectVersion() {
  const cmake = readFileSync(join(here, "..", "CMakeLists.txt"), "utf8");
  const m = cmake.match(/\bproject\(\s*\S+\s+VERSION\s+(\d+\.\d+\.\d+)\b/);
  if (!m) throw new Error("CMakeLists.txt declares no project version");
  return m[1];
}

// What the sources read through ui/src/build-settings.js, as esbuild replacements.
export function buildDefines({ serviceHost = DEFAULT_SERVICE_HOST, version = projectVersion(), screenModuleUrl = null } = {}) {
  if (!SERVICE_HOST.test(serviceHost)) throw new Error(`not a service host: ${JSON.stringify(serviceHost)}`);
  if (!VERSION.test(version)) throw new Error(`not a version: ${JSON.stringify(version)}`);
  return {
    __TOVIK_SERVICE_HOST__: JSON.stringify(serviceHost),
    __TOVIK_VERSION__: JSON.stringify(version),
    __TOVIK_SCREEN_MODULE__: JSON.stringify(screenModuleUrl),
  };
}

const WASM_MAGIC = Buffer.from([0x00, 0x61, 0x73, 0x6d]);
const isWasm = (bytes) => bytes.length >= 8 && bytes.subarray(0, 4).equals(WASM_MAGIC);

// The asset name of the renderer module: a content hash in the form esbuild gives the others.
export function screenModuleName(bytes) {
  const digest = createHash("sha256").update(bytes).digest();
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let hash = "";
  for (let i = 0; i < 8; i += 1) hash += alphabet[digest[i] & 31];
  return `tovik-screen-${hash}.wasm`;
}

const slug = (family) => family.toLowerCase().replaceAll(" ", "-");

// @font-face rules pointing into the font packages' files/ folders (relative to node_modules).
// The packages' own style sheets are not used: they declare every weight and subset.
export function fontFaceCss() {
  const rules = [];
  for (const { family, weights, subsets } of FONT_FAMILIES) {
    const name = slug(family);
    for (const weight of weights) {
      for (const subset of subsets) {
        const file = `./@fontsource/${name}/files/${name}-${subset}-${weight}-normal`;
        rules.push(
          "@font-face {\n" +
            `  font-family: "${family}";\n` +
            "  font-style: normal;\n" +
            "  font-display: swap;\n" +
            `  font-weight: ${weight};\n` +
            `  src: url("${file}.woff2") format("woff2"), url("${file}.woff") format("woff");\n` +
            `  unicode-range: ${UNICODE_RANGES[subset]};\n` +
            "}\n",
        );
      }
    }
  }
  return rules.join("\n");
}

const fontsPlugin = {
  name: "tovik-fonts",
  setup(build) {
    build.onResolve({ filter: /^tovik:fonts\.css$/ }, () => ({ path: "fonts.css", namespace: "tovik-fonts" }));
    build.onLoad({ filter: /.*/, namespace: "tovik-fonts" }, () => ({
      contents: fontFaceCss(),
      loader: "css",
      resolveDir: join(here, "node_modules"),
    }));
  },
};

// Every file under dir, as "/"-separated paths relative to it, sorted.
export function listFiles(dir) {
  const found = [];
  const walk = (current) => {
    for (const entry of readdirSync(current, { withFileTypes: true })) {
      const full = join(current, entry.name);
      if (entry.isDirectory()) walk(full);
      else found.push(relative(dir, full).split(sep).join("/"));
    }
  };
  walk(dir);
  return found.sort();
}

const TEXT_FILE = /\.(html|js|mjs|css|svg|json)$/;
const ABSOLUTE_ASSET = /\/assets\/[A-Za-z0-9._~-]+/g;
// esbuild links chunks to each other by relative names ("./core-AbCd1234.js").
const RELATIVE_NAME = /(["'`])\.\/([A-Za-z0-9._~-]+)\1/g;

// Problems of a finished build, as messages; an empty list means the build is sound.
export function checkBuild(outDir) {
  if (!existsSync(join(outDir, "index.html"))) return [`${outDir}: no index.html`];
  const files = listFiles(outDir);
  const present = new Set(files.map((file) => `/${file}`));
  const problems = [];
  for (const file of files) {
    if (file.endsWith(".wasm") && !isWasm(readFileSync(join(outDir, file)))) {
      problems.push(`/${file} is not a WebAssembly module`);
    }
    if (!TEXT_FILE.test(file)) continue;
    const text = readFileSync(join(outDir, file), "utf8");
    const named = new Set(Array.from(text.matchAll(ABSOLUTE_ASSET), (m) => m[0]));
    if (file.startsWith("assets/")) {
      for (const m of text.matchAll(RELATIVE_NAME)) named.add(`/assets/${m[2]}`);
    }
    for (const asset of [...named].sort()) {
      if (!present.has(asset)) problems.push(`/${file} names ${asset}, which the build does not hold`);
    }
    if (file === "index.html") {
      if (/<style[\s>]/i.test(text)) problems.push("/index.html has an inline style element");
      for (const tag of text.match(/<script\b[^>]*>/gi) ?? []) {
        if (!/\ssrc=/i.test(tag)) problems.push("/index.html has an inline script");
      }
    }
  }
  return problems;
}

// Empties a previous build in outDir, refusing a folder that holds anything a build would not
// have made: a wrong argument must not wipe someone's files.
function prepareOutDir(outDir) {
  if (!existsSync(outDir)) {
    mkdirSync(outDir, { recursive: true });
    return;
  }
  if (!statSync(outDir).isDirectory()) throw new Error(`${outDir} is not a folder`);
  const strangers = readdirSync(outDir).filter((name) => name !== "index.html" && name !== "assets");
  if (strangers.length > 0) {
    throw new Error(`${outDir} holds files that are not a web build (${strangers.join(", ")}); refusing to clear it`);
  }
  rmSync(join(outDir, "index.html"), { force: true });
  rmSync(join(outDir, "assets"), { recursive: true, force: true });
}

function fillPage(template, script, style) {
  const slots = { "{{script}}": script, "{{style}}": style };
  let page = template;
  for (const [slot, value] of Object.entries(slots)) {
    if (page.split(slot).length !== 2) throw new Error(`src/index.html must hold ${slot} exactly once`);
    page = page.replace(slot, value);
  }
  return page;
}

// The packages come from package-lock.json through scripts/install-deps (npm ci).
async function loadEsbuild() {
  const manifest = JSON.parse(readFileSync(join(here, "package.json"), "utf8"));
  const missing = Object.keys(manifest.devDependencies ?? {}).filter(
    (name) => !existsSync(join(here, "node_modules", name, "package.json")),
  );
  if (missing.length > 0) {
    throw new Error(`${join(here, "node_modules")} lacks ${missing.join(", ")}: run scripts/install-deps`);
  }
  return import("esbuild");
}

export async function build(outDir, { screenModule, ...settings } = {}) {
  // Read before anything is cleared, so a bad path leaves the previous build alone.
  const screen = screenModule === undefined ? null : readFileSync(screenModule);
  if (screen && !isWasm(screen)) throw new Error(`${screenModule} is not a WebAssembly module`);
  const screenName = screen ? screenModuleName(screen) : null;
  const define = buildDefines({ ...settings, screenModuleUrl: screenName && `/assets/${screenName}` });
  const esbuild = await loadEsbuild();
  prepareOutDir(outDir);
  define.__TOVIK_PHONE_QR__ = JSON.stringify(await writePhoneQr(outDir, settings.serviceHost ?? DEFAULT_SERVICE_HOST));
  const result = await esbuild.build({
    absWorkingDir: here,
    entryPoints: [
      { in: "src/main.js", out: "index" },
      ...SHELL_MODULES.map((name) => ({ in: `src/shell/${name}.js`, out: name })),
    ],
    outdir: outDir,
    entryNames: "assets/[name]-[hash]",
    chunkNames: "assets/[name]-[hash]",
    assetNames: "assets/[name]-[hash]",
    publicPath: "/",
    bundle: true,
    format: "esm",
    splitting: true,
    minify: true,
    target: ["es2022"],
    charset: "utf8",
    legalComments: "none",
    loader: { ".woff2": "file", ".woff": "file", ".png": "file", ".svg": "file", ".wasm": "file" },
    plugins: [fontsPlugin],
    define,
    metafile: true,
    logLevel: "warning",
  });

  const outputs = Object.entries(result.metafile.outputs);
  const page = outputs.find(([, info]) => info.entryPoint === "src/main.js");
  if (!page || !page[1].cssBundle) throw new Error("the page script or its style sheet was not built");
  const web = (file) => `/${relative(outDir, resolve(here, file)).split(sep).join("/")}`;
  const template = readFileSync(join(here, "src", "index.html"), "utf8");
  writeFileSync(join(outDir, "index.html"), fillPage(template, web(page[0]), web(page[1].cssBundle)));
  if (screen) writeFileSync(join(outDir, "assets", screenName), screen);
}

const USAGE = "usage: node build.mjs [--service-host HOST] [--version V] [--screen-module WASM] <out folder>\n" +
  "       node build.mjs --check <out folder>";

async function main(args) {
  const checkOnly = args[0] === "--check";
  const rest = checkOnly ? args.slice(1) : [...args];
  const settings = {};
  const options = { "--service-host": "serviceHost", "--version": "version", "--screen-module": "screenModule" };
  while (!checkOnly && rest.length > 1 && rest[0] in options) {
    settings[options[rest.shift()]] = rest.shift();
  }
  if (rest.length !== 1 || rest[0].startsWith("--")) {
    console.error(USAGE);
    return 2;
  }
  const outDir = resolve(rest[0]);
  try {
    if (!checkOnly) await build(outDir, settings);
  } catch (error) {
    console.error(`web build failed: ${error.message}`);
    return 1;
  }
  const problems = checkBuild(outDir);
  if (problems.length > 0) {
    console.error(`web build failed: ${problems.length} broken reference(s) in ${outDir}`);
    for (const problem of problems) console.error(`  ${problem}`);
    return 1;
  }
  return 0;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = await main(process.argv.slice(2));
}
