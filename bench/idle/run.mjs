// Idle CPU with the hosted application shown: the client (real launcher page,
// demo app in its frame) against the engine's own MiniBrowser showing the
// demo player's URL directly, side by side in one run, alternating:
//   node bench/idle/run.mjs [--rounds 3] [--seconds 30] [--settle 8] [--build build/linux]
// Both windows are visible on Xvfb 1920x1080 with openbox, 1400x900, the demo
// server runs on 127.0.0.1:5002 (start it inside its own network namespace:
// `unshare -n sh -c 'ip link set lo up && exec node bench/idle/run.mjs'`).
// CPU is utime+stime from /proc over the window, for the UI process and for
// every process below it (the engine's web, network and GPU processes).
import { readFileSync, readdirSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { startDesktop, screenshot, sleep, waitFor } from '../../tests/e2e/lib/desktop.mjs';
import { startDemoServer, screenState } from '../../demo/harness.mjs';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '3' },
    seconds: { type: 'string', default: '30' },
    settle: { type: 'string', default: '8' },
    build: { type: 'string', default: 'build/linux' },
    display: { type: 'string', default: '147' },
  },
});
const rounds = Number(values.rounds);
const seconds = Number(values.seconds);
const settle = Number(values.settle);
const client = resolve(values.build, 'src/orbel');
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
if (!existsSync(client)) throw new Error(`no client at ${client}: build the linux preset first`);
if (!existsSync(miniBrowser)) throw new Error(`no MiniBrowser at ${miniBrowser}`);

const clkTck = 100;
const stat = (pid) => readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
const cpuTicks = (pid) => {
  try {
    const f = stat(pid);
    return Number(f[11]) + Number(f[12]);
  } catch {
    return null; // ended during the window
  }
};
const comm = (pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
// Every process below `pid`, however deep.
function descendants(pid) {
  const parentOf = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      parentOf.set(Number(d), Number(stat(d)[1]));
    } catch {
      // gone
    }
  }
  const out = [];
  const walk = (p) => {
    for (const [child, parent] of parentOf) if (parent === p) out.push(child), walk(child);
  };
  walk(pid);
  return out;
}
const loadAverage = () => Number(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);

async function windowOf(desk, pid) {
  return waitFor(`a window of ${pid}`, async () => {
    const out = await desk.x('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]).catch(() => '');
    return out.split('\n').filter(Boolean)[0];
  }, { timeout: 30000, interval: 100 });
}

async function showsApp(desk, shot) {
  await waitFor('the demo app on screen', async () => (await screenState(await screenshot(desk, shot))) === 'app', {
    timeout: 60000,
    interval: 200,
  });
}

async function measure(desk, who, shot) {
  const home = mkdtempSync(join(tmpdir(), 'orbel-idle-'));
  const env = { ...desk.env, HOME: home, XDG_DATA_HOME: join(home, 'd'), XDG_CACHE_HOME: join(home, 'c'), XDG_CONFIG_HOME: join(home, 'f') };
  const child = spawn(who.cmd, who.args, { env, stdio: 'ignore', detached: true });
  try {
    const id = await windowOf(desk, child.pid);
    // The same window size for both (MiniBrowser's includes its toolbar).
    await desk.x('xdotool', ['windowsize', id, '1400', '900']);
    await desk.x('xdotool', ['windowmove', id, '260', '90']);
    await showsApp(desk, shot);
    await sleep(settle * 1000);
    const helpers = descendants(child.pid);
    const pids = [child.pid, ...helpers];
    const before = pids.map(cpuTicks);
    const load0 = loadAverage();
    await sleep(seconds * 1000);
    const after = pids.map(cpuTicks);
    const load1 = loadAverage();
    const pct = (k) => (before[k] === null || after[k] === null ? 0 : ((after[k] - before[k]) / clkTck / seconds) * 100);
    const perHelper = Object.fromEntries(helpers.map((p, k) => [`${comm(p)}:${p}`, +pct(k + 1).toFixed(2)]));
    const ui = pct(0);
    const engine = helpers.reduce((sum, _, k) => sum + pct(k + 1), 0);
    return { ui: +ui.toFixed(3), engine: +engine.toFixed(2), total: +(ui + engine).toFixed(2), perHelper, load: [load0, load1] };
  } finally {
    child.kill('SIGTERM');
    await sleep(500);
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // the group has ended
    }
    rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
}

const median = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const demo = await startDemoServer();
const desk = await startDesktop({ display: Number(values.display) });
const shot = join(desk.home, 'screen.bmp');
const orbel = { name: 'orbel', cmd: client, args: [] };
const bare = { name: 'MiniBrowser', cmd: miniBrowser, args: [`${demo.origin}/orbel?native=1`] };
const samples = { orbel: [], MiniBrowser: [] };
try {
  for (let round = 1; round <= rounds; round++) {
    // Alternate which goes first, so neither always meets the same machine state.
    const order = round % 2 ? [orbel, bare] : [bare, orbel];
    for (const who of order) {
      const m = await measure(desk, who, shot);
      samples[who.name].push(m);
      console.error(`# round ${round} ${who.name}: ${JSON.stringify(m)}`);
    }
  }
  const summary = (list) => ({
    uiPercent: median(list.map((m) => m.ui)),
    enginePercent: median(list.map((m) => m.engine)),
    totalPercent: median(list.map((m) => m.total)),
  });
  console.log(JSON.stringify({
    date: new Date().toISOString(),
    rounds,
    seconds,
    orbel: summary(samples.orbel),
    MiniBrowser: summary(samples.MiniBrowser),
    samples,
  }, null, 2));
} finally {
  await desk.stop();
  await demo.stop();
}
