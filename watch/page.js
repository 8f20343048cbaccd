  // What make watch-web has to say, over the page: a failed build's first
  // errors until a build succeeds (the page then reloads), and a crash of the
  // program, over its last frame. And a fresh start, when the watch asks.
  {
    const panel = document.createElement("pre");
    panel.id = "watch-says";
    panel.hidden = true;
    panel.style.cssText =
      "position: fixed; left: 0; right: 0; bottom: 0; margin: 0; padding: 12px 16px; max-height: 60vh; overflow: auto; " +
      "background: rgba(60, 0, 0, 0.92); color: #fff; font: 14px/1.4 monospace; white-space: pre-wrap; z-index: 1";
    document.body.append(panel);
    const show = (text) => {
      panel.textContent = text;
      panel.hidden = !text;
    };
    let failed = "", crashed = "";
    // The session the program keeps in this tab across reloads
    // (runtime/session.c), which the next build replays: gone at Enter in
    // the watch's terminal, and at every load with FRESH=1.
    const session = "vantorel-session:" + location.pathname;
    const fresh = () => {
      sessionStorage.removeItem(session);
      sessionStorage.setItem(session + ":fresh", "1");  // and the page that goes now keeps nothing
    };
    if (watchFresh) sessionStorage.removeItem(session);
    const events = new EventSource("watch");
    events.onmessage = (event) => {
      if (event.data !== watchVersion) location.reload();
    };
    events.addEventListener("fresh", () => {
      fresh();
      location.reload();
    });
    events.addEventListener("failed", (event) => {
      failed = JSON.parse(event.data);
      show(failed ? `the build failed; the page is the last good build\n${failed}` : crashed);
    });
    // A trap or an abort in the program: its message, and the program's
    // functions on the way there, as the wasm's names give them (this build
    // has names, not lines).
    // Up to main (emscripten's __original_main, when it takes no arguments).
    const functions = (stack) => {
      const names = [];
      for (const line of String(stack ?? "").split("\n")) {
        const name = line.match(/^\s*at (?:vantorel\.wasm\.)?(.+?) \(.*wasm-function\[/)?.[1] ?? line.match(/^(.+?)@.*wasm-function\[/)?.[1];
        if (!name) continue;
        names.push(name === "__original_main" ? "main" : name);
        if (name === "main" || name === "__original_main" || names.length === 8) break;
      }
      return names;
    };
    const crash = (error) => {
      if (crashed) return;
      const where = functions(error?.stack);
      const message = String(error?.message ?? error).replace(/\s*Build with -s ?ASSERTIONS=1 for more info\.?/, "");
      crashed =
        `the program crashed: ${message}` +
        (where.length ? `\nin ${where.join(", called from ")}` : "") +
        "\nthe next save that builds reloads the page";
      if (!failed) show(crashed);
    };
    addEventListener("error", (event) => crash(event.error ?? event.message));
    addEventListener("unhandledrejection", (event) => crash(event.reason));
  }
