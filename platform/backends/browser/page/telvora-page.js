// The page around the program: fits the screen into the window, hands the
// program the keys typed while its screen has focus (and the touch buttons'
// keys), shows what it writes to standard output, and its exit status.
"use strict";

(function () {
  const canvas = document.getElementById("screen");
  const box = document.getElementById("screen-box");
  const hint = document.getElementById("focus-hint");
  const status = document.getElementById("status");
  const output = document.getElementById("output");
  const ended = document.getElementById("ended");
  const exitStatus = document.getElementById("exit-status");
  const again = document.getElementById("again");
  const fullscreen = document.getElementById("fullscreen");

  let ready = false;
  let running = false;

  function say(text) {
    status.textContent = text;
  }

  function showHint() {
    hint.hidden = !running || document.activeElement === canvas;
  }

  function describe() {
    if (!ready) {
      say("Loading\u2026");
    } else if (!running) {
      say("The program has ended.");
    } else if (document.activeElement === canvas) {
      say("Playing: the keys go to the program.");
    } else {
      say("Click the screen to play.");
    }
    showHint();
  }

  // The screen as large as the box allows, 4:3: each of the 200 rows is
  // 1.2 times as tall as a column is wide, as on the monitors of the time.
  function fit() {
    const r = box.getBoundingClientRect();
    let w = r.width;
    let h = r.height;
    if (w * 3 > h * 4) {
      w = (h * 4) / 3;
    } else {
      h = (w * 3) / 4;
    }
    canvas.style.width = Math.max(1, Math.floor(w)) + "px";
    canvas.style.height = Math.max(1, Math.floor(h)) + "px";
  }
  new ResizeObserver(fit).observe(box);
  fit();

  function give(key, control) {
    if (!ready) {
      return false;
    }
    return Module.ccall("telvora_key_event", "number", ["string", "number"], [key, control ? 1 : 0]) !== 0;
  }

  canvas.addEventListener("keydown", (e) => {
    // Browser and system shortcuts stay theirs; Ctrl with a letter is the
    // console's control byte, as on the PC (AltGr arrives as Ctrl+Alt and
    // types its character).
    if (e.isComposing || e.metaKey || (e.altKey && !e.ctrlKey)) {
      return;
    }
    if (give(e.key, e.ctrlKey && !e.altKey)) {
      e.preventDefault();
    }
  });
  canvas.addEventListener("click", () => canvas.focus({ preventScroll: true }));
  canvas.addEventListener("focus", describe);
  canvas.addEventListener("blur", describe);

  for (const button of document.querySelectorAll("#touch-keys button")) {
    // Keep the focus on the screen, so a tap does not bring back the hint.
    button.addEventListener("mousedown", (e) => e.preventDefault());
    button.addEventListener("click", () => {
      give(button.dataset.key, false);
      canvas.focus({ preventScroll: true });
    });
  }

  fullscreen.addEventListener("click", () => {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (box.requestFullscreen) {
      box.requestFullscreen().then(() => canvas.focus({ preventScroll: true }), () => {});
    }
  });
  document.addEventListener("fullscreenchange", () => {
    fullscreen.textContent = document.fullscreenElement ? "Leave fullscreen" : "Fullscreen";
    fit();
  });
  if (!document.fullscreenEnabled) {
    fullscreen.hidden = true;
  }

  again.addEventListener("click", () => {
    output.textContent = "";
    ended.hidden = true;
    delete canvas.dataset.exitStatus;
    running = true;
    Module.ccall("telvora_play_again", null, [], []);
    canvas.focus({ preventScroll: true });
    describe();
  });

  window.Module = {
    canvas: canvas,
    print(text) {
      output.textContent += text + "\n";
    },
    printErr(text) {
      console.warn(text);
    },
    onRuntimeInitialized() {
      ready = true;
      running = true;
      describe();
    },
    // The program waits for a key, having read this many key bytes since it
    // started; the screen shows what it has drawn so far.
    onKeyAwaited(bytesRead) {
      canvas.dataset.keysRead = String(bytesRead);
    },
    onProgramEnd(code) {
      running = false;
      exitStatus.textContent = String(code);
      canvas.dataset.exitStatus = String(code);
      ended.hidden = false;
      describe();
    },
    onAbort(what) {
      running = false;
      say("The program stopped: " + what);
      showHint();
    },
  };
  describe();
})();
