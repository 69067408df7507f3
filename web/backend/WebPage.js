// The web back-end's side in the page (linked with --js-library): the visible
// canvas, the input the page gets, and the animation frames that call the
// program. Input is queued here and taken by the program at the start of its
// next frame, so the program is entered from one place only.
mergeInto(LibraryManager.library, {
  $PLWeb: {
    queue: [],
    view: null,
    context2d: null,
    pinned: 0,       // the stack pointer of the caller of runFrames (see plWebCall)
    running: false,
    framesShown: 0,  // pictures put on the canvas; a page at rest adds none
    framesRun: 0,    // calls of the program's frame function

    // The view's size in points: the page's size in CSS pixels.
    pageSize: function () {
      return [Math.max(1, Math.floor(window.innerWidth)), Math.max(1, Math.floor(window.innerHeight))];
    },

    makeView: function () {
      let view = document.getElementById("pelmira-view");
      if (!view) {
        view = document.createElement("canvas");
        view.id = "pelmira-view";
        document.body.insertBefore(view, document.body.firstChild);
      }
      // The page is the viewer: it fills the window and never scrolls or
      // zooms itself under a finger; the program has the gestures.
      const root = document.documentElement.style, body = document.body.style;
      root.overflow = body.overflow = "hidden";
      root.height = body.height = "100%";
      body.margin = "0";
      root.touchAction = body.touchAction = "none";
      root.overscrollBehavior = body.overscrollBehavior = "none";
      Object.assign(view.style, {
        position: "fixed", left: "0", top: "0", display: "block", touchAction: "none", userSelect: "none",
        webkitUserSelect: "none", webkitTouchCallout: "none",
        // One picture pixel per CSS pixel, shown crisply at any device pixel ratio.
        imageRendering: "pixelated",
      });
      view.tabIndex = 0;
      PLWeb.view = view;
      PLWeb.context2d = view.getContext("2d", {alpha: false});
      return view;
    },

    // `when`: the input event's own time stamp, on performance.now()'s clock
    // as the program's is; the time it is handled else.
    push: function (event, when) {
      event.time = (when > 0 ? when : performance.now()) / 1000;
      PLWeb.queue.push(event);
    },

    // Where an event is on the view, in points.
    where: function (clientX, clientY) {
      const r = PLWeb.view.getBoundingClientRect();
      return [clientX - r.left, clientY - r.top];
    },

    modifiers: function (e) {
      return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0);
    },

    // The platform's name of a key (see ui/Keys.h), or "" for keys it has none for.
    keyName: function (e) {
      const named = {
        Escape: "escape", Enter: "return", Tab: "tab", " ": "space", Backspace: "backspace", Insert: "insert",
        Delete: "delete", ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down", Home: "home",
        End: "end", PageUp: "pageup", PageDown: "pagedown", "+": "plus", "=": "plus", "-": "minus",
      };
      if (named[e.key]) return named[e.key];
      if (/^F([1-9]|1[0-2])$/.test(e.key)) return e.key.toLowerCase();
      if (/^[a-zA-Z0-9]$/.test(e.key)) return e.key.toLowerCase();
      // Shifted digits and other layouts: the key's place on the keyboard.
      const code = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code || "");
      return code ? (code[1] || code[2]).toLowerCase() : "";
    },

    listen: function () {
      const view = PLWeb.view, push = PLWeb.push, where = PLWeb.where;
      // Listeners that cancel what the browser would do must not be passive.
      const active = {passive: false};
      let mouseDown = false;
      view.addEventListener("mousedown", (e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        view.focus({preventScroll: true});
        mouseDown = true;
        const [x, y] = where(e.clientX, e.clientY);
        push({kind: "down", id: 0, x: x, y: y}, e.timeStamp);
      }, active);
      window.addEventListener("mousemove", (e) => {
        if (!mouseDown) return;
        const [x, y] = where(e.clientX, e.clientY);
        push({kind: "move", id: 0, x: x, y: y});
      });
      window.addEventListener("mouseup", (e) => {
        if (e.button !== 0 || !mouseDown) return;
        mouseDown = false;
        const [x, y] = where(e.clientX, e.clientY);
        push({kind: "up", id: 0, x: x, y: y});
      });
      view.addEventListener("wheel", (e) => {
        e.preventDefault();
        // A notch of a wheel is 100 pixels, 3 lines or a page: one step, away
        // from the user (up) positive.
        const perStep = e.deltaMode === 1 ? 3 : e.deltaMode === 2 ? 1 : 100;
        const steps = -e.deltaY / perStep;
        if (steps === 0) return;
        const [x, y] = where(e.clientX, e.clientY);
        push({kind: "wheel", x: x, y: y, steps: steps});
      }, active);
      const fingers = (kind) => (e) => {
        e.preventDefault();
        for (const t of e.changedTouches) {
          const [x, y] = where(t.clientX, t.clientY);
          // Finger ids start at 1: the mouse is touch 0.
          push({kind: kind, id: t.identifier + 1, x: x, y: y}, e.timeStamp);
        }
      };
      view.addEventListener("touchstart", fingers("down"), active);
      view.addEventListener("touchmove", fingers("move"), active);
      view.addEventListener("touchend", fingers("up"), active);
      view.addEventListener("touchcancel", fingers("cancel"), active);
      view.addEventListener("contextmenu", (e) => e.preventDefault(), active);
      view.addEventListener("gesturestart", (e) => e.preventDefault(), active);
      const key = (down) => (e) => {
        const name = PLWeb.keyName(e);
        if (!name) return;
        // The browser keeps its own shortcuts.
        if (!e.ctrlKey && !e.metaKey && !e.altKey && name !== "f5" && name !== "f12") e.preventDefault();
        push({kind: "key", key: name, down: down, repeat: e.repeat, modifiers: PLWeb.modifiers(e)});
      };
      window.addEventListener("keydown", key(true), active);
      window.addEventListener("keyup", key(false), active);
      window.addEventListener("resize", () => {
        const [w, h] = PLWeb.pageSize();
        push({kind: "resize", x: w, y: h});
      });
      // A hidden page gets no animation frames: the program hears that it
      // resigned active at once, and becomes active when the page shows again.
      document.addEventListener("visibilitychange", () => {
        push({kind: document.hidden ? "hidden" : "shown"});
        if (document.hidden && PLWeb.running) PLWeb.frame();
      });
      window.addEventListener("blur", () => { mouseDown = false; });
    },

    // Calls into the program below the stack of the caller of runFrames: that
    // caller never returns (the page's event loop goes on instead), and what
    // it keeps on its stack (the session) must stay where it is.
    call: function (f) {
      const top = stackSave();
      if (PLWeb.pinned && PLWeb.pinned < top) stackRestore(PLWeb.pinned);
      try {
        return f();
      } finally {
        stackRestore(top);
      }
    },

    frame: function () {
      let more = false;
      PLWeb.framesRun++;
      try {
        more = PLWeb.call(() => _pl_web_frame());
      } catch (e) {
        PLWeb.running = false;
        if (!(e instanceof ExitStatus) && e !== "unwind") throw e;
        return;
      }
      if (!more) PLWeb.running = false;
    },
  },

  pl_web_open__deps: ["$PLWeb"],
  pl_web_open: function (size) {
    const view = PLWeb.makeView();
    PLWeb.listen();
    const [w, h] = PLWeb.pageSize();
    HEAP32[size >> 2] = w;
    HEAP32[(size >> 2) + 1] = h;
    // Test hooks: the run's state line now, and how many pictures were shown.
    Module["pelmiraState"] = () => PLWeb.call(() => UTF8ToString(_pl_web_state()));
    Module["pelmiraFramesShown"] = () => PLWeb.framesShown;
    Module["pelmiraFramesRun"] = () => PLWeb.framesRun;
    Module["pelmiraGestures"] = () => JSON.parse(PLWeb.call(() => UTF8ToString(_pl_web_gestures())));
    return view ? 1 : 0;
  },

  // Fills `numbers` (8 doubles) and `key` with the next queued event;
  // answers its kind (see WebBackend.cpp), or 0 when none is waiting.
  pl_web_next_event__deps: ["$PLWeb"],
  pl_web_next_event: function (numbers, key, keySize) {
    const e = PLWeb.queue.shift();
    if (!e) return 0;
    const kinds = {down: 1, move: 2, up: 3, cancel: 4, wheel: 5, key: 6, resize: 7, hidden: 8, shown: 9};
    const n = numbers >> 3;
    HEAPF64[n] = e.time;
    HEAPF64[n + 1] = e.x || 0;
    HEAPF64[n + 2] = e.y || 0;
    HEAPF64[n + 3] = e.id || 0;
    HEAPF64[n + 4] = e.steps || 0;
    HEAPF64[n + 5] = e.modifiers || 0;
    HEAPF64[n + 6] = e.down ? 1 : 0;
    HEAPF64[n + 7] = e.repeat ? 1 : 0;
    stringToUTF8(e.key || "", key, keySize);
    return kinds[e.kind];
  },

  // Puts a picture (RGBA, top row first) on the canvas, one pixel per point.
  pl_web_show__deps: ["$PLWeb"],
  pl_web_show: function (rgba, width, height) {
    const view = PLWeb.view;
    if (view.width !== width || view.height !== height) {
      view.width = width;
      view.height = height;
      view.style.width = width + "px";
      view.style.height = height + "px";
    }
    const pixels = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4).slice(), width, height);
    PLWeb.context2d.putImageData(pixels, 0, 0);
    PLWeb.framesShown++;
    // Milliseconds from the start of navigation to the first picture.
    if (PLWeb.framesShown === 1) document.body.dataset.pelmiraFirstPicture = String(performance.now());
  },

  pl_web_set_title: function (title) { document.title = UTF8ToString(title); },

  pl_web_toggle_fullscreen: function () {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (PLWeb.view.requestFullscreen) PLWeb.view.requestFullscreen().catch(() => {});
  },

  // Calls the program's frame function once an animation frame from now on,
  // and leaves the caller's stack behind for good (see PLWeb.call).
  pl_web_run_frames__deps: ["$PLWeb", "emscripten_exit_with_live_runtime"],
  pl_web_run_frames: function (stackPointer) {
    PLWeb.pinned = stackPointer;
    PLWeb.running = true;
    const step = () => {
      if (!PLWeb.running) return;
      PLWeb.frame();
      if (PLWeb.running) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
    _emscripten_exit_with_live_runtime();
  },

  // The run ended: no more frames, and the runtime may exit.
  pl_web_stop__deps: ["$PLWeb", "$runtimeKeepalivePop"],
  pl_web_stop: function () {
    PLWeb.running = false;
    runtimeKeepalivePop();
  },
});
