// make serve: the page in build/web on 127.0.0.1, until Ctrl-C. Usage: node serve.mjs DIR [PORT]
import { serve } from "./browser.mjs";

const [dir = "build/web", port = "8000"] = process.argv.slice(2);
try {
  const { url } = await serve(dir, Number(port));
  console.log(`serve: ${dir} at ${url} (Ctrl-C stops it)`);
} catch (e) {
  const why = {
    EADDRINUSE: `port ${port} on 127.0.0.1 is already in use (another server, or a second make serve); stop that one, or pick another port: make serve PORT=8001`,
    EACCES: `port ${port} needs privileges this user lacks; pick one above 1023: make serve PORT=8001`,
  }[e.code];
  console.error(`serve: ${why ?? `cannot serve ${dir} on port ${port}: ${e.message}`}`);
  process.exit(1);
}
