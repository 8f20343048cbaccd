// make test-web, assets/'s part: a file of the user's own, as a person adds
// one. In a copy of the source tree (on this checkout's .deps/), main.cpp
// loads assets/fixture.png and draws it beside the square; make package-web
// packs it, and the unzipped page shows it, in chromium and firefox. While
// PACKAGE.data downloads the page shows how far it is; missing, cut short
// or replaced, the page says so and the console why.
// Usage: node assets-test.mjs [--page DIR]
//        node assets-test.mjs --fixture TREE
//   --page DIR      the page such a copy made, unzipped into DIR elsewhere (by
//                   another release's emscripten, say), instead of a build here
//   --fixture TREE  only makes TREE such a copy: its main.cpp and assets/
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { after, before, test } from "node:test";

import { browsers, canvasPicture, drawnAtMiddle, encodePng, escaped, launch, program, programName, serve, sketch, waitFor } from "./browser.mjs";

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const kBuild = 900000, kStart = 60000; // ms; they only stop a hang

// The fixture as tests/sketch_test.h draws it: 32 x 32 pixels at (300, 300),
// in four colours (top left, right; bottom left, right).
const fixture = { x: 300, y: 300, size: 32, colours: [[255, 200, 0], [0, 200, 255], [120, 0, 255], [255, 255, 255]] };
const fixtureAt = (x, y) => fixture.colours[(x >= fixture.size / 2 ? 1 : 0) + (y >= fixture.size / 2 ? 2 : 0)];

// The fixture as a PNG.
const fixturePng = () => encodePng(fixture.size, fixture.size, fixtureAt);

// What is wrong with a picture that should be the square and the fixture, on black.
function mismatch(img) {
  if (img.width !== sketch.width || img.height !== sketch.height) return `picture is ${img.width} x ${img.height}`;
  const { x: sx, y: sy, size: ss, colour } = sketch.square;
  let wrong = 0, first = "";
  for (let y = 0; y < img.height; y++)
    for (let x = 0; x < img.width; x++) {
      const inFixture = x >= fixture.x && x < fixture.x + fixture.size && y >= fixture.y && y < fixture.y + fixture.size;
      const inSquare = x >= sx && x < sx + ss && y >= sy && y < sy + ss;
      const want = [...(inFixture ? fixtureAt(x - fixture.x, y - fixture.y) : inSquare ? colour : [0, 0, 0]), 255];
      const got = img.at(x, y);
      if (got.every((v, i) => v === want[i])) continue;
      if (wrong++ === 0) first = `first at (${x}, ${y}): ${got.join(", ")}, want ${want.join(", ")}`;
    }
  return wrong ? `${wrong} pixels wrong, ${first}` : "";
}

// Makes the tree's main.cpp the machinery's own sketch (tests/machinery/sketch.cpp)
// drawing assets/fixture.png beside the square, as a person would write it, with no other assets.
function makeFixture(tree) {
  const main = path.join(tree, "main.cpp");
  fs.copyFileSync(path.join(tree, "tests/machinery/sketch.cpp"), main);
  fs.rmSync(path.join(tree, "assets"), { recursive: true, force: true });
  const ready = "    if (!IsWindowReady()) return 1;\n", end = "        EndDrawing();\n";
  let source = fs.readFileSync(main, "utf8");
  assert.ok(source.includes(ready) && source.includes(end), "main.cpp has no IsWindowReady line and EndDrawing line to draw the fixture beside");
  source = source.replace(ready, `${ready}    Texture2D fixture = LoadTexture("assets/fixture.png");\n`);
  source = source.replace(end, `        DrawTexture(fixture, 300, 300, WHITE);\n${end}`);
  fs.writeFileSync(main, source);
  fs.mkdirSync(path.join(tree, "assets"));
  fs.writeFileSync(path.join(tree, "assets/fixture.png"), fixturePng());
}
if (process.argv.includes("--fixture")) {
  makeFixture(process.argv[process.argv.indexOf("--fixture") + 1]);
  process.exit(0);
}

const given = process.argv.includes("--page") ? process.argv[process.argv.indexOf("--page") + 1] : null;
let tree, page = given;
before(() => {
  if (given) return;
  tree = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-assets-web."));
  execFileSync("sh", ["-c", `'${root}/tests/machinery/sources.sh' '${root}' --sketch | tar -C '${tree}' -xf -`]);
  fs.symlinkSync(path.join(root, ".deps"), path.join(tree, ".deps"));
  makeFixture(tree);
  // A make of the user's own, not a part of the make that runs the tests.
  // The copy is no git checkout: the zip's file times are this one's last commit's.
  const epoch = execFileSync("git", ["-C", root, "log", "-1", "--format=%ct"], { encoding: "utf8" }).trim();
  const env = { ...process.env, MAKEFLAGS: "", MFLAGS: "", MAKELEVEL: "", SOURCE_DATE_EPOCH: epoch };
  execFileSync("make", ["-C", tree, "package-web"], { env, stdio: ["ignore", "ignore", "inherit"], timeout: kBuild });
  page = path.join(tree, "page");
  fs.mkdirSync(page);
  const zip = fs.readdirSync(path.join(tree, "build")).find((f) => f.startsWith(`${program}-`) && f.endsWith("-web.zip"));
  execFileSync("unzip", ["-q", path.join(tree, "build", zip)], { cwd: page });
});
after(() => tree && fs.rmSync(tree, { recursive: true, force: true }));

