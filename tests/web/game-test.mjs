// make test-web, a program brought from elsewhere: the tests' own C game
// (tests/machinery/game/: two source files and a header, a 1200 x 800
// window, a JPEG, a 2048 x 2048 PNG and a sound in resources/), in a copy of
// the source tree (on this checkout's .deps/) in place of main.cpp, built by
// make web unchanged. In chromium and firefox the page takes the window's
// shape, shows its picture, raises no error, and plays its sound once the
// visitor clicks.
// Usage: node game-test.mjs GAME_FILES   (the program that makes its files)
//        node game-test.mjs --page DIR  (the game's page, built elsewhere)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";

import { browsers, bufferPicture, canvasPicture, launch, serve, waitFor } from "./browser.mjs";

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const kBuild = 900000, kStart = 60000; // ms; they only stop a hang
const game = { width: 1200, height: 800 };

// tests/machinery/game/picture.txt: x y RRGGBB tolerance what.
const points = fs
  .readFileSync(path.join(root, "tests/machinery/game/picture.txt"), "utf8")
  .split("\n")
  .filter((line) => line && !line.startsWith("#"))
  .map((line) => {
    const [x, y, rgb, tolerance, ...what] = line.split(" ");
    const n = parseInt(rgb, 16);
    return { x: +x, y: +y, rgb: [n >> 16, (n >> 8) & 255, n & 255], tolerance: +tolerance, what: what.join(" ") };
  });
function mismatch(img) {
  return points
    .filter((p) => img.at(p.x, p.y).slice(0, 3).some((v, i) => Math.abs(v - p.rgb[i]) > p.tolerance))
    .map((p) => `${p.what} at (${p.x}, ${p.y}): ${img.at(p.x, p.y).slice(0, 3).join(", ")}, want ${p.rgb.join(", ")}`)
    .join("\n");
}

// --page DIR: the game's page as another build made it, in place of a build here.
const given = process.argv.includes("--page") ? process.argv[process.argv.indexOf("--page") + 1] : null;
let tree, site;
before(async () => {
  if (given) {
    site = await serve(given);
    return;
  }
  tree = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-game-web."));
  execFileSync("sh", ["-c", `'${root}/tests/machinery/sources.sh' '${root}' --sketch | tar -C '${tree}' -xf -`]);
  fs.symlinkSync(path.join(root, ".deps"), path.join(tree, ".deps"));
  fs.rmSync(path.join(tree, "main.cpp"));
  for (const name of ["main.c", "board.c", "board.h"]) fs.copyFileSync(path.join(root, "tests/machinery/game", name), path.join(tree, name));
  execFileSync(process.argv[2], [tree], { stdio: ["ignore", "ignore", "inherit"] });
  // A make of the user's own, not a part of the make that runs the tests.
  const env = { ...process.env, MAKEFLAGS: "", MFLAGS: "", MAKELEVEL: "" };
  execFileSync("make", ["-C", tree, "web"], { env, stdio: ["ignore", "ignore", "inherit"], timeout: kBuild });
  site = await serve(path.join(tree, "build/web"));
});
after(() => {
  site?.server.close();
  if (tree) fs.rmSync(tree, { recursive: true, force: true });
});

// The page in a browser of its own, with what it logged. Every node that
// plays into the page's speakers plays through an analyser first, so that
// window.sound() says how loud the last 2048 samples were (loudest), and
// the loudest of any since the page opened (ever), sampled as it plays.
async function open(name, viewport) {
  const browser = await launch({ browser: name });
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const log = [];
  page.on("console", (m) => log.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => log.push(`pageerror: ${e}`));
  await page.evaluateOnNewDocument(() => {
    const analysers = [];
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (target, ...rest) {
      if (!(target instanceof AudioDestinationNode)) return connect.call(this, target, ...rest);
      const analyser = this.context.createAnalyser();
      analyser.fftSize = 2048;
      analysers.push(analyser);
      connect.call(this, analyser, ...rest);
      return connect.call(analyser, target);
    };
    const samples = new Float32Array(2048);
    const now = () => {
      let loudest = 0;
      for (const a of analysers) {
        a.getFloatTimeDomainData(samples);
        for (const v of samples) loudest = Math.max(loudest, Math.abs(v));
      }
      return loudest;
    };
    let ever = 0;
    setInterval(() => (ever = Math.max(ever, now())), 20);
    window.sound = () => {
      const loudest = now();
      ever = Math.max(ever, loudest);
      return { states: analysers.map((a) => a.context.state), loudest, ever };
    };
  });
  await page.goto(site.url);
  return { browser, page, log };
}
// What the console must not say: an error, or raylib's warning. Chromium's
// two warnings of a page that opens a sound before any gesture are its own
// (and emscripten's audio is a ScriptProcessorNode: its AudioWorklet needs
// threads, which a page served as it is has not).
const browsersOwn = [/^warn: The ScriptProcessorNode is deprecated/, /^warn: The AudioContext was not allowed to start/];
const faults = (log) =>
  log.filter((l) => /^(warn|error|pageerror):|^log: (WARNING|ERROR|FATAL): /.test(l) && !browsersOwn.some((own) => own.test(l)));
