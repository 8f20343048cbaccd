// make serve: the page in build/web on 127.0.0.1, until Ctrl-C. Usage: node serve.mjs DIR [PORT]
import { serve } from "./browser.mjs";

const [dir = "build/web", port = "8000"] = process.argv.slice(2);
const { url } = await serve(dir, Number(port));
console.log(`serve: ${dir} at ${url} (Ctrl-C stops it)`);
