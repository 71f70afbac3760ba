// The desk approval card's readings of the bridge's answers, the text rules that make hidden
// characters visible, and the poll's waits, under a fixed clock.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import fc from "fast-check";
import {
  DESK_MAX,
  FIELD_VALUE_MAX,
  PLAN_MAX_BYTES,
  answerBody,
  answerDoneKey,
  cleanedText,
  cutUtf8,
  deskChanged,
  deskDelay,
  displayText,
  fieldValue,
  readAnswerOutcome,
  readDeskFeatures,
  readDeskItem,
  readDeskItems,
  readInputView,
} from "../src/manager/desk-model.js";
import { initManager } from "../src/manager/core.js";
import { createDeskPoller, resetDeskPoll, scheduleDeskPoll } from "../src/manager/desk.js";
import { freshManagerState } from "../src/manager/state.js";
import { settle } from "./support/clock.mjs";

const NOW = Date.UTC(2025, 2, 12, 15, 0, 0);
const ID = "AbCdEfGhIjKlMnOpQrSt_-";
const idOf = (n) => `id${String(n).padStart(20, "0")}`;
const BOTH = { approvals: true, questions: true };

const approval = (extra = {}) => ({ id: ID, kind: "approval", session: "api-server", expires: NOW + 60_000, tool: "Bash", ...extra });
const question = (extra = {}) => ({
  id: ID,
  kind: "question",
  session: "docs",
  expires: NOW + 60_000,
  questions: [{ question: "Which one?", options: [{ label: "A" }, { label: "B", description: "the second" }] }],
  ...extra,
});
const plan = (extra = {}) => ({ id: ID, kind: "plan", session: "refactor", expires: NOW + 60_000, plan: "1. Read\n2. Write", ...extra });

const utf8Bytes = (text) => Buffer.byteLength(text, "utf8");
const chars = (text) => Array.from(text).length;

describe("desk texts", () => {
  test("a cleaned text drops hidden and format characters, folds white space and keeps the limit in code points", () => {
    const cases = [
      ["a\u200Bb", 10, "ab"],
      ["  one \n\t two  ", 10, "one two"],
      ["\u202Eevil\u202C", 10, "evil"],
      ["x\u00ADy\uFEFFz", 10, "xyz"],
      // Format characters outside the hidden set go too.
      ["a\u0600b\u{E0001}c", 10, "abc"],
      ["😀😀😀😀", 3, "😀😀😀"],
      ["\u200B\u200C", 10, ""],
      // A tab is a control character: it goes before white space is folded.
      ["a\tb", 10, "ab"],
      [42, 10, ""],
      [null, 10, ""],
    ];
    for (const [value, limit, want] of cases) assert.equal(cleanedText(value, limit), want, JSON.stringify(value));
  });

  test("a display text marks line breaks and each hidden character; non-text is nothing", () => {
    const cases = [
      ["a\r\nb\nc", 50, "a↵b↵c"],
      ["x\u200By", 50, "x⟨U+200B⟩y"],
      ["\u0007", 50, "⟨U+0007⟩"],
      ["\r", 50, "⟨U+000D⟩"],
      ["\u00AD\uFEFF", 50, "⟨U+00AD⟩⟨U+FEFF⟩"],
      // Format characters outside the hidden set stay as they are.
      ["a\u0600", 50, "a\u0600"],
      ["abcdef", 3, "abc"],
      [7, 50, null],
      [undefined, 50, null],
    ];
    for (const [value, limit, want] of cases) assert.equal(displayText(value, limit), want, JSON.stringify(value));
  });

  test("a field value keeps line feeds, marks hidden characters and ends long texts with an ellipsis", () => {
    assert.equal(fieldValue("a\r\nb"), "a\nb");
    assert.equal(fieldValue("ls\u200B -la"), "ls⟨U+200B⟩ -la");
    assert.equal(fieldValue(12.5), "12.5");
    assert.equal(fieldValue(false), "false");
    assert.equal(fieldValue({ a: [1] }), JSON.stringify({ a: [1] }, null, 2));
    const long = fieldValue("x".repeat(FIELD_VALUE_MAX + 50));
    assert.equal(chars(long), FIELD_VALUE_MAX);
    assert.ok(long.endsWith("…"));
    assert.equal(fieldValue("y".repeat(FIELD_VALUE_MAX)), "y".repeat(FIELD_VALUE_MAX));
  });

  test("cutUtf8 never splits a character", () => {
    const cases = [
      ["aé", 2, "a"],
      ["aé", 3, "aé"],
      ["😀", 3, ""],
      ["😀b", 4, "😀"],
      ["abc", 0, ""],
      ["€€", 5, "€"],
    ];
    for (const [text, max, want] of cases) assert.equal(cutUtf8(text, max), want, `${text} ${max}`);
  });
});