const layout = (page) =>
  page.evaluate(() => {
    const r = document.querySelector("canvas").getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, client: document.documentElement.clientWidth };
  });

for (const name of browsers) {
  const screens = [
    { name: "a desktop with room", viewport: { width: 1400, height: 1000, deviceScaleFactor: 1 }, room: true },
    { name: "a 2x screen with room", viewport: { width: 1400, height: 1000, deviceScaleFactor: 2 }, room: true },
    { name: "a small window", viewport: { width: 800, height: 700, deviceScaleFactor: 1 } },
    { name: "a phone, 390 x 844 at 3x", viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true } },
  ];
  for (const screen of screens)
    test(`${name}: on ${screen.name} the canvas has the window's shape and shows the game's picture, with no error`, async () => {
      const { browser, page, log } = await open(name, screen.viewport);
      try {
        let why = "";
        const seen = await waitFor(async () => (why = mismatch(bufferPicture(await canvasPicture(page), game.width, game.height))) === "", kStart, 100);
        assert.ok(seen, `${why}\nthe console said:\n${log.join("\n")}`);
        const box = await layout(page), where = JSON.stringify(box);
        assert.ok(Math.abs(box.width / box.height - game.width / game.height) < 0.01, `not the window's shape: ${where}`);
        assert.ok(box.x >= 0 && box.x + box.width <= box.client, `cut off: ${where}`);
        if (screen.room) assert.equal(`${box.width} x ${box.height}`, `${game.width} x ${game.height}`, `not its size where there is room: ${where}`);
        assert.deepEqual(faults(log), []);
      } finally {
        await browser.close();
      }
    });

  // Square now, where it was 3:2: on a small window, as large as fits its height.
  test(`${name}: a window the game makes 800 x 800 later gives the canvas that size, and that shape where it fits`, async () => {
    const small = screens[2].viewport;
    const { browser, page, log } = await open(name, small);
    try {
      assert.ok(await waitFor(async () => mismatch(bufferPicture(await canvasPicture(page), game.width, game.height)) === "", kStart, 100), "the game never showed");
      // Held as a person holds a key, over frames: a press and release
      // within one frame is no press to raylib.
      await page.keyboard.down("KeyS");
      const size = () => page.evaluate(() => `${document.getElementById("canvas").width} x ${document.getElementById("canvas").height}`);
      const resized = await waitFor(async () => (await size()) === "800 x 800", kStart, 20);
      await page.keyboard.up("KeyS");
      assert.ok(resized, `the canvas stayed ${await size()}`);
      const fits = Math.min(800, small.width - 48, small.height - 48);
      let box;
      const shaped = await waitFor(async () => {
        box = await layout(page);
        return Math.abs(box.width - fits) < 1 && Math.abs(box.height - fits) < 1;
      }, kStart, 20);
      assert.ok(shaped, `not shown at ${fits} x ${fits}: ${JSON.stringify(box)}`);
      assert.deepEqual(faults(log), []);
    } finally {
      await browser.close();
    }
  });

  const gestures = [
    { what: "click", make: (page) => page.click("canvas") },
    { what: "key", make: (page) => page.keyboard.press("KeyA") },
  ];
  for (const gesture of gestures) {
    test(`${name}: the game's sound is held back until the visitor's first ${gesture.what}, then heard, with no error`, async (t) => {
      const { browser, page, log } = await open(name, screens[0].viewport);
      try {
        assert.ok(await waitFor(async () => (await page.evaluate(() => window.sound())).states.length > 0, kStart), `no sound was ever opened:\n${log.join("\n")}`);
        // A browser that lets the sound start by itself (Firefox, now and then
        // on a busy machine, under automation) leaves the gesture nothing to
        // do: said, and the sound must still be heard, though it may have
        // played out before the gesture (its tone is a second long).
        const held = (await page.evaluate(() => window.sound())).states;
        const byItself = held[0] === "running";
        if (byItself) t.diagnostic(`${name} let the sound play before any gesture; the ${gesture.what} had nothing to resume`);
        else assert.deepEqual(held, ["suspended"], "the sound was neither held back nor playing");
        await gesture.make(page);
        let heard;
        const played = await waitFor(async () => {
          heard = await page.evaluate(() => window.sound());
          return heard.states[0] === "running" && (byItself ? heard.ever : heard.loudest) > 0.2;
        }, kStart, 20);
        assert.ok(played, `after a ${gesture.what}: ${JSON.stringify(heard)}\nthe console said:\n${log.join("\n")}`);
        assert.deepEqual(faults(log), []);
      } finally {
        await browser.close();
      }
    });
  }
}
