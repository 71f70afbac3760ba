// The live screen view over stand-ins: a fake renderer, a hand-driven clock and display-frame
// queue, fetch hooks that answer from a table, and a canvas that keeps what was put on it.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { encodeAnim, encodeFrame, encodeTiles, widen565 } from "../src/screen/codec.js";
import {
  FrameGate, LiveScreen, liveContext, moduleEffect, readAnimInfo, readAppScreen, readEffect, readMeasuredRate, readRegion,
  readScreenStatus,
} from "../src/screen/live.js";
import { settle } from "./support/clock.mjs";

const PIXELS = 240 * 240;
const card = (extra = {}) => ({ v: 1, title: "Build", items: [{ t: "text", value: "green" }], ...extra });
const status = (screen, extra = {}) => ({ snapshot: { v: 1, seq: 1, screen }, ...extra });
const solid = (colour) => encodeFrame(new Uint16Array(PIXELS).fill(colour));
const rgbOf = (colour) => widen565(colour).slice(0, 3);

function fakeContext() {
  const state = { puts: [], fills: [] };
  const target = {};
  const context = new Proxy(target, {
    get(_, name) {
      if (name === "putImageData") return (image) => state.puts.push(image.data.slice());
      if (name === "fillRect") return () => state.fills.push(target.fillStyle);
      if (name === "measureText") return () => ({ width: 10 });
      if (name in target) return target[name];
      return () => {};
    },
    set(_, name, value) {
      target[name] = value;
      return true;
    },
  });
  return { context, state, lastPixel: (i = 0) => [...state.puts.at(-1).slice(i * 4, i * 4 + 3)] };
}

function fakeRenderer({ screen = "Main", codes = {} } = {}) {
  const calls = [];
  const pixels = new Uint16Array(PIXELS);
  const r = {
    calls,
    screen,
    get pixels() {
      return pixels;
    },
    init: (options) => calls.push(["init", options]),
    config: (settings) => (calls.push(["config", settings]), 0),
    zone: (name) => calls.push(["zone", name]),
    look: (look, pet) => (calls.push(["look", look, pet]), codes.look ? codes.look(look, pet) : true),
    petLoad: (bytes) => (calls.push(["petLoad", bytes ? bytes.length : null]), codes.petLoad ?? 0),
    feed: (snapshot) => (calls.push(["feed", snapshot.seq]), 0),
    tool: (text) => calls.push(["tool", text]),
    card: (json, background) => (calls.push(["card", JSON.parse(json), background, pixels[0]]), codes.card ?? 0),
    tiles: (bytes) => (calls.push(["tiles", bytes.length]), codes.tiles ?? 0),
    anim: (bytes, options) => (calls.push(["anim", bytes ? bytes.length : null, options]), bytes ? codes.anim ?? 0 : 0),
    mode7: (effect) => (calls.push(["mode7", effect]), codes.mode7 ?? 0),
    mesh: (mesh) => (calls.push(["mesh", mesh]), 0),
    animTick: (ms) => (calls.push(["animTick", ms]), 0),
    fxTick: () => false,
    tick: () => ({ id: 0, screen: r.screen }),
    toRgba: (target) => target.fill(9),
  };
  return r;
}

// A view with every hook in hand. `blobs` maps "frame:3" and the like to the bytes a fetch
// answers (a function of the call number gives changing answers).
function rig({ renderer = fakeRenderer(), failLoad = false, blobs = {}, hidden = false } = {}) {
  let now = 1000;
  let queue = [];
  let nextHandle = 1;
  const fetched = [];
  const canvas = fakeContext();
  const fetcher = (kind) => async (slot) => {
    const key = `${kind}:${slot}`;
    fetched.push(key);
    const answer = blobs[key];
    return typeof answer === "function" ? answer(fetched.filter((k) => k === key).length) : answer ?? null;
  };
  const env = {
    hidden,
    canvasShown: true,
    fetched,
    canvas,
    renderer,
    view: null,
    get now() {
      return now;
    },
    advance(ms) {
      now += ms;
    },
    // Moves the clock by dt per display frame, running the callbacks due.
    async frames(count, dt = 1000 / 60) {
      for (let i = 0; i < count; i++) {
        now += dt;
        const due = queue;
        queue = [];
        for (const [, fn] of due) fn(now);
        await settle();
      }
    },
    pending: () => queue.length,
  };
  env.view = new LiveScreen({
    load: () => (failLoad ? Promise.reject(new Error("404")) : Promise.resolve(renderer)),
    nowMs: () => now,
    epochSec: () => 1_700_000_000,
    zone: () => "Europe/Lisbon",
    canvas: () => (env.canvasShown ? { getContext: () => canvas.context } : null),
    hidden: () => env.hidden,
    raf: (fn) => {
      const handle = nextHandle++;
      queue.push([handle, fn]);
      return handle;
    },
    cancelRaf: (handle) => {
      queue = queue.filter(([h]) => h !== handle);
    },
    frame: fetcher("frame"),
    tiles: fetcher("tiles"),
    animData: fetcher("anim"),
  });
  return env;
}

