// The webhooks section's readings: hooks, lists, deliveries and outcomes from the bridge's
// answers, the change set Save sends, the signature header rule, the sample tree, the shown body
// of a picked delivery and the formatters; and, for any JSON value, readers that never throw and
// keep their bounds.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import fc from "fast-check";

import {
  changeSet,
  childPath,
  cutText,
  dateText,
  draftOf,
  hookAnswer,
  insertText,
  LOG_MAX,
  readAlerts,
  readHook,
  readHookList,
  readLog,
  readOutcome,
  readPicked,
  readSample,
  sampleFor,
  sampleValue,
  shownBody,
  sigHeaderOk,
  signatureMark,
  sizeText,
  TREE_DEPTH_MAX,
  TREE_NODES_MAX,
  treeNodes,
  usesJavaScript,
  wrapPath,
} from "../src/manager/hooks-model.js";

const HID = "ab12cd34ef";
const D = "Ab3_dE5-gH7iJ9kL1mN2oP";
const hook = (extra = {}) => readHook({ hid: HID, name: "GitHub", preset: "github", map: { title: "T" }, ...extra });

describe("hooks", () => {
  test("a hook's members by their rules", () => {
    const url = `https://x.test/h/${"a".repeat(32)}`;
    const cases = [
      [{ hid: "ABCDEFGHIJ" }, null],
      [{ hid: "abc" }, null],
      [{ hid: HID, name: "" }, { name: HID, preset: "custom", mode: "preset", on: true, level: "important", sigEncoding: "hex" }],
      [{ hid: HID, name: "n".repeat(60), mode: "map", on: false, level: "info", sigEncoding: "base64" }, { name: "n".repeat(40), mode: "map", on: false, level: "info", sigEncoding: "base64" }],
      [{ hid: HID, url }, { url }],
      [{ hid: HID, url: `http://x.test/h/${"a".repeat(32)}` }, { url: null }],
      [{ hid: HID, url: `https://x test/h/${"a".repeat(32)}` }, { url: null }],
      [{ hid: HID, url: `https://x.test/h/${"a".repeat(31)}` }, { url: null }],
      [{ hid: HID, mode: "js", hasSecret: "yes", lastResult: "odd", countDay: "4" }, { mode: "preset", hasSecret: false, lastResult: null, countDay: 0 }],
      [{ hid: HID, lastResult: "held", lastAt: 5 }, { lastResult: "held", lastAt: 5 }],
    ];
    for (const [input, expected] of cases) {
      const read = readHook(input);
      if (expected === null) assert.equal(read, null, JSON.stringify(input));
      else for (const [member, value] of Object.entries(expected)) assert.deepEqual(read[member], value, `${member} of ${JSON.stringify(input)}`);
    }
  });

  test("the list answer needs a boolean available; bad hooks and presets are dropped", () => {
    assert.equal(readHookList({ hooks: [] }), null);
    assert.equal(readHookList({ available: 1 }), null);
    const list = readHookList({
      available: true,
      reason: "mars",
      presets: [{ id: "git hub" }, { id: "github", label: { pt: "GitHub BR" } }, { id: "x", label: "Xis" }],
      hooks: [{ hid: "bad" }, { hid: HID }],
    });
    assert.equal(list.reason, null);
    assert.deepEqual(list.presets.map((p) => [p.id, p.label.en, p.label.pt]), [["github", "GitHub BR", "GitHub BR"], ["x", "Xis", "Xis"]]);
    assert.deepEqual(list.hooks.map((h) => h.hid), [HID]);
  });

  test("a sample keeps text headers, lower-cased; a text body as it is, another one written as JSON", () => {
    const cases = [
      [{ headers: { "X-Event": "push", "X-Count": 3 }, body: "raw text" }, { headers: { "x-event": "push" }, body: "raw text" }],
      [{ body: { a: [1] } }, { headers: {}, body: JSON.stringify({ a: [1] }, null, 2) }],
      [{}, { headers: {}, body: "" }],
      [{ body: "x".repeat(70_000) }, { headers: {}, body: "x".repeat(65_536) }],
    ];
    for (const [input, expected] of cases) assert.deepEqual(readSample(input), expected);
  });

  test("an opened hook's sample: its preset's, else generic's, else the first, else an empty object", () => {
    const presets = readHookList({ available: true, presets: [{ id: "first", sample: { body: "1" } }, { id: "generic", sample: { body: "2" } }, { id: "github", sample: { body: "3" } }] }).presets;
    const cases = [
      [presets, "github", "3"],
      [presets, "stripe", "2"],
      [presets.slice(0, 1), "stripe", "1"],
      [[], "github", "{}"],
    ];
    for (const [list, preset, body] of cases) assert.equal(sampleFor(list, hook({ preset })).body, body, preset);
  });
});

