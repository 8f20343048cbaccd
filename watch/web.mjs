// make watch-web: the page served as make serve serves it, from the quick
// development build in BUILD_DIR, rebuilt on every save of one of the
// program's files (its sources at the top of the tree, assets/, resources/).
// The open page reloads itself once a build succeeds; a failed one prints the
// compiler's message, shows its first errors over the page, and the page
// keeps the last good build; a crash of the program is shown over its last
// frame. Whatever it started ends with it: Ctrl-C, a closed terminal, or its
// make killed (make starts it with a parent-death signal).
// Usage: node watch/web.mjs BUILD_DIR [PORT]
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { named } from "../web/program.mjs";
import { portProblem, serve } from "../web/serve.mjs";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const [build, port = "8000"] = process.argv.slice(2);
const page = path.join(build, "page");
const say = (text) => console.log(`watch-web: ${text}`);
const program = named("PACKAGE");

// One watch per build folder: a second one would build over the first's
// page. The holder's process id is in the lock; one that is no longer a
// watch (ended by kill -9) holds nothing.
const lock = path.join(build, "watch.pid");
function holder() {
  try {
    const pid = fs.readFileSync(lock, "utf8").trim();
    return /^\d+$/.test(pid) && fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("watch/web.mjs") ? pid : null;
  } catch {
    return null;
  }
}
try {
  fs.writeFileSync(lock, `${process.pid}\n`, { flag: "wx" });
} catch {
  const pid = holder();
  if (pid) {
    console.error(`watch-web: this tree is already watched, by process ${pid} (another make watch-web, in ${build}/); stop it with Ctrl-C in its terminal, or: kill ${pid}`);
    process.exit(1);
  }
  fs.writeFileSync(lock, `${process.pid}\n`);
}

// What the open page is told: the newest build, and the first errors of a
// build that failed since ("" once one builds).
let version = 0;
let failed = "";
const listeners = new Set();
const tell = (res) => res.write(`event: failed\ndata: ${JSON.stringify(failed)}\n\ndata: ${version}\n\n`);

// What is served: the page, with lines of the watch's own (watch/page.js)
// that reload it once a newer build than its own is in and show what the
// watch has to say over it, and the last good build's files. Before the
// first build, a page that only waits for it.
const own = fs.readFileSync(path.join(root, "watch/page.js"), "utf8");
// FRESH=1: every load starts the program from nothing, as before the replay.
const freshEverySave = Boolean(process.env.FRESH);
function writePage(body) {
  const script = `<script>\n  // make watch-web: a newer build reloads the page.\n  const watchVersion = "${version}", watchFresh = ${freshEverySave};\n${own}</script>\n</body>`;
  fs.writeFileSync(path.join(page, "index.html.new"), body.replace("</body>", script));
  fs.renameSync(path.join(page, "index.html.new"), path.join(page, "index.html"));
}
function publish() {
  const data = fs.existsSync(path.join(build, `${program}.data`));
  if (!data) fs.rmSync(path.join(page, `${program}.data`), { force: true });
  for (const name of [`${program}.js`, `${program}.wasm`, ...(data ? [`${program}.data`] : [])]) {
    fs.copyFileSync(path.join(build, name), path.join(page, `${name}.new`));
    fs.renameSync(path.join(page, `${name}.new`), path.join(page, name));
  }
  version++;
  writePage(fs.readFileSync(path.join(build, "index.html"), "utf8"));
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
  if (holder() === String(process.pid)) fs.rmSync(lock, { force: true });
  process.exit(code);
}
for (const [signal, code] of [["SIGINT", 130], ["SIGHUP", 129], ["SIGTERM", 143]]) process.on(signal, () => stop(code));

// The compiler's own words: ninja's line for a failed step and its command
// (em++'s, eight wrapped lines), em++'s note that the compiler it ran failed,
// and ninja's own last line are left out.
function compilerOnly(output) {
  const lines = output.split("\n");
  const kept = [];
  for (let i = 0; i < lines.length; i++) {
    if (lines[i].startsWith("FAILED: ")) i++;
    else if (!/^(ninja: build stopped: |ninja: no work to do\.|em(\+\+|cc): error: '.*' failed \(returned \d+\)$)/.test(lines[i])) kept.push(lines[i]);
  }
  return kept.join("\n").replace(/\n+$/, "");
}
// A failed build's first errors, as the page shows them: file (from the top
// of the tree), line and message, or the first lines when there is no such line (a link).
function firstErrors(text) {
  const errors = [];
  for (const line of text.split("\n")) {
    const m = line.match(/^(.+?):(\d+):(?:\d+:)? (?:fatal )?error: (.*)$/);
    if (m) errors.push(`${path.relative(root, path.resolve(build, m[1])) || m[1]}:${m[2]}: ${m[3]}`);
  }
  return (errors.length ? errors : text.split("\n").filter(Boolean)).slice(0, 5).join("\n");
}