test("the package carries its .data file beside the page, and make package-web the page as one file", () => {
  assert.deepEqual(fs.readdirSync(page).sort(), ["LICENSES.txt", "index.html", `${program}.data`, `${program}.js`, `${program}.svg`, `${program}.wasm`]);
  if (!given) assert.ok(fs.readdirSync(path.join(tree, "build")).some((f) => new RegExp(`^${escaped(program)}-[\\d.]+\\.html$`).test(f)), "make package-web made no single file");
});

// The page from `host`, in a browser of its own, with what it logged.
async function open(name, host, url = host.url) {
  const browser = await launch({ browser: name });
  const tab = await browser.newPage();
  await tab.setViewport({ width: 800, height: 700, deviceScaleFactor: 1 });
  const log = [];
  tab.on("console", (m) => log.push(`${m.type()}: ${m.text()}`));
  tab.on("pageerror", (e) => log.push(`pageerror: ${e}`));
  await tab.goto(url);
  return { browser, tab, log };
}

const message = (tab) => tab.evaluate(() => !document.getElementById("failed").hidden && document.getElementById("failed").textContent);

for (const name of browsers) {
  test(`${name}: the page as one file, opened from file://, holds its files too: the fixture beside the square exactly`, async () => {
    const single = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-single.")), "page.html");
    execFileSync(process.execPath, [path.join(root, "web/single.mjs"), page, single]);
    const { browser, tab, log } = await open(name, null, pathToFileURL(single).href);
    try {
      let why = "";
      const seen = await waitFor(async () => (why = mismatch(await canvasPicture(tab))) === "", kStart, 100);
      assert.ok(seen, `${why}; the console said:\n${log.join("\n")}`);
      assert.ok(log.includes("log: INFO: FILEIO: [assets/fixture.png] File loaded successfully"), log.join("\n"));
      assert.deepEqual(log.filter((l) => /^(warn|error|pageerror):|^log: (WARNING|ERROR|FATAL): /.test(l)), []);
    } finally {
      await browser.close();
      fs.rmSync(path.dirname(single), { recursive: true, force: true });
    }
  });

  test(`${name}: the page shows the fixture beside the square exactly, with its progress shown while its .data file downloads`, async () => {
    // The data comes in two halves; the second only once the page has shown the first.
    let release;
    const released = new Promise((resolve) => (release = resolve));
    const data = fs.readFileSync(path.join(page, `${program}.data`));
    const host = await serve(page, 0, {
      routes: {
        [`/${program}.data`]: (req, res) => {
          res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": data.length });
          res.write(data.subarray(0, data.length >> 1));
          released.then(() => res.end(data.subarray(data.length >> 1)));
        },
      },
    });
    const { browser, tab, log } = await open(name, host);
    try {
      const progress = () => tab.evaluate(() => document.getElementById("assets")?.textContent ?? "");
      assert.ok(await waitFor(async () => /^Loading its files: [1-9]\d?% of 1 KB$/.test(await progress()), kStart),
        `the page showed no progress, but "${await progress()}"; the console said:\n${log.join("\n")}`);
      assert.equal(await drawnAtMiddle(tab), false, "the sketch ran before its files were in");
      release();
      let why = "";
      const seen = await waitFor(async () => (why = mismatch(await canvasPicture(tab))) === "", kStart, 100);
      assert.ok(seen, `${why}; the console said:\n${log.join("\n")}`);
      assert.equal(await progress(), "", "the progress stayed on the page");
      assert.ok(log.includes("log: INFO: FILEIO: [assets/fixture.png] File loaded successfully"), log.join("\n"));
      assert.deepEqual(log.filter((l) => /^(warn|error|pageerror):|^log: (WARNING|ERROR|FATAL): /.test(l)), []);
    } finally {
      await browser.close();
      host.server.close();
    }
  });

  const broken = [
    { what: "no .data file", with: null, says: new RegExp(`${escaped(program)}\\.data\\) did not load`) },
    { what: "the .data file cut short", with: (d) => d.subarray(0, d.length - 10), says: new RegExp(`${escaped(program)}\\.data\\) did not load`) },
    { what: "a .data file of the same size but other bytes", with: (d) => Buffer.from(d).fill(0, 40, 60), says: new RegExp(`${escaped(program)}\\.data\\) are damaged`) },
  ];
  for (const fault of broken)
    test(`${name}: with ${fault.what} the page says its files did not load, and the console says why`, async () => {
      const copy = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-page."));
      for (const f of fs.readdirSync(page)) fs.copyFileSync(path.join(page, f), path.join(copy, f));
      const data = path.join(copy, `${program}.data`);
      if (fault.with) fs.writeFileSync(data, fault.with(fs.readFileSync(data)));
      else fs.rmSync(data);
      const host = await serve(copy);
      const { browser, tab, log } = await open(name, host);
      try {
        assert.ok(await waitFor(() => message(tab), kStart), `no message on the page; the console said:\n${log.join("\n")}`);
        assert.match(await message(tab), fault.says);
        assert.ok(log.some((l) => l.startsWith(`error: ${programName} could not start: its files`)), log.join("\n"));
        assert.equal(await drawnAtMiddle(tab), false);
      } finally {
        await browser.close();
        host.server.close();
        fs.rmSync(copy, { recursive: true, force: true });
      }
    });
}