describe("desk items", () => {
  test("entries that break a rule are skipped", () => {
    const cases = [
      ["approval without tool", approval({ tool: undefined })],
      ["tool with a blank", approval({ tool: "Bash run" })],
      ["tool too long", approval({ tool: "T".repeat(129) })],
      ["expires now", approval({ expires: NOW })],
      ["expires in the past", approval({ expires: NOW - 1 })],
      ["expires not an integer", approval({ expires: NOW + 0.5 })],
      ["expires past the safe range", approval({ expires: 2 ** 53 })],
      ["id of 21", approval({ id: ID.slice(1) })],
      ["id of 23", approval({ id: `${ID}x` })],
      ["id with a dot", approval({ id: `${ID.slice(1)}.` })],
      ["unknown kind", approval({ kind: "task" })],
      ["empty session", approval({ session: " \u200B " })],
      ["plan of blanks", plan({ plan: " \n\t " })],
      ["plan missing", plan({ plan: undefined })],
      ["question without questions", question({ questions: [] })],
      ["question whose options are all empty", question({ questions: [{ question: "Q", options: [{ label: " " }] }] })],
      ["not an object", "approval"],
    ];
    for (const [name, entry] of cases) assert.equal(readDeskItem(entry, NOW), null, name);
  });

  test("a kept approval carries its tool, summary and first three short rules as display text", () => {
    const item = readDeskItem(approval({ summary: "run\nit", rules: ["Bash(ls:*)", "", "x".repeat(201), "Read(*)", "Edit\u200B(*)", "Write(*)"] }), NOW);
    assert.equal(item.tool, "Bash");
    assert.equal(item.summary, "run↵it");
    assert.deepEqual(item.rules, ["Bash(ls:*)", "Read(*)", "Edit⟨U+200B⟩(*)"]);
    assert.equal(readDeskItem(approval({ summary: 5 }), NOW).summary, "");
  });

  test("a question keeps readable questions, options once each, descriptions cleaned", () => {
    const item = readDeskItem(
      question({
        questions: [
          { question: "   ", options: [{ label: "x" }] },
          { question: "Pick\none", options: [{ label: "A" }, { label: "A" }, { label: "B", description: "b\u200B side\n" }, "C"] },
        ],
      }),
      NOW,
    );
    assert.deepEqual(item.questions, [{ question: "Pick one", options: [{ label: "A", description: "" }, { label: "B", description: "b side" }] }]);
  });

  test("a plan is cut at 30,720 bytes of UTF-8 without splitting a character", () => {
    for (const body of ["a".repeat(PLAN_MAX_BYTES + 10), `a${"é".repeat(PLAN_MAX_BYTES)}`, `ab${"😀".repeat(PLAN_MAX_BYTES)}`]) {
      const cut = readDeskItem(plan({ plan: body }), NOW).plan;
      assert.ok(body.startsWith(cut));
      assert.ok(utf8Bytes(cut) <= PLAN_MAX_BYTES);
      // One more character would not have fitted.
      assert.ok(utf8Bytes(body.slice(0, cut.length + (body.codePointAt(cut.length) > 0xffff ? 2 : 1))) > PLAN_MAX_BYTES);
    }
  });

  test("the list keeps the bridge's order, each id once, at most sixteen, and only the offered kinds", () => {
    const many = Array.from({ length: DESK_MAX + 1 }, (_, i) => approval({ id: idOf(i) }));
    assert.deepEqual(readDeskItems({ pending: many }, NOW, BOTH).map((item) => item.id), many.slice(0, DESK_MAX).map((e) => e.id));

    const twice = [approval({ id: idOf(1) }), approval({ id: idOf(1), tool: "Edit" }), plan({ id: idOf(2) })];
    assert.deepEqual(readDeskItems({ pending: twice }, NOW, BOTH).map((item) => [item.id, item.tool]), [[idOf(1), "Bash"], [idOf(2), null]]);

    const mixed = [approval({ id: idOf(1) }), question({ id: idOf(2) }), plan({ id: idOf(3) })];
    const cases = [
      [{ approvals: false, questions: true }, [idOf(2), idOf(3)]],
      [{ approvals: true, questions: false }, [idOf(1)]],
      [BOTH, [idOf(1), idOf(2), idOf(3)]],
    ];
    for (const [features, want] of cases) assert.deepEqual(readDeskItems({ pending: mixed }, NOW, features).map((item) => item.id), want);
    assert.deepEqual(readDeskItems({ pending: "no" }, NOW, BOTH), []);
  });

  test("features come from features, or from plus.features when features is not a list", () => {
    const cases = [
      [{ features: ["choices", "questions"] }, BOTH],
      [{ features: ["questions"] }, { approvals: false, questions: true }],
      [{ features: "choices", plus: { features: ["choices"] } }, { approvals: true, questions: false }],
      [{ features: [], plus: { features: ["choices"] } }, { approvals: false, questions: false }],
      [null, { approvals: false, questions: false }],
    ];
    for (const [body, want] of cases) assert.deepEqual(readDeskFeatures(body), want, JSON.stringify(body));
  });
});

