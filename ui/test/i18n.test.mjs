// Language choice, text lookup with its Portuguese contractions, the two dictionaries, and the
// failure texts built from a plugin output.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { CAUSE_NAMES, FAILURE_CAUSES, cleanOutput, failureCause, failureText } from "../src/i18n/failures.js";
import {
  LANG_STORAGE_KEY, chooseLanguage, documentLang, fillText, languageFromNavigator, storeLanguage,
  storedLanguage, translate, translator,
} from "../src/i18n/lang.js";
import { TEXTS } from "../src/i18n/texts.js";
import { TOOL_REASON_CODES } from "../src/readers/constants.js";
import { durationWords, toolReason } from "../src/readers/index.js";

// A Map-backed stand-in for the page's localStorage; `broken` makes every call throw.
function fakeStorage(initial = {}, broken = false) {
  const data = new Map(Object.entries(initial));
  const guard = () => {
    if (broken) throw new Error("storage disabled");
  };
  return {
    data,
    getItem: (k) => (guard(), data.has(k) ? data.get(k) : null),
    setItem: (k, v) => (guard(), data.set(k, String(v))),
  };
}

afterEach(() => {
  delete globalThis.localStorage;
});

describe("language choice", () => {
  test("browser language lists", () => {
    const cases = [
      [["de-DE", "pt-PT", "en-US"], "pt"],
      [["fr"], "en"],
      [["EN-gb", "pt-BR"], "en"],
      [["PT"], "pt"],
      [[], "en"],
      [undefined, "en"],
      [[42, "pt-br"], "pt"],
    ];
    for (const [list, want] of cases) assert.equal(languageFromNavigator(list), want, JSON.stringify(list));
  });

  test("the stored choice counts only when it is en or pt, and storage faults mean no choice", () => {
    const cases = [
      [fakeStorage({ [LANG_STORAGE_KEY]: "pt" }), "pt"],
      [fakeStorage({ [LANG_STORAGE_KEY]: "es" }), null],
      [fakeStorage({}), null],
      [fakeStorage({ [LANG_STORAGE_KEY]: "pt" }, true), null],
      [undefined, null],
    ];
    for (const [storage, want] of cases) {
      globalThis.localStorage = storage;
      assert.equal(storedLanguage(), want);
    }
  });

  test("the page parameter wins, then the stored choice, then the browser", () => {
    const cases = [
      ["pt", { [LANG_STORAGE_KEY]: "en" }, ["en"], "pt"],
      ["de", { [LANG_STORAGE_KEY]: "pt" }, ["en"], "pt"],
      ["de", {}, ["de", "pt-BR"], "pt"],
      [null, { [LANG_STORAGE_KEY]: "es" }, ["fr"], "en"],
      ["EN", {}, ["pt"], "pt"],
    ];
    for (const [param, stored, browser, want] of cases) {
      globalThis.localStorage = fakeStorage(stored);
      assert.equal(chooseLanguage(param, browser), want, `${param} ${JSON.stringify(stored)} ${browser}`);
    }
  });

  test("storing keeps only a real language and survives a broken storage", () => {
    const storage = fakeStorage();
    globalThis.localStorage = storage;
    storeLanguage("pt");
    storeLanguage("xx");
    assert.equal(storage.data.get(LANG_STORAGE_KEY), "pt");
    globalThis.localStorage = fakeStorage({}, true);
    assert.doesNotThrow(() => storeLanguage("en"));
  });

  test("document form of the language", () => {
    assert.equal(documentLang("pt"), "pt-BR");
    assert.equal(documentLang("en"), "en");
  });
});

