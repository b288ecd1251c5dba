// How long the browser version takes from navigation to its first painted
// frame (the title screen drawn on the canvas and on the screen), against a
// floor: a page that paints one 320x200 picture from an inline script. Both
// pages are served by the same local server to the same headless chromium,
// each load in a fresh browser context (nothing cached), the two pages taking
// turns; the medians are printed.
//
//   node first_paint.mjs --site DIR [--loads N]
//
// prints one line per page, "game_page_ms <median> <all loads...>" and
// "inline_page_ms <median> <all loads...>", in milliseconds. Exits with 77
// when something it needs is missing.
//
// The time is taken the same way on both pages: the first putImageData on a
// canvas is followed by the next animation frame and then by a task posted
// from it, which runs once that frame has been painted; its performance.now()
// is the time since navigation began.
import { launchChromium, readOptions, serve } from "./site_server.mjs";

function options(argv) {
  const o = readOptions("first_paint", argv, ["site"], { loads: "15" });
  o.loads = Number(o.loads);
  if (!Number.isInteger(o.loads) || o.loads < 1 || o.loads > 1000) {
    console.error("first_paint: --loads must be a whole number from 1 to 1000");
    process.exit(2);
  }
  return o;
}

// The floor: one 320x200 picture (the 16 colours in bands, so that it is not
// one flat colour) put on a canvas by a script in the page itself.
const INLINE_PAGE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>one picture</title><link rel="icon" href="data:,"></head>
<body><canvas id="screen" width="320" height="200"></canvas>
<script>
const c = document.getElementById("screen");
const picture = new ImageData(320, 200);
for (let i = 0; i < 320 * 200; ++i) {
  const k = ((i % 320) >> 4) & 15;
  picture.data.set([(k & 4) * 42, (k & 2) * 84, (k & 1) * 170, 255], i * 4);
}
c.getContext("2d").putImageData(picture, 0, 0);
</script></body></html>
`;

// Set up in every page before its own scripts run. The time is handed out
// in a console message, so that nothing from outside runs in the page while
// it loads.
function instrument() {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  let first = true;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    const result = put.apply(this, args);
    if (first) {
      first = false;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => console.debug(`first-paint ${performance.now()}`);
        channel.port2.postMessage(null);
      });
    }
    return result;
  };
}

async function load(browser, url) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    const painted = new Promise((resolve) => {
      page.on("console", (m) => {
        const found = /^first-paint (\S+)$/.exec(m.text());
        if (found) {
          resolve(Number(found[1]));
        }
      });
    });
    await page.addInitScript(instrument);
    await page.goto(url, { waitUntil: "commit" });
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${url}: no frame painted in 10 s`)), 10000);
    });
    const t = await Promise.race([painted, timeout]).finally(() => clearTimeout(timer));
    if (errors.length > 0) {
      throw new Error(`${url}: ${errors.join("; ")}`);
    }
    return t;
  } finally {
    await context.close();
  }
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

async function main() {
  const o = options(process.argv.slice(2));
  const browser = await launchChromium(o.site);
  const floorPath = "/first-paint-floor.html";
  const server = await serve(o.site, { [floorPath]: INLINE_PAGE });
  const origin = `http://127.0.0.1:${server.address().port}`;
  const pages = [
    { name: "game_page_ms", url: `${origin}/`, times: [] },
    { name: "inline_page_ms", url: `${origin}${floorPath}`, times: [] },
  ];
  try {
    // One load of each first, not counted: the browser's own start-up.
    for (const p of pages) {
      await load(browser, p.url);
    }
    for (let i = 0; i < o.loads; ++i) {
      for (const p of pages) {
        p.times.push(await load(browser, p.url));
      }
    }
  } finally {
    await browser.close();
    server.close();
  }
  for (const p of pages) {
    console.log(`${p.name} ${median(p.times).toFixed(1)} ${p.times.map((t) => t.toFixed(1)).join(" ")}`);
  }
}

main().catch((e) => {
  console.error(`first_paint: ${e.message || e}`);
  process.exit(1);
});
