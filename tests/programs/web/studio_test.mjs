// The studio page's end-to-end tests, one case per run:
//   node studio_test.mjs CASE DIST CAPTURE CHROMIUM PRODUCTION DAT
// DIST is build-web/dist, CAPTURE and DAT the native kestrin-capture and
// kestrin-dat, PRODUCTION the bundled production's folder.
// Cases:
//   edit      typing a mistake shows check's text at its line (underline and
//             gutter mark), the last good show going on; the did-you-mean fix
//             rebuilds, and the canvas equals kestrin-capture's frame of the
//             edited production
//   inplace   on the wall clock, an edit that builds takes over at the same
//             scene with the music going on; one with an error leaves it;
//             Pause holds the picture and the music, Play lets them go on
//   scrub     Alt and a drag over a number changes exactly that number and
//             the picture with it, one undo step per drag; Alt and the
//             wheel steps a whole number; a label is not scrubbed
//   drop      pictures dropped onto the studio land in the archive (as
//             kestrin-dat create writes it) and show in a scene naming them;
//             a hostile picture or song gets check's words, a file past the
//             page's bound the page's, and the last good show goes on
//   graph     the graph panel has one box per plug-in (kestrin-dat graph's),
//             with its picture or value; a click on a box goes to its line
//   cue       the timeline's markers stand at check's scene starts; dragging
//             scene 2's writes its cue (a cues.plg section with the others
//             as they were), which check then follows; one undo takes it back
//   seek      a click on the timeline at an order shows what kestrin-capture
//             --order shows; on the wall clock the song and show go there,
//             and a held scene starts again when the song moves past it
//   keep      a reload restores the work; Download gives three files from
//             which kestrin-capture draws what the studio showed, the archive
//             equal to kestrin-dat create's from the same entries
//   anew      the empty seven-scene template builds and plays; the bundled
//             production's first scene typed into it shows the bundled
//             frames; Share gives one file that plays them from disk,
//             with its music through the worklet it holds
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { pathToFileURL } from 'node:url';

if (!fs.existsSync(new URL('./node_modules/puppeteer-core/package.json', import.meta.url))) {
  console.log('skipped: puppeteer-core is not installed (npm ci in tests/programs/web)');
  process.exit(77);
}
const web = await import('./web_page.mjs');

const [which, dist, capture, chromium, production, dat] = process.argv.slice(2);
const kFps = 15;
const kFrames = 12;
web.check(fs.existsSync(path.join(dist, 'studio.html')), `${dist}/studio.html is not built`);

async function withStudio(body, mode = `?frames=${kFrames}&fps=${kFps}`) {
  const server = await web.serve({ '/': dist });
  const chrome = await web.browser(chromium);
  try {
    await body(`${server.url}/studio.html${mode}`, chrome);
  } finally {
    await chrome.close();
    server.close();
  }
}

async function open(chrome, url, started = true) {
  const page = await chrome.newPage();
  page.on('pageerror', (e) => console.error('page error: ' + e.message));
  // The studio asks for nothing outside its own folder.
  const own = new URL('./', url).href;
  page.on('request', (r) => {
    if (!r.url().startsWith(own) && !/^(data|blob):/.test(r.url())) web.fail(`the studio asked for ${r.url()}`);
  });
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(url);
  if (!started) {
    await page.waitForFunction(() => window.kestrinStudio && window.kestrinStudio.state() === 'ready', { timeout: 120000 });
    return page;
  }
  await page.waitForFunction(() => window.kestrinStudio && ['ended', 'failed'].includes(window.kestrinStudio.state()) &&
                             window.kestrinStudio.builds() > 0, { timeout: 120000, polling: 50 });
  return page;
}

// Waits until the studio has judged the text as it is now (and built it,
// when `built` is the count of builds to reach).
// An edit that does not build is said so at once.
async function settled(page, built) {
  await page.waitForFunction((n) => {
    const s = window.kestrinStudio;
    const refused = s.buildError() !== '' || s.findings().some((f) => f.error);
    return s.pending() === false && (n === 0 || refused || (s.builds() >= n && s.state() === 'ended'));
  }, { timeout: 60000, polling: 50 }, built);
  if (built === 0) return;
  const s = await page.evaluate(() => ({ builds: window.kestrinStudio.builds(), error: window.kestrinStudio.buildError(),
                                         findings: window.kestrinStudio.findings().filter((f) => f.error).map((f) => f.text) }));
  web.check(s.builds >= built, `the edit was not built: ${s.error}${s.findings.join('\n')}`);
}

// Puts the cursor after `before` on the line that holds it and types `text`,
// after deleting `erase` characters forward.
async function typeAt(page, before, erase, text) {
  const at = await page.evaluate((b) => window.kestrinStudio.putCursor(b), before);
  web.check(at >= 0, `the script has no "${before}"`);
  for (let i = 0; i < erase; ++i) await page.keyboard.press('Delete');
  await page.keyboard.type(text);
}

