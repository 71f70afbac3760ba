// The live screen: one object, made once per page, that shows in a 240 × 240 canvas what the
// gadget shows. The renderer module draws the gadget's own screens from the status snapshot;
// when an app owns the screen, its card goes over its background frame and its animation,
// played by the module when it can take them and by the page otherwise. Everything outside
// (module, clocks, canvas, timers, fetches) comes in as hooks, so the whole of it runs in node
// with stand-ins.
import { cleanText, frameSlot, normalizeCard, normalizeFrameSteps } from "./card.js";
import { BACKGROUND, SCREEN_PIXELS, SCREEN_SIDE, decodeAnim, decodeFrame, decodeFrameAny, decodeTiles, drawTiles, widen565 } from "./codec.js";
import { copyFrame, stepAt, timeBefore } from "./frames.js";
import { CARD_FONT, CardAnimator, drawPrimitives } from "./preview.js";
import { ScreenRenderer } from "./renderer.js";

export { copyFrame, stepAt, timeBefore };

export const DEFAULT_LOOK = "TOVIK1:AAAAAAAAAA";
export const ANIM_KINDS = Object.freeze(["frames", "tiles", "mode7", "mesh"]);
export const EFFECTS = Object.freeze(["rotate", "zoom", "perspective", "wave", "scroll"]);
// The gadget's screens under which an app's screen is what shows.
export const APP_SCREENS = Object.freeze(["Main", "Desk", "Roam", "Summary", "Disconnected"]);
export const REFETCH_MS = 60_000;
export const TIMER_MS = 100;
const CARD_JSON_MAX = 4096;
const RAW_INPUT_MAX = 6144;
const SLOTS = 48;
const LOOK = /^TOVIK1:[A-Za-z0-9_-]{10,40}$/;
const PET_ID = /^[A-Za-z0-9_-]{43}$/;
const PET_FILE_MAX = 12_000;

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const intIn = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;
const numberIn = (value, low, high) => typeof value === "number" && Number.isFinite(value) && value >= low && value <= high;
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const firstChars = (text, n) => Array.from(text).slice(0, n).join("");

export const blankScreen = () => new Uint16Array(SCREEN_PIXELS).fill(BACKGROUND);

// ---- readers of the status ----

// The screen part of a manager status: the snapshot (version 1 only) and the gadget's settings,
// or null when the status has no screen.
export function readScreenStatus(status) {
  const screen = status?.screen;
  if (!isObject(screen)) return null;
  const out = { snapshot: isObject(screen.snapshot) && screen.snapshot.v === 1 ? screen.snapshot : null };
  const tovik = isObject(screen.tovik) ? screen.tovik : null;
  if (!tovik) return out;
  if (typeof tovik.name === "string") out.name = firstChars(tovik.name, 40);
  if (typeof tovik.look === "string" && LOOK.test(tovik.look)) out.look = tovik.look;
  out.myPet = tovik.myPet === true;
  if (typeof tovik.pet === "string" && PET_ID.test(tovik.pet)) out.pet = tovik.pet;
  if (typeof tovik.petFile === "string" && tovik.petFile.length <= PET_FILE_MAX) out.petFile = tovik.petFile;
  if (intIn(tovik.petMin, 1, 60)) out.petMin = tovik.petMin;
  if (intIn(tovik.sleepMin, 0, 240)) out.sleepMin = tovik.sleepMin;
  out.limitsTop = tovik.limitsTop === true;
  // The module checks the gadget's settings itself and takes all of them or none.
  if (isObject(tovik.settings)) out.settings = tovik.settings;
  return out;
}

const hasEffect = (item) => isObject(item) && item.fx !== undefined && item.fx !== null;

