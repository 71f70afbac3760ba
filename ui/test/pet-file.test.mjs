// Pet files: the sheet tool that makes them (scripts/make-pet.mjs) and the committed sample it
// made, the built screen module's pet loader and stand-alone renderers, and the live view
// showing a loaded pet through the real module.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { makePet, readSheet } from "../../scripts/make-pet.mjs";
import { widen565 } from "../src/screen/codec.js";
import { LiveScreen } from "../src/screen/live.js";
import { ScreenRenderer } from "../src/screen/renderer.js";
import { settle } from "./support/clock.mjs";

const TOOL = fileURLToPath(new URL("../../scripts/make-pet.mjs", import.meta.url));
const SHEET = fileURLToPath(new URL("../art/pets/sample.txt", import.meta.url));
const SAMPLE = readFileSync(fileURLToPath(new URL("../art/pets/sample.tpet", import.meta.url)));

const modulePath = process.env.TOVIK_SCREEN_MODULE;
const built = modulePath && existsSync(modulePath) ? readFileSync(modulePath) : null;
const skipBuilt = built
  ? false
  : "no built module: set TOVIK_SCREEN_MODULE to the build's src/renderer/tovik-screen.wasm";

const rgb565 = (rgb) => (((rgb >> 19) & 0x1f) << 11) | (((rgb >> 10) & 0x3f) << 5) | ((rgb >> 3) & 0x1f);
// The sample's shell and body colours (ui/art/pets/sample.txt).
const SHELL = 0xe08a3c;
const BODY = 0x9ed8c8;

// A small sheet that makes a file; each refusal below changes one thing of it.
const TINY = `colour r d03030
colour g 30d030
size 4 4
frame a
.rr.
rggr
rggr
r..r
mood calm idle a
mood busy idle a
mood needs-you idle a
mood happy idle a
mood sleepy idle a
mood asleep idle a
`;

