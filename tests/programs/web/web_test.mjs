// The web page's end-to-end tests, one case per run:
//   node web_test.mjs CASE DIST CAPTURE XM CHROMIUM PRODUCTION DAT
// DIST is build-web/dist, CAPTURE, XM and DAT the native kestrin-capture,
// kestrin-xm and kestrin-dat, PRODUCTION the bundled production's folder.
// Cases:
//   frames   the canvas equals kestrin-capture's frames in every scene
//   mixer    ... and for a production running every mixer operation
//   start    a click starts the show, with sound or on the silent clock
//   drop     three files dropped onto the page play
//   keys     a key pressed on the page changes the picture as --keys does
//   messages what the page says of where its production comes from and of
//            every way it fails (files missing, refused, unreadable, too
//            large, dropped in order, the engine's failures), the
//            diagnostics as kestrin-dat check prints them
//   music    the test mode's music, as rendered and as the audio worklet put
//            it out, equals kestrin-xm render, sample for sample
//   single   the one-file page opened from file:// shows the same frames,
//            and plays its music through the worklet it holds, asking for
//            nothing beyond itself
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// Without puppeteer-core (npm ci in this folder) the case is skipped.
if (!fs.existsSync(new URL('./node_modules/puppeteer-core/package.json', import.meta.url))) {
  console.log('skipped: puppeteer-core is not installed (npm ci in tests/programs/web)');
  process.exit(77);
}
const web = await import('./web_page.mjs');

const [which, dist, capture, xm, chromium, production, dat, notesFixture] = process.argv.slice(2);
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

// What kestrin-dat check prints of the production in `dir`, run there: its
// findings and its count of problems (the timeline and the closing "ok"
// aside), as the page shows them.
function checkText(dir) {
  const r = spawnSync(path.resolve(dat), ['check', 'nivale.dat', 'nivale.plg'], { cwd: dir, encoding: 'utf8' });
  web.check(r.status === 0 || r.status === 1, `kestrin-dat check in ${dir} ended with ${r.status}: ${r.stderr}`);
  return r.stdout.split('\n').filter((line) => line && !/^(timeline|ok): /.test(line)).join('\n');
}

// The engine's own error line as kestrin-capture prints it on the
// production in `dir`.
function engineSays(dir) {
  const out = web.tempDir();
  const r = spawnSync(path.resolve(capture), ['-C', dir, '--frames', '1', '--out', out], { encoding: 'utf8' });
  fs.rmSync(out, { recursive: true, force: true });
  const line = r.stdout.split('\n').filter((l) => /^-> Error: .* !$/.test(l)).pop();
  web.check(r.status !== 0 && line, `kestrin-capture on ${dir} gives no engine error:\n${r.stdout}${r.stderr}`);
  return line;
}

