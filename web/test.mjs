// make test-web: the page in headless chromium, as a visitor's browser shows
// it. Usage: node test.mjs DIR (the folder make web wrote).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";
import { after, before, test } from "node:test";

import { browserFrames, canvasPicture, launch, serve, squareMismatch, drawnAtMiddle, waitFor } from "./browser.mjs";

const dir = process.argv[2] ?? "build/web";
const kStart = 60000; // ms; only stops a hang
let site;

before(async () => {
  site = await serve(dir);
});
after(() => site?.server.close());

// The page in a browser of its own, with what it logged and every uncaught error.
async function open({ webgl = true } = {}) {
  const browser = await launch({ webgl });
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 700, deviceScaleFactor: 1 });
  const log = [], errors = [];
  page.on("console", (m) => log.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(site.url, { waitUntil: "load" });
  return { browser, page, log, errors };
}

test("the page shows the square exactly, on black, at its first frame and a second later", async () => {
  const { browser, page, log, errors } = await open();
  try {
    assert.ok(await waitFor(() => drawnAtMiddle(page), kStart), `nothing was ever drawn; the console said:\n${log.join("\n")}`);
    assert.equal(squareMismatch(await canvasPicture(page)), "", "at the first frame");
    await browserFrames(page, 60);
    assert.equal(squareMismatch(await canvasPicture(page)), "", "60 browser frames later");
    assert.equal(await page.title(), "Vantorel");
    // raylib's own start-up lines, in the console, and no error at all.
    for (const line of ["INFO: Initializing raylib 6.0", "INFO: PLATFORM: WEB: Initialized successfully"])
      assert.ok(log.includes(`log: ${line}`), `no "${line}" in the console:\n${log.join("\n")}`);
    assert.deepEqual(log.filter((l) => l.startsWith("error:")), []);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});

test("Escape changes nothing: a page cannot close its tab, so the square stays and no error is raised", async () => {
  const { browser, page, log, errors } = await open();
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

test("without WebGL the page says so plainly, and raises no error", async () => {
  const { browser, page, errors } = await open({ webgl: false });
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

test("make serve on a port that is taken says so in one line, with what to do, and exits 1", async () => {
  const holder = net.createServer();
  await new Promise((resolve) => holder.listen(0, "127.0.0.1", resolve));
  const port = String(holder.address().port);
  try {
    const serve = spawn(process.execPath, [new URL("serve.mjs", import.meta.url).pathname, dir, port]);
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
