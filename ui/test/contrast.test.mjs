// The colour tokens against WCAG AA, read from the style sheet itself: text 4.5:1 on every
// background it is set on, control borders, the focus ring and the switch's track 3:1, in the
// light and the dark theme, each also with more contrast asked for.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";

const TOKENS = readFileSync(new URL("../src/style/tokens.css", import.meta.url), "utf8");

// The declarations of each top-level block (an at-rule's inner blocks under "<at-rule> <selector>").
function blocks(css) {
  const out = new Map();
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  const walk = (body, prefix) => {
    let at = 0;
    while (at < body.length) {
      const open = body.indexOf("{", at);
      if (open < 0) break;
      let depth = 1;
      let close = open + 1;
      while (depth > 0 && close < body.length) {
        if (body[close] === "{") depth += 1;
        else if (body[close] === "}") depth -= 1;
        close += 1;
      }
      const head = body.slice(at, open).trim();
      const inner = body.slice(open + 1, close - 1);
      if (head.startsWith("@")) walk(inner, `${prefix}${head} `);
      else out.set(`${prefix}${head}`, declarations(inner));
      at = close;
    }
  };
  walk(text, "");
  return out;
}

function declarations(body) {
  const out = {};
  for (const part of body.split(";")) {
    const match = /^\s*(--[\w-]+)\s*:\s*([^]+?)\s*$/.exec(part);
    if (match) out[match[1]] = match[2];
  }
  return out;
}

const sheet = blocks(TOKENS);
const block = (head) => {
  assert.ok(sheet.has(head), `no block "${head}" in tokens.css`);
  return sheet.get(head);
};
const LIGHT = block(":root");
const DARK = block(':root[data-theme="dark"]');
const SYSTEM_DARK = block('@media (prefers-color-scheme: dark) :root:not([data-theme="light"])');
const MORE = block("@media (prefers-contrast: more) :root:is([data-theme], :not([data-theme]))");

// A theme's tokens with var() resolved; fixed colours (white) named directly.
function theme(...layers) {
  const raw = Object.assign({}, ...layers);
  const value = (name, seen = new Set()) => {
    assert.ok(!seen.has(name), `${name} refers to itself`);
    const text = raw[name];
    assert.ok(text !== undefined, `no token ${name}`);
    const ref = /^var\((--[\w-]+)\)$/.exec(text);
    return ref ? value(ref[1], new Set([...seen, name])) : text;
  };
  return (name) => (name.startsWith("#") ? name : value(name));
}

function luminance(hex) {
  assert.match(hex, /^#[0-9a-f]{6}$/i, `not a #rrggbb colour: ${hex}`);
  const [r, g, b] = [1, 3, 5].map((at) => {
    const c = parseInt(hex.slice(at, at + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const [x, y] = [luminance(a), luminance(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

// The page's backgrounds: the main area, the rail, cards and fields, problem and alert boxes.
const PAGE = ["--bg", "--bg-2", "--surface", "--alert-bg"];

// [what, foreground, backgrounds, least ratio]
const PAIRS = [
  ["text", "--ink", PAGE, 4.5],
  ["secondary text", "--ink-2", PAGE, 4.5],
  ["warnings and field errors", "--amber-ink", PAGE, 4.5],
  ["links and update texts", "--blue-ink", PAGE, 4.5],
  ["ok status lines", "--green-ink", PAGE, 4.5],
  ["danger texts", "--danger-ink", PAGE, 4.5],
  ["primary buttons", "--on-amber", ["--amber", "--amber-hover"], 4.5],
  ["danger buttons", "#ffffff", ["--danger"], 4.5],
  ["running and live chips", "#ffffff", ["--chip-run", "--chip-live"], 4.5],
  ["the pressed language", "--bg", ["--ink"], 4.5],
  ["the face's word", "--peach", ["--screen"], 4.5],
  ["code digits", "--digit-ink", ["--screen"], 4.5],
  ["placeholders, on the field", "--hint", ["--surface"], 4.5],
  ["field, button and row borders", "--control-line", ["--bg", "--bg-2", "--surface"], 3],
  ["the pairing-code boxes' edge", "--digit-edge", ["--bg", "--bg-2", "--surface"], 3],
  ["the switch when on", "--green-ink", ["--surface", "--bg"], 3],
  ["an invalid field's border", "--amber-ink", ["--surface"], 3],
  ["the focus ring", "--focus", PAGE, 3],
];

const THEMES = [
  ["light", theme(LIGHT)],
  ["dark", theme(LIGHT, DARK)],
  ["light, more contrast", theme(LIGHT, MORE)],
  ["dark, more contrast", theme(LIGHT, DARK, MORE)],
];

describe("contrast of the tokens", () => {
  for (const [name, token] of THEMES) {
    test(name, () => {
      const short = [];
      for (const [what, fg, backgrounds, least] of PAIRS) {
        for (const bg of backgrounds) {
          const ratio = contrast(token(fg), token(bg));
          if (ratio < least) short.push(`${what}: ${fg} ${token(fg)} on ${bg} ${token(bg)} is ${ratio.toFixed(2)}:1, needs ${least}:1`);
        }
      }
      assert.deepEqual(short, []);
    });
  }

  test("the system's dark appearance gets the same tokens as the dark theme", () => {
    assert.deepEqual(SYSTEM_DARK, DARK);
  });

  test("the ratio itself: black on white is 21:1, a colour on itself 1:1, either way round", () => {
    assert.equal(contrast("#000000", "#ffffff"), 21);
    assert.equal(contrast("#ffffff", "#000000"), 21);
    assert.equal(contrast("#7484ff", "#7484ff"), 1);
    // A known pair: #767676 on white is the lightest grey that passes for text.
    assert.ok(contrast("#767676", "#ffffff") >= 4.5 && contrast("#777777", "#ffffff") < 4.5);
  });
});
