// make test-web, make watch-web's part: as a person at a terminal uses it, in
// a copy of the source tree (on this checkout's .deps/), in a process group
// of its own as a terminal's job is. The open page, in chromium and firefox,
// reloads itself with each save of main.cpp, in place or by a rename, and of a
// file in assets/; a save that does not build leaves the page as it is; however the watch ends,
// nothing it started is left, its port included.
// Usage: node watch-test.mjs [--page DIR]
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";

import { approvedFirstFrame, approvedMismatch, browserFrames, browsers, bufferPicture, canvasPicture, encodePng, launch, serve, sketch, squareColour, squareMiddle, waitFor } from "./browser.mjs";

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
// ms; they only stop a hang. The first watch sets up and configures.
const kLong = 600000, kShow = 120000;
// Whatever a failed case left running in its tree ends with the run.
const trees = [];
after(() =>
  trees.forEach((tree) => {
    for (const pid of workingIn(tree)) process.kill(Number(pid), "SIGKILL");
    fs.rmSync(tree, { recursive: true, force: true });
  }),
);

// A copy of the tree, with make watch-web started in it; resolves once it
// serves, to { tree, source, url, said(), stop(signal, group) }.
// With `program`, main.cpp is that from the start; with `terminal`, make's
// standard input is a pipe that type() writes, as a person types.
async function watchWeb({ program, terminal } = {}) {
  const tree = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-watch-web."));
  trees.push(tree);
  execFileSync("sh", ["-c", `'${root}/tests/machinery/sources.sh' '${root}' --sketch | tar -C '${tree}' -xf -`]);
  fs.symlinkSync(path.join(root, ".deps"), path.join(tree, ".deps"));
  if (program) fs.writeFileSync(path.join(tree, "main.cpp"), program(fs.readFileSync(path.join(tree, "main.cpp"), "utf8")));
  // A make of the user's own, not a part of the make that runs the tests.
  const env = { ...process.env, MAKEFLAGS: "", MFLAGS: "", MAKELEVEL: "" };
  const make = spawn("make", ["-C", tree, "watch-web", "PORT=0"], { detached: true, env, stdio: [terminal ? "pipe" : "ignore", "pipe", "pipe"] });
  let out = "";
  make.stdout.on("data", (d) => (out += d));
  make.stderr.on("data", (d) => (out += d));
  const exited = new Promise((resolve) => make.once("exit", resolve));
  const said = () => `\nmake watch-web said:\n${out}`;
  const at = /watch-web: serving .* at (http:\/\/[^ ;]+)/;
  assert.ok(await waitFor(() => at.test(out) || make.exitCode !== null, kLong, 50), `it served no page${said()}`);
  assert.ok(at.test(out), `it ended before it served${said()}`);
  return {
    tree,
    source: path.join(tree, "main.cpp"),
    url: out.match(at)[1],
    said,
    output: () => out,
    type: (text) => make.stdin.write(text),
    // Resolves once make has exited; its output is not waited for, as a
    // process it left would hold it open.
    stop: async (signal, group) => {
      process.kill(group ? -make.pid : make.pid, signal);
      await exited;
      make.stdout.destroy();
      make.stderr.destroy();
    },
  };
}

// The processes whose working directory is in `tree`: everything the watch
// starts works there (make, the server, the file watch, the builds).
function workingIn(tree) {
  return fs.readdirSync("/proc").filter((p) => {
    if (!/^\d+$/.test(p)) return false;
    try {
      return `${fs.readlinkSync(`/proc/${p}/cwd`)}/`.startsWith(`${tree}/`);
    } catch {
      return false;
    }
  });
}

const refused = (url) =>
  new Promise((resolve) => {
    const { hostname, port } = new URL(url);
    const socket = net.connect(Number(port), hostname);
    socket.once("connect", () => socket.destroy() || resolve(false));
    socket.once("error", () => resolve(true));
  });

// A page in a browser of its own, with every uncaught error and error line it logs.
async function open(name) {
  const browser = await launch({ browser: name });
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  return { browser, page, errors };
}

const withColour = (text, rgb) => text.replace(squareColour, rgb);
function saveByRename(file, text) {
  fs.writeFileSync(`${file}.new`, text);
  fs.renameSync(`${file}.new`, file);
}