describe("the approval's input", () => {
  test("a command with a zero-width space and a description: description first, the command as code, marked", () => {
    const view = readInputView(JSON.stringify({ command: "rm\u200B -rf build", description: "Clean the build", timeout: 0, empty: "", none: null }));
    assert.equal(view.kind, "fields");
    assert.deepEqual(
      view.fields.map((f) => [f.key, f.label, f.code]),
      [
        ["description", "m_deskFieldDescription", false],
        ["command", "m_deskFieldCommand", true],
        ["timeout", null, false],
      ],
    );
    assert.equal(view.fields[1].value, "rm⟨U+200B⟩ -rf build");
    assert.equal(view.fields[2].value, "0");
  });

  test("questions inside the input make a questions view; anything that is not an object gives none", () => {
    const asked = readInputView(JSON.stringify({ questions: [{ question: "Deploy?", options: [{ label: "Yes" }] }], other: "x" }));
    assert.deepEqual(asked, { kind: "questions", questions: [{ question: "Deploy?", options: [{ label: "Yes", description: "" }] }] });
    for (const input of ["not json", "[1,2]", "42", JSON.stringify({ a: null, b: "" }), { command: "ls" }, null]) {
      assert.equal(readInputView(input), null, JSON.stringify(input));
    }
  });

  test("an object value is code; at most twelve fields", () => {
    const input = Object.fromEntries(Array.from({ length: 14 }, (_, i) => [`k${i}`, i === 3 ? { deep: true } : `v${i}`]));
    const view = readInputView(JSON.stringify(input));
    assert.equal(view.fields.length, 12);
    assert.equal(view.fields[3].code, true);
    assert.equal(view.fields[3].value, JSON.stringify({ deep: true }, null, 2));
  });
});

