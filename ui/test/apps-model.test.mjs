// The installed-app model: reading the app list without failing, the setting values' shown form,
// offered choices, change ripple, checks and save values, the top-level parts, setup requests,
// the carousel move and the choice lists.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  attentionFirst,
  changeDraft,
  checkValue,
  dwellChoices,
  fieldProblem,
  hostList,
  idleChoices,
  localText,
  mineApps,
  moveMember,
  offeredChoices,
  pinDelayChoices,
  problemText,
  readAlertHistory,
  readAlertTypes,
  readApps,
  readAppsAnswer,
  readCarousel,
  readFolds,
  readPin,
  readQuiet,
  readSettingField,
  requestIdentity,
  searchChoices,
  setupRequests,
  shownValue,
  valuesToSave,
} from "../src/manager/apps-model.js";

const app = (id, extra = {}) => ({ id, ...extra });
const options = (n, prefix = "o") => Array.from({ length: n }, (_, i) => `${prefix}${i}`);

describe("reading the app list", () => {
  const cases = [
    ["an object without apps", { pin: null }, []],
    ["a text", "apps", []],
    ["null", null, []],
    ["a list", [app("clock")], ["clock"]],
    ["an object whose apps is the list", { apps: [app("clock"), app("weather")] }, ["clock", "weather"]],
    ["one id twice", [app("clock", { name: "A" }), app("clock", { name: "B" })], ["clock"]],
    ["bad ids and non-objects", [app("Clock"), app("-x"), app("a".repeat(49)), "clock", null, [], app("ok-1")], ["ok-1"]],
  ];
  for (const [name, answer, ids] of cases) {
    test(name, () => assert.deepEqual(readApps(answer, "en").map((a) => a.id), ids));
  }

  test("the 65th app is not read, also when an earlier one is dropped", () => {
    const list = Array.from({ length: 70 }, (_, i) => app(`app-${i}`));
    assert.equal(readApps(list, "en").length, 64);
    assert.equal(readApps(list, "en").at(-1).id, "app-63");
    list[3] = app("app-0");
    const ids = readApps(list, "en").map((a) => a.id);
    assert.equal(ids.length, 63);
    assert.equal(ids.includes("app-64"), false);
  });

  const enabledCases = [
    ["official true, no enabled", { official: true }, false],
    ["kind official, no enabled", { kind: "official" }, false],
    ["no kind, no enabled", {}, true],
    ["community, no enabled", { kind: "community" }, false],
    ["own, no enabled", { kind: "own" }, false],
    ["official, enabled true", { official: true, enabled: true }, true],
    ["enabled given as text", { enabled: "true" }, false],
  ];
  for (const [name, fields, enabled] of enabledCases) {
    test(`enabled: ${name}`, () => assert.equal(readApps([app("a", fields)], "en")[0].enabled, enabled));
  }

  test("names: localised names, then name, then the id; cut to 24; both languages", () => {
    const [a, b, c] = readApps(
      [
        app("a", { names: { en: "Clock", pt: "Relógio" }, name: "ignored" }),
        app("b", { names: { en: "  " }, name: { pt: "Só\u202e português" } }),
        app("c", { name: "x".repeat(30) }),
      ],
      "pt",
    );
    assert.equal(a.name, "Relógio");
    assert.equal(b.name, "Só português");
    assert.equal(c.name, "x".repeat(24));
    assert.equal(readApps([app("d", { name: 7 })], "en")[0].name, "d");
  });

  test("kinds, state and error texts", () => {
    const [community, errored, waiting, signal, plain] = readApps(
      [
        app("c", { kind: "community", state: "running" }),
        app("e", { state: "error", error: "", lastExit: { error: "boom\nbad" } }),
        app("w", { state: "waiting", error: "not used", lastExit: { code: 3 } }),
        app("s", { state: "waiting", lastExit: { signal: "SIGKILL" } }),
        app("p", { state: "sleeping", lastExit: { code: 0 } }),
      ],
      "en",
    );
    assert.equal(community.runsCode, true);
    assert.equal(community.official, false);
    assert.equal(errored.error, "boom bad");
    assert.equal(waiting.error, "exit 3");
    assert.equal(signal.error, "signal SIGKILL");
    assert.equal(plain.state, null);
    assert.equal(plain.error, null);
  });

  test("questions put off and access groups", () => {
    const [a] = readApps(
      [
        app("a", {
          alerts: null,
          alertsState: "asked",
          sessionsWanted: true,
          sessionsState: "asked",
          askSessions: true,
          plansWanted: true,
          plans: true,
          plansState: "asked",
          calendarWanted: true,
          calendarState: "asked",
          nowPlayingWanted: true,
          nowPlaying: false,
          computerWanted: false,
        }),
      ],
      "en",
    );
    assert.equal(a.alerts, null);
    assert.equal(a.alertsAsked, "later");
    assert.equal(a.sessionsAsked, "open");
    assert.equal(a.plansAsked, null);
    assert.deepEqual(a.systemAccess, [
      { group: "nowPlaying", on: false },
      { group: "calendar", on: null, asked: "later" },
    ]);
    const [b] = readApps([app("b")], "en");
    assert.equal(Object.hasOwn(b, "alerts"), false);
  });

  test("the access of an app that runs code, with and without an access object", () => {
    const [withAccess, without] = readApps(
      [
        app("w", {
          kind: "community",
          access: { network: ["api.example.com", "API.example.com", "localhost", "a..b", "api.example.com"], sessions: true, plans: true, system: ["gpu", "cpu", "gpu", "bogus"], probeFromSettings: ["host", "hostB_2", "9x", "Host"] },
          updateAvailable: { version: "2.0", network: ["x.io"], alerts: true },
          updateWaits: { version: "2.0.1", firmwareNeeded: [{ id: "g1" }, { name: "no id" }, { id: "g2", name: "Desk" }] },
        }),
        app("o", { kind: "community", network: ["a.b.c"], screen: false }),
      ],
      "en",
    );
    assert.deepEqual(withAccess.access, { network: ["api.example.com"], sessions: true, alerts: false, plans: true, system: ["cpu", "gpu"], probeFromSettings: ["host", "hostB_2"] });
    assert.deepEqual(withAccess.updateAvailable, { version: "2.0", network: ["x.io"], sessions: false, alerts: true });
    assert.deepEqual(withAccess.updateWaits, { version: "2.0.1", firmwareNeeded: [{ id: "g1", name: "g1" }, { id: "g2", name: "Desk" }] });
    assert.deepEqual(without.access, { network: ["a.b.c"], sessions: false, alerts: true });
    const [official] = readApps([app("x", { official: true, access: { network: ["a.io"] } })], "en");
    assert.equal(official.access, undefined);
  });

  test("the user's list keeps every app but official ones that are off", () => {
    const apps = readApps([app("on", { official: true, enabled: true }), app("off", { official: true }), app("mine", { kind: "own" })], "en");
    assert.deepEqual(mineApps(apps).map((a) => a.id), ["on", "mine"]);
  });

  test("apps the user must act on come first, each part in list order", () => {
    const update = { version: "2.0" };
    const waits = { version: "2.0.1", firmwareNeeded: [{ id: "g1" }] };
    const apps = readApps(
      [
        app("fine", { kind: "community", enabled: true, state: "running" }),
        app("broken", { kind: "community", enabled: true, state: "error", error: "boom" }),
        app("offmissing", { kind: "community", enabled: false, state: "missing" }),
        app("missing", { official: true, enabled: true, state: "missing" }),
        app("oldapi", { kind: "own", apiProblem: "old" }),
        app("newapi", { kind: "own", apiProblem: "new" }),
        app("setup", { official: true, enabled: true, needsSetup: true }),
        app("update", { kind: "community", enabled: true, updateAvailable: update }),
        app("waits", { kind: "community", enabled: true, updateWaits: waits }),
        app("last", { kind: "own" }),
      ],
      "en",
    );
    assert.deepEqual(
      attentionFirst(apps).map((a) => a.id),
      ["broken", "missing", "newapi", "setup", "update", "waits", "fine", "offmissing", "oldapi", "last"],
    );
  });

  test("host lists: at most 16, unique, host names only", () => {
    const hosts = Array.from({ length: 20 }, (_, i) => `h${i}.example.com`);
    assert.equal(hostList(hosts).length, 16);
    assert.deepEqual(hostList(["a.b", "-a.b", "a-.b", `${"a".repeat(64)}.b`, "a.b", 7]), ["a.b"]);
  });

  test("the reading is memoised on the answer and the language", () => {
    const raw = [app("a", { names: { en: "Clock", pt: "Relógio" } })];
    const first = readAppsAnswer(raw, "en");
    assert.equal(readAppsAnswer(raw, "en"), first);
    assert.equal(readAppsAnswer(raw, "pt").apps[0].name, "Relógio");
    assert.notEqual(readAppsAnswer(structuredClone(raw), "pt"), first);
  });
});

