// What the browser scripts share: skipping, finding a program on PATH,
// starting Debian's chromium through Playwright once the site is built, and
// a static file server for the site folder, on 127.0.0.1 only.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));

// Ends the script as skipped (the status ctest is told to read as such).
export function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(SKIP);
}

// The script's arguments, "--name value" pairs, as { name: value } over
// the defaults; a malformed or missing one (a name in needed) ends the
// script with status 2 and a message naming the script.
export function readOptions(script, argv, needed, defaults = {}) {
  const o = { ...defaults };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i];
    const value = argv[i + 1];
    if (!name.startsWith("--") || value === undefined) {
      console.error(`${script}: bad argument ${name}`);
      process.exit(2);
    }
    o[name.slice(2)] = value;
  }
  for (const name of needed) {
    if (!o[name]) {
      console.error(`${script}: --${name} is missing`);
      process.exit(2);
    }
  }
  return o;
}

export function findOnPath(names) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
};

// Serves the files under root; pages maps a few more paths (such as
// "/floor.html") to contents held in memory, served the same way.
export function serve(root, pages = {}) {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (name.endsWith("/")) {
      name += "index.html";
    }
    const type = (file) => CONTENT_TYPES[path.extname(file)] || "application/octet-stream";
    if (Object.hasOwn(pages, name)) {
      res.writeHead(200, { "Content-Type": type(name) });
      res.end(pages[name]);
      return;
    }
    const file = path.resolve(base, "." + name);
    if (!file.startsWith(base + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "Content-Type": type(file) });
      res.end(body);
    });
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

const CHROMIUM_FLAGS = [
  "--headless",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Headless chromium, once the site's files, chromium and the npm packages
// are all there; else skips, saying what is missing (notBuilt: why the site
// may not be built).
export async function launchChromium(site, notBuilt = "") {
  for (const f of ["index.html", "telvora.js", "telvora.wasm"]) {
    if (!fs.existsSync(path.join(site, f))) {
      skip(`the browser version is not built (${path.join(site, f)} is missing${notBuilt})`);
    }
  }
  const chromiumPath = process.env.TELVORA_CHROMIUM || findOnPath(["chromium", "chromium-browser"]);
  if (!chromiumPath) {
    skip("chromium is not on PATH (apt-get install chromium)");
  }
  let chromium;
  try {
    ({ chromium } = await import("playwright-core"));
  } catch {
    skip(`the npm packages are not installed (cd ${here} && npm ci)`);
  }
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: CHROMIUM_FLAGS });
}
