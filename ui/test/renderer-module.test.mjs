// The screen renderer module as the page meets it: the built tovik-screen.wasm (its imports,
// memory, layout and exports), and ScreenRenderer's calling conventions over a stand-in.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { describe, test } from "node:test";
import { FIXTURES } from "../../tests/renderer/scenarios/blobs.mjs";
import {
  INPUT_SIZE, MODULE_EXPORTS, ScreenRenderer, languageIndex, screenName, systemImports,
} from "../src/screen/renderer.js";

const WASI = ["fd_close", "fd_write", "fd_seek", "environ_sizes_get", "environ_get"];
const PAGE = 65536;

// The module CMake built: ctest names it (ui.node); by hand, set TOVIK_SCREEN_MODULE.
const modulePath = process.env.TOVIK_SCREEN_MODULE;
const built = modulePath && existsSync(modulePath) ? readFileSync(modulePath) : null;
const skipBuilt = built ? false : "no built module: set TOVIK_SCREEN_MODULE to the build's src/renderer/tovik-screen.wasm";

// The few sections the checks need, read straight from the binary.
function sections(bytes) {
  let at = 8;
  const leb = (signed = false) => {
    let result = 0n;
    let shift = 0n;
    let byte;
    do {
      byte = bytes[at++];
      result |= BigInt(byte & 0x7f) << shift;
      shift += 7n;
    } while (byte & 0x80);
    if (signed && byte & 0x40) result -= 1n << shift;
    return Number(result);
  };
  const constExpr = () => {
    assert.equal(bytes[at++], 0x41, "an i32.const");
    const value = leb(true);
    assert.equal(bytes[at++], 0x0b);
    return value;
  };
  const found = { memories: [], globals: [], dataOffsets: [] };
  while (at < bytes.length) {
    const id = bytes[at++];
    const size = leb();
    const end = at + size;
    if (id === 5) {
      for (let n = leb(); n > 0; n -= 1) {
        const flags = leb();
        const min = leb();
        found.memories.push({ min, max: flags & 1 ? leb() : null });
      }
    } else if (id === 6) {
      for (let n = leb(); n > 0; n -= 1) {
        const type = bytes[at++];
        const mutable = bytes[at++] === 1;
        found.globals.push({ type, mutable, init: type === 0x7f ? constExpr() : null });
        if (type !== 0x7f) break;
      }
    } else if (id === 11) {
      for (let n = leb(); n > 0; n -= 1) {
        assert.equal(leb(), 0, "an active segment of memory 0");
        found.dataOffsets.push(constExpr());
        const length = leb();
        at += length;
      }
    }
    at = end;
  }
  return found;
}

describe("the built module", { skip: skipBuilt }, () => {
  test("imports only among the five system functions", () => {
    const module = new WebAssembly.Module(built);
    for (const entry of WebAssembly.Module.imports(module)) {
      assert.equal(entry.module, "wasi_snapshot_preview1");
      assert.equal(entry.kind, "function");
      assert.ok(WASI.includes(entry.name), `imports ${entry.name}`);
    }
  });

  test("has one memory of exactly 64 pages, its function table and every export the page calls", () => {
    const { memories } = sections(built);
    assert.deepEqual(memories, [{ min: 64, max: 64 }]);
    const exports = new Map(WebAssembly.Module.exports(new WebAssembly.Module(built)).map((e) => [e.name, e.kind]));
    assert.ok([...exports.values()].includes("table"), "no exported table");
    for (const name of MODULE_EXPORTS) {
      assert.equal(exports.get(name), name === "memory" ? "memory" : "function", name);
    }
  });

  test("puts the stack below all data, so an overflow runs off the memory", () => {
    const { globals, dataOffsets } = sections(built);
    const stackTop = globals[0];
    assert.ok(stackTop.mutable && stackTop.init > 0);
    assert.ok(dataOffsets.length > 0);
    for (const offset of dataOffsets) assert.ok(offset >= stackTop.init, `data at ${offset} below ${stackTop.init}`);
  });

  test("runs through ScreenRenderer: buffers inside memory apart from each other, bounds refused", async () => {
    const renderer = await ScreenRenderer.load(built);
    const e = renderer.exports;
    assert.equal(e.memory.buffer.byteLength, 64 * PAGE);
    const buffers = [
      [e.tovik_screen_input(), INPUT_SIZE],
      [e.tovik_screen_frame_buffer(), 60144],
      [e.tovik_screen_pet_buffer(), 8192],
      [e.tovik_screen_fb(), 115200],
    ].sort((a, b) => a[0] - b[0]);
    for (let i = 0; i < buffers.length; i += 1) {
      const [start, size] = buffers[i];
      assert.ok(start > 0 && start + size <= 64 * PAGE);
      if (i > 0) assert.ok(buffers[i - 1][0] + buffers[i - 1][1] <= start, "buffers overlap");
    }
    assert.equal(renderer.pixels.length, 57600);
    assert.equal(e.tovik_screen_config(INPUT_SIZE), 1);
    assert.equal(e.tovik_screen_frame(48, 16), 2);
    // A sound animation before any tile set: nothing to draw it with.
    assert.equal(renderer.anim(FIXTURES.still()), 9);
    assert.equal(renderer.animTick(50), undefined);
  });
});

