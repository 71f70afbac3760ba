// Turns a web build folder into the C++ source of the program's asset table:
//
//   node embed.mjs <build folder> <output .cpp>
//
// Each file becomes one Brotli-compressed byte array, found by its absolute path ("/" plus its
// path inside the folder). The source is written only when its text changes, so an unchanged
// web build does not recompile it.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";
import { listFiles } from "./build.mjs";

const BYTES_PER_LINE = 20;

// Paths go into C++ string literals as they are: allow only characters that need no escaping.
const SAFE_PATH = /^\/[A-Za-z0-9._~\/-]+$/;

function compress(data) {
  return brotliCompressSync(data, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_SIZE_HINT]: data.length,
    },
  });
}

function byteLines(bytes) {
  const lines = [];
  for (let start = 0; start < bytes.length; start += BYTES_PER_LINE) {
    const row = Array.from(bytes.subarray(start, start + BYTES_PER_LINE), (b) => `0x${b.toString(16).padStart(2, "0")}`);
    lines.push(`    ${row.join(", ")},`);
  }
  return lines.join("\n");
}

// The C++ source for the files of buildDir, with totals for the log.
export function assetTableSource(buildDir) {
  const files = listFiles(buildDir);
  if (files.length === 0) throw new Error(`${buildDir} holds no files`);
  const arrays = [];
  const rows = [];
  let raw = 0;
  let packed = 0;
  files.forEach((file, index) => {
    const path = `/${file}`;
    if (!SAFE_PATH.test(path)) throw new Error(`${path}: a path with characters the table does not take`);
    const data = readFileSync(join(buildDir, file));
    const content = compress(data);
    raw += data.length;
    packed += content.length;
    arrays.push(
      `// ${path}: ${data.length} bytes\n` +
        `static const std::uint8_t asset_${index}[] = {\n${byteLines(content)}\n};\n`,
    );
    rows.push(`    {"${path}", asset_${index}},`);
  });

  const source =
    "// Generated from the web build by ui/embed.mjs: do not edit.\n" +
    "#include <cstdint>\n\n" +
    '#include "assets/embedded_assets.h"\n\n' +
    "namespace tovik {\nnamespace {\n\n" +
    arrays.join("\n") +
    "\nconst EmbeddedAsset assets[] = {\n" +
    rows.join("\n") +
    "\n};\n\n}  // namespace\n\n" +
    "AssetTable embedded_assets() { return assets; }\n\n" +
    "}  // namespace tovik\n";
  return { source, count: files.length, raw, packed };
}

function main(args) {
  if (args.length !== 2) {
    console.error("usage: node embed.mjs <build folder> <output .cpp>");
    return 2;
  }
  const [buildDir, output] = args.map((arg) => resolve(arg));
  try {
    const { source, count, raw, packed } = assetTableSource(buildDir);
    mkdirSync(dirname(output), { recursive: true });
    if (!existsSync(output) || readFileSync(output, "utf8") !== source) writeFileSync(output, source);
    console.log(`asset table: ${count} files, ${raw} bytes, ${packed} bytes compressed`);
    return 0;
  } catch (error) {
    console.error(`asset table failed: ${error.message}`);
    return 1;
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
