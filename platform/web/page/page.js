// The page around the engine: fetches the production into the engine's file
// system, shows the frames on the canvas, feeds the audio output, turns key
// presses into the console's keys and shows every failure over the canvas.
//
// Where the production comes from: the files inlined by the single-file
// maker, else the folder named by ?p=URL/, else the page's own folder; three
// files dropped onto the page replace it. ?frames=N&fps=F is the test mode:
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
  const kRate = 44100;
  const params = new URLSearchParams(location.search);
  const inline = window.kestrinInline || null;
  const canvas = document.getElementById('canvas');
  const stage = document.getElementById('stage');
  const message = document.getElementById('message');
  const progress = document.getElementById('progress');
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
  let files = null;   // name -> Uint8Array, or null for a file that is not there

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
  const workletSource = `
    class KestrinOutput extends AudioWorkletProcessor {
      constructor(options) {
        super();
        this.echo = options.processorOptions.echo;
        this.queue = []; this.offset = 0; this.played = 0; this.blocks = 0; this.generation = 0;
        this.port.onmessage = (e) => {
          if (typeof e.data === 'number') { this.queue = []; this.offset = 0; this.played = 0; this.generation = e.data; }
          else this.queue.push(e.data);
        };
      }
      process(inputs, outputs) {
        const left = outputs[0][0], right = outputs[0][1] || left;
        let i = 0;
        while (i < left.length && this.queue.length) {
          const chunk = this.queue[0];
          while (i < left.length && this.offset < chunk.length) {
            left[i] = chunk[this.offset]; right[i] = chunk[this.offset + 1];
            this.offset += 2; ++i; ++this.played;
          }
          if (this.offset >= chunk.length) { this.queue.shift(); this.offset = 0; }
        }
        if (this.echo && i > 0) {
          const out = new Int16Array(2 * i);
          for (let j = 0; j < i; ++j) { out[2 * j] = Math.round(left[j] * 32768); out[2 * j + 1] = Math.round(right[j] * 32768); }
          this.port.postMessage({ echo: out }, [out.buffer]);
        }
        for (; i < left.length; ++i) { left[i] = 0; right[i] = 0; }
        if (++this.blocks % 4 === 0)
          this.port.postMessage({ played: this.played, time: currentTime, generation: this.generation });
        return true;
      }
    }
    registerProcessor('kestrin-output', KestrinOutput);`;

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
          const url = URL.createObjectURL(new Blob([workletSource], { type: 'text/javascript' }));
          await context.audioWorklet.addModule(url);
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
    showError,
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
    onRuntimeInitialized() { runtimeReady = true; ready(); },
    onAbort(what) { showError((output.slice(-3).join('\n') + '\n' + what).trim()); },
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

  // One file of the production; null when the server says it is not there
  // (the engine then reports it missing, by name).
  async function fetchFile(url, onProgress) {
    let response;
    try {
      response = await fetch(url);
    } catch (e) {
      throw new Error('cannot fetch ' + url + ': ' + e.message);
    }
    if (response.status === 404) return null;
    if (!response.ok) throw new Error('cannot fetch ' + url + ': ' + response.status + ' ' + response.statusText);
    const total = Number(response.headers.get('Content-Length')) || 0;
    if (!response.body || !total) return new Uint8Array(await response.arrayBuffer());
    const reader = response.body.getReader();
    const parts = [];
    let got = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      got += value.length;
      onProgress(Math.min(1, got / total));
    }
    const bytes = new Uint8Array(got);
    let at = 0;
    for (const part of parts) { bytes.set(part, at); at += part.length; }
    return bytes;
  }

  async function loadProduction() {
    if (inline) {
      const found = {};
      for (const name of kNames) found[name] = inline.files[name] ? decode(inline.files[name]) : null;
      return found;
    }
    let base = params.get('p') || '';
    if (base && !base.endsWith('/')) base += '/';
    const found = {};
    await Promise.all(kNames.map(async (name) => {
      const archive = name.endsWith('.dat');
      found[name] = await fetchFile(base + name, archive ? (f) => { progress.value = f; } : () => {});
    }));
    return found;
  }

  function install(production) {
    for (const name of kNames) {
      try { Module.FS.unlink('/' + name); } catch (e) { /* not there */ }
      if (production[name]) Module.FS.writeFile('/' + name, production[name]);
    }
  }

  function build() {
    progress.hidden = true;
    setState('building');
    say('');
    const built = Module.ccall('web_build', 'number', ['number', 'number', 'number', 'number'],
                               [test.frames, test.fps, test.sound, test.paint]);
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
    setState('running');
    Module.ccall('web_begin', null, [], []);
  }

  async function ready() {
    if (!runtimeReady || !files || state === 'failed') return;
    // The test mode's sound starts with the show's first frame, before it.
    if (test.sound && !audio.context) await audio.start();
    marks.filesLoaded = performance.now();
    install(files);
    build();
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

  // Three files dropped onto the page take the production's place, by their
  // extensions; one that is not among them counts as missing.
  addEventListener('dragover', (e) => e.preventDefault());
  addEventListener('drop', async (e) => {
    e.preventDefault();
    if (!runtimeReady) return;
    const dropped = {};
    for (const name of kNames) dropped[name] = null;
    for (const file of e.dataTransfer.files) {
      const name = kNames.find((n) => file.name.toLowerCase().endsWith(n.slice(n.lastIndexOf('.'))));
      if (name) dropped[name] = new Uint8Array(await file.arrayBuffer());
    }
    Module.ccall('web_stop', null, [], []);
    audio.stop();
    files = dropped;
    setState('loading');
    install(files);
    build();
  });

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
  loadProduction().then((found) => { files = found; ready(); }, (e) => showError(e.message));
})();