// A file added or removed is configured in first, with CMake's lines in
// BUILD_DIR/configure.log: ninja would print them, and its check of the file lists.
function files() {
  const top = fs.readdirSync(root).filter((name) => /\.(c|cpp|h|hpp)$/.test(name));
  const held = ["assets", "resources"].flatMap((dir) =>
    fs.existsSync(path.join(root, dir)) ? fs.readdirSync(path.join(root, dir), { recursive: true }).filter((name) => !/(^|\/)\./.test(name)).map((name) => `${dir}/${name}`) : [],
  );
  return [...top, ...held].sort().join("\n");
}
let configured = null;

// One build at a time; a save during a build builds once more after it.
// Resolves once the build and any that it called for are done.
let building = null, again = false;
function rebuild() {
  if (building) {
    again = true;
    return building;
  }
  building = new Promise((resolve) => {
    const now = files();
    if (now !== configured) {
      const cmake = spawnSync("cmake", [build], { cwd: root, encoding: "utf8" });
      fs.writeFileSync(path.join(build, "configure.log"), cmake.stdout + cmake.stderr);
      if (cmake.status !== 0) {
        const why = (cmake.stdout + cmake.stderr).slice((cmake.stdout + cmake.stderr).indexOf("CMake Error"));
        console.error(why.trimEnd());
        return done(why, resolve);
      }
      configured = now;
    }
    // Ninja itself, as cmake --build would run it, a few milliseconds
    // sooner, without its progress lines.
    const ninja = start("ninja", ["-C", build, "--quiet", program], { stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    ninja.stdout.on("data", (d) => (output += d));
    ninja.stderr.on("data", (d) => (output += d));
    ninja.once("close", (code) => {
      const said = compilerOnly(output);
      if (said) console.log(said);
      if (code !== 0) return done(said, resolve);
      failed = "";
      publish();
      if (version > 1) say("rebuilt; the open page reloads itself");
      for (const res of listeners) tell(res);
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
function done(said, resolve) {
  failed = firstErrors(said) || "the build failed";
  for (const res of listeners) tell(res);
  say(version ? "the build failed (above); the page keeps the last good build" : "the program does not build (above); the page is served once a save builds");
  resolve();
}

// The port first: a busy one is said before anything is built.
fs.mkdirSync(page, { recursive: true });
fs.copyFileSync(path.join(root, named("ICON")), path.join(page, `${program}.svg`));
writePage(`<!doctype html>\n<html lang="en">\n<head><meta charset="utf-8"><title>Building</title><link rel="icon" href="${program}.svg" type=\"image/svg+xml\"></head>\n<body>\n<p>make watch-web is building the program; the page opens once it is built.</p>\n</body>\n</html>\n`);
try {
  ({ server } = await serve(page, Number(port), {
    routes: {
      "/watch": (req, res) => {
        res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
        tell(res);
        listeners.add(res);
        req.once("close", () => listeners.delete(res));
      },
    },
  }));
} catch (e) {
  console.error(`watch-web: ${portProblem(e, port, "watch-web")}`);
  stop(1);
}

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

// Said once the first build is in: the page is whole from then on. A page
// opened before waits for it.
const url = `http://127.0.0.1:${server.address().port}/`;
await rebuild();
say(`serving ${page} at ${url}; each save of the program's sources, assets/ or resources/ rebuilds it and reloads the page (Ctrl-C ends it)`);
// The page keeps its session across the reloads, and the new build replays
// it before its first frame. Enter here starts it fresh.
say(freshEverySave ? "FRESH is set: each reload starts the program from nothing" : "each reload picks up where the page was; press Enter here to start it fresh");
process.stdin.on("data", (chunk) => {
  for (let n = String(chunk).split("\n").length - 1; n > 0; n--) {
    for (const res of listeners) res.write("event: fresh\ndata: \n\n");
    say("started fresh, from nothing: the open page reloads without its session");
  }
});
process.stdin.on("error", () => {});
