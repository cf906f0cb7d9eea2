// The audio output's worklet, for the player page and the studio alike: it
// plays the chunks of rendered music posted to it (interleaved stereo
// floats) and reports every fourth block how many frames it has played. A
// number posted starts a new generation: the queue is dropped and the count
// starts again, and each report names its generation so that reports of an
// earlier one are told apart. With processorOptions.echo it posts back what
// it puts out, as 16-bit samples (the player page's test mode reads them).
//
// The page loads it by its URL; the one-file page and the studio hold its
// text (the single-file maker inlines it, the studio's bundle imports it as
// text) and load it from a blob, so that neither makes a request for it.
class KestrinOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.echo = Boolean(options && options.processorOptions && options.processorOptions.echo);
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
    if (++this.blocks % 4 === 0) this.port.postMessage({ played: this.played, time: currentTime, generation: this.generation });
    return true;
  }
}
registerProcessor('kestrin-output', KestrinOutput);
