// The page in the situations a visitor's browser puts it in, driven over the DevTools
// protocol.   node page_check.mjs PROFILE_DIR PAGE_URL CHECK [EXPECTED]
//   refusals   still addresses the page cannot show: a message, within a second
//   hidden     a hidden tab pauses sound and pictures and resumes where it stopped
//   phone      a phone upright and on its side: the picture along the long side at 4:3,
//              the prompt and the credits below it, not over it; the first tap starts the
//              show (full screen where allowed), a tap ends it
//   moment     ?at=60, the greeting's last page, holds the moment's frame under the prompt
//              (EXPECTED: its line "frame N picture XXXXXXXX" from snowstar-capture) and
//              plays on from it
//   no-worklet the show plays its sound through a script node
//   no-audio   the page says it has no sound and the show runs on the animation frames
//   blend      ?present=blend: the show runs with its sound, the picture with the sound
// Exit status 0 when all held; what was seen goes to stdout.
import { browserUrl, openPage, sleep } from '../../scripts/devtools.mjs';

const [profile, url, check, expected] = process.argv.slice(2);
const ws = browserUrl(profile);
const fail = (what) => { console.log('FAILED: ' + what); process.exit(1); };
const json = async (page, expression) => JSON.parse(await page.evaluate(`JSON.stringify(${expression})`));
const shown = '(window.snowstarShown || 0)';
const prompting = `${shown} > 0 && !document.getElementById('prompt').hidden`;
// Frame N comes at retrace N + 1: its time on the show's clock, in seconds.
const frameTime = (n) => (n + 1) * 1796 / 125875;
// The show's state at one instant: the frame on screen and where the sound is.
const state = (page) => json(page, `{ frame: ${shown}, sound: window.snowstarSoundAt(),
    audio: window.snowstarAudioState(), hidden: document.hidden }`);
const inSync = (s, what) => {
  if (s.sound === null) fail(`${what}: no sound`);
  const d = frameTime(s.frame) - s.sound;
  if (Math.abs(d) > 0.1) fail(`${what}: the picture is ${d.toFixed(3)} s from the sound`);
};
const press = async (page, code, key, keyCode) => {
  await page.key(code, key, keyCode, 'keyDown');
  await page.key(code, key, keyCode, 'keyUp');
};
const rectOf = (page, id) => json(page, `document.getElementById('${id}').getBoundingClientRect()`);
const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

async function refusals() {
  const page = await openPage(ws, 640, 480);
  const cases = [
    ['frame=999999999&esc=999999999', 'a still goes up to frame'],
    ['frame=0', 'frame=0: the frame must be a whole number from 1'],
    ['frame=twelve', 'frame=twelve: the frame must be a whole number from 1'],
    ['frame=-4', 'frame=-4: the frame must be a whole number from 1'],
    ['frame=2.5', 'frame=2.5: the frame must be a whole number from 1'],
    ['frame=1529', 'with Esc at frame 1200 the show ends at frame 1528'],
    ['frame=500&esc=100', 'with Esc at frame 100 the show ends at frame 428'],
    ['frame=10&esc=0', 'esc=0: the Esc frame must be a whole number from 1'],
    ['frame=10&esc=soon', 'esc=soon: the Esc frame must be a whole number from 1'],
  ];
  // The first load fetches and compiles the program, which a machine busy with other
  // browsers can take over a second to do; the answers are timed after it.
  await page.send('Page.navigate', { url: `${url}?frame=0` });
  if (!(await page.until('document.body.dataset.answeredMs', 10000))) fail('frame=0: no answer');
  for (const [query, words] of cases) {
    const started = Date.now();
    await page.send('Page.navigate', { url: `${url}?${query}` });
    if (!(await page.until('document.body.dataset.answeredMs', 5000))) fail(`${query}: no answer`);
    const took = Date.now() - started;
    const seen = await json(page, `{ message: document.getElementById('message').textContent,
        visible: !document.getElementById('message').hidden && document.getElementById('message').offsetHeight > 0,
        stats: document.getElementById('stats').textContent, picture: !document.getElementById('screen').hidden,
        answered: Number(document.body.dataset.answeredMs) }`);
    if (!seen.message.includes(words)) fail(`${query}: the page says "${seen.message}"`);
    if (!seen.visible) fail(`${query}: the message is not on the page`);
    if (seen.stats !== seen.message) fail(`${query}: #stats says "${seen.stats}"`);
    if (seen.picture) fail(`${query}: a picture is shown beside the refusal`);
    if (took > 1000 || seen.answered > 1000) fail(`${query}: answered after ${took} ms (page: ${seen.answered} ms)`);
    console.log(`${query}: "${seen.message}" after ${took} ms`);
  }
  // A still that can be shown is still shown.
  await page.send('Page.navigate', { url: `${url}?frame=329&esc=1` });
  if (!(await page.until(`document.getElementById('stats').textContent.startsWith('frame 329 ')`, 10000)))
    fail('frame=329&esc=1 (the end screen with Esc at frame 1) was not shown');
  page.close();
}

