// make bench-web: the sketch's page against the floor (web-floor.html, the
// same square straight on WebGL 2), in headless chromium; and what the page
// weighs; with --single FILE, also the page as one file (web/single.mjs),
// opened from file:// as a double-click opens it. Usage: node web.mjs DIR [ROUNDS] [--single FILE]
//
// Each round opens the sketch, then the floor (interleaved, so that a busy
// moment of the machine falls on both), each in a new tab of one browser
// that has opened both once before, as a visitor's browser is already
// running, and times by the page's own clock (performance.now(), from the
// navigation) the first WebGL draw call. The server forbids caching, so
// every run fetches every file. For the sketch it also says where that time went:
// fetching its files, compiling and starting the wasm, raylib's InitWindow
// (its first to its last start-up line), and the first frame.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { canvasPicture, launch, program, serve, squareMismatch, waitFor } from "../tests/web/browser.mjs";

const single = process.argv.includes("--single") ? path.resolve(process.argv.splice(process.argv.indexOf("--single"), 2)[1]) : null;
const dir = process.argv[2] ?? "build/web";
// 21 rounds: the first draw moves by a frame of the browser's (about 20 ms)
// from one round to the next, and the median of fewer moved by 0.2 x the floor
// between runs.
const rounds = Math.max(9, Number(process.argv[3] ?? 21));
const here = path.dirname(fileURLToPath(import.meta.url));
// The targets: the page's weight (js + wasm, gzip -9) and its first draw.
const kMaxKiB = 40;
const kMaxRatio = 1.5;

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const spread = (v) => `${median(v).toFixed(0)} (${Math.min(...v).toFixed(0)}-${Math.max(...v).toFixed(0)})`;

// Recorded in the page from its first moment: the first draw call, when the
// wasm was compiled and instantiated, and when raylib printed each line.
function instrument() {
  window.bench = { lines: [] };
  for (const name of ["drawElements", "drawArrays"]) {
    const draw = WebGL2RenderingContext.prototype[name];
    WebGL2RenderingContext.prototype[name] = function (...args) {
      window.bench.firstDraw ??= performance.now();
      return draw.apply(this, args);
    };
  }
  for (const name of ["instantiate", "instantiateStreaming"]) {
    const instantiate = WebAssembly[name];
    WebAssembly[name] = (...args) => {
      window.bench.compileStart ??= performance.now();
      return instantiate(...args).then((result) => {
        window.bench.instantiated ??= performance.now();
        return result;
      });
    };
  }
  // raylib's lines as the program prints them (the page hands them to the
  // console later, in one go): through the Module the page sets up.
  let module;
  Object.defineProperty(window, "Module", {
    configurable: true,
    get: () => module,
    set: (m) => {
      const print = m.print;
      m.print = (text) => {
        window.bench.lines.push([performance.now(), String(text)]);
        return print(text);
      };
      module = m;
    },
  });
}

// One page in a new tab: its timings, in ms from the navigation.
async function open(browser, url) {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 800, height: 700, deviceScaleFactor: 1 });
    await page.evaluateOnNewDocument(instrument);
    await page.goto(url, { waitUntil: "domcontentloaded" });
    if (!(await waitFor(() => page.evaluate(() => window.bench.firstDraw !== undefined), 60000, 5)))
      throw new Error(`${url}: nothing drawn in 60 s`);
    // The first draw call is made: the square must then be on the canvas.
    await waitFor(async () => squareMismatch(await canvasPicture(page)) === "", 10000);
    const wrong = squareMismatch(await canvasPicture(page));
    if (wrong) throw new Error(`${url}: ${wrong}`);
    return await page.evaluate((program) => {
      const fetched = (name) => performance.getEntriesByType("resource").find((e) => e.name.endsWith(name))?.responseEnd;
      const lines = window.bench.lines.filter(([t]) => t <= window.bench.firstDraw);
      return {
        firstDraw: window.bench.firstDraw,
        js: fetched(`${program}.js`),
        wasm: fetched(`${program}.wasm`),
        instantiated: window.bench.instantiated,
        initStart: lines[0]?.[0],
        initEnd: lines.at(-1)?.[0],
      };
    }, program);
  } finally {
    await page.close();
  }
}

