// The show in a browser, driven like a visitor: held at its first picture under the prompt
// until a key, then running; Esc brings the end screen and "watch again", which plays it
// anew.   node live_check.mjs PROFILE_DIR PAGE_URL   (exit status 0 when all held)
import { browserUrl, openPage, sleep } from '../../scripts/devtools.mjs';

const [profile, url] = process.argv.slice(2);
const fail = (what) => { console.log('FAILED: ' + what); process.exit(1); };
const shown = '(window.snowstarShown || 0)';

try {
  const page = await openPage(browserUrl(profile), 640, 480);
  await page.send('Page.navigate', { url });
  if (!(await page.until(`${shown} === 1 && !document.getElementById('prompt').hidden`, 10000)))
    fail('no first picture under the prompt');
  await sleep(300);
  if ((await page.evaluate(shown)) !== 1) fail('the show ran before the gesture');
  // The prompt and the credits stand below the picture, not over it.
  const rect = async (id) => JSON.parse(await page.evaluate(`JSON.stringify(document.getElementById('${id}').getBoundingClientRect())`));
  const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  const before = await rect('screen');
  for (const id of ['prompt', 'credits']) {
    const t = await rect(id);
    if (t.height === 0 || overlap(before, t)) fail(`the ${id} lies over the picture`);
    if (t.y + t.height > 481) fail(`the ${id} is below the window`);
  }

  await page.key('KeyA', 'a', 65, 'keyDown');
  await page.key('KeyA', 'a', 65, 'keyUp');
  if (!(await page.until(`${shown} >= 30 && document.getElementById('prompt').hidden &&
                           document.getElementById('credits').hidden`, 10000)))
    fail('the show did not start on a key, or the prompt and credits did not fade');
  // Playing, the picture has the window: 640x480 at 4:3.
  const playing = await rect('screen');
  if (Math.round(playing.width) !== 640 || Math.round(playing.height) !== 480)
    fail(`the playing picture is ${playing.width}x${playing.height}`);
  console.log('running, paced by ' + (await page.evaluate('window.snowstarPacing')));

  await page.key('Escape', 'Escape', 27, 'keyDown');
  await page.key('Escape', 'Escape', 27, 'keyUp');
  if (!(await page.until(`!document.getElementById('end').hidden`, 20000))) fail('Esc did not end the show');
  const end = JSON.parse(await page.evaluate(`JSON.stringify({ frame: ${shown},
      width: document.getElementById('screen').width, height: document.getElementById('screen').height })`));
  if (end.width !== 720 || end.height !== 400) fail(`the end is not the text screen (${end.width}x${end.height})`);
  const after = await rect('screen');
  for (const id of ['again', 'credits']) {
    if (overlap(after, await rect(id))) fail(`at the end the ${id} lies over the picture`);
  }
  console.log(`ended at frame ${end.frame} on the text screen`);

  const b = JSON.parse(await page.evaluate(`JSON.stringify(document.getElementById('again').getBoundingClientRect())`));
  await page.click(b.x + b.width / 2, b.y + b.height / 2);
  const again = await page.until(`${shown} >= 30 && document.getElementById('end').hidden && ${shown}`, 10000);
  if (!again) fail('"watch again" did not start the show anew');
  // Polled every 25 ms, the new run is seen soon after frame 30, not seconds ahead of its
  // sound (as when an earlier run's clock carried over).
  if (again >= 300) fail(`"watch again" started at frame ${again}`);
  console.log(`playing again (frame ${again} when first seen)`);
  page.close();
  process.exit(0);
} catch (e) {
  fail(e.message);
}
