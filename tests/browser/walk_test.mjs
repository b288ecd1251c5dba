// The browser version played in a real browser (Debian's chromium, driven by
// playwright-core): the page is served from 127.0.0.1 and played with the
// keyboard alone, Tab to the screen and keys typed; after each key the canvas
// is read back, turned into palette indices and compared with the screen the
// headless run shows for the same keys. Checks the status line at each stage,
// that Shift+Tab leaves the screen while playing, that the screen keeps its
// size on the text screen, the credits and the exit status on the page, that
// after the end the keys are the page's and the focus is on "Play again",
// which starts a new run, and a walk with the touch buttons of a small screen.
//
//   node walk_test.mjs --site DIR --telvora BIN --text-screen-dump BIN --work DIR [--picture PNG]
//
// --picture (or TELVORA_BROWSER_PICTURE) also saves the page's screenshot
// there, for the README. Exits with 77 when something it needs is missing.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { readIndexedPng } from "./png.mjs";
import { launchChromium, readOptions, serve, skip } from "./site_server.mjs";

class TestFailure extends Error {}
function check(ok, what) {
  if (!ok) {
    throw new TestFailure(what);
  }
}

function options(argv) {
  const o = readOptions("walk_test", argv, ["site", "telvora", "text-screen-dump", "work"]);
  o.picture = o.picture || process.env.TELVORA_BROWSER_PICTURE || "";
  return o;
}

// ---------------------------------------------------------------------------
// The headless run: its frames (--frames), exit status and standard output,
// and the text screen it ends on.

function headlessRun(o, name, bytes) {
  const dir = path.join(o.work, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const keys = path.join(dir, "keys");
  fs.writeFileSync(keys, Buffer.from(bytes));
  const run = spawnSync(o.telvora, ["--headless", "--keys-file", keys, "--frames", path.join(dir, "frames")], {
    encoding: "latin1",
  });
  if (run.error) {
    throw run.error;
  }
  const frameNames = fs.existsSync(path.join(dir, "frames")) ? fs.readdirSync(path.join(dir, "frames")).sort() : [];
  if (frameNames.length === 0 && /PNG/i.test(run.stderr)) {
    skip(`the headless program cannot write its frames: ${run.stderr.trim()}`);
  }
  const frames = frameNames.map((f) => readIndexedPng(path.join(dir, "frames", f)));
  check(frames.length > 0, `${name}: the headless run wrote no frames (${run.stderr.trim()})`);
  const textFile = path.join(dir, "text-screen.raw");
  const dump = spawnSync(o["text-screen-dump"], [keys, textFile], { encoding: "latin1" });
  check(dump.status === 0, `${name}: the text screen dump failed: ${dump.stderr}`);
  return { frames, status: run.status, stdout: run.stdout, text: new Uint8Array(fs.readFileSync(textFile)) };
}

// ---------------------------------------------------------------------------
// The page.

// The canvas's pixels as palette indices (-1 for a colour not in it).
async function canvasIndices(page, palette) {
  const shot = await page.evaluate(() => {
    const c = document.getElementById("screen");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let s = "";
    for (let i = 0; i < d.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    }
    return { width: c.width, height: c.height, rgba: btoa(s) };
  });
  const rgba = Buffer.from(shot.rgba, "base64");
  const index = new Map(palette.map(([r, g, b], i) => [(r << 16) | (g << 8) | b, i]));
  const indices = new Int16Array(shot.width * shot.height);
  for (let i = 0; i < indices.length; ++i) {
    const p = i * 4;
    const found = index.get((rgba[p] << 16) | (rgba[p + 1] << 8) | rgba[p + 2]);
    indices[i] = rgba[p + 3] === 255 && found !== undefined ? found : -1;
  }
  return { width: shot.width, height: shot.height, indices, rgba };
}

function writePpm(file, width, height, rgba) {
  const body = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    rgba.copy(body, i * 3, i * 4, i * 4 + 3);
  }
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), body]));
}

