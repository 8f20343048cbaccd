// The page as one HTML file that opens with a double-click (file://): the
// page's folder (index.html, PACKAGE.js, PACKAGE.wasm, PACKAGE.svg and
// PACKAGE.data, when there is one) with each file inside it as a data: URL,
// which a page opened from a file may fetch where it may not fetch a file.
// Usage: node web/single.mjs DIR OUT [LARGE_MB]: says so when OUT is over LARGE_MB.
import fs from "node:fs";
import path from "node:path";

const [dir, out, large = "24"] = process.argv.slice(2);
const read = (name) => fs.readFileSync(path.join(dir, name));
const dataUrl = (type, bytes) => `data:${type};base64,${bytes.toString("base64")}`;

// Each place the page names one of its files, which must be there exactly
// as many times: a page that changed is found here, not by a visitor.
function replace(text, from, to, times, where) {
  const found = text.split(from).length - 1;
  if (found !== times) {
    console.error(`single: ${where} names ${from} ${found} times, not ${times}; web/single.mjs must follow the page's change`);
    process.exit(1);
  }
  return text.split(from).join(to);
}

// The page's files are named as the program is: its one .wasm says how.
const wasms = fs.readdirSync(dir).filter((name) => name.endsWith(".wasm"));
if (wasms.length !== 1) {
  console.error(`single: ${dir} has ${wasms.length} .wasm files, not one: it is not a page's folder (make web makes one)`);
  process.exit(1);
}
const program = wasms[0].slice(0, -".wasm".length);
// The page's own global for them, as index.html names it (CMake wrote it so).
const global = `${program.replace(/[^a-z0-9]/g, "_")}Files`;

const files = {};
const [data, wasm, js] = [`${program}.data`, `${program}.wasm`, `${program}.js`];
if (fs.existsSync(path.join(dir, data))) files[data] = dataUrl("application/octet-stream", read(data));
files[wasm] = dataUrl("application/wasm", read(wasm));

let script = read(js).toString("utf8");
if (files[data]) script = replace(script, `fetch("${data}")`, `fetch(${global}["${data}"])`, 1, js);
files[js] = dataUrl("text/javascript", Buffer.from(script, "utf8"));

let page = read("index.html").toString("utf8");
page = replace(page, `href="${program}.svg"`, `href="${dataUrl("image/svg+xml", read(`${program}.svg`))}"`, 1, "index.html");
// Nothing to fetch beside it: the preloads go.
page = page.replace(/<!-- Fetched from the start.*-->\n(<link rel="preload"[^>]*>\n)+/, "");
page = replace(page, `fetch("${wasm}")`, `fetch(${global}["${wasm}"])`, 2, "index.html");
page = replace(page, `script.src = "${js}";`, `script.src = ${global}["${js}"];`, 1, "index.html");
page = replace(
  page,
  "<script>\n",
  `<script>\n  // The page's files, inside it (web/single.mjs).\n  var ${global} = ${JSON.stringify(files)};\n`,
  1,
  "index.html",
);
fs.writeFileSync(out, page);
const megabytes = fs.statSync(out).size / (1 << 20);
if (megabytes > Number(large))
  console.log(
    `single: ${out} is ${megabytes.toFixed(1)} MB, over ${large} MB: a browser reads all of it before the first frame, so it is slow to open; the zip serves the same page in parts`,
  );