async function hidden() {
  const page = await openPage(ws, 640, 480);
  await page.send('Page.navigate', { url });
  if (!(await page.until(prompting, 10000))) fail('no first picture under the prompt');
  await press(page, 'KeyA', 'a', 65);
  if (!(await page.until(`${shown} >= 150 && window.snowstarSoundAt() > 0`, 15000))) fail('the show did not run with sound');
  const before = await state(page);
  inSync(before, 'before');

  const other = await openPage(ws, 640, 480);
  await other.front();
  if (!(await page.until('document.hidden', 5000))) fail('the page did not become hidden');
  await sleep(400);
  const during1 = await state(page);
  await sleep(1500);
  const during2 = await state(page);
  console.log(`before: frame ${before.frame}, sound at ${before.sound.toFixed(3)} s; ` +
              `hidden: frame ${during1.frame} then ${during2.frame}, sound at ${during1.sound.toFixed(3)} ` +
              `then ${during2.sound.toFixed(3)} s (audio ${during2.audio})`);
  if (during2.frame !== during1.frame) fail(`pictures went on while hidden (${during1.frame} to ${during2.frame})`);
  if (during2.sound !== during1.sound) fail(`sound went on while hidden (${during1.sound} to ${during2.sound})`);
  if (during2.audio !== 'suspended') fail(`the audio context is ${during2.audio} while hidden`);
  if (during1.sound - before.sound > 0.5) fail('the sound ran on long after the page was hidden');

  await page.front();
  if (!(await page.until('!document.hidden', 5000))) fail('the page did not become visible again');
  const back = Date.now();
  const soon = await page.until(`${shown} > ${during2.frame} && ${shown}`, 3000);
  if (!soon) fail('the show did not carry on');
  await sleep(Math.max(0, 1000 - (Date.now() - back)));
  const after = await state(page);
  const secs = (Date.now() - back) / 1000;
  console.log(`shown again: frame ${soon} first, frame ${after.frame} and sound at ${after.sound.toFixed(3)} s after ${secs.toFixed(2)} s`);
  // Carrying on from where it stopped: about a second's frames, no catch-up for the 1.9 s hidden.
  if (soon - during2.frame > 20) fail(`a burst: from frame ${during2.frame} straight to ${soon}`);
  const frames = after.frame - during2.frame;
  if (frames < 0.5 * 70 * secs || frames > 1.3 * 70 * secs + 10) fail(`${frames} frames in ${secs} s after showing`);
  inSync(after, 'after');
  other.close();
  page.close();
}