async function expectScreen(page, o, what, expected, palette) {
  const got = await canvasIndices(page, palette);
  let differ = 0;
  let first = -1;
  if (got.width === expected.width && got.height === expected.height) {
    for (let i = 0; i < got.indices.length; ++i) {
      if (got.indices[i] !== expected.indices[i]) {
        differ += 1;
        if (first < 0) {
          first = i;
        }
      }
    }
  }
  if (got.width !== expected.width || got.height !== expected.height || differ > 0) {
    const file = path.join(o.work, `mismatch-${what.replace(/[^a-z0-9]+/gi, "-")}.ppm`);
    writePpm(file, got.width, got.height, got.rgba);
    check(false,
      `${what}: the canvas (${got.width}x${got.height}) is not the headless screen ` +
      `(${expected.width}x${expected.height}): ${differ} pixels differ` +
      (first >= 0 ? `, the first at x ${first % got.width}, y ${Math.floor(first / got.width)}` : "") +
      `; the canvas is in ${file}`);
  }
}

async function waitForKeyWait(page, bytesRead, what) {
  try {
    await page.waitForFunction((n) => document.getElementById("screen").dataset.keysRead === String(n), bytesRead,
      { timeout: 10000 });
  } catch {
    const now = await page.evaluate(() => document.getElementById("screen").dataset.keysRead);
    check(false, `${what}: the program did not wait for a key after ${bytesRead} key bytes (it has read ${now})`);
  }
}

// Types the steps one by one; after each, the canvas must show the headless
// screen for the bytes read so far. Returns the bytes read.
async function walk(page, o, name, steps, run, palette, press, bytesRead = 0) {
  for (const step of steps) {
    await press(step);
    if (step.ends) {
      break;
    }
    bytesRead += step.bytes.length;
    await waitForKeyWait(page, bytesRead, `${name}, key ${step.key}`);
    if (step.text) {
      const expected = { width: 640, height: 400, indices: run.text };
      await expectScreen(page, o, `${name} text screen`, expected, palette);
    } else {
      check(bytesRead < run.frames.length, `${name}: the headless run has no frame ${bytesRead}`);
      await expectScreen(page, o, `${name} frame ${bytesRead} (key ${step.key})`, run.frames[bytesRead], palette);
    }
  }
  return bytesRead;
}

function letters(text) {
  return [...text].map((c) => ({ key: c, bytes: [c.charCodeAt(0)] }));
}

// The desktop walk: letters, an arrow, Escape, upper case, Ctrl+letter,
// function keys; "e", then a final extended key whose scan code becomes the
// exit status.
const DESKTOP_WALK = [
  { key: "x", bytes: [0x78] },
  ...letters("iio"),
  { key: "ArrowUp", bytes: [0, 72] },
  ...letters("u"),
  { key: "Escape", bytes: [27] },
  { key: "Shift+KeyQ", bytes: [0x51] },
  ...letters("jlkqafobu"),
  { key: "Space", bytes: [32] },
  { key: "Control+KeyI", bytes: [9] },
  { key: "Enter", bytes: [13] },
  { key: "Home", bytes: [0, 71] },
  { key: "F1", bytes: [0, 59] },
  { key: "Backspace", bytes: [8] },
  ...letters("ooiiii"),
  { key: "e", bytes: [0x65], text: true },
  { key: "ArrowLeft", bytes: [0, 75], ends: true },
];
const DESKTOP_STATUS = 75;

// After "Play again": the walk the README shows.
const AGAIN_WALK = [{ key: "Space", bytes: [32] }, ...letters("kkkkkkkkkkkkllllllll")];

// On a small touch screen, with the buttons under the screen only.
const TOUCH_WALK = [...letters("iouiijqkl"), { key: "e", bytes: [0x65], text: true }, { key: "e", bytes: [0x65], ends: true }];
const TOUCH_STATUS = 0x65;

// Final keys and the exit status each gives: its byte, or for an extended
// key its scan code, as the console delivers them.
const FINAL_KEYS = [
  ["ArrowUp", 72], ["ArrowDown", 80], ["ArrowRight", 77], ["Home", 71], ["End", 79], ["PageUp", 73],
  ["PageDown", 81], ["Insert", 82], ["Delete", 83], ["F1", 59], ["F10", 68], ["F11", 133], ["F12", 134],
  ["Enter", 13], ["Escape", 27], ["Backspace", 8], ["Tab", 9], ["Control+KeyA", 1], ["Shift+KeyQ", 81],
  ["Space", 32], ["7", 55],
];

const CREDITS = "Programmed by\nTobin 'Halcyonex'\nPruss.\ne-mail: halcyonex@example.org\n";

