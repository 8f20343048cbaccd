// What make test-web and the web bench share: the page's server, Debian's
// chromium and firefox run headless through puppeteer-core, and the pixels
// of a screenshot.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

// The page's own server, as make serve runs it.
export { portProblem, serve } from "../../web/serve.mjs";
import { named } from "../../web/program.mjs";

// The page's files and words are named as program.cmake names the program.
export const program = named("PACKAGE"), programName = named("NAME");
export const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

export const browsers = ["chromium", "firefox"];

// A browser's program: from CHROMIUM or FIREFOX, or the one on PATH.
function browserProgram(name, file) {
  const variable = name.toUpperCase();
  if (process.env[variable]) return process.env[variable];
  for (const dir of (process.env.PATH || "").split(":")) {
    const candidate = path.join(dir || ".", file);
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error(`no ${file} on PATH; install Debian's ${file} (make web-tools does) or set ${variable}`);
}

// An Xvfb of its own, on a display it picks itself (-displayfd); it ends when
// its last client does, when stopped, or when this process exits. Its GL
// keeps its shader cache in the browser's home, as the browser does.
function xServer(env) {
  return new Promise((resolve, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-terminate", "-screen", "0", "1280x1024x24"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
      env,
    });
    const stop = () => xvfb.kill();
    process.once("exit", stop);
    let number = "";
    xvfb.stdio[3].on("data", (d) => {
      number += d;
      if (number.includes("\n"))
        resolve({
          display: `:${number.trim()}`,
          stop: () => {
            process.removeListener("exit", stop);
            stop();
          },
        });
    });
    xvfb.once("error", (e) => reject(new Error(`Xvfb did not start (${e.message}); install xvfb (make web-tools does)`)));
    xvfb.once("exit", (code) => reject(new Error(`Xvfb exited with ${code} before it chose a display`)));
  });
}

// A headless browser in a home of its own, so it writes nothing of the
// user's, run as a visitor's browser runs: puppeteer's launch defaults that
// keep a hidden page at full speed are left out. `webgl: false` turns WebGL
// off. Firefox is driven through WebDriver BiDi, on an Xvfb of its own:
// headless, it gets WebGL 2 from Mesa only with an X display.
export async function launch({ webgl = true, browser = "chromium" } = {}) {
  const { default: puppeteer } = await import("puppeteer-core");
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `vantorel-${browser}.`));
  // A login's runtime folder too: without one, its sound library makes its own in /tmp and leaves it there.
  const runtime = path.join(home, "runtime");
  fs.mkdirSync(runtime, { mode: 0o700 });
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: home, XDG_CACHE_HOME: home, XDG_RUNTIME_DIR: runtime };
  if (browser === "firefox") {
    const x = await xServer(env);
    let firefox;
    try {
      firefox = await puppeteer.launch({
        browser: "firefox",
        executablePath: browserProgram("firefox", "firefox-esr"),
        headless: true,
        userDataDir: path.join(home, "profile"),
        // Sound held back until a gesture, as in a visitor's Firefox, whatever
        // the automation's own settings.
        extraPrefsFirefox: { "media.cubeb.force_mock_context": true, "media.autoplay.default": 1, "media.autoplay.block-webaudio": true, ...(webgl ? {} : { "webgl.disabled": true }) },
        env: { ...env, DISPLAY: x.display },
      });
    } catch (e) {
      x.stop();
      throw e;
    }
    return closing(firefox, home, x.stop);
  }
  const args = [
    "--headless=new",
    "--use-angle=swiftshader",
    "--enable-unsafe-swiftshader",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-quic",
    "--disable-gpu-sandbox",
  ];
  // Chromium will not start as root with its sandbox; a user keeps it.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  if (!webgl) args.push("--disable-webgl", "--disable-3d-apis");
  const chromium = await puppeteer.launch({
    executablePath: browserProgram("chromium", "chromium"),
    headless: true,
    args,
    userDataDir: path.join(home, "profile"),
    ignoreDefaultArgs: [
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
    ],
    env,
  });
  return closing(chromium, home);
}

// Its home goes once the browser has exited, and not before: it writes there
// to the end; then its X server, if it has one.
function closing(browser, home, stopServer = () => {}) {
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try {
      await close();
    } finally {
      stopServer();
      fs.rmSync(home, { recursive: true, force: true, maxRetries: 5 });
    }
  };
  return browser;
}