describe("setting fields", () => {
  test("a select with 2,001 options offers the first 2,000", () => {
    const field = readSettingField({ key: "pick", type: "select", options: options(2001) }, "en");
    assert.equal(field.options.length, 2000);
    assert.equal(field.options.at(-1), "o1999");
  });

  const pickCases = [
    [1, undefined],
    [2, 2],
    [20, 20],
    [21, undefined],
    [2.5, undefined],
  ];
  for (const [max, picks] of pickCases) {
    test(`a select's max of ${max} gives ${picks ?? "a single pick"}`, () => {
      assert.equal(readSettingField({ key: "k", type: "select", options: ["a", "b"], max }, "en").picks, picks);
    });
  }

  test("options: texts or {value, label}, cleaned, new and not empty; labels from the field's labels", () => {
    const field = readSettingField(
      { key: "city", type: "select", options: ["sp", { value: "rj", label: { pt: "Rio" } }, "sp", " ", { value: 3 }, "bh"], labels: { bh: "Belo Horizonte" } },
      "en",
    );
    assert.deepEqual(field.choices, [
      { value: "sp", label: "sp" },
      { value: "rj", label: "Rio" },
      { value: "bh", label: "Belo Horizonte" },
    ]);
    assert.equal(readSettingField({ key: "k", type: "select", options: [" ", 4] }, "en"), null);
    assert.equal(readSettingField({ key: "k", type: "select", options: [] }, "en"), null);
  });

  const dropped = [
    ["a bad key", { key: "Bad", type: "text" }],
    ["an unknown type", { key: "k", type: "color" }],
    ["a connect field without a provider", { key: "k", type: "connect" }],
  ];
  for (const [name, entry] of dropped) test(`drops ${name}`, () => assert.equal(readSettingField(entry, "en"), null));

  test("text limits, connect fields never required, defaults of the allowed kinds", () => {
    assert.equal(readSettingField({ key: "t", type: "text", max: 500 }, "en").max, 100);
    assert.equal(readSettingField({ key: "t", type: "text", max: 200 }, "en").max, 200);
    const city = readSettingField({ key: "t", type: "text", suggest: "city", coords: true, placeholder: "Town" }, "en");
    assert.deepEqual([city.suggest, city.coords, city.placeholder], ["city", true, "Town"]);
    const connect = readSettingField({ key: "c", type: "connect", provider: "google", required: true, default: "x" }, "en");
    assert.deepEqual([connect.required, Object.hasOwn(connect, "default")], [false, false]);
    assert.equal(Object.hasOwn(readSettingField({ key: "n", type: "number", default: { a: 1 } }, "en"), "default"), false);
  });

  test("an app reads at most 12 fields and only the values of its schema", () => {
    const schema = Array.from({ length: 14 }, (_, i) => ({ key: `k${i}`, type: "text" }));
    const [a] = readApps([app("a", { schema, values: { k0: "x", k13: "y", k1: { no: 1 }, k2: ["a", "b"], k3: [1] }, keys: ["k0", "k13"] })], "en");
    assert.equal(a.schema.length, 12);
    assert.deepEqual(a.values, { k0: "x", k2: ["a", "b"] });
    assert.deepEqual(a.keys, ["k0"]);
  });
});

