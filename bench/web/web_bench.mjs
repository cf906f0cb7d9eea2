// The web page's speed in headless Chromium, as markdown rows for
// bench/run.sh's table:
//   node web_bench.mjs DIST CAPTURE CHROMIUM PRODUCTION [NATIVE_FPS...]
// Frames per second of each scene at 320x240, the test mode drawing frames
// back to back at the native scene benchmark's rate, so that both time the
// same frames the same way: the engine's drawing of a frame timed inside the
// page as the native benchmark times it (from the frame's start or its music
// rendered, whichever is later, to its picture handed to the console),
// against the native figures given (scene 1 first, from the same run's scene
// benchmark, from its trimmed mean frame as here). As the native benchmark
// writes no file, these runs paint no canvas; runs that do, one frame per
// turn of the browser's loop, give beside it the whole animation frame with
// the music and the canvas.
// The page's clock steps in 5 us even when cross-origin isolated (as it is
// served here), with a random threshold in each step so that a difference of
// two readings is right on average: a run's figure for a scene is the mean
// of its frames, the slowest and the fastest twentieth aside (the browser's
// pauses, a fork branch's first frame). Each figure is the best of several
// runs, as the other rows of the table are (the page runs on the wall clock,
// which other work on the machine stretches). Then the time from the files'
// arrival to the first frame, and the gzip size of kestrin.wasm + kestrin.js.
// Then the studio's: an edit to its rebuilt picture, check's pass alone, and
// the gzip size of the studio's own files.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [dist, capture, chromium, production, ...native] = process.argv.slice(2);
const web = await import(new URL('../../tests/programs/web/web_page.mjs', import.meta.url));
const kFps = 6;  // scene_bench's default, which bench/run.sh uses
const kRuns = 5;        // unpainted, for the drawing
const kPaintedRuns = 2;  // painted, for the whole animation frame

const out = web.tempDir();
const r = web.run(capture, ['-C', production, '--fps', String(kFps), '--every', '1000000', '--out', out]);
fs.rmSync(out, { recursive: true, force: true });
const starts = [0, ...[...r.stderr.matchAll(/^frame (\d+) at [\d.]+ s: scene (\d)/gm)].map((m) => Number(m[1]))];
const end = starts[starts.length - 1] + 30 * kFps;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : 0; };
// Cross-origin isolated: the browser's clock at its finest.
const server = await web.serve({ '/': dist }, { 'Cross-Origin-Opener-Policy': 'same-origin',
                                                'Cross-Origin-Embedder-Policy': 'require-corp' });
