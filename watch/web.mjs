// make watch-web: the page served as make serve serves it, from the quick
// development build in BUILD_DIR, rebuilt on every save of one of the
// program's files (its sources at the top of the tree, assets/, resources/). The open
// page reloads itself once a build succeeds; a failed one prints the
// compiler's message and the page keeps the last good build. Whatever it
// started ends with it: Ctrl-C, a closed terminal, or its make killed (make
// starts it with a parent-death signal).
// Usage: node watch/web.mjs BUILD_DIR [PORT]
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { serve } from "../web/browser.mjs";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const [build, port = "8000"] = process.argv.slice(2);
const page = path.join(build, "page");
const say = (text) => console.log(`watch-web: ${text}`);

// What is served: the page, with a few lines that reload it once a newer
// build than its own is in (the server says which is newest when the page
// connects, and after each build), and the last good build's files.
let version = 0;
const listeners = new Set();
function publish() {
  const data = fs.existsSync(path.join(build, "vantorel.data"));
  if (!data) fs.rmSync(path.join(page, "vantorel.data"), { force: true });
  for (const name of ["vantorel.js", "vantorel.wasm", ...(data ? ["vantorel.data"] : [])]) {
    fs.copyFileSync(path.join(build, name), path.join(page, `${name}.new`));
    fs.renameSync(path.join(page, `${name}.new`), path.join(page, name));
  }
  version++;
  const reload = `<script>
  // make watch-web: a newer build reloads the page.
  new EventSource("watch").onmessage = (event) => { if (event.data !== "${version}") location.reload(); };
</script>
</body>`;
  const html = fs.readFileSync(path.join(root, "web/index.html"), "utf8").replace("</body>", reload);
  fs.writeFileSync(path.join(page, "index.html.new"), html);
  fs.renameSync(path.join(page, "index.html.new"), path.join(page, "index.html"));
  for (const res of listeners) res.write(`data: ${version}\n\n`);
}

// Everything started here, ended however this ends.
const children = new Set();
function start(command, args, options) {
  const child = spawn(command, args, { ...options, detached: true });
  children.add(child);
  child.once("exit", () => children.delete(child));
  return child;
}
let server;
function stop(code) {
  for (const child of children) {
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {}
  }
  server?.closeAllConnections?.();
  server?.close();
  process.exit(code);
}
for (const [signal, code] of [["SIGINT", 130], ["SIGHUP", 129], ["SIGTERM", 143]]) process.on(signal, () => stop(code));

// One build at a time; a save during a build builds once more after it.
// Resolves once the build and any that it called for are done.
let building = null, again = false;
function rebuild() {
  if (building) {
    again = true;
    return building;
  }
  building = new Promise((resolve) => {
    // Ninja itself, as cmake --build would run it, a few milliseconds sooner.
    const ninja = start("ninja", ["-C", build, "vantorel"], { stdio: "inherit" });
    ninja.once("exit", (code) => {
      if (code === 0) {
        publish();
        if (version > 1) say("rebuilt; the open page reloads itself");
      } else {
        say(version ? "the build failed (above); the page keeps the last good build" : "the program does not build (above); the page is served once a save builds");
      }
      resolve();
    });
  }).then(() => {
    building = null;
    if (!again) return;
    again = false;
    return rebuild();
  });
  return building;
}

fs.mkdirSync(page, { recursive: true });
fs.copyFileSync(path.join(root, "data/vantorel.svg"), path.join(page, "vantorel.svg"));
// The folders are watched, not the files: an editor that saves by renaming a
// new file over main.cpp replaces the file a watch on it would hold. The
// whole tree but the folders at its top that are not the program's files'
// (@: the build folders among them); assets/ or resources/ made while it
// runs is watched from then on. Watched before the first build, so no save
// is missed.
const skip = fs
  .readdirSync(root, { withFileTypes: true })
  .filter((entry) => (entry.isDirectory() || entry.isSymbolicLink()) && !["assets", "resources"].includes(entry.name))
  .map((entry) => `@./${entry.name}`);
const events = ["close_write", "moved_to", "moved_from", "delete", "create"].flatMap((event) => ["-e", event]);
const watcher = start("inotifywait", ["-m", "-q", "-r", ...events, "--format", "%e %w%f", ".", ...skip], {
  cwd: root,
  stdio: ["ignore", "pipe", "inherit"],
});
// What a save is of: a source at the top, one of the program's files (not an
// editor's dot file), or a files' folder just made, with what is in it already.
function ours(line) {
  const [kind, name] = [line.slice(0, line.indexOf(" ")), line.slice(line.indexOf(" ") + 1)];
  if (/^\.\/(assets|resources)$/.test(name)) return kind === "CREATE,ISDIR";
  if (kind.startsWith("CREATE")) return false;
  return /^\.\/[^/]+\.(c|cpp|h|hpp)$/.test(name) || /^\.\/(assets|resources)\/(.*\/)?[^./][^/]*$/.test(name);
}
watcher.once("error", (e) => {
  console.error(`watch-web: cannot watch the program's files (${e.message}); install inotify-tools (make watch-web does)`);
  stop(1);
});
watcher.once("exit", () => {
  console.error("watch-web: the file watch ended; stopping");
  stop(1);
});
let pending = "";
watcher.stdout.on("data", (chunk) => {
  const lines = (pending + chunk).split("\n");
  pending = lines.pop();
  if (lines.some(ours)) rebuild();
});

await rebuild();
try {
  ({ server } = await serve(page, Number(port), {
    routes: {
      "/watch": (req, res) => {
        res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
        res.write(`data: ${version}\n\n`);
        listeners.add(res);
        req.once("close", () => listeners.delete(res));
      },
    },
  }));
} catch (e) {
  const why = {
    EADDRINUSE: `port ${port} on 127.0.0.1 is already in use (another server, or make serve); stop that one, or pick another port: make watch-web PORT=8001`,
    EACCES: `port ${port} needs privileges this user lacks; pick one above 1023: make watch-web PORT=8001`,
  }[e.code];
  console.error(`watch-web: ${why ?? `cannot serve ${page} on port ${port}: ${e.message}`}`);
  stop(1);
}
const url = `http://127.0.0.1:${server.address().port}/`;
say(`serving ${page} at ${url}; each save of the program's sources, assets/ or resources/ rebuilds it and reloads the page (Ctrl-C ends it)`);
