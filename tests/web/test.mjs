// make test-web: the page in headless chromium and firefox, as a visitor's
// browser shows it; every page check runs in each. Usage: node test.mjs DIR
// (the folder make web wrote, or one the web package unzipped to).
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import net from "node:net";
import os from "node:os";
import { after, before, test } from "node:test";

import {
  blendedPixels,
  browserFrames,
  browsers,
  bufferPicture,
  canvasPicture,
  drawnAtMiddle,
  escaped,
  launch,
  program,
  programName,
  serve,
  sketch,
  squareMismatch,
  tourMismatch,
  waitFor,
} from "./browser.mjs";

const dir = process.argv[2] ?? "build/web";
// --package: DIR is where make package-web's zip was unzipped, with the
// machinery's own sketch (tests/machinery/sketch.cpp) in place of the program.
const unzipped = process.argv.includes("--package");
// --tour TOUR: the tour's page (tests/machinery/tour.cpp built for the web) is in TOUR.
const tourDir = process.argv.includes("--tour") ? process.argv[process.argv.indexOf("--tour") + 1] : null;
// --single FILE: the same page as one file (web/single.mjs), which opens from file://.
const singleFile = process.argv.includes("--single") ? path.resolve(process.argv[process.argv.indexOf("--single") + 1]) : null;
const kStart = 60000; // ms; only stops a hang
const root = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
let site;

let tourSite;
before(async () => {
  site = await serve(dir);
  if (tourDir) tourSite = await serve(tourDir);
});
after(() => {
  site?.server.close();
  tourSite?.server.close();
});

const desktop = { width: 800, height: 700, deviceScaleFactor: 1 };