// --page DIR: only a development page that another machine's make
// watch-web built (make test-fresh brings Debian 13's): served as the watch
// serves it, it shows the square and goes on drawing in each browser.
const pageDir = process.argv.includes("--page") ? process.argv[process.argv.indexOf("--page") + 1] : null;
if (pageDir) {
  for (const name of browsers) {
    test(`${name}: make watch-web's page from ${pageDir} draws main.cpp's program as approved, frame after frame`, async () => {
      const version = fs.readFileSync(path.join(pageDir, "index.html"), "utf8").match(/watchVersion = "(\d+)"/)?.[1];
      assert.ok(version, "index.html has no reload lines of make watch-web's");
      const site = await serve(pageDir, 0, {
        routes: {
          "/watch": (req, res) => {
            res.writeHead(200, { "Content-Type": "text/event-stream" });
            res.write(`data: ${version}\n\n`);
          },
        },
      });
      const { browser, page, errors } = await open(name);
      try {
        await page.goto(site.url);
        // The page of main.cpp's program (the README's walk): its approved first
        // picture, or, where the record left that out, anything but black.
        const want = approvedFirstFrame();
        let why = "no frame";
        const shows = async () => {
          const img = await canvasPicture(page).catch(() => null);
          if (!img) return false;
          if (want) return (why = approvedMismatch(img, want)) === "";
          for (let y = 0; y < img.height; y++) for (let x = 0; x < img.width; x++) if (img.at(x, y).slice(0, 3).some((c) => c !== 0)) return true;
          return (why = "only black"), false;
        };
        assert.ok(await waitFor(shows, kShow, 20), why);
        // A development build that Asyncify cannot unwind stops after its first frame.
        await browserFrames(page, 60);
        assert.ok(!want || (await shows()), why);
        assert.deepEqual(errors, []);
      } finally {
        await browser.close();
        site.server.closeAllConnections();
        site.server.close();
      }
    });
  }
}

for (const name of pageDir ? [] : browsers) {
  test(`${name}: the open page reloads with each save, in place or by a rename, and keeps the last good build`, async () => {
    const watch = await watchWeb();
    const sketch = fs.readFileSync(watch.source, "utf8");
    const { browser, page, errors } = await open(name);
    try {
      let loads = 0;
      page.on("load", () => loads++);
      await page.goto(watch.url);
      const shows = (rgb) => waitFor(async () => (await squareMiddle(page)) === rgb, kShow, 20);
      assert.ok(await shows(squareColour), `the page never showed the square${watch.said()}`);
      for (const [how, rgb, save] of [
        ["in place", "30, 160, 90", (text) => fs.writeFileSync(watch.source, text)],
        ["by a rename", "40, 90, 200", (text) => saveByRename(watch.source, text)],
      ]) {
        // Looked at once the reload has begun (squareMiddle says why).
        const reloaded = page.waitForNavigation({ timeout: kShow });
        save(withColour(sketch, rgb));
        await reloaded;
        assert.ok(await shows(rgb), `a save ${how} did not bring the page ${rgb}${watch.said()}`);
      }
      const before = loads;
      fs.writeFileSync(watch.source, withColour(sketch, "30, 160, "));
      assert.ok(await waitFor(() => watch.output().includes("the page keeps the last good build"), kShow), watch.said());
      // The compiler's own words, in the terminal without em++'s command line, and its first error over the page.
      assert.match(watch.output(), /error:/, "the compiler's message is shown");
      for (const noise of ["FAILED:", "-sUSE_GLFW", "em++: error:", "ninja:"]) assert.ok(!watch.output().includes(noise), `${noise}${watch.said()}`);
      const line = sketch.slice(0, sketch.indexOf(squareColour)).split("\n").length;
      const over = () => page.evaluate(() => document.getElementById("watch-says")?.hidden === false && document.getElementById("watch-says").textContent);
      assert.ok(await waitFor(async () => (await over()) && (await over()).includes(`main.cpp:${line}: `), kShow), `the page does not show main.cpp:${line}'s error: ${await over()}`);
      // A moment for a reload that should not come; none did.
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(loads, before, "the page reloaded after a build that failed");
      assert.equal(await squareMiddle(page), "40, 90, 200", "the page no longer shows the last good build");
      // A build that succeeds takes the errors away.
      const reloaded = page.waitForNavigation({ timeout: kShow });
      fs.writeFileSync(watch.source, withColour(sketch, "30, 160, 90"));
      await reloaded;
      assert.ok(await shows("30, 160, 90"), `the next good save did not bring the page back${watch.said()}`);
      assert.equal(await over(), false, "the errors stayed over the page");
      // No warning of em++ or CMake's, and no progress line, on the first start or a save.
      // And one server: the watch's own.
      for (const noise of ["warning:", "CMake", "GLOB mismatch", "[1/", "\n-- ", "serve: "]) assert.ok(!watch.output().includes(noise), `${noise}${watch.said()}`);
      // The page ran through every reload: a development build that
      // Asyncify cannot unwind stops after its first frame.
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      await watch.stop("SIGINT", true);
    }
  });
}