async function started(env, screenStatus, lang = "en") {
  env.view.update(screenStatus, lang);
  env.view.ensureRunning();
  await settle();
  await env.frames(1);
}

describe("reading the status", () => {
  test("the gadget's settings keep only well-formed values", () => {
    const pet = "a".repeat(43);
    const cases = [
      [{ look: "TOVIK1:abcdefghij" }, { look: "TOVIK1:abcdefghij" }],
      [{ look: "TOVIK1:short" }, { look: undefined }],
      [{ myPet: "yes", limitsTop: 1 }, { myPet: false, limitsTop: false }],
      [{ pet, petMin: 60, sleepMin: 0 }, { pet, petMin: 60, sleepMin: 0 }],
      [{ pet: `${pet}b`, petMin: 0, sleepMin: 241 }, { pet: undefined, petMin: undefined, sleepMin: undefined }],
      [{ name: "n".repeat(50), petFile: "x".repeat(12_001) }, { name: "n".repeat(40), petFile: undefined }],
    ];
    for (const [tovik, want] of cases) {
      const read = readScreenStatus({ screen: { tovik } });
      for (const [key, value] of Object.entries(want)) assert.equal(read[key], value, `${JSON.stringify(tovik)} ${key}`);
    }
    assert.equal(readScreenStatus({}), null);
    assert.equal(readScreenStatus({ screen: { snapshot: { v: 2 } } }).snapshot, null);
  });

  test("an app screen: its tool, background slot, version and the JSON the module gets", () => {
    const app = readAppScreen({
      screen: { tool: " ci\u0007 ", bg: "frame:7", frames: [{ slot: 7, at: 42 }], card: card({ bg: "frame:2", tool: "x" }) },
    });
    assert.equal(app.tool, "ci");
    assert.equal(app.bg, 7);
    assert.equal(app.frameAt, 42);
    assert.deepEqual(JSON.parse(app.json), { ...card(), bg: "frame:7", tool: "ci" });
    assert.equal(app.card.bg, 7);

    const own = readAppScreen({ screen: { card: card({ bg: 3, tool: "deploy" }), anim: { at: 5 } } });
    assert.deepEqual([own.tool, own.bg, own.frameAt], ["deploy", 3, 5]);
    const none = readAppScreen({ screen: { bg: "frame:99", card: card({ bg: 3 }) } });
    assert.equal(none.bg, null);
    assert.equal("bg" in JSON.parse(none.json), false);

    const long = card({ pad: "x".repeat(4096) });
    for (const screen of [{ card: long }, { card: { v: 1, items: [] } }, null]) assert.equal(readAppScreen({ screen }), null);
  });

  test("the measured rate prefers the animation's own, then the screen's, then the fastest live widget", () => {
    const cases = [
      [{ anim: { real: { fps: 12, drawMs: 3 }, realFps: 20 }, realFps: 25, drawMs: 9 }, { fps: 12, drawMs: 3 }],
      [{ anim: { realFps: 20 }, realFps: 25, drawMs: 9 }, { fps: 20, drawMs: 9 }],
      [{ realFps: 2000, live: [{ real: { fps: 5, drawMs: 1 } }, { real: { fps: 8, drawMs: 2 } }] }, { fps: 8, drawMs: 2 }],
      [{}, { fps: undefined, drawMs: undefined }],
    ];
    for (const [screen, want] of cases) assert.deepEqual(readMeasuredRate(screen), want, JSON.stringify(screen));
  });

  test("regions and floor effects", () => {
    const regions = [
      [{ x: 0, y: 0, w: 240, h: 240 }, true],
      [{ x: 200, y: 0, w: 41, h: 10 }, false],
      [{ x: 0, y: 0, w: 0, h: 10 }, false],
      [{ x: 1.5, y: 0, w: 10, h: 10 }, false],
    ];
    for (const [region, ok] of regions) assert.equal(readRegion(region) !== null, ok, JSON.stringify(region));

    const effects = [
      [{ effect: "wave" }, { effect: "wave", speed: 1, amplitude: 0, centre: [120, 120], region: null }],
      [{ fx: "rotate", speed: 5000, amplitude: -3, center: [10, 20] }, { effect: "rotate", speed: 1000, amplitude: 0, centre: [10, 20], region: null }],
      [{ effect: "spin" }, null],
      [{ speed: 3 }, null],
    ];
    for (const [value, want] of effects) assert.deepEqual(readEffect(value), want, JSON.stringify(value));
  });

  test("the module's effect: named by fx, whole numbers, the centre as cx and cy, its own tuning kept", () => {
    const effect = readEffect({ effect: "zoom", speed: 12.6, amplitude: 3.4, centre: [30, 40], region: { x: 8, y: 8, w: 100, h: 50 }, zoom: 2000, period: 1.5, dir: 90 });
    assert.deepEqual(moduleEffect(effect), { fx: "zoom", speed: 13, amplitude: 3, cx: 30, cy: 40, region: { x: 8, y: 8, w: 100, h: 50 }, zoom: 2000, dir: 90 });
  });

  test("the animation descriptor", () => {
    const steps = [[1, 100], [2, 300]];
    const cases = [
      ["kind from its content", { anim: { slot: 3 } }, { kind: "tiles", slot: 3, fps: 4 }],
      ["steps give frames and a rate", { anim: { steps } }, { kind: "frames", fps: 5 }],
      ["an effect makes mode7", { anim: { slot: 2, fx: { effect: "wave" } } }, { kind: "mode7" }],
      ["a slow rate is raised to one", { anim: { slot: 2, fps: 0.05 } }, { fps: 1 }],
      ["a fast one is held at thirty", { anim: { slot: 2, fps: 500, loop: false, step: 3 } }, { fps: 30, loop: false, step: 3 }],
      ["tiles without a slot", { anim: { kind: "tiles" } }, null],
      ["mode7 without an effect", { anim: { kind: "mode7", slot: 1, fx: { effect: "spin" } } }, null],
      ["frames without steps", { anim: { kind: "frames", slot: 1 } }, null],
    ];
    for (const [name, screen, want] of cases) {
      const info = readAnimInfo(screen, null);
      if (want === null) assert.equal(info, null, name);
      else for (const [key, value] of Object.entries(want)) assert.deepEqual(info[key], value, `${name}: ${key}`);
    }
    const fromCard = readAnimInfo({}, { anim: { steps: [{ slot: 4, cell: null, ms: 50 }], loop: false } });
    assert.deepEqual([fromCard.kind, fromCard.fps, fromCard.loop, fromCard.slot], ["frames", 20, false, null]);
    const a = readAnimInfo({ anim: { slot: 1, step: 1, real: { fps: 3 } } }, null);
    const b = readAnimInfo({ anim: { slot: 1, step: 2, real: { fps: 9 } } }, null);
    assert.equal(a.sig, b.sig, "the step and the measured rate leave the signature alone");
    assert.notEqual(a.sig, readAnimInfo({ anim: { slot: 1, loop: false } }, null).sig);
  });
});