// The engine's code compiled at once by the optimising compiler, as a show
// that has played a while runs it, rather than first by the quick one.
const chrome = await web.browser(chromium, ['--js-flags=--no-liftoff']);
const rows = [];
try {
  let isolated = true;
  // Each run's frame times: the engine's drawing when unpainted, the whole
  // animation frame when painted.
  const runs = async (count, paint) => {
    const times = [];
    for (let run = 0; run < count; ++run) {
      const page = await web.openUntilDone(chrome, `${server.url}/?frames=${end}&fps=${kFps}${paint ? '' : '&paint=0'}`);
      isolated &&= await page.evaluate(() => window.crossOriginIsolated);
      times.push(await page.evaluate((whole) => (whole ? window.kestrinTest.frameTimes() : window.kestrinTest.drawingTimes()), paint));
      await page.close();
    }
    return times;
  };
  const unpainted = await runs(kRuns, false);
  const painted = await runs(kPaintedRuns, true);
  // A scene's frames in one run (the show's first frame aside, as the native
  // benchmark leaves it out), trimmed and averaged; the best run.
  const bestFps = (runsTimes, first, last) => Math.max(...runsTimes.map((times) => {
    const frames = times.slice(Math.max(1, first), last).sort((a, b) => a - b);
    const cut = Math.floor(frames.length / 20);
    const kept = frames.slice(cut, frames.length - cut);
    const ms = kept.reduce((a, b) => a + b, 0) / Math.max(1, kept.length);
    return ms > 0 ? 1000 / ms : 0;
  }));
  starts.forEach((first, i) => {
    const last = i + 1 < starts.length ? starts[i + 1] : end;
    const fps = bestFps(unpainted, first, last);
    const peer = Number(native[i]) || 0;
    const ratio = peer ? fps / peer : 0;
    rows.push(`| web page, scene ${i + 1} (${last - first} frames, best of ${kRuns}) | 320x240, headless Chromium${isolated ? '' : ', clock not isolated'} | ` +
              `${fps.toFixed(0)} fps (whole animation frame, painted, ${bestFps(painted, first, last).toFixed(0)} fps) | ` +
              `${peer ? `native ${peer} fps (trimmed mean frame)` : ''} | ${peer ? ratio.toFixed(2) + 'x' : ''} | >= 0.5x native | ` +
              `${peer ? (ratio >= 0.5 ? 'met' : 'MISSED') : ''} |`);
  });
  // The start as a visitor's browser makes it: the quick compiler first.
  const visitor = await web.browser(chromium);
  const starting = [];
  try {
    for (let i = 0; i < 5; ++i) {
      const p = await web.openUntilDone(visitor, `${server.url}/`);
      starting.push(await p.evaluate(() => window.kestrinTest.startToFirstFrame()));
      await p.close();
    }
  } finally {
    await visitor.close();
  }
  const first = median(starting);
  rows.push(`| web page, start | files loaded to first frame (median of 5) | ${first.toFixed(0)} ms | | | <= 300 ms | ${first <= 300 ? 'met' : 'MISSED'} |`);
  // The studio on the wall clock with the bundled production: a number
  // typed in the first scene, judged by check's pass and built in place,
  // from the judging's start (after the pause the studio waits for typing to
  // stop) to the rebuilt picture on the canvas; and the pass alone.
  const studio = await web.browser(chromium);
  const judged = [], pass = [];
  let pause = 0;
  try {
    const p = await studio.newPage();
    await p.goto(`${server.url}/studio.html`);
    await p.waitForFunction(() => window.kestrinStudio && window.kestrinStudio.state() === 'ready', { timeout: 60000 });
    await p.click('#overlay');
    await p.waitForFunction(() => window.kestrinStudio.builds() === 1, { timeout: 60000 });
    for (let i = 0; i < 11; ++i) {
      const builds = await p.evaluate(() => window.kestrinStudio.builds());
      await p.evaluate(() => window.kestrinStudio.putCursor('melt_amount: oscilator(fce=1,amp='));
      await p.keyboard.press('Delete');
      await p.keyboard.type(String(i % 10));
      await p.waitForFunction((n) => window.kestrinStudio.builds() > n && !window.kestrinStudio.pending() &&
                              window.kestrinStudio.timing().judgeToPictureMs > 0, { timeout: 60000 }, builds);
      await new Promise((resolve) => setTimeout(resolve, 100));
      const t = await p.evaluate(() => window.kestrinStudio.timing());
      if (i > 0) { judged.push(t.judgeToPictureMs); pass.push(t.diagnoseMs); }
      pause = t.debounceMs;
    }
  } finally {
    await studio.close();
  }
  const edit = median(judged), diagnosis = median(pass);
  rows.push(`| studio, edit to picture | 320x240, a number typed in scene 1, judged and built in place (median of 10; after a ${pause} ms pause for typing) | ` +
            `${edit.toFixed(0)} ms | native reload 16 ms | | <= 50 ms | ${edit <= 50 ? 'met' : 'MISSED'} |`);
  rows.push(`| studio, diagnostics | check's pass over the bundled production in the page (median of 10) | ${diagnosis.toFixed(0)} ms | | | <= 20 ms | ` +
            `${diagnosis <= 20 ? 'met' : 'MISSED'} |`);
} finally {
  await chrome.close();
  server.close();
}
const gz = ['kestrin.wasm', 'kestrin.js'].reduce((n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(dist, f)), { level: 9 }).length, 0);
rows.push(`| web page, size | kestrin.wasm + kestrin.js, gzip -9 | ${(gz / 1024).toFixed(0)} KB | | | <= 600 KB | ${gz <= 600 * 1024 ? 'met' : 'MISSED'} |`);
const studioFiles = ['studio.html', 'studio.bundle.js', 'kestrin-studio.js', 'kestrin-studio.wasm'];
const studioGz = studioFiles.reduce((n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(dist, f)), { level: 9 }).length, 0);
rows.push(`| studio, size | ${studioFiles.join(' + ')}, gzip -9 | ${(studioGz / 1024).toFixed(0)} KB | | | <= 2048 KB | ` +
          `${studioGz <= 2048 * 1024 ? 'met' : 'MISSED'} |`);
console.log(rows.join('\n'));