describe("placeholders", () => {
  const cases = [
    // Portuguese: preposition + article fuse, keeping the preposition's case.
    ["pt", "A página de configurações de {name} abriu em uma janela própria.", { name: "o Tovik da sala" },
      "A página de configurações do Tovik da sala abriu em uma janela própria."],
    ["pt", "Não deu para falar com {name}.", { name: "o Tovik da sala" }, "Não deu para falar com o Tovik da sala."],
    ["pt", "De {name} para você", { name: "a Ana" }, "Da Ana para você"],
    ["pt", "Salvo em {name}.", { name: "os Toviks" }, "Salvo nos Toviks."],
    ["pt", "Enviado por {name}.", { name: "as salas" }, "Enviado pelas salas."],
    ["pt", "Volte a {name}.", { name: "a tela" }, "Volte à tela."],
    ["pt", "A {name} chegou.", { name: "o Tovik" }, "Ao Tovik chegou."],
    ["pt", "(de {name})", { name: "o Tovik" }, "(do Tovik)"],
    // A preposition that ends a longer word, or two spaces, is left alone.
    ["pt", "Cuide para {name}.", { name: "a sala" }, "Cuide para a sala."],
    ["pt", "Grade {name}", { name: "o Tovik" }, "Grade o Tovik"],
    ["pt", "Ajuda de  {name}", { name: "o Tovik" }, "Ajuda de  o Tovik"],
    ["pt", "Ação {name}", { name: "o Tovik" }, "Ação o Tovik"],
    // An article only counts at the very start, in lower case, followed by a space.
    ["pt", "Fotos de {name}", { name: "ovos" }, "Fotos de ovos"],
    ["pt", "Fotos de {name}", { name: "O Tovik" }, "Fotos de O Tovik"],
    // Starting a sentence capitalises the article.
    ["pt", "{name} está pronto.", { name: "o Tovik" }, "O Tovik está pronto."],
    ["pt", "Pronto! {name} respondeu.", { name: "a Ana" }, "Pronto! A Ana respondeu."],
    ["en", "{name} is ready", { name: "the Tovik at 10.0.0.5" }, "The Tovik at 10.0.0.5 is ready"],
    ["en", "Asking {name} to show its pairing code…", { name: "the Tovik at 10.0.0.5" },
      "Asking the Tovik at 10.0.0.5 to show its pairing code…"],
    ["en", "Done. {name} is paired.", { name: "the desk one" }, "Done. The desk one is paired."],
    ["en", "Saved de {name}", { name: "o Tovik" }, "Saved de o Tovik"],
    ["en", "{name} answered", { name: "Theo" }, "Theo answered"],
    // Unknown placeholders stay visible; values are text and never expanded again.
    ["en", "{count} of {name}", { name: "x" }, "{count} of x"],
    ["en", "{a}{b}", { a: "{b}", b: "z" }, "{b}z"],
    ["en", "{n} min", { n: 45 }, "45 min"],
    ["en", "{constructor} {toString}", {}, "{constructor} {toString}"],
    ["en", "No values {here}", null, "No values {here}"],
  ];

  test("fill, fuse and capitalise", () => {
    for (const [lang, text, vars, want] of cases) assert.equal(fillText(lang, text, vars), want, text);
  });

  test("translate reads the language's table and falls back to the key", () => {
    assert.equal(translate("pt", "aboutVersion", { version: "1.21.2" }), "Versão 1.21.2");
    assert.equal(translate("en", "aboutVersion"), "Version {version}");
    assert.equal(translate("xx", "back"), "Back");
    assert.equal(translate("pt", "noSuchKey"), "noSuchKey");
    assert.equal(translator("pt")("back"), "Voltar");
  });
});

