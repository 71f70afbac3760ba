// The screen module as the real program ships it: the window's page fetches it from the
// program's own /assets/ address, instantiates it in WebKit's engine with the five system
// imports, and replays one renderer scenario on its raw exports. Its answers and screens must
// equal the native replay's (renderer.golden) byte for byte.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { screenModuleName } from '../../ui/build.mjs';
import { Driver, programHome, removeHome } from './webdriver.mjs';

const binary = process.env.TOVIK_HUB_BINARY;
const golden = process.env.TOVIK_GOLDEN_DIR;
const modulePath = process.env.TOVIK_SCREEN_MODULE;
const logs = process.env.TOVIK_E2E_OUT ?? tmpdir();
if (!binary) throw new Error('TOVIK_HUB_BINARY names the program under test');
if (!golden || !modulePath) throw new Error('TOVIK_GOLDEN_DIR and TOVIK_SCREEN_MODULE name the native replay and the built module');

const SCENARIO = 'card-leaves';
const scenarios = fileURLToPath(new URL('../renderer/scenarios/', import.meta.url));
const { home, env } = programHome('tovik-e2e-screen-module-');
let driver;

before(async () => {
    driver = await Driver.start({ binary, env, log: join(logs, 'e2e-screen-module-driver.log') });
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'));
});

after(async () => {
    await driver?.quit();
    await removeHome(home);
});

// Runs in the page. The size checks are the page wrapper's, so the module gets what the other
// replays give it.
async function replayRaw({ url, calls, blobs }) {
    let memory = null;
    const view = () => new DataView(memory.buffer);
    const imports = {
        wasi_snapshot_preview1: {
            fd_close: () => 0,
            fd_write: (_fd, iovs, count, written) => {
                let total = 0;
                for (let i = 0; i < count; i += 1) total += view().getUint32(iovs + i * 8 + 4, true);
                view().setUint32(written, total >>> 0, true);
                return 0;
            },
            fd_seek: () => 70,
            environ_sizes_get: (count, size) => {
                view().setUint32(count, 0, true);
                view().setUint32(size, 0, true);
                return 0;
            },
            environ_get: () => 0,
        },
    };
    const answer = await fetch(url);
    if (!answer.ok) throw new Error(`${url}: ${answer.status}`);
    const fetched = new Uint8Array(await answer.arrayBuffer());
    const { instance } = await WebAssembly.instantiate(fetched, imports);
    const x = instance.exports;
    memory = x.memory;
    x._initialize();

    const encoder = new TextEncoder();
    const put = (address, bytes) => {
        new Uint8Array(memory.buffer, address, bytes.length).set(bytes);
        return bytes.length;
    };
    const bytesOf = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const blob = (ref) => (ref === null ? new Uint8Array(0) : bytesOf(blobs[ref.slice('blob:'.length)]));
    const text = (value, below) => {
        const bytes = encoder.encode(value);
        return bytes.length < below ? put(x.tovik_screen_input(), bytes) : null;
    };
    const loader = (bytes, max, call) => (bytes.length > max ? 2 : call(bytes.length ? put(x.tovik_screen_frame_buffer(), bytes) : 0));
    const base64 = (bytes) => {
        let out = '';
        for (let i = 0; i < bytes.length; i += 0x8000) out += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(out);
    };
    const u = (n) => Number(n) >>> 0;

    const answers = [];
    const shots = {};
    for (const call of calls) {
        const [name, ...rest] = call;
        const a = rest.length && typeof rest.at(-1) === 'object' && rest.at(-1) !== null ? rest.slice(0, -1) : rest;
        const withText = (below, fn) => {
            const length = text(a[0], below);
            return length === null ? 1 : fn(length);
        };
        const run = {
            init: () => (x.tovik_screen_init(u(a[0]), u(a[1]), u(a[2]), u(a[3]), u(a[4]), u(a[5])), null),
            config: () => withText(6144, (n) => x.tovik_screen_config(n)),
            feed: () => withText(6144, (n) => x.tovik_screen_feed(n, u(a[1]))),
            mode7: () => withText(6144, (n) => x.tovik_screen_mode7(n)),
            look: () => withText(6144, (n) => (x.tovik_screen_look(n, a[1] ? 1 : 0) === 0 ? 0 : 1)),
            tz: () => {
                const length = text(a[0], 6144);
                if (length !== null) x.tovik_screen_tz(length);
                return null;
            },
            tool: () => (x.tovik_screen_tool(text(a[0], 6144) ?? 0), null),
            card: () => (a[0] === null ? x.tovik_screen_card(0, a[1] ? 1 : 0) : withText(1025, (n) => x.tovik_screen_card(n, a[1] ? 1 : 0))),
            mesh: () => withText(1025, (n) => x.tovik_screen_mesh(n, u(a[1]), u(a[2]), u(a[3]))),
            frame: () => loader(blob(a[1]), 60140, (n) => x.tovik_screen_frame(u(a[0]), n)),
            tiles: () => loader(blob(a[0]), 8460, (n) => x.tovik_screen_tiles(n)),
            anim: () => loader(blob(a[0]), 37260, (n) => x.tovik_screen_anim(n, a[1] ? 1 : 0, u(a[2]))),
            anim_tick: () => x.tovik_screen_anim_tick(u(a[0])),
            fx_tick: () => (x.tovik_screen_fx_tick(u(a[0])) === 1 ? 1 : 0),
            app: () => x.tovik_screen_app(u(a[0])),
            tick: () => x.tovik_screen_tick(u(a[0]), u(a[1])),
            mood: () => x.tovik_screen_mood(),
            checkpoint: () => {
                shots[a[0]] = base64(new Uint8Array(memory.buffer, x.tovik_screen_fb(), 240 * 240 * 2));
                return null;
            },
        }[name];
        if (!run) throw new Error(`no such call: ${name}`);
        answers.push(run());
    }
    return { size: fetched.length, answers, shots };
}

