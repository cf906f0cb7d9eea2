// The studio's audio output: the engine queues rendered music; a worklet
// plays it and reports how many frames it has played. Without a running
// output the song follows a silent clock, as on the player page.
const kRate = 44100;

const workletSource = `
  class KestrinOutput extends AudioWorkletProcessor {
    constructor() {
      super();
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
      for (; i < left.length; ++i) { left[i] = 0; right[i] = 0; }
      if (++this.blocks % 4 === 0) this.port.postMessage({ played: this.played, time: currentTime, generation: this.generation });
      return true;
    }
  }
  registerProcessor('kestrin-output', KestrinOutput);`;

export function audioOutput(heap16) {
  return {
    context: null, node: null, silent: true, heldAt: 0, played: 0, reportedAt: 0, queued: 0, generation: 0, silentStart: 0,
    async start() {
      try {
        if (!this.context) this.context = new AudioContext({ sampleRate: kRate, latencyHint: 'interactive' });
        await Promise.race([this.context.resume(), new Promise((r) => setTimeout(r, 1000))]);
        if (!this.node) {
          const url = URL.createObjectURL(new Blob([workletSource], { type: 'text/javascript' }));
          await this.context.audioWorklet.addModule(url);
          this.node = new AudioWorkletNode(this.context, 'kestrin-output', { numberOfInputs: 0, outputChannelCount: [2] });
          this.node.port.onmessage = (e) => {
            if (e.data.generation !== this.generation) return;
            this.played = e.data.played;
            this.reportedAt = e.data.time;
          };
          this.node.connect(this.context.destination);
        }
      } catch (e) {
        this.node = null;
      }
      this.restart();
    },
    restart() {
      this.generation += 1;
      this.played = 0; this.reportedAt = 0; this.queued = 0;
      this.silent = !(this.node && this.context.state === 'running');
      if (!this.silent) this.node.port.postMessage(this.generation);
      this.silentStart = performance.now();
    },
    queue(pointer, frames) {
      this.queued += frames;
      if (this.silent) return;
      const samples = new Int16Array(heap16().buffer, pointer, frames * 2);
      const chunk = new Float32Array(frames * 2);
      for (let i = 0; i < chunk.length; ++i) chunk[i] = samples[i] / 32768;
      this.node.port.postMessage(chunk, [chunk.buffer]);
    },
    heard() {
      if (this.silent) return ((this.heldAt || performance.now()) - this.silentStart) * kRate / 1000;
      if (this.reportedAt === 0) return 0;
      const latency = (this.context.outputLatency || 0) + (this.context.baseLatency || 0);
      const playing = this.played + (this.context.currentTime - this.reportedAt) * kRate;
      return Math.min(this.queued, playing) - latency * kRate;
    },
    // Holds the output (and the silent clock) still, or lets it go on.
    async hold(on) {
      if (on) this.heldAt = performance.now();
      else if (this.heldAt) { this.silentStart += performance.now() - this.heldAt; this.heldAt = 0; }
      if (this.context && !this.silent) await (on ? this.context.suspend() : this.context.resume()).catch(() => {});
    },
    stop() {
      this.generation += 1;
      if (this.node && !this.silent) this.node.port.postMessage(this.generation);
    },
  };
}
