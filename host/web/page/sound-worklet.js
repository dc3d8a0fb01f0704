// Plays a page's sound as the page hands it over (interleaved stereo at the context's
// rate) and reports how many frames it has played: the page's clock. "stop" ends it;
// { clear: N } drops what is queued and counts on from frame N (the player's seeks).
class SnowstarSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;
    this.played = 0;
    this.blocks = 0;
    this.stopped = false;
    this.port.onmessage = (e) => {
      if (e.data === 'stop') {
        this.stopped = true;
      } else if (e.data.clear !== undefined) {
        this.queue = [];
        this.offset = 0;
        this.played = e.data.clear;
        this.port.postMessage(this.played);
      } else {
        this.queue.push(e.data);
      }
    };
  }

  process(inputs, outputs) {
    if (this.stopped) return false;
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const n = left.length;
    let i = 0;
    while (i < n && this.queue.length > 0) {
      const buf = this.queue[0];
      while (i < n && this.offset < buf.length) {
        left[i] = buf[this.offset];
        right[i] = buf[this.offset + 1];
        this.offset += 2;
        ++i;
      }
      if (this.offset >= buf.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    this.played += i;
    for (; i < n; ++i) left[i] = right[i] = 0;  // nothing handed over yet: silence
    if (++this.blocks % 4 === 0) this.port.postMessage(this.played);
    return true;
  }
}
registerProcessor('snowstar-sound', SnowstarSound);
