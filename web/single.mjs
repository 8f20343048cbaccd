// The page as one HTML file that opens with a double-click (file://): the
// page's folder (index.html, vantorel.js, vantorel.wasm, vantorel.svg and
// vantorel.data, when there is one) with each file inside it as a data: URL,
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

const files = {};
if (fs.existsSync(path.join(dir, "vantorel.data"))) files["vantorel.data"] = dataUrl("application/octet-stream", read("vantorel.data"));
files["vantorel.wasm"] = dataUrl("application/wasm", read("vantorel.wasm"));

let script = read("vantorel.js").toString("utf8");
if (files["vantorel.data"]) script = replace(script, 'fetch("vantorel.data")', 'fetch(vantorelFiles["vantorel.data"])', 1, "vantorel.js");
files["vantorel.js"] = dataUrl("text/javascript", Buffer.from(script, "utf8"));

let page = read("index.html").toString("utf8");
page = replace(page, 'href="vantorel.svg"', `href="${dataUrl("image/svg+xml", read("vantorel.svg"))}"`, 1, "index.html");
// Nothing to fetch beside it: the preloads go.
page = page.replace(/<!-- Fetched from the start.*-->\n(<link rel="preload"[^>]*>\n)+/, "");
page = replace(page, 'fetch("vantorel.wasm")', 'fetch(vantorelFiles["vantorel.wasm"])', 2, "index.html");
page = replace(page, 'script.src = "vantorel.js";', 'script.src = vantorelFiles["vantorel.js"];', 1, "index.html");
page = replace(
  page,
  "<script>\n",
  `<script>\n  // The page's files, inside it (web/single.mjs).\n  var vantorelFiles = ${JSON.stringify(files)};\n`,
  1,
  "index.html",
);
fs.writeFileSync(out, page);
const megabytes = fs.statSync(out).size / (1 << 20);
if (megabytes > Number(large))
  console.log(
    `single: ${out} is ${megabytes.toFixed(1)} MB, over ${large} MB: a browser reads all of it before the first frame, so it is slow to open; the zip serves the same page in parts`,
  );