describe("make-pet", () => {
  test("makes the committed sample from its sheet", () => {
    assert.deepEqual(Buffer.from(makePet(readSheet(readFileSync(SHEET, "utf8")))), SAMPLE);
  });

  test("lays out a file as the module reads it", () => {
    const bytes = makePet(readSheet(TINY));
    assert.equal(bytes.length, 87);  // one 4 × 4 frame of two colours
    assert.deepEqual([...bytes.subarray(0, 12)], [0x54, 0x50, 0x45, 0x54, 1, 2, 0xd0, 0x30, 0x30, 0x30, 0xd0, 0x30]);
    assert.deepEqual([...bytes.subarray(12, 15)], [4, 4, 1]);
    // The first row, .rr. and rggr, two pixels a byte.
    assert.deepEqual([...bytes.subarray(75, 77)], [0x01, 0x10]);
  });

  test("refuses a sheet it cannot make, saying where", () => {
    const cases = [
      [TINY.replace("mood asleep idle a\n", ""), /mood asleep is missing/],
      [TINY.replace("rggr\nrggr", "rggr\nrgxr"), /line 7: x is not a colour letter/],
      [TINY.replace(".rr.", ".rr"), /line 5: frame a needs 4 rows of 4 characters/],
      [TINY.replace("size 4 4", "size 3 4"), /line 3: the width must be 4 to 24/],
      [TINY.replace("mood busy idle a", "mood busy idle a a a a a"), /line 10: mood busy takes idle and 1 to 4 frames/],
      [TINY.replace("mood calm idle a", "mood calm idle b"), /line 9: no frame b/],
      [`${TINY}skin r\n`, /skin and rise need anchors/],
      [`${TINY}anchors eyes 1 2 3 head 4 5 0 neck 1 1 1 mark 1 1\n`, /line 15: head 3 must be 1 to 12/],
      [`colour r d03030\n`.repeat(2) + TINY, /line 2: colour r is given twice/],
      [`${TINY}hat a\n`, /line 15: unknown word hat/],
    ];
    for (const [sheet, message] of cases) assert.throws(() => makePet(readSheet(sheet)), message, String(message));
  });

  test("on the command line writes nothing for a refused sheet", () => {
    const dir = mkdtempSync(join(tmpdir(), "make-pet-"));
    try {
      writeFileSync(join(dir, "bad.txt"), TINY.replace("mood calm idle a\n", ""));
      const args = [TOOL, join(dir, "bad.txt"), join(dir, "bad.tpet")];
      const run = spawnSync(process.execPath, args, { encoding: "utf8" });
      assert.equal(run.status, 1);
      assert.match(run.stderr, /mood calm is missing/);
      assert.equal(existsSync(join(dir, "bad.tpet")), false);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("the built module's pet file and stand-alone renderers", { skip: skipBuilt }, () => {
  const STANDALONE = [
    "tovik_look_buffer", "tovik_pet_buffer", "tovik_look_render", "tovik_look_mood", "tovik_pet_colors",
    "tovik_pet_load", "tovik_pet_render", "tovik_screen_strip_geom", "tovik_screen_strip_cell",
  ];
  const bytesAt = (e, address, length) => new Uint8Array(e.memory.buffer, address, length);
  const put = (e, buffer, bytes) => (bytesAt(e, e[buffer](), bytes.length).set(bytes), bytes.length);
  const pixelsAt = (e, count) => new Uint16Array(e.memory.buffer, e.tovik_pet_buffer(), count);

  test("exports every stand-alone renderer", () => {
    const exports = new Map(WebAssembly.Module.exports(new WebAssembly.Module(built)).map((x) => [x.name, x.kind]));
    for (const name of STANDALONE) assert.equal(exports.get(name), "function", name);
  });

  test("the screens' loader takes the sample and answers each fault's code", async () => {
    const renderer = await ScreenRenderer.load(built);
    const flipped = Uint8Array.from(SAMPLE);
    flipped[flipped.length - 1] ^= 1;
    const cases = [
      [SAMPLE, 0], [SAMPLE.subarray(0, SAMPLE.length - 1), 1], [flipped, 9], [new Uint8Array(8193), 1], [null, 0],
    ];
    for (const [bytes, code] of cases) assert.equal(renderer.petLoad(bytes), code, `${bytes?.length} bytes`);
  });

  test("draws the sample on its own, gives its colours, and a look and a strip cell", async () => {
    const { exports: e } = await ScreenRenderer.load(built);
    assert.equal(e.tovik_pet_render(2), 3);  // nothing loaded
    assert.equal(e.tovik_pet_load(put(e, "tovik_pet_buffer", SAMPLE)), 0);
    assert.equal(e.tovik_pet_colors(), 9);
    assert.deepEqual([...bytesAt(e, e.tovik_pet_buffer(), 27)], [...SAMPLE.subarray(6, 33)]);

    assert.equal(e.tovik_look_mood(2, 0, 1), 0);
    assert.equal(e.tovik_pet_render(3), 0);
    const pet = pixelsAt(e, 72 * 72).slice();
    assert.ok(pet.includes(rgb565(SHELL)) && pet.includes(rgb565(BODY)));
    const look = new TextEncoder().encode("TOVIK1:AAAAAAAAAA");
    assert.equal(e.tovik_look_render(put(e, "tovik_look_buffer", look), 1, 3), 0);
    assert.deepEqual(pixelsAt(e, 72 * 72).slice(), pet);
    assert.equal(e.tovik_look_render(put(e, "tovik_look_buffer", look), 0, 3), 0);
    assert.ok(!pixelsAt(e, 72 * 72).includes(rgb565(SHELL)));

    assert.equal(e.tovik_screen_strip_geom(3, 100), 32 | (20 << 16));
    const snapshot = new TextEncoder().encode('{"v":1,"seq":1,"sessions":[{"id":"a1","st":"running","name":"api"}]}');
    bytesAt(e, e.tovik_screen_input(), snapshot.length).set(snapshot);
    assert.equal(e.tovik_screen_feed(snapshot.length, 1000), 0);
    assert.equal(e.tovik_screen_strip_cell(0, 32), 0);
    assert.equal(pixelsAt(e, 32 * 20)[10 * 32 + 9], rgb565(0x4ade80));
    assert.equal(e.tovik_screen_strip_cell(1, 32), 2);
  });
});

describe("the live view with a pet file", { skip: skipBuilt }, () => {
  test("loads it into the module, keeps the pet flag and shows the pet at its desk", async () => {
    let now = 1000;
    let tickFrame = null;
    const puts = [];
    const calls = [];
    const real = await ScreenRenderer.load(built);
    // The real module, with its look and pet loads on record.
    const renderer = new Proxy(real, {
      get(target, name) {
        const value = Reflect.get(target, name, target);
        if (typeof value !== "function") return value;
        if (name !== "look" && name !== "petLoad") return value.bind(target);
        return (...args) => {
          const answer = value.apply(target, args);
          calls.push([name, name === "look" ? args : args[0]?.length ?? null, answer]);
          return answer;
        };
      },
    });
    const context = { putImageData: (image) => puts.push(image.data.slice()), fillRect: () => {} };
    const view = new LiveScreen({
      load: () => Promise.resolve(renderer),
      nowMs: () => now,
      epochSec: () => 1_781_000_000 + Math.floor(now / 1000),
      zone: () => "UTC",
      canvas: () => ({ getContext: () => context }),
      hidden: () => false,
      every: (fn) => ((tickFrame = fn), 1),
      stop: () => {},
    });
    const look = "TOVIK1:AAAAAwsQAA";
    view.update(
      {
        snapshot: { v: 1, seq: 1 },
        look,
        myPet: true,
        pet: "p".repeat(43),
        petFile: SAMPLE.toString("base64"),
        petMin: 1,
        sleepMin: 0,
      },
      "en",
    );
    view.ensureRunning();
    await settle();
    assert.deepEqual(calls, [["look", [look, true], true], ["petLoad", SAMPLE.length, 0]]);

    for (const at of [1000, 3000, 64_000]) {
      now = at;
      tickFrame();
    }
    assert.equal(view.lastTick.screen, "Desk");
    const shown = puts.at(-1);
    const has = (rgb) => {
      const [r, g, b] = widen565(rgb565(rgb));
      for (let i = 0; i < shown.length; i += 4) {
        if (shown[i] === r && shown[i + 1] === g && shown[i + 2] === b) return true;
      }
      return false;
    };
    assert.ok(has(SHELL) && has(BODY), "the snail at the desk");
    assert.equal(calls.length, 2, "no fallback to the look without its pet");
  });
});
