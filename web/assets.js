// The program's own files on the page, run before main when assets/ or resources/ has any
// (web/assets.cmake fills in what was packed). @PROGRAM_PACKAGE@.data is fetched from
// the start, beside the wasm; while it downloads the page shows how far it
// is. Its size and SHA-256 are checked, so a missing, cut short or replaced
// file tells the visitor, in place of the canvas, and the console why. Its
// files go under /assets and /resources, where the program's "assets/NAME"
// finds them from the working directory, /.
(() => {
  const files = @ASSETS_FILES@;  // [name, size], one after the other
  const size = @ASSETS_SIZE@, sha256 = "@ASSETS_SHA256@";
  const status = document.createElement("p");
  status.id = "assets";
  const frame = document.getElementById("frame");
  frame.after(status);
  const fail = (what, why) => {
    console.error(`@PROGRAM_NAME@ could not start: its files (@PROGRAM_PACKAGE@.data) ${what}:`, why);
    status.remove();
    frame.hidden = true;
    document.getElementById("why").textContent = `its files (@PROGRAM_PACKAGE@.data) ${what}`;
    document.getElementById("failed").hidden = false;
    throw why;
  };
  // Written for the oldest emscripten's JavaScript tools: no destructuring, no async.
  const fetched = fetch("@PROGRAM_PACKAGE@.data")
    .then((response) => {
      if (!response.ok) throw new Error(`HTTP ${response.status} for ${response.url}`);
      const bytes = new Uint8Array(size), reader = response.body.getReader();
      let got = 0;
      const next = () =>
        reader.read().then((chunk) => {
          if (chunk.done) {
            if (got !== size) throw new Error(`${got} bytes, not the ${size} packed`);
            return bytes;
          }
          if (got + chunk.value.length > size) throw new Error(`more than the ${size} bytes packed`);
          bytes.set(chunk.value, got);
          got += chunk.value.length;
          status.textContent = `Loading its files: ${Math.floor((got * 100) / size)}% of ${Math.ceil(size / 1024)} KB`;
          return next();
        });
      return next();
    })
    .catch((why) => fail("did not load", why))
    .then((bytes) => {
      // Only a secure context (https, localhost) has the digest.
      if (!crypto.subtle) return bytes;
      return crypto.subtle.digest("SHA-256", bytes).then((digest) => {
        const hex = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
        if (hex !== sha256) fail("are damaged", new Error(`SHA-256 ${hex}, not the ${sha256} packed`));
        return bytes;
      });
    });
  fetched.catch(() => {}); // told where it failed
  Module["preRun"] = [
    () => {
      addRunDependency("assets");
      fetched.then((bytes) => {
        let at = 0;
        files.forEach((file) => {
          FS.mkdirTree(("/" + file[0]).replace(/\/[^/]*$/, ""));
          FS.writeFile("/" + file[0], bytes.subarray(at, at + file[1]));
          at += file[1];
        });
        status.remove();
        removeRunDependency("assets");
      }, () => {}); // told where it failed; main never runs
    },
  ];
})();