describe("pacing", () => {
  test("the frame gate lets frames through at the rate and restarts after a long gap", () => {
    const cases = [
      // [times, rate, which pass]
      [[0, 50, 99.6, 150, 200], 10, [true, false, true, false, true]],
      [[0, 100, 450, 500, 550], 10, [true, true, true, false, true]],
      [[0, 1, 2], 5000, [true, true, true]],
    ];
    for (const [times, rate, want] of cases) {
      const gate = new FrameGate();
      assert.deepEqual(times.map((t) => gate.due(t, rate)), want, `${rate}: ${times}`);
    }
  });

  test("the drawing rate follows the animation, lowered by the measured rate", async () => {
    const cases = [
      [{ slot: 1, fps: 0.05 }, undefined, 1],
      [{ slot: 1, fps: 500 }, 12, 12],
      [{ slot: 1, fps: 8 }, 0, 8],
    ];
    for (const [anim, realFps, want] of cases) {
      const env = rig({ failLoad: true });
      await started(env, status({ card: card(), anim: { ...anim, realFps } }));
      await env.frames(2);
      assert.equal(env.view.stats().rate, want, JSON.stringify(anim));
    }
  });
});

describe("frame animations on the page", () => {
  const colours = [0xf800, 0x07e0, 0x001f];
  const blobs = { "frame:1": solid(colours[0]), "frame:2": solid(colours[1]), "frame:3": solid(colours[2]) };
  const anim = (loop) => ({ steps: [[1, 100], [2, 200], [3, 300]], loop });

  async function shownAt(loop, t) {
    const env = rig({ failLoad: true, blobs });
    await started(env, status({ card: card(), anim: anim(loop) }));
    // One display frame landing exactly t after the start: the gate lets a long gap through.
    const start = env.now - 1000 / 60;
    await env.frames(1, start + t - env.now);
    return env.canvas.lastPixel();
  }

  test("a finished animation stays on its last step; a looping one wraps", async () => {
    const cases = [
      [false, 650, colours[2]],
      [false, 900, colours[2]],
      [true, 650, colours[0]],
      [true, 250, colours[1]],
    ];
    for (const [loop, t, colour] of cases) assert.deepEqual(await shownAt(loop, t), rgbOf(colour), `${loop} ${t}`);
  });

  test("resuming after a stop goes on from the step that was showing", async () => {
    const env = rig({ failLoad: true, blobs });
    await started(env, status({ card: card(), anim: anim(true) }));
    await env.frames(15, 10);
    const before = env.canvas.lastPixel();
    const { anim: row } = liveContext(env.view, () => "en");
    row.stop(true);
    assert.equal(env.view.animNow().stopped, true);
    await env.frames(50, 100);
    assert.deepEqual(env.canvas.lastPixel(), before, "a stopped animation holds its step");
    row.stop(false);
    await env.frames(2, 10);
    assert.deepEqual(env.canvas.lastPixel(), before);
    assert.equal(env.view.animNow().stopped, false);
  });
});