// A reload picks up where the page was: the new build replays the session
// the page kept before its first frame, so the square that two presses of
// the right arrow moved is where they left it, in the new colour; the
// console says so. Enter in the watch's terminal starts it fresh.
for (const name of pageDir ? [] : browsers) {
  test(`${name}: a reload picks up where the page was, in the new build; Enter starts it fresh`, async () => {
    const walking = (text) =>
      text.replace("        DrawRectangle(100, 100,", "        ClearBackground(BLACK);\n        static int x = 100;\n        if (IsKeyPressed(KEY_RIGHT)) x += 20;\n        DrawRectangle(x, 100,");
    const watch = await watchWeb({ program: walking, terminal: true });
    const program = fs.readFileSync(watch.source, "utf8");
    assert.ok(program.includes("static int x"), "main.cpp has no DrawRectangle(100, 100, to walk");
    const { browser, page, errors } = await open(name);
    const said = [];
    page.on("console", (m) => said.push(m.text()));
    try {
      await page.goto(watch.url);
      // Where the square's left edge is on its middle row, and in what colour.
      const left = async () => {
        const img = bufferPicture(await canvasPicture(page));
        for (let x = 0; x < 500; x++) {
          const rgb = img.at(x, 125).slice(0, 3);
          if (rgb.some((c) => c !== 0)) return `${x}: ${rgb.join(", ")}`;
        }
        return "none";
      };
      const at = async (want) => waitFor(async () => (await left().catch(() => "")) === want, kShow, 20);
      assert.ok(await at(`100: ${squareColour}`), `the square never showed at 100 (${await left()})${watch.said()}`);
      for (let press = 1; press <= 2; press++) {
        await page.keyboard.down("ArrowRight");
        assert.ok(await at(`${100 + 20 * press}: ${squareColour}`), `press ${press} did not move the square (${await left()})`);
        await page.keyboard.up("ArrowRight");
        await browserFrames(page, 5);  // a let-go the program sees before the next press
      }
      await browserFrames(page, 10);
      let reloaded = page.waitForNavigation({ timeout: kShow });
      fs.writeFileSync(watch.source, withColour(program, "30, 160, 90"));
      await reloaded;
      assert.ok(await at("140: 30, 160, 90"), `the new build did not pick up where the square was (${await left()})${watch.said()}`);
      assert.ok(said.some((line) => /^watch-web: replayed your session \([0-9.]+ s, [0-9,]+ frames\) in /.test(line)), said.join("\n"));
      reloaded = page.waitForNavigation({ timeout: kShow });
      watch.type("\n");
      await reloaded;
      assert.ok(await at("100: 30, 160, 90"), `Enter did not start the page fresh (${await left()})${watch.said()}`);
      assert.ok(watch.output().includes("watch-web: started fresh, from nothing"), watch.said());
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      await watch.stop("SIGINT", true);
    }
  });
}

