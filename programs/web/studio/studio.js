// Kestrin Studio: the scene script in an editor beside the running show.
// Each edit is judged by kestrin-dat check's pass compiled into the page
// (studio_diagnose), its findings shown at their lines; an edit without
// errors is built and takes over from the running show at its scene and
// scene time (studio_build), an edit that does not build leaves the last good
// show running with the error shown. The work (script, archive, song) is kept
// in IndexedDB as it is typed and restored on reload; Download gives the
// three files of the production, the archive written by the project's own
// writer; Share gives the one-file player page playing it. ?frames=N&fps=F is the test mode: each show built starts from its
// first frame on a virtual clock and stops after N frames.
import { makeEditor, showFindings } from './editor.js';
import { audioOutput, workletSource } from './audio_output.js';
import { Transaction } from '@codemirror/state';
import { singleFilePage } from '../page/single_file.mjs';
import { instance as vizInstance } from '@viz-js/viz';
import { EditorView } from '@codemirror/view';

const kNames = ['nivale.plg', 'nivale.dat', 'nivale.xm'];
const kDebounceMs = 120;
const params = new URLSearchParams(location.search);
const test = {
  frames: Math.max(0, parseInt(params.get('frames') || '0', 10) || 0),
  fps: Math.max(1, parseInt(params.get('fps') || '60', 10) || 60),
};

const $ = (id) => document.getElementById(id);
const canvas = $('canvas');
const paint = canvas.getContext('2d');
const problems = $('problems');
const status = $('status');
const overlay = $('overlay');

let state = 'loading';
let view = null;
let table = [];
let work = null;          // { script, dat, song }: bytes of the archive and song, the script's text
let started = false;      // outside the test mode: the visitor has started the show
let builds = 0;           // shows built (each edit that builds counts one)
let lastFindings = [];
let buildError = '';
let runError = '';
let timer = 0;
let songChanged = false;  // a song dropped, not yet playing
// The order a click on the timeline seeks to, -1 none: in the test mode
// every later build starts there too.
let seekTo = -1;
let seekedFrom = 0;  // the seconds of the song the show running started at
let seekRow = 0;     // the row of the order sought (a held scene's start)
// For the benchmark: the diagnostics pass, the build, and from the start of
// the judging (after the edits' pause) to the rebuilt picture shown.
const timing = { diagnoseMs: 0, buildMs: 0, judgeToPictureMs: 0, judgedAt: 0, pending: false };

function setState(s) { state = s; document.body.dataset.state = s; }
function setStatus(text, kind) { status.textContent = text; status.className = kind || ''; }

// The engine's calls into the page (platform/web/page_bridge.cpp).
const audio = audioOutput(() => Module.HEAP16);
let picture = null;
const kestrin = {
  openCanvas(width, height) { canvas.width = width; canvas.height = height; },
  present(pointer, width, height) {
    const buffer = Module.HEAPU8.buffer;
    if (!picture || picture.buffer !== buffer || picture.pointer !== pointer || picture.image.width !== width ||
        picture.image.height !== height) {
      picture = { buffer, pointer, image: new ImageData(new Uint8ClampedArray(buffer, pointer, width * height * 4), width, height) };
    }
    paint.putImageData(picture.image, 0, 0);
    if (timing.pending) { timing.pending = false; timing.judgeToPictureMs = performance.now() - timing.judgedAt; }
  },
  queueAudio(pointer, frames) { audio.queue(pointer, frames); },
  heardSample() { return audio.heard(); },
  stopAudio() { audio.stop(); },
  showError(text) { runError = text.trim(); setState('failed'); report(); },
  showEnded() { setState('ended'); },
};
const output = [];
let whenReady;
const runtime = new Promise((resolve) => { whenReady = resolve; });
window.Module = {
  kestrin, canvas,
  print(line) { output.push(line); },
  printErr(line) { output.push(line); },
  onRuntimeInitialized() { whenReady(); },
  onAbort(what) { runError = `-> Error: the engine stopped (${what}) !\nReload the page.`; setState('failed'); report(); },
};

