// What the page tests share: a static server on 127.0.0.1, the system's
// headless Chromium driven through puppeteer-core, the page's test mode, and
// the reference programs (kestrin-capture, kestrin-xm) with a small PNG reader
// for their frames.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

export function fail(text) {
  console.error('FAIL: ' + text);
  process.exit(1);
}

export function check(ok, text) {
  if (!ok) fail(text);
}

export function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'kestrin-web-'));
}

const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// Serves `mounts` (URL prefix -> folder, or a function answering the
// request itself) until closed, each file with `headers` besides its type
// and length; a file that is not there is a 404.
export async function serve(mounts, headers = {}) {
  const server = http.createServer((req, res) => {
    const url = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const prefix = Object.keys(mounts).filter((p) => url.startsWith(p)).sort((a, b) => b.length - a.length)[0];
    if (typeof mounts[prefix] === 'function') {
      mounts[prefix](req, res, url.slice(prefix.length));
      return;
    }
    const file = prefix === undefined ? null : path.join(mounts[prefix], url.slice(prefix.length) || 'index.html');
    if (!file || url.includes('..') || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    const body = fs.readFileSync(file);
    res.writeHead(200, { ...headers, 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
                         'Content-Length': body.length });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => { server.closeAllConnections(); server.close(); } };
}

// The system's Chromium, headless; `args` adds to its command line.
export async function browser(chromium, args = []) {
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--mute-audio', '--allow-file-access-from-files',
           '--autoplay-policy=no-user-gesture-required', ...args],
  });
}

// Opens `url` and waits (at most `limit` seconds, to bound a hang) until the
// page has ended or failed, or waits to be started or for files; returns the
// page.
export async function openUntilDone(chrome, url, limit = 600, asked = null) {
  const page = await chrome.newPage();
  page.on('pageerror', (e) => console.error('page error: ' + e.message));
  if (asked) page.on('request', (r) => asked.push(r.url()));
  await page.goto(url);
  await page.waitForFunction(() => window.kestrinTest && ['ended', 'failed', 'ready', 'waiting'].includes(window.kestrinTest.state()),
                             { timeout: limit * 1000, polling: 100 });
  return page;
}

export function run(program, args, options = {}) {
  const r = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 1 << 26, ...options });
  if (r.status !== 0) fail(`${program} ${args.join(' ')} ended with ${r.status}:\n${r.stderr}`);
  return r;
}

// A PNG of 8-bit grey, palette, RGB or RGBA pixels, as packed RGB.
export function readPng(file) {
  const data = fs.readFileSync(file);
  let at = 8, width = 0, height = 0, type = 0, palette = null;
  const idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const kind = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      check(body[8] === 8 && body[12] === 0, `${file}: only 8-bit pictures without interlace are read`);
      type = body[9];
    } else if (kind === 'PLTE') palette = body;
    else if (kind === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 6: 4 }[type];
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = v & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    if (type === 3) palette.copy(rgb, i * 3, rows[i] * 3, rows[i] * 3 + 3);
    else if (type === 0) rgb.fill(rows[i], i * 3, i * 3 + 3);
    else rows.copy(rgb, i * 3, i * channels, i * channels + 3);
  }
  return { width, height, rgb };
}

// Frames `frames` of kestrin-capture's run of `production`, by number.
export function captureFrames(capture, production, fps, frames, keys = '') {
  const out = tempDir();
  const last = Math.max(...frames);
  const args = ['-C', production, '--fps', String(fps), '--frames', String(last + 1), '--out', out];
  if (keys) args.push('--keys', keys);
  const r = run(capture, args);
  const found = new Map();
  for (const n of frames) found.set(n, readPng(path.join(out, `frame-${String(n).padStart(6, '0')}.png`)));
  fs.rmSync(out, { recursive: true, force: true });
  return { frames: found, log: r.stderr };
}

// The page's shots of frames `frames` in the test mode, by number.
export async function pageFrames(chrome, pageUrl, fps, frames, keys = '') {
  const last = Math.max(...frames);
  let url = `${pageUrl}${pageUrl.includes('?') ? '&' : '?'}frames=${last + 1}&fps=${fps}&shots=${frames.join(',')}`;
  if (keys) url += `&keys=${keys}`;
  const page = await openUntilDone(chrome, url);
  const state = await page.evaluate(() => window.kestrinTest.state());
  if (state !== 'ended') fail(`${url}: the show did not end: ${await page.evaluate(() => window.kestrinTest.message())}`);
  const shots = await page.evaluate(() => window.kestrinTest.shots());
  await page.close();
  const found = new Map();
  for (const [n, shot] of Object.entries(shots))
    found.set(Number(n), { width: shot.width, height: shot.height, rgb: Buffer.from(shot.rgb, 'base64') });
  return found;
}

// A one-file page (at `fileUrl`, file://) plays its music through the audio
// worklet it holds: in the test mode with &sound=worklet, what the worklet
// puts out in its first seconds is what the engine rendered, not silence,
// and the page asks for nothing beyond itself.
export async function checkHeldMusic(chrome, fileUrl, fps, what) {
  const seconds = 2, played = seconds * 44100, asked = [];
  const url = `${fileUrl}?frames=${seconds * fps + 1}&fps=${fps}&sound=worklet`;
  const page = await openUntilDone(chrome, url, 600, asked);
  check(await page.evaluate(() => window.kestrinTest.sound()) === 'output', `${what}: the music had no audio output`);
  const beyond = asked.filter((u) => u !== url && !/^(data|blob):/.test(u));
  check(beyond.length === 0, `${what} asked for ${beyond.join(', ')}`);
  // The worklet plays in real time: wait (bounded) for the seconds compared.
  await page.waitForFunction((n) => window.kestrinTest.workletFrames() >= n, { timeout: 120000, polling: 200 }, played)
    .catch(() => {});
  const frames = await page.evaluate(() => window.kestrinTest.workletFrames());
  check(frames >= played, `${what}: the audio worklet put out ${frames} frames, not ${played}`);
  const rendered = Buffer.from(await page.evaluate(() => window.kestrinTest.music()), 'base64').subarray(0, 4 * played);
  const heard = Buffer.from(await page.evaluate(() => window.kestrinTest.workletMusic()), 'base64').subarray(0, 4 * played);
  check(rendered.some((b) => b !== 0), `${what}: the music is silent: the case shows nothing`);
  check(heard.equals(rendered), `${what}: the audio worklet put out other music than the engine rendered`);
  await page.close();
}

// Null when equal, else what differs.
export function difference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width}x${a.height} against ${b.width}x${b.height}`;
  let count = 0, first = -1;
  for (let i = 0; i < a.rgb.length; i += 3)
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) {
      if (first < 0) first = i / 3;
      ++count;
    }
  if (count === 0) return null;
  return `${count} pixels differ, the first at (${first % a.width}, ${Math.floor(first / a.width)})`;
}