// A small app with a number, a text, a city that depends on the country, and a district that
// depends on the city.
function placeApp(values = {}) {
  const [a] = readApps(
    [
      app("place", {
        schema: [
          { key: "amount", type: "number", min: 1, max: 5 },
          { key: "loose", type: "number", min: 1 },
          { key: "note", type: "text", max: 5, required: true },
          { key: "country", type: "select", options: ["br", "pt"] },
          { key: "city", type: "select", options: ["sp", "rj", "lx", "po"], dependsOn: "country", optionsBy: { br: ["sp", "rj", "zz"], pt: ["lx", "po"] } },
          { key: "district", type: "select", options: ["pin", "moo", "bel", "alf"], dependsOn: "city", optionsBy: { sp: ["pin", "moo"], rj: ["bel"], lx: ["alf"] } },
          { key: "tags", type: "select", options: ["a", "b", "c"], max: 2 },
          { key: "on", type: "toggle" },
          { key: "site", type: "url" },
          { key: "at", type: "time" },
          { key: "account", type: "connect", provider: "google" },
        ],
        values: { country: "br", city: "sp", district: "moo", note: "hi", amount: 2, ...values },
      }),
    ],
    "en",
  );
  return a;
}

describe("setting values", () => {
  test("shown values: draft first, then stored, then default; the forms of each kind", () => {
    const a = placeApp({ tags: "a, ,b", on: "true" });
    const [amount, , note, , , , tags, on] = a.schema;
    assert.equal(shownValue(amount, a, {}), "2");
    assert.equal(shownValue(amount, a, { amount: "3,5" }), "3,5");
    assert.equal(shownValue(note, a, { note: null }), "");
    assert.deepEqual(shownValue(tags, a, {}), ["a", "b"]);
    assert.equal(shownValue(on, a, {}), false);
    assert.equal(shownValue(on, a, { on: true }), true);
  });

  test("a dependent select offers only what its parent's value lists, in choice order", () => {
    const a = placeApp();
    const city = a.schema[4];
    assert.deepEqual(offeredChoices(city, a, {}).map((c) => c.value), ["sp", "rj"]);
    assert.deepEqual(offeredChoices(city, a, { country: "pt" }).map((c) => c.value), ["lx", "po"]);
    assert.deepEqual(offeredChoices(city, a, { country: "xx" }), []);
  });

  test("a parent change falls back to the first offered value and ripples to its dependants", () => {
    const a = placeApp();
    const draft = changeDraft(a, {}, "country", "pt");
    assert.deepEqual(draft, { country: "pt", city: "lx", district: "alf" });
    // A value still offered stays, and so do its dependants.
    assert.deepEqual(changeDraft(a, {}, "city", "sp"), { city: "sp" });
    // Nothing offered for the new city: the district falls back to empty.
    assert.deepEqual(changeDraft(a, { country: "pt" }, "city", "po"), { country: "pt", city: "po", district: "" });
  });

  const checks = [
    ["a decimal comma within the bounds", 0, "3,5", null],
    ["a number past the upper bound", 0, "6", { kind: "number", min: 1, max: 5 }],
    ["a number with a second comma", 0, "3,5,1", { kind: "number", min: 1, max: 5 }],
    ["text that is no number, one bound", 1, "abc", { kind: "number", min: 1, max: undefined }],
    ["hex is no plain number", 1, "0x10", { kind: "number", min: 1, max: undefined }],
    ["empty required text", 2, "  ", { kind: "required" }],
    ["text past its max in code points", 2, "😀😀😀😀😀😀", { kind: "tooLong", max: 5 }],
    ["five emoji fit", 2, "😀😀😀😀😀", null],
    ["a choice not offered", 3, "fr", { kind: "choice" }],
    ["empty optional select", 3, "", null],
    ["too many picks", 6, ["a", "b", "c"], { kind: "picks", max: 2 }],
    ["a repeated pick", 6, ["a", "a"], { kind: "choice" }],
    ["an unknown pick", 6, ["z"], { kind: "choice" }],
    ["an ftp address", 8, "ftp://x.io", { kind: "url" }],
    ["an https address", 8, "https://x.io/a", null],
    ["a too long address", 8, `https://x.io/${"a".repeat(500)}`, { kind: "url" }],
    ["a time with one-digit hour", 9, "7:05", null],
    ["a time of 24:00", 9, "24:00", { kind: "time" }],
    ["a toggle", 7, "anything", null],
  ];
  for (const [name, index, value, problem] of checks) {
    test(`check: ${name}`, () => {
      const a = placeApp();
      assert.deepEqual(checkValue(a.schema[index], value), problem);
    });
  }

  const texts = [
    [{ kind: "number", min: 1, max: 5 }, { key: "m_appNumberRange", vars: { min: 1, max: 5 } }],
    [{ kind: "number", min: 1 }, { key: "m_appNumberAny" }],
    [{ kind: "tooLong", max: 5 }, { key: "m_appTooLong", vars: { n: 5 } }],
    [{ kind: "picks", max: 2 }, { key: "m_appPicks", vars: { n: 2 } }],
    [{ kind: "required" }, { key: "m_appRequired" }],
  ];
  for (const [problem, text] of texts) test(`problem text of ${problem.kind}`, () => assert.deepEqual(problemText(problem), text));

  test("a dependent select is checked against what it offers now", () => {
    const a = placeApp();
    assert.deepEqual(fieldProblem(a.schema[4], a, { country: "pt" }), { kind: "choice" });
    assert.equal(fieldProblem(a.schema[4], a, {}), null);
  });

  test("values to save: each kind's text, a decimal comma read as a point, connect fields left out", () => {
    const a = placeApp();
    const values = valuesToSave(a, { amount: "3,5", tags: ["b"], on: true, site: " https://x.io " });
    assert.deepEqual(values, [
      { key: "amount", value: "3.5" },
      { key: "loose", value: "" },
      { key: "note", value: "hi" },
      { key: "country", value: "br" },
      { key: "city", value: "sp" },
      { key: "district", value: "moo" },
      { key: "tags", value: "b" },
      { key: "on", value: "true" },
      { key: "site", value: "https://x.io" },
      { key: "at", value: "" },
    ]);
    assert.equal(valuesToSave(a, { amount: "9" }), null);
    assert.equal(valuesToSave(a, { country: "pt" }), null);
  });

  test("values to save for a setup form: only its keys, optional empty texts left out", () => {
    const a = placeApp();
    assert.deepEqual(valuesToSave(a, {}, ["note", "site", "on"]), [
      { key: "note", value: "hi" },
      { key: "on", value: "false" },
    ]);
    assert.equal(valuesToSave(a, {}, ["site"]), null);
    assert.equal(valuesToSave(a, {}, ["account"]), null);
  });
});

