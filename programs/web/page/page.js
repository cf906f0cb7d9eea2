// The page around the engine: fetches the production into the engine's file
// system, shows the frames on the canvas, feeds the audio output, turns key
// presses into the console's keys and shows every failure over the canvas.
//
// Where the production comes from: the files inlined by the single-file
// maker, else the folder named by ?p=URL/, else the page's own folder; three
// files dropped onto the page replace it (the latest drop wins). Before it
// plays, the production goes through the diagnostics of kestrin-dat check:
// an error stops it, warnings are shown while it plays, in check's words. ?frames=N&fps=F is the test mode:
// the show runs on a virtual clock with no audio device and stops after N
// frames; &keys=F:CODE,... presses the key KeyboardEvent.code CODE before
// frame F is drawn (read after it is drawn, as kestrin-capture --keys does);
// &shots=F,... keeps the canvas as it shows frames F for reading back;
// &sound=worklet plays the music through the audio output as well, keeping
// what the worklet puts out for reading back; &paint=0 leaves the canvas
// unpainted and draws the frames back to back (keys and shots then come
// between bursts of frames), for timing the engine alone.
'use strict';
(function () {
  const kNames = ['nivale.plg', 'nivale.dat', 'nivale.xm'];
  const kStallSeconds = 20;
  const kRoles = { 'nivale.plg': 'the scene script', 'nivale.dat': 'the archive', 'nivale.xm': 'the song' };
  const kRate = 44100;
  const params = new URLSearchParams(location.search);
  const inline = window.kestrinInline || null;
  const canvas = document.getElementById('canvas');
  const stage = document.getElementById('stage');
  const message = document.getElementById('message');
  const progress = document.getElementById('progress');
  const notes = document.getElementById('notes');
  const paint = canvas.getContext('2d');

  const test = {
    frames: Math.max(0, parseInt(params.get('frames') || '0', 10) || 0),
    fps: Math.max(1, parseInt(params.get('fps') || '60', 10) || 60),
    keys: new Map(),
    shots: new Set((params.get('shots') || '').split(',').filter(Boolean).map(Number)),
    taken: {},
    frameStart: 0,
    frameTimes: [],  // milliseconds each frame took, by frame number
    sound: params.get('sound') === 'worklet',
    paint: params.get('paint') !== '0',
    heard: [],       // what the worklet put out, 16-bit, in pieces
  };
  const marks = { filesLoaded: 0, firstFrame: 0 };  // performance.now() of each
  for (const item of (params.get('keys') || '').split(',').filter(Boolean)) {
    const [frame, code] = item.split(':');
    const f = parseInt(frame, 10);
    if (!Number.isFinite(f) || !code) continue;
    if (!test.keys.has(f)) test.keys.set(f, []);
    test.keys.get(f).push(code);
  }

  const output = [];  // the engine's standard output and error, line by line
  let state = '';
  let runtimeReady = false;
  let engineStopped = false;  // the engine trapped or aborted: its memory can no longer be trusted
  let whenRuntimeReady = null;
  const runtime = new Promise((resolve) => { whenRuntimeReady = resolve; });
  // Each load of a production (the page's own, then each drop) takes the
  // next number; a load that is no longer the latest stops where it stands.
  let generation = 0;
  let where = '';  // where the production playing comes from, heading what is said of it

  function setState(s) { state = s; document.body.dataset.state = s; }
  function say(text, isError) {
    message.textContent = text;
    message.className = isError ? 'error' : '';
    message.hidden = !text;
  }
  function showError(text) {
    setState('failed');
    progress.hidden = true;
    say(text.replace(/^\s+|\s+$/g, ''), true);
  }
  function showNotes(text) {
    notes.textContent = text;
    notes.hidden = !text;
  }

  // A call into the engine. A failure that leaves it (a WebAssembly trap, an
  // abort) ends the page's use of it, with a message in place of the show.
  function engine(call) {
    if (engineStopped) return undefined;
    try {
      return call();
    } catch (e) {
      stopped(e);
      return undefined;
    }
  }
  function stopped(e) {
    if (engineStopped) return;
    engineStopped = true;
    const what = (e && e.message) || String(e);
    showError(`-> Error: the engine stopped (${what}) !\nReload the page to play a production again.`);
  }

  // Whole-factor scaling with the aspect kept; below one, the largest that fits.
  function fit() {
    const w = canvas.width, h = canvas.height;
    const room = Math.min(innerWidth / w, innerHeight / h);
    const k = room >= 1 ? Math.floor(room) : room;
    canvas.style.width = Math.floor(w * k) + 'px';
    canvas.style.height = Math.floor(h * k) + 'px';
  }
  addEventListener('resize', fit);
  fit();

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  // The audio output: the engine queues rendered music; a worklet (or, where
  // there is none, a script processor) plays it and reports how many frames
  // it has played. Without a running output the song follows a silent clock.
  // The worklet is audio_worklet.js beside the page; the one-file page holds
  // its text, loaded from a blob (no request).
  const workletUrl = () => (inline && inline.worklet
    ? URL.createObjectURL(new Blob([inline.worklet], { type: 'text/javascript' })) : 'audio_worklet.js');

  const audio = {
    context: null, send: null, reset: null, silent: true, played: 0, reportedAt: 0, queued: 0, generation: 0, silentStart: 0,
    // Called from the visitor's gesture: opens (or resumes) the output.
    async start() {
      if (!this.context) {
        try {
          this.context = new AudioContext({ sampleRate: kRate, latencyHint: 'interactive' });
        } catch (e) {
          this.context = null;
        }
      }
      const context = this.context;
      if (!context) return;
      const resumed = context.resume().catch(() => {});
      if (!this.send) {
        try {
          if (!context.audioWorklet) throw new Error('no worklet');
          await context.audioWorklet.addModule(workletUrl());
          const node = new AudioWorkletNode(context, 'kestrin-output',
                                            { numberOfInputs: 0, outputChannelCount: [2], processorOptions: { echo: test.sound } });
          node.port.onmessage = (e) => {
            if (e.data.echo) test.heard.push(e.data.echo);
            else this.report(e.data.played, e.data.time, e.data.generation);
          };
          node.connect(context.destination);
          this.send = (chunk) => node.port.postMessage(chunk, [chunk.buffer]);
          this.reset = (generation) => node.port.postMessage(generation);
        } catch (e) {
          this.useScriptProcessor(context);
        }
      }
      await Promise.race([resumed, new Promise((r) => setTimeout(r, 1000))]);
      this.restart();
    },
    useScriptProcessor(context) {
      const node = context.createScriptProcessor(2048, 0, 2);
      let queue = [], offset = 0, played = 0, generation = 0;
      node.onaudioprocess = (e) => {
        const left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
        let i = 0;
        while (i < left.length && queue.length) {
          const chunk = queue[0];
          while (i < left.length && offset < chunk.length) {
            left[i] = chunk[offset]; right[i] = chunk[offset + 1]; offset += 2; ++i; ++played;
          }
          if (offset >= chunk.length) { queue.shift(); offset = 0; }
        }
        for (; i < left.length; ++i) { left[i] = 0; right[i] = 0; }
        this.report(played, context.currentTime, generation);
      };
      node.connect(context.destination);
      this.send = (chunk) => queue.push(chunk);
      this.reset = (g) => { queue = []; offset = 0; played = 0; generation = g; };
    },
    running() { return this.context && this.send && this.context.state === 'running'; },
    restart() {
      this.generation += 1;
      this.played = 0; this.reportedAt = 0; this.queued = 0;
      this.silent = !this.running();
      if (!this.silent) this.reset(this.generation);
      this.silentStart = performance.now();
    },
    report(played, time, generation) {
      if (generation !== this.generation) return;
      this.played = played;
      this.reportedAt = time;
    },
    queue(pointer, frames) {
      this.queued += frames;
      if (this.silent) return;
      const samples = new Int16Array(Module.HEAP16.buffer, pointer, frames * 2);
      const chunk = new Float32Array(frames * 2);
      for (let i = 0; i < chunk.length; ++i) chunk[i] = samples[i] / 32768;
      this.send(chunk);
    },
    heard() {
      if (this.silent) return (performance.now() - this.silentStart) * kRate / 1000;
      if (this.reportedAt === 0) return 0;
      const context = this.context;
      const latency = (context.outputLatency || 0) + (context.baseLatency || 0);
      const playing = this.played + (context.currentTime - this.reportedAt) * kRate;
      return Math.min(this.queued, playing) - latency * kRate;
    },
    stop() {
      this.generation += 1;
      if (this.reset && !this.silent) this.reset(this.generation);
    },
  };

  // What the engine calls (platform/web/page_bridge.cpp).
  let picture = null;  // the engine's RGBA frame as ImageData, kept while it stays in place
  const kestrin = {
    openCanvas(width, height, title) {
      canvas.width = width;
      canvas.height = height;
      document.title = title;
      fit();
    },
    present(pointer, width, height) {
      // The picture is read where the engine left it in its memory; the view
      // is made anew only when that place moves (a new size, or the memory grew).
      const buffer = Module.HEAPU8.buffer;
      if (!picture || picture.buffer !== buffer || picture.pointer !== pointer || picture.image.width !== width ||
          picture.image.height !== height) {
        const pixels = new Uint8ClampedArray(buffer, pointer, width * height * 4);
        picture = { buffer, pointer, image: new ImageData(pixels, width, height) };
      }
      paint.putImageData(picture.image, 0, 0);
      if (!marks.firstFrame) marks.firstFrame = performance.now();
      if (test.shots.size && test.shots.has(Module._web_frame())) test.taken[Module._web_frame()] = canvasRGB();
    },
    queueAudio(pointer, frames) { audio.queue(pointer, frames); },
    heardSample() { return audio.heard(); },
    stopAudio() { audio.stop(); },
    showError(text) { showError(where ? `${where}:\n${text.replace(/^\s+/, '')}` : text); },
    showEnded() {
      if (!test.sound) audio.stop();  // the test mode's sound plays to its end, to be read back
      setState('ended');
      if (!test.frames) say('the show has ended');
    },
  };

  window.Module = {
    kestrin,
    canvas,
    print(line) { output.push(line); console.log(line); },
    printErr(line) { output.push(line); console.warn(line); },
    onRuntimeInitialized() { runtimeReady = true; whenRuntimeReady(); },
    onAbort(what) {
      engineStopped = true;
      showError((output.slice(-3).join('\n') + '\n-> Error: the engine stopped (' + what + ') !\nReload the page to play a production again.').trim());
    },
    preMainLoop() {
      test.frameStart = performance.now();
      const list = test.keys.get(Module._web_frame());
      if (!list) return;
      test.keys.delete(Module._web_frame());
      for (const code of list) dispatchEvent(new KeyboardEvent('keydown', { code }));
    },
    postMainLoop() {
      if (test.frames) test.frameTimes.push(performance.now() - test.frameStart);
    },
  };
  if (inline) window.Module.wasmBinary = decode(inline.engine);

  function decode(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // The largest production file the page takes (the engine's word for it).
  async function inputLimit() {
    await runtime;
    return Module._web_input_limit();
  }
  // `size` null: not given, and the read has passed the bound.
  function tooLarge(what, size, limit) {
    const bound = `larger than the ${limit} bytes a production file may have here`;
    return new Error(size === null ? `${what}: ${bound}; read no further` : `${what}: ${size} bytes, ${bound}; not read`);
  }
  function htmlPage(url, name) {
    return new Error(`${url}: is an HTML page, not ${kRoles[name]} ${name}; is the folder right?`);
  }
  // An HTML page served in place of a file: its first bytes (a byte order
  // mark and blanks aside).
  function looksLikeHtml(bytes) {
    const head = new TextDecoder('latin1').decode(bytes.subarray(0, 64)).replace(/^(\xef\xbb\xbf)?\s*/, '').toLowerCase();
    return head.startsWith('<!doctype') || head.startsWith('<html');
  }

  // One file of the production, read no further than the bound; null when
  // the server says it is not there. Every other failure names the URL.
  async function fetchFile(url, name, onProgress) {
    // A server that stops answering (before its headers or in the middle of
    // the file) is given up after kStallSeconds of silence.
    const controller = new AbortController();
    let stalled = false, watchdog = 0;
    const awake = () => {
      clearTimeout(watchdog);
      watchdog = setTimeout(() => { stalled = true; controller.abort(); }, kStallSeconds * 1000);
    };
    const silent = () => new Error(`${url}: the server sent nothing for ${kStallSeconds} s; given up`);
    awake();
    try {
      return await fetchBounded(url, name, onProgress, controller.signal, awake);
    } catch (e) {
      throw stalled ? silent() : e;
    } finally {
      clearTimeout(watchdog);
    }
  }
  async function fetchBounded(url, name, onProgress, signal, awake) {
    let response;
    try {
      response = await fetch(url, { signal });
    } catch (e) {
      throw new Error(`${url}: cannot be fetched (${e.message}): the server cannot be reached, ` +
                      'or it does not let this page read it (CORS)');
    }
    awake();
    const drop = () => { if (response.body) response.body.cancel().catch(() => {}); };
    if (response.status === 404) { drop(); return null; }
    if (!response.ok) {
      drop();
      throw new Error(`${url}: the server answered ${response.status} ${response.statusText}`.trim());
    }
    if (/^\s*text\/html/i.test(response.headers.get('Content-Type') || '')) { drop(); throw htmlPage(url, name); }
    const limit = await inputLimit();
    awake();  // the engine's loading is no silence of the server
    const declared = response.headers.get('Content-Length');
    const total = declared === null ? 0 : Number(declared);
    if (total > limit) { drop(); throw tooLarge(url, total, limit); }
    let bytes;
    if (!response.body) {
      bytes = new Uint8Array(await response.arrayBuffer());
      if (bytes.length > limit) throw tooLarge(url, bytes.length, limit);
    } else {
      const reader = response.body.getReader();
      const parts = [];
      let got = 0;
      for (;;) {
        let piece;
        try {
          piece = await reader.read();
        } catch (e) {
          throw new Error(`${url}: the transfer broke off (${e.message})`);
        }
        if (piece.done) break;
        awake();
        got += piece.value.length;
        // Without a length given, the read stops at the bound.
        if (got > limit) { reader.cancel().catch(() => {}); throw tooLarge(url, null, limit); }
        parts.push(piece.value);
        if (total) onProgress(Math.min(1, got / total));
      }
      bytes = new Uint8Array(got);
      let at = 0;
      for (const part of parts) { bytes.set(part, at); at += part.length; }
    }
    if (looksLikeHtml(bytes)) throw htmlPage(url, name);
    return bytes;
  }

  // The production as found: { files: name -> bytes, where } to play, or
  // { problem } for an error, or { invite } when nothing is there to play.
  async function loadProduction() {
    if (inline) {
      const files = {};
      for (const name of kNames) files[name] = inline.files[name] ? decode(inline.files[name]) : null;
      return { files, where: 'this page' };
    }
    const given = params.get('p');
    let base = given || '';
    if (base && !base.endsWith('/')) base += '/';
    // A URL that holds no folder (javascript:, data:) takes no file names.
    let folder, urls;
    try {
      folder = new URL(base || './', location.href).href;
      urls = kNames.map((name) => new URL(name, folder).href);
    } catch (e) {
      return { problem: `?p=${given}: not a URL the page can read (${e.message})` };
    }
    const results = await Promise.allSettled(kNames.map((name, i) =>
      fetchFile(urls[i], name, name.endsWith('.dat') ? (f) => { progress.value = f; } : () => {})));
    const files = {}, problems = [];
    results.forEach((r, i) => {
      if (r.status === 'rejected') problems.push(r.reason.message);
      else if (r.value === null) problems.push(`${urls[i]}: not found (404)`);
      files[kNames[i]] = r.status === 'fulfilled' ? r.value : null;
    });
    if (results.every((r) => r.status === 'fulfilled' && r.value === null)) {
      if (!given) {
        return { invite: `Drop the three files of a production onto this page: ${kNames.join(', ')}\n` +
                         '(or name the folder that holds them: ?p=URL/)' };
      }
      return { problem: `${folder}: no production there (${kNames.join(', ')}: not found, 404); ` +
                        'check the folder that ?p= names' };
    }
    if (problems.length) return { problem: problems.join('\n') };
    return { files, where: folder };
  }

  function install(production) {
    for (const name of kNames) {
      try { Module.FS.unlink('/' + name); } catch (e) { /* not there */ }
      if (production[name]) Module.FS.writeFile('/' + name, production[name]);
    }
  }

  // kestrin-dat check's pass over the installed production: { errors, text },
  // errors -1 when the engine is to report the files itself.
  function check() {
    const count = Module._malloc(4);
    try {
      const text = Module.ccall('web_check', 'string', ['number'], [count]);
      return { errors: Module.HEAP32[count >> 2], text: text.replace(/\n$/, '') };
    } finally {
      Module._free(count);
    }
  }

  function build() {
    progress.hidden = true;
    setState('building');
    say('');
    const built = engine(() => Module.ccall('web_build', 'number', ['number', 'number', 'number', 'number'],
                                            [test.frames, test.fps, test.sound, test.paint]));
    if (!built) return;
    if (test.frames) {
      begin();
    } else {
      setState('ready');
      say('click or press a key to start');
    }
  }

  async function begin() {
    if (state !== 'ready' && state !== 'building') return;
    setState('starting');
    say('');
    if (!test.frames) await audio.start();
    if (state !== 'starting') return;
    setState('running');
    engine(() => Module.ccall('web_begin', null, [], []));
  }

  // Plays the production `found` of load `from` (loadProduction's answer),
  // unless a later load has taken its place.
  async function play(found, from) {
    await runtime;
    if (from !== generation) return;
    if (engineStopped) { showError('-> Error: the engine has stopped !\nReload the page to play a production again.'); return; }
    if (found.invite) { setState('waiting'); progress.hidden = true; say(found.invite); return; }
    if (found.problem) { showError(found.problem); return; }
    // The test mode's sound starts with the show's first frame, before it.
    if (test.sound && !audio.context) await audio.start();
    if (from !== generation) return;
    marks.filesLoaded = performance.now();
    where = found.where;
    setState('checking');
    const report = engine(() => { install(found.files); return check(); });
    if (!report) return;
    const heading = `${where}:\n`;
    if (report.errors !== 0 && report.text) { showError(heading + report.text); return; }
    showNotes(report.text ? heading + report.text : '');
    build();
  }

  // Stops the show running, if any: another production takes its place.
  function stopShow() {
    if (runtimeReady) engine(() => Module.ccall('web_stop', null, [], []));
    audio.stop();
    showNotes('');
  }

  // Files dropped onto the page take the production's place, by their
  // extensions: the three together, each within the bound, read whole.
  async function takeDrop(list) {
    const from = ++generation;
    where = '';
    stopShow();
    setState('loading');
    progress.hidden = true;
    say('Reading ' + list.map((f) => f.name).join(', ') + '…');
    const chosen = {}, problems = [];
    for (const file of list) {
      const name = kNames.find((n) => file.name.toLowerCase().endsWith(n.slice(n.lastIndexOf('.'))));
      if (!name) problems.push(`${file.name}: not a file of a production (${kNames.join(', ')})`);
      else if (chosen[name]) problems.push(`${chosen[name].name}, ${file.name}: two of ${kRoles[name]} (${name}); drop one`);
      else chosen[name] = file;
    }
    const missing = kNames.filter((n) => !chosen[n]);
    if (missing.length && missing.length < kNames.length) {
      const given = kNames.filter((n) => chosen[n]).map((n) => chosen[n].name);
      problems.push(`${given.join(', ')}: a production is three files dropped together; drop ${given.length === 1 ? 'it' : 'them'} ` +
                    'with ' + missing.map((n) => `${kRoles[n]} ${n}`).join(' and '));
    } else if (missing.length) {
      problems.push(`Drop the three files of a production together: ${kNames.join(', ')}`);
    }
    const limit = await inputLimit();
    if (from !== generation) return;
    for (const name of kNames)
      if (chosen[name] && chosen[name].size > limit) problems.push(tooLarge(chosen[name].name, chosen[name].size, limit).message);
    if (problems.length) { showError(problems.join('\n')); return; }
    const files = {};
    await Promise.all(kNames.map(async (name) => {
      try {
        files[name] = new Uint8Array(await chosen[name].arrayBuffer());
      } catch (e) {
        problems.push(`${chosen[name].name}: cannot be read (${e.message || e.name})`);
      }
    }));
    if (from !== generation) return;
    if (problems.length) { showError(problems.join('\n')); return; }
    await play({ files, where: 'dropped ' + kNames.map((n) => chosen[n].name).join(', ') }, from);
  }

  addEventListener('keydown', (e) => {
    if (e.code === 'F9') {
      toggleFullscreen();
      e.preventDefault();
    } else if (state === 'ready') {
      e.preventDefault();
      begin();
    } else if (state === 'running') {
      if (Module.ccall('web_key', 'number', ['string'], [e.code])) e.preventDefault();
    }
  });
  stage.addEventListener('click', () => { if (state === 'ready') begin(); });
  stage.addEventListener('dblclick', toggleFullscreen);

  addEventListener('dragover', (e) => e.preventDefault());
  addEventListener('drop', (e) => {
    e.preventDefault();
    takeDrop(Array.from((e.dataTransfer && e.dataTransfer.files) || []));
  });
  // A failure that escapes the engine between calls (a trap in a frame) is
  // shown in place of the show.
  addEventListener('error', (e) => { if (e.error instanceof WebAssembly.RuntimeError || /Aborted/.test(e.message)) stopped(e.error || e); });

  // For the tests: the canvas's pixels as RGB, and the test mode's music.
  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
    return btoa(text);
  }
  function canvasRGB() {
    const rgba = paint.getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array(canvas.width * canvas.height * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) { rgb[j] = rgba[i]; rgb[j + 1] = rgba[i + 1]; rgb[j + 2] = rgba[i + 2]; }
    return { width: canvas.width, height: canvas.height, rgb: base64(rgb) };
  }
  window.kestrinTest = {
    state: () => state,
    message: () => (message.hidden ? '' : message.textContent),
    notes: () => (notes.hidden ? '' : notes.textContent),
    output: () => output.join('\n'),
    frame: () => Module._web_frame(),
    sound: () => (audio.silent ? 'silent clock' : 'output'),
    heard: () => audio.heard(),
    // Milliseconds from the files' arrival to the first frame shown, and
    // each test-mode animation frame's whole time, for the benchmark.
    startToFirstFrame: () => marks.firstFrame - marks.filesLoaded,
    frameTimes: () => test.frameTimes,
    // The engine's own drawing of each test-mode frame in milliseconds (the
    // canvas apart), as the native benchmark times it.
    drawingTimes() {
      const count = Module._malloc(4);
      const pointer = Module.ccall('web_drawing_times', 'number', ['number'], [count]);
      const frames = Module.HEAP32[count >> 2];
      Module._free(count);
      return Array.from(new Float64Array(Module.HEAPU8.buffer, pointer, frames));
    },
    canvasRGB,
    shots: () => test.taken,
    music() {
      const count = Module._malloc(4);
      const pointer = Module.ccall('web_kept_music', 'number', ['number'], [count]);
      const frames = Module.HEAP32[count >> 2];
      Module._free(count);
      return base64(new Uint8Array(Module.HEAPU8.buffer, pointer, frames * 4).slice());
    },
    // With &sound=worklet: the stereo frames the worklet has put out so far.
    workletFrames: () => test.heard.reduce((n, piece) => n + piece.length / 2, 0),
    workletMusic() {
      const all = new Int16Array(test.heard.reduce((n, piece) => n + piece.length, 0));
      let at = 0;
      for (const piece of test.heard) { all.set(piece, at); at += piece.length; }
      return base64(new Uint8Array(all.buffer));
    },
  };

  setState('loading');
  say('Loading…');
  progress.hidden = inline !== null;
  const first = generation;
  loadProduction().then((found) => play(found, first), (e) => { if (first === generation) showError(e.message); });
})();
