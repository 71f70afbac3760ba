// ScreenRenderer: the page's wrapper over the screen renderer module (tovik-screen.wasm). The
// module keeps all its state in its own memory; data goes in through its fixed buffers and
// numbers come back. The wrapper refuses inputs too large for a buffer before the module sees
// them, answering the code the module itself would give.

export const SCREEN_WIDTH = 240;
export const SCREEN_HEIGHT = 240;
export const INPUT_SIZE = 6144;
export const PET_FILE_SIZE = 8192;
export const CARD_MAX = 1024;
export const FRAME_MAX = 60140;
export const TILES_MAX = 8460;
export const ANIM_MAX = 37260;

export const LANGUAGES = Object.freeze(["en", "pt-BR", "pt-PT", "es", "fr", "it", "de"]);
export const MODES = Object.freeze(["overview", "limits", "sessions", "app"]);
export const SCREENS = Object.freeze([
  "Boot", "Setup", "WrongPassword", "JoinFailed", "Welcome", "Paired", "PairCode", "PresenceCode", "Updating",
  "Disconnected", "AlertFlash", "AlertHero", "Main", "HardResetCountdown", "Desk", "Roam", "UpdateAvailable",
  "LimitReset", "Summary", "Visit", "Hello", "Focus", "Timer", "Note", "Cue", "Find", "Nudge", "DayEnd",
  "WeekRecap", "Fanfare", "Passerby", "Preview", "Identify",
]);
const ASLEEP = 255;
const NO_ANIMATION = 255;

// Every export the wrapper calls; an instance lacking one is refused at construction.
export const MODULE_EXPORTS = Object.freeze([
  "memory", "_initialize",
  "tovik_screen_input", "tovik_screen_frame_buffer", "tovik_screen_pet_buffer", "tovik_screen_fb",
  "tovik_screen_init", "tovik_screen_config", "tovik_screen_look", "tovik_screen_tz", "tovik_screen_feed",
  "tovik_screen_pet_load", "tovik_screen_card", "tovik_screen_frame", "tovik_screen_tiles", "tovik_screen_anim",
  "tovik_screen_anim_tick", "tovik_screen_mode7", "tovik_screen_mesh", "tovik_screen_tool", "tovik_screen_fx_tick",
  "tovik_screen_app", "tovik_screen_tick", "tovik_screen_mood",
]);

const WASI_EBADF_SPIPE = 70;

// The five system functions the module may import, each as small as the module allows: no
// environment, output written nowhere, no seeking. `memory` is read at call time: the imports
// exist before the instance does.
export function systemImports(memory) {
  const view = () => new DataView(memory().buffer);
  return {
    wasi_snapshot_preview1: {
      fd_close: () => 0,
      fd_write: (_fd, iovs, count, written) => {
        const data = view();
        let total = 0;
        for (let i = 0; i < count; i += 1) total += data.getUint32(iovs + i * 8 + 4, true);
        data.setUint32(written, total >>> 0, true);
        return 0;
      },
      fd_seek: () => WASI_EBADF_SPIPE,
      environ_sizes_get: (count, size) => {
        const data = view();
        data.setUint32(count, 0, true);
        data.setUint32(size, 0, true);
        return 0;
      },
      environ_get: () => 0,
    },
  };
}

const encoder = new TextEncoder();
const u32 = (n) => Number(n) >>> 0;
const jsonText = (value) => (typeof value === "string" ? value : JSON.stringify(value));

// The language index: the exact name, else its part before "-", else English.
export function languageIndex(lang) {
  const exact = LANGUAGES.indexOf(lang);
  if (exact >= 0) return exact;
  const base = typeof lang === "string" ? lang.split("-")[0] : "";
  const loose = LANGUAGES.indexOf(base);
  return loose >= 0 ? loose : 0;
}

export function screenName(id) {
  if (id === ASLEEP) return "asleep";
  return SCREENS[id] ?? String(id);
}

export class ScreenRenderer {
  // A compiled WebAssembly.Module, a fetch Response (or a promise of one), or the raw bytes.
  static async load(source) {
    let instance = null;
    const imports = systemImports(() => instance.exports.memory);
    const resolved = await source;
    if (resolved instanceof WebAssembly.Module) {
      instance = await WebAssembly.instantiate(resolved, imports);
    } else if (typeof Response !== "undefined" && resolved instanceof Response) {
      const bytes = await resolved.arrayBuffer();
      ({ instance } = await WebAssembly.instantiate(bytes, imports));
    } else {
      ({ instance } = await WebAssembly.instantiate(resolved, imports));
    }
    return new ScreenRenderer(instance);
  }

  // From an instance whose _initialize has not run yet.
  constructor(instance) {
    const missing = MODULE_EXPORTS.filter((name) => !(name in instance.exports));
    if (missing.length > 0) throw new Error(`the screen module lacks ${missing.join(", ")}`);
    this.exports = instance.exports;
    this.exports._initialize();
  }