describe("dictionaries", () => {
  const placeholders = (text) => [...new Set([...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();

  test("both languages hold the same keys with the same placeholders", () => {
    assert.deepEqual(Object.keys(TEXTS.pt).sort(), Object.keys(TEXTS.en).sort());
    for (const key of Object.keys(TEXTS.en)) {
      assert.equal(typeof TEXTS.en[key], "string", key);
      assert.ok(TEXTS.en[key].trim() !== "" && TEXTS.pt[key].trim() !== "", `empty text for ${key}`);
      assert.deepEqual(placeholders(TEXTS.pt[key]), placeholders(TEXTS.en[key]), key);
    }
  });

  test("every key the failure texts and readers produce exists", () => {
    const keys = [
      ...CAUSE_NAMES.map((cause) => `why_${cause}`),
      ...TOOL_REASON_CODES.map((code) => toolReason({ code }).key),
      ...[5, 180, 7200].map((s) => durationWords(s).key),
      "appName",
    ];
    for (const key of keys) assert.ok(Object.hasOwn(TEXTS.en, key), key);
    assert.equal(TEXTS.pt.appName, TEXTS.en.appName);
  });

  test("every literal key the interface's views look up exists", () => {
    const src = fileURLToPath(new URL("../src/", import.meta.url));
    const files = readdirSync(src, { recursive: true }).filter((f) => f.endsWith(".js")).map((f) => join(src, f));
    const used = new Set();
    // Lookups through the view's t or the manager's mt, and the keys an action names for its busy
    // label and its failure context, which the queue looks up later.
    const lookups = /\bm?t\("([A-Za-z0-9_-]+)"|\b(?:label|key): "((?:m|ctx|h|why)_[A-Za-z0-9_-]+)"/g;
    for (const file of files) {
      for (const m of readFileSync(file, "utf8").matchAll(lookups)) used.add(m[1] ?? m[2]);
    }
    for (const key of ["appName", "m_done", "m_appInstalling", "ctx_appInstall"]) assert.ok(used.has(key), `the scan finds ${key}`);
    for (const key of used) assert.ok(Object.hasOwn(TEXTS.en, key), `no text for ${key}`);
  });

  test("cause texts quoted by the interface", () => {
    assert.equal(translate("en", "why_locked"), "Too many wrong codes: the Tovik is locked for a while.");
    assert.equal(translate("en", "why_unknown"), "Try again; if it keeps happening, copy the details.");
  });
});

describe("failure causes", () => {
  // One output per row, in table order: each must reach its own row, so no earlier row may
  // swallow it. The expected column spells the table's order.
  const perRow = [
    ["needsUpdate", "Usage: tovik <command>"],
    ["legalAccept", "error: legal_acceptance_required"],
    ["noCodeTovik", "A paired Tovik must be on and on the network to confirm"],
    ["oldFirmware", "Its firmware cannot show this code"],
    ["codeBusy", "The Tovik is showing another code"],
    ["codeLocked", "The Tovik locked new codes for 60 s"],
    ["folderHome", "Pick a folder: not the home folder or a folder above it"],
    ["badFolder", "/etc is not a system folder we allow"],
    ["needFolder", "First choose a folder for tasks"],
    ["tooManyFolders", "You can allow at most 12 folders"],
    ["folderListed", "That folder is not in the list"],
    ["agentRefused", "Only you can do this, not through an AI agent"],
    ["notLinked", "First link this computer to your Tovik account"],
    ["signature", "sha256 mismatch on download"],
    ["locked", "Too many wrong codes: try again in 40 s"],
    ["wrongCode", "Wrong pairing code"],
    ["notPaired", "The gadget no longer accepts this computer"],
    ["claudeMissing", "Claude Code was not found in PATH"],
    ["claudeSettings", "Cannot parse ~/.claude/settings.json"],
    ["notPublished", "The requested URL returned error: 404"],
    ["gadgetOffline", "Could not reach Kitchen (EHOSTUNREACH)"],
    ["gadgetOffline", "status ok\nKitchen Tovik is offline.\n"],
    ["offline", "getaddrinfo ENOTFOUND example"],
    ["timeout", "The request timed out"],
    ["node", "Install NodeJS first"],
    ["gadgetBusy", "the device is busy"],
    ["gadgetOffline", "The gadget did not answer"],
    ["bridge", "address already using port 4317"],
  ];

  test("the table's rows in order, each reachable", () => {
    assert.deepEqual(FAILURE_CAUSES.map((row) => row.cause), perRow.map(([cause]) => cause));
    perRow.forEach(([cause, output], i) => {
      const first = FAILURE_CAUSES.findIndex((row) => row.pattern.test(output));
      assert.equal(first, i, `${cause}: ${JSON.stringify(output)}`);
      assert.equal(failureCause(output), cause);
    });
  });

  test("outputs that several rows could claim", () => {
    const cases = [
      ["Too many wrong codes. Try again in 40 s.", "locked"],
      ["Wrong code", "wrongCode"],
      ["error: unrecognized option '--json'", "needsUpdate"],
      ["something failed\nusage: tovik [options]", "needsUpdate"],
      ["see usage: tovik", "unknown"],
      ["UNKNOWN COMMAND foo", "needsUpdate"],
      ["Could not reach Desk (ECONNREFUSED)", "gadgetOffline"],
      ["connect ECONNREFUSED 127.0.0.1:4317", "offline"],
      ["Kitchen is offline", "gadgetOffline"],
      [`${"x".repeat(61)} is offline`, "offline"],
      ["curl: (28) Operation timed out", "timeout"],
      ["curl: (6) Could not resolve host", "offline"],
      ["The download signature did not verify (timed out)", "signature"],
      ["the door is unlocked", "unknown"],
      ["Bridge is not running", "bridge"],
      ["", "unknown"],
    ];
    for (const [output, want] of cases) assert.equal(failureCause(output), want, JSON.stringify(output));
  });

  test("output is cleaned of colour and a leading Error: before matching", () => {
    const raw = "\u001b[31m Error: Too many wrong codes\u001b[0m\n";
    assert.equal(cleanOutput(raw), "Too many wrong codes");
    assert.equal(cleanOutput(null), "");
    assert.equal(cleanOutput(undefined), "");
    assert.equal(cleanOutput("Error: Error: x"), "Error: x");
    assert.equal(cleanOutput(404), "404");

    assert.deepEqual(failureText(translator("en"), "ctx_generic", raw), {
      text: "Couldn't do that. Too many wrong codes: the Tovik is locked for a while.",
      details: "Too many wrong codes",
      cause: "locked",
    });
    // The ^ of the first row sees the cleaned start of the text.
    assert.equal(failureText(translator("pt"), "ctx_generic", "\u001b[1mError: usage: tovik x").cause, "needsUpdate");
    // Nothing to copy: the unknown cause doesn't ask for the details.
    assert.deepEqual(failureText(translator("pt"), "ctx_runtime", null), { text: `${TEXTS.pt.ctx_runtime} ${TEXTS.pt.why_noDetails}`, details: "", cause: "unknown" });
    assert.equal(failureText(translator("pt"), "ctx_runtime", "exit 3").text, `${TEXTS.pt.ctx_runtime} ${TEXTS.pt.why_unknown}`);
  });
});
