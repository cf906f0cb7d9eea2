// The web page's end-to-end tests, one case per run:
//   node web_test.mjs CASE DIST CAPTURE XM CHROMIUM PRODUCTION
// DIST is build-web/dist, CAPTURE and XM the native kestrin-capture and
// kestrin-xm, PRODUCTION the bundled production's folder. Cases:
//   frames   the canvas equals kestrin-capture's frames in every scene
//   mixer    ... and for a production running every mixer operation
//   start    a click starts the show, with sound or on the silent clock
//   drop     three files dropped onto the page play
//   keys     a key pressed on the page changes the picture as --keys does
//   errors   a script error, a missing file and a song that is no module are
//            shown on the page in the engine's words
//   music    the test mode's music, as rendered and as the audio worklet put
//            it out, equals kestrin-xm render, sample for sample
//   single   the one-file page opened from file:// shows the same frames
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// Without puppeteer-core (npm ci in this folder) the case is skipped.
if (!fs.existsSync(new URL('./node_modules/puppeteer-core/package.json', import.meta.url))) {
  console.log('skipped: puppeteer-core is not installed (npm ci in tests/web)');
  process.exit(77);
}
const web = await import('./web_page.mjs');

const [which, dist, capture, xm, chromium, production] = process.argv.slice(2);
const kFps = 15;

// The frame at which each scene after the first begins in capture's run.
function sceneStarts() {
  const out = web.tempDir();
  const r = web.run(capture, ['-C', production, '--fps', String(kFps), '--every', '1000000', '--out', out]);
  fs.rmSync(out, { recursive: true, force: true });
  const starts = [...r.stderr.matchAll(/^frame (\d+) at [\d.]+ s: scene (\d)/gm)].map((m) => Number(m[1]));
  web.check(starts.length === 6, `capture reports ${starts.length} scene changes, not 6:\n${r.stderr}`);
  return starts;
}

function compareFrames(reference, shown, what) {
  for (const [n, want] of reference) {
    web.check(shown.has(n), `${what}: no shot of frame ${n}`);
    const d = web.difference(shown.get(n), want);
    web.check(d === null, `${what}: frame ${n}: ${d}`);
  }
}

async function withBrowser(mounts, body) {
  const server = await web.serve(mounts);
  const chrome = await web.browser(chromium);
  try {
    await body(server.url, chrome);
  } finally {
    await chrome.close();
    server.close();
  }
}

// A copy of the production with `change` made to it.
function variant(change) {
  const dir = web.tempDir();
  for (const f of ['nivale.plg', 'nivale.dat', 'nivale.xm']) fs.copyFileSync(path.join(production, f), path.join(dir, f));
  change(dir);
  return dir;
}