// The app screen of a snapshot: {tool, bg, frameAt, json, card, effects}, or null.
export function readAppScreen(snapshot) {
  const screen = snapshot?.screen;
  if (!isObject(screen)) return null;
  const raw = screen.card;
  const normal = normalizeCard(raw);
  if (!normal) return null;
  let text;
  try {
    text = JSON.stringify(raw);
  } catch {
    return null;
  }
  if (text.length > CARD_JSON_MAX) return null;
  const tool = cleanText(screen.tool, 20) || cleanText(raw.tool, 20);
  const bg = Object.hasOwn(screen, "bg") ? frameSlot(screen.bg) : normal.bg;
  let frameAt = null;
  const entry = bg === null || !Array.isArray(screen.frames) ? undefined : screen.frames.find((f) => isObject(f) && f.slot === bg);
  if (entry && numberIn(entry.at, 0, Number.MAX_SAFE_INTEGER)) frameAt = entry.at;
  else if (isObject(screen.anim) && numberIn(screen.anim.at, 0, Number.MAX_SAFE_INTEGER)) frameAt = screen.anim.at;
  const sent = { ...raw, tool };
  delete sent.bg;
  if (bg !== null) sent.bg = `frame:${bg}`;
  // The module runs effects a page reading may drop, so the card's own items decide.
  const effects = raw.items.some((item) => hasEffect(item) || (isObject(item) && item.t === "row" && Array.isArray(item.items) && item.items.some(hasEffect)));
  return { tool, bg, frameAt, json: JSON.stringify(sent), card: { ...normal, bg }, effects };
}

// The gadget's measured drawing rate {fps, drawMs}, each undefined when nothing says it.
export function readMeasuredRate(screen) {
  if (!isObject(screen)) return { fps: undefined, drawMs: undefined };
  const anim = isObject(screen.anim) ? screen.anim : null;
  const real = anim && isObject(anim.real) ? anim.real : null;
  const lives = Array.isArray(screen.live) ? screen.live.filter((e) => isObject(e) && isObject(e.real) && numberIn(e.real.fps, 0, 1000)) : [];
  const best = lives.reduce((top, e) => (top === null || e.real.fps > top.real.fps ? e : top), null)?.real ?? null;
  const pick = (candidates, max) => candidates.find((value) => numberIn(value, 0, max));
  return {
    fps: pick([real?.fps, anim?.realFps, screen.realFps, best?.fps], 1000),
    drawMs: pick([real?.drawMs, anim?.drawMs, screen.drawMs, best?.drawMs], 60_000),
  };
}

export function readRegion(value) {
  if (!isObject(value)) return null;
  const { x, y, w, h } = value;
  if (!intIn(x, 0, 239) || !intIn(y, 0, 239) || !intIn(w, 1, 240) || !intIn(h, 1, 240)) return null;
  if (x + w > 240 || y + h > 240) return null;
  return { x, y, w, h };
}

// A floor effect as the page reads it; the module's own tuning (zoom, period, dir) rides along
// when given as whole numbers.
export function readEffect(value) {
  if (!isObject(value)) return null;
  const effect = value.effect !== undefined ? value.effect : value.fx;
  if (!EFFECTS.includes(effect)) return null;
  const finite = (v) => typeof v === "number" && Number.isFinite(v);
  const pair = value.centre !== undefined ? value.centre : value.center;
  const centre = Array.isArray(pair) && pair.length === 2 && intIn(pair[0], 0, 239) && intIn(pair[1], 0, 239) ? [pair[0], pair[1]] : [120, 120];
  const out = {
    effect,
    speed: finite(value.speed) ? clamp(value.speed, -1000, 1000) : 1,
    amplitude: finite(value.amplitude) ? clamp(value.amplitude, 0, 240) : 0,
    centre,
    region: readRegion(value.region),
  };
  for (const key of ["zoom", "period", "dir"]) if (Number.isInteger(value[key])) out[key] = value[key];
  return out;
}

// What the module's floor effect reads: whole numbers only, the centre as cx and cy.
export function moduleEffect(effect) {
  const out = { fx: effect.effect, speed: Math.round(effect.speed), amplitude: Math.round(effect.amplitude), cx: effect.centre[0], cy: effect.centre[1] };
  if (effect.region) out.region = { ...effect.region };
  for (const key of ["zoom", "period", "dir"]) if (Number.isInteger(effect[key])) out[key] = effect[key];
  return out;
}