describe("top-level parts of the answer", () => {
  const pins = [
    [{ id: "a", when: "window", from: 9, to: 9 }, { id: "a", when: "window", afterMin: 15, from: 9, to: 18 }],
    [{ id: "a", when: "after", afterMin: 0 }, { id: "a", when: "after", afterMin: 15, from: 9, to: 18 }],
    [{ id: "a", when: "after", afterMin: 240, from: 22, to: 6 }, { id: "a", when: "after", afterMin: 240, from: 22, to: 6 }],
    [{ id: "a", when: "sometimes" }, null],
    [{ id: "A", when: "always" }, null],
    [null, null],
  ];
  for (const [pin, read] of pins) test(`pin ${JSON.stringify(pin)}`, () => assert.deepEqual(readPin({ pin }), read));

  test("carousel and quiet hours", () => {
    assert.deepEqual(readCarousel({ when: "idle", idleAfterS: "45", sessionsDwell: 4, petDwell: 300, order: ["pet", "sessions", "pet", "Bad", "clock"] }), {
      when: "idle",
      idleAfterS: 45,
      sessionsDwell: null,
      petDwell: 300,
      sessionsBetween: null,
      order: ["pet", "sessions", "clock"],
    });
    assert.equal(readCarousel({ idleAfterS: 5 }).idleAfterS, 60);
    assert.equal(readQuiet({ quiet: { on: "yes" } }), null);
    assert.deepEqual(readQuiet({ quiet: { on: false, from: "25:00", to: "07:30", active: true } }), { on: false, from: "22:00", to: "07:30", active: false });
  });

  test("alert kinds: reserved and repeated ids dropped, at most 8", () => {
    const list = [{ id: "test" }, { id: "rain", label: "Rain", level: "important", default: false }, { id: "rain" }, { id: "wind", on: true, new: true }];
    for (let i = 0; i < 10; i++) list.push({ id: `k${i}` });
    const types = readAlertTypes(list, "en");
    assert.equal(types.length, 8);
    assert.deepEqual(types[0], { id: "rain", label: "Rain", level: "important", on: false });
    assert.deepEqual(types[1], { id: "wind", label: "wind", level: "info", on: true, isNew: true });
  });

  test("alert history: records need a time and an outcome; counts above 1 only", () => {
    const history = readAlertHistory({ history: [{ at: 1, outcome: "dropped", why: "quiet", count: 3, type: "Rain" }, { at: "1", outcome: "test" }, { at: 2, outcome: "sent" }, { at: 3, outcome: "test", count: 1.5 }] });
    assert.deepEqual(history, [
      { at: 1, outcome: "dropped", type: null, title: "", why: "quiet", count: 3 },
      { at: 3, outcome: "test", type: null, title: "", why: null, count: 1 },
    ]);
  });

  test("folds: only boolean entries under short lower-case ids; broken storage reads as empty", () => {
    assert.deepEqual(readFolds('{"carousel":true,"advanced":"yes","Screen":false,"alerts":false}'), { carousel: true, alerts: false });
    assert.deepEqual(readFolds("{"), {});
    assert.deepEqual(readFolds("[true]"), {});
  });
});