describe("fetching the screen material", () => {
  test("a background without a version is fetched again after a minute; with one, when it changes", async () => {
    const env = rig({ failLoad: true, blobs: { "frame:5": solid(0x1234) } });
    const count = () => env.fetched.filter((k) => k === "frame:5").length;
    await started(env, status({ card: card({ bg: 5 }) }));
    await env.frames(10, 1000);
    assert.equal(count(), 1);
    await env.frames(60, 1000);
    assert.equal(count(), 2, "asked again once a minute passed");

    const versioned = (at) => status({ card: card({ bg: 5 }), frames: [{ slot: 5, at }] });
    const env2 = rig({ failLoad: true, blobs: { "frame:5": solid(0x1234) } });
    const count2 = () => env2.fetched.filter((k) => k === "frame:5").length;
    await started(env2, versioned(1));
    await env2.frames(130, 1000);
    assert.equal(count2(), 1, "the same version is never asked again");
    env2.view.update(readScreenStatus({ screen: versioned(2) }) ?? versioned(2), "en");
    await env2.frames(2);
    assert.equal(count2(), 2);
  });

  test("a new version that brings nothing keeps the old picture and is asked again only after a minute", async () => {
    const env = rig({ failLoad: true, blobs: { "frame:5": (n) => (n === 1 ? solid(0x1234) : null) } });
    const count = () => env.fetched.filter((k) => k === "frame:5").length;
    const versioned = (at) => status({ card: card({ bg: 5 }), frames: [{ slot: 5, at }] });
    await started(env, versioned(1));
    await env.frames(2);
    env.view.update(versioned(2), "en");
    await env.frames(30, 1000);
    assert.equal(count(), 2, "not asked at every frame");
    assert.deepEqual(env.canvas.lastPixel(), rgbOf(0x1234), "the picture stays meanwhile");
    await env.frames(35, 1000);
    assert.equal(count(), 3, "the missing version is asked again");
  });

  test("a failing fetch keeps what was there", async () => {
    const env = rig({ failLoad: true, blobs: { "frame:5": (n) => (n === 1 ? solid(0x4321) : Promise.reject(new Error("gone"))) } });
    await started(env, status({ card: card({ bg: 5 }) }));
    await env.frames(70, 1000);
    assert.ok(env.fetched.filter((k) => k === "frame:5").length >= 2);
    assert.deepEqual(env.canvas.lastPixel(), rgbOf(0x4321));
  });
});