// A picture as a PNG: 8-bit RGB, one deflated IDAT; at(x, y) gives [r, g, b].
export function encodePng(width, height, at) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
    return n >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) {
    rows.push(0); // no filter
    for (let x = 0; x < width; x++) rows.push(...at(x, y));
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(Buffer.from(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// The pixels of a PNG as puppeteer takes it (8 bits, RGB or RGBA, not interlaced):
// { width, height, at(x, y) -> [r, g, b, a] }.
export function decodePng(png) {
  let pos = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < png.length) {
    const length = png.readUInt32BE(pos);
    const type = png.toString("latin1", pos + 4, pos + 8);
    const data = png.subarray(pos + 8, pos + 8 + length);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error("not an 8-bit, non-interlaced PNG");
      channels = { 2: 3, 6: 4 }[data[9]];
      if (!channels) throw new Error(`PNG colour type ${data[9]} is not RGB or RGBA`);
    } else if (type === "IDAT") {
      idat.push(data);
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[y * stride + i - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? out[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      out[y * stride + i] = (row[i] + predictor) & 0xff;
    }
  }
  const at = (x, y) => {
    const i = y * stride + x * channels;
    return [out[i], out[i + 1], out[i + 2], channels === 4 ? out[i + 3] : 255];
  };
  return { width, height, at };
}

// What the machinery's own sketch (tests/machinery/sketch.cpp, as
// tests/sketch.h describes it for the C++ tests) draws: the page's tests run
// its page, in the page's own files, so that they hold whatever main.cpp becomes.
export const sketch = { title: "Vantorel", width: 500, height: 500, square: { x: 100, y: 100, size: 50, colour: [190, 33, 55] } };
const inSquare = (x, y) => {
  const { x: left, y: top, size } = sketch.square;
  return x >= left && x < left + size && y >= top && y < top + size;
};
// The square's colour as a screenshot reads it, and as main.cpp writes it: "R, G, B".
export const squareColour = sketch.square.colour.join(", ");

// What is wrong with a picture that should be the sketch's (sketch: the
// square (190, 33, 55) at columns and rows 100 to 149, opaque black
// everywhere else, 500 x 500). Empty when nothing is.
export function squareMismatch(img) {
  if (img.width !== sketch.width || img.height !== sketch.height) return `picture is ${img.width} x ${img.height}`;
  let wrong = 0, first = "";
  for (let y = 0; y < img.height; y++)
    for (let x = 0; x < img.width; x++) {
      const want = inSquare(x, y) ? [...sketch.square.colour, 255] : [0, 0, 0, 255];
      const got = img.at(x, y);
      if (got.every((v, i) => v === want[i])) continue;
      if (wrong++ === 0) first = `first at (${x}, ${y}): ${got.join(", ")}, want ${want.join(", ")}`;
    }
  return wrong ? `${wrong} pixels wrong, ${first}` : "";
}

// What is wrong with a picture that should be the tour's (tests/machinery/tour.cpp), as
// tests/sketch_test.h's tourMismatch() sees it: its text in (0, 255, 0), the
// font's 107 pixels of "Vantorel" drawn 4 x 4 at (20, 20), and that green
// nowhere else; its 64 x 64 red and blue checks at (400, 400); its grey cube
// in the middle. Empty when nothing is.
export const kTourTextPixels = 107 * 16;
export function tourMismatch(img) {
  if (img.width !== 500 || img.height !== 500) return `picture is ${img.width} x ${img.height}`;
  const is = (p, [r, g, b]) => p[0] === r && p[1] === g && p[2] === b && p[3] === 255;
  let text = 0, stray = 0, checks = 0;
  for (let y = 0; y < 500; y++)
    for (let x = 0; x < 500; x++) {
      const p = img.at(x, y);
      if (is(p, [0, 255, 0])) x >= 20 && x < 300 && y >= 20 && y < 60 ? text++ : stray++;
      if (x >= 400 && x < 464 && y >= 400 && y < 464)
        checks += !is(p, (Math.floor((x - 400) / 16) + Math.floor((y - 400) / 16)) % 2 === 0 ? [255, 0, 0] : [0, 0, 255]);
    }
  let why = "";
  if (text !== kTourTextPixels) why += ` ${text} pixels of text, want ${kTourTextPixels};`;
  if (stray) why += ` ${stray} of the text's green outside it;`;
  if (checks) why += ` ${checks} pixels of the checked texture wrong;`;
  if (!is(img.at(250, 250), [128, 128, 128])) why += ` the cube's middle is ${img.at(250, 250).join(", ")}, want 128, 128, 128;`;
  return why;
}

// Polls `done` every `every` ms until it holds or `ms` pass; resolves to whether it held.
export async function waitFor(done, ms, every = 20) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (await done()) return true;
    if (Date.now() >= deadline) return false;
    await new Promise((r) => setTimeout(r, every));
  }
}

// The page's canvas as a picture.
export async function canvasPicture(page) {
  const canvas = await page.$("canvas");
  return decodePng(Buffer.from(await canvas.screenshot({ type: "png", omitBackground: false })));
}

// The buffer's pixels (500 x 500, or the program's window's size) as the
// canvas shows them, at whatever size and device pixel ratio: each one
// sampled at its middle.
export function bufferPicture(img, width = 500, height = 500) {
  const sx = img.width / width, sy = img.height / height;
  return { width, height, at: (x, y) => img.at(Math.floor((x + 0.5) * sx), Math.floor((y + 0.5) * sy)) };
}

// The first picture main.cpp's program was approved with (tests/approved/),
// as decodePng gives it; null when the record left it out or there is none.
export function approvedFirstFrame() {
  const dir = new URL("../approved/", import.meta.url);
  try {
    const file = JSON.parse(fs.readFileSync(new URL("program.json", dir), "utf8"))["first frame"];
    return file ? decodePng(fs.readFileSync(new URL(file, dir))) : null;
  } catch {
    return null;
  }
}

// What is wrong with a canvas picture against an approved one: each of the
// approved picture's pixels sampled at its middle on the canvas; empty when nothing is.
export function approvedMismatch(img, want) {
  const sx = img.width / want.width, sy = img.height / want.height;
  let wrong = 0, first = "";
  for (let y = 0; y < want.height; y++)
    for (let x = 0; x < want.width; x++) {
      const seen = img.at(Math.floor((x + 0.5) * sx), Math.floor((y + 0.5) * sy)).slice(0, 3).join(", ");
      const approved = want.at(x, y).slice(0, 3).join(", ");
      if (seen !== approved && wrong++ === 0) first = `first at (${x}, ${y}): ${seen}, approved ${approved}`;
    }
  return wrong ? `${wrong} pixels differ from tests/approved/'s first frame, ${first}` : "";
}

// How many pixels of a picture are neither the square's colour nor black: a
// smoothed scaling blends the two along the edges.
export function blendedPixels(img) {
  let n = 0;
  for (let y = 0; y < img.height; y++)
    for (let x = 0; x < img.width; x++) {
      const [r, g, b, a] = img.at(x, y);
      const [sr, sg, sb] = sketch.square.colour;
      const square = r === sr && g === sg && b === sb, black = r === 0 && g === 0 && b === 0;
      if (a !== 255 || !(square || black)) n++;
    }
  return n;
}

// Whether something is drawn at the square's middle now (the canvas shows
// black until the first frame): the first frame, whatever its colours, at
// whatever size the canvas is shown.
export async function drawnAtMiddle(page) {
  const box = await (await page.$("canvas")).boundingBox();
  if (!box) return false;
  const { x, y, size } = sketch.square;
  const clip = {
    x: box.x + ((x + size / 2) * box.width) / sketch.width,
    y: box.y + ((y + size / 2) * box.height) / sketch.height,
    width: 1,
    height: 1,
  };
  const [r, g, b] = decodePng(Buffer.from(await page.screenshot({ type: "png", clip }))).at(0, 0);
  return r + g + b > 0;
}

// The square's middle as the canvas shows it now, "R, G, B", from a
// one-pixel screenshot; "" if there is no canvas or it takes more than 2 s.
// A screenshot that a reload interrupts may never come back, and holds up
// every later one: look again only once the reload has begun.
export async function squareMiddle(page) {
  const shot = (async () => {
    const box = await (await page.$("canvas"))?.boundingBox();
    if (!box) return "";
    const { x, y, size } = sketch.square;
    const middle = (at, shown, of) => ((at + size / 2 + 0.5) * shown) / of;
    const clip = { x: box.x + middle(x, box.width, sketch.width), y: box.y + middle(y, box.height, sketch.height), width: 1, height: 1 };
    return decodePng(Buffer.from(await page.screenshot({ type: "png", clip }))).at(0, 0).slice(0, 3).join(", ");
  })().catch(() => "");
  return Promise.race([shot, new Promise((resolve) => setTimeout(() => resolve(""), 2000))]);
}

// Resolves once the browser has shown `n` more frames of its own.
export function browserFrames(page, n) {
  return page.evaluate(
    (n) =>
      new Promise((resolve) => {
        let seen = 0;
        const step = () => (++seen >= n ? resolve(seen) : requestAnimationFrame(step));
        requestAnimationFrame(step);
      }),
    n,
  );
}