function bytesOf(steps) {
  return steps.flatMap((s) => s.bytes);
}

async function openPage(browser, origin, contextOptions) {
  const context = await browser.newContext(contextOptions);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") {
      problems.push(`console error: ${m.text()}`);
    }
  });
  page.on("request", (r) => {
    if (!r.url().startsWith(origin + "/") && !r.url().startsWith("data:")) {
      problems.push(`fetched from elsewhere: ${r.url()}`);
    }
  });
  page.on("response", (r) => {
    if (r.status() !== 200) {
      problems.push(`${r.url()}: HTTP ${r.status()}`);
    }
  });
  // Notes, for every key event that reaches the window, whether the page
  // kept the browser from acting on it.
  await page.addInitScript(() => {
    window.__keyEvents = [];
    window.addEventListener("keydown", (e) => window.__keyEvents.push({ key: e.key, prevented: e.defaultPrevented }));
  });
  await page.goto(`${origin}/`);
  await waitForKeyWait(page, 0, "the title screen");
  return { page, problems };
}

async function geometry(page) {
  return page.evaluate(() => {
    const c = document.getElementById("screen").getBoundingClientRect();
    const b = document.getElementById("screen-box").getBoundingClientRect();
    const k = document.getElementById("touch-keys").getBoundingClientRect();
    return {
      canvas: { x: c.x, y: c.y, w: c.width, h: c.height, bottom: c.bottom },
      box: { w: b.width, h: b.height },
      keys: { top: k.top, h: k.height },
      rendering: getComputedStyle(document.getElementById("screen")).imageRendering,
      scrollY: window.scrollY,
    };
  });
}

function checkFit(g, what) {
  check(Math.abs(g.canvas.w * 3 - g.canvas.h * 4) <= 4, `${what}: the screen is ${g.canvas.w}x${g.canvas.h}, not 4:3`);
  check(Math.abs(g.canvas.w - g.box.w) <= 1 || Math.abs(g.canvas.h - g.box.h) <= 1,
    `${what}: the screen (${g.canvas.w}x${g.canvas.h}) does not fill its box (${g.box.w}x${g.box.h})`);
  check(g.rendering === "pixelated", `${what}: image-rendering is ${g.rendering}`);
}

async function pageText(page, selector) {
  return page.evaluate((s) => document.querySelector(s).textContent, selector);
}

// The key events that reached the window since the last call, modifier keys
// alone left out.
async function takeKeyEvents(page) {
  const modifiers = ["Shift", "Control", "Alt", "Meta"];
  const events = await page.evaluate(() => window.__keyEvents.splice(0));
  return events.filter((e) => !modifiers.includes(e.key));
}

function checkNoneTaken(events, count, what) {
  check(events.length === count, `${what}: ${events.length} key events reached the page, expected ${count}`);
  for (const e of events) {
    check(!e.prevented, `${what}: the page took ${e.key} from the browser`);
  }
}

function checkAllTaken(events, count, what) {
  check(events.length === count, `${what}: ${events.length} key events reached the page, expected ${count}`);
  for (const e of events) {
    check(e.prevented, `${what}: the browser was left to act on ${e.key} (it would scroll the page or the like)`);
  }
}

async function focused(page) {
  return page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName || "nothing");
}

async function keysRead(page) {
  return page.evaluate(() => document.getElementById("screen").dataset.keysRead);
}

async function expectStatus(page, expected, what) {
  const text = (await pageText(page, "#status")).trim();
  check(text === expected, `${what}: the status says ${JSON.stringify(text)}, expected ${JSON.stringify(expected)}`);
}

// The status line at each stage.
const STATUS = {
  away: "Click the screen or Tab to it to play; e ends the walk.",
  walk: "Playing: e ends the walk.",
  credits: "Playing: press a key to finish: its code is the exit status.",
  ended: (code) => `The program ended with exit status ${code}. Play again starts a new run.`,
};

// Presses Tab until the element with this id has the focus.
async function tabTo(page, id, what) {
  for (let i = 0; i < 6; ++i) {
    await page.keyboard.press("Tab");
    if ((await focused(page)) === id) {
      return;
    }
  }
  check(false, `${what}: Tab does not reach #${id} (the focus is on ${await focused(page)})`);
}