describe("drawing", () => {
  test("when the module does not load, only app screens are drawn", async () => {
    const env = rig({ failLoad: true });
    await started(env, status({}));
    await env.frames(5);
    assert.equal(env.canvas.state.puts.length + env.canvas.state.fills.length, 0, "no gadget screen");
    env.view.update(status({ card: card(), bg: 1 }), "en");
    env.view.ensureRunning();
    await env.frames(5);
    assert.equal(env.view.drawn, "canvas");
  });

  test("the gadget's screens come from the module; under them an app screen goes through it", async () => {
    const cases = [
      ["Boot", "gadget", (env) => assert.deepEqual(env.canvas.lastPixel(), [9, 9, 9])],
      ["asleep", "gadget", (env) => assert.equal(env.canvas.state.fills.at(-1), "#000")],
      ["Main", "module", (env) => assert.equal(env.renderer.calls.filter(([n]) => n === "card").length > 0, true)],
      ["Desk", "module", () => {}],
    ];
    for (const [screen, drawn, check] of cases) {
      const env = rig({ renderer: fakeRenderer({ screen }) });
      await started(env, status({ card: card(), tool: "ci" }));
      await env.frames(3);
      assert.equal(env.view.drawn, drawn, screen);
      check(env);
    }
  });

  test("the background frame goes to the module under the card", async () => {
    const env = rig({ blobs: { "frame:4": solid(0x0ff0) } });
    await started(env, status({ card: card({ bg: 4 }), tool: "ci" }));
    await env.frames(6);
    const [, json, background, firstPixel] = env.renderer.calls.filter(([n]) => n === "card").at(-1);
    assert.deepEqual([json.bg, json.tool, background, firstPixel], ["frame:4", "ci", true, 0x0ff0]);
    assert.deepEqual(env.renderer.calls.filter(([n]) => n === "tool"), [["tool", "ci"]]);
  });

  test("a card the module refuses is drawn on the canvas", async () => {
    const env = rig({ renderer: fakeRenderer({ codes: { card: 4 } }), blobs: { "frame:4": solid(0x0ff0) } });
    await started(env, status({ card: card({ bg: 4 }) }));
    await env.frames(4);
    assert.equal(env.view.drawn, "canvas");
    assert.deepEqual(env.canvas.lastPixel(), rgbOf(0x0ff0));
  });

  test("a floor effect reaches the module as the module reads it; a refusal falls back to the page", async () => {
    const set = encodeTiles({ palette: [0, 0xffff], subs: new Uint8Array(16), tiles: new Uint8Array(32) });
    const tiles = encodeAnim({ loop: true, maps: [new Uint8Array(1800)], sprites: [], steps: [{ map: 0, duration: 100, sprites: [] }] });
    const blobs = { "tiles:2": set, "anim:2": tiles };
    const fx = { effect: "rotate", speed: 2.7, amplitude: 10.2, centre: [60, 70], period: 32 };
    for (const [code, drawn, where] of [[0, "module", "module"], [1, "module", "canvas"]]) {
      const env = rig({ renderer: fakeRenderer({ codes: { mode7: code } }), blobs });
      await started(env, status({ card: card(), anim: { kind: "mode7", slot: 2, fx } }));
      await env.frames(6);
      const sent = env.renderer.calls.filter(([n]) => n === "mode7");
      assert.deepEqual(sent[0][1], { fx: "rotate", speed: 3, amplitude: 10, cx: 60, cy: 70, period: 32 });
      assert.equal(sent.length, 1, "a refused effect is not offered at every frame");
      assert.deepEqual([env.view.drawn, env.view.animNow().where], [drawn, where], `mode7 answers ${code}`);
    }
  });

  test("the module's animation clock stands still while stopped", async () => {
    const set = encodeTiles({ palette: [0, 0xffff], subs: new Uint8Array(16), tiles: new Uint8Array(32) });
    const tiles = encodeAnim({ loop: true, maps: [new Uint8Array(1800)], sprites: [], steps: [{ map: 0, duration: 100, sprites: [] }] });
    const env = rig({ blobs: { "tiles:2": set, "anim:2": tiles } });
    await started(env, status({ card: card(), anim: { slot: 2 } }));
    await env.frames(4, 100);
    env.view.setAnimStopped(true);
    const mark = env.renderer.calls.length;
    await env.frames(4, 100);
    const ticks = env.renderer.calls.slice(mark).filter(([n]) => n === "animTick").map(([, ms]) => ms);
    assert.ok(ticks.length > 0);
    assert.deepEqual(new Set(ticks), new Set([0]));
  });
});