// Drops `files` ({ name, bytes (base64), kind }) onto the page: 'plain'
// files as given, 'slow' ones read after `delay` ms, 'unreadable' ones whose
// read fails as a file gone from the disk fails, 'huge' ones of `size` bytes
// that note when they are read.
async function dropFiles(page, files) {
  await page.evaluate((list) => {
    const made = list.map((f) => {
      const file = new File([Uint8Array.from(atob(f.bytes), (c) => c.charCodeAt(0))], f.name);
      const read = () => File.prototype.arrayBuffer.call(file);
      if (f.kind === 'slow') file.arrayBuffer = () => new Promise((r) => setTimeout(r, f.delay)).then(read);
      if (f.kind === 'unreadable')
        file.arrayBuffer = () => Promise.reject(new DOMException('The requested file could not be read', 'NotReadableError'));
      if (f.kind === 'huge') {
        Object.defineProperty(file, 'size', { value: f.size });
        file.arrayBuffer = () => { window.readStarted = true; return read(); };
      }
      return file;
    });
    const event = new DragEvent('drop', { cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { files: made } });
    window.dispatchEvent(event);
  }, files);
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
    // tests/programs/web/mixer_show's script over the bundled archive and song.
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

  async messages() {
    // What the page says, case by case: where the production comes from and
    // how it fails, each failure with the URL or file it concerns; the
    // diagnostics as kestrin-dat check prints them on the same files.
    const script = fs.readFileSync(path.join(production, 'nivale.plg'), 'latin1');
    const edit = (from, to) => (dir) => {
      web.check(script.includes(from), `the bundled script has no "${from}" to change`);
      fs.writeFileSync(path.join(dir, 'nivale.plg'), script.replace(from, to), 'latin1');
    };
    const kFirstScreen = 'output: screen(pal=fire.pal,shade=fadein,in=title);';
    const lineOf = (text) => script.slice(0, script.indexOf(text)).split('\n').length;
    const dirs = {
      typo: variant(edit('\nplasma: texture(', '\nplasma: textur(')),
      warn: variant(edit('\nfade_clock: oscilator(fce=4,freq=2);\n',
                         '\nfade_clock: oscilator(fce=4,freq=2);\nspare_clock: oscilator(fce=4,freq=3);\n')),
      // A music value line with a bad channel, and one on a channel the song lacks.
      badnote: variant(edit('\nfade_clock: oscilator(fce=4,freq=2);\n',
                            '\nfade_clock: oscilator(fce=4,freq=2);\nhit: note(ch=0);\n')),
      farnote: variant(edit('\nfade_clock: oscilator(fce=4,freq=2);\n',
                            '\nfade_clock: oscilator(fce=4,freq=2);\nhit: note(ch=9);\n')),
      huge: variant(edit(kFirstScreen,
                         'output: screen(pal=fire.pal,shade=fadein,in=title,xres=16384,yres=16384);')),
      song: variant((dir) => fs.writeFileSync(path.join(dir, 'nivale.xm'), 'not a module\n')),
      html: variant((dir) => fs.writeFileSync(path.join(dir, 'nivale.dat'), '<!DOCTYPE html>\n<html><body>Not here</body></html>\n')),
      garbage: variant((dir) => fs.writeFileSync(path.join(dir, 'nivale.dat'), Buffer.from('PK\x03\x04 not an archive of ours'))),
      noarchive: variant((dir) => fs.rmSync(path.join(dir, 'nivale.dat'))),
      bare: web.tempDir(),  // the page alone, nothing beside it
      empty: web.tempDir(),
    };
    for (const f of ['index.html', 'page.js', 'audio_worklet.js', 'kestrin.js', 'kestrin.wasm']) fs.copyFileSync(path.join(dist, f), path.join(dirs.bare, f));
    const checkSays = (dir) => checkText(dir);
    const kLimit = 1 << 29;
    const bytesOf = (dir, name) => fs.readFileSync(path.join(dir, name)).toString('base64');
    const good = (kind = 'plain', extra = {}) => ['nivale.plg', 'nivale.dat', 'nivale.xm'].map((name) =>
      ({ name, bytes: bytesOf(production, name), kind, ...extra }));
    const of = (dir) => ['nivale.plg', 'nivale.dat', 'nivale.xm'].map((name) => ({ name, bytes: bytesOf(dir, name), kind: 'plain' }));

    // The production's files of `dir`, the archive answered by `archive`.
    const sent = { endless: 0 };
    const special = (dir, archive) => (req, res, name) => {
      if (name !== 'nivale.dat') {
        const body = fs.readFileSync(path.join(dir, name));
        res.writeHead(200, { 'Content-Length': body.length, 'Access-Control-Allow-Origin': '*' });
        res.end(body);
      } else archive(req, res);
    };
    const typedHtml = (req, res) => {
      const body = fs.readFileSync(path.join(production, 'nivale.dat'));
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': body.length });
      res.end(body);
    };
    // A length far past the bound, and then nothing: the page must not wait for it.
    const declaredHuge = (req, res) => {
      res.writeHead(200, { 'Content-Length': String(2 ** 40), 'Access-Control-Allow-Origin': '*' });
      res.flushHeaders();
    };
    // Headers, then silence.
    const silent = (req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.write(Buffer.alloc(1000));
    };
    // No length, and no end: bytes until the page stops reading (or a
    // bound well past the page's, to end the case either way).
    const endless = (req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Access-Control-Allow-Origin': '*' });
      const chunk = Buffer.alloc(1 << 22);
      let closed = false;
      res.on('close', () => { closed = true; });
      const pump = () => {
        while (!closed && sent.endless < kLimit * 2) {
          sent.endless += chunk.length;
          if (!res.write(chunk)) { res.once('drain', pump); return; }
        }
        if (!closed) res.end();
      };
      pump();
    };

    const other = await web.serve({ '/cors/': special(production, declaredHuge), '/plain/': production });
    const table = [
      { what: 'nothing beside the page', open: (u) => `${u}/bare/`, state: 'waiting',
        says: () => 'Drop the three files of a production onto this page: nivale.plg, nivale.dat, nivale.xm\n' +
                    '(or name the folder that holds them: ?p=URL/)' },
      { what: 'a mistyped ?p=', open: (u) => `${u}/?p=${u}/nosuch`, state: 'failed',
        says: (u) => `${u}/nosuch/: no production there (nivale.plg, nivale.dat, nivale.xm: not found, 404); ` +
                     'check the folder that ?p= names' },
      { what: 'a ?p= that names no folder', open: (u) => `${u}/?p=javascript:void(0)`, state: 'failed',
        says: () => "?p=javascript:void(0): not a URL the page can read (Failed to construct 'URL': Invalid URL)" },
      { what: 'a missing archive', open: (u) => `${u}/?p=${u}/noarchive/`, state: 'failed',
        says: (u) => `${u}/noarchive/nivale.dat: not found (404)` },
      { what: 'an HTML page in place of the archive', open: (u) => `${u}/?p=${u}/html/`, state: 'failed',
        says: (u) => `${u}/html/nivale.dat: is an HTML page, not the archive nivale.dat; is the folder right?` },
      { what: 'an archive served as text/html', open: (u) => `${u}/?p=${u}/typed/`, state: 'failed',
        says: (u) => `${u}/typed/nivale.dat: is an HTML page, not the archive nivale.dat; is the folder right?` },
      { what: 'another origin that does not allow the page (CORS)', open: (u) => `${u}/?p=${other.url}/plain/`, state: 'failed',
        says: () => ['nivale.plg', 'nivale.dat', 'nivale.xm'].map((n) => `${other.url}/plain/${n}: cannot be fetched (Failed to fetch): ` +
                     'the server cannot be reached, or it does not let this page read it (CORS)').join('\n') },
      { what: 'an oversize archive by its length, from another origin', open: (u) => `${u}/?p=${other.url}/cors/`, state: 'failed',
        says: () => `${other.url}/cors/nivale.dat: ${2 ** 40} bytes, larger than the ${kLimit} bytes a production file may have here; not read` },
      { what: 'an archive without a length and without an end', open: (u) => `${u}/?p=${u}/endless/`, state: 'failed',
        says: (u) => `${u}/endless/nivale.dat: larger than the ${kLimit} bytes a production file may have here; read no further`,
        after: () => web.check(sent.endless < kLimit + (64 << 20), `the page read on to ${sent.endless} bytes, past its bound`) },
      { what: 'an archive that stops coming', open: (u) => `${u}/?p=${u}/silent/`, state: 'failed',
        says: (u) => `${u}/silent/nivale.dat: the server sent nothing for 20 s; given up` },
      { what: 'one dropped file', open: (u) => `${u}/bare/`, drops: [good().slice(0, 1)], state: 'failed',
        says: () => 'nivale.plg: a production is three files dropped together; drop it with the archive nivale.dat and the song nivale.xm' },
      { what: 'two dropped files', open: (u) => `${u}/bare/`, drops: [good().slice(1)], state: 'failed',
        says: () => 'nivale.dat, nivale.xm: a production is three files dropped together; drop them with the scene script nivale.plg' },
      { what: 'an unreadable drop', open: (u) => `${u}/bare/`, drops: [good().map((f) => (f.name === 'nivale.dat' ? { ...f, kind: 'unreadable' } : f))],
        state: 'failed', says: () => 'nivale.dat: cannot be read (The requested file could not be read)' },
      { what: 'an oversize drop', open: (u) => `${u}/bare/`, drops: [good().map((f) => (f.name === 'nivale.dat' ? { ...f, kind: 'huge', size: 2 ** 40 } : f))],
        state: 'failed', says: () => `nivale.dat: ${2 ** 40} bytes, larger than the ${kLimit} bytes a production file may have here; not read`,
        after: async (page) => web.check(!(await page.evaluate(() => window.readStarted)), 'the oversize file was read') },
      { what: 'a large good drop, then a small bad one', open: (u) => `${u}/bare/`, drops: [good('slow', { delay: 3000 }), of(dirs.typo)],
        state: 'failed', says: () => `dropped nivale.plg, nivale.dat, nivale.xm:\n${checkSays(dirs.typo)}`,
        after: async (page) => {
          await new Promise((r) => setTimeout(r, 4000));  // past the first drop's read
          const [state, text] = await page.evaluate(() => [window.kestrinTest.state(), window.kestrinTest.message()]);
          web.check(state === 'failed' && text.includes('textur'), `the earlier drop took over when its read finished: ${state}: ${text}`);
        } },
      { what: 'a script error', open: (u) => `${u}/?p=${u}/typo/`, state: 'failed',
        says: (u) => `${u}/typo/:\n${checkSays(dirs.typo)}`, once: "unknown type word 'textur'; did you mean texture?", red: true },
      { what: 'a song that is no module', open: (u) => `${u}/?p=${u}/song/`, state: 'failed',
        says: (u) => `${u}/song/:\n${checkSays(dirs.song)}` },
      { what: 'a warning', open: (u) => `${u}/?p=${u}/warn/&frames=20&fps=${kFps}`, state: 'ended',
        notes: (u) => `${u}/warn/:\n${checkSays(dirs.warn)}` },
      { what: 'a music value line with channel 0', open: (u) => `${u}/?p=${u}/badnote/`, state: 'failed',
        says: (u) => `${u}/badnote/:\n${checkSays(dirs.badnote)}` },
      { what: 'a music value line on a channel the song lacks', open: (u) => `${u}/?p=${u}/farnote/&frames=20&fps=${kFps}`,
        state: 'ended', notes: (u) => `${u}/farnote/:\n${checkSays(dirs.farnote)}` },
      // Where check finds no fault in it, the engine runs out of memory in the
      // page building it, and says so at the screen's line.
      { what: 'a screen too large for the page', open: (u) => `${u}/?p=${u}/huge/&frames=3&fps=${kFps}`, state: 'failed',
        says: (u) => (/problem/.test(checkSays(dirs.huge)) ? `${u}/huge/:\n${checkSays(dirs.huge)}`
                                                             : `${u}/huge/:\nnivale.plg:${lineOf(kFirstScreen)}: b0.plg 'output': out of memory`) },
      // Check cannot read it at all; the engine's own words, under the URL.
      { what: 'an archive that is no archive', open: (u) => `${u}/?p=${u}/garbage/`, state: 'failed',
        says: (u) => `${u}/garbage/:\n${engineSays(dirs.garbage)}` },
      // A genuine WebAssembly trap inside a frame (a store far outside the
      // engine's memory, as a wild pointer makes); the engine is not used
      // again, a later drop included.
      { what: 'a trap in the engine while the show plays', open: (u) => `${u}/`, trap: true, state: 'failed',
        says: () => '-> Error: the engine stopped (memory access out of bounds) !\nReload the page to play a production again.',
        after: async (page) => {
          await dropFiles(page, good());
          await page.waitForFunction(() => /has stopped/.test(window.kestrinTest.message()), { timeout: 60000, polling: 100 });
        } },
    ];
    web.check(/\d+ problems?$/.test(checkSays(dirs.typo)) && /warning: label never used/.test(checkSays(dirs.warn)) &&
              /note ch 0 is not a channel: 1-64/.test(checkSays(dirs.badnote)) &&
              /warning: note ch 9: the song has 8 channels/.test(checkSays(dirs.farnote)),
              'the fixtures do not give check the findings the cases are about');
    const mounts = { '/': dist, '/typed/': special(production, typedHtml), '/endless/': special(production, endless),
                     '/silent/': special(production, silent) };
    for (const [name, dir] of Object.entries(dirs)) mounts[`/${name}/`] = dir;
    try {
      await withBrowser(mounts, async (url, chrome) => {
        for (const row of table) {
          const page = await web.openUntilDone(chrome, row.open(url), 300);
          for (const files of row.drops || []) await dropFiles(page, files);
          if (row.trap) {
            await page.addScriptTag({ content: 'Module.preMainLoop = () => Module._web_drawing_times(-16);' });
            await page.click('#stage');
            await page.waitForFunction(() => window.kestrinTest.state() === 'failed', { timeout: 60000, polling: 100 });
          }
          if (row.drops) {
            await page.waitForFunction((s) => window.kestrinTest.state() === s, { timeout: 300000, polling: 100 }, row.state);
          }
          if (row.state === 'ended') await page.waitForFunction(() => window.kestrinTest.state() === 'ended', { timeout: 300000, polling: 100 });
          const [state, text, notes] = await page.evaluate(() =>
            [window.kestrinTest.state(), window.kestrinTest.message(), window.kestrinTest.notes()]);
          web.check(state === row.state, `${row.what}: the page is ${state}, not ${row.state}: ${text}`);
          if (row.says) web.check(text === row.says(url), `${row.what}: the page says\n${text}\nnot\n${row.says(url)}`);
          if (row.notes) web.check(notes === row.notes(url), `${row.what}: the page notes\n${notes}\nnot\n${row.notes(url)}`);
          if (row.once) web.check(text.split(row.once).length - 1 === checkSays(dirs.typo).split(row.once).length - 1,
                                  `${row.what}: "${row.once}" is shown another number of times than check prints it`);
          if (row.after) await row.after(page);
          if (row.red) {
            // The message is on screen, in its box over the canvas.
            const box = await page.$eval('#message', (m) => { const r = m.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });
            const shot = path.join(dirs.empty, 'screen.png');
            await page.screenshot({ path: shot });
            const screen = web.readPng(shot);
            const x = Math.floor(box[0] + 4), y = Math.floor(box[1] + 4), at = (y * screen.width + x) * 3;
            const colour = [...screen.rgb.subarray(at, at + 3)];
            web.check(colour[0] >= 0x70 && colour[1] < 0x20 && colour[2] < 0x20,
                      `${row.what}: the message box is not shown in red on the screen (${colour})`);
          }
          await page.close();
        }
      });
    } finally {
      other.close();
      for (const dir of Object.values(dirs)) fs.rmSync(dir, { recursive: true, force: true });
    }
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

  async notes() {
    // The music values on a song with known notes (tests/support/music_values.h):
    // at 50 frames per second the page's frames of each case's table are
    // kestrin-capture's, which its own test holds to the table.
    const dir = web.tempDir();
    const listed = web.run(notesFixture, [dir]).stdout.split('\n').filter(Boolean);
    web.check(listed.length > 0, 'the fixture wrote no cases');
    await withBrowser({ '/': dist, '/notes/': dir }, async (url, chrome) => {
      for (const line of listed) {
        const [name, list] = line.split(' ');
        const frames = list.split(',').map(Number);
        const reference = web.captureFrames(capture, path.join(dir, name), 50, frames).frames;
        compareFrames(reference, await web.pageFrames(chrome, `${url}/?p=${url}/notes/${name}/`, 50, frames), name);
      }
    });
    fs.rmSync(dir, { recursive: true, force: true });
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
      await web.checkHeldMusic(chrome, pathToFileURL(file).href, kFps, 'the single file');
    } finally {
      await chrome.close();
      fs.rmSync(out, { recursive: true, force: true });
    }
  },
};

if (!cases[which]) web.fail(`no case "${which}"; cases: ${Object.keys(cases).join(', ')}`);
await cases[which]();
console.log(`${which}: passed`);
