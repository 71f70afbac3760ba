// The checks on what the user types as a gadget's or an owner's name and as a birthday.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  NAME_MAX,
  cleanGadgetName,
  formatBirthday,
  gadgetNameError,
  isBirthday,
  withProductPrefix,
} from "../src/wizard/gadgets.js";

describe("cleanGadgetName", () => {
  test("length is counted in code points, up to 20", () => {
    const cases = [
      ["a".repeat(20), "a".repeat(20)],
      ["a".repeat(21), null],
      // Precomposed accented letters, one code point each.
      ["éàçõüñÉÀÇÕÜÑâêîôûãíó", "éàçõüñÉÀÇÕÜÑâêîôûãíó"],
      ["éàçõüñÉÀÇÕÜÑâêîôûãíóú", null],
      // Twenty letters outside the basic plane are forty UTF-16 units but twenty code points.
      ["𝒜".repeat(20), "𝒜".repeat(20)],
      ["𝒜".repeat(21), null],
    ];
    for (const [text, want] of cases) assert.equal(cleanGadgetName(text), want, text);
    assert.equal(NAME_MAX, 20);
  });

  test("control characters go before the length is counted; the rest is trimmed", () => {
    const cases = [
      ["  Desk  ", "Desk"],
      ["De\u0000sk\u007f", "Desk"],
      ["Des\u001fk", "Desk"],
      ["\tDesk\n", "Desk"],
      // Twenty letters with control characters among them still fit.
      [`${"a".repeat(10)}\u0001\u0002${"b".repeat(10)}`, `${"a".repeat(10)}${"b".repeat(10)}`],
      // A control character inside leaves the spaces around it, which then stay inside.
      ["a \u0007 b", "a  b"],
    ];
    for (const [text, want] of cases) assert.equal(cleanGadgetName(text), want, JSON.stringify(text));
  });

  test("a format character refuses the name, with its own message", () => {
    const invisible = [
      "De\u200bsk", // zero-width space
      "\u2066Desk\u2069", // isolates
      "Desk\u061c", // Arabic letter mark
      "\ufeffDesk", // byte order mark, which trim() would quietly take
      "\u202ekseD", // right-to-left override
      "\u200eDesk\u200f", // direction marks
      "Desk\u00ad", // soft hyphen
      "a".repeat(30) + "\u200b",
    ];
    for (const text of invisible) {
      assert.equal(cleanGadgetName(text), null, JSON.stringify(text));
      assert.equal(gadgetNameError(text), "nameInvisible", JSON.stringify(text));
    }
    const cases = [
      ["Desk", null],
      ["  Mesa da Jú ", null],
      ["שולחן 2", null],
      ["Desk \u{1F469}\u200D\u{1F4BB}", null], // an emoji sequence holds a joiner
      ["a".repeat(21), "badName"],
      ["\u0000", "badName"],
      ["", "badName"],
    ];
    for (const [text, want] of cases) assert.equal(gadgetNameError(text), want, JSON.stringify(text));
    // C1 control characters are dropped like the C0 ones.
    assert.equal(cleanGadgetName("De\u0085sk\u009f"), "Desk");
  });

  test("nothing left means no name", () => {
    for (const text of ["", "   ", "\u0000\u0001", "\u007f ", null, undefined]) {
      assert.equal(cleanGadgetName(text), null, JSON.stringify(text));
    }
  });
});

describe("isBirthday", () => {
  test("day/month with the real length of the month; 29 February always counts", () => {
    const cases = [
      ["14/03", true],
      ["29/02", true],
      ["30/02", false],
      ["31/04", false],
      ["30/04", true],
      ["31/12", true],
      ["01/01", true],
      ["00/01", false],
      ["01/00", false],
      ["01/13", false],
      [" 14/03 ", true],
    ];
    for (const [text, want] of cases) assert.equal(isBirthday(text), want, text);
  });

  test("only two digits, a slash and two digits", () => {
    for (const text of ["1/3", "14/3", "14-03", "1403", "14/03/1990", "１４/０３", "", null]) {
      assert.equal(isBirthday(text), false, JSON.stringify(text));
    }
  });
});

describe("formatBirthday", () => {
  test("digits only, at most four, the slash after the day once a third digit comes", () => {
    const cases = [
      ["", ""],
      ["1", "1"],
      ["14", "14"],
      ["140", "14/0"],
      ["1403", "14/03"],
      ["14/03", "14/03"],
      ["14/0", "14/0"],
      ["14/039", "14/03"],
      ["14.03.1990", "14/03"],
      ["a1b4", "14"],
      ["14/", "14"],
    ];
    for (const [text, want] of cases) assert.equal(formatBirthday(text), want, text);
  });
});

describe("withProductPrefix", () => {
  test("a name gains the product word in front unless it starts with it", () => {
    const cases = [
      ["Desk", "Tovik Desk"],
      ["Tovik Desk", "Tovik Desk"],
      ["Tovik", "Tovik"],
      ["my Tovik", "Tovik my Tovik"],
    ];
    for (const [text, want] of cases) assert.equal(withProductPrefix(text), want, text);
  });
});