function canvasOf(shot) {
  return { width: shot.width, height: shot.height, rgb: Buffer.from(shot.rgb, 'base64') };
}

// A folder holding the bundled archive and song with `script`.
function production_with(script) {
  const dir = web.tempDir();
  for (const f of ['nivale.dat', 'nivale.xm']) fs.copyFileSync(path.join(production, f), path.join(dir, f));
  fs.writeFileSync(path.join(dir, 'nivale.plg'), script, 'latin1');
  return dir;
}

function checkLines(dir) {
  const r = spawnSync(path.resolve(dat), ['check', 'nivale.dat', 'nivale.plg'], { cwd: dir, encoding: 'utf8' });
  web.check(r.status === 0 || r.status === 1, `kestrin-dat check in ${dir} ended with ${r.status}: ${r.stderr}`);
  return r.stdout.split('\n').filter((line) => line && !/^(timeline|ok): /.test(line) && !/^\d+ problems?$/.test(line));
}

// The files a click on `button` makes the browser download, in a new
// folder, once all of `names` are there and complete.
async function downloads(page, button, names) {
  const into = web.tempDir();
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: into });
  await page.click(button);
  const there = () => names.every((n) => fs.existsSync(path.join(into, n)));
  for (let i = 0; i < 400 && !there(); ++i) await new Promise((r) => setTimeout(r, 50));
  // A file is there under its name only once complete; a moment more for the others' writes.
  await new Promise((r) => setTimeout(r, 300));
  web.check(there(), `${button} gave ${fs.readdirSync(into).join(', ') || 'nothing'}`);
  return into;
}

// One Ctrl+Z in the editor, judged.
async function undo(page) {
  await page.evaluate(() => window.kestrinStudio.putCursor('base: '));
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  await settled(page, 0);
}

// Drops `files` ({ name, bytes }) onto the studio.
async function dropFiles(page, files) {
  await page.evaluate((list) => {
    const made = list.map((f) => new File([Uint8Array.from(atob(f.bytes), (c) => c.charCodeAt(0))], f.name));
    const event = new DragEvent('drop', { cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { files: made } });
    window.dispatchEvent(event);
  }, files.map((f) => ({ name: f.name, bytes: Buffer.from(f.bytes).toString('base64') })));
}

// A PNG header saying `width` x `height` 8-bit palette pixels, with a palette
// and a few bytes of image: a picture too large to take.
function hugePng(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (kind, body) => {
    const out = Buffer.alloc(12 + body.length);
    out.writeUInt32BE(body.length, 0);
    out.write(kind, 4, 'latin1');
    body.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + body.length)), 8 + body.length);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 3;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('PLTE', Buffer.alloc(768)),
                        chunk('IDAT', zlib.deflateSync(Buffer.alloc(1024))), chunk('IEND', Buffer.alloc(0))]);
}

function lastFrame(dir) {
  return web.captureFrames(capture, dir, kFps, [kFrames - 1]).frames.get(kFrames - 1);
}