// The page in a browser of its own, on a screen of this size, with what it
// logged and every uncaught error. The page's WebGL draw calls are counted
// (window.draws: raylib makes one a frame, for its one batch), and so are the
// animation frames the browser runs (window.animationFrames).
async function open(name, { webgl = true, viewport = desktop, url = null } = {}) {
  const browser = await launch({ webgl, browser: name });
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const log = [], errors = [];
  page.on("console", (m) => log.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.evaluateOnNewDocument(() => {
    window.draws = 0;
    window.animationFrames = 0;
    const count = () => {
      window.animationFrames++;
      requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
    // What the page asks of texture filtering: [pname, value] of each texParameterf.
    window.texParameterf = [];
    const texParameterf = WebGL2RenderingContext.prototype.texParameterf;
    WebGL2RenderingContext.prototype.texParameterf = function (target, pname, value) {
      window.texParameterf.push([pname, value]);
      return texParameterf.call(this, target, pname, value);
    };
    for (const name of ["drawElements", "drawArrays"]) {
      const draw = WebGL2RenderingContext.prototype[name];
      WebGL2RenderingContext.prototype[name] = function (...args) {
        window.draws++;
        return draw.apply(this, args);
      };
    }
  });
  await page.goto(url ?? site.url, { waitUntil: "load" });
  return { browser, page, log, errors };
}

// Draws and the browser's own animation frames over `ms` of the page's clock.
function drawsPerFrame(page, ms) {
  return page.evaluate(
    (ms) =>
      new Promise((resolve) => {
        let frames = 0, first = 0, draws = 0;
        const step = (now) => {
          if (!first) {
            first = now;
            draws = window.draws;
          } else {
            frames++;
            if (now - first >= ms) return resolve({ frames, draws: window.draws - draws, ms: now - first });
          }
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    ms,
  );
}

for (const name of browsers) {
  test(`${name}: the page shows the square exactly, on black, at its first frame and a second later`, async () => {
    const { browser, page, log, errors } = await open(name);
    try {
      assert.ok(await waitFor(() => drawnAtMiddle(page), kStart), `nothing was ever drawn; the console said:\n${log.join("\n")}`);
      assert.equal(squareMismatch(await canvasPicture(page)), "", "at the first frame");
      await browserFrames(page, 60);
      assert.equal(squareMismatch(await canvasPicture(page)), "", "60 browser frames later");
      assert.equal(await page.title(), sketch.title);
      // raylib's own start-up lines, in the console (the page has no file
      // system, and its working directory is still the root), and no warning
      // or error at all, the browser's or raylib's.
      for (const line of [
        "INFO: Initializing raylib 6.0",
        "INFO: PLATFORM: WEB: Initialized successfully",
        "INFO: SYSTEM: Working Directory: /",
      ])
        assert.ok(log.includes(`log: ${line}`), `no "${line}" in the console:\n${log.join("\n")}`);
      assert.deepEqual(log.filter((l) => /^(warn|error):|^log: (WARNING|ERROR|FATAL): /.test(l)), []);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  // Where the page is opened: a desktop at 1x and 2x, and a phone.
  const screens = [
    { name: "a 1x desktop", viewport: desktop, room: true },
    { name: "a 2x desktop", viewport: { width: 1280, height: 800, deviceScaleFactor: 2 }, room: true },
    {
      name: "a phone, 390 x 844 at 3x",
      viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
      room: false,
    },
  ];
  for (const screen of screens)
    test(`${name}: on ${screen.name} the canvas fits, square, unsmoothed, with every pixel the square's or black`, async () => {
      const { browser, page, log } = await open(name, { viewport: screen.viewport });
      try {
        assert.ok(await waitFor(() => drawnAtMiddle(page), kStart), `nothing was ever drawn:\n${log.join("\n")}`);
        const layout = await page.evaluate(() => {
          const r = document.querySelector("canvas").getBoundingClientRect();
          const root = document.documentElement;
          return { x: r.x, y: r.y, width: r.width, height: r.height, client: root.clientWidth, scroll: root.scrollWidth };
        });
        const where = JSON.stringify(layout);
        assert.equal(layout.width, layout.height, `not square: ${where}`);
        assert.ok(layout.x >= 0 && layout.x + layout.width <= layout.client, `cut off: ${where}`);
        assert.ok(layout.scroll <= layout.client, `the page overflows sideways: ${where}`);
        if (screen.room) {
          assert.equal(layout.width, 500, `not 500 CSS px where there is room: ${where}`);
          assert.ok(Number.isInteger(layout.x) && Number.isInteger(layout.y), `not at whole pixels: ${where}`);
        } else {
          assert.equal(layout.width, screen.viewport.width, `not as wide as the screen: ${where}`);
        }
        const shot = await canvasPicture(page);
        const side = Math.round(layout.width * screen.viewport.deviceScaleFactor);
        assert.equal(`${shot.width} x ${shot.height}`, `${side} x ${side}`, "the canvas's device pixels");
        assert.equal(blendedPixels(shot), 0, "device pixels that are neither the square's colour nor black");
        assert.equal(squareMismatch(bufferPicture(shot)), "", "the buffer as shown");
      } finally {
        await browser.close();
      }
    });

  test(`${name}: one frame is drawn for each frame the browser shows, none while the tab is hidden, and again once shown`, async () => {
    const { browser, page, log } = await open(name);
    try {
      assert.ok(await waitFor(() => drawnAtMiddle(page), kStart), log.join("\n"));
      const shown = await drawsPerFrame(page, 2500);
      const ratio = shown.draws / shown.frames;
      assert.ok(Math.abs(ratio - 1) <= 0.02, `${shown.draws} draws in ${shown.frames} browser frames (${shown.ms.toFixed(0)} ms)`);

      // Another tab in front, as a visitor opens one.
      const other = await browser.newPage();
      await other.bringToFront();
      assert.ok(await waitFor(() => page.evaluate(() => document.visibilityState === "hidden"), kStart), "the tab never became hidden");
      // The window the draws are counted over, not a wait for anything. The
      // browser's own animation frames are counted too: Firefox still runs
      // some for a hidden tab, and the page must not draw on them.
      const counts = () => page.evaluate(() => ({ draws: window.draws, frames: window.animationFrames }));
      const before = await counts();
      await new Promise((resolve) => setTimeout(resolve, 3000));
      const after = await counts();
      assert.equal(after.draws - before.draws, 0,
        `${after.draws - before.draws} draws in 3 s while hidden (the browser ran ${after.frames - before.frames} animation frames)`);

      await page.bringToFront();
      assert.ok(await waitFor(() => page.evaluate(() => document.visibilityState === "visible"), kStart), "the tab never came back");
      const back = await page.evaluate(() => window.draws);
      assert.ok(await waitFor(async () => (await page.evaluate(() => window.draws)) > back + 10, kStart), "no drawing once shown again");
      assert.equal(squareMismatch(await canvasPicture(page)), "", "shown again");
    } finally {
      await browser.close();
    }
  });

  test(`${name}: Escape changes nothing: a page cannot close its tab, so the square stays and no error is raised`, async () => {
    const { browser, page, log, errors } = await open(name);
    try {
      assert.ok(await waitFor(() => drawnAtMiddle(page), kStart), log.join("\n"));
      await page.focus("canvas");
      await page.keyboard.press("Escape");
      await browserFrames(page, 60);
      assert.equal(squareMismatch(await canvasPicture(page)), "", "after Escape");
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  // All of raylib on the page: text in its default font, a 3D view, a
  // generated texture and the audio device, from a program of one's own.
  test(`${name}: the tour shows its text, its 3D view and its generated texture, and raises no error`, { skip: !tourDir }, async () => {
    const { browser, page, log, errors } = await open(name, { url: tourSite?.url });
    try {
      let why = "";
      const seen = await waitFor(async () => (why = tourMismatch(await canvasPicture(page))) === "", kStart, 100);
      assert.ok(seen, `${why}; the console said:\n${log.join("\n")}`);
      assert.ok(log.includes("log: INFO: FONT: Default font loaded successfully (224 glyphs)"), log.join("\n"));
      assert.ok(log.some((l) => /^log: (INFO: AUDIO: Device initialized successfully|WARNING: AUDIO: Failed to initialize)/.test(l)),
        `no word from the audio device:\n${log.join("\n")}`);
      // Anisotropic filtering, 4x: set on the texture, or raylib's word that
      // this browser has none; and no WebGL error either way.
      const anisotropy = (await page.evaluate(() => window.texParameterf)).filter(([pname]) => pname === 0x84fe);
      const none = log.includes("log: WARNING: GL: Anisotropic filtering not supported");
      assert.ok(none ? anisotropy.length === 0 : anisotropy.some(([, value]) => value === 4),
        `anisotropy set: ${JSON.stringify(anisotropy)}; the console said:\n${log.join("\n")}`);
      // (The browsers' own words about the audio device's Web Audio nodes are not WebGL's.)
      assert.deepEqual(log.filter((l) => /^(warn|error):/.test(l) && /WebGL|INVALID_(ENUM|VALUE|OPERATION)/.test(l)), []);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  // A host that serves a damaged or missing file: the page says so, and
  // the console says why, never a blank page.
  const broken = [
    { what: "a damaged .wasm", file: `${program}.wasm`, with: Buffer.from("not a WebAssembly module"), says: new RegExp(`${escaped(program)}\\.wasm`) },
    { what: "no .wasm", file: `${program}.wasm`, with: null, says: new RegExp(`${escaped(program)}\\.wasm`) },
    { what: "no .js", file: `${program}.js`, with: null, says: new RegExp(`${escaped(program)}\\.js`) },
  ];
  for (const fault of broken)
    test(`${name}: with ${fault.what} the page says it could not start, and the console says why`, async () => {
      const copy = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-page."));
      for (const f of fs.readdirSync(dir)) fs.copyFileSync(path.join(dir, f), path.join(copy, f));
      if (fault.with) fs.writeFileSync(path.join(copy, fault.file), fault.with);
      else fs.rmSync(path.join(copy, fault.file));
      const host = await serve(copy);
      const { browser, page, log } = await open(name, { url: host.url });
      try {
        const message = () => page.evaluate(() => !document.getElementById("failed").hidden && document.getElementById("failed").textContent);
        assert.ok(await waitFor(message, kStart), `no message on the page; the console said:\n${log.join("\n")}`);
        assert.match(await message(), fault.says);
        assert.equal(await page.evaluate(() => document.getElementById("canvas").hidden), true);
        assert.ok(log.some((l) => l.startsWith(`error: ${programName} could not start: `) && fault.says.test(l)), log.join("\n"));
      } finally {
        await browser.close();
        host.server.close();
        fs.rmSync(copy, { recursive: true, force: true });
      }
    });

  test(`${name}: from a host that sends the .wasm as another type, the page shows the square all the same`, async () => {
    const host = await serve(dir, 0, { as: { ".wasm": "application/octet-stream" } });
    const { browser, page, log, errors } = await open(name, { url: host.url });
    try {
      assert.ok(await waitFor(() => drawnAtMiddle(page), kStart), `nothing was ever drawn; the console said:\n${log.join("\n")}`);
      assert.equal(squareMismatch(await canvasPicture(page)), "");
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      host.server.close();
    }
  });

  test(`${name}: the single file opened with a double-click (file://) shows the square exactly, with no warning or error`, { skip: !singleFile }, async () => {
    const { browser, page, log, errors } = await open(name, { url: pathToFileURL(singleFile).href });
    try {
      assert.ok(await waitFor(() => drawnAtMiddle(page), kStart), `nothing was ever drawn; the console said:\n${log.join("\n")}`);
      assert.equal(squareMismatch(await canvasPicture(page)), "");
      assert.equal(await page.title(), sketch.title);
      assert.deepEqual(log.filter((l) => /^(warn|error):|^log: (WARNING|ERROR|FATAL): /.test(l)), []);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  test(`${name}: the page's index.html opened as a file says what works instead, and nothing of reloading`, async () => {
    const { browser, page, errors } = await open(name, { url: pathToFileURL(path.resolve(dir, "index.html")).href });
    try {
      const said = () => page.evaluate(() => !document.getElementById("from-file").hidden && document.body.innerText);
      assert.ok(await waitFor(said, kStart), "the page never said it cannot run as a file");
      const text = await said();
      assert.match(text, /single file/);
      assert.match(text, /static web server/);
      assert.doesNotMatch(text, /reload/i);
      assert.equal(await page.evaluate(() => document.getElementById("canvas").hidden), true);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  test(`${name}: as a game portal embeds it, under a sub-path in another origin's iframe, it shows the square exactly, and a click into it gives it the keyboard`, async () => {
    const game = await serve(dir, 0, { base: `/games/${program}/` });
    const at = new URL(game.url);
    at.hostname = "localhost"; // another origin than the portal's 127.0.0.1
    const portal = await serve(dir, 0, {
      routes: {
        "/": (req, res) =>
          res
            .writeHead(200, { "Content-Type": "text/html; charset=utf-8" })
            .end(`<!doctype html><title>portal</title><p>A portal's page</p><iframe src="${at.href}" width="600" height="600" allow="autoplay; fullscreen"></iframe>`),
      },
    });
    const { browser, page, log, errors } = await open(name, { url: portal.url });
    try {
      const frame = () => page.frames().find((f) => f.url().startsWith(at.href));
      const drawn = async () => frame() && (await frame().$("canvas")) && squareMismatch(await canvasPicture(frame())) === "";
      assert.ok(await waitFor(drawn, kStart), `the square was never drawn exactly in the portal's frame; the console said:\n${log.join("\n")}`);
      await frame().evaluate(() => {
        window.keys = [];
        addEventListener("keydown", (e) => window.keys.push(e.code), true);
      });
      await (await frame().$("canvas")).click();
      await page.keyboard.press("KeyA");
      assert.ok(await waitFor(() => frame().evaluate(() => window.keys.includes("KeyA")), 10_000), "a key after a click into the frame never reached the program");
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      game.server.close();
      portal.server.close();
    }
  });

  test(`${name}: without WebGL the page says so plainly, and raises no error`, async () => {
    const { browser, page, errors } = await open(name, { webgl: false });
    try {
      const shown = await page.evaluate(() => ({
        message: !document.getElementById("no-webgl").hidden && document.getElementById("no-webgl").textContent,
        canvas: !document.getElementById("canvas").hidden,
      }));
      assert.match(shown.message || "", /needs WebGL 2/);
      assert.equal(shown.canvas, false);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });
}

test("the package holds the page at its top, its icon, and the licences of all that is in it", { skip: !unzipped }, () => {
  // PACKAGE.data when the tree's program has its own files in assets/ (a dot file is not one).
  const assets = path.join(root, "assets");
  const hasAssets = fs.existsSync(assets) && fs.readdirSync(assets, { recursive: true }).some((f) => !f.split("/").some((p) => p.startsWith(".")) && fs.statSync(path.join(assets, f)).isFile());
  const want = ["LICENSES.txt", "index.html", `${program}.js`, `${program}.svg`, `${program}.wasm`, ...(hasAssets ? [`${program}.data`] : [])];
  assert.deepEqual(fs.readdirSync(dir).sort(), want.sort());
  const licences = fs.readFileSync(path.join(dir, "LICENSES.txt"), "utf8");
  // The program's own, raylib's and each bundled file compiled in, and emscripten's runtime.
  assert.match(licences, new RegExp(`^== ${escaped(programName)} ==\\n\\nCopyright \\(c\\) `, "m"));
  assert.match(licences, /^Files: raylib-[^/]+\/\*$/m);
  for (const component of fs.readFileSync(path.join(root, ".deps/web/share/doc/linked/components"), "utf8").split("\n").filter(Boolean))
    assert.ok(licences.includes(`\nFiles: ${component}\n`), `no paragraph for ${component}`);
  assert.match(licences, /^Upstream-Name: emscripten$/im);
  for (const library of ["musl", "libcxx", "libcxxabi", "compiler-rt"])
    assert.match(licences, new RegExp(`system/lib/(libc/)?${library}/`), `no paragraph for emscripten's ${library}`);
});

// web/single.mjs on the package: quiet for a small page, says a large one is
// large, and stops, naming what, on a page whose way of naming its files it
// does not know, rather than make a file that cannot start.
test("the page as one file is said to be large over the size given, and not made from a page it does not know", { skip: !unzipped }, () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-single."));
  try {
    const single = (from, ...large) => spawnSync(process.execPath, [path.join(root, "web/single.mjs"), from, path.join(work, "one.html"), ...large], { encoding: "utf8" });
    const small = single(dir);
    assert.equal(small.status, 0, small.stderr);
    assert.equal(small.stdout + small.stderr, "");
    const large = single(dir, "0.05");
    assert.equal(large.status, 0, large.stderr);
    assert.match(large.stdout, /^single: .*one\.html is 0\.\d MB, over 0\.05 MB: .* slow to open; the zip serves the same page in parts\n$/);
    const changed = path.join(work, "changed");
    fs.cpSync(dir, changed, { recursive: true });
    const index = path.join(changed, "index.html");
    fs.writeFileSync(index, fs.readFileSync(index, "utf8").replace(`script.src = "${program}.js";`, `script.src = "./${program}.js";`));
    fs.rmSync(path.join(work, "one.html"));
    const refused = single(changed);
    assert.equal(refused.status, 1);
    assert.match(refused.stderr, new RegExp(`^single: index\\.html names script\\.src = "${escaped(program)}\\.js"; 0 times, not 1; web/single\\.mjs must follow the page's change\n$`));
    assert.equal(fs.existsSync(path.join(work, "one.html")), false);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

// The limits the best-known game portals publish for an uploaded zip.
test("the package keeps to what game portals take: index.html at its top, relative names in exact case, at most 1,000 files, paths of at most 240 characters", { skip: !unzipped }, () => {
  const files = fs.readdirSync(dir, { recursive: true }).filter((f) => fs.statSync(path.join(dir, f)).isFile());
  assert.ok(files.includes("index.html"));
  assert.ok(files.length <= 1000, `${files.length} files`);
  for (const f of files) assert.ok(f.length <= 240, `${f}: ${f.length} characters`);
  const lower = new Map();
  for (const f of files) {
    assert.ok(!lower.has(f.toLowerCase()), `${f} and ${lower.get(f.toLowerCase())} differ only in case`);
    lower.set(f.toLowerCase(), f);
  }
  // Each file the page and its script name: relative, and there in the same case.
  const named = new Set();
  for (const f of ["index.html", `${program}.js`]) {
    const text = fs.readFileSync(path.join(dir, f), "utf8");
    for (const m of text.matchAll(/(?:href|src)="([^"#]+)"|fetch\("([^"]+)"\)|\.src = "([^"]+)"/g)) {
      const name = m[1] ?? m[2] ?? m[3];
      if (!/^(data|blob):/.test(name)) named.add(name); // made in the page, not fetched
    }
  }
  assert.ok(named.has(`${program}.wasm`) && named.has(`${program}.js`), [...named].join(", "));
  for (const name of named) {
    assert.doesNotMatch(name, /^(\/|[a-z]+:)/i, `${name} is not relative`);
    if (name === `${program}.data` && !files.includes(name)) continue; // named by the page's loader only when there are assets
    assert.ok(files.includes(name), `the page names ${name}, which is not in the zip in that case`);
  }
});

test("make serve on a port that is taken says so in one line, with what to do, and exits 1", async () => {
  const holder = net.createServer();
  await new Promise((resolve) => holder.listen(0, "127.0.0.1", resolve));
  const port = String(holder.address().port);
  try {
    const serve = spawn(process.execPath, [new URL("../../web/serve.mjs", import.meta.url).pathname, dir, port]);
    let out = "", err = "";
    serve.stdout.on("data", (d) => (out += d));
    serve.stderr.on("data", (d) => (err += d));
    const status = await new Promise((resolve) => serve.on("exit", resolve));
    assert.equal(status, 1);
    assert.equal(out, "");
    assert.match(err, new RegExp(`^serve: port ${port} on 127\\.0\\.0\\.1 is already in use.*make serve PORT=\\d+\n$`));
  } finally {
    holder.close();
  }
});
