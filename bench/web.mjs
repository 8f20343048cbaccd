// make bench-web: the sketch's page against the floor (web-floor.html, the
// same square straight on WebGL 2), in headless chromium. For each: the time
// from navigation to the first frame with the square, median of five fresh
// browsers; and the sketch's files, raw and gzipped. Usage: node web.mjs DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

import { canvasPicture, drawnAtMiddle, launch, serve, squareMismatch, waitFor } from "../web/browser.mjs";

const dir = process.argv[2] ?? "build/web";
const here = path.dirname(fileURLToPath(import.meta.url));
const kRounds = 5;

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

async function firstFrameMs(url) {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 700, deviceScaleFactor: 1 });
    await page.goto("about:blank");
    const t0 = performance.now();
    await page.goto(url, { waitUntil: "domcontentloaded" });
    if (!(await waitFor(() => drawnAtMiddle(page), 60000, 1))) throw new Error(`${url}: nothing drawn in 60 s`);
    const ms = performance.now() - t0;
    const wrong = squareMismatch(await canvasPicture(page));
    if (wrong) throw new Error(`${url}: ${wrong}`);
    return ms;
  } finally {
    await browser.close();
  }
}

const sketch = await serve(dir);
const floor = await serve(here);
const times = { sketch: [], floor: [] };
for (let round = 1; round <= kRounds; round++) {
  times.sketch.push(await firstFrameMs(sketch.url));
  times.floor.push(await firstFrameMs(`${floor.url}web-floor.html`));
  console.error(`bench-web: round ${round}/${kRounds}: sketch ${times.sketch.at(-1).toFixed(0)} ms, floor ${times.floor.at(-1).toFixed(0)} ms`);
}
sketch.server.close();
floor.server.close();

console.log("\nfile            bytes    gzipped");
let raw = 0, gz = 0;
for (const name of ["index.html", "vantorel.js", "vantorel.wasm"]) {
  const data = fs.readFileSync(path.join(dir, name));
  const z = zlib.gzipSync(data, { level: 9 }).length;
  raw += data.length;
  gz += z;
  console.log(`${name.padEnd(14)} ${String(data.length).padStart(7)} ${String(z).padStart(10)}`);
}
console.log(`${"together".padEnd(14)} ${String(raw).padStart(7)} ${String(gz).padStart(10)}`);
const s = median(times.sketch), f = median(times.floor);
console.log(`\nnavigation to the first frame with the square, median of ${kRounds} (min-max):`);
console.log(`  sketch  ${s.toFixed(0)} ms (${Math.min(...times.sketch).toFixed(0)}-${Math.max(...times.sketch).toFixed(0)}), ${(s / f).toFixed(2)}x the floor`);
console.log(`  floor   ${f.toFixed(0)} ms (${Math.min(...times.floor).toFixed(0)}-${Math.max(...times.floor).toFixed(0)})`);
