// make serve's server (web/serve.mjs), run as make serve runs it, on a page
// folder of the test's own with a secret beside it: only the folder's files,
// only GET and HEAD, a slow or vanishing client costs the others nothing, and
// HOST=0.0.0.0 reaches another address, in a network namespace of the test's
// own. Usage: node tests/web/serve-test.mjs
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const kSecret = "the secret outside the page's folder";
// Run again inside the namespace, for that test alone.
const inNamespace = process.argv[2] === "--in-namespace";
const outer = { skip: inNamespace };

// The folder: a page, a large file, and links in it that lead out of it.
const work = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-serve."));
const page = path.join(work, "page");
fs.mkdirSync(page);
fs.mkdirSync(path.join(work, "outside"));
fs.writeFileSync(path.join(work, "outside", "secret.txt"), kSecret);
fs.writeFileSync(path.join(work, "secret.txt"), kSecret);
fs.writeFileSync(path.join(page, "index.html"), "<!doctype html><title>page</title>\n");
fs.writeFileSync(path.join(page, "big.data"), Buffer.alloc(32 << 20, 7));
fs.symlinkSync(path.join(work, "outside", "secret.txt"), path.join(page, "link.txt"));
fs.symlinkSync(path.join(work, "outside"), path.join(page, "folder.txt"));
process.on("exit", () => fs.rmSync(work, { recursive: true, force: true }));

// make serve's own command, on a free port; resolves once it has said where.
function startServe(host) {
  const child = spawn(process.execPath, [path.join(root, "web/serve.mjs"), page, "0", ...(host ? [host] : [])], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  child.stderr.on("data", (d) => (out += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`make serve never said where it serves: ${out}`)), 30_000);
    child.stdout.on("data", () => {
      const at = /^serve: .* at (http:\/\/\S+) /m.exec(out);
      if (at && (host !== "0.0.0.0" || /^serve: on every address/m.test(out))) {
        clearTimeout(timer);
        resolve({ child, url: new URL(at[1]), out: () => out });
      }
    });
    child.on("exit", (status) => reject(new Error(`make serve ended with ${status}: ${out}`)));
  });
}

// One request with the path sent as it is written (fetch would tidy "..").
function request(port, method, target, host = "127.0.0.1") {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, host);
    let raw = Buffer.alloc(0);
    socket.on("data", (d) => (raw = Buffer.concat([raw, d])));
    socket.on("error", reject);
    socket.on("end", () => {
      const text = raw.toString("latin1");
      const split = text.indexOf("\r\n\r\n");
      resolve({ status: Number(text.split(" ")[1]), head: text.slice(0, split), body: text.slice(split + 4) });
    });
    socket.write(`${method} ${target} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n`);
  });
}

let site;
before(async () => {
  site = await startServe();
});
after(() => site?.child.kill());

test("only the folder's own files are served: every way out of it is a 404, with nothing of what is outside", outer, async () => {
  const port = Number(site.url.port);
  const outside = [
    "/../secret.txt",
    "/../outside/secret.txt",
    "/%2e%2e/secret.txt",
    "/%2E%2E%2Fsecret.txt",
    "/..%2fsecret.txt",
    "/..%5csecret.txt",
    "/%2f" + encodeURIComponent(path.join(work, "secret.txt")).slice(3),
    encodeURI(path.join(work, "secret.txt")),
    "//" + path.join(work, "secret.txt").slice(1),
    "/link.txt",
    "/folder.txt/secret.txt",
    "/folder.txt",
    "/index.html%00.txt",
    "/%zz",
  ];
  for (const target of outside) {
    const r = await request(port, "GET", target);
    assert.equal(r.status, 404, target);
    assert.ok(!r.body.includes(kSecret), `${target} gave the secret`);
  }
  const index = await request(port, "GET", "/");
  assert.equal(index.status, 200);
  assert.match(index.body, /<title>page<\/title>/);
});

