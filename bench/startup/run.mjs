// Launch, memory and idle CPU of the Linux client against bare browsers on the
// same engine showing the same page, in alternating pairs on one desktop:
//   unshare -n sh -c 'ip link set lo up && exec node bench/startup/run.mjs [options]'
// (its collector listens on the fixed port 127.0.0.1:47812, hence a network
// namespace of its own). Options:
//   --page-set still|launcher  the still page (one script, no animation: the shell's own cost) or
//                              the launcher page with the same first-frame report added
//   --against minibrowser,surf the bare browsers (the engine's MiniBrowser, surf)
//   --pairs 20                 measured rounds; one more round first warms the caches
//   --settle 2                 seconds after the first frame before memory is read
//   --idle-seconds 5           seconds of CPU counted after that, per launch (0: none)
//   --size 1400x900            the window size the window manager gives every side
//   --json <file>              also write every sample
//
// Every side gets the same window size from a window-manager rule (openbox's
// per-application settings): the bare browsers take no size of their own.
// Per launch, from the process start (wall clock):
//   first frame  the page's first animation frame after its load event, as the page reports it;
//   on screen    the first X damage report after which a pixel of the window shows the page's
//                background (orbel_xwatch; X events, no polling); none when that does not
//                happen within 20 s of the first frame;
//   mapped       the first top-level window becomes viewable (same watcher).
// Memory: proportional set size summed over the side's process tree (UI process, web process,
// network process and any other helper), `settle` seconds after the first frame.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { startDesktop, sleep, windowGeometry } from '../../tests/e2e/lib/desktop.mjs';

const { values } = parseArgs({
  options: {
    pairs: { type: 'string', default: '20' },
    'page-set': { type: 'string', default: 'still' },
    against: { type: 'string', default: 'minibrowser' },
    settle: { type: 'string', default: '2' },
    'idle-seconds': { type: 'string', default: '5' },
    size: { type: 'string', default: '1400x900' },
    build: { type: 'string', default: 'build/linux' },
    display: { type: 'string', default: '140-149' },
    json: { type: 'string' },
  },
});
const pairs = Number(values.pairs);
const settleMs = Number(values.settle) * 1000;
const idleMs = Number(values['idle-seconds']) * 1000;
const [width, height] = values.size.split('x').map(Number);
const still = values['page-set'] === 'still';
const build = resolve(values.build);
const client = join(build, still ? 'bench/startup/orbel_bench_still' : 'bench/startup/orbel_bench_launcher');
const page = still ? resolve('bench/startup/page/index.html') : join(build, 'bench/startup/launcher/index.html');
const xwatch = join(build, 'bench/startup/orbel_xwatch');
for (const f of [client, page, xwatch]) if (!existsSync(f)) throw new Error(`${f} is missing: build the linux preset first`);
// The page's background: the pixel the watcher waits for (30 px in from the bottom-left corner,
// inside the web view of every side).
const PageColour = '060911';

const bareBrowsers = {
  minibrowser: { name: 'MiniBrowser', cmd: '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser' },
  surf: { name: 'surf', cmd: '/usr/bin/surf' },
};
const sides = [{ name: 'orbel', cmd: client, args: [] }];
for (const key of values.against.split(',').filter(Boolean)) {
  const b = bareBrowsers[key];
  if (!b) throw new Error(`unknown browser ${key}`);
  if (!existsSync(b.cmd)) throw new Error(`${b.cmd} is missing`);
  sides.push({ ...b, args: [`file://${page}`] });
}

// How long after its first frame a side may take to show the page on screen.
const paintLimitMs = 20000;
const wallMs = () => performance.timeOrigin + performance.now();

// ---- The collector of first-frame reports ----
let frameWaiter = null;
const collector = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  const arrival = wallMs();
  res.writeHead(204, { 'Access-Control-Allow-Origin': '*' });
  res.end();
  if (url.pathname === '/frame' && frameWaiter)
    frameWaiter({ at: Number(url.searchParams.get('at')), arrival, scheme: url.searchParams.get('scheme') });
});
await new Promise((ok, fail) => collector.once('error', fail).listen(47812, '127.0.0.1', ok)).catch((e) => {
  throw new Error(`${e.message}: run the benchmark in a network namespace of its own (see the head of this file)`);
});