describe("deliveries and outcomes", () => {
  test("a log: malformed ids skipped, newest first, at most fifty", () => {
    const entries = Array.from({ length: 70 }, (_, n) => ({ d: `${String(n).padStart(2, "0")}${"x".repeat(20)}`, at: (n * 7919) % 1000 }));
    const log = readLog({ log: [...entries, { d: "short", at: 5_000 }] });
    assert.equal(log.length, LOG_MAX);
    const ats = log.map((entry) => entry.at);
    assert.deepEqual(ats, [...ats].sort((a, b) => b - a));
    assert.equal(log[0].at, Math.max(...entries.map((e) => e.at)));
    assert.equal(readLog({ nothing: true }), null);
    assert.deepEqual(readLog([{ d: D, result: "weird" }]).map((e) => [e.result, e.verified, e.at]), [["error", null, 0]]);
  });

  test("at most three alerts, each bounded", () => {
    const alerts = readAlerts([null, { title: "t".repeat(300), level: "important" }, { text: "x" }, 5, { level: "loud" }, { title: "4th" }]);
    assert.deepEqual(alerts.map((a) => [a.title.length, a.level]), [[200, "important"], [0, "info"], [0, "info"]]);
  });

  test("an outcome's result: the word, error when only an error came, else none", () => {
    const cases = [
      [{ result: "shown", ms: 3 }, "shown", null, 3],
      [{ error: "boom" }, "error", { field: null, message: "boom" }, null],
      [{ error: { field: "title", message: "" } }, "error", { field: "title", message: "error" }, null],
      [{ error: { field: "nope", message: "bad" }, result: "filtered" }, "filtered", { field: null, message: "bad" }, null],
      [{}, null, null, null],
    ];
    for (const [input, result, error, ms] of cases) {
      const read = readOutcome(input);
      assert.deepEqual([read.result, read.error, read.ms], [result, error, ms], JSON.stringify(input));
    }
  });

  test("a picked delivery carries its payload; a binary one says so", () => {
    const picked = readPicked({ d: D, payload: { h: { A: "1" }, b: "b".repeat(80_000), binary: true } });
    assert.deepEqual(picked.payload.h, { a: "1" });
    assert.equal(picked.payload.b.length, 70_000);
    assert.equal(picked.payload.binary, true);
    assert.equal(readPicked({ delivery: { d: D } }).payload.binary, false);
    assert.equal(readPicked({ d: "x" }), null);
  });

  test("a bridge answer becomes ok, message and json", () => {
    const cases = [
      [null, false, "h_noBridge", null],
      [{ status: 200, body: { a: 1 } }, true, "", { a: 1 }],
      [{ status: 204, body: [1] }, true, "", null],
      [{ status: 400, body: { message: "bad map", error: "x" } }, false, "bad map", { message: "bad map", error: "x" }],
      [{ status: 409, body: { error: "conflict" } }, false, "conflict", { error: "conflict" }],
      [{ status: 500, body: "oops" }, false, "HTTP 500", "oops"],
    ];
    for (const [answer, ok, message, json] of cases) {
      const read = hookAnswer(answer);
      assert.deepEqual([read.ok, read.message, read.json], [ok, message, json], JSON.stringify(answer));
    }
  });
});