const cases = {
  async frames() {
    // The first frames, and the first and a later frame of every scene change.
    const frames = [0, 3];
    for (const s of sceneStarts()) frames.push(s, s + 1, s + 9);
    const reference = web.captureFrames(capture, production, kFps, frames).frames;
    await withBrowser({ '/': dist }, async (url, chrome) => {
      compareFrames(reference, await web.pageFrames(chrome, url + '/', kFps, frames), 'bundled production');
    });
  },

  async mixer() {
    // tests/web/mixer_show's script over the bundled archive and song.
    const show = variant((dir) => fs.copyFileSync(new URL('./mixer_show/nivale.plg', import.meta.url), path.join(dir, 'nivale.plg')));
    const frames = [0, 7, 22, 39];
    const reference = web.captureFrames(capture, show, kFps, frames).frames;
    await withBrowser({ '/': dist, '/mixer/': show }, async (url, chrome) => {
      compareFrames(reference, await web.pageFrames(chrome, `${url}/?p=${url}/mixer/`, kFps, frames), 'every mixer operation');
    });
    fs.rmSync(show, { recursive: true, force: true });
  },

  async drop() {
    // A page whose folder holds no production fails, then plays the three
    // files dropped onto it.
    const frames = [2, 12];
    const reference = web.captureFrames(capture, production, kFps, frames).frames;
    const empty = web.tempDir();
    const dropped = ['nivale.plg', 'nivale.dat', 'nivale.xm'].map((name) =>
      ({ name, bytes: fs.readFileSync(path.join(production, name)).toString('base64') }));
    await withBrowser({ '/': dist, '/empty/': empty }, async (url, chrome) => {
      const page = await web.openUntilDone(chrome, `${url}/?p=${url}/empty/&frames=${frames[1] + 1}&fps=${kFps}&shots=${frames}`);
      web.check(await page.evaluate(() => window.kestrinTest.state()) === 'failed', 'a page with no production did not fail');
      await page.evaluate((files) => {
        const transfer = new DataTransfer();
        for (const f of files) transfer.items.add(new File([Uint8Array.from(atob(f.bytes), (c) => c.charCodeAt(0))], f.name));
        window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
      }, dropped);
      await page.waitForFunction(() => window.kestrinTest.state() === 'ended', { timeout: 300000, polling: 100 });
      const shots = await page.evaluate(() => window.kestrinTest.shots());
      const shown = new Map(Object.entries(shots).map(([n, s]) =>
        [Number(n), { width: s.width, height: s.height, rgb: Buffer.from(s.rgb, 'base64') }]));
      compareFrames(reference, shown, 'dropped production');
    });
    fs.rmSync(empty, { recursive: true, force: true });
  },

  async keys() {
    // Scene 4's lens changes its look on each press of 'f' (engine code 102).
    const at = sceneStarts()[2] + 4;
    const frames = [at + 1, at + 8];
    const pressed = web.captureFrames(capture, production, kFps, frames, `${at}:102`).frames;
    const plain = web.captureFrames(capture, production, kFps, frames).frames;
    web.check(web.difference(pressed.get(at + 8), plain.get(at + 8)) !== null,
              'the key changes nothing in the capture: the case shows nothing');
    await withBrowser({ '/': dist }, async (url, chrome) => {
      compareFrames(pressed, await web.pageFrames(chrome, url + '/', kFps, frames, `${at}:KeyF`), 'key F pressed');
    });
  },

  async start() {
    // On the visitor's click the show starts with its music, through the
    // audio output, or on the silent clock where the browser has none; either
    // way the song moves on and Escape ends the show.
    const table = [
      { what: 'with an audio output', sound: 'output', before: () => {} },
      { what: 'with no audio', sound: 'silent clock', before: () => { delete window.AudioContext; delete window.webkitAudioContext; } },
    ];
    await withBrowser({ '/': dist }, async (url, chrome) => {
      for (const row of table) {
        const page = await chrome.newPage();
        await page.evaluateOnNewDocument(row.before);
        await page.goto(url + '/');
        await page.waitForFunction(() => window.kestrinTest && window.kestrinTest.state() !== 'loading', { timeout: 120000 });
        web.check(await page.evaluate(() => window.kestrinTest.state()) === 'ready', `${row.what}: the page is not waiting for a start`);
        web.check(/click or press a key to start/.test(await page.evaluate(() => window.kestrinTest.message())),
                  `${row.what}: no word on how to start`);
        await page.click('#stage');
        // A second of song heard (bounded wait, not a measure of speed).
        await page.waitForFunction(() => window.kestrinTest.heard() > 44100, { timeout: 120000, polling: 50 });
        const sound = await page.evaluate(() => window.kestrinTest.sound());
        web.check(sound === row.sound, `${row.what}: the music plays on "${sound}", not "${row.sound}"`);
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => window.kestrinTest.state() === 'ended', { timeout: 120000 });
        await page.close();
      }
    });
  },

  async errors() {
    // The first scene's first picture, made of a type that does not exist.
    const script = fs.readFileSync(path.join(production, 'nivale.plg'), 'latin1');
    const broken = 'plasma: texture(';
    web.check(script.includes(broken), 'the bundled script has no line "plasma: texture(" to break');
    const brokenLine = script.slice(0, script.indexOf(broken)).split('\n').length;
    const table = [
      {
        what: 'a script error',
        change: (dir) => {
          const file = path.join(dir, 'nivale.plg');
          fs.writeFileSync(file, script.replace(broken, 'plasma: nosuchtype('), 'latin1');
        },
        says: [/^-> Error: plg_Get\(\): plugin 'nosuchtype' doesn't exists !$/m,
               new RegExp(`^nivale\\.plg:${brokenLine}: b0\\.plg 'plasma': `, 'm')],
      },
      { what: 'a missing archive', change: (dir) => fs.rmSync(path.join(dir, 'nivale.dat')), says: [/-> Error: .*nivale\.dat.* !/] },
      {
        what: 'a song that is no module',
        change: (dir) => fs.writeFileSync(path.join(dir, 'nivale.xm'), 'not a module\n'),
        says: [/^MIDAS error: the module file is not a module the player knows$/],
      },
    ];
    const mounts = { '/': dist };
    table.forEach((row, i) => { row.dir = variant(row.change); mounts[`/case${i}/`] = row.dir; });
    await withBrowser(mounts, async (url, chrome) => {
      for (const [i, row] of table.entries()) {
        const page = await web.openUntilDone(chrome, `${url}/?p=${url}/case${i}/`);
        const [state, text] = await page.evaluate(() => [window.kestrinTest.state(), window.kestrinTest.message()]);
        web.check(state === 'failed', `${row.what}: the page is ${state}, not failed`);
        for (const pattern of row.says) web.check(pattern.test(text), `${row.what}: the page says "${text}", not ${pattern}`);
        // The message is on screen, in its box over the canvas.
        const box = await page.$eval('#message', (m) => { const r = m.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });
        const shot = path.join(row.dir, 'screen.png');
        await page.screenshot({ path: shot });
        const screen = web.readPng(shot);
        const x = Math.floor(box[0] + 4), y = Math.floor(box[1] + 4), at = (y * screen.width + x) * 3;
        const colour = [...screen.rgb.subarray(at, at + 3)];
        web.check(colour[0] >= 0x70 && colour[1] < 0x20 && colour[2] < 0x20,
                  `${row.what}: the message box is not shown in red on the screen (${colour})`);
        await page.close();
      }
    });
    for (const row of table) fs.rmSync(row.dir, { recursive: true, force: true });
  },

  async music() {
    const seconds = 3;
    const out = web.tempDir();
    const wav = path.join(out, 'song.wav');
    web.run(xm, ['render', path.join(production, 'nivale.xm'), wav, String(seconds)]);
    const data = fs.readFileSync(wav);
    const at = data.indexOf('data', 12, 'latin1');
    const want = data.subarray(at + 8, at + 8 + data.readUInt32LE(at + 4));
    fs.rmSync(out, { recursive: true, force: true });
    web.check(want.some((b) => b !== 0), 'the reference music is silent: the case shows nothing');
    await withBrowser({ '/': dist }, async (url, chrome) => {
      const page = await web.openUntilDone(chrome, `${url}/?frames=${seconds * kFps + 1}&fps=${kFps}&sound=worklet`);
      web.check(await page.evaluate(() => window.kestrinTest.sound()) === 'output', 'the music had no audio output');
      // The worklet plays in real time: wait (bounded) until it has put out the seconds compared.
      await page.waitForFunction((frames) => window.kestrinTest.workletFrames() >= frames, { timeout: 120000, polling: 200 },
                                 want.length / 4);
      const sources = [['rendered', () => window.kestrinTest.music()], ['put out by the worklet', () => window.kestrinTest.workletMusic()]];
      for (const [what, read] of sources) {
        const got = Buffer.from(await page.evaluate(read), 'base64');
        web.check(got.length >= want.length, `the music ${what}: ${got.length} bytes, less than ${want.length}`);
        const first = want.findIndex((b, i) => got[i] !== b);
        web.check(first < 0, `the music ${what} differs from kestrin-xm render at frame ${Math.floor(first / 4)}`);
      }
    });
  },

  async single() {
    const out = web.tempDir();
    const file = path.join(out, 'show.html');
    web.run(process.execPath, [path.join(dist, 'make-single-file.mjs'), '-C', production, file]);
    const frames = [5, sceneStarts()[0] + 2];
    const reference = web.captureFrames(capture, production, kFps, frames).frames;
    const chrome = await web.browser(chromium);
    try {
      compareFrames(reference, await web.pageFrames(chrome, pathToFileURL(file).href, kFps, frames), 'single file');
    } finally {
      await chrome.close();
      fs.rmSync(out, { recursive: true, force: true });
    }
  },
};

if (!cases[which]) web.fail(`no case "${which}"; cases: ${Object.keys(cases).join(', ')}`);
await cases[which]();
console.log(`${which}: passed`);
