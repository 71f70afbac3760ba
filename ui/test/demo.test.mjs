// The in-browser demo held against the page: the same methods as the real UiApi, an answer for
// every plugin command the page sends that its reader finds more in than in an empty answer,
// the scenario words, the watch's timers and the pair codes.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, mock, test } from "node:test";
import { fileURLToPath } from "node:url";
import { makeUiApi } from "../src/core/api.js";
import { DemoBackend } from "../src/core/demo.js";
import { PLUGIN_TAGS, readSent } from "../src/manager/sends.js";
import { decodeAnim, decodeFrameAny, decodeTiles } from "../src/screen/codec.js";
import { PRESETS, PRESET_LIVE, PRESET_STARTS } from "../src/core/presets/index.js";
import { SECTION_IDS } from "../src/manager/core.js";
import { confirmState, phoneList } from "../src/readers/account.js";
import { voiceState } from "../src/readers/voice.js";
import { liveTaskRows } from "../src/manager/phone-advanced-model.js";
import { readOs, readPermissions } from "../src/manager/permissions-model.js";
import { termState } from "../src/manager/voice-model.js";
import { base64Bytes } from "../src/screen/live.js";
import { crc32 } from "../src/screen/codec.js";
import { mediaPath, PNG_DATA, readCatalogueItem } from "../src/manager/catalogue-model.js";
import { TEXTS } from "../src/i18n/texts.js";
import { SITE_HOST } from "../src/readers/site.js";
import { inflateSync } from "node:zlib";

const src = join(dirname(fileURLToPath(import.meta.url)), "..", "src");
const demo = (query = "") => new DemoBackend(new URLSearchParams(query));

// Every `cmd: "tag"` the page's own modules write, the demo's files left out.
function sentTags() {
  const tags = new Set();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (name.endsWith(".js") && !/demo|presets|sends\.js/.test(full)) {
        for (const m of readFileSync(full, "utf8").matchAll(/\bcmd: "([A-Za-z]+)"/g)) tags.add(m[1]);
      }
    }
  };
  walk(src);
  return [...tags];
}

// Fields the commands check, filled so that every tag can run.
const FIELDS = { id: "deploys", action: "status", kind: "list", on: true, what: "replies", switches: [{ key: "replies", on: true }], values: [], seconds: 60, url: "https://relay.example.test" };

describe("the demo and the page", () => {
  test("the demo has exactly the methods of the real UiApi", () => {
    const real = makeUiApi({ invoke: async () => null, listen: async () => () => {}, closeWindow: () => {}, resize: () => {}, clipboard: {} });
    assert.deepEqual(Object.keys(demo()).sort(), Object.keys(real).sort());
    for (const name of Object.keys(real)) assert.equal(typeof demo()[name], "function", name);
  });

  test("the send table holds every plugin command the page's modules send", () => {
    const missing = sentTags().filter((tag) => !PLUGIN_TAGS.includes(tag));
    assert.deepEqual(missing, []);
  });

  test("every tag of the send table has an answer its reader finds more in than in an empty one", async () => {
    const empty = { ok: false, message: "", json: null };
    const backend = demo();
    // Asked in the table's order, answered together: each answer waits the demo's own delay.
    const answers = await Promise.all(PLUGIN_TAGS.map((tag) => backend.plugin({ cmd: tag, ...FIELDS })));
    PLUGIN_TAGS.forEach((tag, index) => assert.notDeepEqual(readSent(tag, answers[index]), readSent(tag, empty), tag));
  });

  test("a change shows on the next read", async () => {
    const backend = demo();
    const enabled = async (id) => (await backend.plugin({ cmd: "appsList" })).json.apps.find((app) => app.id === id)?.enabled;
    assert.equal(await enabled("clock"), false);
    await backend.plugin({ cmd: "appsEnable", id: "clock" });
    assert.equal(await enabled("clock"), true);
    const phones = async () => (await backend.plugin({ cmd: "phoneList" })).json.map((phone) => phone.id);
    const [first] = await phones();
    await backend.plugin({ cmd: "phoneRevoke", id: first });
    assert.ok(!(await phones()).includes(first));
  });
});