describe("draft and Save", () => {
  test("only what differs is sent; the map whole; secret null to remove it", () => {
    const base = hook({ sigHeader: "X-Sig", hasSecret: true });
    const cases = [
      [{}, {}],
      [{ name: "  GitHub  " }, {}],
      [{ name: "   " }, {}],
      [{ name: " Main " }, { name: "Main" }],
      [{ level: "info", sigEncoding: "base64" }, { level: "info", sigEncoding: "base64" }],
      [{ sigHeader: " X-Sig " }, {}],
      [{ map: { ...base.map, key: "k" } }, { map: { ...base.map, key: "k" } }],
      [{ secret: "s" }, { secret: "s" }],
      [{ secret: "s", clearSecret: true }, { secret: null }],
    ];
    for (const [patch, expected] of cases) assert.deepEqual(changeSet(base, { ...draftOf(base), ...patch }), expected, JSON.stringify(patch));
  });

  test("signature header names", () => {
    const cases = [
      ["", true],
      ["X-Signature", true],
      ["x-hub-signature-256", true],
      ["Authorization", false],
      ["AUTHORIZATION", false],
      ["set-cookie", false],
      ["X-Forwarded-For", false],
      ["CF-Connecting-IP", false],
      ["True-Client-IP", false],
      ["has space", false],
      ["a".repeat(41), false],
    ];
    for (const [name, ok] of cases) assert.equal(sigHeaderOk(name), ok, name);
  });

  test("a clicked path is wrapped except in the script and the filter, and lands at the selection", () => {
    assert.equal(wrapPath("payload.a", "title"), "{{ payload.a }}");
    assert.equal(wrapPath("payload.a", "filter"), "payload.a");
    assert.equal(wrapPath("payload.a", "script"), "payload.a");
    const cases = [
      ["abcd", 1, 3, { text: "aXd", caret: 2 }],
      ["abcd", null, null, { text: "abcdX", caret: 5 }],
      ["abcd", 3, 9, { text: "abcdX", caret: 5 }],
    ];
    for (const [text, start, end, expected] of cases) assert.deepEqual(insertText(text, "X", start, end), expected);
  });

  test("JavaScript is named for scripts and for mappings with an expression or a filter", () => {
    const draft = draftOf(hook({ mode: "map" }));
    const cases = [
      [{ mode: "script" }, true],
      [{}, false],
      [{ map: { ...draft.map, text: "{{= 1 + 1 }}" } }, true],
      [{ map: { ...draft.map, filter: " x " } }, true],
      [{ mode: "preset", map: { ...draft.map, filter: "x" } }, false],
    ];
    for (const [patch, shown] of cases) assert.equal(usesJavaScript({ ...draft, ...patch }), shown, JSON.stringify(patch));
  });
});

describe("sample tree", () => {
  test("paths, kinds and shown values, depth first", () => {
    const nodes = treeNodes(sampleValue(' {"a b": [true, null], "ok_1": {"$x": "hi"}, "1st": 2} '));
    assert.deepEqual(
      nodes.map((n) => [n.path, n.kind, n.shown, n.depth]),
      [
        ["payload", "object", "{3}", 0],
        ['payload["a b"]', "array", "[2]", 1],
        ['payload["a b"][0]', "boolean", "true", 2],
        ['payload["a b"][1]', "null", "null", 2],
        ["payload.ok_1", "object", "{1}", 1],
        ["payload.ok_1.$x", "string", '"hi"', 2],
        ['payload["1st"]', "number", "2", 1],
      ],
    );
    assert.equal(childPath("p", "-x"), 'p["-x"]');
    assert.equal(childPath("p", "ação"), "p.ação");
  });

  test("a body that is not JSON is one text node; long strings are cut with an ellipsis", () => {
    assert.deepEqual(treeNodes(sampleValue("not json")).map((n) => n.kind), ["string"]);
    const [node] = treeNodes("x".repeat(200));
    assert.equal([...node.shown].length, 80);
    assert.ok(node.shown.endsWith("…"));
    assert.equal(treeNodes("x".repeat(78))[0].shown, JSON.stringify("x".repeat(78)));
  });

  test("deep and wide bodies stop at the node and depth limits without recursion", () => {
    const deep = sampleValue(`${"[".repeat(50_000)}${"]".repeat(50_000)}`);
    const deepNodes = treeNodes(deep);
    assert.equal(Math.max(...deepNodes.map((n) => n.depth)), TREE_DEPTH_MAX - 1);
    const wide = treeNodes(Array.from({ length: 2_000 }, (_, i) => ({ i })));
    assert.equal(wide.length, TREE_NODES_MAX);
  });
});

