// Drives a running Chromium over its DevTools protocol (no packages needed): opens the
// show, reports when its first picture appeared, starts it with a click, and samples
// the CPU time of the browser's renderer processes while it plays.
//   node cdp.mjs WS_URL PAGE_URL SECONDS BROWSER_PID
import { readFileSync, readdirSync } from 'node:fs';
import { request } from 'node:http';
import { randomBytes } from 'node:crypto';

const [wsUrl, pageUrl, secondsArg, browserPid] = process.argv.slice(2);
const seconds = Number(secondsArg || 10);
const ticksPerSecond = 100;  // USER_HZ on Linux

function renderers() {
  // Every process below the browser whose command line says it renders pages.
  const parent = new Map();
  const cmd = new Map();
  for (const p of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(p)) continue;
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      parent.set(p, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      cmd.set(p, readFileSync(`/proc/${p}/cmdline`, 'utf8'));
    } catch (e) { /* gone */ }
  }
  const below = (p) => { for (let q = p; q && q !== '1' && q !== '0'; q = parent.get(q)) if (q === browserPid) return true; return false; };
  return [...cmd.keys()].filter((p) => cmd.get(p).includes('--type=renderer') && below(p));
}

function cpuTicks(pids) {
  let sum = 0;
  for (const p of pids) {
    try {
      const f = readFileSync(`/proc/${p}/stat`, 'utf8').slice(0).split(') ')[1].split(' ');
      sum += Number(f[11]) + Number(f[12]);  // utime, stime
    } catch (e) { /* gone */ }
  }
  return sum;
}

// Node's own WebSocket where it has one (20 with --experimental-websocket, 22 on);
// otherwise a minimal client: text frames, masked as a client must, no fragments.
class MiniSocket {
  constructor(url) {
    const u = new URL(url);
    const req = request({ host: u.hostname, port: u.port, path: u.pathname, headers: {
      Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
      'Sec-WebSocket-Key': randomBytes(16).toString('base64') } });
    req.on('upgrade', (res, socket) => {
      this.socket = socket;
      let buf = Buffer.alloc(0);
      socket.on('data', (d) => {
        buf = Buffer.concat([buf, d]);
        for (;;) {
          if (buf.length < 2) return;
          let len = buf[1] & 0x7f, at = 2;
          if (len === 126) { if (buf.length < 4) return; len = buf.readUInt16BE(2); at = 4; }
          else if (len === 127) { if (buf.length < 10) return; len = Number(buf.readBigUInt64BE(2)); at = 10; }
          if (buf.length < at + len) return;
          const op = buf[0] & 0x0f, body = buf.subarray(at, at + len);
          buf = buf.subarray(at + len);
          if (op === 1 && this.onmessage) this.onmessage({ data: body.toString('utf8') });
        }
      });
      if (this.onopen) this.onopen();
    });
    req.end();
  }
  send(text) {
    const body = Buffer.from(text, 'utf8'), mask = randomBytes(4);
    const head = body.length < 126 ? Buffer.from([0x81, 0x80 | body.length])
      : body.length < 65536 ? Buffer.from([0x81, 0xfe, body.length >> 8, body.length & 0xff])
      : (() => { const h = Buffer.alloc(10); h[0] = 0x81; h[1] = 0xff; h.writeBigUInt64BE(BigInt(body.length), 2); return h; })();
    for (let i = 0; i < body.length; ++i) body[i] ^= mask[i & 3];
    this.socket.write(Buffer.concat([head, mask, body]));
  }
  close() { if (this.socket) this.socket.end(); }
}
const ws = typeof WebSocket === 'function' ? new WebSocket(wsUrl) : new MiniSocket(wsUrl);
let nextId = 1;
const waiting = new Map();
ws.onmessage = (m) => {
  const msg = JSON.parse(m.data);
  if (msg.id && waiting.has(msg.id)) {
    waiting.get(msg.id)(msg);
    waiting.delete(msg.id);
  }
};
function send(method, params = {}, sessionId) {
  const id = nextId++;
  ws.send(JSON.stringify({ id, method, params, sessionId }));
  return new Promise((resolve, reject) => waiting.set(id, (m) => (m.error ? reject(new Error(method + ': ' + m.error.message)) : resolve(m.result))));
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

ws.onopen = async () => {
  try {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    const s = (m, p) => send(m, p, sessionId);
    await s('Page.enable');
    await s('Runtime.enable');
    await s('Emulation.setDeviceMetricsOverride', { width: 960, height: 720, deviceScaleFactor: 1, mobile: false });
    await s('Page.navigate', { url: pageUrl });
    const evaluate = async (expr) => (await s('Runtime.evaluate', { expression: expr, returnByValue: true })).result.value;
    let first = null;
    for (let i = 0; i < 200 && !first; ++i) {
      first = await evaluate(`document.body && document.body.dataset.firstFrameMs ? JSON.stringify({
        first: Number(document.body.dataset.firstFrameMs),
        ready: Number(document.body.dataset.readyMs),
        load: performance.getEntriesByType('navigation')[0].loadEventStart,
        dcl: performance.getEntriesByType('navigation')[0].domContentLoadedEventStart }) : null`);
      if (!first) await sleep(25);
    }
    if (!first) throw new Error('no picture within 5 s');
    const f = JSON.parse(first);
    console.log(`first picture: ${f.first.toFixed(1)} ms after navigation start, ${Math.max(0, f.first - f.load).toFixed(1)} ms after the page's load (load event at ${f.load.toFixed(1)} ms; the module ready at ${f.ready.toFixed(1)} ms; target 300 ms)`);

    await s('Input.dispatchMouseEvent', { type: 'mousePressed', x: 100, y: 100, button: 'left', clickCount: 1 });
    await s('Input.dispatchMouseEvent', { type: 'mouseReleased', x: 100, y: 100, button: 'left', clickCount: 1 });
    await sleep(1000);
    const pids = renderers();
    const frame0 = await evaluate('window.snowstarShown');
    const t0 = Date.now(), c0 = cpuTicks(pids);
    await sleep(seconds * 1000);
    const c1 = cpuTicks(pids), t1 = Date.now();
    const frame1 = await evaluate('window.snowstarShown');
    const pacing = await evaluate('window.snowstarPacing');
    const wall = (t1 - t0) / 1000;
    console.log(`pictures shown: ${frame1 - frame0} in ${wall.toFixed(2)} s (${((frame1 - frame0) / wall).toFixed(2)} per second; the display makes 70.09), paced by ${pacing}`);
    console.log(`renderer CPU: ${(100 * (c1 - c0) / ticksPerSecond / wall).toFixed(1)} % of one core (${pids.length} renderer process${pids.length === 1 ? '' : 'es'})`);
    ws.close();
    process.exit(0);
  } catch (e) {
    console.error('cdp: ' + e.message);
    process.exit(1);
  }
};