const cases = {
  async edit() {
    await withStudio(async (url, chrome) => {
      const page = await open(chrome, url);
      const first = await page.evaluate(() => window.kestrinStudio.builds());
      // A number changed: rebuilt.
      await typeAt(page, 'melt_amount: oscilator(fce=1,amp=', 3, '40');
      await settled(page, first + 1);
      // A mistake: an unknown type word, the show built before going on.
      await typeAt(page, 'base: mixe', 1, 'x');
      await settled(page, 0);
      const script = await page.evaluate(() => window.kestrinStudio.text());
      const line = script.split('\n').findIndex((l) => l.startsWith('base: mixex(')) + 1;
      const dir = production_with(script);
      const expected = checkLines(dir);
      fs.rmSync(dir, { recursive: true, force: true });
      const findings = await page.evaluate(() => window.kestrinStudio.findings());
      web.check(JSON.stringify(findings.map((f) => f.text)) === JSON.stringify(expected),
                `the findings differ from check's:\n${findings.map((f) => f.text).join('\n')}\nagainst\n${expected.join('\n')}`);
      const found = findings.find((f) => f.error);
      web.check(found && found.line === line && /unknown type word 'mixex'; did you mean mixer\?/.test(found.text),
                `no error at line ${line}: ${JSON.stringify(findings)}`);
      const marks = await page.evaluate(() => window.kestrinStudio.marks());
      web.check(marks.some((m) => m.line === line && m.text === 'mixex' && /cm-lintRange-error/.test(m.className)),
                `no underline of 'mixex' at line ${line}: ${JSON.stringify(marks)}`);
      web.check(await page.evaluate(() => window.kestrinStudio.gutterMarks()) >= 1, 'no gutter mark');
      web.check(await page.evaluate(() => window.kestrinStudio.builds()) === first + 1, 'a script with an error was built');
      web.check(/error/.test(await page.evaluate(() => window.kestrinStudio.status())), 'the status says nothing of the error');
      // The one-click fix, from the underline's tooltip.
      await page.hover('.cm-lintRange-error');
      const button = await page.waitForSelector('.cm-tooltip-lint .cm-diagnosticAction', { timeout: 10000 });
      web.check(await button.evaluate((b) => b.textContent) === 'use mixer', 'the fix is not offered as "use mixer"');
      await button.click();
      await settled(page, first + 2);
      const fixed = await page.evaluate(() => window.kestrinStudio.text());
      web.check(fixed.includes('base: mixer(op=2,tex=plasma);') && fixed.includes('amp=40,add=128'), 'the fix did not write mixer');
      web.check((await page.evaluate(() => window.kestrinStudio.findings())).every((f) => !f.error), 'errors remain after the fix');
      const edited = production_with(fixed);
      const d = web.difference(canvasOf(await page.evaluate(() => window.kestrinStudio.canvasRGB())), lastFrame(edited));
      fs.rmSync(edited, { recursive: true, force: true });
      web.check(d === null, `the edited show's frame ${kFrames - 1}: ${d}`);
      // The edit changed the picture: the bundled production's frame differs.
      const before = web.difference(canvasOf(await page.evaluate(() => window.kestrinStudio.canvasRGB())), lastFrame(production));
      web.check(before !== null, 'the edit left the picture as it was');
    });
  },

  async inplace() {
    // On the wall clock, with the music: an edit that builds takes over at
    // the same scene, the song going on where it was.
    await withStudio(async (url, chrome) => {
      const page = await open(chrome, url, false);
      await page.click('#overlay');
      await page.waitForFunction(() => window.kestrinStudio.builds() === 1 && window.kestrinStudio.place().scene >= 2,
                                 { timeout: 60000, polling: 100 });
      const before = await page.evaluate(() => ({ place: window.kestrinStudio.place(), heard: window.kestrinStudio.heard() }));
      await typeAt(page, 'fadein: path(time=fade_clock,type=0,num=4,y=', 3, '-50');
      await settled(page, 0);
      const after = await page.evaluate(() => ({ place: window.kestrinStudio.place(), heard: window.kestrinStudio.heard(),
                                                 builds: window.kestrinStudio.builds(), state: window.kestrinStudio.state() }));
      web.check(after.builds === 2 && after.state === 'running', `the edit was not built in place: ${JSON.stringify(after)}`);
      web.check(after.place.scene === before.place.scene, `the scene changed from ${before.place.scene} to ${after.place.scene}`);
      web.check(after.place.order >= before.place.order && after.heard.generation === before.heard.generation &&
                after.heard.sample >= before.heard.sample, `the music did not go on: ${JSON.stringify({ before, after })}`);
      // An edit with an error leaves that show running.
      await typeAt(page, 'fadein: pa', 0, 'q');
      await settled(page, 0);
      const kept = await page.evaluate(() => ({ builds: window.kestrinStudio.builds(), state: window.kestrinStudio.state(),
                                                place: window.kestrinStudio.place() }));
      web.check(kept.builds === 2 && kept.state === 'running' && kept.place.scene === before.place.scene,
                `the last good show did not go on: ${JSON.stringify(kept)}`);
      // Pause holds the picture and the music; Play lets both go on.
      const still = async () => ({ picture: await page.evaluate(() => window.kestrinStudio.canvasRGB().rgb),
                                   heard: await page.evaluate(() => window.kestrinStudio.heard().sample) });
      await page.click('#pause');
      await new Promise((r) => setTimeout(r, 300));
      const held = await still();
      await new Promise((r) => setTimeout(r, 800));
      const later = await still();
      web.check(later.picture === held.picture && later.heard === held.heard, 'the show or its music went on while paused');
      await page.click('#pause');
      await new Promise((r) => setTimeout(r, 800));
      const going = await still();
      web.check(going.picture !== held.picture && going.heard > held.heard, 'Play did not let the show go on');
      web.check(going.heard - held.heard < 44100 * 1.5, `the music jumped by ${going.heard - held.heard} samples over the pause`);
    }, '');
  },

  async scrub() {
    await withStudio(async (url, chrome) => {
      const page = await open(chrome, url);
      const first = await page.evaluate(() => window.kestrinStudio.builds());
      const original = await page.evaluate(() => window.kestrinStudio.text());
      const anchor = 'melt_amount: oscilator(fce=1,amp=';
      // Alt and a drag to the right over the 1 of 120: that number goes up.
      let at = await page.evaluate((a) => window.kestrinStudio.coordsAfter(a, 1), anchor);
      await page.keyboard.down('Alt');
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      await page.mouse.move(at.x + 17, at.y, { steps: 6 });
      await page.mouse.up();
      await page.keyboard.up('Alt');
      await settled(page, first + 1);
      const text = await page.evaluate(() => window.kestrinStudio.text());
      const head = original.indexOf(anchor) + anchor.length;
      const m = /^\d+/.exec(text.slice(head));
      web.check(m && Number(m[0]) > 120 && text === original.slice(0, head) + m[0] + original.slice(head + 3),
                `the drag did not change exactly that number: ${text.slice(head - anchor.length, head + 20)}`);
      web.check(await page.evaluate(() => window.kestrinStudio.findings().every((f) => !f.error)), 'the scrubbed script has errors');
      const edited = production_with(text);
      let d = web.difference(canvasOf(await page.evaluate(() => window.kestrinStudio.canvasRGB())), lastFrame(edited));
      fs.rmSync(edited, { recursive: true, force: true });
      web.check(d === null, `the scrubbed show's frame ${kFrames - 1}: ${d}`);
      web.check(web.difference(canvasOf(await page.evaluate(() => window.kestrinStudio.canvasRGB())), lastFrame(production)) !== null,
                'the scrub left the picture as it was');
      // The whole drag is one step of undo.
      await undo(page);
      web.check(await page.evaluate(() => window.kestrinStudio.text()) === original, 'one undo did not take the drag back');
      // Alt and the wheel: one step down of a whole number (mixer op 4 to
      // the next operation the mixer knows below it).
      const builds = await page.evaluate(() => window.kestrinStudio.builds());
      at = await page.evaluate(() => window.kestrinStudio.coordsAfter('melt: mixer(op=', 0));
      await page.mouse.move(at.x, at.y);
      await page.keyboard.down('Alt');
      await page.mouse.wheel({ deltaY: 100 });
      await page.keyboard.up('Alt');
      await settled(page, builds + 1);
      const wheeled = await page.evaluate(() => window.kestrinStudio.text());
      web.check(wheeled === original.replace('melt: mixer(op=4,', 'melt: mixer(op=3,'), 'the wheel did not step op=4 to op=3');
      // A label is no number: a drag over it changes nothing.
      at = await page.evaluate(() => window.kestrinStudio.coordsAfter('melt: mixer(op=3,in=', 1));
      await page.keyboard.down('Alt');
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      await page.mouse.move(at.x + 40, at.y, { steps: 6 });
      await page.mouse.up();
      await page.keyboard.up('Alt');
      await settled(page, 0);
      web.check(await page.evaluate(() => window.kestrinStudio.text()) === wheeled, 'a drag over a label changed the text');
    });
  },

  async drop() {
    await withStudio(async (url, chrome) => {
      const page = await open(chrome, url);
      let builds = await page.evaluate(() => window.kestrinStudio.builds());
      const entries = web.tempDir();
      web.run(dat, ['extract', path.join(production, 'nivale.dat'), '-C', entries]);
      const order = web.run(dat, ['list', path.join(production, 'nivale.dat')]).stdout.split('\n').filter(Boolean)
        .map((l) => l.split(/\s+/)[0]);
      // A picture in place of plasma.png, and a new one, which a scene is
      // then made to name.
      const spot = fs.readFileSync(path.join(entries, 'spot.png'));
      const logo = fs.readFileSync(path.join(entries, 'logo.png'));
      await dropFiles(page, [{ name: 'Plasma.PNG', bytes: spot }, { name: 'extra.png', bytes: logo }]);
      await settled(page, builds + 1);
      await typeAt(page, 'logo: texture(in=', 8, 'extra.png');
      await settled(page, builds + 2);
      const listed = await page.evaluate(() => window.kestrinStudio.archive());
      web.check(JSON.stringify(listed.map((e) => e.name)) === JSON.stringify([...order, 'extra.png']),
                `the archive panel lists ${listed.map((e) => e.name).join(', ')}`);
      web.check(listed.filter((e) => e.name.endsWith('.png')).every((e) => e.thumbnail), 'a picture has no thumbnail');
      // The same production made with kestrin-dat create.
      const made = web.tempDir();
      fs.copyFileSync(path.join(entries, 'spot.png'), path.join(entries, 'plasma.png'));
      fs.writeFileSync(path.join(entries, 'extra.png'), logo);
      web.run(dat, ['create', path.join(made, 'nivale.dat'), ...[...order, 'extra.png'].map((n) => path.join(entries, n))]);
      fs.copyFileSync(path.join(production, 'nivale.xm'), path.join(made, 'nivale.xm'));
      fs.writeFileSync(path.join(made, 'nivale.plg'), await page.evaluate(() => window.kestrinStudio.text()), 'latin1');
      const files = await page.evaluate(() => window.kestrinStudio.files());
      web.check(Buffer.from(files['nivale.dat'], 'base64').equals(fs.readFileSync(path.join(made, 'nivale.dat'))),
                'the studio\'s archive differs from kestrin-dat create\'s');
      const shown = canvasOf(await page.evaluate(() => window.kestrinStudio.canvasRGB()));
      const d = web.difference(shown, lastFrame(made));
      web.check(d === null, `the dropped pictures' frame ${kFrames - 1}: ${d}`);
      web.check(web.difference(shown, lastFrame(production)) !== null, 'the dropped pictures are not shown');
      // Hostile files get check's own words, and the last good show goes on:
      // a picture too large for the engine, a file past the page's bound, a
      // song that is none.
      builds = await page.evaluate(() => window.kestrinStudio.builds());
      await dropFiles(page, [{ name: 'huge.png', bytes: hugePng(70000, 70000) }]);
      await settled(page, 0);
      const hostile = web.tempDir();
      const now = await page.evaluate(() => window.kestrinStudio.files());
      for (const [name, bytes] of Object.entries(now)) fs.writeFileSync(path.join(hostile, name), Buffer.from(bytes, 'base64'));
      const expected = checkLines(hostile);
      const findings = (await page.evaluate(() => window.kestrinStudio.findings())).map((f) => f.text);
      web.check(expected.some((l) => /huge\.png/.test(l)) && JSON.stringify(findings) === JSON.stringify(expected),
                `the findings differ from check's:\n${findings.join('\n')}\nagainst\n${expected.join('\n')}`);
      await dropFiles(page, [{ name: 'nivale.xm', bytes: Buffer.from('not a song at all, only words') }]);
      await settled(page, 0);
      for (const [name, bytes] of Object.entries(await page.evaluate(() => window.kestrinStudio.files())))
        fs.writeFileSync(path.join(hostile, name), Buffer.from(bytes, 'base64'));
      const song = (await page.evaluate(() => window.kestrinStudio.findings())).map((f) => f.text);
      web.check(JSON.stringify(song) === JSON.stringify(checkLines(hostile)) && song.some((l) => /nivale\.xm/.test(l)),
                `the song's findings differ from check's:\n${song.join('\n')}`);
      web.check(await page.evaluate(() => window.kestrinStudio.builds()) === builds, 'a hostile file was built');
      web.check(web.difference(canvasOf(await page.evaluate(() => window.kestrinStudio.canvasRGB())), shown) === null,
                'the last good show did not stay');
      const limit = 1 << 29;
      await page.evaluate((size) => {
        const file = new File([new Uint8Array(4)], 'vast.png');
        Object.defineProperty(file, 'size', { value: size });
        file.arrayBuffer = () => { window.vastRead = true; return Promise.resolve(new ArrayBuffer(4)); };
        const event = new DragEvent('drop', { cancelable: true });
        Object.defineProperty(event, 'dataTransfer', { value: { files: [file] } });
        window.dispatchEvent(event);
      }, limit + 1);
      await page.waitForFunction(() => /vast\.png/.test(window.kestrinStudio.status()), { timeout: 10000 });
      web.check(await page.evaluate(() => window.kestrinStudio.status()) ===
                `vast.png: ${limit + 1} bytes, larger than the ${limit} bytes a production file may have here; not read` &&
                !(await page.evaluate(() => window.vastRead)), 'a file past the bound is not refused as the player page refuses it');
      for (const dir of [entries, made, hostile]) fs.rmSync(dir, { recursive: true, force: true });
    });
  },

  async graph() {
    // The first scene's graph: one box per plug-in kestrin-dat graph draws,
    // a picture in each picture plug-in's box, a value in each number
    // plug-in's; a click on a box goes to its line.
    const out = web.tempDir();
    web.run(path.resolve(dat), ['graph', '--scene', '1', '--dot', '-o', path.join(out, 'scene.dot'), 'nivale.plg'], { cwd: production });
    const dot = fs.readFileSync(path.join(out, 'scene.dot'), 'utf8');
    fs.rmSync(out, { recursive: true, force: true });
    const boxes = [...dot.matchAll(/^\s*(n\d+) \[label=<.*?<B>(.*?)<\/B>: (\w+)/gm)].map((m) => ({ id: m[1], label: m[2], type: m[3] }));
    web.check(boxes.length > 5, `kestrin-dat graph drew ${boxes.length} boxes`);
    await withStudio(async (url, chrome) => {
      const page = await open(chrome, url);
      await page.click('#graph-button');
      await page.waitForFunction(() => window.kestrinStudio.graphsDrawn() > 0, { timeout: 60000 });
      const drawn = await page.evaluate(() => Array.from(document.querySelectorAll('#graph g.node'), (g) => ({
        id: g.querySelector('title').textContent,
        text: Array.from(g.querySelectorAll('text'), (t) => t.textContent).join(' '),
        image: (() => { const i = g.querySelector('image'); return i ? i.getAttribute('href') : ''; })(),
      })));
      web.check(JSON.stringify(drawn.map((d) => d.id).sort()) === JSON.stringify(boxes.map((b) => b.id).sort()),
                `the graph's boxes ${drawn.map((d) => d.id).join(' ')} are not kestrin-dat graph's ${boxes.map((b) => b.id).join(' ')}`);
      const language = await page.evaluate(() => JSON.parse(Module.ccall('studio_language', 'string', [], [])));
      const gives = new Map(language.map((t) => [t.word, t.stream]));
      for (const b of boxes) {
        const d = drawn.find((x) => x.id === b.id);
        web.check(d.text.includes(b.label), `box ${b.id} does not name ${b.label}: ${d.text}`);
        if (gives.get(b.type)) web.check(/^data:image\/png;base64,/.test(d.image), `${b.label} (${b.type}) shows no picture: ${d.text}`);
        else web.check(!d.image && /= -?[\d.]/.test(d.text), `${b.label} (${b.type}) shows no value: ${d.text}`);
      }
      // A click on the melt box puts the cursor on its line.
      const melt = boxes.find((b) => b.label === 'melt');
      await page.click(`#graph g.node[data-node="${melt.id.slice(1)}"]`);
      const cursor = await page.evaluate(() => {
        const s = window.kestrinStudio;
        return s.cursorLine();
      });
      const text = await page.evaluate(() => window.kestrinStudio.text());
      const line = text.split('\n').findIndex((l) => l.startsWith('melt: ')) + 1;
      web.check(cursor === line, `the click went to line ${cursor}, not ${line}`);
    });
  },

  async cue() {
    await withStudio(async (url, chrome) => {
      const page = await open(chrome, url);
      const builds = await page.evaluate(() => window.kestrinStudio.builds());
      const original = await page.evaluate(() => window.kestrinStudio.text());
      // The markers stand where check's timeline puts the scenes.
      const timeline = (dir) => {
        const r = spawnSync(path.resolve(dat), ['check', 'nivale.dat', 'nivale.plg'], { cwd: dir, encoding: 'utf8' });
        return [...r.stdout.matchAll(/^timeline: scene (\d) at order (\d+), row (\d+), ([\d.]+) s$/gm)]
          .map((m) => ({ scene: Number(m[1]), order: Number(m[2]), row: Number(m[3]), seconds: Number(m[4]) }));
      };
      const starts = timeline(production);
      web.check(starts.length === 7, `check gives ${starts.length} scene starts`);
      const shown = await page.evaluate(() => window.kestrinStudio.sceneStarts().filter((s) => s.shown));
      web.check(JSON.stringify(shown.map((s) => [s.scene, s.order, s.row, s.seconds])) ===
                JSON.stringify(starts.map((s) => [s.scene, s.order, s.row, s.seconds])),
                `the markers ${JSON.stringify(shown)} are not check's timeline ${JSON.stringify(starts)}`);
      // Scene 2's marker dragged to order 3, row 0.
      const rows = await page.evaluate(() => window.kestrinStudio.songRows());
      const target = rows.find((r) => r[0] === 3 && r[1] === 0);
      const box = await (await page.$('#timeline .marker[data-scene="2"]')).boundingBox();
      const to = await page.evaluate((t) => window.kestrinStudio.timelinePoint(t), target[2]);
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 8 });
      await page.mouse.up();
      await settled(page, builds + 1);
      const text = await page.evaluate(() => window.kestrinStudio.text());
      const cues = starts.filter((s) => s.scene > 1)
        .map((s) => `s${s.scene}: cue(order=${s.scene === 2 ? 3 : s.order},row=${s.scene === 2 ? 0 : s.row});`);
      web.check(text.startsWith(original) && text.includes('\ncues.plg {\n') && text.includes(cues.join('\n') + '\n}\n'),
                `the cues written are not ${cues.join(' ')}:\n${text.slice(original.length)}`);
      const dir = production_with(text);
      const moved = timeline(dir);
      fs.rmSync(dir, { recursive: true, force: true });
      web.check(moved.find((s) => s.scene === 2).order === 3 && moved.find((s) => s.scene === 2).row === 0,
                `check puts scene 2 at ${JSON.stringify(moved.find((s) => s.scene === 2))}`);
      const marker = await page.evaluate(() => window.kestrinStudio.sceneStarts().find((s) => s.scene === 2));
      web.check(marker.order === 3 && marker.row === 0, `the marker stands at ${JSON.stringify(marker)}`);
      // One undo takes the section back out.
      await undo(page);
      web.check(await page.evaluate(() => window.kestrinStudio.text()) === original, 'one undo did not take the cue back');
    });
  },

  async seek() {
    // A click on the timeline at order 5 starts the show where straight play
    // is there: the frames kestrin-capture --order 5 draws.
    const frameAt = (dir, order) => {
      const out = web.tempDir();
      web.run(capture, ['-C', dir, '--fps', String(kFps), '--frames', String(kFrames), '--order', String(order), '--out', out]);
      const frame = web.readPng(path.join(out, `frame-${String(kFrames - 1).padStart(6, '0')}.png`));
      fs.rmSync(out, { recursive: true, force: true });
      return frame;
    };
    await withStudio(async (url, chrome) => {
      const page = await open(chrome, url);
      const builds = await page.evaluate(() => window.kestrinStudio.builds());
      const rows = await page.evaluate(() => window.kestrinStudio.songRows());
      const at = await page.evaluate((t) => window.kestrinStudio.timelinePoint(t), rows.find((r) => r[0] === 5 && r[1] === 0)[2] + 0.6);
      await page.mouse.click(at.x, at.y + 10);
      await settled(page, builds + 1);
      const shown = canvasOf(await page.evaluate(() => window.kestrinStudio.canvasRGB()));
      const d = web.difference(shown, frameAt(production, 5));
      web.check(d === null, `after the seek, frame ${kFrames - 1} against kestrin-capture --order 5: ${d}`);
      web.check(web.difference(shown, lastFrame(production)) !== null, 'the seek showed the song\'s start');
    });
    // On the wall clock, the song and the show go there.
    await withStudio(async (url, chrome) => {
      const page = await open(chrome, url, false);
      await page.click('#overlay');
      await page.waitForFunction(() => window.kestrinStudio.builds() === 1, { timeout: 60000 });
      const rows = await page.evaluate(() => window.kestrinStudio.songRows());
      const at = await page.evaluate((t) => window.kestrinStudio.timelinePoint(t), rows.find((r) => r[0] === 9 && r[1] === 0)[2] + 0.6);
      await page.mouse.click(at.x, at.y + 10);
      await page.waitForFunction(() => window.kestrinStudio.builds() === 2, { timeout: 60000 });
      await new Promise((r) => setTimeout(r, 300));
      const place = await page.evaluate(() => window.kestrinStudio.place());
      web.check(place.order === 9 && place.scene === 4, `the seek to order 9 plays ${JSON.stringify(place)}`);
      // Held in scene 1 from order 2 on (scene 2 starts at its row 26): when
      // the song gets there, song and show go back to scene 1's start.
      const two = await page.evaluate((t) => window.kestrinStudio.timelinePoint(t), rows.find((r) => r[0] === 2 && r[1] === 0)[2] + 0.3);
      await page.mouse.click(two.x, two.y + 10);
      await page.waitForFunction(() => window.kestrinStudio.builds() === 3 && window.kestrinStudio.place().order === 2,
                                 { timeout: 60000 });
      await page.click('#hold');
      web.check(await page.evaluate(() => window.kestrinStudio.held()) === 1, 'Hold did not hold scene 1');
      await page.waitForFunction(() => window.kestrinStudio.builds() >= 4, { timeout: 20000, polling: 50 });
      await new Promise((r) => setTimeout(r, 300));
      const back = await page.evaluate(() => window.kestrinStudio.place());
      web.check(back.scene === 1 && back.order === 0, `the held scene did not start again: ${JSON.stringify(back)}`);
    }, '');
  },

  async keep() {
    await withStudio(async (url, chrome) => {
      let page = await open(chrome, url);
      const first = await page.evaluate(() => window.kestrinStudio.builds());
      await typeAt(page, 'logo_y: oscilator(fce=1,amp=', 2, '30');
      await settled(page, first + 1);
      // A Latin-1 letter in a comment is one byte of the script, kept and
      // downloaded as such.
      await typeAt(page, '# nivale.plg -- the scene script', 0, ' (\u00e9t\u00e9)');
      await settled(page, first + 2);
      await page.evaluate(() => window.kestrinStudio.saved());
      const text = await page.evaluate(() => window.kestrinStudio.text());
      const shown = canvasOf(await page.evaluate(() => window.kestrinStudio.canvasRGB()));
      await page.close();
      page = await open(chrome, url);
      web.check(await page.evaluate(() => window.kestrinStudio.text()) === text, 'the reload did not restore the work');
      web.check(web.difference(canvasOf(await page.evaluate(() => window.kestrinStudio.canvasRGB())), shown) === null,
                'the restored work shows another picture');
      // Download, through the browser's own downloads.
      const into = await downloads(page, '#download', ['nivale.plg', 'nivale.dat', 'nivale.xm']);
      web.check(fs.readFileSync(path.join(into, 'nivale.plg'), 'latin1') === text && text.includes('(\u00e9t\u00e9)') &&
                fs.readFileSync(path.join(into, 'nivale.plg')).includes(Buffer.from([0x28, 0xe9, 0x74, 0xe9, 0x29])),
                'the downloaded script is not the work, one byte a letter');
      web.check(fs.readFileSync(path.join(into, 'nivale.xm')).equals(fs.readFileSync(path.join(production, 'nivale.xm'))),
                'the downloaded song is not the song');
      // The archive as kestrin-dat create writes it from its entries, in order.
      const entries = web.tempDir();
      web.run(dat, ['extract', path.join(into, 'nivale.dat'), '-C', entries]);
      const list = web.run(dat, ['list', path.join(production, 'nivale.dat')]).stdout.split('\n').filter(Boolean)
        .map((l) => path.join(entries, l.split(/\s+/)[0]));
      const created = path.join(web.tempDir(), 'nivale.dat');
      web.run(dat, ['create', created, ...list]);
      web.check(fs.readFileSync(created).equals(fs.readFileSync(path.join(into, 'nivale.dat'))),
                'the downloaded archive differs from kestrin-dat create\'s');
      web.check(fs.readFileSync(created).equals(fs.readFileSync(path.join(production, 'nivale.dat'))),
                'the downloaded archive is not the bundled one');
      const d = web.difference(shown, lastFrame(into));
      web.check(d === null, `kestrin-capture of the downloaded files, frame ${kFrames - 1}: ${d}`);
      for (const dir of [into, entries, path.dirname(created)]) fs.rmSync(dir, { recursive: true, force: true });
    });
  },

  async anew() {
    // The bundled production's first scene made anew from the empty
    // template, typed, then shared as one file.
    const source = fs.readFileSync(path.join(production, 'nivale.plg'), 'latin1').split('\n');
    const section = (head) => {
      const from = source.findIndex((l) => l.startsWith(head));
      const to = source.findIndex((l, i) => i > from && l.startsWith('}'));
      return source.slice(from, to + 1).filter((l) => !l.startsWith('#'));
    };
    const typed = [...section('shared.fade {'), ...section('b0.plg {')];
    await withStudio(async (url, chrome) => {
      const page = await open(chrome, url);
      let builds = await page.evaluate(() => window.kestrinStudio.builds());
      page.on('dialog', (d) => d.accept());
      await page.select('#start', 'empty');
      await settled(page, builds + 1);
      const template = await page.evaluate(() => window.kestrinStudio.text());
      web.check((template.match(/^b\d\.plg \{/gm) || []).length === 7, 'the template has not seven scenes');
      let dir = production_with(template);
      web.check(checkLines(dir).length === 0, `check finds in the template:\n${checkLines(dir).join('\n')}`);
      let d = web.difference(canvasOf(await page.evaluate(() => window.kestrinStudio.canvasRGB())), lastFrame(dir));
      fs.rmSync(dir, { recursive: true, force: true });
      web.check(d === null, `the template's frame ${kFrames - 1}: ${d}`);
      // The template's first scene replaced by what is typed, line by line
      // (Escape closing any completion offered before each new line).
      const first = template.slice(template.indexOf('b0.plg {'), template.indexOf('}', template.indexOf('b0.plg {')) + 1);
      web.check(await page.evaluate((t) => window.kestrinStudio.select(t), first), 'no first scene in the template');
      await page.keyboard.press('Backspace');
      builds = await page.evaluate(() => window.kestrinStudio.builds());
      for (const [i, line] of typed.entries()) {
        await page.keyboard.type(line);
        await page.keyboard.press('Escape');
        if (i + 1 < typed.length) await page.keyboard.press('Enter');
      }
      await settled(page, builds + 1);
      const work = await page.evaluate(() => window.kestrinStudio.text());
      web.check(work.includes(typed.join('\n')), 'the typed scene is not in the text as typed');
      web.check(await page.evaluate(() => window.kestrinStudio.findings().every((f) => !f.error)),
                `the typed scene has errors: ${JSON.stringify(await page.evaluate(() => window.kestrinStudio.findings()))}`);
      // Its picture is the bundled production's.
      const shown = canvasOf(await page.evaluate(() => window.kestrinStudio.canvasRGB()));
      d = web.difference(shown, lastFrame(production));
      web.check(d === null, `the first scene made anew, frame ${kFrames - 1}, against the bundled production's: ${d}`);
      // Share: one file that plays it from disk.
      const into = await downloads(page, '#share', ['nivale.html']);
      const file = path.join(into, 'nivale.html');
      dir = production_with(work);
      const frames = [3, kFrames - 1];
      const reference = web.captureFrames(capture, dir, kFps, frames).frames;
      const played = await web.pageFrames(chrome, pathToFileURL(file).href, kFps, frames);
      for (const n of frames) {
        web.check(played.has(n), `the shared page shows no frame ${n}`);
        const e = web.difference(played.get(n), reference.get(n));
        web.check(e === null, `the shared page's frame ${n}: ${e}`);
      }
      web.check(web.difference(played.get(kFrames - 1), shown) === null, 'the shared page shows another picture than the studio');
      await web.checkHeldMusic(chrome, pathToFileURL(file).href, kFps, 'the shared page');
      for (const f of [into, dir]) fs.rmSync(f, { recursive: true, force: true });
    });
  },
};

if (!cases[which]) web.fail(`unknown case ${which}`);
await cases[which]();
console.log(`studio ${which}: ok`);
process.exit(0);