  #bytes(address, length) {
    return new Uint8Array(this.exports.memory.buffer, address, length);
  }

  // Copies bytes into a buffer; the caller has checked they fit.
  #put(bufferExport, bytes) {
    this.#bytes(this.exports[bufferExport](), bytes.length).set(bytes);
    return bytes.length;
  }

  // A JSON or plain text into the input buffer, or null when it does not fit.
  #putText(text) {
    const bytes = encoder.encode(text);
    if (bytes.length >= INPUT_SIZE) return null;
    return this.#put("tovik_screen_input", bytes);
  }

  #putBlob(bytes, max) {
    if (bytes.length > max) return null;
    return this.#put("tovik_screen_frame_buffer", bytes);
  }

  init({ lang = "en", pet = 0, mascot = 0, petMin = 15, sleepMin = 60, mode = "overview" } = {}) {
    const modeIndex = Math.max(0, MODES.indexOf(mode));
    this.exports.tovik_screen_init(languageIndex(lang), u32(pet), u32(mascot), u32(petMin), u32(sleepMin), modeIndex);
  }

  config(settings) {
    const length = this.#putText(jsonText(settings));
    return length === null ? 1 : this.exports.tovik_screen_config(length);
  }

  feed(snapshot, clockMs) {
    const length = this.#putText(jsonText(snapshot));
    return length === null ? 1 : this.exports.tovik_screen_feed(length, u32(clockMs));
  }

  mode7(effect) {
    const length = this.#putText(jsonText(effect));
    return length === null ? 1 : this.exports.tovik_screen_mode7(length);
  }

  look(text, customPet = false) {
    const length = this.#putText(String(text));
    return length !== null && this.exports.tovik_screen_look(length, customPet ? 1 : 0) === 0;
  }

  zone(name) {
    const length = this.#putText(String(name));
    if (length !== null) this.exports.tovik_screen_tz(length);
  }

  petLoad(bytes) {
    if (!bytes || bytes.length === 0) return this.exports.tovik_screen_pet_load(0);
    if (bytes.length > PET_FILE_SIZE) return 1;
    return this.exports.tovik_screen_pet_load(this.#put("tovik_screen_pet_buffer", bytes));
  }

  card(card, background = false) {
    const flag = background ? 1 : 0;
    if (card === undefined || card === null) return this.exports.tovik_screen_card(0, flag);
    const bytes = encoder.encode(jsonText(card));
    if (bytes.length > CARD_MAX) return 1;
    return this.exports.tovik_screen_card(this.#put("tovik_screen_input", bytes), flag);
  }

  frame(slot, bytes) {
    if (!bytes || bytes.length === 0) return this.exports.tovik_screen_frame(u32(slot), 0);
    const length = this.#putBlob(bytes, FRAME_MAX);
    return length === null ? 2 : this.exports.tovik_screen_frame(u32(slot), length);
  }

  tiles(bytes) {
    if (!bytes || bytes.length === 0) return this.exports.tovik_screen_tiles(0);
    const length = this.#putBlob(bytes, TILES_MAX);
    return length === null ? 2 : this.exports.tovik_screen_tiles(length);
  }

  anim(bytes, { loop = true, fps = 0 } = {}) {
    if (!bytes || bytes.length === 0) return this.exports.tovik_screen_anim(0, loop ? 1 : 0, u32(fps));
    const length = this.#putBlob(bytes, ANIM_MAX);
    return length === null ? 2 : this.exports.tovik_screen_anim(length, loop ? 1 : 0, u32(fps));
  }

  animTick(ms) {
    const step = this.exports.tovik_screen_anim_tick(u32(ms));
    return step === NO_ANIMATION ? undefined : step;
  }

  tool(text) {
    const bytes = encoder.encode(String(text ?? ""));
    this.exports.tovik_screen_tool(bytes.length >= INPUT_SIZE ? 0 : this.#put("tovik_screen_input", bytes));
  }

  fxTick(ms) {
    return this.exports.tovik_screen_fx_tick(u32(ms)) === 1;
  }

  mesh(mesh, xTurn = 0, yTurn = 0, size = 200) {
    const bytes = encoder.encode(jsonText(mesh));
    if (bytes.length > CARD_MAX) return 1;
    return this.exports.tovik_screen_mesh(this.#put("tovik_screen_input", bytes), u32(xTurn), u32(yTurn), u32(size));
  }

  app(seconds) {
    return this.exports.tovik_screen_app(u32(seconds));
  }

  mood() {
    return this.exports.tovik_screen_mood();
  }

  tick(ms, seconds) {
    const id = this.exports.tovik_screen_tick(u32(ms), u32(seconds));
    return { id, screen: screenName(id) };
  }

  // The screen's RGB565 pixels in place: a fresh view each time, as memory may be replaced.
  get pixels() {
    return new Uint16Array(this.exports.memory.buffer, this.exports.tovik_screen_fb(), SCREEN_WIDTH * SCREEN_HEIGHT);
  }

  // Widens each channel by repeating its top bits; alpha 255.
  toRgba(target = new Uint8ClampedArray(SCREEN_WIDTH * SCREEN_HEIGHT * 4)) {
    const pixels = this.pixels;
    for (let i = 0; i < pixels.length; i += 1) {
      const c = pixels[i];
      const r = c >> 11;
      const g = (c >> 5) & 63;
      const b = c & 31;
      target[i * 4] = r * 8 + (r >> 2);
      target[i * 4 + 1] = g * 4 + (g >> 4);
      target[i * 4 + 2] = b * 8 + (b >> 2);
      target[i * 4 + 3] = 255;
    }
    return target;
  }
}