test("only GET and HEAD are answered; HEAD with the length and no body", outer, async () => {
  const port = Number(site.url.port);
  for (const method of ["POST", "PUT", "DELETE", "PATCH"]) {
    const r = await request(port, method, "/index.html");
    assert.equal(r.status, 405, method);
    assert.match(r.head, /^Allow: GET, HEAD$/im);
  }
  const head = await request(port, "HEAD", "/index.html");
  assert.equal(head.status, 200);
  assert.match(head.head, new RegExp(`^Content-Length: ${fs.statSync(path.join(page, "index.html")).size}$`, "im"));
  assert.equal(head.body, "");
  assert.deepEqual(fs.readdirSync(page).sort(), ["big.data", "folder.txt", "index.html", "link.txt"]);
});

test("a client that stalls, or leaves half-way through a large file, costs the others nothing", outer, async () => {
  const port = Number(site.url.port);
  // One that never finishes its request's head.
  const stalled = net.connect(port, "127.0.0.1");
  stalled.write("GET /big.data HTTP/1.1\r\nHost: localhost\r\n");
  // One that reads the first bytes of 32 MB and goes.
  await new Promise((resolve, reject) => {
    const leaving = net.connect(port, "127.0.0.1", () => leaving.write("GET /big.data HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    leaving.once("data", () => {
      leaving.destroy();
      resolve();
    });
    leaving.on("error", reject);
  });
  for (let i = 0; i < 3; i++) {
    const r = await fetch(new URL("/big.data", site.url));
    assert.equal(r.status, 200);
    assert.equal((await r.arrayBuffer()).byteLength, 32 << 20);
  }
  stalled.destroy();
  assert.equal(site.child.exitCode, null, `make serve ended: ${site.out()}`);
});

test("by default it listens on 127.0.0.1 alone; HOST=0.0.0.0 on every loopback address too", outer, async () => {
  const port = Number(site.url.port);
  await assert.rejects(request(port, "GET", "/", "127.0.0.2"), { code: "ECONNREFUSED" });
  const every = await startServe("0.0.0.0");
  try {
    const r = await request(Number(every.url.port), "GET", "/", "127.0.0.2");
    assert.equal(r.status, 200);
  } finally {
    every.child.kill();
  }
});

// In a network namespace of the test's own, with an address of its own (a
// veth), as a machine on a home network has: the address is printed, and
// answers; without HOST it is not listened on.
const unshare = spawnSync("unshare", ["-rn", "true"]).status === 0;
test("HOST=0.0.0.0 prints each address a phone on the same network could open, and each answers", { skip: inNamespace || (!unshare && "needs unshare -rn (user namespaces)") }, () => {
  const setUp = "ip link add v0 type veth peer name v1 && ip addr add 10.77.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up && ip link set lo up";
  const inside = spawnSync("unshare", ["-rn", "sh", "-c", `${setUp} && exec "$0" "$1" --in-namespace`, process.execPath, fileURLToPath(import.meta.url)], {
    encoding: "utf8",
    timeout: 120_000,
  });
  assert.equal(inside.status, 0, inside.stdout + inside.stderr);
});
if (inNamespace) {
  test("(in the namespace) the veth's address is printed and answers, and only with HOST=0.0.0.0", async () => {
    await assert.rejects(request(Number(site.url.port), "GET", "/", "10.77.0.1"), { code: "ECONNREFUSED" });
    const every = await startServe("0.0.0.0");
    try {
      assert.match(every.out(), /^serve: on every address; a phone or another computer on the same network opens one of: .*http:\/\/10\.77\.0\.1:\d+\//m);
      const printed = /http:\/\/10\.77\.0\.1:(\d+)\//.exec(every.out());
      const r = await request(Number(printed[1]), "GET", "/", "10.77.0.1");
      assert.equal(r.status, 200);
      assert.match(r.body, /<title>page<\/title>/);
    } finally {
      every.child.kill();
    }
  });
}