async function waitForEnd(page, what) {
  try {
    await page.waitForFunction(() => document.getElementById("screen").dataset.exitStatus !== undefined,
      null, { timeout: 10000 });
  } catch {
    check(false, `${what}: the page does not show that the program ended`);
  }
}

function checkSameBox(a, b, what) {
  check(a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h,
    `${what}: the screen is ${b.w}x${b.h} at ${b.x},${b.y}, during the walk ${a.w}x${a.h} at ${a.x},${a.y}`);
}

// The whole desktop session with the keyboard alone: no mouse at all.
async function desktop(browser, origin, o, runs, palette) {
  const { page, problems } = await openPage(browser, origin, { viewport: { width: 1100, height: 820 } });

  checkFit(await geometry(page), "desktop");
  check(await page.isVisible("#focus-hint"), "the page does not say how to start before the screen has focus");
  check((await pageText(page, "#focus-hint")).trim() === "click or Tab to play", "the hint does not say \"click or Tab to play\"");
  check(!(await page.isVisible("#touch-keys")), "the touch buttons show on a large screen");
  check(await page.isVisible("#screen-help"), "the page does not show how to leave the screen");
  const help = (await pageText(page, "#screen-help")).replace(/\s+/g, " ");
  check(help.includes("Shift+Tab moves the focus out of the game"), `the help under the screen says ${JSON.stringify(help)}`);
  await expectStatus(page, STATUS.away, "before the screen has focus");
  await expectScreen(page, o, "desktop title", runs.desktop.frames[0], palette);

  // Keys typed before the screen has focus do not reach the program.
  await page.keyboard.press("i");
  await page.keyboard.press("ArrowDown");
  checkNoneTaken(await takeKeyEvents(page), 2, "keys typed before the screen had focus");

  // Tab brings the focus to the screen, as to any other control.
  await tabTo(page, "screen", "on the title screen");
  const tabs = await takeKeyEvents(page);
  check(tabs.every((e) => e.key === "Tab"), `other keys than Tab: ${tabs.map((e) => e.key)}`);
  checkNoneTaken(tabs, tabs.length, "Tab to the screen");
  check(!(await page.isVisible("#focus-hint")), "the hint stays after the screen got the focus");
  check((await keysRead(page)) === "0", "keys typed before the screen had focus reached the program");
  await expectStatus(page, STATUS.walk, "on the title screen");

  const press = (s) => page.keyboard.press(s.key);
  const leaveAt = 8;
  const textAt = DESKTOP_WALK.findIndex((s) => s.text);
  let bytesRead = await walk(page, o, "desktop", DESKTOP_WALK.slice(0, leaveAt), runs.desktop, palette, press);
  checkAllTaken(await takeKeyEvents(page), leaveAt, "the walk");
  await expectStatus(page, STATUS.walk, "during the walk");
  const walkBox = (await geometry(page)).canvas;

  // Shift+Tab moves the focus out of the game; the program does not get it.
  await page.keyboard.press("Shift+Tab");
  check((await focused(page)) === "fullscreen", `Shift+Tab moved the focus to ${await focused(page)}, not out of the screen to the button before it`);
  checkNoneTaken(await takeKeyEvents(page), 1, "Shift+Tab during the walk");
  check((await keysRead(page)) === String(bytesRead), "Shift+Tab reached the program");
  await expectStatus(page, STATUS.away, "after Shift+Tab");
  check(await page.isVisible("#focus-hint"), "no hint once the screen lost the focus");
  await tabTo(page, "screen", "after Shift+Tab");
  checkNoneTaken(await takeKeyEvents(page), 1, "Tab back to the screen");
  await expectStatus(page, STATUS.walk, "back on the screen");

  bytesRead = await walk(page, o, "desktop", DESKTOP_WALK.slice(leaveAt, textAt + 1), runs.desktop, palette, press,
    bytesRead);
  await expectStatus(page, STATUS.credits, "on the text screen");
  checkSameBox(walkBox, (await geometry(page)).canvas, "on the text screen");
  check((await pageText(page, "#output")) === CREDITS, "the credits are not on the page with the text screen");

  await walk(page, o, "desktop", DESKTOP_WALK.slice(textAt + 1), runs.desktop, palette, press, bytesRead);
  await waitForEnd(page, "desktop");
  checkAllTaken(await takeKeyEvents(page), DESKTOP_WALK.length - leaveAt, "the rest of the walk");

  const shown = (await pageText(page, "#exit-status")).trim();
  check(shown === String(DESKTOP_STATUS), `the page shows exit status ${shown}, expected ${DESKTOP_STATUS}`);
  check(runs.desktop.status === DESKTOP_STATUS, `the headless run ended with ${runs.desktop.status}`);
  await expectStatus(page, STATUS.ended(DESKTOP_STATUS), "after the end");
  check(await page.isVisible("#again"), "no way to start again is offered");
  check((await focused(page)) === "again", `after the end the focus is on ${await focused(page)}, not on Play again`);
  checkSameBox(walkBox, (await geometry(page)).canvas, "after the end");
  const output = await pageText(page, "#output");
  check(output === CREDITS, `the page shows ${JSON.stringify(output)} as the program's output`);
  check(runs.desktop.stdout === CREDITS, "the headless run printed other credits");
  check((await geometry(page)).scrollY === 0, "the page scrolled");

  // The keys are the page's now, on the screen too: Shift+Tab and Tab move
  // the focus, and a letter typed on the screen goes nowhere.
  const readAtEnd = await keysRead(page);
  await page.keyboard.press("Shift+Tab");
  check((await focused(page)) === "screen", `Shift+Tab from Play again went to ${await focused(page)}`);
  await page.keyboard.press("x");
  await page.keyboard.press("Tab");
  check((await focused(page)) === "again", `Tab from the screen went to ${await focused(page)}, not to Play again`);
  checkNoneTaken(await takeKeyEvents(page), 3, "keys after the end");
  check((await keysRead(page)) === readAtEnd, "a key after the end reached the program");
  check(await page.isVisible("#ended"), "the exit status went away");

  // Enter on Play again: a new run from the start.
  await page.keyboard.press("Enter");
  await waitForKeyWait(page, 0, "the title screen of the new run");
  await takeKeyEvents(page);
  check((await focused(page)) === "screen", `the new run starts with the focus on ${await focused(page)}`);
  check((await pageText(page, "#output")) === "", "the old credits stay on the page after starting again");
  check(!(await page.isVisible("#ended")), "the exit status stays on the page after starting again");
  await expectStatus(page, STATUS.walk, "the new run");
  await expectScreen(page, o, "new run title", runs.again.frames[0], palette);
  await walk(page, o, "new run", AGAIN_WALK, runs.again, palette, press);
  checkAllTaken(await takeKeyEvents(page), AGAIN_WALK.length, "the new run");

  const picture = path.join(o.work, "browser.png");
  await page.screenshot({ path: picture });
  if (o.picture) {
    fs.copyFileSync(picture, o.picture);
  }

  // Fullscreen, from the button before the screen: the screen fills the
  // display, still 4:3, and keeps the focus.
  await page.keyboard.press("Shift+Tab");
  check((await focused(page)) === "fullscreen", `Shift+Tab went to ${await focused(page)}, not to Fullscreen`);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.fullscreenElement?.id === "screen-box", null, { timeout: 5000 });
  await page.waitForFunction(() => {
    const c = document.getElementById("screen").getBoundingClientRect();
    return Math.abs(c.width - window.innerWidth) <= 1 || Math.abs(c.height - window.innerHeight) <= 1;
  }, null, { timeout: 5000 });
  checkFit(await geometry(page), "fullscreen");
  check((await focused(page)) === "screen", "the screen does not have the focus in fullscreen");
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => !document.fullscreenElement, null, { timeout: 5000 });
  check((await focused(page)) === "screen", "the screen lost the focus after fullscreen");
  await takeKeyEvents(page);

  // Each final key ends the program with its own code and leaves the focus
  // on Play again, which Enter and Space both press.
  bytesRead = bytesOf(AGAIN_WALK).length;
  for (const [i, [key, code]] of FINAL_KEYS.entries()) {
    await page.keyboard.press("e");
    await waitForKeyWait(page, bytesRead + 1, `the text screen before the final key ${key}`);
    await expectStatus(page, STATUS.credits, `the text screen before the final key ${key}`);
    // Enter and Space are held down past the end: their repeats reach Play
    // again, and must not press it.
    const held = key === "Enter" || key === "Space";
    if (held) {
      await page.keyboard.down(key);
    } else {
      await page.keyboard.press(key);
    }
    await waitForEnd(page, `the final key ${key}`);
    if (held) {
      await page.keyboard.down(key);
      await page.keyboard.up(key);
      check(await page.isVisible("#ended"), `the final key ${key}, held down, started a new run`);
    }
    const status = (await pageText(page, "#exit-status")).trim();
    check(status === String(code), `the final key ${key} gave exit status ${status}, expected ${code}`);
    await expectStatus(page, STATUS.ended(code), `after the final key ${key}`);
    check((await focused(page)) === "again", `after the final key ${key} the focus is on ${await focused(page)}`);
    // "e", the final key, and its repeat on Play again when held.
    checkAllTaken(await takeKeyEvents(page), held ? 3 : 2, `the final key ${key}`);
    const activate = i % 2 === 0 ? "Enter" : "Space";
    await page.keyboard.press(activate);
    await waitForKeyWait(page, 0, `the title after the final key ${key} and ${activate} on Play again`);
    await page.keyboard.press("x");
    await waitForKeyWait(page, 1, `the first frame after the final key ${key}`);
    await takeKeyEvents(page);
    bytesRead = 1;
  }

  check(problems.length === 0, problems.join("; "));
  await page.context().close();
}

