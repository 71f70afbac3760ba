// The shortcuts' field rules, the reminder and countdown commands and the reading of a
// reminder list.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import fc from "fast-check";
import {
  countdownCommand,
  countdownDate,
  countdownLabel,
  customMinutes,
  remindCommand,
  reminderLines,
  remindText,
  remindTime,
  sayText,
  typedDate,
  typedDigits,
  typedTime,
} from "../src/manager/shortcuts-model.js";

describe("field rules", () => {
  test("custom minutes keep to each kind's range", () => {
    const cases = [
      ["timer", "1440", 1440],
      ["timer", "1441", null],
      ["meeting", "480", 480],
      ["meeting", "481", null],
      ["focus", "180", 180],
      ["focus", "181", null],
      ["focus", "0", null],
      ["timer", "0005", 5],
      ["timer", "", null],
      ["timer", "12a", null],
      ["timer", "10000", null],
      ["nap", "10", null],
    ];
    for (const [kind, typed, want] of cases) assert.equal(customMinutes(kind, typed), want, `${kind} ${typed}`);
  });

  test("the say text: controls dropped, trimmed, 1 to 60, no dash first, not off", () => {
    const cases = [
      ["  Back at 3pm ", "Back at 3pm"],
      [" off ", null],
      ["OFF", null],
      ["offline", "offline"],
      ["-x", null],
      ["a\u0007b", "ab"],
      ["x".repeat(60), "x".repeat(60)],
      ["x".repeat(61), null],
      ["   ", null],
      [42, null],
    ];
    for (const [typed, want] of cases) assert.equal(sayText(typed), want, JSON.stringify(typed));
  });

  test("the reminder text: trimmed, 1 to 40, no word starting with a dash", () => {
    const cases = [
      [" Stand up ", "Stand up"],
      ["call -now", null],
      ["-call", null],
      ["well-known", "well-known"],
      ["tab\t-x", null],
      ["y".repeat(40), "y".repeat(40)],
      ["y".repeat(41), null],
      ["", null],
    ];
    for (const [typed, want] of cases) assert.equal(remindText(typed), want, JSON.stringify(typed));
  });

  test("reminder times: hours 0 to 23, minutes 00 to 59", () => {
    const cases = [
      ["7:05", "07:05"],
      ["07:05", "07:05"],
      ["23:59", "23:59"],
      ["24:00", null],
      ["7:5", null],
      ["7:60", null],
      ["705", null],
      ["", null],
    ];
    for (const [typed, want] of cases) assert.equal(remindTime(typed), want, typed);
  });

  test("countdown labels and dates", () => {
    const labels = [
      [" Holidays ", "Holidays"],
      ["Off", null],
      ["big -day", null],
      ["z".repeat(20), "z".repeat(20)],
      ["z".repeat(21), null],
    ];
    for (const [typed, want] of labels) assert.equal(countdownLabel(typed), want, typed);
    const dates = [
      ["5/9/2027", "5/9/2027"],
      ["5/9/27", null],
      ["15/10", "15/10"],
      ["5/9/", null],
      ["123/1", null],
    ];
    for (const [typed, want] of dates) assert.equal(countdownDate(typed), want, typed);
  });

  test("typing keeps only what each field takes", () => {
    const cases = [
      [typedDigits, "1a2b34 5", "1234"],
      [typedTime, "9h:45 am", "9:45"],
      [typedTime, "12:345", "12:34"],
      [typedDate, "5.9/2027/01", "59/2027/01"],
      [typedDigits, null, ""],
    ];
    for (const [keep, typed, want] of cases) assert.equal(keep(typed), want, `${keep.name} ${typed}`);
  });
});

describe("commands from the fields", () => {
  test("a reminder in minutes or at a time", () => {
    const cases = [
      [{ kind: "in", minutes: "15", time: "", text: " Tea " }, { cmd: "remind", kind: "in", minutes: 15, time: null, text: "Tea", n: null }],
      [{ kind: "daily", minutes: "15", time: "7:05", text: "Stretch" }, { cmd: "remind", kind: "daily", minutes: null, time: "07:05", text: "Stretch", n: null }],
      [{ kind: "weekdays", minutes: "", time: "24:00", text: "Stretch" }, null],
      [{ kind: "in", minutes: "1441", time: "", text: "Tea" }, null],
      [{ kind: "list", minutes: "15", time: "", text: "Tea" }, null],
      [{ kind: "at", minutes: "", time: "9:30", text: "see -me" }, null],
      [null, null],
    ];
    for (const [remind, want] of cases) assert.deepEqual(remindCommand(remind), want, JSON.stringify(remind));
  });

  test("a countdown needs both a label and a date", () => {
    assert.deepEqual(countdownCommand({ label: " Trip ", date: "5/9/2027" }), { cmd: "countdown", label: "Trip", date: "5/9/2027", off: false });
    assert.equal(countdownCommand({ label: "Trip", date: "" }), null);
    assert.equal(countdownCommand({ label: "", date: "5/9" }), null);
  });
});

describe("reminder lists", () => {
  test("numbered lines are removable; other lines are not", () => {
    const output = "Your reminders:\n1  Tea in 12 min\n  2\tStretch at 07:05 \n9 too far\n10 two digits\n3\n";
    assert.deepEqual(reminderLines(output), [
      { n: 1, text: "Tea in 12 min" },
      { n: 2, text: "Stretch at 07:05" },
    ]);
    assert.deepEqual(reminderLines("No reminders set."), []);
  });

  test("never throws and keeps numbers within 1 to 8", () => {
    fc.assert(
      fc.property(fc.oneof(fc.string(), fc.jsonValue()), (value) => {
        for (const line of reminderLines(value)) {
          assert.ok(line.n >= 1 && line.n <= 8);
          assert.ok(line.text.trim() !== "");
        }
      }),
    );
  });
});
