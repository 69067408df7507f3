// Starts the viewer with the site's packed files in its file system: the
// bundle under /Resources and the text renderer's fonts at their own paths.
// pelmira-web writes them beside the page (bundle.json, the index, and
// bundle.pack, the files one after the other), or, for a page written as one
// file, into window.pelmiraEmbedded with the program's code, all as base64.
(function () {
  "use strict";

  function decode(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  function fetchOk(url) {
    return fetch(url).then((r) => {
      if (!r.ok) throw new Error(url + ": " + r.status + " " + r.statusText);
      return r;
    });
  }

  // {files: [{path, offset, size}], pack: Uint8Array}
  function loadPack(embedded) {
    if (embedded) return Promise.resolve({ files: embedded.files, pack: decode(embedded.pack) });
    return fetchOk("bundle.json").then((r) => r.json()).then((index) =>
      fetchOk(index.pack).then((r) => r.arrayBuffer()).then((b) => ({ files: index.files, pack: new Uint8Array(b) })));
  }

  // Loads the program with `Module` (the page's settings); the packed files
  // are fetched meanwhile and written before the program starts.
  window.pelmiraStart = function (Module) {
    const embedded = window.pelmiraEmbedded;
    const loading = loadPack(embedded);
    // The program's WebGL context, made now while the program is still on
    // its way: the program's request later answers with this one. Its
    // settings are the ones the program asks for (web/egl/Egl.cpp).
    if (Module.canvas) {
      Module.canvas.getContext("webgl2", {alpha: true, depth: false, stencil: false, antialias: false,
        premultipliedAlpha: true, preserveDrawingBuffer: false, powerPreference: "default",
        failIfMajorPerformanceCaveat: false});
    }
    if (embedded) Module.wasmBinary = decode(embedded.wasm);
    Module.preRun = [].concat(Module.preRun || [], function () {
      const FS = Module.FS;
      Module.addRunDependency("pack");
      loading.then(({ files, pack }) => {
        for (const f of files) {
          FS.mkdirTree(f.path.slice(0, f.path.lastIndexOf("/")) || "/");
          // Owned, not copied: each file is its own part of the pack.
          FS.writeFile(f.path, pack.subarray(f.offset, f.offset + f.size), {canOwn: true});
        }
        Module.removeRunDependency("pack");
      }).catch((e) => {
        Module.printErr("cannot load the bundle: " + e.message);
        if (Module.onExit) Module.onExit(2);
      });
    });
    const s = document.createElement("script");
    if (embedded) s.text = new TextDecoder().decode(decode(embedded.js));
    else s.src = "pelmira.js";
    document.body.appendChild(s);
  };
})();
