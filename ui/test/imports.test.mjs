// No module under src may reach itself again through its static imports: a circle makes the
// order modules run in depend on which one the bundle happens to load first.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), "../src");

// Relative specifiers of `import … from`, `export … from` and bare `import "…"` at the start of a
// line; dynamic import() loads later, so it cannot close a circle at load time.
function staticImports(text) {
  const found = [];
  const pattern = /^[ \t]*(?:import|export)\b(?:[^;"'`]*?\bfrom)?[ \t]*["'](\.{1,2}\/[^"']+)["']/gm;
  for (const match of text.matchAll(pattern)) found.push(match[1]);
  return found;
}

function moduleFiles(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && /\.m?js$/.test(entry.name))
    .map((entry) => join(entry.parentPath, entry.name));
}

function importGraph(dir) {
  const graph = new Map();
  for (const file of moduleFiles(dir)) {
    const targets = staticImports(readFileSync(file, "utf8")).map((spec) => resolve(dirname(file), spec));
    graph.set(relative(dir, file), targets.map((target) => relative(dir, target)));
  }
  return graph;
}

// One circle per back edge met in a depth-first walk; none at all means the graph has none.
function findCycles(graph) {
  const cycles = [];
  const done = new Set();
  const path = [];
  const onPath = new Set();
  const visit = (node) => {
    path.push(node);
    onPath.add(node);
    for (const next of graph.get(node) ?? []) {
      if (onPath.has(next)) cycles.push([...path.slice(path.indexOf(next)), next]);
      else if (!done.has(next)) visit(next);
    }
    path.pop();
    onPath.delete(node);
    done.add(node);
  };
  for (const node of [...graph.keys()].sort()) if (!done.has(node)) visit(node);
  return cycles;
}

describe("static imports", () => {
  test("every written form is read, dynamic and package imports are not", () => {
    const text = [
      'import { a } from "./a.js";',
      "import {\n  b,\n  c,\n} from '../core/b.js';",
      'import * as d from "./d.js";',
      'import "./side.js";',
      'export { e } from "./e.js";',
      'export * from "../f.js";',
      'import assert from "node:assert";',
      'const g = await import("./g.js");',
      'export const h = "./h.js";',
      '// import { i } from "./i.js";',
    ].join("\n");
    assert.deepEqual(staticImports(text), ["./a.js", "../core/b.js", "./d.js", "./side.js", "./e.js", "../f.js"]);
  });

  test("a circle is named from where it closes", () => {
    const cases = [
      [{ "a.js": ["b.js"], "b.js": ["c.js"], "c.js": [] }, []],
      [{ "a.js": ["b.js"], "b.js": ["c.js"], "c.js": ["a.js"] }, [["a.js", "b.js", "c.js", "a.js"]]],
      [{ "a.js": ["a.js"] }, [["a.js", "a.js"]]],
      // Two roads to one module are not a circle.
      [{ "a.js": ["b.js", "c.js"], "b.js": ["d.js"], "c.js": ["d.js"], "d.js": [] }, []],
    ];
    for (const [edges, want] of cases) assert.deepEqual(findCycles(new Map(Object.entries(edges))), want, JSON.stringify(edges));
  });

  test("no module under src imports itself round a circle", () => {
    const graph = importGraph(SRC);
    assert.ok((graph.get(join("manager", "index.js")) ?? []).length > 0, "the manager's entry reads as importing nothing");
    const cycles = findCycles(graph).map((cycle) => cycle.join(" → "));
    assert.deepEqual(cycles, [], `import circles:\n${cycles.join("\n")}`);
  });
});
