// Opens the show in a running Chromium, reports when its first picture appeared, starts
// it with a click and samples the CPU time of the browser's renderer processes while it
// plays.   node measure.mjs PROFILE_DIR PAGE_URL SECONDS BROWSER_PID
import { readFileSync, readdirSync } from 'node:fs';
import { browserUrl, openPage, sleep } from '../../scripts/devtools.mjs';

const [profile, pageUrl, secondsArg, browserPid] = process.argv.slice(2);
const seconds = Number(secondsArg || 10);
const ticksPerSecond = 100;  // USER_HZ on Linux

// Every process below the browser whose command line says it renders pages.
function renderers() {
  const parent = new Map(), cmd = new Map();
  for (const p of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(p)) continue;
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      parent.set(p, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      cmd.set(p, readFileSync(`/proc/${p}/cmdline`, 'utf8'));
    } catch (e) { /* gone */ }
  }
  const below = (p) => {
    for (let q = p; q && q !== '1' && q !== '0'; q = parent.get(q)) if (q === browserPid) return true;
    return false;
  };
  return [...cmd.keys()].filter((p) => cmd.get(p).includes('--type=renderer') && below(p));
}

function cpuTicks(pids) {
  let sum = 0;
  for (const p of pids) {
    try {
      const f = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = f.slice(f.lastIndexOf(')') + 2).split(' ');
      sum += Number(fields[11]) + Number(fields[12]);  // utime, stime
    } catch (e) { /* gone */ }
  }
  return sum;
}

try {
  const page = await openPage(browserUrl(profile), 960, 720);
  await page.send('Page.navigate', { url: pageUrl });
  const first = await page.until(`document.body && document.body.dataset.firstFrameMs ? JSON.stringify({
      first: Number(document.body.dataset.firstFrameMs), ready: Number(document.body.dataset.readyMs),
      load: performance.getEntriesByType('navigation')[0].loadEventStart }) : null`, 5000);
  if (!first) throw new Error('no picture within 5 s');
  const f = JSON.parse(first);
  console.log(`first picture: ${f.first.toFixed(1)} ms after navigation start, ` +
              `${Math.max(0, f.first - f.load).toFixed(1)} ms after the page's load (load event at ` +
              `${f.load.toFixed(1)} ms; the module ready at ${f.ready.toFixed(1)} ms; target 300 ms)`);

  await page.click(100, 100);
  await sleep(1000);
  const pids = renderers();
  const frame0 = await page.evaluate('window.snowstarShown');
  const t0 = Date.now(), c0 = cpuTicks(pids);
  await sleep(seconds * 1000);
  const c1 = cpuTicks(pids), t1 = Date.now();
  const frame1 = await page.evaluate('window.snowstarShown');
  const pacing = await page.evaluate('window.snowstarPacing');
  const wall = (t1 - t0) / 1000;
  console.log(`pictures shown: ${frame1 - frame0} in ${wall.toFixed(2)} s (${((frame1 - frame0) / wall).toFixed(2)} ` +
              `per second; the display makes 70.09), paced by ${pacing}`);
  console.log(`renderer CPU: ${(100 * (c1 - c0) / ticksPerSecond / wall).toFixed(1)} % of one core ` +
              `(${pids.length} renderer process${pids.length === 1 ? '' : 'es'})`);
  page.close();
  process.exit(0);
} catch (e) {
  console.error('measure: ' + e.message);
  process.exit(1);
}
