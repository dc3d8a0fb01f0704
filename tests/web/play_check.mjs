// The player's page (play.html) as a listener meets it, driven over the DevTools protocol.
//   node play_check.mjs PROFILE_DIR PAGE_URL CHECK ARGS...
//   picked BAD LINE GOOD  two files picked (BAD, then GOOD): BAD gets LINE in the list
//                         (snowstar-play's "skipping 'NAME': REASON"),
//                         GOOD plays after a key (its meters move, its time advances)
//   seek SONG             ?song=SONG: Right and Left seek 10 s, a click on the bar seeks
//                         there, Space pauses and plays on; Down and Up change the order,
//                         1 and 0 mute channels 1 and 10, + and - the gain
//   no-worklet SONG       without an audio worklet the song plays through a script node
//   list A B              A picked and B dropped: n and p change the file; with loop "song" a
//                         song plays on past its end, with loop "list" the last is
//                         followed by the first, without a loop the list ends
//   no-audio SONG         without audio the page says so and the song plays silently
//   hidden SONG           a hidden tab pauses the song and shown again it carries on
//   phone SONG            a phone's window: the page fits its width, a tap on play starts
// Exit status 0 when all held; what was seen goes to stdout.
import { browserUrl, openPage, sleep } from '../../scripts/devtools.mjs';

const [profile, url, check, ...args] = process.argv.slice(2);
const ws = browserUrl(profile);
const fail = (what) => { console.log('FAILED: ' + what); process.exit(1); };
const json = async (page, expression) => JSON.parse(await page.evaluate(`JSON.stringify(${expression})`));
const play = (page) => json(page, 'window.snowstarPlay || null');
const press = async (page, code, key, keyCode) => {
  await page.key(code, key, keyCode, 'keyDown');
  await page.key(code, key, keyCode, 'keyUp');
};
const rectOf = (page, id) => json(page, `document.getElementById('${id}').getBoundingClientRect()`);
const time = async (page) => (await play(page)).time;
// Lit pixels of the views' canvas: a view drawn, not an empty box.
const lit = (page) => page.evaluate(`(() => {
  const c = document.getElementById('views');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let n = 0;
  for (let i = 0; i < d.length; i += 4) n += d[i] + d[i + 1] + d[i + 2] > 120;
  return n;
})()`);

// The meters over a second and a half: they must rise and fall (not one value held).
async function metersMove(page, what) {
  const seen = new Set();
  let most = 0;
  for (let k = 0; k < 30; ++k) {
    const p = await play(page);
    seen.add(p.levels);
    most = Math.max(most, p.levels);
    await sleep(50);
  }
  const pixels = await lit(page);
  console.log(`${what}: meter sums ${[...seen].slice(0, 8).join(' ')}..., ${pixels} lit pixels in the view`);
  if (most === 0 || seen.size < 3) fail(`${what}: the meters do not move`);
  if (pixels < 200) fail(`${what}: the view is not drawn`);
}

async function advances(page, what, seconds = 1) {
  const t0 = await time(page);
  await sleep(seconds * 1000);
  const t1 = await time(page);
  if (!(t1 > t0 + seconds * 0.5)) fail(`${what}: the time went from ${t0} to ${t1} in ${seconds} s`);
  return t1;
}

async function open(query, width = 800, height = 700, options = {}, before = null) {
  const page = await openPage(ws, width, height, options);
  if (before) await page.send('Page.addScriptToEvaluateOnNewDocument', { source: before });
  await page.send('Page.navigate', { url: url + query });
  if (!(await page.until(`document.getElementById('list') && window.Module && window.Module.calledRun`, 15000)))
    fail('the page did not load its module');
  return page;
}

