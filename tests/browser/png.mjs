// Reads the program's indexed PNG pictures: palette images of 1, 2, 4 or 8
// bits per pixel without interlacing, as the program writes them.
import fs from "node:fs";
import zlib from "node:zlib";

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) {
    return a;
  }
  return pb <= pc ? b : c;
}

// { width, height, palette: [[r, g, b], ...], indices: Uint8Array } of an
// indexed PNG file; throws on anything else.
export function readIndexedPng(path) {
  const data = fs.readFileSync(path);
  if (data.length < 8 || !data.subarray(0, 8).equals(SIGNATURE)) {
    throw new Error(`${path}: not a PNG file`);
  }
  let width = 0;
  let height = 0;
  let depth = 8;
  let palette = null;
  const compressed = [];
  let at = 8;
  for (;;) {
    if (at + 12 > data.length) {
      throw new Error(`${path}: ends before its IEND chunk`);
    }
    const length = data.readUInt32BE(at);
    const type = data.toString("latin1", at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (body.length !== length) {
      throw new Error(`${path}: chunk ${type} is cut short`);
    }
    at += 12 + length;
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [bits, colourType, , , interlace] = body.subarray(8, 13);
      if (![1, 2, 4, 8].includes(bits) || colourType !== 3 || interlace !== 0) {
        throw new Error(`${path}: not an indexed picture without interlacing`);
      }
      depth = bits;
    } else if (type === "PLTE") {
      palette = [];
      for (let i = 0; i + 2 < body.length; i += 3) {
        palette.push([body[i], body[i + 1], body[i + 2]]);
      }
    } else if (type === "IDAT") {
      compressed.push(body);
    } else if (type === "IEND") {
      break;
    }
  }
  if (width === 0 || palette === null) {
    throw new Error(`${path}: no IHDR or no PLTE chunk`);
  }
  const raw = zlib.inflateSync(Buffer.concat(compressed));
  // Rows of packed bytes, each after its filter byte; the filters work on
  // bytes, with the byte to the left (a whole pixel is at most one byte).
  const rowBytes = Math.ceil((width * depth) / 8);
  const stride = rowBytes + 1;
  if (raw.length !== stride * height) {
    throw new Error(`${path}: ${raw.length} bytes of pixels, expected ${stride * height}`);
  }
  const rows = new Uint8Array(rowBytes * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * stride];
    const line = raw.subarray(y * stride + 1, (y + 1) * stride);
    const out = rows.subarray(y * rowBytes, (y + 1) * rowBytes);
    const up = y > 0 ? rows.subarray((y - 1) * rowBytes, y * rowBytes) : new Uint8Array(rowBytes);
    for (let x = 0; x < rowBytes; ++x) {
      const a = x > 0 ? out[x - 1] : 0;
      const b = up[x];
      const c = x > 0 ? up[x - 1] : 0;
      let v = line[x];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) >> 1; break;
        case 4: v += paeth(a, b, c); break;
        default: throw new Error(`${path}: unknown filter ${filter} on row ${y}`);
      }
      out[x] = v & 0xff;
    }
  }
  // Each byte holds 8 / depth pixels, the leftmost in its high bits.
  const indices = new Uint8Array(width * height);
  const perByte = 8 / depth;
  const mask = (1 << depth) - 1;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const byte = rows[y * rowBytes + Math.floor(x / perByte)];
      indices[y * width + x] = (byte >> (8 - depth * ((x % perByte) + 1))) & mask;
    }
  }
  return { width, height, palette, indices };
}