test(`the embedded module replays ${SCENARIO} in the window as the native build does`, async () => {
    const module = readFileSync(modulePath);
    const { calls } = JSON.parse(readFileSync(join(scenarios, `${SCENARIO}.json`), 'utf8'));
    const blobs = {};
    for (const call of calls) {
        for (const arg of call) {
            if (typeof arg === 'string' && arg.startsWith('blob:')) {
                const name = arg.slice('blob:'.length);
                blobs[name] = readFileSync(join(golden, 'blobs', `${name}.bin`)).toString('base64');
            }
        }
    }
    const result = await driver.executeAsync(
        `const [args, done] = arguments;
         (${replayRaw.toString()})(args).then(done, (error) => done({ error: String(error) }));`,
        [{ url: `/assets/${screenModuleName(module)}`, calls, blobs }],
    );
    assert.equal(result.error, undefined);
    assert.equal(result.size, module.length, 'the program serves the module the build made');
    const native = JSON.parse(readFileSync(join(golden, SCENARIO, 'answers.json'), 'utf8'));
    assert.deepEqual(result.answers, native);
    const checkpoints = calls.filter((call) => call[0] === 'checkpoint').map((call) => call[1]);
    assert.ok(checkpoints.length > 0);
    for (const checkpoint of checkpoints) {
        const webkit = Buffer.from(result.shots[checkpoint], 'base64');
        const expected = readFileSync(join(golden, SCENARIO, `${checkpoint}.rgb565`));
        assert.equal(webkit.length, expected.length);
        const at = webkit.findIndex((byte, i) => byte !== expected[i]);
        if (at >= 0) {
            const pixel = at >> 1;
            assert.fail(`${checkpoint}: first difference at pixel (${pixel % 240}, ${Math.floor(pixel / 240)}): ` +
                `0x${webkit.readUInt16LE(pixel * 2).toString(16)} in WebKit, 0x${expected.readUInt16LE(pixel * 2).toString(16)} natively`);
        }
    }
});