// ---- Process trees ----
const stat = (pid) => {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) };
};
const commOf = (pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
function tree(root) {
  const parents = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      parents.set(Number(d), stat(d).ppid);
    } catch {
      // ended meanwhile
    }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, ppid] of parents) if (ppid === out[i]) out.push(pid);
  return out;
}
// The kind of a process of a side: the UI process, or the engine helper's name.
// (/proc/PID/comm keeps 15 characters: "WebKitWebProces", "WebKitNetworkPr".)
const kindOf = (pid, root) => {
  if (pid === root) return 'ui';
  const comm = commOf(pid);
  return /^WebKitWebProc/.test(comm) ? 'web' : /^WebKitNetwork/.test(comm) ? 'network' : comm;
};
const pssKiB = (pid) => Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]);
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// ---- One launch ----
function lines(stream, onLine) {
  let buf = '';
  stream.on('data', (d) => {
    buf += d;
    for (let i; (i = buf.indexOf('\n')) >= 0; ) {
      onLine(buf.slice(0, i));
      buf = buf.slice(i + 1);
    }
  });
}

async function launch(desk, side, { measureIdle }) {
  const watch = spawn(xwatch, ['30', '30', PageColour, '3'], { env: desk.env, stdio: ['pipe', 'pipe', 'inherit'] });
  const seen = {};
  let wake;
  lines(watch.stdout, (line) => {
    const [what, at, id] = line.split(' ');
    seen[what] = what === 'ready' ? true : { at: Number(at) / 1000, id };
    wake?.();
  });
  const until = async (fn, what, ms = 30000) => {
    const deadline = Date.now() + ms;
    while (!fn()) {
      if (Date.now() > deadline) throw new Error(`${side.name}: no ${what} within ${ms} ms (seen: ${Object.keys(seen).join(', ')})`);
      await new Promise((r) => {
        wake = r;
        setTimeout(r, 1000);
      });
    }
  };
  await until(() => seen.ready, 'watcher');
  const frame = new Promise((r) => (frameWaiter = r));
  frame.then((f) => ((seen.frame = f), wake?.()));
  const started = wallMs();
  const child = spawn(side.cmd, side.args, { env: desk.env, stdio: 'ignore', detached: true });
  const sample = { side: side.name };
  try {
    await until(() => seen.frame && seen.mapped, 'first frame');
    // A side whose frame never reaches the screen gets no on-screen figure.
    await until(() => seen.painted || wallMs() - seen.frame.arrival > paintLimitMs, 'screen', paintLimitMs + 5000);
    sample.mappedMs = seen.mapped.at - started;
    sample.onScreenMs = seen.painted ? seen.painted.at - started : null;
    sample.firstFrameMs = seen.frame.at - started;
    sample.frameReportMs = seen.frame.arrival - started;
    sample.scheme = seen.frame.scheme;
    sample.window = seen.mapped.id;
    await sleep(Math.max(0, settleMs - (wallMs() - seen.frame.arrival)));
    const pids = tree(child.pid);
    sample.pssKiB = {};
    for (const pid of pids) {
      const kind = kindOf(pid, child.pid);
      sample.pssKiB[kind] = (sample.pssKiB[kind] ?? 0) + pssKiB(pid);
    }
    sample.pssKiB.total = Object.values(sample.pssKiB).reduce((a, b) => a + b, 0);
    if (measureIdle && idleMs > 0) {
      const before = new Map(pids.map((p) => [p, stat(p).ticks]));
      await sleep(idleMs);
      sample.idleTicks = {};
      for (const pid of pids) {
        const kind = kindOf(pid, child.pid);
        sample.idleTicks[kind] = (sample.idleTicks[kind] ?? 0) + stat(pid).ticks - before.get(pid);
      }
      sample.idleMs = idleMs;
    }
    if (!side.geometry) side.geometry = await windowGeometry(desk, seen.mapped.id);
  } finally {
    frameWaiter = null;
    watch.stdin.end();
    const pids = alive(child.pid) ? tree(child.pid) : [];
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // already gone
    }
    // The next launch starts only when every process of this one has ended.
    const deadline = Date.now() + 3000;
    while (pids.some(alive)) {
      if (Date.now() > deadline) {
        for (const p of pids) if (alive(p)) process.kill(p, 'SIGKILL');
      }
      await sleep(50);
    }
  }
  return sample;
}

