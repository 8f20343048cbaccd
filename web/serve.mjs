// make serve: the page's folder over HTTP, until Ctrl-C, on 127.0.0.1, or on
// every address with HOST=0.0.0.0, for a phone on the same network.
//   node web/serve.mjs DIR [PORT [HOST]]
//   node web/serve.mjs --free PORT GOAL [HOST]: whether the port is free, said
//   before make GOAL builds anything.
// make watch-web, the tests and the bench import serve() and portProblem().
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".svg": "image/svg+xml",
  ".txt": "text/plain; charset=utf-8",
  ".data": "application/octet-stream", // the program's assets/, when it has any
};

// The file a request's path names, or null: only a file directly in `dir`
// (which is a real path) and of a type the page has. ".." and "/" in any
// spelling, a NUL and a link that leads out of the folder name nothing.
function fileFor(dir, pathname) {
  let name;
  try {
    name = decodeURIComponent(pathname);
  } catch {
    return null;
  }
  if (!name.startsWith("/")) return null;
  name = name.slice(1) || "index.html";
  if (name.includes("/") || name.includes("\\") || name.includes("\0") || name === "." || name === "..") return null;
  if (!Object.hasOwn(types, path.extname(name))) return null;
  let real;
  try {
    real = fs.realpathSync(path.join(dir, name));
  } catch {
    return null;
  }
  if (path.dirname(real) !== dir || !fs.statSync(real).isFile()) return null;
  return real;
}

// Serves the page's folder: GET and HEAD only, no listing, nothing outside
// it. port 0 takes a free one; `host` is where it listens (127.0.0.1 unless
// asked); `base` serves it under a sub-path ("/games/vantorel/"), as a
// portal does; `as` gives other types by extension, as another host might
// send them; `routes` answers other paths itself ({ "/path": (req, res) =>
// ... }). Resolves to { server, url }.
export function serve(root, port = 0, { host = "127.0.0.1", base = "/", as = {}, routes = {} } = {}) {
  const dir = fs.realpathSync(root);
  const server = http.createServer((req, res) => {
    const pathname = new URL(req.url, "http://localhost").pathname;
    if (Object.hasOwn(routes, pathname)) {
      routes[pathname](req, res);
      return;
    }
    if (req.method !== "GET" && req.method !== "HEAD") {
      res.writeHead(405, { Allow: "GET, HEAD" }).end();
      return;
    }
    const file = pathname.startsWith(base) ? fileFor(dir, pathname.slice(base.length - 1)) : null;
    if (!file) {
      res.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" }).end("not found\n");
      return;
    }
    const type = { ...types, ...as }[path.extname(file)];
    res.writeHead(200, { "Content-Type": type, "Content-Length": fs.statSync(file).size, "Cache-Control": "no-store" });
    if (req.method === "HEAD") {
      res.end();
      return;
    }
    // A client that goes half-way through ends its own stream, and only that.
    const stream = fs.createReadStream(file);
    stream.on("error", () => res.destroy());
    res.on("close", () => stream.destroy());
    stream.pipe(res);
  });
  // A client that never finishes its request is let go, and takes nothing
  // from the others: each connection waits on its own.
  server.headersTimeout = 10_000;
  server.requestTimeout = 30_000;
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      const shown = host === "0.0.0.0" || host === "::" ? "127.0.0.1" : host;
      resolve({ server, url: `http://${shown.includes(":") ? `[${shown}]` : shown}:${server.address().port}${base}` });
    });
  });
}

// The addresses another machine on the network could open, for a server on
// every address.
export function networkAddresses() {
  return Object.values(os.networkInterfaces())
    .flat()
    .filter((a) => !a.internal && a.family === "IPv4")
    .map((a) => a.address);
}

// Why a port cannot be served, in words that say what to do.
export function portProblem(error, port, goal, host = "127.0.0.1") {
  const notOurs = `${host} is not an address of this machine; leave HOST out for 127.0.0.1, or HOST=0.0.0.0 for every address: make ${goal} HOST=0.0.0.0`;
  return (
    {
      EADDRINUSE: `port ${port} on ${host} is already in use (another make serve or make watch-web, or another server); stop that one, or pick another port: make ${goal} PORT=${Number(port) + 1}`,
      EACCES: `port ${port} needs privileges this user lacks; pick one above 1023: make ${goal} PORT=8001`,
      EADDRNOTAVAIL: notOurs,
      ENOTFOUND: notOurs,
    }[error.code] ?? `cannot serve on port ${port}: ${error.message}`
  );
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (process.argv[2] === "--free") {
    const [port, goal, host = "127.0.0.1"] = process.argv.slice(3);
    const probe = net.createServer();
    probe.once("error", (e) => {
      console.error(`${goal}: ${portProblem(e, port, goal, host)}`);
      process.exit(1);
    });
    probe.listen(Number(port), host, () => probe.close());
  } else {
    const [dir = "build/web", port = "8000", host = "127.0.0.1"] = process.argv.slice(2);
    try {
      const { server, url } = await serve(dir, Number(port), { host });
      console.log(`serve: ${dir} at ${url} (Ctrl-C stops it)`);
      if (host === "0.0.0.0") {
        const others = networkAddresses().map((a) => `http://${a}:${server.address().port}/`);
        console.log(
          others.length
            ? `serve: on every address; a phone or another computer on the same network opens one of: ${others.join(" ")}`
            : "serve: on every address, but this machine has no network address beside its own loopback",
        );
      }
    } catch (e) {
      console.error(`serve: ${portProblem(e, port, "serve", host)}`);
      process.exit(1);
    }
  }
}