describe("shown body and formatters", () => {
  test("a body is indented when it parses and can be written again, else shown as it came", () => {
    const deep = `${"[".repeat(20_000)}${"]".repeat(20_000)}`;
    const cases = [
      ['{"a":1}', '{\n  "a": 1\n}'],
      [deep, deep],
      ["{oops", "{oops"],
      ["", ""],
    ];
    for (const [body, shown] of cases) assert.equal(shownBody(body), shown, body.slice(0, 10));
  });

  test("sizes, signature marks and dates", () => {
    const sizes = [[0, "0 B"], [1_023, "1023 B"], [1_024, "1.0 KB"], [10_137, "9.9 KB"], [10_240, "10 KB"], [65_000, "63 KB"]];
    for (const [bytes, text] of sizes) assert.equal(sizeText(bytes), text);
    assert.deepEqual([true, false, null].map(signatureMark), ["✓", "✗", "–"]);
    assert.equal(dateText(0, "en"), "–");
    const at = new Date(2026, 0, 5, 7, 8, 9).getTime();
    assert.equal(dateText(at, "pt"), "05/01 07:08:09");
    assert.equal(dateText(at, "en"), "01/05 07:08:09");
  });

  test("cutText counts code points and keeps pairs whole", () => {
    assert.equal(cutText("😀😀😀", 2), "😀😀");
    assert.equal(cutText("abc", 5), "abc");
  });
});

describe("never throw, keep bounds", () => {
  const anyJson = fc.jsonValue({ maxDepth: 6 });
  const withMembers = fc.record(
    {
      hid: fc.oneof(fc.constant(HID), fc.string()),
      d: fc.oneof(fc.constant(D), fc.string()),
      name: fc.string({ maxLength: 200 }),
      map: fc.dictionary(fc.constantFrom("title", "text", "filter", "x"), fc.string({ maxLength: 5_000 })),
      alerts: fc.array(anyJson, { maxLength: 8 }),
      payload: fc.record({ h: fc.dictionary(fc.string(), anyJson), b: fc.string({ maxLength: 100 }) }),
      error: anyJson,
    },
    { requiredKeys: [] },
  );
  const input = fc.oneof(anyJson, withMembers);

  test("hook, list, log, picked and outcome readers", () => {
    fc.assert(
      fc.property(input, (value) => {
        const read = readHook(value);
        if (read) {
          assert.ok(read.name.length <= 80 && read.preset.length <= 64 && read.sigHeader.length <= 80);
          for (const text of Object.values(read.map)) assert.ok(text.length <= 8_000);
        }
        const list = readHookList({ available: true, hooks: [value, value], presets: [value] });
        assert.ok(list.hooks.length <= 2 && list.presets.length <= 1);
        const log = readLog({ log: [value, value] });
        assert.ok(log.length <= 2);
        const picked = readPicked(value);
        if (picked) assert.ok(picked.payload.b.length <= 140_000 && picked.alerts.length <= 3);
        const outcome = readOutcome(value);
        assert.ok(outcome.alerts.length <= 3);
        if (outcome.error) assert.ok(outcome.error.message.length <= 1_000 && outcome.error.message !== "");
        hookAnswer(value);
        hookAnswer({ status: 200, body: value });
        readSample(value);
      }),
      { numRuns: 300 },
    );
  });

  test("the tree and the shown body", () => {
    fc.assert(
      fc.property(anyJson, (value) => {
        const nodes = treeNodes(value);
        assert.ok(nodes.length >= 1 && nodes.length <= TREE_NODES_MAX);
        for (const node of nodes) {
          assert.ok(node.depth < TREE_DEPTH_MAX);
          if (node.kind === "string") assert.ok([...node.shown].length <= 80);
        }
        const text = JSON.stringify(value);
        assert.equal(typeof shownBody(text), "string");
        treeNodes(sampleValue(text));
      }),
      { numRuns: 300 },
    );
  });
});