describe("setup requests", () => {
  const status = {
    apps: [app("ignored", { needsSetup: true })],
    screen: {
      snapshot: {
        v: 1,
        apps: [
          app("cal", { calendarState: "asked", askCalendar: true, askAlerts: true, alerts: false }),
          app("w", { name: "Weather", askAlerts: true, alertsFor: { en: "rain" }, askNowPlaying: true, nowPlaying: null }),
          app("s", { needsSetup: true, reason: "Pick a city", keys: ["city", "Bad", "zip"] }),
          app("p", { askPlans: true, askSessions: true, sessions: true }),
          app("BAD", { needsSetup: true }),
        ],
      },
    },
  };

  test("setups first, then alerts, sessions, plans and each access group in order", () => {
    assert.deepEqual(setupRequests(status, "en"), [
      { id: "s", name: "s", kind: "setup", reason: "Pick a city", keys: ["city", "zip"] },
      { id: "w", name: "Weather", kind: "alerts", alerts: true, alertsFor: "rain" },
      { id: "p", name: "p", kind: "plans", plans: true },
      { id: "w", name: "Weather", kind: "nowPlaying", system: "nowPlaying" },
      { id: "cal", name: "cal", kind: "calendar", system: "calendar" },
    ]);
  });

  test("without a snapshot list the status's own list is read; at most 8", () => {
    const many = { apps: Array.from({ length: 10 }, (_, i) => app(`a${i}`, { needsSetup: true })) };
    assert.equal(setupRequests(many, "en").length, 8);
    assert.deepEqual(setupRequests({ screen: { snapshot: { v: 1 } }, apps: [app("x", { needsSetup: true })] }, "en").map((r) => r.id), ["x"]);
    assert.deepEqual(setupRequests(null, "en"), []);
  });

  test("identities: the kind for questions; reason and keys for setups", () => {
    const [setup, alerts] = setupRequests(status, "en");
    assert.equal(requestIdentity(alerts), requestIdentity({ ...alerts, name: "Other" }));
    assert.notEqual(requestIdentity(alerts), requestIdentity({ ...alerts, kind: "sessions" }));
    assert.notEqual(requestIdentity(setup), requestIdentity({ ...setup, reason: "Another" }));
    assert.notEqual(requestIdentity(setup), requestIdentity({ ...setup, keys: ["city"] }));
  });
});