const meanRate = (steps) => 1000 / (timeBefore(steps, steps.length) / steps.length);

function withSig(info) {
  const { real, step, ...rest } = info;
  return { ...info, sig: JSON.stringify(rest) };
}

// The animation of the app screen, or null. `card` is the normalised card.
export function readAnimInfo(screen, card, real = readMeasuredRate(screen)) {
  const anim = isObject(screen?.anim) ? screen.anim : null;
  if (!anim) {
    if (!card?.anim) return null;
    const steps = card.anim.steps;
    return withSig({
      kind: "frames", slot: null, steps, fps: clamp(meanRate(steps), 1, 30), loop: card.anim.loop,
      step: 0, cell: null, region: null, mode7: null, mesh: null, at: null, real,
    });
  }
  const slot = intIn(anim.slot, 0, SLOTS - 1) ? anim.slot : null;
  const steps = anim.steps !== undefined ? normalizeFrameSteps(anim.steps) : (card?.anim?.steps ?? null);
  const mode7 = readEffect(isObject(anim.fx) ? anim.fx : anim.mode7);
  const mesh = isObject(anim.mesh) ? anim.mesh : null;
  let kind = ANIM_KINDS.includes(anim.kind) ? anim.kind : null;
  kind ??= mode7 ? "mode7" : mesh ? "mesh" : steps ? "frames" : slot !== null ? "tiles" : null;
  if (kind === null) return null;
  if (kind === "frames" ? !steps : slot === null) return null;
  if (kind === "mode7" && !mode7) return null;
  const asked = typeof anim.fps === "number" && Number.isFinite(anim.fps) ? clamp(anim.fps, 0.1, 1000) : steps ? meanRate(steps) : 4;
  const cell = isObject(anim.cell) && intIn(anim.cell.w, 1, 240) && intIn(anim.cell.h, 1, 240) ? { w: anim.cell.w, h: anim.cell.h } : null;
  return withSig({
    kind, slot, steps, fps: clamp(asked, 1, 30), loop: anim.loop !== false,
    step: intIn(anim.step, 0, 255) ? anim.step : 0, cell, region: readRegion(anim.region), mode7, mesh,
    at: numberIn(anim.at, 0, Number.MAX_SAFE_INTEGER) ? anim.at : null, real,
  });
}

// ---- pacing ----

// Lets a per-display-frame callback through at a given rate.
export class FrameGate {
  constructor() {
    this.next = null;
  }

  reset() {
    this.next = null;
  }

  due(t, rate) {
    const interval = 1000 / clamp(rate, 0.1, 1000);
    if (this.next !== null && t + 0.5 < this.next) return false;
    // Catching up on a backlog would only draw the same picture several times over.
    if (this.next === null || t - this.next > interval) this.next = t + interval;
    else this.next += interval;
    return true;
  }
}

// ---- pixels ----

// RGB565 into an RGBA buffer kept by the caller.
export function rgbaInto(pixels, target = new Uint8ClampedArray(SCREEN_PIXELS * 4)) {
  for (let i = 0; i < pixels.length; i++) {
    const [r, g, b] = widen565(pixels[i]);
    target[i * 4] = r;
    target[i * 4 + 1] = g;
    target[i * 4 + 2] = b;
    target[i * 4 + 3] = 255;
  }
  return target;
}

function putRgba(context, rgba) {
  const image = typeof ImageData === "function" ? new ImageData(rgba, SCREEN_SIDE, SCREEN_SIDE) : { data: rgba, width: SCREEN_SIDE, height: SCREEN_SIDE };
  context.putImageData(image, 0, 0);
}

const encoder = new TextEncoder();

function screenPixels(renderer) {
  if (renderer.pixels) return renderer.pixels;
  const e = renderer.exports;
  return new Uint16Array(e.memory.buffer, e.tovik_screen_fb(), SCREEN_PIXELS);
}

