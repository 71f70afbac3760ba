// Pure parts of the page core: deep-link checks, code spans, error texts, and the order in
// which the UiApi's listening commands register, send and clean up.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { checkLinkAction, makeUiApi, resizeWindow } from "../src/core/api.js";
import { errorText, splitCodeSpans } from "../src/core/widgets.js";

describe("checkLinkAction", () => {
  const rows = [
    [{ kind: "install", id: "pet" }, { kind: "install", id: "pet" }],
    [{ kind: "enable", id: "a-1", extra: "dropped" }, { kind: "enable", id: "a-1" }],
    [{ kind: "enable", id: "a".repeat(48) }, { kind: "enable", id: "a".repeat(48) }],
    [{ kind: "enable", id: "a".repeat(49) }, null],
    [{ kind: "install", id: "-bad" }, null],
    [{ kind: "install", id: "Pet" }, null],
    [{ kind: "install", id: "pet\n" }, null],
    [{ kind: "install", id: "" }, null],
    [{ kind: "install", id: 7 }, null],
    [{ kind: "remove", id: "pet" }, null],
    [["install", "pet"], null],
    ["install:pet", null],
    [null, null],
  ];
  for (const [value, expected] of rows) {
    test(JSON.stringify(value), () => assert.deepEqual(checkLinkAction(value), expected));
  }
});

describe("splitCodeSpans", () => {
  const code = (text) => ({ code: true, text });
  const plain = (text) => ({ code: false, text });
  const rows = [
    ["run `claude --version` now", [plain("run "), code("claude --version"), plain(" now")]],
    ["type /tovik:pair-now.", [plain("type "), code("/tovik:pair-now"), plain(".")]],
    ["then /plugin install tovik@tovik, done", [plain("then "), code("/plugin install tovik@tovik"), plain(", done")]],
    ["see https://example.org/a.b/c.", [plain("see "), code("https://example.org/a.b/c"), plain(".")]],
    ["(http://x.test/p) ok", [plain("("), code("http://x.test/p"), plain(") ok")]],
    ["please run claude update first", [plain("please run "), code("claude update"), plain(" first")]],
    ["a `` b", [plain("a `` b")]],
    ["", []],
  ];
  for (const [text, expected] of rows) {
    test(JSON.stringify(text), () => assert.deepEqual(splitCodeSpans(text), expected));
  }
});

test("errorText: texts, errors, JSON, and the plain form when JSON gives nothing", () => {
  const cyclic = {};
  cyclic.self = cyclic;
  const rows = [
    ["as is", "as is"],
    [new Error("boom"), "boom"],
    [{ key: "noNode" }, '{"key":"noNode"}'],
    [42, "42"],
    [undefined, "undefined"],
    [cyclic, "[object Object]"],
  ];
  for (const [value, expected] of rows) assert.equal(errorText(value), expected);
});

// A bridge whose listen registration completes a tick later, so a command sent before the
// registration is awaited would be seen in the log ahead of it.
function slowBridge(answers) {
  const log = [];
  const handlers = new Map();
  const bridge = {
    log,
    emit: (event, payload) => handlers.get(event)?.({ event, payload }),
    invoke: async (cmd, args) => {
      log.push(["invoke", cmd, args]);
      const answer = answers[cmd];
      if (answer?.during) bridge.emit(...answer.during);
      if (answer && "reject" in answer) throw answer.reject;
      return answer?.resolve;
    },
    listen: async (event, handler) => {
      await new Promise((resolve) => setTimeout(resolve, 5));
      handlers.set(event, handler);
      log.push(["listen", event]);
      return async () => {
        handlers.delete(event);
        log.push(["unlisten", event]);
      };
    },
  };
  return bridge;
}

describe("listening commands", () => {
  const rows = [
    ["installPlugin", "install_plugin", { Ok: { updated: true } }, { ok: true, updated: true }],
    ["installPlugin", "install_plugin", { Err: { key: "noClaude", details: "d" } }, { ok: false, key: "noClaude", details: "d" }],
    ["installRuntime", "install_runtime", { Ok: false }, { ok: true, updated: false }],
    ["installRuntime", "install_runtime", { weird: 1 }, { ok: false, key: null, details: '{"weird":1}' }],
  ];
  for (const [method, cmd, answer, expected] of rows) {
    test(`${method} answering ${JSON.stringify(answer)}`, async () => {
      const bridge = slowBridge({ [cmd]: { resolve: answer, during: ["install-progress", { kind: "step", key: "download" }] } });
      const progress = [];
      const result = await makeUiApi(bridge)[method]((p) => progress.push(p));
      assert.deepEqual(result, expected);
      assert.deepEqual(progress, [{ kind: "step", key: "download" }]);
      assert.deepEqual(bridge.log, [["listen", "install-progress"], ["invoke", cmd, undefined], ["unlisten", "install-progress"]]);
    });
  }

  test("a rejected install still reaches the caller and the listener is gone", async () => {
    const bridge = slowBridge({ install_plugin: { reject: "no network" } });
    const progress = [];
    await assert.rejects(makeUiApi(bridge).installPlugin((p) => progress.push(p)), (e) => e === "no network");
    assert.deepEqual(bridge.log.map((row) => row[0]), ["listen", "invoke", "unlisten"]);
    bridge.emit("install-progress", { kind: "log", line: "late" });
    assert.deepEqual(progress, []);
  });

  test("watch: listener first; a failed start removes it; stop sends watch_stop once", async () => {
    const failing = slowBridge({ watch_start: { reject: "busy" } });
    await assert.rejects(makeUiApi(failing).watch(() => {}));
    assert.deepEqual(failing.log.map((row) => row[0] + ":" + (row[1] ?? "")), ["listen:discover-event", "invoke:watch_start", "unlisten:discover-event"]);

    const bridge = slowBridge({});
    const seen = [];
    const stop = await makeUiApi(bridge).watch((p) => seen.push(p));
    bridge.emit("discover-event", { event: "found", id: "g1" });
    stop();
    stop();
    await new Promise((resolve) => setTimeout(resolve, 0));
    bridge.emit("discover-event", { event: "lost", id: "g1" });
    assert.deepEqual(seen, [{ event: "found", id: "g1" }]);
    assert.deepEqual(bridge.log.map((row) => row[0] + ":" + (row[1] ?? "")), [
      "listen:discover-event",
      "invoke:watch_start",
      "unlisten:discover-event",
      "invoke:watch_stop",
    ]);
  });
});

test("resizeWindow caps only the minimum, in the order min, size, centre", async () => {
  for (const [w, h, min] of [
    [900, 640, [600, 460]],
    [500, 400, [500, 400]],
  ]) {
    const calls = [];
    const win = {
      setMinSize: async (s) => calls.push(["min", s.width, s.height]),
      setSize: async (s) => calls.push(["size", s.width, s.height]),
      center: async () => calls.push(["center"]),
    };
    await resizeWindow(w, h, { window: win, Size: class { constructor(width, height) { Object.assign(this, { width, height }); } } });
    assert.deepEqual(calls, [["min", ...min], ["size", w, h], ["center"]]);
  }
});
