// The web page's speed in headless Chromium, as markdown rows for
// bench/run.sh's table:
//   node web_bench.mjs DIST CAPTURE CHROMIUM PRODUCTION [NATIVE_FPS...]
// Frames per second of each scene (its mean frame, as the browser's clock is
// coarse; 320x240, the test mode running frames back to back, each drawn on
// the canvas) against the native figures given (scene 1
// first, from the same run's scene benchmark), the time from the files'
// arrival to the first frame, and the gzip size of kestrin.wasm + kestrin.js.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [dist, capture, chromium, production, ...native] = process.argv.slice(2);
const web = await import(new URL('../../tests/web/web_page.mjs', import.meta.url));
const kFps = 60;

const out = web.tempDir();
const r = web.run(capture, ['-C', production, '--fps', String(kFps), '--every', '1000000', '--out', out]);
fs.rmSync(out, { recursive: true, force: true });
const starts = [0, ...[...r.stderr.matchAll(/^frame (\d+) at [\d.]+ s: scene (\d)/gm)].map((m) => Number(m[1]))];
const end = starts[starts.length - 1] + 30 * kFps;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : 0; };
const server = await web.serve({ '/': dist });
const chrome = await web.browser(chromium);
const rows = [];
try {
  const page = await web.openUntilDone(chrome, `${server.url}/?frames=${end}&fps=${kFps}`);
  const times = await page.evaluate(() => window.kestrinTest.frameTimes());
  await page.close();
  starts.forEach((first, i) => {
    const last = i + 1 < starts.length ? starts[i + 1] : end;
    const scene = times.slice(first + 1, last);
    const ms = scene.reduce((a, b) => a + b, 0) / Math.max(1, scene.length);
    const fps = ms > 0 ? 1000 / ms : 0;
    const peer = Number(native[i]) || 0;
    const ratio = peer ? fps / peer : 0;
    rows.push(`| web page, scene ${i + 1} (${last - first} frames) | 320x240, headless Chromium | ${fps.toFixed(0)} fps | ` +
              `${peer ? `native ${peer} fps` : ''} | ${peer ? ratio.toFixed(2) + 'x' : ''} | >= 0.5x native | ` +
              `${peer ? (ratio >= 0.5 ? 'met' : 'MISSED') : ''} |`);
  });
  const starting = [];
  for (let i = 0; i < 5; ++i) {
    const p = await web.openUntilDone(chrome, `${server.url}/`);
    starting.push(await p.evaluate(() => window.kestrinTest.startToFirstFrame()));
    await p.close();
  }
  const first = median(starting);
  rows.push(`| web page, start | files loaded to first frame (median of 5) | ${first.toFixed(0)} ms | | | <= 300 ms | ${first <= 300 ? 'met' : 'MISSED'} |`);
} finally {
  await chrome.close();
  server.close();
}
const gz = ['kestrin.wasm', 'kestrin.js'].reduce((n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(dist, f)), { level: 9 }).length, 0);
rows.push(`| web page, size | kestrin.wasm + kestrin.js, gzip -9 | ${(gz / 1024).toFixed(0)} KB | | | <= 600 KB | ${gz <= 600 * 1024 ? 'met' : 'MISSED'} |`);
console.log(rows.join('\n'));
