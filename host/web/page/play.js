// The player's page: modules picked or dropped here play on the show's card, rendered by
// the same player code as snowstar-play, and heard through sound.js (an audio worklet, or
// a script node); without sound they play on the wall clock. Nothing leaves the page.
//   play.html                  pick or drop files
//   play.html?song=NAME        the module NAME served beside the page, ready to play
//   play.html?song=NAME&crc    renders NAME as fast as it can, without sound, and writes
//                              "crc XXXXXXXX frames N" into #stats, snowstar-play --crc's line
'use strict';
(() => {
  const params = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);
  const stats = $('stats'), message = $('message'), note = $('note'), list = $('list');
  const canvas = $('views'), g2d = canvas.getContext('2d');
  const kRate = 44100;        // the rate asked of the audio context: snowstar-play's
  const kLeadSeconds = 0.25;  // made ahead of what is heard
  const kSeekSeconds = 10;
  let M = null;               // the module

  const songs = [];           // { name, file | url, line (snowstar-play's line when it does not play) }
  let current = -1;           // index of the song loaded, -1 none
  let loaded = false, over = false, paused = false, hiddenPause = false;
  let rate = kRate;           // the song's output rate
  let audio = null, gain = null, sink = null;
  let played = 0, reportedAt = 0;  // frames the output has played, and when it said so
  let handedAt = 0, movedAt = 0;   // the last hand-over, and the last time played moved
  let wallClock = false;           // no sound to be had (or it stalled): the wall clock paces
  let wallFrame = 0, wallAt = 0;   // then the frame heard, and when it was
  let seeking = false;        // the position bar is held
  let viewName = 'meters';
  let serial = 0;             // file names in the module's file system

  const clock = (s) => {
    s = Math.max(0, Math.floor(s));
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  };

  function say(text) {
    message.textContent = text;
    message.hidden = !text;
  }

  function showNote(text) {
    note.textContent = text;
    note.hidden = !text;
  }

  // ---- Sound ----

  // Inside a gesture: the context and its output, once; the context resumed after.
  let askedAt = -1e9;  // when the first gesture asked for the sound
  function unlock() {
    if (SnowstarSound.none()) return;
    const ctx = SnowstarSound.unlock(kRate);
    if (!ctx) return;
    if (!audio) {
      askedAt = performance.now();
      audio = ctx;
      gain = audio.createGain();
      gain.gain.value = Number($('volume').value);
      gain.connect(audio.destination);
      SnowstarSound.open(onPlayed, gain).then((output) => {
        if (!output) {
          showNote('no sound in this browser');
          return;
        }
        sink = output;
        window.snowstarSound = sink.kind;
        // The song was held for the sound; made for another rate, it starts again at this one.
        if (loaded && audio.sampleRate !== rate) start(current); else if (loaded) restart();
      });
    }
    if (!paused && audio.state !== 'running') {
      const r = audio.resume();
      if (r && r.catch) r.catch(() => {});
    }
  }

  // Sound is to be had but has not started: the first gesture starts it (and the song).
  // (The gesture that asked for it, a tap on play, say, is not also a pause.)
  const waitingForSound = () =>
    (!wallClock && !sink && !SnowstarSound.none()) || performance.now() - askedAt < 1000;

  function onPlayed(n) {
    if (n !== played) movedAt = performance.now();
    played = n;
    reportedAt = performance.now();
  }

  // The frame the listener hears now: the output's count, or the wall clock's (or, while
  // the sound waits for a gesture, the frame it will begin with).
  function heardFrame() {
    if (!sink) return wallFrame;
    if (paused || audio.state !== 'running') return played;
    const since = Math.min(performance.now() - reportedAt, 50) / 1000;  // between its reports
    const latency = (audio.outputLatency || audio.baseLatency || 0);
    return Math.max(0, played + (since - latency) * rate);
  }

  // The output counts on from the frame the player makes next (after a load or a seek).
  function restart() {
    M._play_sound_clear();
    const next = M._play_made();
    played = wallFrame = next;
    reportedAt = movedAt = wallAt = performance.now();
    if (sink) sink.clear(next);
  }

  // A context that holds sound but plays none for a second (no output device, say) leaves
  // the pacing to the wall clock.
  function stalled(now) {
    return sink && audio.state === 'running' && handedAt - movedAt > 1000 && now - movedAt > 1000;
  }

  // What the player made goes to the output (as floats), or is dropped without one.
  function handOver() {
    const n = M._play_sound_frames();
    if (n === 0) return;
    if (sink) {
      const at = M._play_sound() >> 1;
      const samples = M.HEAP16.subarray(at, at + 2 * n);
      const chunk = new Float32Array(2 * n);
      for (let i = 0; i < chunk.length; ++i) chunk[i] = samples[i] / 32768;
      sink.post(chunk);
      handedAt = performance.now();
    }
    M._play_sound_clear();
  }

  // ---- The list ----

  function drawList() {
    list.replaceChildren(...songs.map((s, i) => {
      const li = document.createElement('li');
      li.textContent = s.line || s.name;
      li.className = (i === current ? 'current' : '') + (s.line ? ' bad' : '');
      if (!s.line) li.addEventListener('click', () => { unlock(); start(i); });
      return li;
    }));
  }

  // No module holds more (snowstar-play reads a stream up to this much).
  const kMaxBytes = 64 * 1024 * 1024;

  async function bytesOf(song) {
    const tooLarge = () => new Error('\'' + song.name + '\' is larger than 64 MB, more than any module holds');
    if (song.file) {
      if (song.file.size > kMaxBytes) throw tooLarge();
      return new Uint8Array(await song.file.arrayBuffer());
    }
    // Only a song served with the page: a link cannot make the page fetch from elsewhere.
    const url = new URL(song.url, location.href);
    if (url.origin !== location.origin) throw new Error('\'' + song.name + '\' is not served beside the page');
    const response = await fetch(url.href, { credentials: 'same-origin' });
    if (!response.ok) throw new Error('cannot fetch \'' + song.name + '\': ' + response.status + ' ' + response.statusText);
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (bytes.length > kMaxBytes) throw tooLarge();
    return bytes;
  }

  // The file on the module's file system, under a name of its own.
  async function store(song) {
    const path = '/songs/' + (++serial);
    M.FS.writeFile(path, await bytesOf(song));
    return path;
  }

  // Loads song i and plays it (or holds it while paused). A file that does not play gets
  // its line and the next one is tried, as snowstar-play does.
  let starting = 0;  // the newest start: an older one still reading its file gives way
  let stored = null;  // the loaded song's file
  async function start(i) {
    const mine = ++starting;
    loaded = false;
    if (current >= 0) M._play_unload();
    if (stored) M.FS.unlink(stored);
    stored = null;
    for (; i >= 0 && i < songs.length; ++i) {
      const song = songs[i];
      if (song.line) continue;
      current = i;
      let path = null;
      try {
        path = await store(song);
      } catch (e) {
        song.line = 'skipping \'' + song.name + '\': ' + e.message.replace(' \'' + song.name + '\'', '');
      }
      if (mine !== starting) {
        if (path) M.FS.unlink(path);
        return;
      }
      const ok = path && M.ccall('play_load', 'number', ['string', 'string', 'number', 'number'],
                                 [song.name, path, audio ? audio.sampleRate : kRate, 0]) === 0;
      if (ok) {
        stored = path;  // read again on a seek back, until the next song
        loaded = true;
        over = false;
        rate = M._play_rate();
        M._play_loop($('loop').value === 'song' ? 1 : 0);
        restart();
        $('song').textContent = (M.UTF8ToString(M._play_title()) || song.name) + ' (' +
            M.UTF8ToString(M._play_format()) + ')';
        $('seek').max = String(Math.max(1, M._play_length()));
        say('');
        drawList();
        return;
      }
      if (path) M.FS.unlink(path);
      if (!song.line) song.line = M.UTF8ToString(M.ccall('play_skip_line', 'number', ['string'], [song.name]));
      say(song.line);
    }
    // The end of the list.
    loaded = false;
    current = -1;
    drawList();
    if ($('loop').value === 'list' && songs.some((s) => !s.line)) start(0);
  }

  function add(files) {
    const first = songs.length;
    for (const f of files) songs.push({ name: f.name, file: f, line: '' });
    drawList();
    if (!loaded && songs.length > first) start(first);
  }

  function step(by) {
    if (songs.length === 0) return;
    let i = current < 0 ? 0 : Math.max(0, current + by);
    for (; i >= 0 && i < songs.length && songs[i].line; i += by) { /* past the files that do not play */ }
    if (i >= 0 && i < songs.length) start(i);
  }

  // ---- Keys and controls ----

  function setPaused(on) {
    paused = on;
    wallAt = movedAt = reportedAt = performance.now();  // the output's clock starts again
    if (audio) {
      const r = on ? audio.suspend() : audio.resume();
      if (r && r.catch) r.catch(() => {});
    }
    $('play').textContent = on ? 'play' : 'pause';
  }

  function seekTo(seconds) {
    if (!loaded) return;
    if (M._play_seek(seconds) !== 0) say(M.UTF8ToString(M._play_error()));
    over = !!M._play_over();
    restart();
  }

  function seekBy(seconds) {
    if (!loaded) return;
    if (M._play_seek_by(seconds, heardFrame()) !== 0) say(M.UTF8ToString(M._play_error()));
    over = !!M._play_over();
    restart();
  }

  function gainBy(db) {
    M._play_gain(db);
    $('gain').textContent = (M._play_gain_db() > 0 ? '+' : '') + M._play_gain_db().toFixed(0) + ' dB';
  }

  const views = ['meters', 'pattern', 'voices', 'none'];
  function setView(name) {
    viewName = name;
    $('view').value = name;
    canvas.hidden = name === 'none';
  }

  function onKey(e) {
    if (e.target && (e.target.tagName === 'SELECT' || (e.target.tagName === 'INPUT' && e.target.type !== 'range'))) return;
    unlock();
    if (e.ctrlKey || e.metaKey || e.altKey) return;  // the browser's own shortcuts
    const k = e.key;
    // A digit by its key, or by its place on the keyboard (where the digits need Shift).
    const digit = k.length === 1 && k >= '0' && k <= '9' ? k : /^Digit\d$/.test(e.code) ? e.code[5] : null;
    let done = true;
    if (k === ' ' || e.code === 'Space') { if (!waitingForSound()) setPaused(!paused); }
    else if (k === 'ArrowRight') seekBy(kSeekSeconds);
    else if (k === 'ArrowLeft') seekBy(-kSeekSeconds);
    else if (k === 'ArrowUp') { if (loaded) M._play_jump(1); }
    else if (k === 'ArrowDown') { if (loaded) M._play_jump(-1); }
    else if (k === 'n') step(1);
    else if (k === 'p') step(-1);
    else if (k === '+' || k === '=') gainBy(1);
    else if (k === '-' || k === '_') gainBy(-1);
    else if (k === 'v') setView(views[(views.indexOf(viewName) + 1) % views.length]);
    else if (digit !== null) { if (loaded) M._play_mute(digit === '0' ? 9 : Number(digit) - 1); }
    else done = false;
    if (done) e.preventDefault();
  }

  function setUp() {
    window.addEventListener('keydown', onKey);
    // The gestures a browser lets unlock sound: keys, a press, the end of a tap (iOS).
    window.addEventListener('pointerdown', unlock);
    window.addEventListener('pointerup', unlock);
    window.addEventListener('touchend', unlock);
    $('files').addEventListener('change', (e) => { add(e.target.files); e.target.value = ''; });
    $('pick').addEventListener('click', unlock);
    window.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
    window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    window.addEventListener('drop', (e) => {
      e.preventDefault();
      document.body.classList.remove('dragging');
      unlock();
      if (e.dataTransfer && e.dataTransfer.files.length) add(e.dataTransfer.files);
    });
    $('play').addEventListener('click', () => {
      unlock();
      if (!loaded) step(0); else if (!waitingForSound()) setPaused(!paused);
    });
    $('prev').addEventListener('click', () => step(-1));
    $('next').addEventListener('click', () => step(1));
    // A button keeps no focus: Space is the pause key, not the button's.
    for (const b of document.querySelectorAll('button')) b.addEventListener('click', () => b.blur());
    const bar = $('seek');
    bar.addEventListener('input', () => { seeking = true; });
    bar.addEventListener('change', () => { seeking = false; seekTo(Number(bar.value)); });
    $('loop').addEventListener('change', (e) => { if (loaded) M._play_loop(e.target.value === 'song' ? 1 : 0); });
    $('volume').addEventListener('input', (e) => { if (gain) gain.gain.value = Number(e.target.value); });
    $('view').addEventListener('change', (e) => setView(e.target.value));
    // Hidden, the song stops where it is; shown again, it carries on from there.
    document.addEventListener('visibilitychange', () => {
      if (document.hidden && !paused) {
        hiddenPause = true;
        setPaused(true);
      } else if (!document.hidden && hiddenPause) {
        hiddenPause = false;
        setPaused(false);
      }
    });
    setPaused(false);
  }

  // ---- The views, on the canvas, only while shown ----

  const kView = { order: 0, row: 1, rows: 2, length: 3, speed: 4, tempo: 5, channels: 6, voices: 7,
                  rate: 8, running: 9, level: 10, note: 42, instrument: 74,
                  vRunning: 106, vHz: 138, vVolume: 170, vPan: 202, size: 234 };
  const noteNames = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
  const noteName = (n) => (n === 254 ? '^^^' : n === 255 || (n & 15) > 11 ? '---' : noteNames[n & 15] + ((n >> 4) % 10));
  const two = (n) => String(n).padStart(2, '0');

  // The canvas at the screen's pixels, as tall as the view needs for lines of about 16
  // pixels (the views' layouts follow its size).
  function fit(v) {
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(240, Math.round(canvas.clientWidth * dpr));
    const lines = viewName === 'meters' ? Math.ceil(Math.max(4, v[kView.channels]) / (v[kView.channels] > 16 ? 2 : 1))
                : viewName === 'pattern' ? 15 : 2 + 32 / (w / dpr > 520 ? 4 : 2);
    const h = Math.round(Math.max(w * 0.25, lines * 17 * dpr));
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  }

  function drawViews(v, frame) {
    fit(v);
    const W = canvas.width, H = canvas.height;
    g2d.fillStyle = '#050505';
    g2d.fillRect(0, 0, W, H);
    const muted = M._play_muted();
    if (viewName === 'meters') {
      const n = Math.max(1, v[kView.channels]);
      const cols = n > 16 ? 2 : 1, per = Math.ceil(n / cols);
      const lineH = H / per, colW = W / cols;
      const fontPx = Math.floor(Math.max(8, Math.min(lineH * 0.8, 16 * (window.devicePixelRatio || 1))));
      g2d.font = fontPx + 'px monospace';
      g2d.textBaseline = 'middle';
      for (let c = 0; c < v[kView.channels]; ++c) {
        const x = Math.floor(c / per) * colW, y = (c % per) * lineH;
        const label = two(c + 1) + ' ' + noteName(v[kView.note + c]) + ' ' + (v[kView.instrument + c] ? two(v[kView.instrument + c]) : '--');
        g2d.fillStyle = '#9ab';
        g2d.fillText(label, x + 4, y + lineH / 2);
        const bx = x + fontPx * 6.5, bw = colW - fontPx * 6.5 - 8;
        if (muted & (1 << c)) {
          g2d.fillStyle = '#655';
          g2d.fillText('muted', bx, y + lineH / 2);
        } else {
          g2d.fillStyle = '#4c8';
          g2d.fillRect(bx, y + lineH * 0.2, bw * v[kView.level + c] / 64, lineH * 0.6);
        }
      }
    } else if (viewName === 'pattern') {
      const lineH = H / 15, fontPx = Math.floor(Math.max(8, Math.min(lineH / 1.15, W / 48)));
      g2d.font = fontPx + 'px monospace';
      g2d.textBaseline = 'top';
      const charW = g2d.measureText('0').width;
      const visible = 15;
      const channels = Math.max(1, Math.floor((W / charW - 3) / 14));
      const text = M.UTF8ToString(M._play_pattern(v[kView.order], v[kView.row], visible, channels));
      text.split('\n').forEach((line, k) => {
        g2d.fillStyle = line.startsWith('>') ? '#fff' : '#8a9';
        if (line.startsWith('>')) { g2d.fillStyle = '#123'; g2d.fillRect(0, k * lineH, W, lineH); g2d.fillStyle = '#fff'; }
        g2d.fillText(line, 2, k * lineH);
      });
    } else if (viewName === 'voices') {
      const across = canvas.clientWidth > 520 ? 4 : 2;
      const fontPx = Math.floor(Math.max(8, Math.min(H / (32 / across + 2) / 1.15, W / across / 12)));
      g2d.font = fontPx + 'px monospace';
      g2d.textBaseline = 'top';
      g2d.fillStyle = '#ccc';
      g2d.fillText('card: ' + v[kView.voices] + ' voices active, ' + (v[kView.rate] / 100).toFixed(2) + ' Hz, ' +
                   v[kView.running] + ' running', 4, 2);
      const cols = across, per = 32 / cols, colW = W / cols, lineH = (H - fontPx * 1.6) / per;
      for (let k = 0; k < 32; ++k) {
        const x = Math.floor(k / per) * colW, y = fontPx * 1.6 + (k % per) * lineH;
        const on = v[kView.vRunning + k];
        g2d.fillStyle = on ? '#4c8' : '#456';
        g2d.fillText(two(k + 1) + (on ? ' * ' : '   ') + String(v[kView.vHz + k]).padStart(6) + ' ' +
                     v[kView.vVolume + k].toString(16).toUpperCase().padStart(3, '0') + ' ' +
                     String(v[kView.vPan + k]).padStart(2), x + 4, y);
      }
    }
    window.snowstarDrawn = (window.snowstarDrawn || 0) + 1;
    window.snowstarDrawnFrame = frame;
  }

  // ---- The loop: the player kept ahead of what is heard, the views of the moment ----

  let lastView = '';
  function tick(now) {
    if (SnowstarSound.none() && !wallClock) wallClock = true;
    if (stalled(now)) {
      sink.stop();
      sink = null;
      wallClock = true;
      wallFrame = played;
      showNote('the sound does not play here: the songs play silently');
    }
    // Without the sound's clock, the wall clock's; with sound still to come (the first
    // gesture), the song waits for it.
    if (loaded && !paused && !document.hidden && (sink || wallClock)) {
      if (!sink) wallFrame += Math.max(0, now - wallAt) * rate / 1000;
      wallAt = now;
      const heard = heardFrame();
      if (!over) {
        over = !M._play_run(heard + kLeadSeconds * rate, 20);
        handOver();
      }
      if (over && (sink ? played : wallFrame) >= M._play_made()) {  // all played: the next song
        loaded = false;
        if ($('loop').value === 'song') start(current); else start(current + 1);
      }
    } else {
      wallAt = now;
    }
    if (loaded) {
      const heard = heardFrame();
      const t = M._play_time(heard), length = M._play_length();
      $('time').textContent = clock(t) + ' / ' + (length > 0 ? clock(length) : '?');
      if (!seeking) $('seek').value = String(t);
      const v = new Int32Array(M.HEAP32.buffer, M._play_view(heard), kView.size);
      let levels = 0;
      for (let c = 0; c < v[kView.channels]; ++c) levels += v[kView.level + c];
      // For a look from outside (the browser tests).
      window.snowstarPlay = { time: t, length, paused, over, levels, row: v[kView.row], order: v[kView.order],
                              muted: M._play_muted(), gain: M._play_gain_db(),
                              sound: sink ? sink.kind : (wallClock ? 'wall clock' : 'waiting'), song: current };
      const key = viewName + v.join(',') + M._play_muted() + canvas.clientWidth;
      if (!canvas.hidden && !document.hidden && key !== lastView) {
        drawViews(v, heard);
        lastView = key;
      }
      const waiting = !wallClock && !paused && (!sink || audio.state !== 'running');
      if (waiting) showNote('click or press a key for sound');
      else if (note.textContent === 'click or press a key for sound') showNote('');
    }
    requestAnimationFrame(tick);
  }

  // ---- ?song=NAME&crc: the render's line, as fast as it goes ----

  async function crcRun(name) {
    document.body.classList.add('crc');
    let path = null;
    try {
      path = await store({ name, url: name });
    } catch (e) {
      stats.textContent = e.message;
      return;
    }
    if (M.ccall('play_load', 'number', ['string', 'string', 'number', 'number'], [name, path, kRate, 1]) !== 0) {
      stats.textContent = M.UTF8ToString(M._play_error());
      say(stats.textContent);
      return;
    }
    M.FS.unlink(path);
    const started = performance.now();
    const slice = () => {
      if (M._play_run(1e15, 40)) {  // the page draws between slices
        stats.textContent = 'rendering: ' + clock(M._play_made() / kRate);
        setTimeout(slice, 0);
        return;
      }
      stats.textContent = M.UTF8ToString(M._play_line());
      document.body.dataset.renderMs = (performance.now() - started).toFixed(0);
    };
    slice();
  }

  function started() {
    M.FS.mkdir('/songs');
    const name = params.get('song');
    if (name !== null && params.has('crc')) {
      crcRun(name);
      return;
    }
    setUp();
    setView('meters');
    if (SnowstarSound.none()) showNote('no sound in this browser: the songs play silently');
    if (name !== null) {
      songs.push({ name, url: name, line: '' });
      drawList();
      start(0);
    }
    requestAnimationFrame(tick);
  }

  window.Module = {
    onRuntimeInitialized: () => { M = window.Module; started(); },
    onAbort: (what) => {
      stats.textContent = 'The player could not be loaded: ' + what;
      say(stats.textContent);
    },
    print: (t) => console.log(t),
    printErr: (t) => console.warn(t),
  };
})();