// A stand-in module: its buffers in a real memory, every call recorded.
function fakeInstance(answers = {}) {
  const memory = new WebAssembly.Memory({ initial: 64, maximum: 64 });
  const calls = [];
  const addresses = {
    tovik_screen_input: 1024, tovik_screen_frame_buffer: 8192, tovik_screen_pet_buffer: 70000, tovik_screen_fb: 80000,
  };
  const exports = { memory };
  for (const name of MODULE_EXPORTS) {
    if (name === "memory") continue;
    exports[name] = (...args) => {
      calls.push([name, ...args]);
      return addresses[name] ?? answers[name] ?? 0;
    };
  }
  return { instance: { exports }, calls, memory };
}

const called = (calls, name) => calls.filter((c) => c[0] === name);

describe("ScreenRenderer", () => {
  test("runs _initialize before anything else and refuses an instance lacking an export", () => {
    const { instance, calls } = fakeInstance();
    const renderer = new ScreenRenderer(instance);
    assert.deepEqual(calls, [["_initialize"]]);
    renderer.tick(0, 0);
    const partial = { exports: { ...instance.exports } };
    delete partial.exports.tovik_screen_mesh;
    assert.throws(() => new ScreenRenderer(partial), /lacks tovik_screen_mesh/);
  });

  const oversized = [
    ["config", (r) => r.config(`{"x":"${"a".repeat(INPUT_SIZE)}"}`), "tovik_screen_config", 1],
    ["feed", (r) => r.feed({ v: 1, host: "h".repeat(INPUT_SIZE) }, 0), "tovik_screen_feed", 1],
    ["mode7", (r) => r.mode7("é".repeat(INPUT_SIZE / 2)), "tovik_screen_mode7", 1],
    ["look", (r) => r.look("a".repeat(INPUT_SIZE), false), "tovik_screen_look", false],
    ["card", (r) => r.card("c".repeat(1025)), "tovik_screen_card", 1],
    ["mesh", (r) => r.mesh("m".repeat(1025)), "tovik_screen_mesh", 1],
    ["petLoad", (r) => r.petLoad(new Uint8Array(8193)), "tovik_screen_pet_load", 1],
    ["frame", (r) => r.frame(0, new Uint8Array(60141)), "tovik_screen_frame", 2],
    ["tiles", (r) => r.tiles(new Uint8Array(8461)), "tovik_screen_tiles", 2],
    ["anim", (r) => r.anim(new Uint8Array(37261)), "tovik_screen_anim", 2],
  ];
  for (const [name, call, exportName, answer] of oversized) {
    test(`${name}: an input too large for its buffer is refused without calling the module`, () => {
      const { instance, calls } = fakeInstance();
      const renderer = new ScreenRenderer(instance);
      assert.equal(call(renderer), answer);
      assert.deepEqual(called(calls, exportName), []);
    });
  }

  test("texts go in as UTF-8 with their byte length; blobs to the blob buffer", () => {
    const { instance, calls, memory } = fakeInstance({ tovik_screen_config: 0, tovik_screen_frame: 0 });
    const renderer = new ScreenRenderer(instance);
    assert.equal(renderer.config({ name: "Zoë" }), 0);
    assert.deepEqual(called(calls, "tovik_screen_config"), [["tovik_screen_config", 15]]);
    assert.equal(new TextDecoder().decode(new Uint8Array(memory.buffer, 1024, 15)), '{"name":"Zoë"}');
    renderer.frame(7, new Uint8Array([1, 2, 3]));
    assert.deepEqual(called(calls, "tovik_screen_frame"), [["tovik_screen_frame", 7, 3]]);
    assert.deepEqual([...new Uint8Array(memory.buffer, 8192, 3)], [1, 2, 3]);
  });

  test("empty inputs clear; a tool text filling the buffer counts as empty", () => {
    const { instance, calls } = fakeInstance();
    const renderer = new ScreenRenderer(instance);
    renderer.card();
    renderer.frame(3);
    renderer.tiles(new Uint8Array(0));
    renderer.anim(undefined, { loop: false, fps: 12 });
    renderer.petLoad();
    renderer.tool("t".repeat(INPUT_SIZE));
    assert.deepEqual(calls.slice(1), [
      ["tovik_screen_card", 0, 0], ["tovik_screen_frame", 3, 0], ["tovik_screen_tiles", 0],
      ["tovik_screen_anim", 0, 0, 12], ["tovik_screen_pet_load", 0], ["tovik_screen_tool", 0],
    ]);
  });

  test("init: languages by exact name, then by their part before the dash; unknown modes count as 0", () => {
    const { instance, calls } = fakeInstance();
    new ScreenRenderer(instance).init({ lang: "de-AT", mode: "sessions", petMin: 20 });
    assert.deepEqual(called(calls, "tovik_screen_init"), [["tovik_screen_init", 6, 0, 0, 20, 60, 2]]);
    assert.deepEqual(["pt-PT", "pt", "fr-CA", "xx", undefined].map(languageIndex), [2, 0, 4, 0, 0]);
    const again = fakeInstance();
    new ScreenRenderer(again.instance).init({ mode: "dance" });
    assert.equal(called(again.calls, "tovik_screen_init")[0][6], 0);
  });

  test("times are reduced to unsigned 32 bits; tick names the screen", () => {
    const { instance, calls } = fakeInstance({ tovik_screen_tick: 33 });
    const renderer = new ScreenRenderer(instance);
    assert.deepEqual(renderer.tick(2 ** 32 + 5, -1), { id: 33, screen: "33" });
    assert.deepEqual(called(calls, "tovik_screen_tick"), [["tovik_screen_tick", 5, 2 ** 32 - 1]]);
    assert.deepEqual([0, 12, 32, 255].map(screenName), ["Boot", "Main", "Identify", "asleep"]);
  });

  test("toRgba widens each channel by repeating its top bits", () => {
    const { instance, memory } = fakeInstance();
    const renderer = new ScreenRenderer(instance);
    new Uint16Array(memory.buffer, 80000, 4).set([0xffff, 0xf800, 0x0841, 0x07e0]);
    const rgba = renderer.toRgba();
    assert.equal(rgba.length, 230400);
    assert.deepEqual([...rgba.subarray(0, 16)], [255, 255, 255, 255, 255, 0, 0, 255, 8, 8, 8, 255, 0, 255, 0, 255]);
  });

  test("the system imports: no environment, output counted and dropped, no seeking", () => {
    const memory = new WebAssembly.Memory({ initial: 1 });
    const { wasi_snapshot_preview1: wasi } = systemImports(() => memory);
    const view = new DataView(memory.buffer);
    view.setUint32(100, 1, true);
    view.setUint32(108, 1, true);
    view.setUint32(104, 5, true);
    view.setUint32(112, 7, true);
    assert.equal(wasi.fd_write(1, 100, 2, 200), 0);
    assert.equal(view.getUint32(200, true), 12);
    view.setUint32(300, 9, true);
    view.setUint32(304, 9, true);
    assert.equal(wasi.environ_sizes_get(300, 304), 0);
    assert.deepEqual([view.getUint32(300, true), view.getUint32(304, true)], [0, 0]);
    assert.equal(wasi.fd_seek(), 70);
    assert.deepEqual(Object.keys(wasi).sort(), [...WASI].sort());
  });
});