describe("settings", () => {
  test("each setting reaches the module once, and again only when it changes", async () => {
    const env = rig();
    const screen = (seq, extra = {}) => ({ snapshot: { v: 1, seq, screen: {} }, petMin: 5, ...extra });
    await started(env, screen(1), "pt");
    env.view.update(screen(1), "pt");
    env.view.update(screen(2, { limitsTop: true }), "pt");
    const calls = env.renderer.calls.map(([name, value]) => `${name} ${JSON.stringify(value)}`);
    assert.deepEqual(calls.filter((c) => !c.startsWith("look") && !c.startsWith("petLoad") && !c.startsWith("tool")), [
      'init {"lang":"pt-BR"}',
      'zone "Europe/Lisbon"',
      'config {"petMin":5,"sleepMin":60}',
      'config {"limitsTop":false}',
      "feed 1",
      'config {"limitsTop":true}',
      "feed 2",
    ]);
  });

  test("the gadget's own settings reach the module whole, and again only when they change", async () => {
    const env = rig();
    const screen = (seq, settings) => readScreenStatus({ screen: { snapshot: { v: 1, seq }, tovik: { settings } } });
    await started(env, screen(1, { friends: true, workTo: 1020 }));
    env.view.update(screen(2, { friends: true, workTo: 1020 }), "en");
    env.view.update(screen(3, { friends: false }), "en");
    env.view.update(screen(4, "friends"), "en");
    const calls = env.renderer.calls.filter(([name]) => name === "config" || name === "feed").map(([name, value]) => `${name} ${typeof value === "string" ? value : JSON.stringify(value)}`);
    assert.deepEqual(calls.slice(2), ['config {"friends":true,"workTo":1020}', "feed 1", "feed 2", 'config {"friends":false}', "feed 3", "feed 4"]);
  });

  test("a refused look falls back to the default; a pet that does not load turns the pet off", async () => {
    const pet = "p".repeat(43);
    const cases = [
      [{ look: "TOVIK1:abcdefghij" }, { look: (l) => l !== "TOVIK1:abcdefghij" }, [["look", "TOVIK1:abcdefghij", false], ["look", "TOVIK1:AAAAAAAAAA", false]]],
      [{ look: "TOVIK1:abcdefghij", myPet: true, pet, petFile: btoa("TPET") }, { petLoad: 4 }, [["look", "TOVIK1:abcdefghij", true], ["look", "TOVIK1:abcdefghij", false]]],
      [{ myPet: true, pet, petFile: "!!" }, {}, [["look", "TOVIK1:AAAAAAAAAA", true], ["look", "TOVIK1:AAAAAAAAAA", false]]],
    ];
    for (const [settings, codes, looks] of cases) {
      const env = rig({ renderer: fakeRenderer({ codes }) });
      await started(env, { snapshot: null, ...settings });
      assert.deepEqual(env.renderer.calls.filter(([n]) => n === "look"), looks, JSON.stringify(settings));
    }
  });
});

describe("the loop", () => {
  test("a hidden page stops drawing and a visible one starts again", async () => {
    const env = rig();
    await started(env, status({ card: card() }));
    assert.ok(env.pending() > 0);
    env.hidden = true;
    env.view.visibilityChanged();
    assert.equal(env.pending(), 0);
    env.hidden = false;
    env.view.visibilityChanged();
    assert.ok(env.pending() > 0);
  });

  test("without a canvas the loop stops", async () => {
    const env = rig();
    env.canvasShown = false;
    await started(env, status({ card: card() }));
    await env.frames(2);
    assert.equal(env.pending(), 0);
  });
});