// ---- Figures ----
const sorted = (a) => [...a].sort((x, y) => x - y);
const median = (a) => {
  const s = sorted(a);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const summary = (all) => {
  const a = all.filter((x) => x !== null);
  if (!a.length) return { median: null, min: null, n: 0, missing: all.length };
  return { median: +median(a).toFixed(1), min: +sorted(a)[0].toFixed(1), n: a.length, ...(a.length < all.length && { missing: all.length - a.length }) };
};

const config = mkdtempSync(join(tmpdir(), 'orbel-bench-wm-'));
const rc = join(config, 'rc.xml');
// Every normal window gets the same size, centred; the rule wins over the program's own request.
writeFileSync(
  rc,
  `<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications>
    <application class="*" type="normal">
      <position force="yes"><x>center</x><y>center</y></position>
      <size><width>${width}</width><height>${height}</height></size>
    </application>
  </applications>
</openbox_config>
`,
);
const [first, last] = values.display.split('-').map(Number);
const desk = await startDesktop({ display: [first, last ?? first], windowManagerArgs: ['--config-file', rc] });
const samples = [];
try {
  for (let round = 0; round <= pairs; round++) {
    // Alternate who goes first, so that both meet the machine in the same states.
    const order = round % 2 ? [...sides].reverse() : sides;
    for (const side of order) {
      const s = await launch(desk, side, { measureIdle: round > 0 });
      s.round = round;
      if (round > 0) samples.push(s);
      process.stderr.write(`round ${round} ${side.name}: first frame ${s.firstFrameMs.toFixed(0)} ms, PSS ${s.pssKiB.total} KiB\n`);
    }
  }
} finally {
  await desk.stop();
  collector.close();
  rmSync(config, { recursive: true, force: true });
}

const result = { pageSet: values['page-set'], pairs, windowSize: values.size, settleSeconds: settleMs / 1000, sides: {} };
const ours = sides[0].name;
for (const side of sides) {
  const mine = samples.filter((s) => s.side === side.name);
  const kinds = [...new Set(mine.flatMap((s) => Object.keys(s.pssKiB)))];
  const r = {
    window: side.geometry && { width: side.geometry.width, height: side.geometry.height },
    firstFrameMs: summary(mine.map((s) => s.firstFrameMs)),
    onScreenMs: summary(mine.map((s) => s.onScreenMs)),
    mappedMs: summary(mine.map((s) => s.mappedMs)),
    pssKiB: Object.fromEntries(kinds.map((k) => [k, summary(mine.map((s) => s.pssKiB[k] ?? 0))])),
  };
  if (idleMs > 0) {
    const ms = mine.reduce((a, s) => a + s.idleMs, 0);
    const ticks = (k) => mine.reduce((a, s) => a + (s.idleTicks[k] ?? 0), 0);
    // Clock ticks are 10 ms: the sum over every launch's idle window gives the rate.
    r.idleCpuPercent = Object.fromEntries([...kinds.filter((k) => k !== 'total'), 'total'].map((k) => [
      k,
      +(((k === 'total' ? kinds.filter((x) => x !== 'total').reduce((a, x) => a + ticks(x), 0) : ticks(k)) * 10 * 100) / ms).toFixed(3),
    ]));
    r.idleSeconds = ms / 1000;
  }
  result.sides[side.name] = r;
}
for (const side of sides.slice(1)) {
  const o = result.sides[ours], b = result.sides[side.name];
  result.sides[side.name].ratioOrbelTo = {
    firstFrameMedian: +(o.firstFrameMs.median / b.firstFrameMs.median).toFixed(3),
    firstFrameMin: +(o.firstFrameMs.min / b.firstFrameMs.min).toFixed(3),
    onScreenMedian: b.onScreenMs.median ? +(o.onScreenMs.median / b.onScreenMs.median).toFixed(3) : null,
    pssTotalMedian: +(o.pssKiB.total.median / b.pssKiB.total.median).toFixed(3),
  };
}
console.log(JSON.stringify(result, null, 2));
// The same as tables for docs/PERFORMANCE.md: median (min), milliseconds and KiB.
const mm = (x) => (x.median === null ? '–' : `${Math.round(x.median)} (${Math.round(x.min)})`);
const table = [
  '| Program | window | first frame | on screen | mapped | PSS total | UI | web | network |',
  '|---|---|---|---|---|---|---|---|---|',
];
for (const side of sides) {
  const r = result.sides[side.name];
  const p = r.pssKiB;
  table.push(`| ${side.name} | ${r.window ? `${r.window.width}×${r.window.height}` : '?'} | ${mm(r.firstFrameMs)} | ${mm(r.onScreenMs)} | ${mm(r.mappedMs)} | ${mm(p.total)} | ${p.ui ? mm(p.ui) : '–'} | ${p.web ? mm(p.web) : '–'} | ${p.network ? mm(p.network) : '–'} |`);
}
for (const side of sides.slice(1)) {
  const q = result.sides[side.name].ratioOrbelTo;
  table.push('', `orbel / ${side.name}: first frame ${q.firstFrameMedian} (min ${q.firstFrameMin}), on screen ${q.onScreenMedian}, PSS total ${q.pssTotalMedian}`);
}
if (idleMs > 0) {
  table.push('', '| Program | idle CPU, UI | web | network | all | seconds counted |', '|---|---|---|---|---|---|');
  for (const side of sides) {
    const c = result.sides[side.name].idleCpuPercent;
    table.push(`| ${side.name} | ${c.ui} % | ${c.web ?? 0} % | ${c.network ?? 0} % | ${c.total} % | ${result.sides[side.name].idleSeconds} |`);
  }
}
console.log(table.join('\n'));
if (values.json) writeFileSync(values.json, JSON.stringify({ result, samples }, null, 2));
