// Idle CPU with the hosted application shown: the client (real launcher page,
// demo app in its frame) against the engine's own MiniBrowser showing the
// demo player's URL directly, side by side in one run, alternating:
//   unshare -n sh -c 'ip link set lo up && exec node bench/idle/run.mjs [options]'
// (the demo server listens on the fixed port 127.0.0.1:5002). Options:
//   --rounds 5           samples per side; the order of the sides alternates per round
//   --seconds 60         the measured window of each sample
//   --settle 8           seconds between the app on screen and the window's start
//   --sides orbel,MiniBrowser
//                        MiniBrowser+heartbeat adds MiniBrowser showing the demo
//                        player in a frame with an 8 s request from the page
//                        name=path adds another build of the client (e.g. before=<orbel>)
//   --build build/linux  --display 147 (a number, or first-last for the first free one)
//   --json <file>        also write every sample
// Both windows are visible on Xvfb 1920x1080 with openbox, 1400x900; MiniBrowser
// spends about 40 px of that on its toolbar. CPU is utime+stime from /proc over
// the window (clock ticks of 10 ms), for the UI process alone and for the UI
// process plus every process below it (the engine's web and network
// processes). The UI process's time is also split by thread name (threads of
// the same name summed; threads that ended during the window appear as
// "(ended threads)"), which names the engine's own threads apart from ours.
import { readFileSync, readdirSync, existsSync, mkdirSync, mkdtempSync, rmSync, rmdirSync, writeFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { startDesktop, screenshot, sleep, waitFor } from '../../tests/e2e/lib/desktop.mjs';
import { startDemoServer, screenState } from '../../demo/harness.mjs';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '5' },
    seconds: { type: 'string', default: '60' },
    settle: { type: 'string', default: '8' },
    build: { type: 'string', default: 'build/linux' },
    display: { type: 'string', default: '147' },
    sides: { type: 'string', default: 'orbel,MiniBrowser' },
    json: { type: 'string' },
  },
});
const rounds = Number(values.rounds);
const seconds = Number(values.seconds);
const settle = Number(values.settle);
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const clients = { orbel: resolve(values.build, 'src/orbel') };
const sideNames = values.sides.split(',').map((s) => {
  const [name, path] = s.split('=');
  if (path) clients[name] = resolve(path);
  return name;
});
for (const name of sideNames) {
  const path = name.startsWith('MiniBrowser') ? miniBrowser : clients[name];
  if (!path || !existsSync(path)) throw new Error(`no program for ${name} at ${path}: build the linux preset first`);
}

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
// Time on a CPU of each live thread of `pid` in ns (the scheduler's own count,
// not clock ticks), by thread id: [name, ns]. The process's first thread (the
// user-interface thread) is "main thread".
function threadTimes(pid) {
  const out = new Map();
  for (const t of readdirSync(`/proc/${pid}/task`)) {
    try {
      const ns = Number(readFileSync(`/proc/${pid}/task/${t}/schedstat`, 'utf8').split(' ')[0]);
      const name = t === String(pid) ? 'main thread' : readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim();
      out.set(t, [name, ns]);
    } catch {
      // ended meanwhile
    }
  }
  return out;
}
// CPU accounting groups (cgroup v1 cpuacct), when this machine lets us make
// them: one for the UI process and one for the engine's processes, counted in
// ns and including threads and processes that end during the window. Without
// them the figures fall back to clock ticks from /proc (10 ms steps).
const cpuacct = '/sys/fs/cgroup/cpuacct';
function makeGroups(tag) {
  const groups = { ui: join(cpuacct, `orbel-idle-${process.pid}-${tag}-ui`), engine: join(cpuacct, `orbel-idle-${process.pid}-${tag}-engine`) };
  const made = [];
  try {
    for (const g of Object.values(groups)) mkdirSync(g), made.push(g);
    return groups;
  } catch {
    for (const g of made) rmdirSync(g);
    return null;
  }
}
const groupNs = (g) => Number(readFileSync(join(g, 'cpuacct.usage'), 'utf8'));
const joinGroup = (g, pid) => writeFileSync(join(g, 'cgroup.procs'), String(pid));
async function removeGroups(groups) {
  for (const g of Object.values(groups ?? {})) {
    for (let i = 0; i < 50; i++) {
      try {
        if (existsSync(g)) rmdirSync(g);
        break;
      } catch {
        await sleep(100); // its last process is still ending
      }
    }
  }
}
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
  const groups = makeGroups(who.name);
  // In its group from its first instruction: a shell joins it, then becomes the program.
  const child = groups
    ? spawn('/bin/sh', ['-c', 'echo $$ > "$0" && exec "$@"', join(groups.ui, 'cgroup.procs'), who.cmd, ...who.args], { env, stdio: 'ignore', detached: true })
    : spawn(who.cmd, who.args, { env, stdio: 'ignore', detached: true });
  try {
    const id = await windowOf(desk, child.pid);
    // The same window size for both (MiniBrowser's includes its toolbar).
    await desk.x('xdotool', ['windowsize', id, '1400', '900']);
    await desk.x('xdotool', ['windowmove', id, '260', '90']);
    await showsApp(desk, shot);
    await sleep(settle * 1000);
    const helpers = descendants(child.pid);
    if (groups) for (const p of helpers) joinGroup(groups.engine, p);
    const pids = [child.pid, ...helpers];
    const before = pids.map(cpuTicks);
    const groupsBefore = groups && [groupNs(groups.ui), groupNs(groups.engine)];
    const threadsBefore = threadTimes(child.pid);
    const load0 = loadAverage();
    await sleep(seconds * 1000);
    const after = pids.map(cpuTicks);
    const groupsAfter = groups && [groupNs(groups.ui), groupNs(groups.engine)];
    const threadsAfter = threadTimes(child.pid);
    const load1 = loadAverage();
    const nsPct = (ns) => (ns / 1e9 / seconds) * 100;
    const pct = (k) => (before[k] === null || after[k] === null ? 0 : ((after[k] - before[k]) / clkTck / seconds) * 100);
    const perHelper = Object.fromEntries(helpers.map((p, k) => [`${comm(p)}:${p}`, +pct(k + 1).toFixed(2)]));
    const ui = groups ? nsPct(groupsAfter[0] - groupsBefore[0]) : pct(0);
    const engine = groups ? nsPct(groupsAfter[1] - groupsBefore[1]) : helpers.reduce((sum, _, k) => sum + pct(k + 1), 0);
    // The UI process's time by thread name; a thread born during the window counts from 0.
    const byThread = {};
    let counted = 0;
    for (const [tid, [name, ns]] of threadsAfter) {
      const spent = ns - (threadsBefore.get(tid)?.[1] ?? 0);
      byThread[name] = (byThread[name] ?? 0) + spent;
      counted += spent;
    }
    if (groups && groupsAfter[0] - groupsBefore[0] - counted > 0) byThread['(ended threads)'] = groupsAfter[0] - groupsBefore[0] - counted;
    const uiThreads = Object.fromEntries(Object.entries(byThread).filter(([, t]) => t > 0).map(([n, t]) => [n, +nsPct(t).toFixed(4)]));
    return { ui: +ui.toFixed(4), engine: +engine.toFixed(4), total: +(ui + engine).toFixed(4), uiThreads, perHelper, load: [load0, load1], unit: groups ? 'ns' : 'ticks' };
  } finally {
    child.kill('SIGTERM');
    await sleep(500);
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // the group has ended
    }
    rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    await removeGroups(groups);
  }
}

