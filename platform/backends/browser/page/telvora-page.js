// The page around the program: fits the screen into the window, hands the
// program the keys typed while its screen has focus (and the touch buttons'
// keys), shows what it writes to standard output, and its exit status.
//
// The keyboard is never trapped: Shift+Tab always stays the browser's, so it
// moves the focus out of the screen (the program has no use for it, and
// Tab, Escape and Ctrl+letter are keys it needs). Once the program has ended
// no key is taken at all and the focus goes to "Play again".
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
  // What the program waits for: "walk" (the title and the walk) or
  // "credits" (the final key, on the text screen).
  let stage = "walk";

  function say(text) {
    // The status is a live region: only a new text is announced.
    if (status.textContent !== text) {
      status.textContent = text;
    }
  }

  // The text around the screen is let in once the program's first picture
  // has been painted (the task posted from the next animation frame runs
  // after that frame), or after a short wait whatever the program does, so
  // that a slow network still shows "Loading" soon.
  let textShown = false;
  function showText() {
    if (!textShown) {
      textShown = true;
      document.body.classList.remove("before-first-frame");
    }
  }
  function showTextAfterNextFrame() {
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = showText;
      channel.port2.postMessage(null);
    });
  }
  setTimeout(showText, 500);

  function showHint() {
    hint.hidden = !running || document.activeElement === canvas;
  }

  function describe() {
    if (!ready) {
      say("Loading\u2026");
    } else if (!running) {
      say(`The program ended with exit status ${exitStatus.textContent}. Play again starts a new run.`);
    } else {
      const what = stage === "credits" ? "press a key to finish: its code is the exit status." : "e ends the walk.";
      if (document.activeElement === canvas) {
        say(`Playing: ${what}`);
      } else {
        say(`Click the screen or Tab to it to play; ${what}`);
      }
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
  // The observer's first call comes before the page is first painted, so the
  // screen has its size from the first frame, without a layout forced here
  // ahead of the program's start.
  new ResizeObserver(fit).observe(box);

  function give(key, control) {
    if (!ready) {
      return false;
    }
    // Called directly: while the program waits, ccall would return a
    // promise, not whether the program took the key.
    Module.stringToUTF8(key, Module._telvora_key_name_buffer(), 64);
    return Module._telvora_key_event(control ? 1 : 0) !== 0;
  }

  canvas.addEventListener("keydown", (e) => {
    // Browser and system shortcuts stay theirs; Ctrl with a letter is the
    // console's control byte, as on the PC (AltGr arrives as Ctrl+Alt and
    // types its character).
    if (e.isComposing || e.metaKey || (e.altKey && !e.ctrlKey)) {
      return;
    }
    // The way out of the screen.
    if (e.key === "Tab" && e.shiftKey) {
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
      if (running) {
        give(button.dataset.key, false);
        canvas.focus({ preventScroll: true });
      }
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

  // A key held down since it ended the program repeats on this button; it
  // must not start the next run by itself.
  again.addEventListener("keydown", (e) => {
    if (e.repeat) {
      e.preventDefault();
    }
  });
  again.addEventListener("click", () => {
    if (running) {
      return;
    }
    output.textContent = "";
    ended.hidden = true;
    delete canvas.dataset.exitStatus;
    running = true;
    stage = "walk";
    Module._telvora_play_again();
    canvas.focus({ preventScroll: true });
    describe();
  });

  // The program's script could not be fetched: nothing else would say so.
  window.addEventListener("error", (e) => {
    if (e.target instanceof HTMLScriptElement) {
      showText();
      say("The program could not be loaded.");
    }
  }, true);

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
    // textScreen: it waits on the text screen, for the final key.
    onKeyAwaited(bytesRead, textScreen) {
      if (!textShown) {
        showTextAfterNextFrame();
      }
      canvas.dataset.keysRead = String(bytesRead);
      stage = textScreen ? "credits" : "walk";
      describe();
    },
    onProgramEnd(code) {
      running = false;
      exitStatus.textContent = String(code);
      canvas.dataset.exitStatus = String(code);
      ended.hidden = false;
      describe();
      // The keys are the page's again: from here Enter or Space starts a
      // new run. The key that ended the program was taken by it (its default
      // prevented), so it does not press the button as well.
      again.focus({ preventScroll: true });
    },
    onAbort(what) {
      showText();
      running = false;
      say("The program stopped: " + what);
      showHint();
    },
  };
  describe();
})();