async function touch(browser, origin, o, runs, palette) {
  const { page, problems } = await openPage(browser, origin, {
    viewport: { width: 390, height: 760 },
    hasTouch: true,
    isMobile: true,
  });
  const g = await geometry(page);
  checkFit(g, "small screen");
  check(await page.isVisible("#touch-keys"), "no touch buttons on a small touch screen");
  check(g.keys.top >= g.canvas.bottom, "the touch buttons are not under the screen");

  const tap = (s) => page.tap(`#touch-keys button[data-key="${s.key}"]`);
  const textAt = TOUCH_WALK.findIndex((s) => s.text);
  const bytesRead = await walk(page, o, "touch", TOUCH_WALK.slice(0, textAt), runs.touch, palette, tap);
  await expectStatus(page, STATUS.walk, "the walk with the touch buttons");
  const walkBox = (await geometry(page)).canvas;
  await walk(page, o, "touch", TOUCH_WALK.slice(textAt), runs.touch, palette, tap, bytesRead);
  await waitForEnd(page, "touch");
  checkSameBox(walkBox, (await geometry(page)).canvas, "the small screen after the end");
  const shown = (await pageText(page, "#exit-status")).trim();
  check(shown === String(TOUCH_STATUS), `the small screen shows exit status ${shown}, expected ${TOUCH_STATUS}`);
  await expectStatus(page, STATUS.ended(TOUCH_STATUS), "the small screen after the end");
  check((await focused(page)) === "again", `on the small screen the focus ends on ${await focused(page)}`);
  check((await pageText(page, "#output")) === CREDITS, "the small screen does not show the credits");
  check(problems.length === 0, problems.join("; "));
  await page.context().close();
}