async function picked([bad, line, good]) {
  const page = await open('');
  const { root } = await page.send('DOM.getDocument', {});
  const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#files' });
  await page.send('DOM.setFileInputFiles', { nodeId, files: [bad, good] });
  const goodName = good.split('/').pop();
  const want = line;
  if (!(await page.until(`[...document.querySelectorAll('#list li')].some((li) => li.textContent === ${JSON.stringify(want)})`, 10000)))
    fail(`no line "${want}" in the list: ${await page.evaluate(`document.getElementById('list').textContent`)}`);
  const badClass = await page.evaluate(`document.querySelector('#list li').className`);
  if (!badClass.includes('bad')) fail(`the bad file's entry is "${badClass}"`);
  console.log(`picked: "${want}"`);
  // The good one is next, waiting for the sound's gesture.
  if (!(await page.until(`window.snowstarPlay && window.snowstarPlay.song === 1`, 10000))) fail('the next file was not taken');
  const waiting = await play(page);
  console.log(`before a key: sound ${waiting.sound}, time ${waiting.time}, note "${await page.evaluate(`document.getElementById('note').textContent`)}"`);
  await press(page, 'KeyA', 'a', 65);
  if (!(await page.until(`window.snowstarPlay.sound === 'worklet' && window.snowstarPlay.time > 0.3`, 10000)))
    fail(`${goodName} did not play after a key: ${JSON.stringify(await play(page))}`);
  const current = await page.evaluate(`document.querySelector('#list li.current').textContent`);
  if (current !== goodName) fail(`the current entry is "${current}"`);
  await metersMove(page, goodName);
  const t = await advances(page, goodName);
  console.log(`${goodName}: playing through the worklet, ${t.toFixed(2)} s`);
  page.close();
}

async function seek([song]) {
  const page = await open(`?song=${song}`);
  await press(page, 'KeyA', 'a', 65);
  if (!(await page.until(`window.snowstarPlay && window.snowstarPlay.time > 0.5`, 10000))) fail('the song did not play');
  const length = (await play(page)).length;
  if (!(length > 20)) fail(`the song's length is ${length}`);
  await press(page, 'ArrowRight', 'ArrowRight', 39);
  const fwd = await page.until(`window.snowstarPlay.time >= 10.2 && window.snowstarPlay.time < 12 && window.snowstarPlay.time`, 2000);
  if (!fwd) fail(`Right did not seek 10 s on: ${await time(page)}`);
  await advances(page, 'after Right', 0.6);
  await press(page, 'ArrowLeft', 'ArrowLeft', 37);
  const back = await page.until(`window.snowstarPlay.time < 3 && window.snowstarPlay.time`, 2000);
  if (!back) fail(`Left did not seek 10 s back: ${await time(page)}`);
  console.log(`Right: ${fwd.toFixed(2)} s, Left: ${back.toFixed(2)} s`);
  // A click three quarters along the bar.
  const r = await rectOf(page, 'seek');
  await page.click(r.x + r.width * 0.75, r.y + r.height / 2);
  const want = length * 0.75;
  const at = await page.until(`Math.abs(window.snowstarPlay.time - ${want}) < 1.5 && window.snowstarPlay.time`, 2000);
  if (!at) fail(`a click at 3/4 of the bar went to ${await time(page)}, not about ${want}`);
  console.log(`the bar at 3/4: ${at.toFixed(2)} s of ${length.toFixed(2)}`);
  await press(page, 'Space', ' ', 32);
  if (!(await page.until('window.snowstarPlay.paused', 1000))) fail('Space did not pause');
  await sleep(200);
  const p1 = await play(page);
  await sleep(600);
  const p2 = await play(page);
  const state = await page.evaluate(`SnowstarSound.context().state`);
  if (p2.time !== p1.time) fail(`paused, the time went on from ${p1.time} to ${p2.time}`);
  if (state !== 'suspended') fail(`paused, the audio context is ${state}`);
  await press(page, 'Space', ' ', 32);
  await advances(page, 'after Space again', 1.5);
  if ((await play(page)).sound !== 'worklet') fail(`after the pause the sound is ${(await play(page)).sound}`);
  console.log(`paused at ${p1.time.toFixed(2)} s (audio ${state}), playing on`);
  // The order keys: back one order from the last (2), and on again.
  const order = (await play(page)).order;
  await press(page, 'ArrowDown', 'ArrowDown', 40);
  const down = await page.until(`window.snowstarPlay.order === ${order - 1} && window.snowstarPlay.time`, 2000);
  if (!down) fail(`Down did not go from order ${order} to ${order - 1}: ${JSON.stringify(await play(page))}`);
  await press(page, 'ArrowUp', 'ArrowUp', 38);
  if (!(await page.until(`window.snowstarPlay.order === ${order}`, 2000))) fail('Up did not go to the next order');
  console.log(`Down: order ${order - 1} at ${down.toFixed(2)} s, Up: order ${order}`);
  for (const [key, code, mask] of [['1', 'Digit1', 1], ['0', 'Digit0', 513], ['1', 'Digit1', 512]]) {
    await press(page, code, key, key.charCodeAt(0));
    if (!(await page.until(`window.snowstarPlay.muted === ${mask}`, 1000)))
      fail(`after ${key} the muted channels are ${(await play(page)).muted}, not ${mask}`);
  }
  await press(page, 'Equal', '+', 187);
  await press(page, 'Equal', '+', 187);
  await press(page, 'Minus', '-', 189);
  const gain = await page.evaluate(`document.getElementById('gain').textContent`);
  if (!(await page.until('window.snowstarPlay.gain === -4', 1000)) || gain !== '-4 dB') fail(`+ + - made the gain "${gain}"`);
  console.log(`mutes 1, 0, 1: channel 10 muted; gain "${gain}"`);
  page.close();
}

