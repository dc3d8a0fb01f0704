// Sound for the site's pages, the show's and the player's: the audio context, made and
// unlocked inside the visitor's gesture as Safari and iOS need it, and outputs that play
// interleaved stereo chunks as they are posted, through an audio worklet, or a script
// node in a browser without one (or on a page served over plain http from another
// machine, where browsers withhold the worklet). Each output reports the frames played.
'use strict';
window.SnowstarSound = (() => {
  const AudioCtx = window.AudioContext || window.webkitAudioContext;
  let audio = null;    // the audio context
  let worklet = null;  // promise: whether the worklet's module loaded
  let none = false;    // the browser has no way to play sound

  function make(rate) {
    if (!AudioCtx) return null;
    if (rate) {
      try {
        return new AudioCtx({ sampleRate: rate });
      } catch (e) { /* not at that rate: at the context's own */ }
    }
    try {
      return new AudioCtx();
    } catch (e) {
      return null;
    }
  }

  // Inside the gesture: the context is made (at rate, where the browser allows it) and
  // resumed, and a moment of silence played through it unlocks its output. Returns the
  // context, or null when the browser has no sound to give (none() then says so).
  function unlock(rate) {
    if (none) return null;
    if (!audio) {
      audio = make(rate);
      const hasWorklet = audio && audio.audioWorklet && typeof AudioWorkletNode === 'function';
      if (!audio || (!hasWorklet && !audio.createScriptProcessor)) {
        audio = null;
        none = true;
        return null;
      }
      worklet = hasWorklet ? audio.audioWorklet.addModule('sound-worklet.js').then(() => true, () => false)
                           : Promise.resolve(false);
    }
    if (audio.state !== 'running') {
      const r = audio.resume();
      if (r && r.catch) r.catch(() => {});
    }
    try {
      const source = audio.createBufferSource();
      source.buffer = audio.createBuffer(1, 1, audio.sampleRate);
      source.connect(audio.destination);
      if (source.start) source.start(0); else source.noteOn(0);
    } catch (e) { /* the context plays without it */ }
    return audio;
  }

  // Played through the worklet: it counts the frames it has played and says so every few
  // blocks.
  function workletOutput(onPlayed, destination) {
    const node = new AudioWorkletNode(audio, 'snowstar-sound', { numberOfInputs: 0, outputChannelCount: [2] });
    node.port.onmessage = (e) => onPlayed(e.data);
    node.connect(destination);
    return {
      kind: 'worklet',
      post: (chunk) => node.port.postMessage(chunk, [chunk.buffer]),
      clear: (frame) => node.port.postMessage({ clear: frame }),
      stop: () => {
        node.port.onmessage = null;
        node.port.postMessage('stop');
        node.disconnect();
      },
    };
  }

  // Without an audio worklet: a script node on the page's own thread, fed from a queue.
  // It plays a buffer while the next is filled, so the speaker is a buffer behind.
  function scriptOutput(onPlayed, destination) {
    const size = 2048;
    const node = audio.createScriptProcessor(size, 1, 2);
    const queue = [];
    let offset = 0, count = 0, live = true;
    node.onaudioprocess = (e) => {
      const left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
      let i = 0;
      while (i < size && queue.length > 0) {
        const buf = queue[0];
        for (; i < size && offset < buf.length; ++i, offset += 2) {
          left[i] = buf[offset];
          right[i] = buf[offset + 1];
        }
        if (offset >= buf.length) { queue.shift(); offset = 0; }
      }
      left.fill(0, i);
      right.fill(0, i);
      if (live) onPlayed(count);  // what the buffer now playing began with
      count += i;
    };
    node.connect(destination);
    return {
      kind: 'script',
      post: (chunk) => queue.push(chunk),
      clear: (frame) => { queue.length = 0; offset = 0; count = frame; },
      stop: () => { live = false; node.onaudioprocess = null; node.disconnect(); },
    };
  }

  // An output on the unlocked context, into destination (the context's own by default):
  // resolves to { kind, post(chunk), clear(frame), stop() }, or null when neither way
  // plays here. onPlayed(n) hears the frames played; clear drops what is queued and
  // counts on from frame.
  async function open(onPlayed, destination) {
    if (!audio) return null;
    try {
      const useWorklet = await worklet;
      if (!audio.createScriptProcessor && !useWorklet) return null;
      const to = destination || audio.destination;
      return useWorklet ? workletOutput(onPlayed, to) : scriptOutput(onPlayed, to);
    } catch (e) {
      return null;
    }
  }

  return { unlock, open, context: () => audio, none: () => none || !AudioCtx };
})();
