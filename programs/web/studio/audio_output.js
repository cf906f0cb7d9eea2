// The studio's audio output: the engine queues rendered music; a worklet
// plays it and reports how many frames it has played. Without a running
// output the song follows a silent clock, as on the player page.
// The worklet is the player page's, bundled as text: loaded from a blob
// here, and inlined by the studio's Share into the one-file page.
import workletSource from '../page/audio_worklet.js' with { type: 'text' };

export { workletSource };
const kRate = 44100;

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