async function listLoops([a, b]) {
  const page = await open('');
  const { root } = await page.send('DOM.getDocument', {});
  const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#files' });
  await page.send('DOM.setFileInputFiles', { nodeId, files: [a] });
  await press(page, 'KeyA', 'a', 65);
  if (!(await page.until(`window.snowstarPlay && window.snowstarPlay.song === 0 && window.snowstarPlay.time > 0.3`, 10000)))
    fail('the first file did not play');
  // The second dropped on the page: it joins the list.
  const data = { items: [], files: [b], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await page.send('Input.dispatchDragEvent', { type, x: 200, y: 100, data });
  if (!(await page.until(`document.querySelectorAll('#list li').length === 2`, 5000))) fail('the dropped file is not in the list');
  await press(page, 'KeyN', 'n', 78);
  if (!(await page.until(`window.snowstarPlay.song === 1 && window.snowstarPlay.time > 0.2`, 5000))) fail('n did not play the next file');
  await press(page, 'KeyP', 'p', 80);
  if (!(await page.until(`window.snowstarPlay.song === 0 && window.snowstarPlay.time > 0.2`, 5000))) fail('p did not play the previous file');
  const choose = (value) => page.evaluate(`(() => { const s = document.getElementById('loop'); s.value = '${value}';
      s.dispatchEvent(new Event('change')); })()`);
  const nearEnd = async () => {
    const length = (await play(page)).length;
    await page.evaluate(`(() => { const b = document.getElementById('seek'); b.value = '${length - 0.6}';
        b.dispatchEvent(new Event('change')); })()`);
    return length;
  };
  // Loop the song: it plays on past its length, still the first file.
  await choose('song');
  const length = await nearEnd();
  if (!(await page.until(`window.snowstarPlay.time > ${length + 0.6}`, 5000))) fail(`with loop "song" the time stopped at ${await time(page)} of ${length}`);
  if ((await play(page)).song !== 0) fail('with loop "song" another file plays');
  console.log(`loop song: ${(await time(page)).toFixed(2)} s of a ${length.toFixed(2)} s song`);
  // Loop the list: after the last file, the first.
  await press(page, 'KeyN', 'n', 78);
  if (!(await page.until(`window.snowstarPlay.song === 1 && window.snowstarPlay.time > 0.2`, 5000))) fail('n did not play the last file');
  await choose('list');
  await nearEnd();
  if (!(await page.until(`window.snowstarPlay.song === 0 && window.snowstarPlay.time < 1`, 5000))) fail('with loop "list" the first file did not follow the last');
  console.log('loop list: the first file after the last');
  // No loop: the list ends after the last file.
  await choose('off');
  await press(page, 'KeyN', 'n', 78);
  if (!(await page.until(`window.snowstarPlay.song === 1 && window.snowstarPlay.time > 0.2`, 5000))) fail('n did not play the last file');
  await nearEnd();
  if (!(await page.until(`document.querySelector('#list li.current') === null`, 5000))) fail('the list did not end');
  console.log('no loop: the list ended');
  page.close();
}

async function noWorklet([song]) {
  const page = await open(`?song=${song}`, 800, 700, {}, `Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get() { return undefined; } });
       delete window.AudioWorkletNode;`);
  await press(page, 'KeyA', 'a', 65);
  if (!(await page.until(`window.snowstarPlay && window.snowstarPlay.sound === 'script' && window.snowstarPlay.time > 0.5`, 10000)))
    fail(`no sound through a script node: ${JSON.stringify(await play(page))}`);
  await metersMove(page, 'script node');
  const t = await advances(page, 'script node');
  console.log(`without a worklet: through a script node, ${t.toFixed(2)} s`);
  page.close();
}

async function noAudio([song]) {
  const page = await open(`?song=${song}`, 800, 700, {}, 'delete window.AudioContext; delete window.webkitAudioContext;');
  if (!(await page.until(`window.snowstarPlay && window.snowstarPlay.time > 0.3`, 10000))) fail('the song did not play');
  const seen = await json(page, `{ note: document.getElementById('note').textContent, sound: window.snowstarPlay.sound }`);
  console.log(`without audio: note "${seen.note}", paced by ${seen.sound}`);
  if (!seen.note.includes('no sound') || seen.sound !== 'wall clock') fail('no word of the missing sound');
  await metersMove(page, 'without audio');
  await advances(page, 'without audio');
  page.close();
}

async function hidden([song]) {
  const page = await open(`?song=${song}`);
  await press(page, 'KeyA', 'a', 65);
  if (!(await page.until(`window.snowstarPlay && window.snowstarPlay.time > 0.5`, 10000))) fail('the song did not play');
  const other = await openPage(ws, 640, 480);
  await other.front();
  if (!(await page.until('document.hidden', 5000))) fail('the page did not become hidden');
  await sleep(300);
  const t1 = await time(page);
  await sleep(1000);
  const t2 = await time(page);
  const state = await page.evaluate(`SnowstarSound.context().state`);
  if (t2 !== t1 || state !== 'suspended') fail(`hidden, the time went from ${t1} to ${t2} (audio ${state})`);
  await page.front();
  if (!(await page.until('!document.hidden', 5000))) fail('the page did not become visible again');
  const t3 = await advances(page, 'shown again', 1.5);
  if (t3 > t2 + 2.5) fail(`shown again it jumped from ${t2} to ${t3}`);
  if ((await play(page)).sound !== 'worklet') fail(`shown again the sound is ${(await play(page)).sound}`);
  console.log(`hidden at ${t1.toFixed(2)} s, held (audio ${state}), on to ${t3.toFixed(2)} s when shown`);
  other.close();
  page.close();
}

async function phone([song]) {
  const page = await open(`?song=${song}`, 390, 844, { mobile: true, touch: true });
  const fits = await json(page, `{ page: document.documentElement.scrollWidth, view: innerWidth,
      canvas: document.getElementById('views').getBoundingClientRect().right,
      seek: document.getElementById('seek').getBoundingClientRect().width }`);
  console.log(`phone: page ${fits.page} px wide in ${fits.view}, the view ends at ${fits.canvas}, the bar ${fits.seek} px`);
  if (fits.page > fits.view || fits.canvas > fits.view) fail('the page is wider than the phone');
  if (fits.seek < 100) fail('the position bar is too short to use');
  const b = await rectOf(page, 'play');
  await page.tap(b.x + b.width / 2, b.y + b.height / 2);
  if (!(await page.until(`window.snowstarPlay && window.snowstarPlay.time > 0.5 && window.snowstarPlay.sound === 'worklet'`, 10000)))
    fail(`a tap on play did not start the sound: ${JSON.stringify(await play(page))}`);
  await metersMove(page, 'phone');
  page.close();
}

try {
  const checks = { picked, seek, list: listLoops, 'no-worklet': noWorklet, 'no-audio': noAudio, hidden, phone };
  if (!checks[check]) fail(`no check "${check}"`);
  await checks[check](args);
  process.exit(0);
} catch (e) {
  fail(e.message);
}
