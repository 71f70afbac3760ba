// Pure readings of the app settings form and the schedule and pin controls.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  accuracyText,
  carouselOrder,
  controlKind,
  idleLabel,
  outcomeText,
  pinCommand,
  pinWhenText,
  placeText,
  placeValue,
  withFromHour,
} from "../src/manager/app-settings-model.js";

describe("accuracy text", () => {
  const cases = [
    [8, "en", "±10 m"],
    [14, "en", "±10 m"],
    [996, "en", "±1000 m"],
    [1234, "en", "±1.2 km"],
    [1234, "pt", "±1,2 km"],
    [9_949, "en", "±9.9 km"],
    [12_345, "en", "±12 km"],
    [12_345, "pt", "±12 km"],
  ];
  for (const [metres, lang, want] of cases) {
    test(`${metres} m in ${lang} reads ${want}`, () => assert.equal(accuracyText(metres, lang), want));
  }
});

describe("control by choice count", () => {
  const cases = [
    [{ type: "select" }, 4, "segmented"],
    [{ type: "select" }, 5, "list"],
    [{ type: "select" }, 12, "list"],
    [{ type: "select" }, 13, "search"],
    [{ type: "select", picks: 2 }, 12, "segmented"],
    [{ type: "select", picks: 2 }, 13, "search"],
    [{ type: "text", suggest: "free" }, 0, "suggest"],
    [{ type: "text" }, 0, "input"],
    [{ type: "toggle" }, 0, "toggle"],
    [{ type: "connect", provider: "google" }, 0, "connect"],
  ];
  for (const [field, offered, want] of cases) {
    test(`${JSON.stringify(field)} with ${offered} choices: ${want}`, () => assert.equal(controlKind(field, offered), want));
  }
});

describe("place text", () => {
  test("joins the region only when there is one", () => {
    assert.equal(placeText({ name: "Porto", region: "Norte" }), "Porto, Norte");
    assert.equal(placeText({ name: "Lisbon", region: "" }), "Lisbon");
    assert.equal(placeText({ name: "Lisbon", region: "  " }), "Lisbon");
    assert.equal(placeText({ name: "Lisbon" }), "Lisbon");
  });
  test("a coordinate field takes four decimals; a text field is cut to its length", () => {
    assert.equal(placeValue({ coords: true }, { name: "X", lat: 41.149612, lon: -8.6 }), "41.1496,-8.6000");
    assert.equal(placeValue({ max: 8 }, { name: "São Paulo", region: "SP" }), "São Paul");
  });
});

describe("schedule and pin readings", () => {
  test("idle delays read as an hour, whole minutes or seconds", () => {
    assert.deepEqual(idleLabel(3600), { key: "m_appsIdleHour" });
    assert.deepEqual(idleLabel(120), { key: "m_appsIdleMin", vars: { n: 2 } });
    assert.deepEqual(idleLabel(90), { key: "m_appsDwellSec", vars: { n: 90 } });
    assert.deepEqual(idleLabel(45), { key: "m_appsDwellSec", vars: { n: 45 } });
  });
  test("pin texts and commands carry only their condition's values", () => {
    const window = { when: "window", afterMin: 15, from: 7, to: 21 };
    assert.deepEqual(pinWhenText(window), { key: "m_appPinnedWhen_window", vars: { from: "07:00", to: "21:00" } });
    assert.deepEqual(pinCommand("clock", window), { cmd: "appsPin", id: "clock", when: "window", from: 7, to: 21 });
    assert.deepEqual(pinCommand("clock", { ...window, when: "after" }), { cmd: "appsPin", id: "clock", when: "after", afterMin: 15 });
    assert.deepEqual(pinCommand("clock", { ...window, when: "idle" }), { cmd: "appsPin", id: "clock", when: "idle" });
  });
  test("a from hour equal to the to hour pushes the to hour on, 23 wrapping to 0", () => {
    assert.deepEqual(withFromHour({ when: "window", from: 9, to: 23 }, 23), { when: "window", from: 23, to: 0 });
    assert.deepEqual(withFromHour({ when: "window", from: 9, to: 12 }, 12), { when: "window", from: 12, to: 13 });
    assert.deepEqual(withFromHour({ when: "window", from: 9, to: 12 }, 10), { when: "window", from: 10, to: 12 });
  });
  test("the carousel order keeps sessions and pet to the rotation and appends unlisted members", () => {
    const apps = [{ id: "a" }, { id: "b" }, { id: "c" }];
    const has = { sessions: true, pet: true };
    assert.deepEqual(carouselOrder([], apps, { ...has, rotation: true }), ["sessions", "a", "b", "c", "pet"]);
    assert.deepEqual(carouselOrder([], apps, { ...has, rotation: false }), ["a", "b", "c"]);
    assert.deepEqual(carouselOrder(["b", "gone", "pet", "sessions"], apps, { sessions: false, pet: true, rotation: true }), ["b", "pet", "a", "c"]);
  });
  test("a dropped alert with a reason reads its reason; a count above one is carried", () => {
    assert.deepEqual(outcomeText({ outcome: "dropped", why: "quiet", count: 1 }), { key: "m_alertWhy_quiet", count: null });
    assert.deepEqual(outcomeText({ outcome: "dropped", why: null, count: 2 }), { key: "m_alertOut_dropped", count: 2 });
    assert.deepEqual(outcomeText({ outcome: "delivered", why: "quiet", count: 1 }), { key: "m_alertOut_delivered", count: null });
  });
});
