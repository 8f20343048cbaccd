// program.cmake's values, read as data/program.sh reads them: the line
// set(PROGRAM_KEY "value"). The page's files are named as the program is.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

export function named(key, tree = root) {
  const text = fs.readFileSync(path.join(tree, "program.cmake"), "utf8");
  const value = text.match(new RegExp(`^set\\(PROGRAM_${key} "(.*)"\\)$`, "m"))?.[1];
  if (value === undefined) throw new Error(`program.cmake has no line set(PROGRAM_${key} "value")`);
  return value;
}