// The program is every source at the top of the tree, and its files: a
// change to a picture in assets/, a folder made while the watch runs,
// reloads the page with no save of main.cpp. One browser: the watch is the
// same for both.
for (const name of pageDir ? [] : browsers.slice(0, 1)) {
  test(`${name}: a changed file in assets/ reloads the page with the new picture`, async () => {
    const watch = await watchWeb();
    const { browser, page, errors } = await open(name);
    try {
      await page.goto(watch.url);
      const shows = (rgb) => waitFor(async () => (await squareMiddle(page)) === rgb, kShow, 20);
      assert.ok(await shows(squareColour), `the page never showed the square${watch.said()}`);
      const picture = (rgb) => saveByRename(path.join(watch.tree, "assets/square.png"), encodePng(sketch.square.size, sketch.square.size, () => rgb));
      fs.mkdirSync(path.join(watch.tree, "assets"));
      picture([30, 160, 90]);
      const ready = "    if (!IsWindowReady()) return 1;\n";
      const drawing = fs
        .readFileSync(watch.source, "utf8")
        .replace(ready, `${ready}    Texture2D square = LoadTexture("assets/square.png");\n`)
        .replace(/DrawRectangle\([^;]*;/, "DrawTexture(square, 100, 100, WHITE);");
      assert.ok(drawing.includes("DrawTexture(square"), "main.cpp has no IsWindowReady line and DrawRectangle call to draw the picture in place of");
      let reloaded = page.waitForNavigation({ timeout: kShow });
      fs.writeFileSync(watch.source, drawing);
      await reloaded;
      assert.ok(await shows("30, 160, 90"), `the picture from assets/ never showed${watch.said()}`);
      reloaded = page.waitForNavigation({ timeout: kShow });
      picture([40, 90, 200]);
      await reloaded;
      assert.ok(await shows("40, 90, 200"), `a changed file in assets/ did not reload the page with it${watch.said()}`);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      await watch.stop("SIGINT", true);
    }
  });
}

// A trap or an abort of the program shows over its last frame, with the
// program's function on the way there; a second watch of the tree says who
// holds it and ends, and the first goes on.
const faults = [
  ["abort()", "std::abort();"],
  ["an integer division by zero", "volatile int zero = 0; std::printf(\"%d\\n\", 100 / zero);"],
];
for (const name of pageDir ? [] : browsers) {
  test(`${name}: a crash of the program shows over its last frame, with its function; a second watch of the tree ends`, async () => {
    const watch = await watchWeb();
    const sketch = fs.readFileSync(watch.source, "utf8");
    const { browser, page } = await open(name);
    try {
      await page.goto(watch.url);
      assert.ok(await waitFor(async () => (await squareMiddle(page)) === squareColour, kShow, 20), `the page never showed the square${watch.said()}`);
      const over = () => page.evaluate(() => document.getElementById("watch-says")?.hidden === false && document.getElementById("watch-says").textContent);
      const frame = "        EndDrawing();\n";
      for (const [what, code] of faults) {
        const program = `#include <cstdio>\n#include <cstdlib>\nvoid fault()\n{\n    ${code}\n}\n${sketch}`.replace(frame, `${frame}        static int frames = 0;\n        if (++frames == 30) fault();\n`);
        const reloaded = page.waitForNavigation({ timeout: kShow });
        fs.writeFileSync(watch.source, program);
        await reloaded;
        assert.ok(await waitFor(async () => (await over()) !== false, kShow, 20), `nothing showed ${what}${watch.said()}`);
        const said = await over();
        assert.match(said, /^the program crashed: /, what);
        assert.match(said, /fault/, `${what}: no function named`);
        assert.equal(await squareMiddle(page), squareColour, `${what}: the last frame is not under it`);
      }
      const second = spawnSync("make", ["-C", watch.tree, "watch-web", "PORT=0"], { encoding: "utf8", env: { ...process.env, MAKEFLAGS: "", MFLAGS: "", MAKELEVEL: "" }, timeout: kShow });
      assert.notEqual(second.status, 0, second.stdout + second.stderr);
      assert.match(second.stderr, /already watched, by process \d+/, second.stdout + second.stderr);
      const reloaded = page.waitForNavigation({ timeout: kShow });
      fs.writeFileSync(watch.source, withColour(sketch, "30, 160, 90"));
      await reloaded;
      assert.ok(await waitFor(async () => (await squareMiddle(page)) === "30, 160, 90", kShow, 20), `the first watch went on no further${watch.said()}`);
    } finally {
      await browser.close();
      await watch.stop("SIGINT", true);
    }
  });
}

// A port in use is said before anything is built or set up, by make
// watch-web and make serve, in a tree with nothing built.
if (!pageDir)
  test("a busy port is said by make watch-web and make serve before anything is built", async () => {
    const tree = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-port."));
    trees.push(tree);
    execFileSync("sh", ["-c", `'${root}/tests/machinery/sources.sh' '${root}' --sketch | tar -C '${tree}' -xf -`]);
    const busy = net.createServer();
    await new Promise((resolve) => busy.listen(0, "127.0.0.1", resolve));
    try {
      const port = busy.address().port;
      for (const goal of ["watch-web", "serve"]) {
        const ran = spawnSync("make", ["-C", tree, goal, `PORT=${port}`], { encoding: "utf8", env: { ...process.env, MAKEFLAGS: "", MFLAGS: "", MAKELEVEL: "" }, timeout: kShow });
        const said = ran.stdout + ran.stderr;
        assert.notEqual(ran.status, 0, said);
        assert.ok(said.includes(`port ${port} on 127.0.0.1 is already in use`), said);
        assert.ok(said.includes(`make ${goal} PORT=`), said);
        for (const step of ["deps.sh", "cmake", "em++"]) assert.ok(!said.includes(step), `${goal} ran ${step} first:\n${said}`);
      }
    } finally {
      busy.close();
    }
  });

// Ctrl-C and a closed terminal signal the terminal's job, its process group;
// a kill of make reaches make alone.
const endings = [
  ["Ctrl-C", "SIGINT", true],
  ["a closed terminal", "SIGHUP", true],
  ["a kill of make", "SIGTERM", false],
  ["a kill -9 of make", "SIGKILL", false],
];
for (const [how, signal, group] of pageDir ? [] : endings) {
  test(`${how} leaves nothing that make watch-web started, its port included`, async () => {
    const watch = await watchWeb();
    await watch.stop(signal, group);
    assert.ok(await waitFor(() => workingIn(watch.tree).length === 0, 30000), `processes left: ${workingIn(watch.tree)}`);
    assert.ok(await refused(watch.url), `${watch.url} still answers`);
  });
}