async function phone() {
  for (const [w, h] of [[390, 844], [844, 390]]) {
    const page = await openPage(ws, w, h, { mobile: true, touch: true });
    await page.send('Page.navigate', { url });
    if (!(await page.until(prompting, 10000))) fail(`${w}x${h}: no first picture under the prompt`);
    const words = await page.evaluate(`document.getElementById('prompt').textContent`);
    if (words !== 'tap to start') fail(`${w}x${h}: the prompt says "${words}"`);
    // The picture: 4:3 with its width along the screen's long side, as large as the room
    // above the prompt and the credits allows, centred across; they lie below it.
    const r = await rectOf(page, 'screen');
    const texts = [await rectOf(page, 'prompt'), await rectOf(page, 'credits')];
    for (const t of texts) {
      if (overlap(r, t)) fail(`${w}x${h}: a text over the picture (${JSON.stringify(t)} on ${JSON.stringify(r)})`);
      if (t.y + t.height > h + 1) fail(`${w}x${h}: a text below the screen (${JSON.stringify(t)})`);
    }
    const room = h - (texts[1].y + texts[1].height - r.y - r.height);  // the height left for it
    const long = Math.max(w, room), short = Math.min(w, room);
    const [rw, rh] = [Math.round(r.width), Math.round(r.height)];
    const [gotAlong, gotAcross] = w > h ? [rw, rh] : [rh, rw];
    if (Math.abs(gotAlong * 3 - gotAcross * 4) > 4) fail(`${w}x${h}: the picture is ${rw}x${rh}, not 4:3`);
    if (gotAlong < Math.min(long, Math.floor(short * 4 / 3)) - 14 && gotAcross < short - 14)
      fail(`${w}x${h}: the picture is ${rw}x${rh} with ${w}x${room} to fill`);
    if (Math.abs(r.x + r.width / 2 - w / 2) > 1)
      fail(`${w}x${h}: the picture is not centred (${JSON.stringify(r)})`);
    if ((await page.evaluate(shown)) !== 1) fail(`${w}x${h}: the show ran before the tap`);

    await page.tap(w / 2, h / 2);
    if (!(await page.until(`${shown} >= 30 && document.getElementById('prompt').hidden`, 10000)))
      fail(`${w}x${h}: the first tap did not start the show`);
    const full = await page.evaluate('!!document.fullscreenElement');
    const r2 = await rectOf(page, 'screen');
    const vw = await page.evaluate('innerWidth'), vh = await page.evaluate('innerHeight');
    const landscapeLong = Math.round(vw > vh ? r2.width : r2.height);
    if (landscapeLong !== Math.min(Math.max(vw, vh), Math.floor(Math.min(vw, vh) * 4 / 3)))
      fail(`${w}x${h}: after the tap the picture is ${r2.width}x${r2.height} in ${vw}x${vh}`);
    console.log(`${w}x${h}: the picture ${rw}x${rh} on screen; the tap started the show` +
                (full ? ' in full screen' : ' (no full screen here)') + `, ${Math.round(r2.width)}x${Math.round(r2.height)} then`);
    await page.tap(w / 2, h / 2);  // a tap is Esc
    if (!(await page.until(`!document.getElementById('end').hidden`, 20000))) fail(`${w}x${h}: a tap did not end the show`);
    page.close();
  }
}