const median = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const demo = await startDemoServer();
const [firstDisplay, lastDisplay] = values.display.split('-').map(Number);
const desk = await startDesktop({ display: [firstDisplay, lastDisplay ?? firstDisplay] });
const shot = join(desk.home, 'screen.bmp');
// "MiniBrowser+heartbeat": MiniBrowser showing what the launcher page does
// once connected, with nothing of ours: the demo player in a full-window frame
// and, every 8 s, one request of the player's address from the page's script
// (a no-cors fetch through the engine instead of the launcher's bridge call).
const app = `${demo.origin}/orbel?native=1`;
const floorPage = join(desk.home, 'heartbeat-floor.html');
writeFileSync(floorPage, `<!doctype html><html><head><meta charset="utf-8"><style>
html,body{margin:0;height:100%;overflow:hidden;background:#0B1120}iframe{border:0;width:100%;height:100%;display:block}
</style></head><body><iframe src="${app}" allow="autoplay; fullscreen"></iframe><script>
setInterval(() => { fetch(${JSON.stringify(app)}, { mode: 'no-cors', cache: 'no-store' }).then(() => {}, () => {}); }, 8000);
</script></body></html>`);
const programs = Object.fromEntries(sideNames.map((name) => [name, name === 'MiniBrowser'
  ? { name, cmd: miniBrowser, args: [app] }
  : name === 'MiniBrowser+heartbeat'
    ? { name, cmd: miniBrowser, args: [`file://${floorPage}`] }
    : { name, cmd: clients[name], args: [] }]));
const samples = Object.fromEntries(sideNames.map((name) => [name, []]));
try {
  for (let round = 1; round <= rounds; round++) {
    // Alternate which goes first, so neither always meets the same machine state.
    const order = round % 2 ? sideNames : [...sideNames].reverse();
    for (const name of order) {
      const m = await measure(desk, programs[name], shot);
      samples[name].push(m);
      console.error(`# round ${round} ${name}: ${JSON.stringify(m)}`);
    }
  }
} finally {
  await desk.stop();
  await demo.stop();
}

const summary = (list) => {
  const of = (key) => ({ median: +median(list.map((m) => m[key])).toFixed(3), min: Math.min(...list.map((m) => m[key])), max: Math.max(...list.map((m) => m[key])) });
  const names = [...new Set(list.flatMap((m) => Object.keys(m.uiThreads)))];
  const threads = Object.fromEntries(names.map((n) => [n, +median(list.map((m) => m.uiThreads[n] ?? 0)).toFixed(3)]).sort((a, b) => b[1] - a[1]));
  return { ui: of('ui'), engine: of('engine'), total: of('total'), uiThreadsMedian: threads };
};
const result = { date: new Date().toISOString(), rounds, seconds, settle, sides: Object.fromEntries(sideNames.map((n) => [n, summary(samples[n])])) };
console.log(JSON.stringify(result, null, 2));
const cell = (x) => `${x.median} (${x.min}–${x.max})`;
const lines = ['| Program | UI process | engine processes | UI + engine |', '|---|---|---|---|'];
for (const n of sideNames) {
  const r = result.sides[n];
  lines.push(`| ${n} | ${cell(r.ui)} | ${cell(r.engine)} | ${cell(r.total)} |`);
}
lines.push('', `CPU % of one core, median (min–max) of ${rounds} samples of ${seconds} s each.`, '', '| Program | UI process by thread (median %) |', '|---|---|');
for (const n of sideNames)
  lines.push(`| ${n} | ${Object.entries(result.sides[n].uiThreadsMedian).map(([t, v]) => `${t} ${v}`).join(', ')} |`);
console.log(lines.join('\n'));
if (values.json) writeFileSync(values.json, JSON.stringify({ result, samples }, null, 2));