describe("carousel move, choice lists and search", () => {
  const moves = [
    ["up before the neighbour", ["sessions", "a", "b", "pet"], ["sessions", "a", "b"], "b", -1, { order: ["sessions", "b", "a", "pet"], position: 2 }],
    ["down after the neighbour", ["sessions", "a", "b", "pet"], ["a", "b", "pet"], "a", 1, { order: ["sessions", "b", "a", "pet"], position: 3 }],
    ["the first up", ["a", "b"], ["a", "b"], "a", -1, null],
    ["the last down", ["a", "b"], ["a", "b"], "b", 1, null],
    ["a neighbour not stored", ["a", "b"], ["a", "c", "b"], "a", 1, null],
  ];
  for (const [name, order, shown, member, direction, result] of moves) {
    test(`move: ${name}`, () => assert.deepEqual(moveMember(order, shown, member, direction), result));
  }

  test("choice lists take the current value in order", () => {
    assert.deepEqual(dwellChoices(45), [5, 10, 15, 20, 30, 45, 60, 90, 120]);
    assert.deepEqual(dwellChoices(7), [5, 7, 10, 15, 20, 30, 45, 60, 90, 120]);
    assert.deepEqual(idleChoices(45), [10, 30, 45, 60, 120, 300, 600, 1800, 3600]);
    assert.deepEqual(pinDelayChoices(20), [5, 15, 20, 30, 60]);
  });

  test("search folds accents and case, shows 50 and counts all", () => {
    const choices = Array.from({ length: 80 }, (_, i) => ({ value: `v${i}`, label: `São Paulo ${i}` }));
    const found = searchChoices(choices, "SAO");
    assert.equal(found.shown.length, 50);
    assert.equal(found.total, 80);
    assert.equal(searchChoices(choices, "v79").total, 1);
    assert.equal(searchChoices(choices, "  ").total, 80);
  });

  test("localised text falls back to the other language", () => {
    assert.equal(localText({ pt: "Olá" }, "en"), "Olá");
    assert.equal(localText({ en: 3, pt: "x" }, "en"), "x");
    assert.equal(localText(["a"], "en"), "");
  });
});