describe("answers", () => {
  test("only a 22-character id and here or deny make an answer", () => {
    assert.deepEqual(answerBody({ id: ID }, "here"), { id: ID, decision: "here" });
    assert.deepEqual(answerBody({ id: ID }, "deny"), { id: ID, decision: "deny" });
    for (const [item, decision] of [[{ id: ID }, "allow"], [{ id: "short" }, "here"], [null, "deny"]]) assert.equal(answerBody(item, decision), null);
  });

  test("what the bridge answered decides the outcome", () => {
    const cases = [
      [null, { state: "failed", message: "no bridge" }],
      [{ status: 404, body: null }, { state: "old" }],
      [{ status: 200, body: { ok: true } }, { state: "done" }],
      [{ status: 200, body: { ok: false, reason: "stale" } }, { state: "gone" }],
      [{ status: 200, body: { ok: false, reason: "unknown" } }, { state: "gone" }],
      [{ status: 200, body: { ok: false, reason: "denied" } }, { state: "failed", message: '200 {"ok":false,"reason":"denied"}' }],
      [{ status: 200, body: "ok" }, { state: "failed", message: '200 "ok"' }],
      [{ status: 500, body: { error: "x" } }, { state: "failed", message: '500 {"error":"x"}' }],
    ];
    for (const [answer, want] of cases) assert.deepEqual(readAnswerOutcome(answer, "no bridge"), want, JSON.stringify(answer));
    const long = readAnswerOutcome({ status: 502, body: { text: "z".repeat(400) } }, "");
    assert.equal(long.message.length, "502 ".length + 300);
  });

  test("the ok toast follows the kind and the decision", () => {
    const cases = [
      ["approval", "here", "m_deskHereDone"],
      ["approval", "deny", "m_deskDenied"],
      ["plan", "deny", "m_deskPlanRejected"],
      ["question", "deny", "m_deskQuestionCancelled"],
      ["plan", "here", "m_deskHereDone"],
    ];
    for (const [kind, decision, want] of cases) assert.equal(answerDoneKey(kind, decision), want);
  });
});