// Each case has a demo of its own and waits only for its answers, so the cases run side by side.
describe("scenarios", { concurrency: true }, () => {
  const cases = [
    { query: "", method: "checkClaude", args: [], check: (a) => a.found === true && a.tooOld === false },
    { query: "claude=old", method: "checkClaude", args: [], check: (a) => a.tooOld === true && a.version.startsWith("2.1.100") && a.minVersion === "2.1.224" },
    { query: "claude=missing", method: "checkClaude", args: [], check: (a) => a.found === false },
    { query: "install=fail", method: "installRuntime", args: [], check: (a) => a.ok === false && /curl: \(22\)/.test(a.details) },
    { query: "install=updated", method: "installPlugin", args: [], check: (a) => a.ok === true && a.updated === true },
    { query: "prepare=noNode", method: "preparePairing", args: [], check: (a) => a.key === "noNode" && a.reason === "download failed" },
    { query: "prepare=noPlugin", method: "preparePairing", args: [], check: (a) => a.key === "noPlugin" },
    { query: "", method: "preparePairing", args: [], check: (a) => a === null },
    { query: "coderequest=busy", method: "requestCode", args: ["192.168.1.42"], check: (a) => a.result === "rateLimited" && a.seconds === 12 },
    { query: "coderequest=old", method: "requestCode", args: ["192.168.1.42"], check: (a) => a.result === "unsupported" },
    { query: "", method: "requestCode", args: ["10.9.9.9"], check: (a) => a.result === "unsupported" },
    { query: "localnet=bridge", method: "requestCode", args: ["192.168.1.42"], check: (a) => a.result === "shown" && a.localNetwork === true },
    { query: "localnet=blocked", method: "requestCode", args: ["192.168.1.42"], check: (a) => a.result === "unreachable" && a.localNetwork === true },
    { query: "localnet=x", method: "tovikDisks", args: [], check: (a) => a.length === 1 && typeof a[0].mount === "string" },
    { query: "", method: "tovikDisks", args: [], check: (a) => a.length === 0 },
    { query: "fromdisk=1", method: "appPlace", args: [], check: (a) => a.notInstalled === true },
    { query: "setup=done", method: "setupState", args: [], check: (a) => a === true },
    { query: "autoupdate=fail", method: "autoUpdate", args: [], check: (a) => a.ok === false },
    { query: "", method: "setupAgent", args: ["cursor"], check: (a) => a.ok === false && /hooks\.json/.test(a.message) },
    { query: "", method: "setupAgent", args: ["codex"], check: (a) => a.ok === true },
    { query: "appupdate=manual", method: "appUpdate", args: [], check: (a) => a.latest !== null && a.installable === false },
    { query: "runtime=behind", method: "plugin", args: [{ cmd: "updateCheck" }], check: (a) => a.json.plugin.needsUpdate === true },
    { query: "claudetool=off", method: "claudeTool", args: [], check: (a) => a.found === true && a.connected === false },
    { query: "limits=off", method: "plugin", args: [{ cmd: "status" }], check: (a) => a.json.statusline === "not linked" },
  ];
  for (const { query, method, args, check } of cases) {
    test(`${query || "(defaults)"}: ${method}`, async () => {
      assert.ok(check(await demo(query)[method](...args)));
    });
  }

  test("appupdate=fail: the install fails with the signature text", async () => {
    await assert.rejects(demo("appupdate=fail").installAppUpdate(() => {}), { message: "The download does not match its signature." });
  });

  test("the record keeps each call with its arguments", async () => {
    const backend = demo();
    await backend.rename("tvk-8c1d", "Desk", "job-1");
    assert.deepEqual(backend.calls.at(-1), { method: "rename", args: ["tvk-8c1d", "Desk", "job-1"] });
  });
});

describe("timers", () => {
  test("the watch: paired gadgets first with online null, then found, lost or update; stop cancels", async () => {
    mock.timers.enable({ apis: ["setTimeout"] });
    try {
      const events = [];
      const started = demo().watch((event) => events.push([event.event, event.id, event.online]));
      mock.timers.tick(250);
      const stop = await started;
      assert.deepEqual(events, [["found", "tvk-8c1d", null], ["found", "tvk-2b9e", null]]);
      mock.timers.tick(450); // 700 ms
      assert.deepEqual(events.at(-1), ["found", "tvk-4f2a", true]);
      mock.timers.tick(600); // 1,300 ms
      assert.deepEqual(events.at(-1), ["update", "tvk-8c1d", true]);
      stop();
      mock.timers.tick(5_000);
      assert.equal(events.length, 4);
    } finally {
      mock.timers.reset();
    }
  });

  test("pair codes: 0000 locks for 45 s, 8339 pairs with the picker, others are wrong", async () => {
    const now = { ms: 1_000_000 };
    const backend = new DemoBackend(new URLSearchParams(), { now: () => now.ms });
    assert.equal((await backend.pair("192.168.1.42", "1234")).result, "wrong");
    const locked = await backend.pair("192.168.1.42", "0000");
    assert.deepEqual([locked.result, locked.seconds], ["locked", 45]);
    now.ms += 45_001;
    const paired = await backend.pair("192.168.1.42", "8339");
    assert.deepEqual([paired.result, paired.id, paired.picker], ["paired", "tvk-4f2a", true]);
  });
});