// Hands the module a card, over the given pixels when there are some; true when it took it.
export function cardToModule(renderer, json, pixels) {
  if (pixels) screenPixels(renderer).set(pixels);
  if (typeof renderer.card === "function") return renderer.card(json, Boolean(pixels)) === 0;
  const e = renderer.exports;
  const bytes = encoder.encode(json);
  if (!e || bytes.length >= RAW_INPUT_MAX) return false;
  new Uint8Array(e.memory.buffer, e.tovik_screen_input(), bytes.length).set(bytes);
  return e.tovik_screen_card(bytes.length, pixels ? 1 : 0) === 0;
}

export function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// ---- the view ----

const FETCHERS = { frame: "frame", tiles: "tiles", anim: "animData" };

export class LiveScreen {
  constructor(hooks = {}) {
    this.hooks = hooks;
    this.renderer = null;
    this.loading = null;
    this.failed = false;
    this.running = false;
    this.handle = null;
    this.loopKind = null;
    this.gate = new FrameGate();
    this.status = null;
    this.lang = "en";
    this.applied = {};
    this.lastTick = null;
    // "gadget" (its own screen), "module" or "canvas" (an app screen, by who drew it).
    this.drawn = null;
    this.app = null;
    this.info = null;
    this.animStart = 0;
    this.stopMark = null;
    this.animator = new CardAnimator();
    this.material = new Map();
    this.inFlight = new Set();
    this.decoded = new Map();
    this.layer = null;
    this.layerKey = null;
    this.layerSig = null;
    this.layerIndex = -1;
    this.layerFilled = false;
    this.layerRgba = null;
    this.layerRgbaKey = null;
    this.moduleKey = null;
    this.moduleRefused = null;
    this.moduleClock = null;
    this.measured = { fps: undefined, drawMs: undefined };
    this.where = null;
    this.rgba = null;
  }

  now() {
    return this.hooks.nowMs ? this.hooks.nowMs() : performance.now();
  }