describe("the poll", () => {
  // A poller over scripted bridge answers: `answers` maps an op to a list answered in turn.
  function poller(answers, clock = { t: NOW }) {
    const asked = [];
    const writes = [];
    let desk = [];
    const turns = {};
    const p = createDeskPoller({
      approval: async (op) => {
        asked.push(op);
        const list = answers[op] ?? [null];
        const at = Math.min(turns[op] ?? 0, list.length - 1);
        turns[op] = (turns[op] ?? 0) + 1;
        const row = list[at];
        if (row instanceof Error) throw row;
        return row;
      },
      now: () => clock.t,
      getDesk: () => desk,
      setDesk: (list) => {
        desk = list;
        writes.push(list);
      },
    });
    return { p, asked, writes, desk: () => desk, clock };
  }

  const OPEN = { status: 200, body: { features: ["choices", "questions"] } };
  const pending = (...entries) => ({ status: 200, body: { pending: entries } });

  test("polls that get no answer wait 6, 12, 24 and 48 seconds, then 60 each", async () => {
    for (const silence of [null, new Error("no bridge"), { status: 500, body: null }]) {
      const { p } = poller({ status: [silence] });
      const waits = [];
      for (let i = 0; i < 7; i += 1) waits.push(await p.poll());
      assert.deepEqual(waits, [6_000, 12_000, 24_000, 48_000, 60_000, 60_000, 60_000], String(silence));
    }
  });

  test("deskDelay: ok after 3 s, closed and old after a minute, the back-off capped", () => {
    const cases = [
      ["ok", 0, 3_000],
      ["closed", 0, 60_000],
      ["old", 7, 60_000],
      ["none", 1, 6_000],
      ["none", 4, 48_000],
      ["none", 5, 60_000],
      ["none", 400, 60_000],
    ];
    for (const [state, failures, want] of cases) assert.equal(deskDelay(state, failures), want, `${state} ${failures}`);
  });

  test("a bridge without the feature answers 404 and is asked once a minute; features off count as closed", async () => {
    const old = poller({ status: [{ status: 404, body: null }] });
    assert.equal(await old.p.poll(), 60_000);
    const closed = poller({ status: [{ status: 200, body: { features: ["tasks"] } }] });
    assert.equal(await closed.p.poll(), 60_000);
    assert.deepEqual(closed.asked, ["status"]);
    assert.equal(closed.p.failures(), 0);
  });

  test("a working poll resets the failures; a failing pending forgets the features", async () => {
    const s = poller({ status: [null, OPEN], pending: [pending(approval()), null, pending()] });
    assert.equal(await s.p.poll(), 6_000);
    assert.equal(await s.p.poll(), 3_000);
    assert.equal(s.desk().length, 1);
    assert.equal(await s.p.poll(), 6_000);
    assert.deepEqual(s.desk(), []);
    // The features were forgotten, so the next poll reads them again.
    await s.p.poll();
    assert.deepEqual(s.asked, ["status", "status", "pending", "pending", "status", "pending"]);
  });

  test("the features are read again only after 30 s", async () => {
    const s = poller({ status: [OPEN], pending: [pending()] });
    await s.p.poll();
    s.clock.t += 30_000;
    await s.p.poll();
    s.clock.t += 1;
    await s.p.poll();
    assert.deepEqual(s.asked.filter((op) => op === "status").length, 2);
  });

  test("desk is written only when the count, an id or an expiry changes", async () => {
    const a = approval({ id: idOf(1) });
    const s = poller({ status: [OPEN], pending: [pending(a), pending(a), pending({ ...a, expires: a.expires + 5 }), pending({ ...a, id: idOf(2) }), pending(a, plan({ id: idOf(3) }))] });
    for (let i = 0; i < 5; i += 1) await s.p.poll();
    assert.deepEqual(
      s.writes.map((list) => list.map((item) => `${item.id}@${item.expires - NOW}`)),
      [[`${idOf(1)}@60000`], [`${idOf(1)}@60005`], [`${idOf(2)}@60000`], [`${idOf(1)}@60000`, `${idOf(3)}@60000`]],
    );
  });

  test("a reset drops the answer of a poll in flight", async () => {
    const writes = [];
    let release = null;
    const p = createDeskPoller({
      approval: (op) => new Promise((resolve) => (release = () => resolve(op === "status" ? OPEN : pending(approval())))),
      now: () => NOW,
      getDesk: () => [],
      setDesk: (list) => writes.push(list),
    });
    const running = p.poll();
    await settle();
    p.reset();
    release();
    assert.equal(await running, null);
    assert.deepEqual(writes, []);
  });

  test("deskChanged compares count, ids and expiry only", () => {
    const one = [{ id: "a", expires: 1, summary: "x" }];
    const cases = [
      [one, [{ id: "a", expires: 1, summary: "y" }], false],
      [one, [{ id: "a", expires: 2 }], true],
      [one, [{ id: "b", expires: 1 }], true],
      [one, [], true],
      [[], [], false],
    ];
    for (const [shown, fresh, want] of cases) assert.equal(deskChanged(shown, fresh), want);
  });
});

