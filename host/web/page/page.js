// The page of the show: loads the WebAssembly program, draws its pictures into the
// canvas, plays its sound (sound.js: an audio worklet, or a script node where there is
// none) and passes keys to its keyboard.
//   index.html                 the show, paced by its sound (or the animation frames)
//   index.html?at=SECONDS      the show from that moment (the program runs there silently)
//   index.html?frame=N&esc=M   still: frame N at 1:1, with its line in #stats
//   index.html?present=blend   each animation frame mixes the two pictures around its moment
//                              (by default the picture due then, as the desktop's even)
'use strict';
(() => {
  const params = new URLSearchParams(location.search);
  const still = params.has('frame');
  const blend = params.get('present') === 'blend';
  const canvas = document.getElementById('screen');
  const g2d = canvas.getContext('2d', { alpha: false });
  const prompt = document.getElementById('prompt');
  const end = document.getElementById('end');
  const credits = document.getElementById('credits');
  const stats = document.getElementById('stats');
  const message = document.getElementById('message');
  const note = document.getElementById('note');
  let M = null;             // the module
  let wasmBytes = null;     // the program file
  let image = null;
  let drawn = -1;           // number of the picture on the canvas
  let firstFrameShown = false;

  // A phone or tablet: a tap starts the show (in full screen, turned to landscape where
  // the browser lets the page do that) and a tap ends it.
  const touchScreen = () => window.matchMedia && window.matchMedia('(pointer: coarse)').matches;

  // What the page cannot do, said on the page and in #stats.
  function refuse(text, offerStart) {
    canvas.hidden = true;
    prompt.hidden = true;
    message.textContent = text;
    if (offerStart) {
      const a = document.createElement('a');
      a.href = location.pathname;
      a.textContent = 'watch from the start';
      message.append(document.createElement('br'), a);
    }
    message.hidden = false;
    stats.textContent = text;
    document.body.dataset.answeredMs = performance.now().toFixed(1);
  }

  // What is said under the picture, top to bottom: the prompt, "watch again", the credits.
  // They stand below it, never over it, while they are shown (before the show starts and
  // after it ends); while it plays the picture takes the whole window.
  const under = () => [prompt, end, credits].filter((el) => !el.hidden && !el.classList.contains('fading'));

  // The largest 4:3 box in the window, centred, the pixels scaled without smoothing. On a
  // touch screen held upright the picture lies along the long side, turned a quarter, as
  // where the browser cannot turn the page itself.
  function layout() {
    if (still) {
      canvas.style.width = canvas.width + 'px';
      canvas.style.height = canvas.height + 'px';
      return;
    }
    const gap = 6;
    const texts = under();
    const band = texts.reduce((sum, el) => sum + el.offsetHeight + gap, 0);
    const w = window.innerWidth, h = Math.max(60, window.innerHeight - band);
    const turn = h > w && touchScreen();
    const long = turn ? h : w, short = turn ? w : h;
    const bw = Math.min(long, Math.floor(short * 4 / 3)), bh = Math.floor(bw * 3 / 4);
    const left = Math.floor((w - bw) / 2), top = Math.floor((h - bh) / 2);
    canvas.style.width = bw + 'px';
    canvas.style.height = bh + 'px';
    canvas.style.left = left + 'px';
    canvas.style.top = top + 'px';
    canvas.style.transform = turn ? 'rotate(90deg)' : '';
    document.body.classList.toggle('turned', turn);
    // Turned a quarter, the picture's height on the page is its box's width.
    let y = top + bh / 2 + (turn ? bw : bh) / 2 + gap;
    for (const el of texts) {
      el.style.top = Math.round(y) + 'px';
      y += el.offsetHeight + gap;
    }
  }

  // The first key fades the prompt and the credits out; the picture then fills the window.
  function fadeOut(el) {
    if (el.hidden) return;
    el.classList.add('fading');
    setTimeout(() => {
      el.hidden = true;
      el.classList.remove('fading');
    }, 600);
  }
  function showUnder(el) {
    el.classList.remove('fading');
    el.hidden = false;
    layout();
  }
  window.addEventListener('resize', layout);
  if (screen.orientation && screen.orientation.addEventListener) screen.orientation.addEventListener('change', layout);

  function draw() {
    const ptr = M._web_picture();
    if (!ptr) return;
    const n = M._web_picture_number();
    if (n === drawn && !blend) return;  // a blended picture changes with the moment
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
    window.snowstarPacing = sink ? 'sound' : 'animation frames';
    if (!firstFrameShown) {
      firstFrameShown = true;
      document.body.dataset.firstFrameMs = performance.now().toFixed(1);
    }
  }

  // ---- Still mode: run to frame N as fast as the machine allows, hold it. ----
  async function runStill() {
    document.body.classList.add('still');
    // A long way to go: say how far it has come whenever the program lets the page draw.
    M.onBreathe = () => {
      message.textContent = 'computing frame ' + M._web_frame_now() + ' of ' + params.get('frame');
      message.hidden = false;
    };
    const code = await M.ccall('web_run_still', 'number', ['string', 'string'],
                               [params.get('frame'), params.get('esc')], { async: true });
    M.onBreathe = null;
    if (code === -1) {
      refuse(M.UTF8ToString(M._web_refusal()), false);
      return;
    }
    message.hidden = true;
    message.textContent = '';
    draw();
    stats.textContent = M.UTF8ToString(M._web_line());
    document.body.dataset.answeredMs = performance.now().toFixed(1);
  }

  // ---- The show. ----
  let audio = null;         // the audio context, made in the first gesture
  let sink = null;          // this run's sound output: { post(chunk), stop() }
  let played = 0, reportedAt = 0;
  let handedOver = 0, playedMovedAt = 0;  // to notice a context that plays nothing
  let begun = false, running = false;
  let holding = false;      // the module holds the sound until the context's rate is known
  let soundOff = false;     // this run plays no sound (none to be had, or it stalled)
  let noSound = false;      // the browser has no way to play it
  let paused = false;       // the page is hidden
  let startClocks = 0;      // the first picture's moment (a link into the show)

  function handOverSound() {
    const n = M._web_sound_frames();
    if (n === 0) return;
    if (!sink) {
      if (soundOff) M._web_sound_clear();  // otherwise kept until the sound runs
      return;
    }
    const at = M._web_sound() >> 2;
    sink.post(M.HEAPF32.slice(at, at + 2 * n));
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
    if (paused) {  // hidden: nothing runs, nothing is drawn (most browsers skip these calls)
      requestAnimationFrame(tick);
      return;
    }
    if (!begun) {
      if (M._web_seeking()) prompt.textContent = 'going to ' + params.get('at') + ' s: frame ' + M._web_frame_now();
      else if (firstFrameShown) prompt.textContent = touchScreen() ? 'tap to start' : 'click or press a key';
    }
    // The show has ended and all its sound is out: the last pictures go up on the
    // animation frames.
    if (sink && (soundStalled(performance.now()) || (!running && played >= handedOver))) {
      dropSound();
      soundOff = true;
    }
    if (sink) {
      // What the speaker plays now left the node the output latency ago.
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
    M._web_refresh(blend ? 1 : 0);  // this animation frame's picture, by the shared pacing
    draw();
    if (running || M._web_pending() > 0) {
      requestAnimationFrame(tick);
    } else {
      end.hidden = false;
      showUnder(credits);
    }
  }

  // For a look from outside (the browser tests): the show's time the sound has reached
  // (seconds, null without sound) and the audio context's state.
  window.snowstarSoundAt = () => (sink ? played / audio.sampleRate + M._web_sound_origin() : null);
  window.snowstarAudioState = () => (audio ? audio.state : 'none');

  function sayNoSound() {
    noSound = true;
    window.snowstarSound = 'none';
    note.textContent = 'no sound in this browser';
    note.hidden = false;
    setTimeout(() => { note.hidden = true; }, 6000);
  }

  // Inside the visitor's gesture, as Safari and iOS need it: the audio context is made
  // and unlocked (sound.js).
  function unlockAudio() {
    if (noSound) return;
    audio = SnowstarSound.unlock();
    if (!audio) sayNoSound();
  }

  // This run's sound stops; whatever its node still reports is not this run's clock.
  function dropSound() {
    sink.stop();
    sink = null;
  }

  // The played frames as the node reports them: the page's clock.
  function onPlayed(n) {
    if (n !== played) playedMovedAt = performance.now();
    played = n;
    reportedAt = performance.now();
  }

  async function startSound() {
    if (!audio) return;
    const output = await SnowstarSound.open(onPlayed);
    if (!output) {
      sink = null;  // no sound: the animation frames pace the show
      if (!noSound) sayNoSound();
      return;
    }
    played = handedOver = 0;
    reportedAt = playedMovedAt = performance.now();
    sink = output;
    window.snowstarSound = sink.kind;
  }

  async function begin() {
    if (begun || !running) return;
    begun = true;
    fadeOut(prompt);
    fadeOut(credits);
    layout();
    unlockAudio();
    if (holding) {
      M._web_sound_rate(audio ? audio.sampleRate : 0);
      holding = false;
    }
    await startSound();
    soundOff = !sink;
    M._web_begin();
  }

  function runLive(fromClocks) {
    drawn = -1;
    begun = false;
    running = true;
    firstFrameShown = false;
    end.hidden = true;
    layout();
    const rate = audio && !noSound ? audio.sampleRate : 0;
    holding = rate === 0;
    soundOff = false;
    M.ccall('web_run_live', 'number', ['number', 'number'], [rate, fromClocks], { async: true }).then(() => {
      running = false;
    });
    draw();  // the first picture, held until the gesture
    requestAnimationFrame(tick);
  }

  // Hidden, the show stops where it is, sound and pictures; shown again, it carries on
  // from there.
  function pause() {
    if (paused) return;
    paused = true;
    if (audio && audio.state === 'running') {
      const r = audio.suspend();
      if (r && r.catch) r.catch(() => {});
    }
  }

  function resume() {
    if (!paused) return;
    paused = false;
    M._web_resume();
    const again = () => { reportedAt = playedMovedAt = performance.now(); };
    again();
    if (audio && sink) {
      const r = audio.resume();
      if (r && r.then) r.then(again, () => {});
    }
  }

  function sendKey(code, down) {
    M.stringToUTF8(code, M._web_key_code(), 32);
    M._web_key(down ? 1 : 0);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
  }

  // On a touch screen the first tap takes the page to full screen, turned to landscape,
  // where the browser allows it.
  function fullscreenLandscape() {
    const el = document.documentElement;
    const request = el.requestFullscreen || el.webkitRequestFullscreen;
    if (!request || document.fullscreenElement || document.webkitFullscreenElement) return;
    const lock = () => {
      if (screen.orientation && screen.orientation.lock) screen.orientation.lock('landscape').catch(() => {});
    };
    try {
      const r = request.call(el, { navigationUI: 'hide' });
      if (r && r.then) r.then(lock, () => {}); else lock();
    } catch (e) { /* not allowed here */ }
  }

  let tapping = false;  // a touch holds Esc down

  // A gesture the browser counts as the visitor's (keys, a mouse press, the end of a
  // tap): the one that may start sound and full screen.
  function gesture(touch) {
    if (!begun) {
      if (touch) fullscreenLandscape();
      begin();
      return true;
    }
    if (audio && audio.state !== 'running' && !paused) unlockAudio();  // interrupted (iOS)
    return false;
  }

  function setUpInput() {
    window.addEventListener('keydown', (e) => {
      if (!M || !running) return;
      if (!begun) { e.preventDefault(); gesture(false); return; }
      gesture(false);
      if (e.code === 'KeyF') { if (!e.repeat) toggleFullscreen(); return; }
      if (e.code === 'Escape' || e.code === 'Space' || e.code === 'Tab') e.preventDefault();
      sendKey(e.code, true);
    });
    window.addEventListener('keyup', (e) => {
      if (!M || !running || !begun || e.code === 'KeyF') return;
      sendKey(e.code, false);
    });
    const pointers = typeof window.PointerEvent === 'function';
    window.addEventListener(pointers ? 'pointerdown' : 'mousedown', (e) => {
      if (!M || !running) return;
      if (e.pointerType === 'touch') {  // a tap is Esc once the show runs
        if (begun) {
          sendKey('Escape', true);
          tapping = true;
        }
        return;
      }
      gesture(false);
    });
    const release = () => {
      if (tapping && M && running) sendKey('Escape', false);
      tapping = false;
    };
    window.addEventListener('pointerup', (e) => {
      release();
      if (M && running && e.pointerType === 'touch') gesture(true);
    });
    window.addEventListener('pointercancel', release);
    if (!pointers) {
      window.addEventListener('touchend', () => { if (M && running) gesture(true); });
    }
    window.addEventListener('dblclick', (e) => { e.preventDefault(); toggleFullscreen(); });
    document.getElementById('again').addEventListener('click', () => {
      if (running) return;
      if (sink) dropSound();
      runLive(0);
      begin();
    });
    document.addEventListener('visibilitychange', () => {
      if (document.hidden) pause(); else resume();
    });
  }

  function started() {
    document.body.dataset.readyMs = performance.now().toFixed(1);
    M.FS.writeFile('/snowstar.wasm', wasmBytes);
    if (still) {
      runStill();
      return;
    }
    if (params.has('at')) {
      startClocks = M.ccall('web_moment', 'number', ['string'], [params.get('at')]);
      if (startClocks < 0) {
        refuse(M.UTF8ToString(M._web_refusal()), true);
        return;
      }
    }
    layout();
    setUpInput();
    runLive(startClocks);
    prompt.hidden = false;
    showUnder(credits);
    if (document.hidden) pause();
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
      message.textContent = stats.textContent;
      message.hidden = false;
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