// The work kept in the browser: one record, written as it is typed.
const store = {
  db: null,
  async open() {
    if (!window.indexedDB) return;
    this.db = await new Promise((resolve) => {
      const request = indexedDB.open('kestrin-studio', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('work');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
    });
  },
  get() {
    if (!this.db) return Promise.resolve(null);
    return new Promise((resolve) => {
      const r = this.db.transaction('work').objectStore('work').get('current');
      r.onsuccess = () => resolve(r.result || null);
      r.onerror = () => resolve(null);
    });
  },
  put(value) {
    if (!this.db) return Promise.resolve();
    return new Promise((resolve) => {
      const t = this.db.transaction('work', 'readwrite');
      t.objectStore('work').put(value, 'current');
      t.oncomplete = () => resolve();
      t.onerror = () => resolve();
    });
  },
};
let saving = Promise.resolve();
function save() {
  const copy = { script: work.script, dat: work.dat, song: work.song };
  saving = saving.then(() => store.put(copy)).then(() => { document.body.dataset.saved = String(Date.now()); });
}

// An empty production of seven scenes, each a black canvas, on the bundled
// archive and song.
function template() {
  let text = '# A production of seven scenes; the song starts each in turn.\n';
  for (let i = 0; i < 7; ++i)
    text += `\nb${i}.plg {\nblank: mixer(op=7);\noutput: screen(pal=fire.pal,in=blank);\n}\n`;
  return text;
}

async function fetchBytes(name) {
  const response = await fetch(name);
  if (!response.ok) throw new Error(`${name}: the server answered ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}
async function bundled() {
  const [script, dat, song] = await Promise.all(kNames.map(fetchBytes));
  return { script: new TextDecoder('latin1').decode(script), dat, song };
}

function latin1(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    bytes[i] = c < 256 ? c : 63;
  }
  return bytes;
}

function install() {
  Module.FS.writeFile('/nivale.plg', latin1(work.script));
  Module.FS.writeFile('/nivale.dat', work.dat);
  Module.FS.writeFile('/nivale.xm', work.song);
}

// The findings and the build's or the show's error, in the panel under the show.
function report() {
  problems.textContent = '';
  const lines = [];
  if (buildError) lines.push({ text: buildError, error: true, line: lineOf(buildError) });
  if (runError) lines.push({ text: runError, error: true, line: lineOf(runError) });
  for (const f of lastFindings) lines.push(f);
  for (const f of lines) {
    const item = document.createElement('div');
    item.className = f.error ? 'error' : 'warning';
    item.textContent = f.text;
    if (f.line > 0) item.addEventListener('click', () => goToLine(f.line));
    problems.appendChild(item);
  }
  const errors = lastFindings.filter((f) => f.error).length;
  if (errors) setStatus(`${errors} error${errors === 1 ? '' : 's'}: the last good show goes on`, 'error');
  else if (buildError) setStatus('does not build: the last good show goes on', 'error');
  else if (runError) setStatus('the show stopped', 'error');
  else setStatus(lastFindings.length ? `built, ${lastFindings.length} warning${lastFindings.length === 1 ? '' : 's'}` : 'built', 'ok');
}
function lineOf(text) {
  const m = /nivale\.plg:(\d+):/.exec(text);
  return m ? Number(m[1]) : 0;
}
function goToLine(n) {
  const line = view.state.doc.line(Math.min(n, view.state.doc.lines));
  view.dispatch({ selection: { anchor: line.from }, scrollIntoView: true });
  view.focus();
}

// One pass over the text as it stands: judged, then built when it has no errors.
function judgeAndBuild() {
  timer = 0;
  const t0 = performance.now();
  timing.judgedAt = t0;
  install();
  const result = JSON.parse(Module.ccall('studio_diagnose', 'string', [], []));
  timing.diagnoseMs = performance.now() - t0;
  lastFindings = result.errors < 0 ? [{ line: 0, error: true, text: result.failure }] : result.findings;
  if (result.timeline && result.timeline.length) { sceneStarts = result.timeline; drawTimeline(); }
  showFindings(view, lastFindings);
  if (result.errors === 0) build();
  report();
}

function build() {
  if (!test.frames && !started) { buildError = ''; setState('ready'); return; }
  // A new song starts the show again, with it, once the production is sound.
  if (songChanged) {
    songChanged = false;
    Module.ccall('studio_stop', null, [], []);
    if (paused) togglePause();
    audio.restart();
  }
  const t0 = performance.now();
  const order = seekTo;
  const anew = test.frames || order >= 0 || JSON.parse(Module.ccall('studio_place', 'string', [], [])).scene < 0;
  if (!test.frames) seekTo = -1;  // on the wall clock a seek is one build; later ones go on in place
  const row = seekRow;
  seekRow = 0;
  const error = Module.ccall('studio_build', 'string', ['number', 'number', 'number', 'number'],
                             [test.frames, test.fps, order, row]);
  timing.buildMs = performance.now() - t0;
  buildError = error.trim();
  if (!buildError) {
    runError = '';
    builds += 1;
    if (anew) seekedFrom = order >= 0 ? (songRows.find((r) => r[0] === order && r[1] >= row) || [0, 0, 0])[2] : 0;
    if (graphShown) setTimeout(drawGraph, 0);
    timing.pending = true;
    setState('running');
  }
}

function edited(text) {
  work.script = text;
  save();
  clearTimeout(timer);
  timer = setTimeout(judgeAndBuild, kDebounceMs);
}

// Scrubbing: Alt and a drag sideways on a number, or Alt and the wheel over
// it, steps it as kestrin-live's tweak mode does (Shift: finer), only the
// numbers tweak mode may step; each step is written into the text and built
// at once, and a whole drag is one step of undo.
const kScrubPixels = 4;
function sectionAt(doc, pos) {
  for (let n = doc.lineAt(pos).number; n >= 1; --n) {
    const text = doc.line(n).text;
    const head = /^([^\s#<}:=({]+)\s*\{/.exec(text);
    if (head) return head[1];
    if (text.startsWith('}') && n < doc.lineAt(pos).number) return null;
  }
  return null;
}
// One step of the number at `pos`: the change made, or null.
function scrubStep(pos, direction, fine, toHistory) {
  const section = sectionAt(view.state.doc, pos);
  if (section === null) return null;
  Module.FS.writeFile('/scrub.plg', latin1(view.state.doc.toString()));
  const step = JSON.parse(Module.ccall('studio_step', 'string', ['string', 'number', 'number', 'number'],
                                       [section, pos, direction, fine ? 1 : 0]));
  if (!step) return null;
  view.dispatch({ changes: { from: step.from, to: step.to, insert: step.text },
                  annotations: [Transaction.addToHistory.of(toHistory), Transaction.userEvent.of('input.scrub')] });
  clearTimeout(timer);
  judgeAndBuild();
  return step;
}
let scrub = null;  // the drag in progress: { pos, x, before }
const scrubbing = EditorView.domEventHandlers({
  mousedown(e, v) {
    if (!e.altKey || e.button !== 0) return false;
    const pos = v.posAtCoords({ x: e.clientX, y: e.clientY });
    if (pos === null) return false;
    e.preventDefault();
    scrub = { pos, x: e.clientX, before: v.state.doc.toString(), moved: false };
    const move = (m) => {
      const steps = Math.trunc((m.clientX - scrub.x) / kScrubPixels);
      for (let i = 0; i < Math.abs(steps); ++i) {
        const step = scrubStep(scrub.pos, Math.sign(steps), m.shiftKey, false);
        if (!step) break;
        scrub.pos = step.from;
        scrub.moved = true;
      }
      scrub.x += steps * kScrubPixels;
    };
    const up = () => {
      removeEventListener('mousemove', move);
      removeEventListener('mouseup', up);
      const done = scrub;
      scrub = null;
      if (!done.moved) return;
      // The drag's steps, taken back out of sight and made again as one.
      const after = view.state.doc.toString();
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: done.before },
                      annotations: Transaction.addToHistory.of(false) });
      let from = 0;
      while (from < after.length && after[from] === done.before[from]) ++from;
      let tail = 0;
      while (tail < after.length - from && tail < done.before.length - from &&
             after[after.length - 1 - tail] === done.before[done.before.length - 1 - tail]) ++tail;
      view.dispatch({ changes: { from, to: done.before.length - tail, insert: after.slice(from, after.length - tail) },
                      annotations: Transaction.userEvent.of('input.scrub') });
      clearTimeout(timer);
      timer = 0;
    };
    addEventListener('mousemove', move);
    addEventListener('mouseup', up);
    return true;
  },
  wheel(e, v) {
    if (!e.altKey || e.deltaY === 0) return false;
    const pos = v.posAtCoords({ x: e.clientX, y: e.clientY });
    if (pos === null) return false;
    e.preventDefault();
    scrubStep(pos, e.deltaY < 0 ? 1 : -1, e.shiftKey, true);
    return true;
  },
});

function openEditor() {
  if (view) view.destroy();
  view = makeEditor($('editor'), work.script, table, edited, [scrubbing]);
}

async function startFrom(which) {
  const fresh = await bundled();
  if (which === 'empty') fresh.script = template();
  work = fresh;
  save();
  openEditor();
  showArchive();
  loadSong();
  judgeAndBuild();
}

// Download: the three files, the archive written by the project's writer
// from its entries in their order (as kestrin-dat create writes it).
// The archive's entries in order, each written to /entries/NAME.
function unpack() {
  install();
  try { Module.FS.mkdir('/entries'); } catch (e) { /* there */ }
  try { Module.FS.mkdir('/download'); } catch (e) { /* there */ }
  for (const name of Module.FS.readdir('/entries')) if (name !== '.' && name !== '..') Module.FS.unlink('/entries/' + name);
  const names = Module.ccall('studio_unpack', 'string', [], []);
  if (!names) throw new Error('nivale.dat: the archive cannot be read');
  return names.replace(/\n$/, '').split('\n');
}
// The archive of the entries `names` in /entries, by the project's writer.
function pack(names) {
  const error = Module.ccall('studio_pack', 'string', ['string'], [names.join('\n')]);
  if (error) throw new Error(error);
  return Module.FS.readFile('/download/nivale.dat');
}
function packed() {
  return { 'nivale.plg': latin1(work.script), 'nivale.dat': pack(unpack()), 'nivale.xm': work.song };
}

// The archive panel: every entry with its size, a picture's thumbnail.
let thumbnails = [];
function showArchive() {
  const list = $('archive');
  for (const url of thumbnails) URL.revokeObjectURL(url);
  thumbnails = [];
  list.textContent = '';
  let names;
  try { names = unpack(); } catch (e) { list.textContent = e.message; return; }
  for (const name of names) {
    const bytes = Module.FS.readFile('/entries/' + name);
    const item = document.createElement('div');
    item.className = 'entry';
    item.dataset.name = name;
    if (name.endsWith('.png')) {
      const img = document.createElement('img');
      img.src = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
      img.alt = '';
      thumbnails.push(img.src);
      item.appendChild(img);
    }
    const label = document.createElement('span');
    label.textContent = `${name} ${bytes.length} B`;
    item.appendChild(label);
    list.appendChild(item);
  }
}

// Files dropped onto the studio: pictures, palettes and the archive's other
// entries added under their names in lower case (replacing an entry of that
// name in its place), a song (*.xm) in place of the song; each within the
// player page's bound. The archive is written anew by the project's writer
// and the show built again (from its start when the song is new).
async function takeDrop(list) {
  const limit = Module.ccall('studio_input_limit', 'number', [], []);
  const problems = [];
  const read = [];
  for (const file of list) {
    const name = file.name.toLowerCase();
    if (file.size > limit) {
      problems.push(`${file.name}: ${file.size} bytes, larger than the ${limit} bytes a production file may have here; not read`);
    } else if (!name.endsWith('.xm') && name.length > 15) {
      problems.push(`entry name '${name}' of '${file.name}' is longer than 15 characters`);
    } else if (!name.endsWith('.xm') && (name === 'nivale.plg' || name === 'nivale.dat')) {
      problems.push(`${file.name}: the studio edits the script and keeps the archive itself; drop pictures, palettes or a song`);
    } else {
      try {
        read.push({ name, bytes: new Uint8Array(await file.arrayBuffer()) });
      } catch (e) {
        problems.push(`${file.name}: cannot be read (${e.message || e.name})`);
      }
    }
  }
  if (problems.length) { setStatus(problems.join('; '), 'error'); return; }
  let song = null;
  try {
    const names = unpack();
    for (const f of read) {
      if (f.name.endsWith('.xm')) { song = f.bytes; continue; }
      Module.FS.writeFile('/entries/' + f.name, f.bytes);
      if (!names.includes(f.name)) names.push(f.name);
    }
    work.dat = pack(names);
  } catch (e) {
    setStatus(e.message, 'error');
    return;
  }
  if (song) {
    work.song = song;
    songChanged = true;
  }
  save();
  if (song) loadSong();
  showArchive();
  judgeAndBuild();
}
function download() {
  let files;
  try { files = packed(); } catch (e) { setStatus(e.message, 'error'); return; }
  for (const name of kNames) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([files[name]], { type: 'application/octet-stream' }));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }
}

// The graph panel: the current scene's graph laid out by Graphviz
// (@viz-js/viz) with each plug-in's latest picture or value, drawn again
// after each build and twice a second while the show runs; a click on a box
// goes to its line.
const kGraphMs = 500;
let viz = null;
let graphShown = false;
let graphTimer = 0;
let graphDrawn = 0;  // graphs drawn, for the tests
async function drawGraph() {
  if (!graphShown) return;
  const panel = $('graph');
  const data = JSON.parse(Module.ccall('studio_graph', 'string', [], []));
  if (!data) { panel.textContent = 'no show running'; return; }
  if (!viz) viz = await vizInstance();
  const images = data.images.map((i) => ({ name: i.name, width: i.width + 'px', height: i.height + 'px' }));
  const svg = viz.renderSVGElement(data.dot, { images });
  const pixels = Module.ccall('studio_graph_pixels', 'number', [], []);
  const byName = new Map(data.images.map((i) => [i.name, i]));
  const scratch = document.createElement('canvas');
  for (const image of svg.querySelectorAll('image')) {
    const name = image.getAttribute('xlink:href') || image.getAttribute('href');
    const i = byName.get(name);
    if (!i) continue;
    scratch.width = i.width;
    scratch.height = i.height;
    const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, pixels + i.at, i.width * i.height * 4).slice();
    scratch.getContext('2d').putImageData(new ImageData(bytes, i.width, i.height), 0, 0);
    image.setAttribute('href', scratch.toDataURL('image/png'));
    image.removeAttribute('xlink:href');
  }
  for (const node of svg.querySelectorAll('g.node')) {
    const id = node.querySelector('title') && node.querySelector('title').textContent;
    const m = /^n(\d+)$/.exec(id || '');
    if (!m) continue;
    node.dataset.node = m[1];
    const line = data.lines[Number(m[1])];
    if (line > 0) node.addEventListener('click', () => goToLine(line));
    node.style.cursor = 'pointer';
  }
  panel.textContent = '';
  panel.appendChild(svg);
  graphDrawn += 1;
}
function toggleGraph() {
  graphShown = !graphShown;
  $('graph').hidden = !graphShown;
  $('problems').hidden = graphShown;
  document.body.classList.toggle('graph', graphShown);
  clearInterval(graphTimer);
  if (graphShown) {
    graphTimer = setInterval(() => { if (state === 'running') drawGraph(); }, kGraphMs);
    drawGraph();
  }
}

// The timeline under the show: the song's first pass in seconds with its
// orders, the scene starts (check's timeline) as markers and the playhead.
// Dragging a marker of scene 2 ... 7 to a row writes that scene's cue into
// the script's cues.plg section (made, with every scene's start as it is,
// when there is none), one step of undo.
let songRows = [];   // [[order, row, seconds], ...] of the first pass
let songSeconds = 1;
let sceneStarts = [];
function loadSong() {
  install();
  songRows = JSON.parse(Module.ccall('studio_song_rows', 'string', [], []));
  songSeconds = songRows.length ? songRows[songRows.length - 1][2] + 0.5 : 1;
}
const timeX = (seconds) => `${(100 * seconds / songSeconds).toFixed(3)}%`;
function nearestRow(seconds) {
  let best = songRows[0];
  for (const r of songRows) if (Math.abs(r[2] - seconds) < Math.abs(best[2] - seconds)) best = r;
  return best;
}
function drawTimeline() {
  const bar = $('timeline');
  bar.textContent = '';
  let lastOrder = -1;
  for (const [order, , seconds] of songRows) {
    if (order === lastOrder) continue;
    lastOrder = order;
    const tick = document.createElement('div');
    tick.className = 'order';
    tick.style.left = timeX(seconds);
    tick.textContent = String(order);
    tick.title = `order ${order} at ${seconds.toFixed(2)} s`;
    bar.appendChild(tick);
  }
  for (let t = 0; t < songSeconds; t += 30) {
    const mark = document.createElement('div');
    mark.className = 'second';
    mark.style.left = timeX(t);
    mark.textContent = `${t} s`;
    bar.appendChild(mark);
  }
  for (const start of sceneStarts) {
    if (!start.shown) continue;
    const marker = document.createElement('div');
    marker.className = 'marker';
    marker.dataset.scene = String(start.scene);
    marker.style.left = timeX(start.seconds);
    marker.textContent = String(start.scene);
    marker.title = `scene ${start.scene} at order ${start.order}, row ${start.row}, ${start.seconds.toFixed(3)} s`;
    if (start.scene > 1) marker.addEventListener('mousedown', (e) => dragMarker(e, marker, start.scene));
    bar.appendChild(marker);
  }
  const head = document.createElement('div');
  head.id = 'playhead';
  bar.appendChild(head);
}
function dragMarker(e, marker, scene) {
  e.preventDefault();
  const bar = $('timeline').getBoundingClientRect();
  let place = null;
  const move = (m) => {
    const seconds = Math.max(0, Math.min(1, (m.clientX - bar.left) / bar.width)) * songSeconds;
    place = nearestRow(seconds);
    marker.style.left = timeX(place[2]);
    marker.title = `scene ${scene} at order ${place[0]}, row ${place[1]}`;
  };
  const up = () => {
    removeEventListener('mousemove', move);
    removeEventListener('mouseup', up);
    if (place) writeCue(scene, place[0], place[1]);
  };
  addEventListener('mousemove', move);
  addEventListener('mouseup', up);
}
function writeCue(scene, order, row) {
  const doc = view.state.doc;
  const statement = (n, o, r) => `s${n}: cue(order=${o},row=${r});`;
  let head = 0;
  for (let n = 1; n <= doc.lines; ++n) if (/^cues\.plg\b/.test(doc.line(n).text)) { head = n; break; }
  if (!head) {
    // A new section: every scene's start as check gives it, this one moved.
    const lines = ['', 'cues.plg {', '# where the song starts each scene (written by the studio\'s timeline)'];
    for (const s of sceneStarts) {
      if (s.scene < 2) continue;
      if (s.scene === scene) lines.push(statement(s.scene, order, row));
      else if (s.shown) lines.push(statement(s.scene, s.order, s.row));
    }
    lines.push('}', '');
    const end = doc.length;
    const before = doc.sliceString(Math.max(0, end - 1), end) === '\n' ? '' : '\n';
    view.dispatch({ changes: { from: end, insert: before + lines.join('\n').replace(/^\n/, '') } });
    return;
  }
  for (let n = head + 1; n <= doc.lines && !doc.line(n).text.startsWith('}'); ++n) {
    const line = doc.line(n);
    if (new RegExp(`^s${scene}\\s*[:=]`).test(line.text)) {
      view.dispatch({ changes: { from: line.from, to: line.to, insert: statement(scene, order, row) } });
      return;
    }
    if (n + 1 <= doc.lines && doc.line(n + 1).text.startsWith('}')) {
      view.dispatch({ changes: { from: line.to, insert: '\n' + statement(scene, order, row) } });
      return;
    }
  }
  view.dispatch({ changes: { from: doc.line(head).to, insert: '\n' + statement(scene, order, row) } });
}
// A click on the timeline (not on a marker) seeks to the order there: the
// show starts again where straight play is at that order's first row, as
// kestrin-capture --order starts.
function seekAt(e) {
  if (e.target.classList.contains('marker') || !songRows.length) return;
  if (!test.frames && !started) return;
  if (held) toggleHold();  // a seek lets the held scene go
  const bar = $('timeline').getBoundingClientRect();
  const seconds = Math.max(0, Math.min(1, (e.clientX - bar.left) / bar.width)) * songSeconds;
  // The order being played at that time.
  let order = songRows[0][0];
  for (const r of songRows) if (r[2] <= seconds) order = r[0];
  seekTo = order;
  if (!test.frames) {
    Module.ccall('studio_stop', null, [], []);
    if (paused) togglePause();
    audio.restart();
  }
  clearTimeout(timer);
  judgeAndBuild();
}
// Hold (on the wall clock): the scene shown when it was pressed plays on;
// when the song moves on to a later scene, song and show go back to where
// the held scene starts.
let held = 0;  // the scene held, 0 none
function toggleHold() {
  if (test.frames || !started) return;
  held = held ? 0 : JSON.parse(Module.ccall('studio_place', 'string', [], [])).scene;
  $('hold').textContent = held ? `Holding scene ${held}` : 'Hold scene';
}
function keepHeld() {
  if (!held || state !== 'running' || paused) return;
  const now = JSON.parse(Module.ccall('studio_place', 'string', [], []));
  if (now.scene <= held) return;
  const start = sceneStarts.find((s) => s.scene === held && s.shown);
  seekTo = start ? start.order : 0;
  seekRow = start ? start.row : 0;
  Module.ccall('studio_stop', null, [], []);
  audio.restart();
  judgeAndBuild();
}
function followPlayhead() {
  keepHeld();
  const head = $('playhead');
  if (head) {
    const seconds = seekedFrom + (test.frames ? Math.max(0, Module._web_frame()) / test.fps : (started ? audio.heard() / 44100 : 0));
    head.style.left = timeX(Math.min(seconds, songSeconds));
  }
  requestAnimationFrame(followPlayhead);
}

// Share: the one-file player page (as make-single-file.mjs writes it) with
// the work as its production, made from the player's files beside the studio.
async function sharedPage() {
  const files = packed();
  const [page, script, engine, wasm] = await Promise.all(['index.html', 'page.js', 'kestrin.js', 'kestrin.wasm'].map(fetchBytes));
  const text = (bytes) => new TextDecoder('utf-8').decode(bytes);
  const held = { engine: base64(wasm), files: {} };
  for (const name of kNames) held.files[name] = base64(files[name]);
  const html = singleFilePage(text(page), text(script), text(engine), workletSource, held);
  if (html === null) throw new Error('index.html: no script tags to fill');
  return html;
}
async function share() {
  let html;
  try { html = await sharedPage(); } catch (e) { setStatus(e.message, 'error'); return; }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([html], { type: 'text/html' }));
  a.download = 'nivale.html';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

// Pause: the frames, the scene clock and the music wait together.
let paused = false;
async function togglePause() {
  if (test.frames || !started || state !== 'running') return;
  paused = !paused;
  $('pause').textContent = paused ? 'Play' : 'Pause';
  if (paused) {
    Module.ccall('studio_pause', null, ['number'], [1]);
    await audio.hold(true);
  } else {
    await audio.hold(false);
    Module.ccall('studio_pause', null, ['number'], [0]);
  }
}

async function startShow() {
  if (started || test.frames) return;
  started = true;
  overlay.hidden = true;
  await audio.start();
  judgeAndBuild();
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
  return btoa(text);
}
window.kestrinStudio = {
  state: () => state,
  builds: () => builds,
  findings: () => lastFindings,
  buildError: () => buildError,
  runError: () => runError,
  status: () => status.textContent,
  text: () => view.state.doc.toString(),
  frame: () => Module._web_frame(),
  place: () => JSON.parse(Module.ccall('studio_place', 'string', [], [])),
  paused: () => paused,
  held: () => held,
  heard: () => ({ sample: audio.heard(), generation: audio.generation, silent: audio.silent }),
  saved: () => saving,
  // An edit not judged yet.
  pending: () => timer !== 0,
  // The cursor put after the first `text` in the script, the editor focused;
  // its place, or -1.
  putCursor(text) {
    const at = view.state.doc.toString().indexOf(text);
    if (at < 0) return -1;
    view.dispatch({ selection: { anchor: at + text.length } });
    view.focus();
    return at + text.length;
  },
  timing: () => ({ diagnoseMs: timing.diagnoseMs, buildMs: timing.buildMs, judgeToPictureMs: timing.judgeToPictureMs,
                   debounceMs: kDebounceMs }),
  // The editor's diagnostics as CodeMirror holds them, with their lines.
  marks() {
    const found = [];
    const field = view.dom.querySelectorAll('.cm-lintRange');
    for (const element of field) {
      const pos = view.posAtDOM(element);
      found.push({ line: view.state.doc.lineAt(pos).number, text: element.textContent, className: element.className });
    }
    return found;
  },
  // The first `text` in the script selected, the editor focused; false when
  // there is none.
  select(text) {
    const at = view.state.doc.toString().indexOf(text);
    if (at < 0) return false;
    view.dispatch({ selection: { anchor: at, head: at + text.length } });
    view.focus();
    return true;
  },
  // The page coordinates of the middle of the character `offset` places
  // after the first `text` in the script, scrolled into view.
  async coordsAfter(text, offset) {
    const at = view.state.doc.toString().indexOf(text) + text.length + offset;
    view.dispatch({ effects: EditorView.scrollIntoView(at, { y: 'center' }) });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const box = view.coordsAtPos(at, 1);
    return { x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 };
  },
  archive: () => Array.from(document.querySelectorAll('#archive .entry'), (e) => ({
    name: e.dataset.name, thumbnail: Boolean(e.querySelector('img') && e.querySelector('img').naturalWidth > 0) })),
  graphsDrawn: () => graphDrawn,
  sceneStarts: () => sceneStarts,
  // The page x of `seconds` on the timeline, and its y.
  timelinePoint(seconds) {
    const bar = $('timeline').getBoundingClientRect();
    return { x: bar.left + bar.width * seconds / songSeconds, y: bar.top + bar.height / 2 };
  },
  songRows: () => songRows,
  cursorLine: () => view.state.doc.lineAt(view.state.selection.main.head).number,
  drawGraph,
  gutterMarks: () => view.dom.querySelectorAll('.cm-lint-marker').length,
  canvasRGB() {
    const rgba = paint.getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array(canvas.width * canvas.height * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) { rgb[j] = rgba[i]; rgb[j + 1] = rgba[i + 1]; rgb[j + 2] = rgba[i + 2]; }
    return { width: canvas.width, height: canvas.height, rgb: base64(rgb) };
  },
  files() {
    const files = packed();
    const out = {};
    for (const name of kNames) out[name] = base64(files[name]);
    return out;
  },
};

async function main() {
  await store.open();
  await runtime;
  table = JSON.parse(Module.ccall('studio_language', 'string', [], []));
  const kept = await store.get();
  try {
    work = kept || await bundled();
  } catch (e) {
    setState('failed');
    setStatus(e.message, 'error');
    return;
  }
  if (!kept) save();
  openEditor();
  $('download').addEventListener('click', download);
  $('share').addEventListener('click', share);
  $('graph-button').addEventListener('click', toggleGraph);
  $('pause').addEventListener('click', togglePause);
  $('hold').addEventListener('click', toggleHold);
  $('start').addEventListener('change', (e) => {
    const which = e.target.value;
    e.target.value = '';
    if (which && confirm('Start again from ' + (which === 'empty' ? 'the empty template' : 'the bundled production') +
                         '? The work here is replaced.')) startFrom(which);
  });
  addEventListener('dragover', (e) => e.preventDefault());
  addEventListener('drop', (e) => {
    e.preventDefault();
    takeDrop(Array.from((e.dataTransfer && e.dataTransfer.files) || []));
  });
  showArchive();
  loadSong();
  requestAnimationFrame(followPlayhead);
  $('timeline').addEventListener('click', seekAt);
  if (!test.frames) {
    overlay.hidden = false;
    $('show').addEventListener('click', startShow);
  }
  judgeAndBuild();
}
main();