describe("screens drawn in the page", () => {
  const cases = [
    ["screenFrame", decodeFrameAny],
    ["screenPreview", decodeFrameAny],
    ["screenTiles", decodeTiles],
    ["screenAnim", decodeAnim],
  ];
  for (const [method, decode] of cases) {
    test(`${method} answers a blob the page's decoder reads`, async () => {
      const text = await demo()[method](1);
      assert.notEqual(decode(base64Bytes(text)), null);
    });
  }
});

describe("answers beside the plugin's, read by the page", () => {
  test("a switch's confirmation names the switch it waits for", async () => {
    const answer = await demo().plugin({ cmd: "plusSwitch", what: "viewFiles", on: true });
    assert.deepEqual(confirmState(answer.json).what.on, ["viewFiles"]);
  });

  test("the phone's tasks, the terminal tools, the voice status and the system states pass their readers", async () => {
    const backend = demo();
    assert.ok(liveTaskRows(await backend.plusLive()).length > 0);
    assert.ok(termState((await backend.plugin({ cmd: "termStatus" })).json).shims.length > 0);
    assert.notEqual(voiceState((await backend.plugin({ cmd: "voice", action: "status" })).json), null);
    assert.ok(readOs(await backend.osPermissions()).automation.length > 0);
    const groups = readPermissions((await backend.plugin({ cmd: "permissions" })).json).groups;
    assert.ok(groups.every((group) => group.items.length > 0), JSON.stringify(groups.map((group) => group.id)));
  });

  test("reply typing stays unanswered until the user answers, then keeps the answer", async () => {
    const backend = demo();
    assert.equal((await backend.appTyping()).on, null);
    await backend.appTyping(false);
    assert.deepEqual(await backend.appTyping(), { on: false, supported: true });
  });

  test("place suggestions come as values with labels, narrowed by the typed letters", async () => {
    const places = await demo().appsSuggest("transit", "city", "li");
    assert.ok(places.length > 0 && places.every((place) => typeof place.value === "string" && place.value.toLowerCase().startsWith("li")));
  });
});