async function moment() {
  const [, frame, crc] = expected.match(/^frame (\d+) picture ([0-9a-f]{8})/) || [];
  if (!frame) fail(`not a capture line: ${expected}`);
  const page = await openPage(ws, 640, 480);
  await page.send('Page.navigate', { url: `${url}?at=60` });
  if (!(await page.until(prompting + ` && /click/.test(document.getElementById('prompt').textContent)`, 15000)))
    fail('no picture under the prompt');
  // The first picture: its RGB bytes' CRC-32, as snowstar-capture computes it.
  const first = await json(page, `(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) { let v = n; for (let k = 0; k < 8; ++k) v = v & 1 ? 0xedb88320 ^ (v >>> 1) : v >>> 1; table[n] = v; }
    let crc = 0xffffffff;
    for (let i = 0; i < d.length; i += 4)
      for (let j = 0; j < 3; ++j) crc = table[(crc ^ d[i + j]) & 0xff] ^ (crc >>> 8);
    return { frame: ${shown}, crc: ((crc ^ 0xffffffff) >>> 0).toString(16).padStart(8, '0'), w: c.width, h: c.height };
  })()`);
  console.log(`?at=60: first picture frame ${first.frame} (${first.w}x${first.h}) picture ${first.crc}; capture: frame ${frame} picture ${crc}`);
  if (first.frame !== Number(frame)) fail(`the first picture is frame ${first.frame}, not ${frame}`);
  if (first.crc !== crc) fail(`the first picture's CRC is ${first.crc}, not ${crc}`);
  await sleep(300);
  if ((await page.evaluate(shown)) !== first.frame) fail('the show ran before the gesture');

  await press(page, 'KeyA', 'a', 65);
  const on = await page.until(`${shown} >= ${first.frame + 70} && window.snowstarSoundAt() > 60 && ${shown}`, 10000);
  if (!on) fail('the show did not play on from the moment');
  const s = await state(page);
  inSync(s, 'playing on');
  if (s.frame > first.frame + 300) fail(`frame ${s.frame} soon after starting at ${first.frame}`);
  console.log(`playing on: frame ${s.frame}, sound at ${s.sound.toFixed(3)} s`);
  page.close();
}

// The page as a browser without AudioWorklet (or without audio) meets it.
async function without(what) {
  const page = await openPage(ws, 640, 480);
  const remove = what === 'worklet'
    ? `Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get() { return undefined; } });
       delete window.AudioWorkletNode;`
    : `delete window.AudioContext; delete window.webkitAudioContext;`;
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source: remove });
  await page.send('Page.navigate', { url });
  if (!(await page.until(prompting, 10000))) fail('no first picture under the prompt');
  await press(page, 'KeyA', 'a', 65);
  if (!(await page.until(`${shown} >= 140`, 15000))) fail('the show did not run');
  const seen = await json(page, `{ sound: window.snowstarSound, pacing: window.snowstarPacing,
      note: document.getElementById('note').hidden ? '' : document.getElementById('note').textContent }`);
  console.log(`without ${what}: sound ${seen.sound}, paced by ${seen.pacing}, note "${seen.note}"`);
  if (what === 'worklet') {
    if (seen.sound !== 'script' || seen.pacing !== 'sound') fail('no sound through a script node');
    inSync(await state(page), 'script node');
  } else if (seen.note !== 'no sound in this browser' || seen.pacing !== 'animation frames') {
    fail('no word of the missing sound');
  }
  page.close();
}

// ?present=blend: each animation frame mixes two pictures; the show plays on, paced by its
// sound, the canvas neither black nor behind the sound.
async function blend() {
  const page = await openPage(ws, 640, 480);
  await page.send('Page.navigate', { url: `${url}?present=blend` });
  if (!(await page.until(prompting, 10000))) fail('blend: no first picture under the prompt');
  await press(page, 'KeyA', 'a', 65);
  if (!(await page.until(`${shown} >= 140`, 15000))) fail('blend: the show did not run');
  const s = await state(page);
  inSync(s, 'blend');
  const lit = await page.evaluate(`(() => {
      const c = document.getElementById('screen'), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) n += d[i] + d[i + 1] + d[i + 2] > 60;
      return n; })()`);
  if (lit < 100) fail(`blend: the picture is black (${lit} lit pixels)`);
  console.log(`blend: frame ${s.frame}, sound at ${s.sound.toFixed(3)} s, ${lit} lit pixels`);
  page.close();
}

try {
  const checks = { refusals, blend, hidden, phone, moment, 'no-worklet': () => without('worklet'), 'no-audio': () => without('audio') };
  if (!checks[check]) fail(`no check "${check}"`);
  await checks[check]();
  process.exit(0);
} catch (e) {
  fail(e.message);
}
