// make serve: the page in build/web on 127.0.0.1, until Ctrl-C. Usage: node serve.mjs DIR [PORT]
// node serve.mjs --free PORT GOAL: whether the port is free, said before make GOAL builds anything.
import net from "node:net";
import { serve } from "./browser.mjs";

// Why a port cannot be served, in words that say what to do; null if it can.
export function portProblem(error, port, goal) {
  return (
    {
      EADDRINUSE: `port ${port} on 127.0.0.1 is already in use (another make serve or make watch-web, or another server); stop that one, or pick another port: make ${goal} PORT=${Number(port) + 1}`,
      EACCES: `port ${port} needs privileges this user lacks; pick one above 1023: make ${goal} PORT=8001`,
    }[error.code] ?? `cannot serve on port ${port}: ${error.message}`
  );
}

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
