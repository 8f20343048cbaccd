// make bench's driver for make watch-web (bench/edits.cpp): the page served
// at URL, open in Debian's chromium as a visitor's is; each line "FROM|TO" on
// standard input saves SOURCE with the colour FROM changed to TO, and is
// answered with "ms N", the milliseconds from that save until the canvas
// showed the square in the new colour. "ready" once the page shows the
// square; "error: WHY" if something went wrong.
// Usage: node bench/edits-web.mjs URL SOURCE
import fs from "node:fs";
import readline from "node:readline";
import { launch, squareColour, squareMiddle, waitFor } from "../tests/web/browser.mjs";

const [url, source] = process.argv.slice(2);
const browser = await launch();
try {
  const page = await browser.newPage();
  await page.goto(url);
  const seen = (colour) => waitFor(async () => (await squareMiddle(page)) === colour, 120000, 1);
  if (!(await seen(squareColour))) throw new Error(`the page at ${url} did not show the square`);
  console.log("ready");
  for await (const line of readline.createInterface({ input: process.stdin })) {
    const [from, to] = line.split("|");
    const text = fs.readFileSync(source, "utf8");
    if (!text.includes(from)) throw new Error(`${source} does not hold "${from}"`);
    // Looked at once the page has reloaded (squareMiddle says why).
    const reloaded = page.waitForNavigation({ waitUntil: "domcontentloaded", timeout: 120000 });
    const saved = performance.now();
    fs.writeFileSync(source, text.replace(from, to));
    await reloaded;
    if (!(await seen(to))) throw new Error(`the page did not show ${to} within 120 s of the save`);
    console.log(`ms ${performance.now() - saved}`);
  }
} catch (e) {
  console.log(`error: ${e.message}`);
} finally {
  await browser.close();
}