const browser = await launch();
const sketch = await serve(dir);
const floor = await serve(here);
const sketchUrl = sketch.url, floorUrl = `${floor.url}web-floor.html`, singleUrl = single && pathToFileURL(single).href;
// Once each, unmeasured: the files and the browser in the machine's caches.
await open(browser, sketchUrl);
await open(browser, floorUrl);
if (single) await open(browser, singleUrl);
const runs = { sketch: [], floor: [], single: [] };
for (let round = 1; round <= rounds; round++) {
  runs.sketch.push(await open(browser, sketchUrl));
  runs.floor.push(await open(browser, floorUrl));
  if (single) runs.single.push(await open(browser, singleUrl));
  console.error(`bench-web: round ${round}/${rounds}: sketch ${runs.sketch.at(-1).firstDraw.toFixed(0)} ms, floor ${runs.floor.at(-1).firstDraw.toFixed(0)} ms` +
    (single ? `, single file ${runs.single.at(-1).firstDraw.toFixed(0)} ms` : ""));
}
await browser.close();
sketch.server.close();
floor.server.close();

console.log("\nfile            bytes    gzip -9");
let raw = 0, gz = 0;
for (const name of ["index.html", `${program}.js`, `${program}.wasm`]) {
  const data = fs.readFileSync(path.join(dir, name));
  // As gzip -9 compresses it from a pipe (so without a file name).
  const z = execFileSync("gzip", ["-9"], { input: data, maxBuffer: 1 << 26 }).length;
  if (name !== "index.html") {
    raw += data.length;
    gz += z;
  }
  console.log(`${name.padEnd(14)} ${String(data.length).padStart(7)} ${String(z).padStart(10)}`);
}
console.log(`${"js + wasm".padEnd(14)} ${String(raw).padStart(7)} ${String(gz).padStart(10)}`);
if (single) {
  const data = fs.readFileSync(single);
  const z = execFileSync("gzip", ["-9"], { input: data, maxBuffer: 1 << 28 }).length;
  console.log(`${"the one file".padEnd(14)} ${String(data.length).padStart(7)} ${String(z).padStart(10)}`);
}

const s = runs.sketch.map((r) => r.firstDraw), f = runs.floor.map((r) => r.firstDraw);
const ratio = median(s) / median(f);
console.log(`\nnavigation to the first draw call, ms, median of ${rounds} interleaved rounds (min-max):`);
console.log(`  sketch  ${spread(s)}, ${ratio.toFixed(2)}x the floor`);
console.log(`  floor   ${spread(f)}`);
if (single) console.log(`  the one file, from file://  ${spread(runs.single.map((r) => r.firstDraw))}, ${(median(runs.single.map((r) => r.firstDraw)) / median(f)).toFixed(2)}x the floor`);

// Where the sketch's time goes, each step from the end of the one before.
const steps = [
  [`fetching the page, ${program}.js and ${program}.wasm`, (r) => Math.max(r.js, r.wasm)],
  ["compiling and instantiating the wasm, past its fetch", (r) => Math.max(r.instantiated, r.js, r.wasm)],
  ["the runtime's start, up to raylib's first line", (r) => r.initStart],
  ["InitWindow: raylib's first to its last start-up line", (r) => r.initEnd],
  ["the first frame, up to its draw call", (r) => r.firstDraw],
];
console.log("\nwhere the sketch's time goes, ms, median (min-max):");
let before = () => 0;
for (const [name, at] of steps) {
  const from = before;
  console.log(`  ${name.padEnd(54)} ${spread(runs.sketch.map((r) => at(r) - from(r)))}`);
  before = at;
}

const kib = gz / 1024;
console.log("\ntarget                                            measured             met");
console.log(`weight: js + wasm <= ${kMaxKiB} KiB with gzip -9              ${kib.toFixed(1)} KiB`.padEnd(71) + (kib <= kMaxKiB ? "yes" : "NO"));
console.log(`first draw <= ${kMaxRatio.toFixed(2)} x the floor's                    ${ratio.toFixed(2)} x floor`.padEnd(71) + (ratio <= kMaxRatio ? "yes" : "NO"));