  #epoch() {
    return this.hooks.epochSec ? this.hooks.epochSec() : Math.floor(Date.now() / 1000);
  }

  #zone() {
    const zone = typeof this.hooks.zone === "function" ? this.hooks.zone() : this.hooks.zone;
    return typeof zone === "string" && zone !== "" ? zone : "UTC";
  }

  #canvas() {
    return (typeof this.hooks.canvas === "function" ? this.hooks.canvas() : this.hooks.canvas) ?? null;
  }

  #hidden() {
    return Boolean(this.hooks.hidden?.());
  }

  update(status, lang) {
    this.status = status ?? null;
    this.lang = lang === "pt" || lang === "pt-BR" ? "pt-BR" : "en";
    const snapshot = this.status?.snapshot ?? null;
    this.app = readAppScreen(snapshot);
    this.measured = readMeasuredRate(snapshot?.screen);
    const info = this.app ? readAnimInfo(snapshot.screen, this.app.card, this.measured) : null;
    if ((info?.sig ?? null) !== (this.info?.sig ?? null)) {
      this.animStart = this.now() - (info?.steps ? timeBefore(info.steps, info.step) : 0);
      this.layerKey = null;
      this.stopMark = null;
      this.where = null;
    }
    this.info = info;
    this.#wantMaterial();
    if (this.renderer) this.#applySettings();
  }

  ensureRunning() {
    if (!this.renderer && !this.failed) {
      if (!this.loading) this.#load();
      return;
    }
    if (!this.#hidden()) this.#startLoop();
  }

  #load() {
    const load = this.hooks.load;
    this.loading = Promise.resolve()
      .then(() => {
        if (!load) throw new Error("no renderer");
        return load();
      })
      .then((renderer) => {
        if (!renderer) throw new Error("no renderer");
        this.renderer = renderer;
        renderer.init({ lang: this.lang });
        this.applied = { lang: this.lang };
        this.#applySettings();
      })
      .catch(() => {
        this.renderer = null;
        this.failed = true;
      })
      .finally(() => {
        this.loading = null;
        if (!this.#hidden()) this.#startLoop();
      });
  }

  visibilityChanged() {
    if (this.#hidden()) this.pause();
    else this.ensureRunning();
  }

  pause() {
    if (!this.running) return;
    this.running = false;
    if (this.handle !== null) {
      if (this.loopKind === "raf") this.hooks.cancelRaf?.(this.handle);
      else this.hooks.stop?.(this.handle);
    }
    this.handle = null;
  }

  #startLoop() {
    if (this.running) return;
    const { raf, every } = this.hooks;
    if (!raf && !every) return;
    this.running = true;
    this.gate.reset();
    if (raf) {
      this.loopKind = "raf";
      const step = () => {
        if (!this.running) return;
        this.handle = raf(step);
        if (this.gate.due(this.now(), this.rate())) this.frame();
      };
      this.handle = raf(step);
    } else {
      this.loopKind = "timer";
      this.handle = every(() => this.frame(), TIMER_MS);
    }
  }

  appNow() {
    return this.app;
  }

  #canPlayHere() {
    const info = this.info;
    if (!info) return false;
    return info.kind === "frames" ? Boolean(this.hooks.frame) : Boolean(this.hooks.tiles && this.hooks.animData);
  }

  #stopped() {
    return this.info !== null && this.stopMark?.sig === this.info.sig;
  }

  animNow() {
    if (!this.info) return null;
    return { info: this.info, where: this.where ?? (this.#canPlayHere() ? "canvas" : "gadget"), stopped: this.#stopped() };
  }

  setAnimStopped(on) {
    if (!this.info) return;
    const now = this.now();
    if (on) {
      if (!this.#stopped()) this.stopMark = { sig: this.info.sig, at: now };
    } else if (this.stopMark) {
      if (this.#stopped()) this.animStart += now - this.stopMark.at;
      this.stopMark = null;
    }
  }

  #animClock(now) {
    return (this.#stopped() ? this.stopMark.at : now) - this.animStart;
  }

  animRate() {
    const info = this.info;
    if (!info || this.#stopped()) return null;
    const measured = this.measured.fps;
    return clamp(measured > 0 ? Math.min(info.fps, measured) : info.fps, 1, 30);
  }

  rate() {
    if (this.drawn !== "module" && this.drawn !== "canvas") return 10;
    const cardRate = this.animator.running(this.now()) ? 20 : 10;
    const animRate = this.animRate();
    if (animRate === null) return cardRate;
    return this.where === "gadget" ? Math.min(cardRate, animRate) : animRate;
  }

  stats() {
    return { fps: this.measured.fps, drawMs: this.measured.drawMs, rate: this.rate() };
  }

  // ---- settings ----

  #applySettings() {
    const r = this.renderer;
    const a = this.applied;
    const st = this.status ?? {};
    if (a.lang !== this.lang) {
      r.config({ lang: this.lang });
      a.lang = this.lang;
    }
    const zone = this.#zone();
    if (a.zone !== zone) {
      r.zone(zone);
      a.zone = zone;
    }
    const look = st.look ?? DEFAULT_LOOK;
    const petOn = Boolean(st.myPet && st.pet && st.petFile);
    const lookKey = `${look}${petOn ? "|pet" : ""}`;
    if (a.look !== lookKey) {
      if (!r.look(look, petOn)) r.look(DEFAULT_LOOK, false);
      a.look = lookKey;
    }
    const pet = petOn ? st.pet : null;
    if (a.pet !== pet) {
      a.pet = pet;
      if (pet === null) {
        r.petLoad(null);
      } else {
        let code = 1;
        try {
          code = r.petLoad(base64Bytes(st.petFile));
        } catch {
          code = 1;
        }
        if (code !== 0) r.look(look, false);
      }
    }
    const timing = `${st.petMin ?? 15}|${st.sleepMin ?? 60}`;
    if (a.timing !== timing) {
      r.config({ petMin: st.petMin ?? 15, sleepMin: st.sleepMin ?? 60 });
      a.timing = timing;
    }
    const limitsTop = st.limitsTop === true;
    if (a.limitsTop !== limitsTop) {
      r.config({ limitsTop });
      a.limitsTop = limitsTop;
    }
    const settings = st.settings ? JSON.stringify(st.settings) : "";
    if (a.settings !== settings) {
      if (settings !== "") r.config(settings);
      a.settings = settings;
    }
    // The module shows the tool's name only as told through its own call.
    const tool = this.app?.tool ?? "";
    if (a.tool !== tool) {
      r.tool?.(tool);
      a.tool = tool;
    }
    const snapshot = st.snapshot;
    if (snapshot && (!Object.hasOwn(a, "seq") || a.seq !== snapshot.seq)) {
      r.feed(snapshot, this.now());
      a.seq = snapshot.seq;
    }
  }

  // ---- material ----

  want(kind, slot, at) {
    const key = `${kind}:${slot}`;
    const entry = this.material.get(key);
    const now = this.now();
    const young = entry !== undefined && now - entry.fetched < REFETCH_MS;
    // A version asked for and not delivered is asked again only after the pause.
    const fresh = entry !== undefined && (at !== null && at !== undefined ? entry.at === at || (entry.asked === at && young) : young);
    if (fresh || this.inFlight.has(key)) return;
    const fetcher = this.hooks[FETCHERS[kind]];
    if (!fetcher) return;
    this.inFlight.add(key);
    Promise.resolve()
      .then(() => fetcher(slot))
      .catch(() => null)
      .then((bytes) => {
        this.inFlight.delete(key);
        const got = bytes instanceof Uint8Array && bytes.length > 0 ? bytes : null;
        const old = this.material.get(key);
        this.material.set(key, {
          at: got ? at : old?.at,
          asked: at,
          fetched: this.now(),
          bytes: got ?? old?.bytes ?? null,
        });
      });
  }

  get(kind, slot, use, decoder) {
    const bytes = this.material.get(`${kind}:${slot}`)?.bytes;
    if (!bytes) return null;
    const key = `${kind}:${slot}:${use}`;
    const cached = this.decoded.get(key);
    if (cached && cached.bytes === bytes) return cached.value;
    let value = null;
    try {
      value = decoder(bytes);
    } catch {
      value = null;
    }
    this.decoded.set(key, { bytes, value });
    return value;
  }

  #wantMaterial() {
    const app = this.app;
    if (!app) return;
    if (app.bg !== null) this.want("frame", app.bg, app.frameAt);
    const info = this.info;
    if (!info) return;
    if (info.kind === "frames") {
      const frames = this.status?.snapshot?.screen?.frames;
      const list = Array.isArray(frames) ? frames : [];
      for (const step of info.steps) {
        const entry = list.find((f) => isObject(f) && f.slot === step.slot);
        this.want("frame", step.slot, entry && numberIn(entry.at, 0, Number.MAX_SAFE_INTEGER) ? entry.at : info.at);
      }
    } else if (info.slot !== null) {
      this.want("tiles", info.slot, info.at);
      this.want("anim", info.slot, info.at);
    }
  }

  // ---- drawing ----

  frame() {
    const canvas = this.#canvas();
    const r = this.renderer;
    const context = canvas?.getContext?.("2d");
    if ((!r && !(this.failed && this.app)) || !context || this.#hidden()) {
      this.pause();
      return;
    }
    const now = this.now();
    if (!r) {
      this.#drawApp(context, now, null);
      return;
    }
    this.lastTick = r.tick(now, this.#epoch());
    if (this.app && APP_SCREENS.includes(this.lastTick.screen)) {
      this.#drawApp(context, now, r);
      return;
    }
    this.drawn = "gadget";
    if (this.lastTick.screen === "asleep") {
      context.fillStyle = "#000";
      context.fillRect(0, 0, SCREEN_SIDE, SCREEN_SIDE);
      return;
    }
    this.rgba ??= new Uint8ClampedArray(SCREEN_PIXELS * 4);
    putRgba(context, r.toRgba(this.rgba));
  }

  #drawApp(context, now, r) {
    const app = this.app;
    this.#wantMaterial();
    this.animator.update(app.card, now);
    const bg = app.bg !== null ? this.get("frame", app.bg, "bg", decodeFrame) : null;
    if (r && (!app.effects || typeof r.fxTick === "function") && this.#drawThroughModule(context, now, r, bg)) return;
    this.#drawOnCanvas(context, now, bg);
  }

  #drawThroughModule(context, now, r, bg) {
    const app = this.app;
    let pixels = null;
    let where = "gadget";
    if (this.#moduleAnimation(now, r, bg)) {
      pixels = screenPixels(r);
      where = "module";
    } else {
      this.#unloadModuleAnimation(r);
      const layer = this.#animLayer(now, bg);
      if (layer) {
        pixels = layer;
        where = "canvas";
      } else if (bg) {
        pixels = bg.pixels;
      }
    }
    if (!cardToModule(r, app.json, pixels)) return false;
    if (app.effects) r.fxTick(now);
    this.rgba ??= new Uint8ClampedArray(SCREEN_PIXELS * 4);
    putRgba(context, r.toRgba(this.rgba));
    this.drawn = "module";
    this.where = where;
    return true;
  }

  #unloadModuleAnimation(r) {
    if (this.moduleKey === null) return;
    // A loaded animation would stand under the card in place of the pixels handed over.
    r.anim(null);
    this.moduleKey = null;
  }

  #moduleAnimation(now, r, bg) {
    const info = this.info;
    if (!info || info.kind === "frames" || info.slot === null) return false;
    const tiles = this.material.get(`tiles:${info.slot}`)?.bytes;
    const anim = this.material.get(`anim:${info.slot}`)?.bytes;
    if (!tiles || !anim) return false;
    const key = `${info.sig}|${tiles.length}|${anim.length}`;
    if (key === this.moduleRefused) return false;
    if (key !== this.moduleKey) {
      this.moduleKey = null;
      const loaded =
        r.tiles(tiles) === 0 &&
        r.anim(anim, { loop: info.loop, fps: 0 }) === 0 &&
        (info.kind !== "mode7" || r.mode7(moduleEffect(info.mode7)) === 0) &&
        (info.kind !== "mesh" || r.mesh(info.mesh) === 0);
      if (!loaded) {
        // The same blobs would be refused again at every drawing.
        this.moduleRefused = key;
        r.anim(null);
        return false;
      }
      this.moduleKey = key;
      this.moduleClock = null;
    }
    const pixels = screenPixels(r);
    if (bg) pixels.set(bg.pixels);
    else pixels.fill(BACKGROUND);
    const clock = this.#animClock(now);
    const elapsed = this.moduleClock === null ? clock : clock - this.moduleClock;
    this.moduleClock = clock;
    r.animTick(Math.max(0, Math.round(elapsed)));
    return true;
  }

  #animLayer(now, bg) {
    const info = this.info;
    if (!info || !this.#canPlayHere()) return null;
    const elapsed = this.#animClock(now);
    if (info.kind === "frames") return this.#framesLayer(info, elapsed, bg);
    const set = this.get("tiles", info.slot, "tiles", decodeTiles);
    const anim = this.get("anim", info.slot, "anim", decodeAnim);
    if (!set || !anim) return null;
    let index = 0;
    if (info.kind === "tiles") {
      const offset = info.steps ? 0 : timeBefore(anim.steps, info.step);
      index = stepAt(anim.steps, elapsed + offset, info.loop && anim.loop);
    }
    const key = `${info.sig}|${index}`;
    if (key !== this.layerKey || !this.layer) {
      this.layer ??= blankScreen();
      drawTiles(anim, set, index, this.layer);
      this.layerKey = key;
      this.layerSig = null;
    }
    return this.layer;
  }

  #framesLayer(info, elapsed, bg) {
    const steps = info.steps;
    const index = stepAt(steps, elapsed, info.loop);
    const key = `${info.sig}|${index}${bg ? "|bg" : ""}`;
    if (key === this.layerKey && this.layer) return this.layer;
    let from = 0;
    if (this.layer && this.layerKey !== null && this.layerSig === info.sig && this.layerIndex === index - 1 && this.layerKey.endsWith("|bg") === Boolean(bg)) {
      from = index;
    } else {
      this.layer ??= blankScreen();
      if (bg) this.layer.set(bg.pixels);
      else this.layer.fill(BACKGROUND);
      this.layerFilled = false;
    }
    let complete = true;
    for (let i = from; i <= index; i++) {
      const frame = this.get("frame", steps[i].slot, "play", decodeFrameAny);
      if (!frame) {
        complete = false;
        continue;
      }
      copyFrame(this.layer, frame, steps[i].cell ?? undefined, info.cell ?? undefined, info.region ?? undefined);
      this.layerFilled = true;
    }
    this.layerSig = info.sig;
    this.layerIndex = index;
    this.layerKey = complete ? key : null;
    return this.layerFilled ? this.layer : null;
  }

  #drawOnCanvas(context, now, bg) {
    const layer = this.#animLayer(now, bg);
    context.clearRect(0, 0, SCREEN_SIDE, SCREEN_SIDE);
    if (layer) {
      if (this.layerKey === null || this.layerRgbaKey !== this.layerKey) {
        this.layerRgba = rgbaInto(layer, this.layerRgba ?? undefined);
        this.layerRgbaKey = this.layerKey;
      }
      putRgba(context, this.layerRgba);
    } else if (bg) {
      putRgba(context, bg.rgba);
    }
    const prims = this.animator.prims(this.app.tool, Boolean(layer || bg), now);
    drawPrimitives(context, prims, this.hooks.font ?? CARD_FONT);
    this.drawn = "canvas";
    this.where = layer ? "canvas" : "gadget";
  }
}

