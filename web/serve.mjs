// make serve: the page in build/web on 127.0.0.1, until Ctrl-C. Usage: node serve.mjs DIR [PORT]
// node serve.mjs --free PORT GOAL: whether the port is free, said before make GOAL builds anything.
import net from "node:net";
import { portProblem, serve } from "./browser.mjs";

if (process.argv[2] === "--free") {
  const [port, goal] = process.argv.slice(3);
  const probe = net.createServer();
  probe.once("error", (e) => {
    console.error(`${goal}: ${portProblem(e, port, goal)}`);
    process.exit(1);
  });
  probe.listen(Number(port), "127.0.0.1", () => probe.close());
} else {
  const [dir = "build/web", port = "8000"] = process.argv.slice(2);
  try {
    const { url } = await serve(dir, Number(port));
    console.log(`serve: ${dir} at ${url} (Ctrl-C stops it)`);
  } catch (e) {
    console.error(`serve: ${portProblem(e, port, "serve")}`);
    process.exit(1);
  }
}
