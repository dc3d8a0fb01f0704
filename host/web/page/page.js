// The page of the show: loads the WebAssembly program, draws its pictures into the
// canvas, plays its sound through an audio worklet and passes keys to its keyboard.
//   index.html                 the show, paced by its sound (or the animation frames)
//   index.html?frame=N&esc=M   still: frame N at 1:1, with its line in #stats
'use strict';
(() => {
  const params = new URLSearchParams(location.search);
  const still = params.has('frame');
  const canvas = document.getElementById('screen');
  const g2d = canvas.getContext('2d', { alpha: false });
  const prompt = document.getElementById('prompt');
  const end = document.getElementById('end');
  const credits = document.getElementById('credits');
  const stats = document.getElementById('stats');
  let M = null;             // the module
  let wasmBytes = null;     // the program file
  let image = null;
  let drawn = -1;           // number of the picture on the canvas
  let firstFrameShown = false;

  function whole(name, fallback) {
    const v = params.get(name);
    return v !== null && /^[0-9]{1,9}$/.test(v) ? parseInt(v, 10) : fallback;
  }

  // Largest 4:3 box in the window, centred; the pixels scaled without smoothing.
  function layout() {
    if (still) {
      canvas.style.width = canvas.width + 'px';
      canvas.style.height = canvas.height + 'px';
      return;
    }
    const w = window.innerWidth, h = window.innerHeight;
    const bw = Math.min(w, Math.floor(h * 4 / 3)), bh = Math.floor(bw * 3 / 4);
    canvas.style.width = bw + 'px';
    canvas.style.height = bh + 'px';
    canvas.style.left = Math.floor((w - bw) / 2) + 'px';
    canvas.style.top = Math.floor((h - bh) / 2) + 'px';
  }
  window.addEventListener('resize', layout);

  function draw() {
    const ptr = M._web_picture();
    if (!ptr) return;
    const n = M._web_picture_number();
    if (n === drawn) return;
    const w = M._web_picture_width(), h = M._web_picture_height();
    if (canvas.width !== w || canvas.height !== h || !image) {
      canvas.width = w;
      canvas.height = h;
      image = g2d.createImageData(w, h);
      layout();
    }
    image.data.set(M.HEAPU8.subarray(ptr, ptr + w * h * 4));
    g2d.putImageData(image, 0, 0);
    drawn = n;
    window.snowstarShown = n;
    window.snowstarPacing = node ? 'sound' : 'animation frames';
    if (!firstFrameShown) {
      firstFrameShown = true;
      document.body.dataset.firstFrameMs = performance.now().toFixed(1);
    }
  }

  // ---- Still mode: run to frame N as fast as the machine allows, hold it. ----
  function runStill() {
    document.body.classList.add('still');
    const frame = Math.max(1, whole('frame', 1));
    const esc = Math.max(1, whole('esc', 1200));
    M._web_run_still(frame, esc);
    draw();
    stats.textContent = M.UTF8ToString(M._web_line());
  }

  // ---- The show. ----
  let audio = null;         // AudioContext, when the browser has one
  let worklet = null;       // promise of the worklet's module
  let node = null;          // the worklet playing this run's sound
  let played = 0, reportedAt = 0;
  let handedOver = 0, playedMovedAt = 0;  // to notice a context that plays nothing
  let begun = false, running = false;
  let holding = false;      // the module holds the sound until the context's rate is known
  let soundOff = false;     // this run plays no sound (none to be had, or it stalled)

  function handOverSound() {
    const n = M._web_sound_frames();
    if (n === 0) return;
    if (!node) {
      if (soundOff) M._web_sound_clear();  // otherwise kept until the sound runs
      return;
    }
    const at = M._web_sound() >> 2;
    const chunk = M.HEAPF32.slice(at, at + 2 * n);
    node.port.postMessage(chunk, [chunk.buffer]);
    handedOver += n;
    M._web_sound_clear();
  }

  // A context that holds sound but plays none for half a second (no output device, say)
  // leaves the pacing to the animation frames.
  function soundStalled(now) {
    if (handedOver - played < audio.sampleRate / 50) playedMovedAt = now;  // nothing to play
    return now - playedMovedAt > 500;
  }

  function tick(now) {
    // The show has ended and all its sound is out: the last pictures go up on the
    // animation frames.
    if (node && (soundStalled(performance.now()) || (!running && played >= handedOver))) {
      dropSound();
      soundOff = true;
    }
    if (node) {
      // What the speaker plays now left the worklet the output latency ago.
      const latency = (audio.outputLatency || audio.baseLatency || 0) * audio.sampleRate;
      M._web_follow_sound(Math.max(0, played - latency), (performance.now() - reportedAt) / 1000);
    }
    else M._web_follow_wall(now);
    if (M.snowstarWake && M._web_may_run()) {
      const wake = M.snowstarWake;
      M.snowstarWake = null;
      wake();  // the program runs until it is ahead of the clock again
    }
    handOverSound();
    draw();
    if (running || M._web_pending() > 0) {
      requestAnimationFrame(tick);
    } else {
      end.hidden = false;
      credits.hidden = false;
    }
  }

  // The audio context is made on the first gesture (so it may start at once); the sound
  // made before it is held by the module until its rate is known.
  function makeAudio() {
    if (audio) return;
    try {
      audio = new AudioContext();
      worklet = audio.audioWorklet ? audio.audioWorklet.addModule('sound-worklet.js') : null;
    } catch (e) {
      audio = null;
    }
  }

  // This run's worklet stops; whatever it still reports is not this run's clock.
  function dropSound() {
    node.port.onmessage = null;
    node.port.postMessage('stop');
    node.disconnect();
    node = null;
  }

  async function startSound() {
    if (!audio || !worklet) return;
    try {
      await audio.resume();
      await worklet;
      node = new AudioWorkletNode(audio, 'snowstar-sound', { numberOfInputs: 0, outputChannelCount: [2] });
      played = handedOver = 0;
      reportedAt = playedMovedAt = performance.now();
      node.port.onmessage = (e) => {
        if (e.data !== played) playedMovedAt = performance.now();
        played = e.data;
        reportedAt = performance.now();
      };
      node.connect(audio.destination);
    } catch (e) {
      node = null;  // no sound: the animation frames pace the show
    }
  }

  async function begin() {
    if (begun || !running) return;
    begun = true;
    prompt.hidden = true;
    credits.hidden = true;
    if (holding) {
      makeAudio();
      M._web_sound_rate(audio && worklet ? audio.sampleRate : 0);
      holding = false;
    }
    await startSound();
    soundOff = !node;
    M._web_begin();
  }

  function runLive() {
    drawn = -1;
    begun = false;
    running = true;
    end.hidden = true;
    const rate = audio && worklet ? audio.sampleRate : 0;
    holding = rate === 0;
    soundOff = false;
    M.ccall('web_run_live', 'number', ['number'], [rate], { async: true }).then(() => {
      running = false;
    });
    draw();  // the first picture, held until the gesture
    requestAnimationFrame(tick);
  }

  function sendKey(code, down) {
    M.stringToUTF8(code, M._web_key_code(), 32);
    M._web_key(down ? 1 : 0);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
  }

  let tapping = false;  // a touch holds Esc down

  function setUpInput() {
    window.addEventListener('keydown', (e) => {
      if (!M || !running) return;
      if (!begun) { e.preventDefault(); begin(); return; }
      if (e.code === 'KeyF') { if (!e.repeat) toggleFullscreen(); return; }
      if (e.code === 'Escape' || e.code === 'Space' || e.code === 'Tab') e.preventDefault();
      sendKey(e.code, true);
    });
    window.addEventListener('keyup', (e) => {
      if (!M || !running || !begun || e.code === 'KeyF') return;
      sendKey(e.code, false);
    });
    window.addEventListener('pointerdown', (e) => {
      if (!M || !running) return;
      if (!begun) { begin(); return; }
      if (e.pointerType === 'touch') {  // a tap is Esc
        sendKey('Escape', true);
        tapping = true;
      }
    });
    const release = () => {
      if (tapping && M && running) sendKey('Escape', false);
      tapping = false;
    };
    window.addEventListener('pointerup', release);
    window.addEventListener('pointercancel', release);
    window.addEventListener('dblclick', (e) => { e.preventDefault(); toggleFullscreen(); });
    document.getElementById('again').addEventListener('click', () => {
      if (running) return;
      if (node) dropSound();
      runLive();
      begin();
    });
  }

  function started() {
    document.body.dataset.readyMs = performance.now().toFixed(1);
    M.FS.writeFile('/snowstar.wasm', wasmBytes);
    if (still) {
      runStill();
      return;
    }
    layout();
    setUpInput();
    runLive();
    prompt.hidden = false;
    credits.hidden = false;
  }

  // The .wasm is both the code and the program file the show reads its tail from.
  function instantiate(imports, receive) {
    fetch('snowstar.wasm', { credentials: 'same-origin' }).then((response) => {
      if (!response.ok) throw new Error('snowstar.wasm: ' + response.status);
      const bytes = response.clone().arrayBuffer();
      const streamed = WebAssembly.instantiateStreaming
        ? WebAssembly.instantiateStreaming(response, imports)
        : Promise.reject(new Error('no streaming compilation'));
      const compiled = streamed.catch(() => bytes.then((b) => WebAssembly.instantiate(b, imports)));
      return Promise.all([compiled, bytes]);
    }).then(([result, bytes]) => {
      wasmBytes = new Uint8Array(bytes);
      receive(result.instance, result.module);
    }).catch((e) => {
      stats.textContent = 'The show could not be loaded: ' + e.message;
    });
    return {};
  }

  window.Module = {
    instantiateWasm: instantiate,
    onRuntimeInitialized: () => { M = window.Module; started(); },
    print: (t) => console.log(t),
    printErr: (t) => console.warn(t),
  };
})();
