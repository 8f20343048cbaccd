// The sketch's own files on the page, run before main when assets/ has any
// (web/assets.cmake fills in what was packed). vantorel.data is fetched from
// the start, beside the wasm; while it downloads the page shows how far it
// is. Its size and SHA-256 are checked, so a missing, cut short or replaced
// file tells the visitor, in place of the canvas, and the console why. Its
// files go under /assets, where main.cpp's "assets/NAME" finds them from
// the working directory, /.
(() => {
  const files = @ASSETS_FILES@;  // [name, size], one after the other
  const size = @ASSETS_SIZE@, sha256 = "@ASSETS_SHA256@";
  const status = document.createElement("p");
  status.id = "assets";
  const frame = document.getElementById("frame");
  frame.after(status);
  const fail = (what, why) => {
    console.error(`Vantorel could not start: its files (vantorel.data) ${what}:`, why);
    status.remove();
    frame.hidden = true;
    document.getElementById("why").textContent = `its files (vantorel.data) ${what}`;
    document.getElementById("failed").hidden = false;
    throw why;
  };
  const fetched = fetch("vantorel.data")
    .then(async (response) => {
      if (!response.ok) throw new Error(`HTTP ${response.status} for ${response.url}`);
      const bytes = new Uint8Array(size);
      const reader = response.body.getReader();
      let got = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        if (got + value.length > size) throw new Error(`more than the ${size} bytes packed`);
        bytes.set(value, got);
        got += value.length;
        status.textContent = `Loading its files: ${Math.floor((got * 100) / size)}% of ${Math.ceil(size / 1024)} KB`;
      }
      if (got !== size) throw new Error(`${got} bytes, not the ${size} packed`);
      return bytes;
    })
    .catch((why) => fail("did not load", why))
    .then(async (bytes) => {
      // Only a secure context (https, localhost) has the digest.
      if (!crypto.subtle) return bytes;
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
      const hex = Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
      if (hex !== sha256) fail("are damaged", new Error(`SHA-256 ${hex}, not the ${sha256} packed`));
      return bytes;
    });
  fetched.catch(() => {}); // told where it failed
  Module["preRun"] = [
    () => {
      addRunDependency("assets");
      fetched.then((bytes) => {
        let at = 0;
        for (const [name, length] of files) {
          FS.mkdirTree(("/" + name).replace(/\/[^/]*$/, ""));
          FS.writeFile("/" + name, bytes.subarray(at, at + length));
          at += length;
        }
        status.remove();
        removeRunDependency("assets");
      });
    },
  ];
})();