describe("desk readers on any JSON", () => {
  const text = fc.oneof(fc.string({ unit: "binary", maxLength: 40 }), fc.string({ unit: "grapheme", minLength: 190, maxLength: 2600 }));
  const entry = fc.record(
    {
      id: fc.oneof(fc.constant(ID), fc.stringMatching(/^[A-Za-z0-9_-]{22}$/), fc.string()),
      kind: fc.constantFrom("approval", "question", "plan", "other"),
      session: text,
      expires: fc.oneof(fc.constant(NOW + 1000), fc.integer(), fc.double()),
      tool: fc.oneof(fc.constant("Bash"), fc.string()),
      summary: text,
      rules: fc.array(text, { maxLength: 6 }),
      plan: fc.oneof(text, fc.string({ unit: "binary", minLength: 8000, maxLength: 12_000 })),
      input: fc.oneof(fc.json(), fc.jsonValue().map((v) => JSON.stringify({ command: v, description: "d", long: "q".repeat(2100) }))),
      questions: fc.array(fc.record({ question: text, options: fc.array(fc.record({ label: text, description: text }), { maxLength: 16 }) }), { maxLength: 10 }),
    },
    { requiredKeys: [] },
  );

  test("readDeskItems never throws and keeps its bounds", () => {
    fc.assert(
      fc.property(fc.oneof(fc.jsonValue(), fc.record({ pending: fc.array(fc.oneof(entry, fc.jsonValue()), { maxLength: 24 }) })), (body) => {
        const items = readDeskItems(body, NOW, BOTH);
        assert.ok(items.length <= DESK_MAX);
        for (const item of items) {
          assert.ok(chars(item.session) <= 64 && item.session !== "");
          assert.ok(chars(item.summary) <= 300);
          assert.ok(item.rules.length <= 3);
          if (item.plan !== null) assert.ok(utf8Bytes(item.plan) <= PLAN_MAX_BYTES);
          for (const q of item.view?.kind === "questions" ? item.view.questions : item.questions) {
            assert.ok(chars(q.question) <= 500 && q.options.length >= 1 && q.options.length <= 12);
          }
          for (const field of item.view?.kind === "fields" ? item.view.fields : []) assert.ok(chars(field.value) <= FIELD_VALUE_MAX);
        }
      }),
      { numRuns: 300 },
    );
  });

  test("the features reader and the answer reader never throw on any JSON", () => {
    fc.assert(
      fc.property(fc.jsonValue(), fc.jsonValue(), (body, status) => {
        const features = readDeskFeatures(body);
        assert.equal(typeof features.approvals, "boolean");
        const outcome = readAnswerOutcome({ status, body }, "none");
        assert.ok(["failed", "old", "done", "gone"].includes(outcome.state));
      }),
    );
  });
});

describe("the poll's turns in the manager", () => {
  test("a hidden page keeps the default wait, a listed action skips the poll, a reset ends the turns", async (t) => {
    t.mock.timers.enable({ apis: ["setTimeout", "setInterval"] });
    const asked = [];
    let state = freshManagerState({ ready: "ready" });
    const approval = async (op) => {
      asked.push(op);
      return op === "status" ? { status: 200, body: { features: ["choices"] } } : { status: 200, body: { pending: [] } };
    };
    initManager({
      api: () => ({ approval, cancelJob: async () => {} }),
      t: (key) => key,
      get: () => state,
      set: (patch) => {
        state = { ...state, ...patch };
      },
      lang: () => "en",
      frozen: () => false,
    });
    const run = async (ms) => {
      t.mock.timers.tick(ms);
      await settle();
    };
    globalThis.document = { hidden: true };
    t.after(() => {
      resetDeskPoll();
      delete globalThis.document;
    });

    scheduleDeskPoll(0);
    await run(0);
    assert.deepEqual(asked, []);
    globalThis.document.hidden = false;
    await run(2_999);
    assert.deepEqual(asked, []);
    await run(1);
    assert.deepEqual(asked, ["status", "pending"]);
    await run(3_000);
    assert.deepEqual(asked, ["status", "pending", "pending"]);

    state = { ...state, actions: [{ id: "panic", object: "panic", status: "running" }] };
    await run(9_000);
    assert.equal(asked.length, 3);
    state = { ...state, actions: [] };
    await run(3_000);
    assert.equal(asked.length, 4);

    resetDeskPoll();
    await run(120_000);
    assert.equal(asked.length, 4);
  });
});