async function main() {
  const o = options(process.argv.slice(2));
  const browser = await launchChromium(o.site, "; it needs emcc: apt-get install emscripten");
  fs.mkdirSync(o.work, { recursive: true });

  const runs = {
    desktop: headlessRun(o, "desktop", bytesOf(DESKTOP_WALK)),
    again: headlessRun(o, "again", bytesOf(AGAIN_WALK)),
    touch: headlessRun(o, "touch", bytesOf(TOUCH_WALK)),
  };
  const palette = runs.desktop.frames[0].palette;

  const server = await serve(o.site);
  const origin = `http://127.0.0.1:${server.address().port}`;
  try {
    await desktop(browser, origin, o, runs, palette);
    console.log(`desktop: ${DESKTOP_WALK.length} keys, every screen as in the headless run; exit status ${DESKTOP_STATUS}`);
    console.log(`new run: ${AGAIN_WALK.length} keys, every screen as in the headless run`);
    console.log(`final keys: ${FINAL_KEYS.length} keys, each gave its own exit status`);
    await touch(browser, origin, o, runs, palette);
    console.log(`touch buttons: ${TOUCH_WALK.length} taps, every screen as in the headless run; exit status ${TOUCH_STATUS}`);
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`screenshot: ${path.join(o.work, "browser.png")}`);
}

main().catch((e) => {
  console.error(e instanceof TestFailure ? `FAIL: ${e.message}` : e);
  process.exit(1);
});