describe("the installs, the store and its pictures in the program's shapes", { concurrency: true }, () => {
  const reports = async (backend, method) => {
    const sent = [];
    const answer = await backend[method]((report) => sent.push(report));
    return { sent, answer };
  };

  test("the runtime install reports download, node and runtime steps among its lines; notes name dictionary texts", async () => {
    const { sent, answer } = await reports(demo(), "installRuntime");
    assert.deepEqual(answer, { ok: true, updated: false });
    assert.deepEqual(sent.filter((r) => r.kind === "step"), ["download", "node", "runtime"].map((key) => ({ kind: "step", key })));
    assert.ok(sent.some((r) => r.kind === "log") && sent.every((r) => r.kind !== "log" || (typeof r.line === "string" && r.line !== "")));
    const plugin = await reports(demo("install=updated"), "installPlugin");
    const notes = [...sent, ...plugin.sent].filter((r) => r.kind === "note");
    assert.ok(notes.length > 0);
    for (const note of notes) {
      assert.deepEqual(Object.keys(note), ["kind", "key", "warn"]);
      assert.ok(Object.hasOwn(TEXTS.en, `note_${note.key}`) && typeof note.warn === "boolean", note.key);
    }
    const failed = await reports(demo("install=fail"), "installRuntime");
    assert.deepEqual(failed.sent, [{ kind: "step", key: "download" }]);
    assert.equal(failed.answer.key, "runtimeDownload");
  });

  test("a store page: its entries whole, in both languages, with pictures of their own; the page it was asked for", async () => {
    const backend = demo();
    const answer = await backend.appsCatalogue(null, null, null);
    assert.deepEqual(Object.keys(answer), ["items", "more", "page"]);
    assert.equal(answer.page, 1);
    const ORDER = ["id", "name", "category", "description", "version", "author", "installs", "rating", "card", "shot", "icon", "updatedAt", "api", "access", "names", "firstParty", "installed"];
    for (const entry of answer.items) {
      const keys = Object.keys(entry);
      assert.deepEqual(keys, ORDER.filter((key) => keys.includes(key)), entry.id);
      for (const key of ORDER.slice(0, 14).concat("installed")) assert.ok(keys.includes(key), `${entry.id}: ${key}`);
      for (const lang of ["en", "pt"]) assert.notEqual(readCatalogueItem(entry, lang).description, "", `${entry.id} in ${lang}`);
      assert.notEqual(mediaPath(entry.icon, entry.id), null, entry.id);
      assert.ok(entry.shot === null || mediaPath(entry.shot, entry.id) !== null, entry.id);
    }
    assert.ok(answer.items.some((entry) => entry.shot !== null));
    assert.deepEqual((await backend.appsCatalogue(null, null, 2)).items, []);
    assert.equal((await backend.appsCatalogue(null, null, 2)).page, 2);
    const money = await backend.appsCatalogue(" coin ", "money", null);
    assert.deepEqual(money.items.map((entry) => entry.id), ["crypto-ticker"]);
    for (const [args, message] of [
      [[null, null, 0], "Unknown page."],
      [[null, null, 51], "Unknown page."],
      [[null, "news", null], "Unknown category."],
      [["-rf", null, null], "Search with up to 60 characters."],
    ]) {
      await assert.rejects(backend.appsCatalogue(...args), { message }, JSON.stringify(args));
    }
  });

  test("every picture the store names is a PNG the program would pass; other paths are refused with its texts", async () => {
    const backend = demo();
    const { items } = await backend.appsCatalogue(null, null, null);
    for (const path of items.flatMap((entry) => [entry.icon, entry.shot]).filter(Boolean)) {
      const url = await backend.appsMedia(path);
      assert.ok(url.startsWith(PNG_DATA), path);
      const bytes = Buffer.from(url.slice(PNG_DATA.length), "base64");
      assert.ok(bytes.length <= 524_288, path);
      assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], path);
      assert.equal(bytes.toString("latin1", 12, 16), "IHDR");
      const [width, height] = [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
      assert.ok(width >= 1 && width <= 1024 && height >= 1 && height <= 1024, path);
      // The image data inflates to one filter byte and three bytes a pixel per row.
      const idat = bytes.indexOf("IDAT", 0, "latin1");
      const data = bytes.subarray(idat + 4, idat + 4 + bytes.readUInt32BE(idat - 4));
      assert.equal(inflateSync(data).length, height * (1 + 3 * width), path);
      assert.equal(bytes.readUInt32BE(idat + 4 + data.length), crc32(bytes.subarray(idat, idat + 4 + data.length)), path);
    }
    await assert.rejects(backend.appsMedia("/apps/deploys/media/icon.jpg"), { message: "Not an app image." });
    await assert.rejects(backend.appsMedia("/apps/nobody/media/icon.png"), { message: `${SITE_HOST} answered HTTP 404.` });
  });
});

describe("frozen screens", () => {
  const t = (key) => key;
  const manager = Object.keys(PRESETS).filter((name) => /^[mg]-/.test(name));

  test("every manager preset is a manager state on one of the sections", () => {
    for (const name of manager) {
      const fields = PRESETS[name]({ now: Date.now(), t });
      assert.equal(fields.mode, "manager", name);
      assert.ok(SECTION_IDS.includes(fields.mgr.section), `${name}: ${fields.mgr.section}`);
    }
  });

  test("the phones a phone screen lists are the demo's, as the section reads them", async () => {
    const now = Date.now();
    const listed = phoneList((await new DemoBackend(new URLSearchParams(), { now: () => now }).plugin({ cmd: "phoneList" })).json);
    assert.deepEqual(PRESETS["m-phone"]({ now, t }).mgr.phone.list, listed);
  });

  test("what a preset starts belongs to a preset", () => {
    for (const name of [...Object.keys(PRESET_STARTS), ...Object.keys(PRESET_LIVE)]) assert.ok(Object.hasOwn(PRESETS, name), name);
  });
});