// ---- the page's own hooks ----

// What the page gives the view: the module asset, the document's clocks and canvas, the
// display-frame timer and the three fetch commands. `api` answers the UiApi.
export function pageHooks({ api, moduleUrl, load }) {
  const bytesOf = (answer) => (typeof answer === "string" && answer !== "" ? base64Bytes(answer) : null);
  return {
    load: load ?? (() => {
      if (!moduleUrl) return Promise.reject(new Error("no screen module in this build"));
      return ScreenRenderer.load(fetch(moduleUrl));
    }),
    nowMs: () => performance.now(),
    epochSec: () => Math.floor(Date.now() / 1000),
    zone: () => {
      try {
        return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
      } catch {
        return "UTC";
      }
    },
    canvas: () => globalThis.document?.getElementById("tovik-screen") ?? null,
    hidden: () => globalThis.document?.hidden === true,
    every: (fn, ms) => setInterval(fn, ms),
    stop: (handle) => clearInterval(handle),
    raf: globalThis.requestAnimationFrame ? (fn) => globalThis.requestAnimationFrame(fn) : undefined,
    cancelRaf: (handle) => globalThis.cancelAnimationFrame?.(handle),
    frame: (slot) => Promise.resolve(api().screenFrame(slot)).then(bytesOf),
    tiles: (slot) => Promise.resolve(api().screenTiles(slot)).then(bytesOf),
    animData: (slot) => Promise.resolve(api().screenAnim(slot)).then(bytesOf),
    font: CARD_FONT,
  };
}

// The manager context's two ways in: the figure's view of a status (the view itself, or null
// when the status has no screen) and the animation row's {view, stop}. `changed` redraws the
// page after the stop switch, whose state lives here and not in the page's state.
export function liveContext(live, lang, changed = () => {}) {
  return {
    screenView: (status) => {
      const screen = readScreenStatus(status);
      if (!screen) return null;
      live.update(screen, lang());
      setTimeout(() => live.ensureRunning(), 0);
      return live;
    },
    anim: {
      view: (status) => {
        live.update(readScreenStatus(status), lang());
        return live.animNow();
      },
      stop: (on) => {
        live.setAnimStopped(on);
        changed();
      },
    },
  };
}
